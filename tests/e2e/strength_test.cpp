// Playing strength through the real binary: each front takes the level and
// says it, a weak level answers at once under a long clock, and games at a
// level leave the learn file as it was.
#include <string>
#include <vector>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::Lines;
using e2e::Outcome;
using e2e::Replies;

namespace {

// the moves of the "bestmove" lines
std::vector<std::string> BestMoves(const std::string& out) {
    std::vector<std::string> moves;
    for (const std::string& line : Lines(out))
        if (line.rfind("bestmove ", 0) == 0) moves.push_back(line.substr(9, line.find(' ', 9) - 9));
    return moves;
}

// The reply to each option, and nothing else: the level is said back by
// the console, refused in each front's words when out of range.
TEST_F(SearchingTest, EachFrontTakesTheLevel) {
    struct Case {
        const char* input;
        const char* reply;   // what standard output holds
        const char* error;   // what standard error holds, "" for nothing
    };
    const Case cases[] = {
        // UCI
        {"uci\nsetoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1200\nisready\n",
         "uciok\nreadyok\n", ""},
        {"uci\nsetoption name UCI_Elo value 700\nisready\n", "uciok\ninfo string UCI_Elo takes 800 to 1930, not 700\nreadyok\n", ""},
        {"uci\nsetoption name UCI_Elo value 1931\nisready\n", "uciok\ninfo string UCI_Elo takes 800 to 1930, not 1931\nreadyok\n", ""},
        {"uci\nsetoption name UCI_LimitStrength value yes\nisready\n",
         "uciok\ninfo string option takes true or false, not yes\nreadyok\n", ""},
        // the level set is what "uci" says next
        {"uci\nsetoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1111\nuci\n",
         "option name UCI_LimitStrength type check default true\noption name UCI_Elo type spin default 1111 min 800 max 1930\n", ""},
        // xboard
        {"xboard\noption Limit Strength=1\noption Elo=1000\nping 1\n", "pong 1\n", ""},
        {"xboard\noption Elo=799\nping 1\n", "Error (bad argument): option Elo=799\npong 1\n", ""},
        {"xboard\noption Limit Strength=2\nping 1\n", "Error (bad argument): option Limit Strength=2\npong 1\n", ""},
        {"xboard\noption Colour=1\nping 1\n", "Error (unknown option): option Colour=1\npong 1\n", ""},
        // and its features say the level set
        {"xboard\noption Limit Strength=1\noption Elo=1000\nprotover 2\n", "feature option=\"Limit Strength -check 1\"\nfeature option=\"Elo -spin 1000 800 1930\"\n", ""},
        // the console
        {"strength\n", "# strength full\n", ""},
        {"strength 1200\nstrength\n", "# strength 1200 Elo\n# strength 1200 Elo\n", ""},
        {"strength 1200\nstrength off\n", "# strength 1200 Elo\n# strength full\n", ""},
        {"strength 5\nstrength\n", "# strength full\n", "# strength takes 800 to 1930 (Elo) or off\n"},
        {"strength 2000\n", "", "# strength takes 800 to 1930 (Elo) or off\n"},
        // a level set in one front is the level of the other
        {"xboard\noption Elo=900\noption Limit Strength=1\nstrength\n", "# strength 900 Elo\n", ""},
    };
    for (const Case& c : cases) {
        Outcome run = Run(std::string(c.input) + "quit\n");
        EXPECT_EQ(run.status, 0) << c.input;
        const std::string out = Replies(run);
        EXPECT_NE(out.find(c.reply), std::string::npos) << c.input << out;
        if (c.error[0]) {
            EXPECT_NE(run.err.find(c.error), std::string::npos) << c.input << run.err;
        }
        EXPECT_EQ(CountOf(run.err, "unknow"), 0) << c.input << run.err;
    }
    // the console's help lists the command
    EXPECT_NE(Run("help\nquit\n").out.find("#  <strength> [elo|off]"), std::string::npos);
}

// Under a clock of an hour a move, at full strength, takes minutes; at a
// weak level it comes at once, in each front: the test ends well before
// that hour's budget would.
TEST_F(SearchingTest, AWeakLevelAnswersAtOnceUnderALongClock) {
    struct Case {
        const char* input;
        const char* answer;
    };
    const Case cases[] = {
        {"uci\nsetoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 800\n"
         "position startpos moves e2e4\ngo wtime 3600000 btime 3600000\n",
         "bestmove "},
        {"xboard\nprotover 2\noption Elo=1000\noption Limit Strength=1\nnew\nlevel 0 60 0\ntime 360000\n"
         "otim 360000\ne2e4\n",
         "move "},
        {"strength 1500\nst 3600\ne2e4\n", "move "},
        // a level takes its lines itself, whatever MultiPV the host asks for
        {"uci\nsetoption name MultiPV value 8\nsetoption name UCI_LimitStrength value true\n"
         "setoption name UCI_Elo value 1700\nposition startpos moves d2d4\ngo wtime 3600000 btime 3600000\n",
         "bestmove "},
    };
    for (const Case& c : cases) {
        Engine engine;
        e2e::StartEngine(engine, dir);
        e2e::Send(engine, c.input);
        EXPECT_TRUE(e2e::WaitForOutput(engine, c.answer, 40)) << c.input << engine.outText;
        e2e::Send(engine, "quit\n");
        Outcome run = e2e::Finish(engine, 20);
        EXPECT_EQ(run.status, 0) << c.input;
    }
    // the UCI move is a legal one: the engine takes it in a position
    Outcome run = Run("uci\nsetoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 800\n"
                      "position startpos\ngo wtime 3600000 btime 3600000\nquit\n");
    const std::vector<std::string> best = BestMoves(run.out);
    ASSERT_EQ(best.size(), 1u) << run.out;
    Outcome check = Run("uci\nposition startpos moves " + best[0] + "\nquit\n");
    EXPECT_EQ(CountOf(check.out, "illegal"), 0) << best[0] << check.out;
}

// At the top of the range the search is the full one, pondering too: a
// "go ponder" waits for the ponder hit, then plays within the clock.
TEST_F(SearchingTest, TheTopLevelPondersAsAtFullStrength) {
    Engine engine;
    e2e::StartEngine(engine, dir);
    e2e::Send(engine, "uci\nsetoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1930\n"
                      "position startpos moves e2e4\ngo ponder wtime 2000 btime 2000\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "info depth", 20)) << engine.outText;
    EXPECT_EQ(CountOf(engine.outText, "bestmove"), 0) << "a ponder search ended before its hit";
    e2e::Send(engine, "ponderhit\n");
    EXPECT_TRUE(e2e::WaitForOutput(engine, "bestmove ", 20)) << engine.outText;
    e2e::Send(engine, "quit\n");
    EXPECT_EQ(e2e::Finish(engine, 20).status, 0);
}

// Games at a level learn nothing: the learn file after them is the one
// before, byte for byte, in both fronts; the same moves at full strength
// change it, so that the file would show what was learned.
TEST_F(SearchingTest, GamesAtALevelLeaveTheLearnFileAsItWas) {
    ASSERT_EQ(Run("quit\n").status, 0);
    const std::string before = e2e::ReadFile(dir + "/tolvarn.lrn");
    const std::string game = "st 0.2\ne2e4\nd2d4\ng1f3\n";
    const std::string uciGame =
        "position startpos\ngo movetime 200\nposition startpos moves e2e4\ngo wtime 3000 btime 3000\n"
        "position startpos moves e2e4 e7e5\ngo depth 4\n";
    const std::string uciLimit = "uci\nsetoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value ";
    struct Case {
        std::string input;
        bool learns;
    };
    const Case cases[] = {
        {"strength 1000\n" + game, false},
        {"strength 1850\n" + game, false},
        {uciLimit + "900\n" + uciGame, false},
        {uciLimit + "1700\n" + uciGame, false},
        {"xboard\nprotover 2\noption Limit Strength=1\nnew\n" + game, false},
        {game, true},
        {"uci\n" + uciGame, true},
    };
    for (const Case& c : cases) {
        e2e::WriteFile(dir + "/tolvarn.lrn", before);
        Outcome run = Run(c.input + "quit\n");
        EXPECT_EQ(run.status, 0) << c.input;
        EXPECT_GE(CountOf(run.out, "move "), 3) << c.input << run.out;
        EXPECT_EQ(e2e::ReadFile(dir + "/tolvarn.lrn") != before, c.learns) << c.input;
    }
}

}  // namespace
