// The search clock. Time is kept in ticks of 1/100 s; the clock is read only
// on every 4096th node so that TimeCheck costs one increment and one test in
// the other calls.
#include "timer.h"

#include <ctime>

#include "play.h"

uint64_t SearchNodes = 0;   // TimeCheck calls since TimerStart
int TimeUp = 0;             // 1 once the search must stop

namespace {

constexpr uint64_t PollInterval = 4096;   // nodes between two clock readings
constexpr int64_t HardLimitPercent = 95;  // share of timePerMove a search may use

uint64_t startTick = 0;    // reading at TimerStart, moved forward if the clock runs back
uint64_t lastTick = 0;     // the most recent reading
int64_t testTick = -1;     // >= 0: every reading returns this value

// 95 % of the allotment, truncated; kept clear of overflow for huge budgets
int64_t HardLimit() {
    if (timePerMove > INT64_MAX / HardLimitPercent) return timePerMove / 100 * HardLimitPercent;
    return HardLimitPercent * timePerMove / 100;
}

}  // namespace

uint64_t TimerReadTick() {
    if (testTick >= 0) return uint64_t(testTick);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint32_t ms = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec / 1000000));
    return ms / 10u;
}

void TimerSetTestClock(int64_t tick) { testTick = tick; }

void TimerStart() {
    SearchNodes = 0;
    TimeUp = 0;
    startTick = TimerReadTick();
    lastTick = startTick;
}

int TimeCheck() {
    ++SearchNodes;
    if (SearchNodes % PollInterval != 0 || TimeUp) return TimeUp;
    lastTick = TimerReadTick();
    // a clock that went back (or wrapped) restarts the count at 0
    if (lastTick < startTick) startTick = lastTick;
    if (int64_t(lastTick - startTick) >= HardLimit()) TimeUp = 1;
    return TimeUp;
}

uint64_t TimerElapsed() { return lastTick - startTick; }
