// An xboard session as its clients read it, through the real binary: the
// handshake, thinking lines, results, what stops a search, node clocks,
// refusals, hints and line ends. The console keeps its own texts.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::Lines;
using e2e::Outcome;
using e2e::Replies;
using e2e::MovesPlayed;

namespace {

const char* const Handshake = "xboard\nprotover 2\n";
// the handshake of a client that reads the thinking lines
const char* const PostedHandshake = "xboard\nprotover 2\npost\n";

// white mates with a1a8; black to move is mated by b1a1 after its only move
const char* const MateInOne = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
const char* const MatedInOne = "k7/2K5/8/8/8/8/8/1R6 b - - 0 1";

class XboardTest : public SearchingTest {
protected:
    void Start() { e2e::StartEngine(engine, dir); }
    Engine engine;
};

// what follows the start-up prompt
bool HasLine(const std::string& out, const std::string& line) {
    for (const std::string& l : Lines(out))
        if (l == line) return true;
    return false;
}

// the node counts of the thinking lines
std::vector<unsigned long long> NodeCounts(const std::string& out) {
    std::vector<unsigned long long> counts;
    for (const std::string& l : Lines(Replies(out))) {
        int depth = 0, score = 0;
        unsigned long long time = 0, nodes = 0;
        if (sscanf(l.c_str(), "%d %d %llu %llu", &depth, &score, &time, &nodes) == 4) counts.push_back(nodes);
    }
    return counts;
}

// ---------------------------------------------------------------------------
// handshake and output

// python-chess stops at the first done=1: every feature comes before the
// only one, which is last.
TEST_F(XboardTest, ProtoverSendsEveryFeatureBeforeItsOnlyDone) {
    Outcome run = Run(std::string(Handshake) + "ping 1\n");
    std::vector<std::string> lines = Lines(Replies(run.out));
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[1], "feature option=\"MultiPV -spin 1 1 8\"");
    EXPECT_EQ(lines[2], "feature option=\"Limit Strength -check 0\"");
    EXPECT_EQ(lines[3], "feature option=\"Elo -spin 1930 800 1930\"");
    EXPECT_EQ(lines[4], "feature done=1");
    EXPECT_EQ(lines[5], "pong 1");
    EXPECT_EQ(CountOf(run.out, "done="), 1);
    for (const char* feature : {"ping=1", "setboard=1", "analyze=1", "sigint=0", "sigterm=0", "colors=0",
                                "usermove=0", "draw=0", "reuse=1", "variants=\"normal\"", "name=0", "nps=1", "smp=1",
                                "myname=\"tolvarn "})
        EXPECT_NE(lines[0].find(std::string(" ") + feature), std::string::npos) << feature;
    // the console's protover keeps its reply
    Outcome console = Run("protover 2\n");
    EXPECT_EQ(CountOf(Replies(console.out), "feature "), 4);
    EXPECT_NE(console.out.find("feature ping=1\nfeature analyze=1\n"), std::string::npos);
}

TEST_F(XboardTest, NoBoardDiagramButPosStillShowsIt) {
    const std::string diagram = "   a b c d e f g h";
    Outcome run = Run(std::string(Handshake) + "sd 2\ne2e4\nping 1\n");
    EXPECT_EQ(MovesPlayed(run.out), 1);
    EXPECT_EQ(CountOf(run.out, diagram), 0) << run.out;
    Outcome shown = Run(std::string(Handshake) + "pos\n");
    EXPECT_EQ(CountOf(shown.out, diagram), 1);
}

// mate in N moves is 100000 + N, mated in N its negative; the console
// keeps its own scale
TEST_F(XboardTest, MateScoresInTheProtocolsForm) {
    struct Case {
        const char* start;
        const char* fen;
        const char* score;
    } cases[] = {
        {PostedHandshake, MateInOne, " 100001 "},
        {PostedHandshake, MatedInOne, " -100001 "},
        {"", MateInOne, " 100007 "},
    };
    for (const Case& c : cases) {
        Outcome run = Run(std::string(c.start) + "sd 3\nsetboard " + c.fen + "\ngo\n");
        EXPECT_NE(run.out.find(c.score), std::string::npos) << c.fen << "\n" << run.out;
    }
}

// Each search's thinking lines are exact results, each once: no bound
// (the fail high of a mate, 99990 as a score, or the moves below it in the
// search that follows) and no line repeating the one before it.
TEST_F(XboardTest, ThinkingShowsEachExactResultOnce) {
    for (const char* fen : {MateInOne, MatedInOne, "8/8/2k5/7R/8/8/8/K5R1 w - - 0 1"}) {
        Outcome run = Run(std::string(Handshake) + "post\nsd 5\nsetboard " + fen + "\ngo\n");
        std::vector<std::string> thinking;
        for (const std::string& l : Lines(Replies(run.out))) {
            int depth = 0, score = 0;
            unsigned long long time = 0, nodes = 0;
            int used = 0;
            if (sscanf(l.c_str(), "%d %d %llu %llu %n", &depth, &score, &time, &nodes, &used) != 4) continue;
            EXPECT_NE(score, 99990) << fen << "\n" << run.out;
            // depth, score and line, without time and nodes
            thinking.push_back(std::to_string(depth) + " " + std::to_string(score) + " " + l.substr(size_t(used)));
        }
        ASSERT_FALSE(thinking.empty()) << fen << run.out;
        for (size_t i = 1; i < thinking.size(); i++) EXPECT_NE(thinking[i], thinking[i - 1]) << fen << "\n" << run.out;
        // a mate's score is never followed by a lower one of the same depth
        for (size_t i = 1; i < thinking.size(); i++) {
            int d0 = 0, s0 = 0, d1 = 0, s1 = 0;
            sscanf(thinking[i - 1].c_str(), "%d %d", &d0, &s0);
            sscanf(thinking[i].c_str(), "%d %d", &d1, &s1);
            if (d0 == d1 && s0 > 100000) {
                EXPECT_GE(s1, s0) << fen << "\n" << run.out;
            }
        }
    }
}

// Analysis of a mated or stalemated side answers at once with one line:
// the score, at the deepest depth the analysis would reach. The console
// keeps its silence.
TEST_F(XboardTest, AnalysisOfAFinishedPositionAnswersAtOnce) {
    struct Case {
        const char* fen;
        const char* line;
    } cases[] = {
        {"8/8/8/8/8/5k2/8/5K1q w - - 0 1", "90 -100000    0          0 "},
        {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", "90    0    0          0 "},
    };
    for (const Case& c : cases) {
        Start();
        e2e::Send(engine, std::string(Handshake) + "post\nsetboard " + c.fen + "\nanalyze\n");
        EXPECT_TRUE(e2e::WaitForOutput(engine, std::string(c.line) + "\n", 20)) << c.fen << engine.outText;
        // with "sd 4" at depth 4
        const std::string shallow = std::string(" 4") + std::string(c.line).substr(2) + "\n";
        e2e::Send(engine, "exit\nsd 4\nanalyze\n");
        EXPECT_TRUE(e2e::WaitForOutput(engine, shallow, 20)) << c.fen << engine.outText;
        e2e::Send(engine, "exit\nping 1\n");
        EXPECT_TRUE(e2e::WaitForOutput(engine, "pong 1\n", 20)) << engine.outText;
        Outcome run = e2e::Finish(engine, 20);
        EXPECT_EQ(CountOf(run.out, std::string(c.line) + "\n"), 1) << run.out;
        EXPECT_EQ(CountOf(run.out, shallow), 1) << run.out;
        Outcome console = Run(std::string("setboard ") + c.fen + "\nanalyze\n");
        EXPECT_EQ(Replies(console.out), "") << console.out;
    }
}

// ---------------------------------------------------------------------------
// game ends

// The moves of 100 reversible half-moves in which no position comes a
// third time: the kings walk to and fro along paths of 24 and 16 squares.
std::string FiftyMoves() {
    std::vector<std::string> white, black;
    for (int rank : {1, 2, 3})
        for (int f = 0; f < 8; f++) white.push_back(std::string(1, char('a' + (rank == 2 ? 7 - f : f))) + char('0' + rank));
    for (int rank : {8, 7})
        for (int f = 0; f < 8; f++) black.push_back(std::string(1, char('a' + (rank == 7 ? 7 - f : f))) + char('0' + rank));
    auto at = [](const std::vector<std::string>& path, int step) {
        const int period = 2 * (int(path.size()) - 1);
        const int k = step % period;
        return path[size_t(k < int(path.size()) ? k : period - k)];
    };
    std::string moves;
    for (int step = 0; step < 50; step++) {
        moves += at(white, step) + at(white, step + 1) + "\n";
        moves += at(black, step) + at(black, step + 1) + "\n";
    }
    return moves;
}

TEST_F(XboardTest, GameEndsInTheProtocolsWords) {
    // the start is not counted: the record cannot tell its en-passant right
    const std::string repeat = "g1f3\ng8f6\nf3g1\nf6g8\n";
    struct Case {
        const char* name;
        std::string moves;   // after the handshake, before "go"
        const char* result;
        bool moved;          // the engine plays a move before the result
    } cases[] = {
        {"white mated", "setboard 8/8/8/8/8/5k2/8/5K1q w - - 0 1\n", "0-1 {Black mates}", false},
        {"black mated", "setboard R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1\n", "1-0 {White mates}", false},
        {"stalemate", "setboard k7/2Q5/1K6/8/8/8/8/8 b - - 0 1\n", "1/2-1/2 {Stalemate}", false},
        {"engine mates", std::string("setboard ") + MateInOne + "\n", "1-0 {White mates}", true},
        {"repetition", "force\n" + repeat + repeat + repeat, "1/2-1/2 {Draw by repetition}", false},
        {"fifty moves", "setboard k7/8/8/8/8/8/8/K7 w - - 0 1\nforce\n" + FiftyMoves(), "1/2-1/2 {50 move rule}",
         false},
    };
    for (const Case& c : cases) {
        Outcome run = Run(std::string(Handshake) + "sd 3\n" + c.moves + "go\nping 1\n");
        std::string replies = Replies(run.out);
        EXPECT_TRUE(HasLine(replies, c.result)) << c.name << "\n" << replies;
        EXPECT_EQ(MovesPlayed(replies), c.moved ? 1 : 0) << c.name << "\n" << replies;
        EXPECT_EQ(CountOf(replies, "the end"), 0) << c.name;
        EXPECT_EQ(CountOf(run.err, "unknow"), 0) << c.name << "\n" << run.err;
    }
    // one repetition short of a draw, the engine plays on
    Outcome twice = Run(std::string(Handshake) + "sd 2\nforce\n" + repeat + "g1f3\ng8f6\nf3g1\ngo\n");
    EXPECT_EQ(CountOf(Replies(twice.out), "1/2-1/2"), 0) << twice.out;
    EXPECT_EQ(MovesPlayed(Replies(twice.out)), 1);
    // the console keeps its words
    Outcome console = Run("setboard 8/8/8/8/8/5k2/8/5K1q w - - 0 1\ngo\n");
    EXPECT_TRUE(HasLine(Replies(console.out), "the end")) << console.out;
}

// Four falling scores of the engine's at or below the threshold, then a
// lower one: it resigns, as "resign" in an xboard session. The scores are
// written into a saved game (int32 each from byte 15176 of the record).
TEST_F(XboardTest, ResignationInTheProtocolsWords) {
    // black, a queen and two rooks down, made its moves 0, 2, 4 and 6
    Outcome made = Run("setboard 7k/8/8/8/8/8/2QQ4/KR6 b - - 0 1\nforce\n"
                       "h8g8\nb1b3\ng8h8\nb3b4\nh8g8\nb4b5\ng8h8\nb5b6\nsave lost\n");
    std::string game = e2e::ReadFile(dir + "/lost");
    ASSERT_EQ(game.size(), 17176u) << made.err;
    for (int i = 0; i < 4; i++) {
        const uint32_t score = uint32_t(-10001 - i);   // the score of move 2i
        for (int b = 0; b < 4; b++) game[size_t(15176 + 4 * 2 * i + b)] = char((score >> (8 * b)) & 0xff);
    }
    e2e::WriteFile(dir + "/lost", game);
    struct Case {
        const char* start;
        const char* line;
    } cases[] = {{Handshake, "resign"}, {"", "computer resigns"}};
    for (const Case& c : cases) {
        Outcome run = Run(std::string(c.start) + "load lost\nsd 3\ngo\n");
        EXPECT_EQ(MovesPlayed(run.out), 1) << run.out;
        EXPECT_TRUE(HasLine(Replies(run.out), c.line)) << run.out;
    }
}

// ---------------------------------------------------------------------------
// searches

// an analysis of a mate goes on deepening until it is stopped
TEST_F(XboardTest, AnalysisGoesOnAfterAMate) {
    Start();
    e2e::Send(engine, std::string(PostedHandshake) + "setboard " + MateInOne + "\nanalyze\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "\n 8 ", 60)) << engine.outText;
    e2e::Send(engine, "exit\nquit\n");
    Outcome run = e2e::Finish(engine, 60);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(" 8 100001 "), std::string::npos) << run.out;
}

// In analysis no thinking line is printed once a command that takes the
// board elsewhere waits. "undo" comes while the analysis of the position
// after h8g8 (white mates at once, a line every few nodes) still clears
// its table, a large one; the old position's lines would all come before
// the search first looks at its input, after 4096 nodes. An attempt whose
// first line came before "undo" was sent proves nothing and is repeated.
TEST_F(XboardTest, NoThinkingLineOnceAnUndoWaitsInAnalysis) {
    // The engine is stopped just after "analyze" reaches it, "undo" is put in
    // its input and it goes on: once the undo waits, no line of the position
    // taken back may come (the first iterations print many lines before the
    // search's first look at its input, 4096 nodes on). A line the engine
    // had judged current just before it was stopped may still come, once in
    // a while: at most one an attempt and two in all.
    e2e::WriteFile(dir + "/tolvarn.cfg", "hash size=\"32\"\nplay style=\"attack mid\"\nbook move=\"off\"\n"
                                         "learn file write=\"disable\"\n");
    size_t late = 0;
    for (int attempt = 0; attempt < 8; attempt++) {
        Engine e;
        e2e::StartEngine(e, dir);
        e2e::Send(e, std::string(Handshake) + "post\nsetboard 7k/5ppp/8/8/8/8/5PPP/R5K1 b - - 0 1\nforce\nh8g8\nping 1\n");
        ASSERT_TRUE(e2e::WaitForOutput(e, "pong 1\n", 20)) << e.outText;
        e2e::Send(e, "analyze\n");
        usleep(300 + 150 * attempt);
        kill(e.pid, SIGSTOP);
        e2e::ReadFor(e, 30);
        const size_t sent = e.outText.size();
        e2e::Send(e, "undo\nping 2\n");
        kill(e.pid, SIGCONT);
        EXPECT_TRUE(e2e::WaitForOutput(e, "pong 2\n", 20)) << e.outText;
        e2e::Send(e, "exit\nquit\n");
        Outcome run = e2e::Finish(e, 20);
        const size_t pong = run.out.find("pong 2\n", sent);
        ASSERT_NE(pong, std::string::npos) << run.out;
        const size_t lines = NodeCounts("# move: ? \n" + run.out.substr(sent, pong - sent)).size();
        EXPECT_LE(lines, 1u) << "lines of the position taken back:\n" << run.out.substr(sent, pong - sent);
        late += lines;
    }
    EXPECT_LE(late, 2u);
}

// with nps the budget of ten seconds is ten thousand nodes (seen at the
// clock readings, every 4096 nodes)
TEST_F(XboardTest, NpsTurnsTheBudgetIntoNodes) {
    Start();
    e2e::Send(engine, std::string(PostedHandshake) + "nps 1000\nst 10\ngo\nping 1\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "pong 1\n", 5)) << engine.outText;
    Outcome run = e2e::Finish(engine, 60);
    EXPECT_EQ(MovesPlayed(run.out), 1);
    EXPECT_FALSE(NodeCounts(run.out).empty()) << run.out;
    for (unsigned long long nodes : NodeCounts(run.out)) EXPECT_LE(nodes, 3 * 4096u);
}

// A command that takes the game elsewhere ends the engine's search at once;
// its move is never announced, and the command acts as when idle.
TEST_F(XboardTest, StopCommandsAbandonTheSearch) {
    struct Case {
        const char* line;
        const char* reply;   // after the command, before the pong
    } cases[] = {
        {"new\n", ""},
        {"force\n", ""},
        {"undo\n", "Error (no move to undo): undo\n"},
        {"remove\n", "Error (no move to undo): remove\n"},
        {"setboard 7k/8/8/8/8/8/8/K7 w - - 0 1\n", ""},
        {"result 1-0 {White resigns}\n", ""},
        {"exit\n", ""},
    };
    for (const Case& c : cases) {
        Engine e;
        e2e::StartEngine(e, dir);
        e2e::Send(e, std::string(PostedHandshake) + "st 1000\ngo\n");
        ASSERT_TRUE(e2e::WaitForOutput(e, "\n 4 ", 60)) << e.outText;
        e2e::Send(e, std::string(c.line) + "ping 7\n");
        EXPECT_TRUE(e2e::WaitForOutput(e, "pong 7\n", 5)) << c.line;
        Outcome run = e2e::Finish(e, 60);
        EXPECT_EQ(MovesPlayed(run.out), 0) << c.line << run.out;
        EXPECT_NE(run.out.find(std::string(c.reply) + "pong 7\n"), std::string::npos) << c.line << run.out;
    }
}

// "?" moves now even behind lines that do not stop the search (both modes)
TEST_F(XboardTest, QuestionMarkActsBehindWaitingLines) {
    for (const std::string& start : {std::string(PostedHandshake), std::string()}) {
        Engine e;
        e2e::StartEngine(e, dir);
        e2e::Send(e, start + "st 1000\ngo\n");
        ASSERT_TRUE(e2e::WaitForOutput(e, "\n 4 ", 60)) << e.outText;
        e2e::Send(e, "ping 7\n?\n");
        ASSERT_TRUE(e2e::WaitForOutput(e, "pong 7\n", 5)) << start << e.outText;
        Outcome run = e2e::Finish(e, 60);
        size_t move = run.out.find("\nmove ");
        ASSERT_NE(move, std::string::npos);
        EXPECT_LT(move, run.out.find("pong 7\n"));
    }
}

// "nopost" silences the thinking lines, "post" brings them back; "result"
// ends the game: moves are only recorded until "new"
TEST_F(XboardTest, PostNopostAndResult) {
    Outcome silent = Run(std::string(Handshake) + "sd 3\nnopost\ne2e4\nping 1\n");
    EXPECT_TRUE(NodeCounts(silent.out).empty()) << silent.out;
    EXPECT_EQ(MovesPlayed(silent.out), 1);
    Outcome posted = Run(std::string(Handshake) + "sd 3\nnopost\npost\ne2e4\n");
    EXPECT_FALSE(NodeCounts(posted.out).empty()) << posted.out;
    Outcome over = Run(std::string(Handshake) + "sd 2\nresult 1-0 {White mates}\ne2e4\nping 1\nnew\ne2e4\n");
    EXPECT_EQ(MovesPlayed(over.out), 1) << over.out;
    EXPECT_LT(over.out.find("pong 1"), over.out.find("\nmove "));
}

// ---------------------------------------------------------------------------
// refusals, hints, line ends

TEST_F(XboardTest, RefusalsInTheProtocolsWords) {
    struct Case {
        const char* lines;
        const char* reply;
    } cases[] = {
        {"e2e5\n", "Illegal move: e2e5\n"},
        {"force\ne2e4\ne2e4\n", "Illegal move: e2e4\n"},
        {"undo\n", "Error (no move to undo): undo\n"},
        {"setboard 7k/8/8/8/8/8/8/K7 w - - 0 1\nundo\n", "Error (no move to undo): undo\n"},
        {"force\ne2e4\nremove\n", "Error (no move to undo): remove\n"},
        {"setboard 9/8 w\n", "Error (illegal position): setboard 9/8 w\n"},
        // castling rights whose rook or king is elsewhere
        {"setboard 4k3/8/8/8/8/8/8/R5K1 w Q - 0 1\n", "Error (illegal position): setboard 4k3/8/8/8/8/8/8/R5K1 w Q - 0 1\n"},
        {"setboard r3k2r/8/8/8/8/8/8/R3K3 b KQkq - 0 1\n",
         "Error (illegal position): setboard r3k2r/8/8/8/8/8/8/R3K3 b KQkq - 0 1\n"},
        {"sd x\n", "Error (bad argument): sd x\n"},
    };
    for (const Case& c : cases) {
        Outcome run = Run(std::string(Handshake) + c.lines + "ping 1\n");
        EXPECT_NE(run.out.find(std::string(c.reply) + "pong 1\n"), std::string::npos) << c.lines << run.out;
        EXPECT_EQ(CountOf(run.err, "unknow"), 0) << c.lines << run.err;
    }
    // the console keeps its unknown line and its silence
    Outcome console = Run("e2e5\nundo\nping 1\n");
    EXPECT_EQ(Replies(console.out), "pong 1\n");
    EXPECT_NE(console.err.find("# unknow: e2e5\n"), std::string::npos);
}

TEST_F(XboardTest, LevelTakesHoursMinutesSeconds) {
    Outcome run = Run(std::string(Handshake) + "level 0 00:01:00 0\nlevel 40 1:30:00 0\nlevel 40 0:30 0\n"
                                               "level 40 1:2:3:4 0\nping 1\n");
    EXPECT_EQ(CountOf(run.out, "Error"), 1) << run.out;
    EXPECT_NE(run.out.find("Error (bad argument): level 40 1:2:3:4 0\n"), std::string::npos);
    Outcome console = Run("level 0 00:01:00 0\n");
    EXPECT_EQ(CountOf(console.err, "unknow"), 0) << console.err;
}

// after a set-up position no search expects a reply: a short search gives one
TEST_F(XboardTest, HintAnswersAfterASetup) {
    Outcome run = Run(std::string(Handshake) + "setboard " + MateInOne + "\nhint\n");
    EXPECT_TRUE(HasLine(Replies(run.out), "Hint: a1a8")) << run.out;
    Outcome console = Run(std::string("setboard ") + MateInOne + "\nhint\n");
    EXPECT_EQ(CountOf(console.out, "Hint"), 0);
}

// a trailing carriage return is ignored and a tab separates like a blank
TEST_F(XboardTest, CarriageReturnsAndTabs) {
    Outcome run = Run("xboard\r\nprotover 2\r\nping\t7\r\nsetboard\t6k1/5ppp/8/8/8/8/5PPP/R5K1\tw - - 0 1\r\n"
                      "sd 2\r\ngo\r\nsave x\r\n");
    EXPECT_NE(run.out.find("pong 7\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("move a1a8\n"), std::string::npos) << run.out;
    EXPECT_TRUE(e2e::FileExists(dir + "/x"));
    EXPECT_EQ(CountOf(run.err, "unknow"), 0) << run.err;
    Outcome console = Run("ping\t8\r\nsave y\r\n");
    EXPECT_NE(console.out.find("pong 8\n"), std::string::npos);
    EXPECT_TRUE(e2e::FileExists(dir + "/y"));
}

}  // namespace
