// The UCI session through the real binary: the handshake and the options,
// positions and their move lists, every kind of "go", what a running
// search answers, the learn file at quit, and bad input of every kind.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::Lines;
using e2e::Outcome;

namespace {

// White mates with Ra8; Black, to move, is mated next move.
const char* const MateInOne = "position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\n";
const char* const MatedInOne = "position fen 7k/8/6K1/8/8/8/8/R7 b - - 0 1\n";
// White is mated.
const char* const Mated = "position fen 8/8/8/8/8/5k2/8/5K1q w - - 0 1\n";

class UciTest : public SearchingTest {
protected:
    // the session's output from "uci" on
    static std::string Session(const std::string& out) {
        size_t at = out.find("id name");
        return at == std::string::npos ? "<no id>" : out.substr(at);
    }
    Outcome Uci(const std::string& commands, int timeoutSeconds = 60) {
        Outcome run = Run("uci\n" + commands + "quit\n", timeoutSeconds);
        run.out = Session(run.out);
        return run;
    }
    void Start() {
        e2e::StartEngine(engine, dir);
        e2e::Send(engine, "uci\n");
        ASSERT_TRUE(e2e::WaitForOutput(engine, "uciok\n", 20));
    }
    // The session's output from "uci" to the first bestmove after commands,
    // with no "quit" waiting to end the search early.
    std::string SearchOnce(const std::string& commands, int timeoutSeconds = 60) {
        Start();
        const bool done = SendAndWait(commands, "bestmove", timeoutSeconds);
        e2e::ReadFor(engine, 50);
        e2e::Send(engine, "quit\n");
        Outcome run = e2e::Finish(engine, 20);
        EXPECT_TRUE(done) << commands << run.out;
        return Session(run.out);
    }
    // Sends text and waits for needle to appear beyond what came so far.
    bool SendAndWait(const std::string& text, const std::string& needle, int timeoutSeconds = 20) {
        const size_t seen = engine.outText.size();
        e2e::Send(engine, text);
        auto start = std::chrono::steady_clock::now();
        while (engine.outText.find(needle, seen) == std::string::npos) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeoutSeconds)) return false;
            e2e::ReadFor(engine, 50);
        }
        return true;
    }
    Engine engine;
};

// the moves of the "bestmove" lines
std::vector<std::string> BestMoves(const std::string& out) {
    std::vector<std::string> moves;
    for (const std::string& line : Lines(out))
        if (line.rfind("bestmove ", 0) == 0) moves.push_back(line.substr(9, line.find(' ', 9) - 9));
    return moves;
}

TEST_F(UciTest, HandshakeNamesTheEngineAndItsOptions) {
    Outcome run = Uci("isready\n");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = Lines(run.out);
    const std::vector<std::string> expected = {
        std::string("id name tolvarn ") + TV_VERSION,
        "id author the tolvarn developers",
        "option name Hash type spin default 3 min 3 max 49152",
        "option name Clear Hash type button",
        "option name MultiPV type spin default 1 min 1 max 8",
        "option name Threads type spin default 1 min 1 max 64",
        "option name OwnBook type check default true",
        "option name Ponder type check default false",
        "option name UCI_AnalyseMode type check default false",
        "option name Move Overhead type spin default 50 min 0 max 5000",
        "option name Learn type check default true",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin default 1930 min 800 max 1930",
        "uciok",
        "readyok",
    };
    EXPECT_EQ(lines, expected) << run.out;
}

TEST_F(UciTest, OutputCarriesOnlyUciLines) {
    Outcome run = Uci(std::string(MateInOne) + "go depth 3\nposition startpos moves e2e4\ngo depth 2\nfoo\n");
    const std::regex uciLine("(bestmove|info|readyok|uciok|id|option) .*|uciok|readyok");
    for (const std::string& line : Lines(run.out)) EXPECT_TRUE(std::regex_match(line, uciLine)) << line;
}

TEST_F(UciTest, InfoLinesAndMateScores) {
    Outcome run = Uci(std::string(MateInOne) + "go depth 3\n" + MatedInOne + "go depth 3\n");
    const std::regex info(
        "info depth \\d+ seldepth \\d+ score (cp -?\\d+|mate -?\\d+) nodes \\d+ nps \\d+ time \\d+ "
        "hashfull \\d+ pv( [a-h][1-8][a-h][1-8][nbrq]?)+");
    int infos = 0;
    for (const std::string& line : Lines(run.out))
        if (line.rfind("info depth", 0) == 0) {
            infos++;
            EXPECT_TRUE(std::regex_match(line, info)) << line;
        }
    EXPECT_GT(infos, 0);
    EXPECT_NE(run.out.find("score mate 1 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("score mate -1 "), std::string::npos) << run.out;
    EXPECT_EQ(BestMoves(run.out), (std::vector<std::string>{"a1a8", "h8g8"})) << run.out;
    // the reply the line expects goes with the move
    EXPECT_NE(run.out.find("bestmove h8g8 ponder a1a8\n"), std::string::npos) << run.out;
}

// The fields of an info line that reports a result.
struct Info {
    int depth = -1;
    std::string score;   // "cp 12", "mate -1", or "" when left out
    unsigned long long nodes = 0;
    std::string pv;
    bool hasTime = false, hasNps = false;
};

Info ReadInfo(const std::string& line) {
    Info info;
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        size_t blank = line.find(' ', at);
        if (blank == std::string::npos) blank = line.size();
        words.push_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    for (size_t i = 1; i < words.size(); i++) {
        const std::string& w = words[i];
        if (w == "depth" && i + 1 < words.size()) info.depth = std::stoi(words[++i]);
        if (w == "score" && i + 2 < words.size()) {
            info.score = words[i + 1] + " " + words[i + 2];
            i += 2;
        }
        if (w == "nodes" && i + 1 < words.size()) info.nodes = std::stoull(words[++i]);
        if (w == "time") info.hasTime = true;
        if (w == "nps") info.hasNps = true;
        if (w == "pv") {
            for (size_t j = i + 1; j < words.size(); j++) info.pv += (j > i + 1 ? " " : "") + words[j];
            break;
        }
    }
    return info;
}

// Each search's result lines are exact and each is new (depth, score or
// line changed); no bound reaches the host as a score, and the last line
// before bestmove is the search's result with its final node count.
TEST_F(UciTest, EachExactResultOnceThenTheFinalLine) {
    struct Case {
        const char* position;
        const char* go;
    };
    const Case cases[] = {
        {MateInOne, "go depth 4\n"},
        {MatedInOne, "go depth 4\n"},
        {"position fen 8/8/2k5/7R/8/8/8/K5R1 w - - 0 1\n", "go depth 7\n"},
        {"position startpos\n", "go depth 5\n"},
        {"position startpos moves e2e4 e7e5\n", "go nodes 30000\n"},
        {"position startpos moves d2d4\n", "go movetime 300\n"},
    };
    for (const Case& c : cases) {
        Outcome run;
        run.out = SearchOnce(std::string(c.position) + c.go);
        EXPECT_EQ(run.out.find("99990"), std::string::npos) << c.go << run.out;
        const std::vector<std::string> lines = Lines(run.out);
        std::vector<Info> infos;
        size_t best = 0;
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].rfind("bestmove ", 0) == 0) best = i;
            if (lines[i].rfind("info depth", 0) == 0) infos.push_back(ReadInfo(lines[i]));
        }
        ASSERT_GE(infos.size(), 2u) << c.position << run.out;
        ASSERT_GT(best, 0u);
        // every line but the final one differs from the one before it
        for (size_t i = 1; i + 1 < infos.size(); i++) {
            const Info& a = infos[i - 1];
            const Info& b = infos[i];
            EXPECT_FALSE(a.depth == b.depth && a.score == b.score && a.pv == b.pv)
                << c.position << c.go << "repeated: " << b.depth << " " << b.score << " " << b.pv << "\n"
                << run.out;
        }
        const Info final = ReadInfo(lines[best - 1]);
        EXPECT_EQ(lines[best - 1].rfind("info depth", 0), 0u) << run.out;
        EXPECT_FALSE(final.score.empty());
        EXPECT_TRUE(final.hasTime && final.hasNps);
        EXPECT_EQ(final.pv.substr(0, 4), BestMoves(run.out)[0]) << run.out;
        for (const Info& info : infos) EXPECT_LE(info.nodes, final.nodes);
        if (std::string(c.go).find("nodes") != std::string::npos) {
            EXPECT_GE(final.nodes, 30000u) << "the final line is older than the search's end\n" << run.out;
        }
    }
}

// A mated or stalemated side gets its score, then no move.
TEST_F(UciTest, FinishedPositionsGiveTheirScore) {
    Outcome mated = Uci(std::string(Mated) + "go depth 3\n");
    EXPECT_NE(mated.out.find("\ninfo depth 0 score mate 0\nbestmove 0000\n"), std::string::npos) << mated.out;
    Outcome stalemate = Uci("position fen k7/2Q5/1K6/8/8/8/8/8 b - - 0 1\ngo infinite\nstop\n");
    EXPECT_NE(stalemate.out.find("\ninfo depth 0 score cp 0\nbestmove 0000\n"), std::string::npos) << stalemate.out;
}

// "go mate N" ends at a mate in N moves or fewer, not at a longer one: here
// a mate in 3, which a search limited by depth alone ends at.
TEST_F(UciTest, GoMateEndsOnlyAtAShortEnoughMate) {
    const std::string position = "position fen 8/8/2k5/7R/8/8/8/K5R1 w - - 0 1\n";
    struct Case {
        const char* go;
        int depth;           // of the final line; 0: any
        const char* score;   // of the final line
    };
    const Case cases[] = {
        {"go mate 1 depth 9\n", 9, "mate 3"},
        {"go mate 2 depth 9\n", 9, "mate 3"},
        {"go mate 3\n", 0, "mate 3"},
        {"go mate 5 depth 20\n", 0, "mate 3"},
    };
    for (const Case& c : cases) {
        Outcome run;
        run.out = SearchOnce(position + c.go);
        const std::vector<std::string> lines = Lines(run.out);
        size_t best = 0;
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i].rfind("bestmove ", 0) == 0) best = i;
        ASSERT_GT(best, 0u) << c.go << run.out;
        const Info final = ReadInfo(lines[best - 1]);
        EXPECT_EQ(final.score, c.score) << c.go << run.out;
        if (c.depth) {
            EXPECT_EQ(final.depth, c.depth) << c.go << run.out;
        } else {
            EXPECT_LT(final.depth, 9) << c.go << run.out;
        }
    }
}

TEST_F(UciTest, NoLegalMoveGivesNullMove) {
    Outcome run = Uci(std::string(Mated) + "go depth 3\n" + Mated + "go wtime 1000 btime 1000\n");
    EXPECT_EQ(BestMoves(run.out), (std::vector<std::string>{"0000", "0000"})) << run.out;
}

// "go perft N" prints the split and the total as engines do, and no move.
TEST_F(UciTest, GoPerftSplitsTheTreeAndPlaysNothing) {
    Outcome run = Uci("position startpos moves e2e4\ngo perft 2\ngo perft 0\ngo perft\n"
                      "position fen 8/P7/8/8/8/8/8/k6K w - - 0 1\ngo perft 1\n");
    EXPECT_NE(run.out.find("\nd7d5: 31\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n\nNodes searched: 600\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("info string perft depth out of 1 to 20, ignored: 0\n"), std::string::npos);
    EXPECT_NE(run.out.find("info string perft needs a number; ignored"), std::string::npos);
    EXPECT_NE(run.out.find("a7a8q: 1\na7a8r: 1\na7a8b: 1\na7a8n: 1\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n\nNodes searched: 7\n"), std::string::npos);
    EXPECT_EQ(CountOf(run.out, "bestmove"), 0);
}

// A move list stops at its first bad move, with a message naming it; the
// moves before it stand. A position that cannot be read, or whose castling
// rights its board cannot have, is refused: "go" answers no move until a
// position that can be read comes.
TEST_F(UciTest, PositionsAndTheirMoveLists) {
    struct Case {
        const char* position;
        const char* message;
        const char* best;
    };
    const Case cases[] = {
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1 moves a1a2 h8g8 a2a1 g8h8 e9e9 a1a8\n", "e9e9", "a1a8"},
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1 moves a1a2 h8g8 a2a1 g8h8 g6g7 a1a8\n", "g6g7", "a1a8"},
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1 moves a1a2 h8g8 a2a1 g8h8 a1a8x\n", "a1a8x", "a1a8"},
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1 moves a1a2 h8g8 a2a1 g8h8 o-o a1a8\n", "o-o", "a1a8"},
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\nposition fen 7k/8/6K1/8 w - - 0 1 moves a1a2\n",
         "fen 7k/8/6K1/8 w - - 0 1", "0000"},
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\nposition fen\n", "fen", "0000"},
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\nposition\n", "startpos or fen", "0000"},
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\nposition middlegame\n", "middlegame", "0000"},
        // rights without their king or rook on its first square
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\nposition fen 4k3/8/8/8/8/8/8/R5K1 w Q - 0 1\n",
         "fen 4k3/8/8/8/8/8/8/R5K1 w Q - 0 1", "0000"},
        {"position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\nposition fen r3k2r/8/8/8/8/8/8/R3K3 w KQkq - 0 1\n",
         "KQkq", "0000"},
    };
    for (const Case& c : cases) {
        Outcome run = Uci(std::string(c.position) + "go depth 3\n");
        EXPECT_EQ(BestMoves(run.out), std::vector<std::string>{c.best}) << c.position << run.out;
        const size_t at = run.out.find("info string ");
        ASSERT_NE(at, std::string::npos) << c.position;
        EXPECT_NE(run.out.substr(at, run.out.find('\n', at) - at).find(c.message), std::string::npos)
            << c.position << run.out;
    }
    // refused until a position that can be read comes, "go infinite" too;
    // possible rights are taken
    Outcome run = Uci("position fen 7k/8/6K1/8 w - - 0 1\ngo depth 2\ngo infinite\nstop\n"
                      "position fen r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1\ngo depth 1 searchmoves e8c8\n"
                      "position fen 9/8\nposition startpos moves e2e4\ngo depth 1 searchmoves e7e5\n");
    EXPECT_EQ(BestMoves(run.out), (std::vector<std::string>{"0000", "0000", "e8c8", "e7e5"})) << run.out;
}

// Castling and promotion in UCI text, and a game long enough to need more
// than one console line.
TEST_F(UciTest, MoveTextAndLongGames) {
    Outcome castle = Uci("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8\n"
                         "go depth 1 searchmoves f1f7\n");
    EXPECT_EQ(castle.out.find("info string"), std::string::npos) << castle.out;
    EXPECT_EQ(BestMoves(castle.out), std::vector<std::string>{"f1f7"}) << castle.out;
    Outcome promote = Uci("position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves a7a8n h7g6\ngo depth 1 searchmoves a8b6\n");
    EXPECT_EQ(BestMoves(promote.out), std::vector<std::string>{"a8b6"}) << promote.out;

    // 299 half-moves of knights going out and back, longer than a console
    // line: White's knight is home again, Black's still out, Black to move
    std::string moves;
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 299; i++) moves += std::string(" ") + cycle[i % 4];
    Outcome game = Uci("position startpos moves" + moves + "\ngo depth 1 searchmoves f6g8\n");
    EXPECT_EQ(game.out.find("info string"), std::string::npos) << game.out.substr(0, 400);
    EXPECT_EQ(BestMoves(game.out), std::vector<std::string>{"f6g8"}) << game.out;
}

// A game longer than the record's window is taken whole: the oldest moves
// make room, and the position is the one after the last move.
TEST_F(UciTest, GamesLongerThanTheRecord) {
    std::string moves;
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 601; i++) moves += std::string(" ") + cycle[i % 4];
    Outcome run = Uci("position startpos moves" + moves + "\ngo depth 1 searchmoves g8f6\nisready\n");
    EXPECT_EQ(run.out.find("info string"), std::string::npos) << run.out;
    EXPECT_EQ(BestMoves(run.out), std::vector<std::string>{"g8f6"}) << run.out;
    EXPECT_NE(run.out.find("readyok"), std::string::npos);
}

TEST_F(UciTest, LimitsOfGo) {
    struct Case {
        const char* go;
        const char* best;   // nullptr: any move
    };
    const Case cases[] = {
        {"go depth 2\n", "a1a8"},
        {"go nodes 5000\n", "a1a8"},
        {"go mate 1\n", "a1a8"},
        {"go movetime 300\n", "a1a8"},
        {"go wtime 2000 btime 2000 winc 10 binc 10 movestogo 5\n", "a1a8"},
        {"go wtime 2000\n", "a1a8"},
        {"go depth 3 searchmoves a1a2 a1b1\n", nullptr},
    };
    for (const Case& c : cases) {
        Outcome run = Uci(std::string(MateInOne) + c.go, 30);
        const std::vector<std::string> best = BestMoves(run.out);
        ASSERT_EQ(best.size(), 1u) << c.go << run.out;
        if (c.best) {
            EXPECT_EQ(best[0], c.best) << c.go << run.out;
        } else {
            EXPECT_TRUE(best[0] == "a1a2" || best[0] == "a1b1") << c.go << run.out;
        }
    }
}

TEST_F(UciTest, MovetimeSearchEndsInTime) {
    Start();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendAndWait("position startpos moves e2e4\ngo movetime 1000\n", "bestmove", 10));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.5);
    EXPECT_GT(seconds, 0.3) << "the search did not use its time";
    e2e::Finish(engine, 20);
}

// A search that only "stop" ends: "isready" is answered during it, the
// bestmove waits for "stop" even when the search ended by itself, and a
// second "stop" does nothing.
TEST_F(UciTest, InfiniteSearchWaitsForStop) {
    Start();
    ASSERT_TRUE(SendAndWait("position startpos\ngo infinite\n", "info depth"));
    ASSERT_TRUE(SendAndWait("isready\n", "readyok\n"));
    ASSERT_TRUE(SendAndWait("stop\n", "bestmove"));
    // mate found at once: the search is over, the bestmove is not
    ASSERT_TRUE(SendAndWait(std::string(MateInOne) + "go infinite\n", "mate 1"));
    e2e::ReadFor(engine, 500);
    EXPECT_EQ(CountOf(engine.outText, "bestmove"), 1) << engine.outText;
    ASSERT_TRUE(SendAndWait("isready\n", "readyok\n"));
    ASSERT_TRUE(SendAndWait("stop\n", "bestmove a1a8"));
    ASSERT_TRUE(SendAndWait("stop\nisready\n", "readyok\n"));
    EXPECT_EQ(CountOf(engine.outText, "bestmove"), 2);
    // "go" with no limit searches until "stop" too
    ASSERT_TRUE(SendAndWait("position startpos\ngo\n", "info depth"));
    e2e::ReadFor(engine, 300);
    EXPECT_EQ(CountOf(engine.outText, "bestmove"), 2);
    ASSERT_TRUE(SendAndWait("stop\n", "bestmove"));
    e2e::Finish(engine, 20);
}

// A ponder search waits for "ponderhit": with a clock it then goes on
// within the budget of the move, without one its move comes at once.
TEST_F(UciTest, PonderUntilPonderhit) {
    Start();
    ASSERT_TRUE(SendAndWait("setoption name Ponder value true\nposition startpos moves e2e4 e7e5\n"
                            "go ponder wtime 60000 btime 60000\n",
                            "info depth"));
    e2e::ReadFor(engine, 300);
    EXPECT_EQ(CountOf(engine.outText, "bestmove"), 0);
    // 60 s: a budget of 1.95 s, a hard limit of 1.85
    const auto hit = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendAndWait("ponderhit\n", "bestmove", 10));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hit).count();
    EXPECT_GT(seconds, 0.5) << "the search did not go on after ponderhit";
    EXPECT_LT(seconds, 5.0);
    ASSERT_TRUE(SendAndWait("go ponder\n", "info depth"));
    ASSERT_TRUE(SendAndWait("ponderhit\n", "bestmove"));
    ASSERT_TRUE(SendAndWait("go ponder\n", "info depth"));
    ASSERT_TRUE(SendAndWait("stop\n", "bestmove"));
    EXPECT_EQ(CountOf(engine.outText, "bestmove"), 3);
    e2e::Finish(engine, 20);
}

// "quit" ends a running search and the session, and the learn file is
// written as at a console's quit; with Learn off it is not.
TEST_F(UciTest, QuitDuringSearchAndTheLearnFile) {
    for (const char* learn : {"true", "false"}) {
        e2e::RemoveDir(dir);
        dir = e2e::MakeEngineDir(e2e::SearchConfig);
        Start();
        ASSERT_TRUE(SendAndWait(std::string("setoption name Learn value ") + learn +
                                    "\nposition startpos\ngo infinite\n",
                                "info depth"));
        e2e::Send(engine, "quit\n");
        Outcome run = e2e::Finish(engine, 20);
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(e2e::FileExists(dir + "/tolvarn.lrn"), std::string(learn) == "true") << learn;
    }
}

// The book answers only a "go" with a game clock, while OwnBook is on and
// UCI_AnalyseMode off (at a fixed seed: the book is skipped in one search
// of six), saying so first; every other "go" searches. "ucinewgame" starts
// from the initial position.
TEST_F(UciTest, NewGameAndTheBook) {
    e2e::WriteFile(dir + "/tolvarn.cfg", e2e::DefaultConfig);
    struct Case {
        const char* options;
        const char* go;
        bool book;
    };
    const Case cases[] = {
        {"", "go wtime 60000 btime 60000\n", true},
        {"", "go wtime 60000 winc 1000\n", true},
        {"setoption name OwnBook value false\n", "go wtime 60000 btime 60000\n", false},
        {"setoption name UCI_AnalyseMode value true\n", "go wtime 60000 btime 60000\n", false},
        {"", "go depth 2\n", false},
        {"", "go nodes 3000\n", false},
        {"", "go movetime 200\n", false},
        {"", "go mate 1 depth 2\n", false},
    };
    for (const Case& c : cases) {
        e2e::StartEngine(engine, dir, "", {"TV_TEST_SEED=1"});
        e2e::Send(engine, std::string("uci\n") + c.options + MateInOne + "ucinewgame\n" + c.go + "quit\n");
        Outcome run = e2e::Finish(engine, 30);
        const std::vector<std::string> best = BestMoves(run.out);
        ASSERT_EQ(best.size(), 1u) << c.options << c.go << run.out;
        EXPECT_NE(best[0], "a1a8") << "ucinewgame kept the old position";
        EXPECT_EQ(run.out.find("info depth") == std::string::npos, c.book) << c.options << c.go << run.out;
        const std::string said = "info string book move " + best[0] + "\nbestmove " + best[0];
        EXPECT_EQ(run.out.find(said) != std::string::npos, c.book) << c.options << c.go << run.out;
    }
}

// Each option it cannot take gets one info string naming it, and changes nothing.
TEST_F(UciTest, Options) {
    struct Case {
        const char* setoption;
        const char* reply;   // the info string, or "" for none
    };
    const Case cases[] = {
        {"setoption name Hash value 96", "info string Hash table now 96 MB"},
        {"setoption name hash value 7", "info string Hash table now 6 MB"},
        {"setoption name Hash value 2", "info string Hash takes 3 to 49152 MB, not 2"},
        {"setoption name Hash value lots", "info string Hash takes 3 to 49152 MB, not lots"},
        {"setoption name Hash", "info string setoption without a value: Hash"},
        {"setoption name Clear Hash", ""},
        {"setoption name OwnBook value false", ""},
        {"setoption name OwnBook value maybe", "info string option takes true or false, not maybe"},
        {"setoption name Ponder value true", ""},
        {"setoption name Move Overhead value 100", ""},
        {"setoption name Move Overhead value -1", "info string Move Overhead takes 0 to 5000 ms, not -1"},
        {"setoption name Learn value false", ""},
        {"setoption name Threads value 4", ""},
        {"setoption name threads value 64", ""},
        {"setoption name Threads value 1", ""},
        {"setoption name Threads value 0", "info string Threads takes 1 to 64, not 0"},
        {"setoption name Threads value 65", "info string Threads takes 1 to 64, not 65"},
        {"setoption name Threads value many", "info string Threads takes 1 to 64, not many"},
        {"setoption name Threads", "info string setoption without a value: Threads"},
        {"setoption name Threads Count value 4", "info string unknown option Threads Count"},
        {"setoption name UCI_LimitStrength value true", ""},
        {"setoption name UCI_Elo value 1000", ""},
        {"setoption name UCI_Elo value 100", "info string UCI_Elo takes 800 to 1930, not 100"},
        {"setoption Hash 4", "info string setoption needs name, not Hash"},
    };
    for (const Case& c : cases) {
        Outcome run = Uci(std::string(c.setoption) + "\nisready\n");
        const size_t at = run.out.find("uciok\n") + 6;
        const std::string reply = c.reply[0] ? std::string(c.reply) + "\nreadyok\n" : "readyok\n";
        EXPECT_EQ(run.out.substr(at), reply) << c.setoption;
    }
    // a changed table still searches
    Outcome run = Uci(std::string("setoption name Hash value 12\nsetoption name Clear Hash\n") + MateInOne +
                      "go depth 3\n");
    EXPECT_EQ(BestMoves(run.out), std::vector<std::string>{"a1a8"}) << run.out;
    // so do more threads, and one again, each search once with its move
    run = Uci(std::string("setoption name Threads value 6\n") + MateInOne + "go depth 6\n" +
              "setoption name Threads value 1\ngo depth 3\nsetoption name Threads value 3\ngo depth 4\n");
    EXPECT_EQ(BestMoves(run.out), (std::vector<std::string>{"a1a8", "a1a8", "a1a8"})) << run.out;
}

// Nothing of it crashes or hangs, each gets a message, and the session
// answers afterwards.
TEST_F(UciTest, BadInput) {
    struct Case {
        std::string input;
        const char* message;
    };
    std::string huge = "position startpos moves";
    for (int i = 0; i < 100000; i++) huge += " g1f3";
    const Case cases[] = {
        {"xyzzy\n", "info string unknown command xyzzy"},
        {std::string("go\x01\xff\n"), "info string unknown command go??"},
        {std::string("\x7f\x80\x00zz\n", 6), "info string unknown command"},
        {"go depth 3 frobnicate\n", "info string go: ignored frobnicate"},
        {"go wtime -5\n", "info string wtime below 0 taken as 0"},
        {"go wtime x\n", "info string wtime needs a number; ignored"},
        {"go depth\n", "info string depth needs a number; ignored"},
        {"go depth 999999 movetime 200\n", "info string depth taken as the nearest of 1 to 90: 999999"},
        {"go nodes 99999999999\n", "info string nodes needs a number; ignored"},
        {huge + "\n", "info string line too long, ignored: position startpos moves"},
        {"go " + std::string(3000, 'z') + "\n", "info string go: ignored zzzz"},
        {"position startpos moves " + std::string(3000, 'e') + "\n", "illegal or malformed move eeee"},
        {"position startpos moves e2e4 e7e5 e1e2 e8e7 e2e1 e7e8 e1e2 e8e7\n", ""},
    };
    for (const Case& c : cases) {
        Outcome run = Uci(c.input + MateInOne + "go depth 2\nisready\n", 30);
        EXPECT_FALSE(run.timedOut) << c.message;
        EXPECT_EQ(run.status, 0) << c.message;
        if (c.message[0]) {
            EXPECT_NE(run.out.find(c.message), std::string::npos) << c.message << "\n" << run.out.substr(0, 2000);
        }
        ASSERT_FALSE(BestMoves(run.out).empty()) << c.message;
        EXPECT_EQ(BestMoves(run.out).back(), "a1a8") << c.message;
        EXPECT_NE(run.out.find("readyok"), std::string::npos) << c.message;
    }
}

// Without "uci" first the console answers as ever.
TEST_F(UciTest, ConsoleUnlessUciComesFirst) {
    Outcome run = Run("isready\nuci\nquit\n");
    EXPECT_EQ(run.out.find("uciok"), std::string::npos);
    EXPECT_NE(run.err.find("# unknow: isready"), std::string::npos) << run.err;
}

}  // namespace
