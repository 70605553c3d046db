// Searches on several threads through the real binary: the thread count in
// the configuration, in UCI and in xboard, and a thousand searches on eight
// threads under the commands a GUI sends meanwhile, each with one legal
// bestmove.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::Outcome;
using e2e::Replies;

namespace {

const char* const MateInOne = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";

std::string ConfigWithThreads(const char* threads) {
    return std::string(e2e::SearchConfig) + "threads=\"" + threads + "\"\n";
}

class ThreadsTest : public SearchingTest {
protected:
    // Waits for one more bestmove after offset *seen, which moves past it;
    // false after the timeout.
    bool NextBestMove(std::string* line, size_t* seen, int timeoutSeconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        for (;;) {
            const size_t at = engine.outText.find("bestmove ", *seen);
            const size_t end = at == std::string::npos ? at : engine.outText.find('\n', at);
            if (end != std::string::npos) {
                *line = engine.outText.substr(at, end - at);
                *seen = end + 1;
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            e2e::ReadFor(engine, 2);
        }
    }
    Engine engine;
};

// The configuration's count is the session's and UCI's default; a count
// that is none is said on standard error and one thread taken.
TEST_F(ThreadsTest, ConfigurationLine) {
    struct Case {
        const char* value;
        const char* option;   // what "uci" says
        bool error;
    };
    const Case cases[] = {
        {"4", "option name Threads type spin default 4 min 1 max 64", false},
        {"64", "option name Threads type spin default 64 min 1 max 64", false},
        {"0", "option name Threads type spin default 1 min 1 max 64", true},
        {"eight", "option name Threads type spin default 1 min 1 max 64", true},
    };
    for (const Case& c : cases) {
        e2e::WriteFile(dir + "/tolvarn.cfg", ConfigWithThreads(c.value));
        Outcome run = Run(std::string("uci\nposition fen ") + MateInOne + "\ngo depth 5\nquit\n");
        EXPECT_NE(run.out.find(std::string(c.option) + "\n"), std::string::npos) << c.value << run.out;
        EXPECT_NE(run.out.find("bestmove a1a8"), std::string::npos) << c.value << run.out;
        const std::string error = std::string("# error: \"threads\"=") + c.value +
                                  " is not a number from 1 to 64; one thread taken\n";
        EXPECT_EQ(run.err.find(error) != std::string::npos, c.error) << c.value << run.err;
    }
    // the console plays on the configured threads
    e2e::WriteFile(dir + "/tolvarn.cfg", ConfigWithThreads("3"));
    Outcome console = Run(std::string("setboard ") + MateInOne + "\nst 1\ngo\n");
    EXPECT_NE(console.out.find("a1a8"), std::string::npos) << console.out;
    EXPECT_EQ(console.err.find("error"), std::string::npos) << console.err;
}

// xboard's "cores": any count from 1 (more than 64 is 64), a search after
// each; anything else is a bad argument.
TEST_F(ThreadsTest, XboardCores) {
    const std::string setup = std::string("xboard\nprotover 2\nsetboard ") + MateInOne + "\n";
    for (const char* cores : {"cores 4", "cores 200", "cores 1"}) {
        Outcome run = Run(setup + cores + "\ngo\nping 1\n");
        EXPECT_EQ(CountOf(run.out, "move a1a8\n"), 1) << cores << run.out;
        EXPECT_EQ(CountOf(run.out, "Error"), 0) << cores << run.out;
    }
    for (const char* bad : {"cores 0", "cores -2", "cores x", "cores"}) {
        Outcome refused = Run(setup + bad + "\nping 1\n");
        EXPECT_NE(refused.out.find(std::string("Error (bad argument): ") + bad + "\npong 1\n"), std::string::npos)
            << bad << refused.out;
    }
}

// A thousand searches on eight threads, of every kind, while isready,
// position, stop and ponderhit come at random: each "go" gets exactly one
// bestmove, each isready one readyok, and every bestmove (with its ponder
// move) is legal in the position it was searched in, as a one-thread
// session that reads them back says. Short limits bound the run.
TEST_F(ThreadsTest, ThousandSearchesUnderTraffic) {
    const std::vector<std::string> positions = {
        "startpos",
        "startpos moves e2e4 e7e5 g1f3 b8c6 f1b5",
        "fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 1",
        "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        std::string("fen ") + MateInOne,
        "fen 4k3/8/8/8/8/8/4q3/4K3 w - - 0 1",   // one legal move, in check
        "fen 8/8/8/4k3/8/8/4P3/4K3 b - - 0 1",
    };
    const std::vector<std::string> goes = {
        "go movetime 3", "go movetime 10", "go depth 2", "go depth 5", "go nodes 5000",
        "go wtime 300 btime 300 winc 10 binc 10", "go infinite", "go ponder", "go ponder wtime 300 btime 300",
    };
    std::mt19937 random(27);
    auto pick = [&](size_t n) { return size_t(random() % n); };

    e2e::StartEngine(engine, dir);
    e2e::Send(engine, "uci\nsetoption name Threads value 8\nsetoption name Learn value false\nisready\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "readyok\n", 20)) << engine.outText;
    size_t seen = engine.outText.size();
    std::string current = positions[0];
    e2e::Send(engine, "position " + current + "\n");
    std::vector<std::pair<std::string, std::string>> searched;   // position, bestmove line
    int readies = 1;
    constexpr int Searches = 1000;
    for (int i = 0; i < Searches; ++i) {
        const std::string go = goes[pick(goes.size())];
        const bool waits = go == "go infinite" || go.rfind("go ponder", 0) == 0;
        e2e::Send(engine, go + "\n");
        const std::string at = current;
        // what a GUI sends while the engine thinks
        for (size_t n = pick(4); n > 0; --n) {
            usleep(useconds_t(pick(3000)));
            switch (pick(4)) {
            case 0:
                e2e::Send(engine, "isready\n");
                ++readies;
                break;
            case 1:
                current = positions[pick(positions.size())];
                e2e::Send(engine, "position " + current + "\n");
                break;
            case 2:
                e2e::Send(engine, "stop\n");
                break;
            default:
                e2e::Send(engine, "ponderhit\n");
                break;
            }
        }
        if (waits) e2e::Send(engine, pick(2) ? "stop\n" : "ponderhit\nstop\n");
        std::string line;
        ASSERT_TRUE(NextBestMove(&line, &seen)) << "search " << i << " " << go << "\n" << engine.outText.substr(seen);
        searched.emplace_back(at, line);
    }
    e2e::Send(engine, "isready\n");
    ++readies;
    e2e::ReadFor(engine, 200);
    e2e::Send(engine, "quit\n");
    Outcome run = e2e::Finish(engine, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CountOf(run.out, "bestmove "), Searches);
    EXPECT_EQ(CountOf(run.out, "readyok\n"), readies);

    // each move read back on the position it was searched in
    std::string check = "uci\n";
    for (const auto& [position, line] : searched) {
        std::string moves = line.substr(9);
        const size_t ponder = moves.find(" ponder ");
        if (ponder != std::string::npos) moves.erase(ponder, 7);
        EXPECT_NE(moves.substr(0, 4), "0000") << position;
        check += "position " + position + (position.rfind("startpos moves", 0) == 0 ? " " : " moves ") + moves + "\n";
    }
    Outcome readBack = Run(check + "isready\nquit\n");
    EXPECT_NE(readBack.out.find("readyok"), std::string::npos) << readBack.out;
    EXPECT_EQ(CountOf(readBack.out, "illegal"), 0) << readBack.out;
    EXPECT_EQ(CountOf(readBack.out, "info string"), 0) << readBack.out;
}

}  // namespace
