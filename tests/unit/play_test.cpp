// Board diagram, move number and the resignation count.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "game.h"
#include "genmov.h"
#include "cecp.h"
#include "display.h"
#include "places.h"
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
    SetInitialPosition();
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

namespace {

void SetScores(std::initializer_list<int32_t> values) {
    int i = 0;
    for (int32_t v : values) gameRecord.scores[i++] = v;
}

TEST(ResignCheck, CountsTheFallingStreakBelowTheThreshold) {
    ASSERT_EQ(SetInitialPosition(), 1);
    // engine moves at even indexes, user moves (1000001) at odd ones
    SetScores({-10000, 1000001, -11000, 1000001, -12000, 1000001, -13000, 1000001, -14000, 1000001, -15000});
    EXPECT_EQ(ResignCheck(8, -10000), 4);  // -14000 < -13000 < -12000 < -11000 < -10000
    EXPECT_EQ(ResignCheck(10, -10000), 5); // the streak goes on: no second message
    EXPECT_EQ(ResignCheck(6, -10000), 3);
    EXPECT_EQ(ResignCheck(1, -10000), 0);  // index 1 and below never count
    EXPECT_EQ(ResignCheck(0, -10000), 0);
    EXPECT_EQ(ResignCheck(-1, -10000), 0);
    SetInitialPosition();
}

TEST(ResignCheck, StopsAtARiseOrAnEarlierScoreAboveTheThreshold) {
    ASSERT_EQ(SetInitialPosition(), 1);
    SetScores({-20000, 0, -9000, 0, -12000, 0, -13000, 0, -13000, 0, -14000});
    EXPECT_EQ(ResignCheck(10, -10000), 1);  // -13000 to -13000 is no fall
    EXPECT_EQ(ResignCheck(6, -10000), 1);   // before -12000 stands -9000, above the threshold
    EXPECT_EQ(ResignCheck(4, -10000), 0);
    EXPECT_EQ(ResignCheck(4, -9000), 1);    // at the threshold counts
    SetInitialPosition();
}

TEST(ProgramDir, CutAfterTheLastSeparator) {
    const char* cases[][2] = {
        {"./tolvarn", "./"},
        {"tolvarn", ""},
        {"/usr/games/tolvarn", "/usr/games/"},
        {"C:\\games\\tolvarn.exe", "C:\\games\\"},
        {"a/b\\tolvarn", "a/"},  // a slash wins even with a backslash after it
        {"/tolvarn", "/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetProgramDir(c[0]), 1) << c[0];
        EXPECT_STREQ(programDir, c[1]) << c[0];
    }
    std::string longest(1023, 'x');
    EXPECT_EQ(SetProgramDir(longest.c_str()), 1);
    std::string tooLong(1024, 'x');
    EXPECT_EQ(SetProgramDir(tooLong.c_str()), 0);
    SetProgramDir("");
}

TEST(MakeFilePath, JoinsInEightRotatingBuffers) {
    char* first = MakeFilePath("dir/", "tolvarn.cfg");
    EXPECT_STREQ(first, "dir/tolvarn.cfg");
    char* seen[8] = {first};
    for (int i = 1; i < 8; i++) {
        seen[i] = MakeFilePath("", std::to_string(i).c_str());
        for (int j = 0; j < i; j++) EXPECT_NE(seen[i], seen[j]);
    }
    EXPECT_STREQ(first, "dir/tolvarn.cfg");  // still valid after seven more
    char* ninth = MakeFilePath("x/", "y");
    EXPECT_EQ(ninth, first);
    EXPECT_STREQ(first, "x/y");
}

TEST(MakeFilePathDeathTest, PathThatDoesNotFitEndsWithStatusOne) {
    std::string dir(1000, 'd');
    EXPECT_STREQ(MakeFilePath(dir.c_str(), std::string(23, 'n').c_str()) + 1000, std::string(23, 'n').c_str());
    EXPECT_EXIT(MakeFilePath(dir.c_str(), std::string(24, 'n').c_str()), testing::ExitedWithCode(1), "too long");
}

}  // namespace

namespace {

// "st" takes seconds with a fraction exactly as written, cut to hundredths.
TEST(Commands, SecondsPerMove) {
    const int64_t kept = timePerMove;
    struct Case {
        const char* line;
        int64_t budget;
    } cases[] = {{"st 2.5", 250}, {"st 2.3", 230}, {"st 0.29", 29}, {"st 1.15", 115},
                 {"st 7", 700},   {"st .5", 50},   {"st 1.239", 123}, {"st 3.", 300}};
    for (const Case& c : cases) {
        timePerMove = -1;
        EXPECT_EQ(RunCommand(c.line), 0);
        EXPECT_EQ(timePerMove, c.budget) << c.line;
    }
    timePerMove = kept;
}

// "level" counts the moves to go from the engine's own moves when it came:
// 27 to go sent at move 13 spread the clock over 27 moves, not 15; "new"
// counts from the start again.
TEST(Commands, LevelCountsMovesToGoFromWhereItCame) {
    const int64_t kept = timePerMove;
    const TimeControl keptControl = timeControl;
    ASSERT_EQ(SetInitialPosition(), 1);
    const char* const shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8", nullptr};
    for (int i = 0; i < 6; i++) PlayMoves(shuffle);
    ASSERT_EQ(MoveNumber(pos.gameTop), 12);
    // 60000 less the reserve of 100 + 25 + 1200, over the moves to go
    EXPECT_EQ(RunCommand("level 27 10 0"), 0);
    EXPECT_EQ(RunCommand("time 60000"), 0);
    EXPECT_EQ(timePerMove, 58675 / 27);
    const char* const out[] = {"g1f3", "g8f6", nullptr};
    PlayMoves(out);   // two half-moves: one of the engine's own
    EXPECT_EQ(RunCommand("time 60000"), 0);
    EXPECT_EQ(timePerMove, 58675 / 26);
    EXPECT_EQ(RunCommand("new"), 0);
    EXPECT_EQ(RunCommand("time 60000"), 0);
    EXPECT_EQ(timePerMove, 58675 / 27);
    timeControl = keptControl;
    timePerMove = kept;
    SetInitialPosition();
}

// the base of "level" in minutes, minutes:seconds or hours:minutes:seconds
TEST(Commands, LevelBaseTimes) {
    const TimeControl keptControl = timeControl;
    struct Case {
        const char* line;
        int64_t base;   // 1/100 s
    } cases[] = {{"level 40 5 0", 30000},         {"level 40 0:30 0", 3000},
                 {"level 0 00:01:00 0", 6000},    {"level 40 1:30:00 0", 540000},
                 {"level 40 2.5 0", 15000}};
    for (const Case& c : cases) {
        timeControl = TimeControl{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunCommand(c.line), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(timeControl.known, 1) << c.line;
        EXPECT_EQ(timeControl.base, c.base) << c.line;
    }
    timeControl = TimeControl{};
    testing::internal::CaptureStderr();
    RunCommand("level 40 1:2:3:4 0");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "# unknow: level\n");
    EXPECT_EQ(timeControl.known, 0);
    timeControl = keptControl;
}

// "setboard" with more text than any line holds: refused as a whole, the
// position kept, nothing written past the argument buffer.
TEST(Commands, SetboardLongerThanItsBufferIsRefused) {
    ASSERT_EQ(SetInitialPosition(), 1);
    Move move = 0;
    ASSERT_EQ(ParseMove("e2e4", &move), 1);
    ASSERT_EQ(InsertMoveInGame(move, 1000001), 1);
    static Position before;
    before = pos;
    for (size_t length : {size_t(1022), size_t(1023), size_t(1024), size_t(5000)}) {
        const std::string line = "setboard 4k3/8/8/8/8/8/8/4K3 w - - " + std::string(length, '0') + "\n";
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunCommand(line.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "# unknow: setboard\n") << length;
        EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0) << length;
    }
    SetInitialPosition();
}

}  // namespace

// ---------------------------------------------------------------------------
// games longer than the record

// The half-move i of a long game from LongGameFen: the kings walk cycles of
// four and three squares (so that no two blocks of 200 half-moves look
// alike), White's a-pawn steps two squares first and Black's as the 200th
// half-move, the last of the first block the record sets aside.
const char* const LongGameFen = "4k3/p7/8/8/8/8/P7/4K3 w - - 0 1";
std::string LongGameMove(int i) {
    static const char* const white[] = {"e1f1", "f1f2", "f2e2", "e2e1"};
    static const char* const black[] = {"e8f8", "f8f7", "f7e8"};
    if (i == 0) return "a2a4";
    if (i == 199) return "a7a5";
    if (i % 2 == 0) return white[(i / 2 - 1) % 4];
    const int own = i / 2;   // Black's moves before this one, a7a5 among them after 199
    return black[(own - (i > 199 ? 1 : 0)) % 3];
}

// A GUI position refused for its castling rights leaves the whole game as
// it was, the half-moves set aside before the board's entries too.
TEST(GameRecord, RefusedGuiPositionKeepsTheHalfMovesSetAside) {
    ASSERT_EQ(SetFenPosition(LongGameFen), 1);
    for (int i = 0; i < 450; i++) {
        Move move = 0;
        ASSERT_EQ(ParseMove(LongGameMove(i).c_str(), &move), 1) << i;
        ASSERT_EQ(RecordMove(move, i), 1) << i;
    }
    ASSERT_EQ(SetAsidePlies(), 200);
    static Position before;
    before = pos;
    EXPECT_EQ(SetGuiPosition("4k3/8/8/8/8/8/8/4K3 w KQ - 0 1"), 0);
    EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0);
    EXPECT_EQ(GamePlies(), 450);
    EXPECT_EQ(gameRecord.scores[pos.gameTop - 1], 449);
    // the whole game is still there to take back
    for (int i = 449; i >= 0; i--) {
        UndoMove();
        ASSERT_EQ(GamePlies(), i);
    }
    EXPECT_STREQ(FormatMove(gameRecord.redo[0], nullptr), "a2a4");
    SetInitialPosition();
}

// Every half-move of a game of MaxGamePlies half-moves is taken back, in
// order, to the set-up position with its en-passant square and key; the move
// number and the move list count the whole game; one more move is refused
// and changes nothing; redo plays the game again after it.
TEST(GameRecord, EveryHalfMoveOfTheLongestGameIsTakenBack) {
    ASSERT_EQ(SetFenPosition(LongGameFen), 1);
    const Position start = pos;
    std::vector<uint64_t> keys;
    std::string listed;
    for (int i = 0; i < MaxGamePlies; i++) {
        Move move = 0;
        const std::string text = LongGameMove(i);
        ASSERT_EQ(ParseMove(text.c_str(), &move), 1) << i << " " << text;
        ASSERT_EQ(RecordMove(move, i), 1) << i;
        ASSERT_EQ(GamePlies(), i + 1);
        ASSERT_LE(pos.gameTop, MaxGameMoves);
        keys.push_back(pos.hashKey);
        if (i < 1000) listed += text + " ";
        if (i == 999) {
            testing::internal::CaptureStdout();
            PrintGameMoves();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), listed + "\n");
            EXPECT_NE(BoardText().find("moves: 500\nside:  white\n"), std::string::npos);
        }
    }
    ASSERT_TRUE(BoardIsOk(gameBoard));
    // the longest game takes no more
    const Position full = pos;
    Move extra = 0;
    ASSERT_EQ(ParseMove(LongGameMove(MaxGamePlies).c_str(), &extra), 1);
    EXPECT_EQ(RecordMove(extra, 0), 0);
    EXPECT_EQ(std::memcmp(&full, &pos, sizeof pos), 0);
    for (int i = MaxGamePlies - 1; i >= 0; i--) {
        UndoMove();
        ASSERT_EQ(GamePlies(), i) << "undo at " << i + 1;
        ASSERT_EQ(pos.hashKey, i == 0 ? start.hashKey : keys[size_t(i - 1)]) << i;
        ASSERT_EQ(pos.side, i % 2 == 0 ? White : Black) << i;
        if (pos.gameTop == 0) {
            // the record's start: the game's own, or the start of a block set aside
            ASSERT_EQ(pos.startKey, pos.hashKey) << i;
            ASSERT_EQ(pos.epSquare, i == 200 ? SquareFromName("a6") : 0) << i;
        }
    }
    ASSERT_TRUE(BoardIsOk(gameBoard));
    for (size_t b = 0; b < sizeof pos.board / sizeof pos.board[0]; b++) ASSERT_EQ(pos.board[b], start.board[b]);
    EXPECT_EQ(pos.startKey, start.startKey);
    EXPECT_EQ(pos.epSquare, 0);
    UndoMove();
    EXPECT_EQ(GamePlies(), 0);
    EXPECT_NE(BoardText().find("moves: 0\nside:  white\n"), std::string::npos);
    // the moves taken back are redone in order, as far as the record keeps them
    for (int i = 0; i < MaxGameMoves; i++) {
        RedoMove();
        ASSERT_EQ(GamePlies(), i + 1);
        ASSERT_EQ(pos.hashKey, keys[size_t(i)]) << i;
    }
    SetInitialPosition();
}
