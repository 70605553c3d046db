// The budget of a move from the clock fields of a UCI "go".
#include <gtest/gtest.h>

#include <cstdint>

#include "uci.h"

namespace {

struct BudgetCase {
    const char* name;
    UciClock clock;
    int ownMoves;
    int64_t overheadMs;
    int64_t budget;   // 1/100 s
};

// Worked through the rule: a reserve of the smaller of 1 s and 5 % of the
// clock, 0.25 s and a fiftieth of the clock, the rest over the moves to go
// (movestogo, or 30 falling to 20 in sudden death), plus three quarters of
// the increment.
TEST(UciClockBudget, FromTheGoFields) {
    const BudgetCase cases[] = {
        {"sudden death at the start", {60000, 0, 0}, 0, 0, 191},            // (6000 - 245) / 30
        {"overhead off the clock", {60000, 0, 0}, 0, 1000, 188},            // (5900 - 243) / 30
        {"sudden death late in the game", {60000, 0, 0}, 40, 0, 287},       // (6000 - 245) / 20
        {"moves to go", {60000, 0, 10}, 30, 0, 575},                        // (6000 - 245) / 10
        {"last move before the control", {60000, 0, 1}, 39, 0, 5755},       // all but the reserve
        {"increment", {10000, 100, 0}, 20, 0, 52},                          // (1000 - 95) / 20 + 7
        {"no time left", {0, 100, 0}, 0, 0, 0},
        {"overhead beyond the clock", {30, 0, 0}, 0, 50, 0},
        {"negative clock", {-5, 0, 0}, 0, 0, 0},
        {"negative increment", {60000, -100, 0}, 0, 0, 191},
    };
    for (const BudgetCase& c : cases)
        EXPECT_EQ(UciClockBudget(c.clock, c.ownMoves, c.overheadMs), c.budget) << c.name;
}

// A clock beyond 32 bits of hundredths is taken as the most the rule can hold.
TEST(UciClockBudget, HugeClockStaysPositive) {
    const int64_t budget = UciClockBudget({int64_t(1) << 50, 0, 0}, 0, 0);
    EXPECT_GT(budget, 0);
    EXPECT_LE(budget, int64_t(INT32_MAX) / 30);
}

}  // namespace
