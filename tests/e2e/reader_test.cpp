// The other end of the pipes during a search: a reader of the output that
// goes away ends the search and the session at once, learning written; a
// stop word behind more waiting input than a pipe holds still ends the
// search, and the lines before it are then carried out in order.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "harness.h"

using e2e::Engine;
using e2e::Outcome;

namespace {

// Sends text from a child process, so that this one reads the engine's
// output meanwhile (a test cannot start threads in its process namespace).
pid_t SendFromChild(Engine& engine, const std::string& text) {
    const pid_t child = fork();
    if (child == 0) {
        e2e::Send(engine, text);
        _exit(0);
    }
    return child;
}

TEST_F(SearchingTest, ReaderGoneDuringASearchEndsTheSession) {
    struct Case {
        const char* name;
        const char* input;
        const char* searching;   // output that shows the search runs
    } cases[] = {
        {"xboard st 30", "xboard\nprotover 2\npost\nnew\nst 30\ngo\n", "feature done=1"},
        {"UCI go infinite", "uci\nisready\ngo infinite\n", "info depth 3"},
        {"xboard analyze", "xboard\nprotover 2\npost\nanalyze\n", "feature done=1"},
        {"console st 30", "st 30\ngo\n", "# move: ? \n"},
    };
    for (const Case& c : cases) {
        unlink((dir + "/tolvarn.lrn").c_str());
        Engine engine;
        e2e::StartEngine(engine, dir);
        e2e::Send(engine, c.input);
        ASSERT_TRUE(e2e::WaitForOutput(engine, c.searching, 20)) << c.name << "\n" << engine.outText;
        usleep(300 * 1000);
        // the reader goes; standard input stays open
        close(engine.out);
        engine.out = -1;
        int status = 0;
        const bool ended = e2e::WaitForExit(engine, 10000, &status);
        close(engine.in);
        if (engine.err >= 0) close(engine.err);
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.name << ": still running, or not a clean end";
        EXPECT_TRUE(e2e::FileExists(dir + "/tolvarn.lrn")) << c.name << ": no learning written";
    }
}

// 8000 "ping" lines (looked past by a search) and then "?" during a long
// search: the move comes at once, then every pong in order.
TEST_F(SearchingTest, StopBehindThousandsOfPingsEndsTheSearch) {
    Engine engine;
    e2e::StartEngine(engine, dir);
    e2e::Send(engine, "xboard\nprotover 2\nnew\nst 60\ngo\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "feature done=1", 20));
    std::string pings;
    for (int i = 0; i < 8000; i++) pings += "ping " + std::to_string(i) + "\n";
    pings += "?\n";
    const pid_t sender = SendFromChild(engine, pings);
    const bool moved = e2e::WaitForOutput(engine, "\nmove ", 20);
    const bool ponged = moved && e2e::WaitForOutput(engine, "pong 7999\n", 20);
    waitpid(sender, nullptr, 0);
    Outcome run = e2e::Finish(engine, 20);
    ASSERT_TRUE(moved) << "the search ran on behind the pings";
    ASSERT_TRUE(ponged);
    const size_t move = run.out.find("\nmove ");
    size_t at = move;
    for (int i = 0; i < 8000; i++) {
        const size_t next = run.out.find("pong " + std::to_string(i) + "\n", at);
        if (next == std::string::npos) {
            ADD_FAILURE() << "pong " << i << " missing or out of order";
            break;
        }
        at = next;
    }
    EXPECT_EQ(run.status, 0);
}

// 2400 "position" lines (looked past by "go infinite") then "stop" and
// "quit": the bestmove comes, the positions are set in order, and the
// session ends.
TEST_F(SearchingTest, StopBehindThousandsOfPositionsEndsTheSearch) {
    Engine engine;
    e2e::StartEngine(engine, dir);
    e2e::Send(engine, "uci\nisready\ngo infinite\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "info depth 2", 20));
    std::string lines;
    const std::string moves = " moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8";
    for (int i = 0; i < 2400; i++) lines += "position startpos" + moves + "\n";
    lines += "position startpos moves d2d4\nstop\ngo depth 1\nquit\n";
    const pid_t sender = SendFromChild(engine, lines);
    const bool stopped = e2e::WaitForOutput(engine, "bestmove ", 20);
    Outcome run = e2e::Finish(engine, 30);
    waitpid(sender, nullptr, 0);
    ASSERT_TRUE(stopped) << "the search ran on behind the positions";
    EXPECT_EQ(run.status, 0) << run.err;
    // the last position set before "go depth 1" is the one after d2d4: a move of black's
    const size_t last = run.out.rfind("bestmove ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(e2e::CountOf(run.out, "bestmove "), 2) << run.out.substr(last);
    const std::string reply = run.out.substr(last + 9, 4);
    EXPECT_TRUE(reply[1] == '7' || reply[1] == '8') << reply;
}

}  // namespace
