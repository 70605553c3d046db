// The search clock: tick arithmetic, the 4096-node polling, the hard limit
// and a clock that runs backwards; the budget of a move under the clocks
// GUIs set, and the engine's own move count behind it for both colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "game.h"
#include "genmov.h"
#include "cecp.h"
#include "play.h"
#include "property.h"
#include "search.h"
#include "timer.h"
#include "utils.h"

namespace {

SearchClock searchClock;   // the clock the cases run

class TimerTest : public ::testing::Test {
protected:
    void TearDown() override {
        TimerSetTestClock(-1);
        TimerStart(searchClock);
    }
    // calls TimeCheck until the next multiple of 4096, returning the last result
    static int PollOnce() {
        int r = 0;
        do r = TimeCheck(searchClock);
        while (searchClock.nodes % 4096 != 0);
        return r;
    }
};

TEST_F(TimerTest, TicksAreHundredthsOfTheMonotonicClock) {
    // not the wall clock (which NTP may step, and which was once cut to 32
    // bits): the reading lies between two monotonic readings around it
    const auto hundredths = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint64_t(now.tv_sec) * 100u + uint64_t(now.tv_nsec) / 10000000u;
    };
    uint64_t last = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t before = hundredths();
        const uint64_t tick = TimerReadTick();
        const uint64_t after = hundredths();
        ASSERT_LE(before, tick);
        ASSERT_LE(tick, after);
        ASSERT_GE(tick, last) << "the clock ran back";
        last = tick;
    }
}

TEST_F(TimerTest, HardLimitAt750IsSevenHundredTwelveHundredths) {
    TimerSetTestClock(100000);
    TimerStart(searchClock, HardLimitOf(750));
    TimerSetTestClock(100000 + 711);
    EXPECT_EQ(PollOnce(), 0);
    EXPECT_EQ(TimerElapsed(searchClock), 711u);
    TimerSetTestClock(100000 + 712);
    EXPECT_EQ(PollOnce(), 1);
    EXPECT_EQ(TimerElapsed(searchClock), 712u);
    EXPECT_EQ(searchClock.timeUp, 1);
}

TEST_F(TimerTest, ClockIsReadOnlyEvery4096Nodes) {
    TimerSetTestClock(5000);
    TimerStart(searchClock, HardLimitOf(750));
    EXPECT_EQ(searchClock.nodes, 0u);
    TimerSetTestClock(5000 + 10000);   // far past the limit, but not yet read
    for (int i = 1; i < 4096; ++i) ASSERT_EQ(TimeCheck(searchClock), 0) << i;
    EXPECT_EQ(TimerElapsed(searchClock), 0u);
    EXPECT_EQ(TimeCheck(searchClock), 1);         // the 4096th call reads the clock
    EXPECT_EQ(searchClock.nodes, 4096u);
}

TEST_F(TimerTest, ZeroBudgetStopsAtTheFirstReading) {
    TimerStart(searchClock, HardLimitOf(0));   // the real clock
    for (int i = 1; i < 4096; ++i) ASSERT_EQ(TimeCheck(searchClock), 0) << i;
    EXPECT_EQ(TimeCheck(searchClock), 1);
}

TEST_F(TimerTest, RaisedFlagStaysWithoutReadingAndNodesStillCount) {
    TimerSetTestClock(700);
    TimerStart(searchClock, HardLimitOf(0));
    EXPECT_EQ(PollOnce(), 1);
    TimerSetTestClock(900);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(TimeCheck(searchClock), 1);
    EXPECT_EQ(searchClock.nodes, 4096u + 5000u);
    EXPECT_EQ(TimerElapsed(searchClock), 0u);   // 900 was never read
    TimerStart(searchClock);
    EXPECT_EQ(searchClock.timeUp, 0);
    EXPECT_EQ(searchClock.nodes, 0u);
}

TEST_F(TimerTest, BackwardsClockRestartsTheCountAtZero) {
    // limit 95
    TimerSetTestClock(4000);
    TimerStart(searchClock, HardLimitOf(100));
    TimerSetTestClock(1000);   // the clock went back (or the tick count wrapped)
    EXPECT_EQ(PollOnce(), 0);
    EXPECT_EQ(TimerElapsed(searchClock), 0u);
    TimerSetTestClock(1094);   // measured from the new start
    EXPECT_EQ(PollOnce(), 0);
    EXPECT_EQ(TimerElapsed(searchClock), 94u);
    TimerSetTestClock(1095);
    EXPECT_EQ(PollOnce(), 1);
}

int CountedPolls = 0;
int CountingPoll() { return ++CountedPolls, 0; }

// The xboard hint with no expected reply searches with the poll lifted and
// puts back the one it found: a caller's own, or none, never the xboard
// front's (which reads a session's input that such a caller does not
// have). In a process of its own, for the session it starts.
TEST(HintDeathTest, QuickSearchLeavesThePollAsItFoundIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "w", stdout);
            TimerSetPoll(CountingPoll);
            RunCommand("xboard");
            RunCommand("setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
            RunCommand("hint");
            const bool kept = TimerSetPoll(nullptr) == CountingPoll;
            const bool lifted = CountedPolls == 0;   // nothing read during the hint's search
            std::fprintf(stderr, "%s%s", kept ? "" : "the poll was replaced\n", lifted ? "" : "the hint polled\n");
            std::_Exit(kept && lifted ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// budgets

constexpr TimeControl NoLevel{};
constexpr TimeControl SuddenDeath1{1, 0, 6000, 0};        // level 0 1 0
constexpr TimeControl SuddenDeath30Inc1{1, 0, 3000, 100};  // level 0 0:30 1
constexpr TimeControl Moves60In1{1, 60, 6000, 0};         // level 60 1 0
constexpr TimeControl Moves40In1{1, 40, 6000, 0};         // level 40 1 0

// reserve = min(100, base / 20) + 25 + clock / 50; budget = (clock - reserve) /
// to go + 3/4 of the increment, at most clock - reserve, 0 when the clock holds
// no more than the reserve; sudden death: to go max(20, 30 - own / 2)
TEST(MoveBudget, UnderTheClocksGUIsSet) {
    struct Case {
        const char* control;
        TimeControl tc;
        int own;          // the engine's moves made so far
        int32_t clock;    // hundredths on its clock
        int64_t budget;
    } cases[] = {
        {"level 0 1 0", SuddenDeath1, 0, 6000, 5755 / 30},
        {"level 0 1 0", SuddenDeath1, 10, 4000, 3795 / 25},
        {"level 0 1 0", SuddenDeath1, 30, 1000, 855 / 20},
        {"level 0 1 0", SuddenDeath1, 60, 200, 71 / 20},
        {"level 0 1 0", SuddenDeath1, 60, 100, 0},                // below the reserve: at once
        {"level 0 1 0", SuddenDeath1, 200, 20, 0},
        {"level 0 0:30 1", SuddenDeath30Inc1, 0, 3000, 2815 / 30 + 75},
        {"level 0 0:30 1", SuddenDeath30Inc1, 40, 500, 365 / 20 + 75},
        {"level 0 0:30 1", SuddenDeath30Inc1, 50, 160, 32},       // the increment, not beyond the reserve
        {"level 0 0:30 1", SuddenDeath30Inc1, 50, 60, 0},         // the increment builds the reserve up
        {"level 60 1 0", Moves60In1, 0, 6000, 5755 / 60},
        {"level 60 1 0", Moves60In1, 59, 500, 365},               // last move of the session
        {"level 60 1 0", Moves60In1, 60, 6200, 5951 / 60},        // a new session
        {"level 40 1 0", Moves40In1, 0, 6000, 5755 / 40},
        {"level 40 1 0", Moves40In1, 39, 300, 169},
        {"level 40 1 0", Moves40In1, 45, 3000, 2815 / 35},
        {"no level", NoLevel, 0, 6000, 150},
        {"no level", NoLevel, 5, 6000, 6000 / 35},
        {"no level", NoLevel, 39, 30000, 30000},                  // the whole clock, as ever
        {"no level", NoLevel, 40, 30000, 750},
        {"no level", NoLevel, 0, -5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoveBudget(c.clock, c.own, c.tc), c.budget) << c.control << ", own moves " << c.own << ", clock "
                                                               << c.clock;
}

// Under sudden death no move takes more than a tenth of the clock beyond
// what the increment pays, a reserve always stays, and the horizon never
// comes down to one move however long the game.
TEST(MoveBudget, SuddenDeathNeverStakesTheClock) {
    for (const TimeControl& tc : {SuddenDeath1, SuddenDeath30Inc1, TimeControl{1, 0, 1000, 10}})
        for (int own = 0; own <= 300; own++) {
            EXPECT_GE(MovesToGo(own, tc), 20);
            for (int32_t clock : {1, 10, 40, 99, 100, 333, 1000, 6000, 18000, 360000}) {
                int64_t budget = MoveBudget(clock, own, tc);
                int64_t increment = tc.increment * 3 / 4;
                ASSERT_GE(budget, 0);
                EXPECT_LE(budget, clock / 10 + increment) << own << " " << clock;
                EXPECT_LE(budget, clock - std::min<int64_t>(25, clock / 2)) << own << " " << clock;
            }
        }
}

// The clock keeps a reserve to the end of a control: with every budget
// spent in full and 0.05 s of a GUI's lag on top of each move, the clock
// still holds the smaller of 1 s and 5 % of the control's time after every
// move, the last of a session too, over two sessions (80 moves).
TEST(MoveBudget, TheClockKeepsItsReserveToTheEndOfAControl) {
    constexpr int64_t Lag = 5;
    struct Case {
        const char* control;
        TimeControl tc;
        int64_t reserve;
    } cases[] = {
        {"level 40 0:20 0", {1, 40, 2000, 0}, 100},
        {"level 40 5 0", {1, 40, 30000, 0}, 100},
        {"level 40 0:12 0", {1, 40, 1200, 0}, 60},
        {"level 40 2 1", {1, 40, 12000, 100}, 100},
        {"level 0 1 0", {1, 0, 6000, 0}, 100},
        {"level 0 5 0", {1, 0, 30000, 0}, 100},
        {"level 0 2 12", {1, 0, 12000, 1200}, 100},
        {"level 0 0:30 1", {1, 0, 3000, 100}, 100},
        {"level 0 0:10 0.1", {1, 0, 1000, 10}, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlReserve(c.tc), c.reserve) << c.control;
        int64_t clock = c.tc.base;
        for (int own = 0; own < 80; own++) {
            const int togo = MovesToGo(own, c.tc);
            clock -= MoveBudget(int32_t(clock), own, c.tc) + Lag;
            ASSERT_GE(clock, c.reserve) << c.control << ", after own move " << own + 1;
            clock += c.tc.increment;
            if (c.tc.movesPerSession > 0 && togo == 1) clock += c.tc.base;
        }
    }
}

// The hard limit stays at 95 % of a budget set from a level.
TEST_F(TimerTest, HardLimitOfALevelBudget) {
    // 191
    TimerSetTestClock(100000);
    TimerStart(searchClock, HardLimitOf(MoveBudget(6000, 0, SuddenDeath1)));
    TimerSetTestClock(100000 + 180);
    EXPECT_EQ(PollOnce(), 0);
    TimerSetTestClock(100000 + 181);   // 95 * 191 / 100 = 181.45
    EXPECT_EQ(PollOnce(), 1);
}

// ---------------------------------------------------------------------------
// "level" and "time" through the command loop

class ClockCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedBudget = timePerMove;
        timeControl = TimeControl{};
        SetInitialPosition();
        forceMode = 0;
        searchSeed = 1;
        RunCommand("sd 2");   // the searches only show the budget they were given
        PropertySet("book move", "");
        PropertySet("play style", "attack mid");
    }
    void TearDown() override {
        timePerMove = savedBudget;
        timeControl = TimeControl{};
        searchSeed = -1;
        RunCommand("new");
        SetInitialPosition();
    }
    // runs lines through the command loop, its output kept from the test's
    static void Run(const std::string& lines) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        size_t at = 0;
        while (at < lines.size()) {
            size_t end = lines.find('\n', at);
            RunCommand(lines.substr(at, end - at + 1).c_str());
            at = end + 1;
        }
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    }
    // half-moves of knight shuffling in force mode, the engine's moves off
    static std::string Knights(int halfMoves) {
        const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
        std::string lines = "force\n";
        for (int i = 0; i < halfMoves; i++) lines += std::string(cycle[i % 4]) + "\n";
        return lines;
    }
    int64_t savedBudget = 0;
};

// The engine's own moves count, never one early for Black, whether "time"
// comes right before "go" or, as GUIs send it, before the opponent's move.
TEST_F(ClockCommandTest, MovesToGoCountTheEnginesOwnMovesForBothColours) {
    struct Case {
        const char* what;
        const char* level;   // nullptr: none
        int played;          // half-moves before "time"
        const char* then;    // what follows "time 3000": "go", or the opponent's move and the reply
        int64_t atTime;      // the budget as "time" leaves it
        int64_t atSearch;    // the budget the engine's search used
    } cases[] = {
        // Black's 39th move: two to go, not one
        {"black, time then go", "level 40 1 0", 77, "go", 2815, 2815 / 2},
        {"black, time before the opponent's move", "level 40 1 0", 76, "force\ng1f3\ngo", 2815 / 2, 2815 / 2},
        {"white, time then go", "level 40 1 0", 78, "go", 2815, 2815},
        {"white, time before the opponent's move", "level 40 1 0", 77, "force\ng8f6\ngo", 2815, 2815},
        {"black, sudden death", "level 0 1 0", 77, "go", 2815 / 20, 2815 / 20},
        {"black, 60 moves", "level 60 1 0", 117, "go", 2815, 2815 / 2},
        // without a level the old rule, Black's count aside
        {"black, no level", nullptr, 77, "go", 3000, 1500},
        {"black, no level, time before the opponent's move", nullptr, 76, "force\ng1f3\ngo", 1500, 1500},
        {"white, no level", nullptr, 78, "go", 3000, 3000},
        {"white, no level, time before the opponent's move", nullptr, 77, "force\ng8f6\ngo", 3000, 3000},
        {"white at the start, no level", nullptr, 0, "go", 75, 75},
    };
    for (const Case& c : cases) {
        SetUp();
        Run(std::string(c.level ? c.level : "st 1") + "\n" + Knights(c.played) + "time 3000\n");
        EXPECT_EQ(timePerMove, c.atTime) << c.what;
        const int before = pos.gameTop;
        Run(std::string(c.then) + "\n");
        EXPECT_EQ(pos.gameTop, before + (c.then[0] == 'g' ? 1 : 2)) << c.what << ": the engine moved";
        EXPECT_EQ(timePerMove, c.atSearch) << c.what;
    }
}

TEST_F(ClockCommandTest, LevelIsReadOrLeavesEverythingUnchanged) {
    struct Case {
        const char* line;
        int64_t budget;   // after "time 3000" at the start; -1 for a refused level
    } cases[] = {
        {"level 0 1 0", 2815 / 30},
        {"level 0 0:30 1", 2815 / 30 + 75},
        {"level 40 0:30 0.5", 2815 / 40 + 37},
        {"level 40 2.5 0", 2815 / 40},
        {"level 0 1:00 0.1", 2815 / 30 + 7},
        {"level", -1},
        {"level 40 5", -1},
        {"level -1 5 0", -1},
        {"level 40 x 0", -1},
        {"level 40 5 -1", -1},
        {"level 40 :30 0", -1},
        {"level 40 5: 0", -1},
        {"level 40 5:3x 0", -1},
    };
    for (const Case& c : cases) {
        timeControl = TimeControl{};
        testing::internal::CaptureStderr();
        RunCommand(c.line);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.budget < 0) {
            EXPECT_EQ(err, "# unknow: level\n") << c.line;
            EXPECT_EQ(timeControl.known, 0) << c.line;
            testing::internal::CaptureStderr();
            RunCommand("time 3000");
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(timePerMove, 75) << c.line;   // the 40-move rule
        } else {
            EXPECT_EQ(err, "") << c.line;
            RunCommand("time 3000");
            EXPECT_EQ(timePerMove, c.budget) << c.line;
        }
    }
    // the base stands for the clock until a "time" comes
    RunCommand("level 0 5 0");
    EXPECT_EQ(timePerMove, (30000 - 725) / 30);
    RunCommand("level 40 0:12 0");
    EXPECT_EQ(timePerMove, (1200 - 109) / 40);
    // "st" sets the budget itself, and no earlier clock overrides it
    RunCommand("time 3000");
    RunCommand("st 2");
    Run("go\n");
    EXPECT_EQ(timePerMove, 200);
}

}  // namespace
