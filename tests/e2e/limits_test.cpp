// The engine under the limits an ordinary machine sets: too little memory
// for the table asked for. A copy of the engine runs under "ulimit -v"
// through a small shell script in its directory, started by its path there
// so that it reads that directory's files.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "harness.h"

using e2e::CountOf;
using e2e::Outcome;

namespace {

// Puts the engine in dir under a limit of kb kilobytes of address space:
// the binary as tolvarn.bin, and tolvarn a script that limits and runs it.
void LimitEngine(const std::string& dir, int kb) {
    std::filesystem::remove(dir + "/tolvarn");
    std::filesystem::copy_file(TV_ENGINE, dir + "/tolvarn.bin");
    e2e::WriteFile(dir + "/tolvarn", "#!/bin/sh\nulimit -v " + std::to_string(kb) + "\nexec ./tolvarn.bin\n");
    chmod((dir + "/tolvarn").c_str(), 0755);
}

bool HasSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// A table size that cannot be had leaves the old table, or a smaller one,
// with one line saying which; the search then runs on it.
TEST_F(EngineTest, HashSizesPastTheMemoryLeaveATableAndOneLine) {
    if (HasSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
    LimitEngine(dir, 400000);
    struct Case {
        const char* options;   // the "setoption" values, in order
        const char* lines;     // the info lines they give
    } cases[] = {
        {"49152", "info string Hash: no memory for 49152 MB; the table now 192 MB\n"},
        {"1536", "info string Hash: no memory for 1536 MB; the table now 192 MB\n"},
        {"6144", "info string Hash: no memory for 6144 MB; the table now 192 MB\n"},
        {"192 12288 49152 3",
         "info string Hash table now 192 MB\n"
         "info string Hash: no memory for 12288 MB; the table stays at 192 MB\n"
         "info string Hash: no memory for 49152 MB; the table stays at 192 MB\n"
         "info string Hash table now 3 MB\n"},
    };
    for (const Case& c : cases) {
        std::string input = "uci\n", values = c.options, value;
        for (size_t at = 0; at <= values.size(); at++) {
            if (at < values.size() && values[at] != ' ') {
                value += values[at];
                continue;
            }
            input += "setoption name Hash value " + value + "\n";
            value.clear();
        }
        input += "isready\ngo depth 5\nisready\nquit\n";
        Outcome run = Run(input);
        EXPECT_EQ(run.status, 0) << c.options << "\n" << run.err;
        std::string info;
        for (const std::string& line : e2e::Lines(run.out))
            if (line.rfind("info string", 0) == 0) info += line + "\n";
        EXPECT_EQ(info, c.lines) << c.options;
        EXPECT_EQ(CountOf(run.out, "readyok\n"), 2) << c.options;
        EXPECT_EQ(CountOf(run.out, "bestmove "), 1) << c.options;
    }
}

// At start-up a configured table that cannot be had is made smaller, with
// a line on standard error; the banner then gives the size taken.
TEST_F(EngineTest, ConfiguredHashPastTheMemoryTakesASmallerTable) {
    if (HasSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
    LimitEngine(dir, 400000);
    e2e::WriteFile(dir + "/tolvarn.cfg", "hash size=\"58\"\nbook move=\"off\"\n");
    Outcome run = Run("st 0.2\ngo\nquit\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("# error: HashInit: out of memory for \"hash size\"=58, a smaller table taken \n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("# get mem 201326592 byte(s) \n"), std::string::npos) << run.out;
    EXPECT_EQ(e2e::MovesPlayed(run.out), 1) << run.out;
}

// Memory that runs out where nothing else catches it ends the engine with
// a line saying so and exit status 1, never an abort.
TEST_F(EngineTest, MemoryThatRunsOutEndsWithALineNotAnAbort) {
    if (HasSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
    LimitEngine(dir, 200000);
    // millions of settings: more entries than the memory holds
    std::string config = "hash size=\"32\"\n";
    config.reserve(24 << 20);
    while (config.size() < (24u << 20)) config += "k=\"v\"\n";
    e2e::WriteFile(dir + "/tolvarn.cfg", config);
    Outcome run = Run("quit\n");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("# error: std::bad_alloc: the session ends\n"), std::string::npos) << run.err;
}

}  // namespace
