// The xboard words as clients send them, through the real binary: thinking
// lines only after "post", "st" against "time" and "level", "nps" until
// "new", and a game of any length taken back ply by ply in every front.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::Lines;
using e2e::Outcome;
using e2e::Replies;

namespace {

const char* const Handshake = "xboard\nprotover 2\n";

// the thinking lines of a text: "depth score time nodes line"
struct Thinking {
    long long time = 0;
    unsigned long long nodes = 0;
};

std::vector<Thinking> ThinkingLines(const std::string& out) {
    std::vector<Thinking> lines;
    for (const std::string& l : Lines(out)) {
        int depth = 0, score = 0;
        Thinking t;
        if (sscanf(l.c_str(), "%d %d %lld %llu", &depth, &score, &t.time, &t.nodes) == 4) lines.push_back(t);
    }
    return lines;
}

// a line a client that reads no thinking takes in: the handshake's features,
// the engine's move, a pong
bool IsProtocolLine(const std::string& line) {
    return line.rfind("feature ", 0) == 0 || line.rfind("move ", 0) == 0 || line.rfind("pong ", 0) == 0;
}

// Sends lines and waits for the pong behind them; the seconds it took.
double SecondsUntilPong(Engine& engine, const std::string& lines, int pong, int timeoutSeconds) {
    const auto start = std::chrono::steady_clock::now();
    e2e::Send(engine, lines + "ping " + std::to_string(pong) + "\n");
    const std::string needle = "pong " + std::to_string(pong) + "\n";
    if (!e2e::WaitForOutput(engine, needle, timeoutSeconds)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class XboardClockTest : public SearchingTest {};

// ---------------------------------------------------------------------------
// post and nopost

// A client that never sends "post" (knights) reads every line as a move:
// an xboard session prints its thinking only after "post", until "nopost",
// pondering included. The console shows it from the start.
TEST_F(XboardClockTest, ThinkingLinesOnlyAfterPost) {
    struct Case {
        const char* what;
        std::string lines;
        bool thinking;
    } cases[] = {
        {"no post", std::string(Handshake) + "sd 4\ne2e4\n", false},
        {"no post, pondering", std::string(Handshake) + "hard\nsd 4\ne2e4\n", false},
        {"post", std::string(Handshake) + "post\nsd 4\ne2e4\n", true},
        {"post, then nopost", std::string(Handshake) + "post\nnopost\nsd 4\ne2e4\n", false},
        {"nopost, then post", std::string(Handshake) + "nopost\npost\nsd 4\ne2e4\n", true},
        {"post before new", std::string(Handshake) + "post\nnew\nsd 4\ne2e4\n", true},
        {"console", "sd 4\ne2e4\n", true},
    };
    for (const Case& c : cases) {
        Outcome run = e2e::RunEngine(dir, c.lines + "ping 1\n");
        EXPECT_EQ(e2e::MovesPlayed(run.out), 1) << c.what << "\n" << run.out;
        EXPECT_EQ(ThinkingLines(run.out).empty(), !c.thinking) << c.what << "\n" << run.out;
        if (c.thinking || c.lines.rfind("xboard", 0) != 0) continue;
        for (const std::string& line : Lines(Replies(run.out)))
            EXPECT_TRUE(IsProtocolLine(line)) << c.what << ": " << line;
    }
}

// ---------------------------------------------------------------------------
// st, time and level

// "st" is the time of every move, whatever "time" and "otim" say: half a
// second against a clock of 1000 s (which alone gives 25 s a move), two
// seconds against one of 2 s (which gives 0.05 s), move after move.
TEST_F(XboardClockTest, StHoldsWhateverTimeSays) {
    Engine engine;
    e2e::StartEngine(engine, dir);
    e2e::Send(engine, std::string(Handshake) + "post\n");
    const double short_ = SecondsUntilPong(engine, "st 0.5\ntime 100000\notim 100000\ngo\n", 1, 15);
    ASSERT_GE(short_, 0) << "no move within 15 s\n" << engine.outText;
    for (const Thinking& t : ThinkingLines(engine.outText)) EXPECT_LE(t.time, 100) << engine.outText;
    // a fixed time is used: the search runs most of it, and does again at
    // the next move, with or without a new "time"
    e2e::Send(engine, "new\nforce\n");
    const double first = SecondsUntilPong(engine, "st 2\ntime 200\notim 200\ngo\n", 2, 30);
    EXPECT_GE(first, 1.0) << engine.outText;
    const double second = SecondsUntilPong(engine, "g8f6\n", 3, 30);
    EXPECT_GE(second, 1.0) << engine.outText;
    const double third = SecondsUntilPong(engine, "time 150\notim 150\nb8c6\n", 4, 30);
    EXPECT_GE(third, 1.0) << engine.outText;
    Outcome run = e2e::Finish(engine, 30);
    EXPECT_EQ(e2e::MovesPlayed(run.out), 4) << run.out;
}

// "level" replaces "st": the clock decides again (a 1 s clock for 40 moves
// is far below the 5 s of the st before it), and "st" replaces "level".
TEST_F(XboardClockTest, LevelAndStReplaceEachOther) {
    Engine engine;
    e2e::StartEngine(engine, dir);
    e2e::Send(engine, std::string(Handshake) + "post\nst 5\n");
    const double levelled = SecondsUntilPong(engine, "level 40 0:01 0\ntime 100\notim 100\ngo\n", 1, 30);
    ASSERT_GE(levelled, 0) << engine.outText;
    for (const Thinking& t : ThinkingLines(engine.outText)) EXPECT_LT(t.time, 100) << engine.outText;
    const double fixed = SecondsUntilPong(engine, "st 1.5\ntime 100\notim 100\ne7e5\n", 2, 30);
    EXPECT_GE(fixed, 0.75) << engine.outText;
    Outcome run = e2e::Finish(engine, 30);
    EXPECT_EQ(e2e::MovesPlayed(run.out), 2) << run.out;
}

// ---------------------------------------------------------------------------
// nps

// "nps" makes the budget a node count until "new": after it the searches
// count time again (python-chess sends "nps 1" for a node limit).
TEST_F(XboardClockTest, NpsLastsUntilNew) {
    Engine engine;
    e2e::StartEngine(engine, dir);
    e2e::Send(engine, std::string(Handshake) + "post\nnps 100\nst 2\n");
    ASSERT_GE(SecondsUntilPong(engine, "go\n", 1, 30), 0) << engine.outText;
    const std::vector<Thinking> counted = ThinkingLines(engine.outText);
    ASSERT_FALSE(counted.empty()) << engine.outText;
    for (const Thinking& t : counted) EXPECT_LE(t.nodes, 3 * 4096u);
    const size_t before = engine.outText.size();
    const double timed = SecondsUntilPong(engine, "new\nst 2\ngo\n", 2, 30);
    EXPECT_GE(timed, 1.0) << engine.outText;
    unsigned long long most = 0;
    for (const Thinking& t : ThinkingLines(engine.outText.substr(before))) most = std::max(most, t.nodes);
    EXPECT_GT(most, 3 * 4096u) << engine.outText.substr(before);
    e2e::Finish(engine, 30);
}

}  // namespace
