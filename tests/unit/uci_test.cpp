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

// Worked through the rule: a reserve of 0.25 s and a fiftieth of the
// clock, the rest over the moves to go (movestogo, or 30 falling to 20 in
// sudden death), plus three quarters of the increment.
TEST(UciClockBudget, FromTheGoFields) {
    const BudgetCase cases[] = {
        {"sudden death at the start", {60000, 0, 0}, 0, 0, 195},            // (6000 - 145) / 30
        {"overhead off the clock", {60000, 0, 0}, 0, 1000, 191},            // (5900 - 143) / 30
        {"sudden death late in the game", {60000, 0, 0}, 40, 0, 292},       // (6000 - 145) / 20
        {"moves to go", {60000, 0, 10}, 30, 0, 585},                        // (6000 - 145) / 10
        {"last move before the control", {60000, 0, 1}, 39, 0, 5855},       // all but the reserve
        {"increment", {10000, 100, 0}, 20, 0, 54},                          // 955 / 20 + 7
        {"no time left", {0, 100, 0}, 0, 0, 0},
        {"overhead beyond the clock", {30, 0, 0}, 0, 50, 0},
        {"negative clock", {-5, 0, 0}, 0, 0, 0},
        {"negative increment", {60000, -100, 0}, 0, 0, 195},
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
