// SIGTERM, SIGHUP, SIGINT (Ctrl-C) and SIGQUIT end a session as "quit"
// does, whether the engine waits for input or searches: exit status 0 and
// the learn file written.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "harness.h"

using e2e::Engine;
using e2e::Outcome;

namespace {

TEST_F(EngineTest, TerminationSignalsEndTheSessionLikeQuit) {
    struct Case {
        const char* name;
        int signal;
        const char* input;   // sent before the signal
        const char* seen;    // output that must have come before it
        bool searching;      // the signal comes while a 5-second search runs
    } cases[] = {
        {"SIGTERM idle", SIGTERM, "st 0.2\ne2e4\n", "\nmove ", false},
        {"SIGHUP idle", SIGHUP, "st 0.2\ne2e4\n", "\nmove ", false},
        {"SIGTERM searching", SIGTERM, "st 5\nforce\ne2e4\ngo\n", "# move: ? \n", true},
        {"SIGHUP searching", SIGHUP, "st 5\nforce\ne2e4\ngo\n", "# move: ? \n", true},
        {"SIGINT idle", SIGINT, "st 0.2\ne2e4\n", "\nmove ", false},
        {"SIGINT searching", SIGINT, "st 5\nforce\ne2e4\ngo\n", "# move: ? \n", true},
        {"SIGQUIT searching", SIGQUIT, "st 5\nforce\ne2e4\ngo\n", "# move: ? \n", true},
        {"SIGINT in an xboard game", SIGINT, "xboard\nprotover 2\nnew\nst 5\ne2e4\n", "feature done=1", true},
    };
    for (const Case& c : cases) {
        unlink((dir + "/tolvarn.lrn").c_str());
        Engine engine;
        e2e::StartEngine(engine, dir);
        e2e::Send(engine, c.input);
        ASSERT_TRUE(e2e::WaitForOutput(engine, c.seen, 30)) << c.name << "\n" << engine.outText;
        if (c.searching) usleep(300 * 1000);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(engine.pid, c.signal), 0);
        // standard input stays open: only the signal ends the session
        int status = 0;
        const bool done = e2e::WaitForExit(engine, 30000, &status);
        const auto took = std::chrono::steady_clock::now() - start;
        Outcome rest = e2e::Finish(engine, 5);
        ASSERT_TRUE(done) << c.name << ": still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
        if (c.searching) {
            EXPECT_LT(took, std::chrono::seconds(3)) << c.name << ": the search ran on";
        }
        // the learn file is whole: the next start reads it
        ASSERT_TRUE(e2e::FileExists(dir + "/tolvarn.lrn")) << c.name;
        Outcome next = Run("quit\n");
        EXPECT_EQ(next.err, "") << c.name;
    }
}

}  // namespace
