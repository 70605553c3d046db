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
        // knights' own start, with no protover (its depth 8 made 4 here)
        {"knights", "xboard\ndepth 4\nsd 4\nmemory 32\nc2c4\n", false},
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

// ---------------------------------------------------------------------------
// long games

// The half-move i of a long game from LongGameFen: the kings walk cycles of
// four and three squares, so that no two blocks of 200 half-moves look
// alike, and each pawn steps two squares once.
const char* const LongGameFen = "4k3/p7/8/8/8/8/P7/4K3 w - - 0 1";
std::string LongGameMove(int i) {
    static const char* const white[] = {"e1f1", "f1f2", "f2e2", "e2e1"};
    static const char* const black[] = {"e8f8", "f8f7", "f7e8"};
    if (i == 0) return "a2a4";
    if (i == 199) return "a7a5";
    if (i % 2 == 0) return white[(i / 2 - 1) % 4];
    return black[(i / 2 - (i > 199 ? 1 : 0)) % 3];
}

std::string LongGame(int from, int to) {
    std::string lines;
    for (int i = from; i < to; i++) lines += LongGameMove(i) + "\n";
    return lines;
}

std::string Repeated(const std::string& line, int times) {
    std::string lines;
    for (int i = 0; i < times; i++) lines += line;
    return lines;
}

// What stands between "pong n-1" (or the start) and "pong n".
std::string BeforePong(const std::string& out, int n) {
    const size_t end = out.find("pong " + std::to_string(n) + "\n");
    if (end == std::string::npos) return "<no pong " + std::to_string(n) + ">";
    size_t begin = n > 1 ? out.find("pong " + std::to_string(n - 1) + "\n") : std::string::npos;
    begin = begin == std::string::npos ? 0 : out.find('\n', begin) + 1;
    return out.substr(begin, end - begin);
}

// The board diagram of "pos" in a text.
std::string Diagram(const std::string& text) {
    const size_t at = text.find("8  ");
    return at == std::string::npos ? "<no diagram>" : text.substr(at);
}

// A game of 920 half-moves is taken back ply by ply ("undo") and move by
// move ("remove") to its first, through the positions it passed, in an
// xboard session and at the console; only then is there no move to undo.
TEST_F(XboardClockTest, EveryPlyOfALongGameIsTakenBack) {
    constexpr int Plies = 920, Half = 460;
    struct Case {
        const char* what;
        const char* start;
        const char* back;     // one step back
        int steps;            // per half of the game
        const char* refusal;  // what the step past the start prints
    } cases[] = {
        {"xboard undo", Handshake, "undo\n", Half, "Error (no move to undo): undo\n"},
        {"xboard remove", Handshake, "remove\n", Half / 2, "Error (no move to undo): remove\n"},
        {"console undo", "", "undo\n", Half, ""},
    };
    for (const Case& c : cases) {
        std::string lines = std::string(c.start) + "setboard " + LongGameFen + "\nforce\npos\nping 1\n" +
                            LongGame(0, Half) + "pos\nping 2\n" + LongGame(Half, Plies) + "pos\nping 3\n";
        lines += Repeated(c.back, c.steps) + "pos\nping 4\n" + Repeated(c.back, c.steps) + "pos\nping 5\n" +
                 c.back + "ping 6\n";
        Outcome run = e2e::RunEngine(dir, lines, 120);
        const std::string out = Replies(run.out);
        EXPECT_NE(BeforePong(out, 3).find("moves: 460\nside:  white\n"), std::string::npos) << c.what;
        EXPECT_EQ(Diagram(BeforePong(out, 4)), Diagram(BeforePong(out, 2))) << c.what;
        EXPECT_EQ(Diagram(BeforePong(out, 5)), Diagram(BeforePong(out, 1))) << c.what;
        EXPECT_NE(BeforePong(out, 5).find("moves: 0\nside:  white\n"), std::string::npos) << c.what;
        EXPECT_EQ(BeforePong(out, 6), c.refusal) << c.what;
        EXPECT_EQ(CountOf(out, "Error"), c.refusal[0] ? 1 : 0) << c.what;
        EXPECT_EQ(CountOf(out, "Illegal"), 0) << c.what;
    }
}

// UCI's "position" takes a game of any length: 920 half-moves of knights
// going out and back, then the fool's mate, which the engine then gives.
TEST_F(XboardClockTest, UciPositionTakesALongGame) {
    std::string moves;
    const char* const cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 920; i++) moves += std::string(" ") + cycle[i % 4];
    Outcome run = e2e::RunEngine(dir, "uci\nposition startpos moves" + moves + " f2f3 e7e5 g2g4\ngo depth 3\n", 60);
    EXPECT_NE(run.out.find("bestmove d8h4"), std::string::npos) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    EXPECT_EQ(CountOf(run.out, "info string"), 0) << run.out.substr(0, 2000);
}

}  // namespace
