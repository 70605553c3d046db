// The search clock. Time is kept in ticks of 1/100 s; the clock is read only
// on every 4096th node so that TimeCheck costs one increment and one test in
// the other calls. The input is looked at with the clock, so that a GUI can
// stop a search. Also the budget of one move under a time control.
#include "timer.h"

#include <algorithm>
#include <ctime>

#include "input.h"
#include "play.h"

uint64_t SearchNodes = 0;   // TimeCheck calls since TimerStart
int TimeUp = 0;             // 1 once the search must stop

namespace {

constexpr uint64_t PollInterval = 4096;   // nodes between two clock readings
constexpr int64_t HardLimitPercent = 95;  // share of timePerMove a search may use

// a sudden-death game spreads the clock over a horizon of moves: 30 at the
// start, one less every second move, never below 20, so no move takes more
// than a twentieth of the clock, increment aside
constexpr int SuddenDeathHorizon = 30;
constexpr int SuddenDeathFloor = 20;
constexpr int64_t IncrementSharePercent = 75;   // share of the increment spent at once
// kept off every budget under a level: pipe and GUI latency, the time from
// one clock reading (4096 nodes) to the next, the 1/100 s tick
constexpr int64_t LatencyReserve = 25;          // 1/100 s
constexpr int64_t ReserveShareDivisor = 50;     // and a fiftieth of the clock

uint64_t startTick = 0;    // reading at TimerStart, moved forward if the clock runs back
uint64_t lastTick = 0;     // the most recent reading
int64_t testTick = -1;     // >= 0: every reading returns this value
int noLimit = 0;           // 1: the clock never stops this search

// 95 % of the allotment, truncated; kept clear of overflow for huge budgets
int64_t HardLimit() {
    if (timePerMove > INT64_MAX / HardLimitPercent) return timePerMove / 100 * HardLimitPercent;
    return HardLimitPercent * timePerMove / 100;
}

}  // namespace

uint64_t TimerReadTick() {
    if (testTick >= 0) return uint64_t(testTick);
    // the monotonic clock: no wrap, no steps when the wall clock is set
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 100u + uint64_t(now.tv_nsec) / 10000000u;
}

void TimerSetTestClock(int64_t tick) { testTick = tick; }

void TimerStart(int unlimited) {
    SearchNodes = 0;
    TimeUp = 0;
    noLimit = unlimited;
    startTick = TimerReadTick();
    lastTick = startTick;
}

int TimeCheck() {
    ++SearchNodes;
    if (SearchNodes % PollInterval != 0 || TimeUp) return TimeUp;
    lastTick = TimerReadTick();
    // a clock that went back (or wrapped) restarts the count at 0
    if (lastTick < startTick) startTick = lastTick;
    if (!noLimit && int64_t(lastTick - startTick) >= HardLimit()) TimeUp = 1;
    if (!TimeUp && InputPoll()) TimeUp = 1;
    return TimeUp;
}

uint64_t TimerElapsed() { return lastTick - startTick; }

int MovesToGo(int ownMoves, const TimeControl& control) {
    if (!control.known) return AssumedControlMoves - ownMoves % AssumedControlMoves;
    if (control.movesPerSession > 0) return control.movesPerSession - ownMoves % control.movesPerSession;
    return std::max(SuddenDeathFloor, SuddenDeathHorizon - ownMoves / 2);
}

int64_t MoveBudget(int32_t clock, int ownMoves, const TimeControl& control) {
    if (!control.known) return clock / MovesToGo(ownMoves, control);
    const int64_t left = std::max<int64_t>(clock, 0);
    const int64_t reserve = std::min(LatencyReserve + left / ReserveShareDivisor, left / 2);
    const int64_t usable = left - reserve;
    const int64_t budget = usable / MovesToGo(ownMoves, control) +
                           std::max<int64_t>(control.increment, 0) * IncrementSharePercent / 100;
    return std::min(budget, usable);
}
