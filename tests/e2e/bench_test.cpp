// The bench from the command line, from a UCI session and from the
// console: the same positions and the same node total as "tvtool bench",
// the line test runners read last, no file touched on the command line, and
// a session left as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

using e2e::Outcome;
namespace fs = std::filesystem;

namespace {

constexpr int BenchPositions = 22;
// The node total of a last line "Bench: <nodes> nodes <nps> nps", or "".
std::string BenchLineTotal(const std::string& line) {
    unsigned long long nodes = 0, nps = 0;
    if (std::sscanf(line.c_str(), "Bench: %llu nodes %llu nps", &nodes, &nps) != 2) return "";
    const std::string total = std::to_string(nodes);
    return line == "Bench: " + total + " nodes " + std::to_string(nps) + " nps" ? total : "";
}

bool IsMoveText(const std::string& text) {
    if (text.size() != 4 && text.size() != 5) return false;
    for (int i = 0; i < 4; i += 2)
        if (text[i] < 'a' || text[i] > 'h' || text[i + 1] < '1' || text[i + 1] > '8') return false;
    return text.size() == 4 || std::string("qrbn").find(text[4]) != std::string::npos;
}

// A position line "<number> <move> <score> <nodes>  <FEN>": true and its
// nodes in *nodes.
bool IsPositionLine(const std::string& line, unsigned long long* nodes) {
    int index = 0, score = 0, fenAt = 0;
    char move[8] = {};
    if (std::sscanf(line.c_str(), "%d %7s %d %llu  %n", &index, move, &score, nodes, &fenAt) != 4) return false;
    return fenAt > 0 && size_t(fenAt) < line.size() && IsMoveText(move) && line.compare(size_t(fenAt) - 2, 2, "  ") == 0;
}



// The bench lines of out: their number, that the position lines of each
// bench add up to its last line's total; the last total ("" when absent).
std::string BenchTotalOf(const std::string& out, int* positions) {
    *positions = 0;
    unsigned long long sum = 0;
    std::string total;
    for (const std::string& line : e2e::Lines(out)) {
        unsigned long long nodes = 0;
        if (IsPositionLine(line, &nodes)) {
            ++*positions;
            sum += nodes;
        } else if (!BenchLineTotal(line).empty()) {
            total = BenchLineTotal(line);
            EXPECT_EQ(std::to_string(sum), total) << out;
            sum = 0;
        }
    }
    return total;
}

class BenchTest : public EngineTest {
protected:
    // the command line in an empty directory of its own: no configuration,
    // no book
    // a session with a fixed seed
    Outcome RunSeeded(const std::string& input) {
        e2e::Engine engine;
        e2e::StartEngine(engine, dir, "", {"TV_TEST_SEED=7"});
        e2e::Send(engine, input);
        return e2e::Finish(engine, 60);
    }
    Outcome RunCommandLine(const std::string& arguments) {
        std::string bare = dir + "/bare";
        fs::create_directory(bare);
        fs::create_symlink(TV_ENGINE, bare + "/tolvarn");
        std::string command = "cd " + bare + " && timeout -s KILL 120 ./tolvarn " + arguments + " </dev/null >../out 2>../err";
        Outcome run;
        int status = std::system(command.c_str());
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = e2e::ReadFile(dir + "/out");
        run.err = e2e::ReadFile(dir + "/err");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(bare)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"tolvarn"}) << "the bench wrote a file";
        fs::remove_all(bare);
        return run;
    }
};

TEST_F(BenchTest, CommandLineRunsTheToolsBenchAndEndsWithTheLineRunnersRead) {
    for (int depth : {3, 5}) {
        Outcome run = RunCommandLine("bench " + std::to_string(depth));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        int positions = 0;
        EXPECT_EQ(BenchTotalOf(run.out, &positions), e2e::ToolTotal(depth)) << run.out;
        EXPECT_EQ(positions, BenchPositions);
        // the last line is the total, as OpenBench and the like read it
        std::vector<std::string> lines = e2e::Lines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(BenchLineTotal(lines.back()), "") << lines.back();
        EXPECT_EQ(int(lines.size()), BenchPositions + 1) << run.out;
    }
}

TEST_F(BenchTest, CommandLineRefusesABadDepth) {
    for (const char* depth : {"1", "91", "x", "5x", ""}) {
        Outcome run = RunCommandLine(std::string("bench '") + depth + "'");
        EXPECT_EQ(run.status, 2) << depth;
        EXPECT_EQ(run.out, "") << depth;
        EXPECT_EQ(run.err, std::string("bench: the depth is a number from 2 to 90, not ") + depth + "\n");
    }
}

// The search lines and moves of a UCI session without their times and
// speeds: with a fixed seed the same searches print the same.
std::vector<std::string> SearchLines(const std::string& out) {
    std::vector<std::string> lines;
    for (std::string line : e2e::Lines(out)) {
        if (line.rfind("info depth ", 0) != 0 && line.rfind("bestmove ", 0) != 0) continue;
        for (const std::string field : {" nps ", " time "}) {
            const size_t at = line.find(field);
            if (at != std::string::npos) line.erase(at, line.find(' ', at + field.size()) - at);
        }
        lines.push_back(line);
    }
    return lines;
}

// In a session the bench runs beside the game: after a search of the game
// (whose line a bench in the session's own state would follow at its first
// position, the same) and with the book in the learning tree, the total is
// the signature's, and the next search is the one it would have been
// without the bench.
TEST_F(BenchTest, UciBenchGivesTheSignatureAndLeavesTheSessionAsItWas) {
    const std::string start = "uci\nsetoption name OwnBook value false\nsetoption name Learn value false\n";
    const std::string go = "position startpos moves e2e4\ngo depth 5\n";
    // a line after the last "go" waits for the search to end, as "bench" does
    Outcome plain = RunSeeded(start + go + go + "ucinewgame\nquit\n");
    Outcome run = RunSeeded(start + go + "bench 4\nisready\n" + go + "bench 1\nbench 4 x\nquit\n");
    EXPECT_EQ(run.status, 0);
    int positions = 0;
    EXPECT_EQ(BenchTotalOf(run.out, &positions), e2e::ToolTotal(4)) << run.out;
    EXPECT_EQ(positions, 2 * BenchPositions);
    EXPECT_EQ(e2e::CountOf(run.out, "\nbestmove "), 2) << run.out;
    EXPECT_EQ(SearchLines(run.out), SearchLines(plain.out)) << run.out << "\n" << plain.out;
    EXPECT_NE(run.out.find("Bench: "), std::string::npos);
    EXPECT_LT(run.out.find("Bench: "), run.out.find("readyok"));
    EXPECT_EQ(e2e::CountOf(run.out, "info string bench takes a depth from 2 to 90, not 1\n"), 1) << run.out;
    EXPECT_EQ(e2e::CountOf(run.out, "Bench: "), 2) << "a word after the depth is ignored";
}

TEST_F(BenchTest, ConsoleBenchGivesTheSignatureAndLeavesTheGameAsItWas) {
    Outcome run = Run("st 0.2\ne2e4\nbench 3\ngetmoves\nbench 0\nxboard\nbench x\nquit\n");
    EXPECT_EQ(run.status, 0);
    int positions = 0;
    EXPECT_EQ(BenchTotalOf(run.out, &positions), e2e::ToolTotal(3)) << run.out;
    EXPECT_EQ(positions, BenchPositions);
    // the user's move and the engine's reply, and no bench position
    const size_t moveAt = run.out.find("\nmove ");
    ASSERT_NE(moveAt, std::string::npos) << run.out;
    const std::string reply = run.out.substr(moveAt + 6, run.out.find('\n', moveAt + 1) - moveAt - 6);
    EXPECT_TRUE(IsMoveText(reply)) << reply;
    EXPECT_NE(run.out.find("Bench: "), std::string::npos);
    EXPECT_NE(run.out.find("\ne2e4 " + reply + " \n", run.out.find("Bench: ")), std::string::npos) << run.out;
    EXPECT_EQ(e2e::CountOf(run.err, "# unknow: bench\n"), 1) << run.err;
    EXPECT_EQ(e2e::CountOf(run.out, "Error (bad argument): bench x\n"), 1) << run.out;
}

// A shutdown signal during a long bench ends the session at once, the learn
// file written as at "quit".
TEST_F(BenchTest, TerminationSignalEndsASessionBench) {
    e2e::Engine engine;
    e2e::StartEngine(engine, dir);
    e2e::Send(engine, "uci\nbench 40\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "uciok\n", 30)) << engine.outText;
    usleep(300 * 1000);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(engine.pid, SIGTERM), 0);
    int status = 0;
    const bool done = e2e::WaitForExit(engine, 20000, &status);
    const auto took = std::chrono::steady_clock::now() - start;
    Outcome rest = e2e::Finish(engine, 5);
    ASSERT_TRUE(done) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(rest.out.find("Bench: "), std::string::npos);
    EXPECT_EQ(rest.out.find("info string bench could not run"), std::string::npos) << rest.out;
    EXPECT_TRUE(e2e::FileExists(dir + "/tolvarn.lrn"));
}

}  // namespace
