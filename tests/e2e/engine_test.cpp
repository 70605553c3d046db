// The engine's turn through the real binary: "go", replies to user moves,
// the end of a game, congratulations, "score".
#include <cstdio>
#include <sstream>
#include <string>

#include "harness.h"

using e2e::CountOf;
using e2e::Lines;
using e2e::Outcome;
using e2e::Replies;

namespace {

// the texts of the "move " lines
std::vector<std::string> EngineMoves(const std::string& text) {
    std::vector<std::string> moves;
    for (const std::string& line : Lines(text))
        if (line.rfind("move ", 0) == 0) moves.push_back(line.substr(5));
    return moves;
}

const char* const WhiteFirstMoves[] = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                       "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                       "h2h3", "h2h4", "b1c3", "b1a3", "g1h3", "g1f3"};

bool IsWhiteFirstMove(const std::string& move) {
    for (const char* m : WhiteFirstMoves)
        if (move == m) return true;
    return false;
}

bool IsMoveText(const std::string& move) {
    if (move.size() != 4 && move.size() != 5) return false;
    for (int i : {0, 2})
        if (move[i] < 'a' || move[i] > 'h' || move[i + 1] < '1' || move[i + 1] > '8') return false;
    return move.size() == 4 || std::string("nbrq").find(move[4]) != std::string::npos;
}

// depth, score, time, nodes, then the moves of the line, each with a blank
bool IsSearchLine(const std::string& line) {
    int depth = 0, score = 0, used = 0;
    unsigned long long time = 0, nodes = 0;
    if (sscanf(line.c_str(), "%d %d %llu %llu %n", &depth, &score, &time, &nodes, &used) != 4 || used == 0)
        return false;
    std::istringstream rest(line.substr(size_t(used)));
    std::string move;
    while (rest >> move)
        if (!IsMoveText(move)) return false;
    return line.back() == ' ';
}

TEST_F(EngineTest, GoInTheInitialPositionThenAReplyToAUserMove) {
    Outcome run = Run("st 1\nforce\ngo\na7a6\ngetmoves\n", 120);
    EXPECT_EQ(run.status, 0);
    std::string replies = Replies(run);
    std::vector<std::string> moves = EngineMoves(replies);
    ASSERT_EQ(moves.size(), 2u) << replies;
    EXPECT_TRUE(IsWhiteFirstMove(moves[0])) << moves[0];
    // the board comes right before each move line
    EXPECT_NE(replies.find("moves: 1\nside:  black\nmove " + moves[0] + "\n"), std::string::npos) << replies;
    EXPECT_NE(replies.find("moves: 2\nside:  black\nmove " + moves[1] + "\n"), std::string::npos) << replies;
    // "go" left force mode, so a7a6 got its answer; the game holds all three
    EXPECT_NE(replies.find(moves[0] + " a7a6 " + moves[1] + " \n"), std::string::npos) << replies;
}

TEST_F(EngineTest, UserMoveIsAnsweredAndUndoTakesBackOnlyTheReply) {
    Outcome run = Run("st 1\ne2e4\nundo\ngetmoves\npos\nundo\ngetmoves\n", 120);
    std::string replies = Replies(run);
    std::vector<std::string> moves = EngineMoves(replies);
    ASSERT_EQ(moves.size(), 1u) << replies;
    EXPECT_NE(replies.find("\ne2e4 \n"), std::string::npos) << replies;
    EXPECT_NE(replies.find("moves: 1\nside:  black\n\n"), std::string::npos) << replies;  // engine's side to move
}

TEST_F(EngineTest, GoInACheckmateAndInAStalemate) {
    // fool's mate: white is mated; then a stalemate with black to move
    Outcome run = Run(
        "force\nsetboard rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3\ngo\n"
        "setboard 7k/5Q2/6K1/8/8/8/8/8 b - -\ngo\n"
        "new\nforce\ne2e4\ngetmoves\n",
        120);
    EXPECT_EQ(Replies(run), "the end\nthe end\ne2e4 \n");
    Outcome stillForced = Run("force\nsetboard 7k/5Q2/6K1/8/8/8/8/8 b - -\ngo\nsetboard " +
                                  std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -") + "\ne2e4\ngetmoves\n",
                              120);
    // force mode stayed on: e2e4 got no answer
    EXPECT_EQ(Replies(stillForced), "the end\ne2e4 \n");
}

TEST_F(EngineTest, UserMoveThatMatesTheEngineIsCongratulated) {
    Outcome run = Run("setboard 7k/8/6K1/8/8/8/8/5Q2 w - -\nf1f8\ngetmoves\n", 120);
    EXPECT_EQ(Replies(run), "congratulations!\nthe end\nf1f8 \n");
    // stalemating the engine ends the game without congratulations
    Outcome stale = Run("setboard 7k/8/6K1/8/8/8/8/5Q2 w - -\nf1f7\ngetmoves\n", 120);
    EXPECT_EQ(Replies(stale), "the end\nf1f7 \n");
}

TEST_F(EngineTest, ScorePrintsNothingAndChangesNothing) {
    Outcome run = Run("force\ne2e4\nscore\ngetmoves\npos\n");
    Outcome plain = Run("force\ne2e4\ngetmoves\npos\n");
    EXPECT_EQ(Replies(run), Replies(plain));
    EXPECT_EQ(CountOf(run.err, "unknow"), 0);
}

TEST_F(EngineTest, SearchLinesComeBeforeTheMove) {
    e2e::WriteFile(dir + "/tolvarn.cfg", "hash size=\"32\"\nplay style=\"norm\"\nbook move=\"off\"\n");
    Outcome run = Run("st 1\nsetboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -\ngo\n", 120);
    std::string replies = Replies(run);
    std::vector<std::string> moves = EngineMoves(replies);
    ASSERT_EQ(moves.size(), 1u) << replies;
    EXPECT_EQ(moves[0], "a1a8");  // back-rank mate in one
    // search lines (depth, score, time, nodes, the line), the last of them
    // naming the move played, then the board
    std::vector<std::string> lines = Lines(replies);
    size_t board = 0;
    while (board < lines.size() && lines[board].rfind("8  ", 0) != 0) board++;
    ASSERT_GE(board, 1u) << replies;
    ASSERT_LT(board, lines.size()) << replies;
    for (size_t i = 0; i < board; i++) EXPECT_TRUE(IsSearchLine(lines[i])) << lines[i];
    EXPECT_NE(lines[board - 1].find(" a1a8 "), std::string::npos) << replies;
    EXPECT_EQ(run.err, "# learn file notfound, load book-file \n");
}

}  // namespace
