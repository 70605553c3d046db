// Board diagram, move number and the resignation count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "genmov.h"
#include "play.h"
#include "utils.h"

namespace {

std::string BoardText() {
    testing::internal::CaptureStdout();
    ShowBoard();
    return testing::internal::GetCapturedStdout();
}

void PlayMoves(const char* const* texts) {
    for (; *texts; texts++) {
        Move move = 0;
        ASSERT_EQ(ParseMove(*texts, &move), 1) << *texts;
        ASSERT_EQ(InsertMoveInGame(move, 1000001), 1) << *texts;
    }
}

TEST(ShowBoard, InitialPositionDiagram) {
    ASSERT_EQ(SetInitialPosition(), 1);
    const char* expected =
        "8  r n b q k b n r \n"
        "7  p p p p p p p p \n"
        "6  -   -   -   -   \n"
        "5    -   -   -   - \n"
        "4  -   -   -   -   \n"
        "3    -   -   -   - \n"
        "2  P P P P P P P P \n"
        "1  R N B Q K B N R \n"
        "\n"
        "   a b c d e f g h \n"
        "moves: 0\n"
        "side:  white\n";
    EXPECT_EQ(BoardText(), expected);
}

TEST(ShowBoard, MovesLineAndSideFollowTheGame) {
    ASSERT_EQ(SetInitialPosition(), 1);
    const char* first[] = {"e2e4", nullptr};
    PlayMoves(first);
    std::string text = BoardText();
    EXPECT_NE(text.find("moves: 1\nside:  black\n"), std::string::npos) << text;
    // e2 is now an empty light square, e4 holds the pawn, d4 stays a blank
    EXPECT_NE(text.find("2  P P P P - P P P \n"), std::string::npos) << text;
    EXPECT_NE(text.find("4  -   -   P   -   \n"), std::string::npos) << text;

    const char* second[] = {"e7e5", nullptr};
    PlayMoves(second);
    EXPECT_NE(BoardText().find("moves: 1\nside:  white\n"), std::string::npos);
    const char* third[] = {"g1f3", nullptr};
    PlayMoves(third);
    EXPECT_NE(BoardText().find("moves: 2\nside:  black\n"), std::string::npos);
}

TEST(ShowBoard, SetUpPositionWithBlackToMove) {
    // the FEN move counters are not shown: an empty game record gives 0
    ASSERT_EQ(SetFenPosition("4k3/8/8/8/8/8/8/4K2R b K - 0 40"), 1);
    const char* expected =
        "8  -   -   k   -   \n"
        "7    -   -   -   - \n"
        "6  -   -   -   -   \n"
        "5    -   -   -   - \n"
        "4  -   -   -   -   \n"
        "3    -   -   -   - \n"
        "2  -   -   -   -   \n"
        "1    -   - K -   R \n"
        "\n"
        "   a b c d e f g h \n"
        "moves: 0\n"
        "side:  black\n";
    EXPECT_EQ(BoardText(), expected);
    SetInitialPosition();
}

TEST(MoveNumber, CountsFullMovesBegun) {
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {78, 39}, {79, 40}, {80, 40}, {81, 41}};
    for (const auto& c : cases) EXPECT_EQ(MoveNumber(c[0]), c[1]) << "gameTop " << c[0];
}

}  // namespace
