// The input reader on a pipe in place of standard input: what a search
// looks for in the waiting lines, the lines the command loop takes, lines
// too long for the buffer, the end of input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "input.h"

namespace {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedStdin = dup(0);
        ASSERT_EQ(pipe(ends), 0);
        dup2(ends[0], 0);
        close(ends[0]);
    }
    void TearDown() override {
        if (ends[1] >= 0) close(ends[1]);
        dup2(savedStdin, 0);
        close(savedStdin);
        InputWatch(WatchOff);
    }
    void Write(const std::string& text) { ASSERT_EQ(write(ends[1], text.data(), text.size()), ssize_t(text.size())); }
    void EndInput() {
        close(ends[1]);
        ends[1] = -1;
    }
    static std::string Read(int expected = InputLine) {
        char line[InputLineSize];
        EXPECT_EQ(InputReadLine(line), expected);
        return line;
    }
    int savedStdin = -1;
    int ends[2] = {-1, -1};
};

// One run through the reader, in order, as its state carries over.
TEST_F(InputTest, WatchedLinesLineTakingAndTheEnd) {
    // no watching: tools and tests search undisturbed
    Write("?\n");
    EXPECT_EQ(InputPoll(), 0);
    // "?" stops a search and is used up there
    InputWatch(WatchSearch);
    EXPECT_EQ(InputPoll(), 1);
    EXPECT_EQ(InputWaiting(), 0);
    // "quit" (blank lines before it) stops it and stays for the loop
    Write("\n  \nquit now\n");
    EXPECT_EQ(InputPoll(), 1);
    EXPECT_EQ(InputPoll(), 1);
    EXPECT_EQ(Read(), "\n");
    EXPECT_EQ(Read(), "  \n");
    EXPECT_EQ(Read(), "quit now\n");
    // behind another line "?" waits its turn; "quitting" and "\t?" are no stops
    Write("pos\n?\n");
    EXPECT_EQ(InputPoll(), 0);
    EXPECT_EQ(Read(), "pos\n");
    EXPECT_EQ(InputPoll(), 1);
    Write("quitting\n");
    EXPECT_EQ(InputPoll(), 0);
    EXPECT_EQ(Read(), "quitting\n");
    Write("\t?\n");
    EXPECT_EQ(InputPoll(), 0);
    EXPECT_EQ(Read(), "\t?\n");
    // a line still arriving is judged once whole
    Write("qu");
    EXPECT_EQ(InputPoll(), 0);
    EXPECT_EQ(InputWaiting(), 0);
    Write("it\n");
    EXPECT_EQ(InputWaiting(), 1);
    EXPECT_EQ(InputPoll(), 1);
    EXPECT_EQ(Read(), "quit\n");
    // analysis stops on any line; "." is dropped
    InputWatch(WatchAnalysis);
    Write(".\n");
    EXPECT_EQ(InputPoll(), 0);
    EXPECT_EQ(InputWaiting(), 0);
    Write("e2e4\n");
    EXPECT_EQ(InputPoll(), 1);
    EXPECT_EQ(Read(), "e2e4\n");
    // a line longer than the buffer is no "quit", and is refused whole
    InputWatch(WatchSearch);
    Write("quit" + std::string(1100, ' ') + "\n");
    EXPECT_EQ(InputPoll(), 0);
    EXPECT_EQ(Read(InputRefused), "quit" + std::string(1018, ' '));
    Write(std::string(1022, 'x') + "\n" + std::string(1023, 'y'));
    EXPECT_EQ(Read(), std::string(1022, 'x') + "\n");
    EXPECT_EQ(Read(InputRefused), std::string(1022, 'y'));
    Write("yyy\nnext\n");   // the tail of the refused line is dropped
    EXPECT_EQ(Read(), "next\n");
    // the end of input stops a search; a last line without newline counts
    Write("go");
    EndInput();
    EXPECT_EQ(InputPoll(), 0);   // "go" waits
    EXPECT_EQ(Read(), "go");
    EXPECT_EQ(InputPoll(), 1);
    EXPECT_EQ(InputWaiting(), 1);
    Read(InputEnd);
}

}  // namespace
