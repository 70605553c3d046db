// The search clock: tick arithmetic, the 4096-node polling, the hard limit
// and a clock that runs backwards.
#include <gtest/gtest.h>

#include <ctime>

#include "play.h"
#include "timer.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { savedBudget = timePerMove; }
    void TearDown() override {
        TimerSetTestClock(-1);
        timePerMove = savedBudget;
        TimerStart();
    }
    // calls TimeCheck until the next multiple of 4096, returning the last result
    static int PollOnce() {
        int r = 0;
        do r = TimeCheck();
        while (SearchNodes % 4096 != 0);
        return r;
    }
    int64_t savedBudget = 0;
};

TEST_F(TimerTest, TicksAreHundredthsOfTheMillisecondClockModulo2To32) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint32_t ms = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec / 1000000));
    uint64_t expected = ms / 10u;
    uint64_t tick = TimerReadTick();
    EXPECT_LT(tick, (uint64_t(1) << 32) / 10 + 1);
    // the reading a moment later may be a tick or two ahead, or have wrapped
    EXPECT_TRUE(tick - expected <= 5 || tick < 10) << tick << " vs " << expected;
}

TEST_F(TimerTest, HardLimitAt750IsSevenHundredTwelveHundredths) {
    timePerMove = 750;
    TimerSetTestClock(100000);
    TimerStart();
    TimerSetTestClock(100000 + 711);
    EXPECT_EQ(PollOnce(), 0);
    EXPECT_EQ(TimerElapsed(), 711u);
    TimerSetTestClock(100000 + 712);
    EXPECT_EQ(PollOnce(), 1);
    EXPECT_EQ(TimerElapsed(), 712u);
    EXPECT_EQ(TimeUp, 1);
}

TEST_F(TimerTest, ClockIsReadOnlyEvery4096Nodes) {
    timePerMove = 750;
    TimerSetTestClock(5000);
    TimerStart();
    EXPECT_EQ(SearchNodes, 0u);
    TimerSetTestClock(5000 + 10000);   // far past the limit, but not yet read
    for (int i = 1; i < 4096; ++i) ASSERT_EQ(TimeCheck(), 0) << i;
    EXPECT_EQ(TimerElapsed(), 0u);
    EXPECT_EQ(TimeCheck(), 1);         // the 4096th call reads the clock
    EXPECT_EQ(SearchNodes, 4096u);
}

TEST_F(TimerTest, ZeroBudgetStopsAtTheFirstReading) {
    timePerMove = 0;
    TimerStart();   // the wall clock
    for (int i = 1; i < 4096; ++i) ASSERT_EQ(TimeCheck(), 0) << i;
    EXPECT_EQ(TimeCheck(), 1);
}

TEST_F(TimerTest, RaisedFlagStaysWithoutReadingAndNodesStillCount) {
    timePerMove = 0;
    TimerSetTestClock(700);
    TimerStart();
    EXPECT_EQ(PollOnce(), 1);
    TimerSetTestClock(900);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(TimeCheck(), 1);
    EXPECT_EQ(SearchNodes, 4096u + 5000u);
    EXPECT_EQ(TimerElapsed(), 0u);   // 900 was never read
    TimerStart();
    EXPECT_EQ(TimeUp, 0);
    EXPECT_EQ(SearchNodes, 0u);
}

TEST_F(TimerTest, BackwardsClockRestartsTheCountAtZero) {
    timePerMove = 100;   // limit 95
    TimerSetTestClock(4000);
    TimerStart();
    TimerSetTestClock(1000);   // the clock went back (or the tick count wrapped)
    EXPECT_EQ(PollOnce(), 0);
    EXPECT_EQ(TimerElapsed(), 0u);
    TimerSetTestClock(1094);   // measured from the new start
    EXPECT_EQ(PollOnce(), 0);
    EXPECT_EQ(TimerElapsed(), 94u);
    TimerSetTestClock(1095);
    EXPECT_EQ(PollOnce(), 1);
}

}  // namespace
