// The GUI protocol through the real binary: input during a search ("?",
// "quit", the end of input, lines kept for later), "sd", "remove", "ping",
// "hint", an analysis session, lines too long for the line buffer, and
// MultiPV over UCI and xboard.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::Lines;
using e2e::Outcome;
using e2e::Replies;

namespace {

class ProtocolTest : public SearchingTest {
protected:
    void Start() { e2e::StartEngine(engine, dir); }
    Engine engine;
};

// depth, score, time, nodes and the line
struct SearchLine {
    int depth = 0;
    std::vector<std::string> moves;
};

bool ParseSearchLine(const std::string& text, SearchLine* line) {
    int depth = 0, score = 0, used = 0;
    unsigned long long time = 0, nodes = 0;
    if (sscanf(text.c_str(), "%d %d %llu %llu %n", &depth, &score, &time, &nodes, &used) != 4 || used == 0)
        return false;
    if (text.empty() || text.back() != ' ') return false;
    line->depth = depth;
    line->moves.clear();
    std::string rest = text.substr(size_t(used));
    for (size_t at = 0; at < rest.size();) {
        size_t blank = rest.find(' ', at);
        line->moves.push_back(rest.substr(at, blank - at));
        at = blank + 1;
    }
    return true;
}

// The searches of a run: the search lines before each "move " line, and
// the moves played.
struct Searches {
    std::vector<std::vector<SearchLine>> lines;   // one group a search, the last maybe unfinished
    std::vector<std::string> played;
};

Searches SplitSearches(const std::string& out) {
    Searches s;
    s.lines.emplace_back();
    for (const std::string& text : Lines(Replies(out))) {
        SearchLine line;
        if (ParseSearchLine(text, &line)) {
            s.lines.back().push_back(line);
        } else if (text.rfind("move ", 0) == 0) {
            s.played.push_back(text.substr(5));
            s.lines.emplace_back();
        }
    }
    return s;
}

int DeepestOf(const std::vector<SearchLine>& group) {
    int deepest = 0;
    for (const SearchLine& l : group) deepest = l.depth > deepest ? l.depth : deepest;
    return deepest;
}

// a move of the side on ranks 1 and 2 (white at the start) or 7 and 8
bool FromRank(const std::string& move, const char* ranks) {
    return move.size() >= 4 && std::string(ranks).find(move[1]) != std::string::npos;
}

// ---------------------------------------------------------------------------
// lines too long for the buffer

// A line holds at most 1022 characters; a longer one is refused whole with
// one "# unknow" line naming what the buffer took of it, and its tail is
// never run as a command of its own.
TEST_F(ProtocolTest, OverLongLineIsRefusedWhole) {
    const std::string x1022(1022, 'x');
    std::string input = "force\n" + x1022 + "e2e4\n" +      // the tail "e2e4" would be a move
                        std::string(1030, 'y') + "quit\n" +  // the tail "quit" would end the run
                        "getmoves" + std::string(1014, ' ') + "\n" +  // 1022 characters: taken
                        "getmoves" + std::string(1015, ' ') + "\n" +  // 1023: refused
                        std::string(3000, ' ') + "quit\n" +            // no word in what was taken
                        "d2d4\ngetmoves\n";
    Outcome run = Run(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Replies(run.out), "\nd2d4 \n");
    EXPECT_NE(run.err.find("# unknow: " + x1022 + "\n"), std::string::npos);
    EXPECT_NE(run.err.find("# unknow: " + std::string(1022, 'y') + "\n"), std::string::npos);
    EXPECT_NE(run.err.find("# unknow: getmoves\n"), std::string::npos);
    EXPECT_NE(run.err.find("# unknow: \n"), std::string::npos);
    EXPECT_EQ(CountOf(run.err, "# unknow: "), 4) << run.err.substr(0, 200);
}

// ---------------------------------------------------------------------------
// input during a search

// Lines that come during a search wait for it: the search runs to its end
// ("sd" here; "st 1000" would last for minutes) and the lines are carried
// out in order after the move. "sd" holds until "new"; below the first
// iteration it searches that one depth.
TEST_F(ProtocolTest, QueuedLinesWaitAndSdLimitsTheDepthUntilNew) {
    Outcome run = Run("st 1000\nsd 1\ngo\nsd 4\ngo\nnew\nst 1.5\ngo\ngetmoves\nping 3\n", 120);
    EXPECT_EQ(run.status, 0);
    Searches s = SplitSearches(run.out);
    ASSERT_EQ(s.played.size(), 3u) << run.out;
    EXPECT_EQ(DeepestOf(s.lines[0]), 1);
    EXPECT_EQ(DeepestOf(s.lines[1]), 4);
    EXPECT_GT(DeepestOf(s.lines[2]), 4);
    for (const SearchLine& l : s.lines[0]) EXPECT_EQ(l.depth, 1);
    EXPECT_TRUE(Replies(run.out).find("move " + s.played[2] + "\n" + s.played[2] + " \npong 3\n") != std::string::npos)
        << Replies(run.out);
    EXPECT_EQ(CountOf(run.err, "unknow"), 0) << run.err;
}

// "?" ends the search at once and the engine plays the best move found; the
// lines after it are carried out afterwards, "ping" last.
TEST_F(ProtocolTest, QuestionMarkMovesNow) {
    Start();
    e2e::Send(engine, "st 1000\ngo\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "\n 4 ", 60)) << engine.outText;
    e2e::Send(engine, "?\ngetmoves\nping 9\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "pong 9\n", 60)) << engine.outText;
    Outcome run = e2e::Finish(engine, 60);
    EXPECT_EQ(run.status, 0);
    Searches s = SplitSearches(run.out);
    ASSERT_EQ(s.played.size(), 1u);
    EXPECT_TRUE(FromRank(s.played[0], "12")) << s.played[0];
    EXPECT_EQ(s.lines[0].back().moves[0], s.played[0]);   // the best line found so far
    EXPECT_NE(run.out.find("move " + s.played[0] + "\n" + s.played[0] + " \npong 9\n"), std::string::npos);
    EXPECT_EQ(CountOf(run.err, "unknow"), 0) << run.err;
}

// "quit" during a search ends it: the move found so far is played, then the
// usual shutdown writes the learn file. So does the end of input.
TEST_F(ProtocolTest, QuitOrEndOfInputDuringALongSearch) {
    for (bool byQuit : {true, false}) {
        e2e::RemoveDir(dir);
        SetUp();
        Start();
        e2e::Send(engine, "st 1000\ngo\n");
        ASSERT_TRUE(e2e::WaitForOutput(engine, "\n 4 ", 60)) << engine.outText;
        if (byQuit) e2e::Send(engine, "quit\n");
        Outcome run = e2e::Finish(engine, 60);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(SplitSearches(run.out).played.size(), 1u) << run.out;
        EXPECT_TRUE(e2e::FileExists(dir + "/tolvarn.lrn")) << byQuit;
    }
}

// ---------------------------------------------------------------------------
// the other protocol commands

TEST_F(ProtocolTest, RemoveIsTwoUndos) {
    const char* game = "force\ne2e4\ne7e5\ng1f3\n";
    const char* after = "getmoves\nredo\nredo\ngetmoves\nREMOVE\nREMOVE\ngetmoves\npos\n";
    auto with = [&](const std::string& takeBack) {
        std::string steps = after;
        for (size_t at = steps.find("REMOVE\n"); at != std::string::npos; at = steps.find("REMOVE\n"))
            steps.replace(at, 7, takeBack);
        return Run(std::string(game) + takeBack + steps);
    };
    Outcome removed = with("remove\n");
    EXPECT_EQ(Replies(removed.out).rfind("e2e4 \ne2e4 e7e5 g1f3 \n\n8  r n b q k b n r \n", 0), 0u) << Replies(removed.out);
    EXPECT_EQ(Replies(removed.out), Replies(with("undo\nundo\n").out));
    EXPECT_EQ(CountOf(removed.err, "unknow"), 0);
}

// "ping" is answered once every earlier command is done: after the move of
// a search it came behind.
TEST_F(ProtocolTest, PingIsAnsweredInTurn) {
    Outcome run = Run("ping 1\nsd 3\nst 1000\ngo\nping 2\nping\n");
    std::string replies = Replies(run.out);
    Searches s = SplitSearches(run.out);
    ASSERT_EQ(s.played.size(), 1u) << replies;
    EXPECT_EQ(replies.rfind("pong 1\n", 0), 0u) << replies;
    EXPECT_NE(replies.find("move " + s.played[0] + "\npong 2\n"), std::string::npos) << replies;
    EXPECT_EQ(CountOf(replies, "pong"), 2);
    EXPECT_EQ(run.err, "# learn file notfound, load book-file \n# unknow: ping\n");
}

// "hint" names the reply the last search expects, and nothing when there
// is none.
TEST_F(ProtocolTest, HintNamesTheExpectedReply) {
    Outcome run = Run("hint\nsd 4\nst 1000\ngo\nhint\n");
    Searches s = SplitSearches(run.out);
    ASSERT_EQ(s.played.size(), 1u) << run.out;
    const SearchLine& last = s.lines[0].back();
    ASSERT_GE(last.moves.size(), 2u);
    EXPECT_EQ(last.moves[0], s.played[0]);
    EXPECT_EQ(Lines(Replies(run.out)).back(), "Hint: " + last.moves[1]);
    EXPECT_TRUE(FromRank(last.moves[1], "78"));
    EXPECT_EQ(CountOf(run.out, "Hint"), 1);
}

// Analysis: the position is searched with no time limit (the budget of
// "st 0.01" would stop a search at its first clock reading), the lines are
// printed, a move is followed and the analysis starts again, "." is
// ignored, "exit" leaves with the position as it stands; no move is played
// and nothing is learned.
TEST_F(ProtocolTest, AnalysisSession) {
    Outcome first = Run("quit\n");
    const std::string learned = e2e::ReadFile(dir + "/tolvarn.lrn");
    Start();
    e2e::Send(engine, "st 0.01\nforce\nanalyze\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "\n 6 ", 120)) << engine.outText;
    e2e::Send(engine, "e2e4\nping 5\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "pong 5\n 2 ", 60)) << engine.outText;
    e2e::Send(engine, ".\n.\nexit\ngetmoves\nquit\n");
    Outcome run = e2e::Finish(engine, 60);
    EXPECT_EQ(run.status, 0);
    std::string replies = Replies(run.out);
    size_t pong = replies.find("pong 5\n");
    ASSERT_NE(pong, std::string::npos);
    Searches before = SplitSearches("# move: ? \n" + replies.substr(0, pong));
    Searches after = SplitSearches("# move: ? \n" + replies.substr(pong + 7));
    EXPECT_TRUE(before.played.empty() && after.played.empty()) << replies;
    ASSERT_FALSE(before.lines[0].empty());
    ASSERT_FALSE(after.lines[0].empty());
    for (const SearchLine& l : before.lines[0]) EXPECT_TRUE(FromRank(l.moves[0], "12")) << l.moves[0];
    for (const SearchLine& l : after.lines[0]) EXPECT_TRUE(FromRank(l.moves[0], "78")) << l.moves[0];
    EXPECT_EQ(Lines(replies).back(), "e2e4 ");
    EXPECT_EQ(CountOf(run.err, "unknow"), 0) << run.err;
    ASSERT_FALSE(learned.empty());
    EXPECT_EQ(e2e::ReadFile(dir + "/tolvarn.lrn"), learned);
}

// ---------------------------------------------------------------------------
// MultiPV

// One line of a MultiPV session: its index (1 where none is printed), its
// first move and its score as printed.
struct PvLine {
    int multipv = 1;
    std::string move, score;
    bool operator==(const PvLine&) const = default;
};

// The lines of each depth of one search at a fixed seed, in the order
// printed; over UCI the final lines before bestmove (the last "finals"
// info lines) apart, with the bestmove.
struct PvSession {
    std::map<int, std::vector<PvLine>> depths;
    std::vector<PvLine> finals;
    std::string played;
    std::string out;
};

PvSession RunPvSession(const std::string& dir, bool uci, int multipv, const std::string& position, int depth,
                       size_t finals) {
    Engine engine;
    e2e::StartEngine(engine, dir, "", {"TV_TEST_SEED=7"});
    const std::string n = std::to_string(multipv), d = std::to_string(depth);
    if (uci)
        e2e::Send(engine, "uci\nsetoption name MultiPV value " + n + "\nposition fen " + position + "\ngo depth " + d + "\n");
    else
        e2e::Send(engine, "xboard\nprotover 2\npost\noption MultiPV=" + n + "\nsd " + d + "\nsetboard " + position + "\ngo\n");
    const bool done = e2e::WaitForOutput(engine, uci ? "bestmove " : "\nmove ", 60);
    e2e::Send(engine, "quit\n");
    PvSession session;
    session.out = e2e::Finish(engine, 20).out;
    EXPECT_TRUE(done) << session.out;
    std::vector<std::pair<int, PvLine>> lines;
    for (const std::string& text : Lines(session.out)) {
        std::istringstream in(text);
        std::string word;
        PvLine line;
        int lineDepth = 0;
        if (uci) {
            if (text.rfind("bestmove ", 0) == 0) session.played = text.substr(9, text.find(' ', 9) - 9);
            if (text.rfind("info depth ", 0) != 0) continue;
            while (in >> word) {
                if (word == "depth") in >> lineDepth;
                if (word == "multipv") in >> line.multipv;
                if (word == "score") {
                    std::string unit, value;
                    in >> unit >> value;
                    line.score = unit + " " + value;
                }
                if (word == "pv") in >> line.move;
            }
        } else {
            if (text.rfind("move ", 0) == 0) session.played = text.substr(5);
            SearchLine parsed;
            if (!ParseSearchLine(text, &parsed)) continue;
            in >> lineDepth >> line.score;
            line.move = parsed.moves.at(0);
        }
        lines.emplace_back(lineDepth, line);
    }
    if (!uci) finals = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i + finals >= lines.size())
            session.finals.push_back(lines[i].second);
        else
            session.depths[lines[i].first].push_back(lines[i].second);
    }
    return session;
}

// MultiPV 3 over UCI and xboard at a fixed depth: each depth has three
// lines numbered 1 to 3 with distinct first moves, the first the move and
// score MultiPV 1 finds at that depth, and the move played is line 1's;
// over UCI the three lines come again before bestmove. With two legal
// moves there are two lines. MultiPV 1 prints no index.
TEST_F(ProtocolTest, MultiPvThreeLinesADepthLedByTheSingleLine) {
    const struct {
        bool uci;
        const char* position;
        int depth;
        size_t lines;
    } cases[] = {
        {true, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 5, 3},
        {false, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 5, 3},
        {true, "4k3/8/8/3q4/8/8/3R4/3K4 w - - 0 1", 5, 3},
        {false, "4k3/8/8/3q4/8/8/3R4/3K4 w - - 0 1", 5, 3},
        {true, "7k/8/8/8/8/8/8/K6q w - - 0 1", 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.uci ? "uci " : "xboard ") + c.position);
        const PvSession one = RunPvSession(dir, c.uci, 1, c.position, c.depth, 1);
        const PvSession three = RunPvSession(dir, c.uci, 3, c.position, c.depth, c.lines);
        ASSERT_FALSE(one.depths.empty()) << one.out;
        EXPECT_EQ(one.out.find("multipv"), std::string::npos) << one.out;
        ASSERT_EQ(three.depths.size(), one.depths.size()) << three.out;
        for (const auto& [depth, lines] : three.depths) {
            ASSERT_EQ(lines.size(), c.lines) << "depth " << depth << "\n" << three.out;
            for (size_t k = 0; k < lines.size(); ++k) {
                if (c.uci) {
                    EXPECT_EQ(lines[k].multipv, int(k) + 1) << three.out;
                }
                for (size_t j = 0; j < k; ++j) EXPECT_NE(lines[j].move, lines[k].move) << three.out;
            }
            ASSERT_EQ(one.depths.count(depth), 1u) << one.out;
            const PvLine& single = one.depths.at(depth).back();
            EXPECT_EQ(lines[0].move, single.move) << "depth " << depth << "\n" << one.out << three.out;
            EXPECT_EQ(lines[0].score, single.score) << "depth " << depth << "\n" << one.out << three.out;
        }
        EXPECT_EQ(three.played, one.played) << three.out;
        EXPECT_EQ(three.played, three.depths.rbegin()->second[0].move) << three.out;
        if (c.uci) {
            EXPECT_EQ(three.finals, three.depths.rbegin()->second) << three.out;
        }
    }
}

// ---------------------------------------------------------------------------
// a client written elsewhere

// python-chess's analyse(Limit(depth=3)) over UCI and xboard on mated,
// stalemated and playing positions, and a play(): every call returns with
// the right score; analyse(..., multipv=3) gives three lines led by the
// single line's move and score. Skipped without python3-chess.
TEST_F(ProtocolTest, PythonChessAnalysesAndPlays) {
    if (std::system("python3 -c 'import chess.engine' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-chess is not installed (tools/install-test-deps.sh installs it where Debian has it)";
    const std::string log = dir + "/client.log";
    const std::string command = "timeout 120 python3 " + std::string(TV_SOURCE_DIR) + "/tests/e2e/outside_client.py " +
                                dir + "/tolvarn " + dir + " >" + log + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << e2e::ReadFile(log);
}

// node-uci, a UCI client for node.js written elsewhere, reads MultiPV 3 at
// a fixed depth: each depth has lines 1 to 3 with distinct first moves, the
// first the move and score of MultiPV 1, and bestmove is line 1's. Skipped
// without node-uci (tools/install-test-deps.sh installs it with npm).
TEST_F(ProtocolTest, NodeUciReadsMultiPvLines) {
    const std::string modules = "NODE_PATH=\"$(npm root -g 2>/dev/null)\" ";
    if (std::system((modules + "node -e 'require(\"node-uci\")' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "node-uci is not installed (tools/install-test-deps.sh installs it)";
    const std::string log = dir + "/client.log";
    const std::string command = "cd " + dir + " && " + modules + "TV_TEST_SEED=7 timeout 120 node " +
                                std::string(TV_SOURCE_DIR) + "/tests/e2e/node_uci_client.js " + dir +
                                "/tolvarn >" + log + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << e2e::ReadFile(log);
}

}  // namespace
