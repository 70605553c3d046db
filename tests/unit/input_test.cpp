// The line reader on a pipe: the verdicts a front gives on waiting lines,
// the lines the command loop takes, lines too long for the buffer, the end
// of input. Each test makes a reader of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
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

namespace {

int judgedCount = 0;   // lines the counting judge was shown

// looks past every line but "take", counting what it is shown
int CountingJudge(const char* text, int length) {
    judgedCount++;
    return std::string(text, size_t(length)) == "take" ? LineTake : LinePass;
}

}  // namespace

// Lines looked past are judged once, not at every poll; the loop taking a
// line makes the rest new for the next search.
TEST_F(InputTest, LinesLookedPastAreJudgedOnce) {
    judgedCount = 0;
    Write("a\nb\nc\n");
    for (int i = 0; i < 10; i++) EXPECT_EQ(Poll(CountingJudge), 0);
    EXPECT_EQ(judgedCount, 3);
    Write("take\nd\n");
    EXPECT_EQ(Poll(CountingJudge), 1);
    EXPECT_EQ(judgedCount, 4);
    EXPECT_EQ(Read(), "a\n");
    EXPECT_EQ(Poll(CountingJudge), 0);   // b, c, d judged anew
    EXPECT_EQ(judgedCount, 7);
    EXPECT_EQ(Read(), "b\n");
    EXPECT_EQ(Read(), "c\n");
    EXPECT_EQ(Read(), "d\n");
    EXPECT_EQ(InputWaiting(*reader), 0);
}

// A stop word behind more waiting input than a pipe holds is seen, and
// every line before and after it reaches the loop in order; the writer
// never blocks for good, as the poll takes in all that waits.
TEST_F(InputTest, StopBehindMuchWaitingInput) {
    std::string lines;
    for (int i = 0; i < 40000; i++) lines += "pass " + std::to_string(i) + "\n";
    lines += "take\nafter\n";
    std::thread writer([&] { Write(lines); });
    int verdict = 0;
    for (int i = 0; i < 20000 && verdict == 0; i++) {
        verdict = Poll(CountingJudge);
        if (verdict == 0) usleep(1000);
    }
    writer.join();
    EXPECT_EQ(verdict, 1);
    for (int i = 0; i < 40000; i++)
        if (Read() != "pass " + std::to_string(i) + "\n") {
            ADD_FAILURE() << "line " << i << " out of order";
            break;
        }
    EXPECT_EQ(Read(), "after\n");
}

// A queue full of lines looked past stops the search, so that the loop
// takes them; none is lost.
TEST_F(InputTest, FullQueueStopsTheSearchAndLosesNothing) {
    const std::string line(99, 'p');
    const int count = InputBufferSize / 100 + 1000;
    std::thread writer([&] {
        std::string all;
        for (int i = 0; i < count; i++) all += line + "\n";
        Write(all);
        EndInput();
    });
    int verdict = 0;
    for (int i = 0; i < 20000 && verdict == 0; i++) {
        verdict = Poll([](const char*, int) { return LinePass; });
        if (verdict == 0) usleep(1000);
    }
    EXPECT_EQ(verdict, 1);
    int taken = 0;
    char text[InputLineSize];
    while (InputReadLine(*reader, text) == InputLine) taken += std::string(text) == line + "\n";
    writer.join();
    EXPECT_EQ(taken, count);
}

// The reader of the session's output going away stops the search and ends
// the input at once, lines still waiting or not.
TEST_F(InputTest, OutputGoneEndsTheInput) {
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    std::FILE* out = fdopen(output[1], "w");
    reader->out = out;
    Write("pos\n");
    EXPECT_EQ(Poll(), 0);
    close(output[0]);
    EXPECT_EQ(Poll(), 1);
    Read(InputEnd);
    reader->out = stdout;
    fclose(out);
}

// The same while the loop waits for input that does not come.
TEST_F(InputTest, OutputGoneWhileWaiting) {
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    std::FILE* out = fdopen(output[1], "w");
    reader->out = out;
    close(output[0]);
    Read(InputEnd);
    reader->out = stdout;
    fclose(out);
}
