// The line reader on a pipe: the verdicts a front gives on waiting lines,
// the lines the command loop takes, lines too long for the buffer, the end
// of input. Each test makes a reader of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "input.h"

namespace {

std::vector<std::string> judged;   // the lines the judges below were shown

// stops at "stop" (kept) and "take" (used up), drops "drop", looks past
// "pass", keeps anything else waiting
int TestJudge(const char* text, int length) {
    const std::string line(text, size_t(length));
    judged.push_back(line);
    if (line == "stop") return LineStop;
    if (line == "take") return LineTake;
    if (line == "drop") return LineDrop;
    if (line == "pass") return LinePass;
    return LineKeep;
}

// a long line stops the search; the judge sees its full length
int LengthJudge(const char*, int length) {
    judged.push_back(std::to_string(length));
    return length > InputLineChars ? LineStop : LineKeep;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(ends), 0);
        reader = std::make_unique<LineReader>();
        reader->fd = ends[0];
        judged.clear();
    }
    void TearDown() override {
        if (ends[1] >= 0) close(ends[1]);
        close(ends[0]);
    }
    void Write(const std::string& text) { ASSERT_EQ(write(ends[1], text.data(), text.size()), ssize_t(text.size())); }
    void EndInput() {
        close(ends[1]);
        ends[1] = -1;
    }
    std::string Read(int expected = InputLine) {
        char line[InputLineSize];
        EXPECT_EQ(InputReadLine(*reader, line), expected);
        return line;
    }
    int Poll(LineJudge judge = TestJudge) { return InputPoll(*reader, judge); }
    int ends[2] = {-1, -1};
    std::unique_ptr<LineReader> reader;
};

TEST_F(InputTest, VerdictsOnWaitingLines) {
    // blank lines are never judged; "take" stops and is used up
    Write("\n  \ntake\n");
    EXPECT_EQ(Poll(), 1);
    EXPECT_EQ(judged, std::vector<std::string>{"take"});
    EXPECT_EQ(Read(), "\n");
    EXPECT_EQ(Read(), "  \n");
    EXPECT_EQ(InputWaiting(*reader), 0);
    // "stop" stops and stays for the loop, however often the poll comes
    Write("stop\n");
    EXPECT_EQ(Poll(), 1);
    EXPECT_EQ(Poll(), 1);
    EXPECT_EQ(Read(), "stop\n");
    // a kept line hides the lines behind it
    judged.clear();
    Write("pos\nstop\n");
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(judged, std::vector<std::string>{"pos"});
    EXPECT_EQ(Read(), "pos\n");
    EXPECT_EQ(Read(), "stop\n");
    // "drop" is used up and the next line judged; "pass" stays and the next is judged
    Write("drop\npass\ntake\nnext\n");
    EXPECT_EQ(Poll(), 1);
    EXPECT_EQ(Read(), "pass\n");
    EXPECT_EQ(Read(), "next\n");
    EXPECT_EQ(InputWaiting(*reader), 0);
}

TEST_F(InputTest, LineStillArrivingIsJudgedOnceWhole) {
    Write("sto");
    EXPECT_EQ(Poll(), 0);
    EXPECT_TRUE(judged.empty());
    EXPECT_EQ(InputWaiting(*reader), 0);
    Write("p\n");
    EXPECT_EQ(InputWaiting(*reader), 1);
    EXPECT_EQ(Poll(), 1);
    EXPECT_EQ(Read(), "stop\n");
}

TEST_F(InputTest, LinesLongerThanTheBufferAreRefusedWhole) {
    // the judge learns the length of a line too long to be taken
    Write("stop" + std::string(1100, ' ') + "\n");
    EXPECT_EQ(Poll(LengthJudge), 1);
    EXPECT_EQ(judged, std::vector<std::string>{"1104"});
    EXPECT_EQ(Read(InputRefused), "stop" + std::string(1018, ' '));
    // the longest line taken, then one refused before its newline came
    Write(std::string(1022, 'x') + "\n" + std::string(1023, 'y'));
    EXPECT_EQ(Read(), std::string(1022, 'x') + "\n");
    EXPECT_EQ(Read(InputRefused), std::string(1022, 'y'));
    Write("yyy\nnext\n");   // the tail of the refused line is dropped
    EXPECT_EQ(Read(), "next\n");
}

TEST_F(InputTest, EndOfInputStopsASearchAndEndsTheLines) {
    // a last line without newline counts, and waits like any other
    Write("go");
    EndInput();
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(Read(), "go");
    EXPECT_EQ(Poll(), 1);
    EXPECT_EQ(InputWaiting(*reader), 1);
    Read(InputEnd);
    Read(InputEnd);
}

// a line looked past still waits for the loop: the end of input behind it
// does not stop the search
TEST_F(InputTest, EndOfInputBehindAPassedLineWaits) {
    Write("pass\n");
    EndInput();
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(Read(), "pass\n");
    EXPECT_EQ(Poll(), 1);
}

TEST_F(InputTest, ReadersKeepStatesOfTheirOwn) {
    int other[2];
    ASSERT_EQ(pipe(other), 0);
    auto second = std::make_unique<LineReader>();
    second->fd = other[0];
    Write("first\n");
    ASSERT_EQ(write(other[1], "second\n", 7), 7);
    char line[InputLineSize];
    EXPECT_EQ(InputReadLine(*second, line), InputLine);
    EXPECT_STREQ(line, "second\n");
    EXPECT_EQ(Read(), "first\n");
    close(other[0]);
    close(other[1]);
}

}  // namespace

// A front may take longer lines than a person types, up to its own limit.
TEST_F(InputTest, LongLinesUpToTheCallersLimit) {
    const std::string longLine(3000, 'm');
    Write(longLine + "\n" + longLine + "x\nnext\n");
    std::vector<char> line(3002);
    EXPECT_EQ(InputReadLongLine(*reader, line.data(), 3000), InputLine);
    EXPECT_EQ(std::string(line.data()), longLine + "\n");
    EXPECT_EQ(InputReadLongLine(*reader, line.data(), 3000), InputRefused);
    EXPECT_EQ(std::string(line.data()), longLine);
    EXPECT_EQ(Read(), "next\n");
}
