// Runs the real engine binary in a temporary directory of its own, through
// pipes, with a timeout so that no test can hang.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// Configuration and book written into each engine directory by default.
extern const char* const DefaultConfig;
extern const char* const DefaultBook;

// What a finished engine run left behind.
struct Outcome {
    int status = -1;        // exit status, or -1 when killed or signalled
    bool timedOut = false;  // killed after the timeout
    std::string out, err;
};

// A running engine with its three pipes.
struct Engine {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    std::string outText, errText;
};

// A fresh temporary directory holding a symlink named tolvarn to the built
// engine, tolvarn.cfg and tolvarn.bk (nullptr leaves a file out).
std::string MakeEngineDir(const char* config = DefaultConfig, const char* book = DefaultBook);
void RemoveDir(const std::string& dir);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Starts dir/tolvarn with the given start path (argv[0]) in the working
// directory dir; extraEnv entries are "NAME=value".
void StartEngine(Engine& engine, const std::string& dir, const std::string& startPath = "",
                 const std::vector<std::string>& extraEnv = {});
void Send(Engine& engine, const std::string& text);
// Reads both pipes until standard output holds needle; false on timeout.
bool WaitForOutput(Engine& engine, const std::string& needle, int timeoutSeconds);
// Reads what the engine prints for waitMs milliseconds.
void ReadFor(Engine& engine, int waitMs);
// Closes standard input, reads to the end and waits for the exit.
Outcome Finish(Engine& engine, int timeoutSeconds);

// Starts the engine, feeds it input and waits for it to end.
Outcome RunEngine(const std::string& dir, const std::string& input, int timeoutSeconds = 60,
                  const std::string& startPath = "");

// Standard output after the start-up prompt: the replies to the commands.
std::string Replies(const std::string& out);
inline std::string Replies(const Outcome& run) { return Replies(run.out); }
// The engine's moves announced ("move ..." lines).
int MovesPlayed(const std::string& out);
// A configuration that turns the book off, so that every move is searched.
extern const char* const SearchConfig;

// Standard output of a shell command line.
std::string Capture(const std::string& command);
// The node total of "tvtool bench depth", the published signature's code.
std::string ToolTotal(int depth);
// Waits up to timeoutMs for the engine's process to end by itself, reading
// what it prints meanwhile, its pipes left open: true with its wait status
// in *status; false, and the process killed, when it still runs then.
bool WaitForExit(Engine& engine, int timeoutMs, int* status);

// Lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string& text);
int CountOf(const std::string& text, const std::string& needle);

}  // namespace e2e

#include <gtest/gtest.h>

// Each test gets its own engine directory, removed afterwards.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { dir = e2e::MakeEngineDir(); }
    void TearDown() override { e2e::RemoveDir(dir); }
    e2e::Outcome Run(const std::string& input, int timeoutSeconds = 60) {
        return e2e::RunEngine(dir, input, timeoutSeconds);
    }
    std::string dir;
};

// An engine directory whose configuration turns the book off.
class SearchingTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        e2e::WriteFile(dir + "/tolvarn.cfg", e2e::SearchConfig);
    }
};
