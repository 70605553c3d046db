// The search clock. Time is kept in ticks of 1/100 s; the clock is read only
// on every 4096th node so that TimeCheck costs one increment and one test in
// the other calls. The front's poll is asked with the clock, so that a GUI
// can stop a search. Also the budget of one move under a time control.
#include "timer.h"

#include <algorithm>
#include <ctime>
#include <utility>


namespace {

constexpr uint64_t PollInterval = 4096;   // nodes between two clock readings
// a helper's, so that it sees the main search's stop within some tens of
// microseconds, even in a search that the main one ends at once
constexpr uint64_t HelperPollInterval = 256;
constexpr int64_t HardLimitPercent = 95;  // share of a move's budget a search may use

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
// and what the clock must still hold when a control's last move is made:
// the smaller of 1 s and 5 % of the control's time
constexpr int64_t ControlReserveMost = 100;     // 1/100 s
constexpr int64_t ControlReservePercent = 5;

int64_t testTick = -1;     // >= 0: every reading returns this value
StopPoll stopPoll = nullptr;       // the front's question, for the clocks it starts

}  // namespace

uint64_t TimerReadTick() {
    if (testTick >= 0) return uint64_t(testTick);
    // the monotonic clock: no wrap, no steps when the wall clock is set
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 100u + uint64_t(now.tv_nsec) / 10000000u;
}

void TimerSetTestClock(int64_t tick) { testTick = tick; }

// 95 % of the budget, truncated; kept clear of overflow for huge budgets.
// A budget below 0 stops the search at its first clock reading.
int64_t HardLimitOf(int64_t budget) {
    if (budget < 0) return 0;
    if (budget > INT64_MAX / HardLimitPercent) return budget / 100 * HardLimitPercent;
    return HardLimitPercent * budget / 100;
}

StopPoll TimerSetPoll(StopPoll poll) { return std::exchange(stopPoll, poll); }

void TimerSetHardLimit(SearchClock& clock, int64_t limit) { clock.hardLimit = limit; }

void TimerStart(SearchClock& clock, int64_t limit, uint64_t nodes) {
    clock.nodes = 0;
    clock.timeUp = 0;
    clock.hardLimit = limit;
    clock.nodeLimit = nodes;
    clock.poll = clock.sharedStop ? nullptr : stopPoll;
    clock.pollMask = (clock.sharedStop ? HelperPollInterval : PollInterval) - 1;
    clock.startTick = TimerReadTick();
    clock.lastTick = clock.startTick;
}

int TimeCheck(SearchClock& clock) {
    ++clock.nodes;
    if ((clock.nodes & clock.pollMask) != 0 || clock.timeUp) return clock.timeUp;
    clock.lastTick = TimerReadTick();
    // a clock that went back (or wrapped) restarts the count at 0
    if (clock.lastTick < clock.startTick) clock.startTick = clock.lastTick;
    if (clock.hardLimit != NoTimeLimit && int64_t(clock.lastTick - clock.startTick) >= clock.hardLimit)
        clock.timeUp = 1;
    if (clock.nodeLimit && clock.nodes >= clock.nodeLimit) clock.timeUp = 1;
    if (!clock.timeUp && clock.poll && clock.poll()) clock.timeUp = 1;
    if (clock.sharedStop) {
        // a helper: its main search counts these nodes in its lines
        clock.shownNodes->store(clock.nodes, std::memory_order_relaxed);
        if (clock.sharedStop->load(std::memory_order_relaxed)) clock.timeUp = 1;
    }
    return clock.timeUp;
}

uint64_t TimerElapsed(const SearchClock& clock) { return clock.lastTick - clock.startTick; }

int MovesToGo(int ownMoves, const TimeControl& control) {
    if (!control.known) return AssumedControlMoves - ownMoves % AssumedControlMoves;
    if (control.movesPerSession > 0) return control.movesPerSession - ownMoves % control.movesPerSession;
    return std::max(SuddenDeathFloor, SuddenDeathHorizon - ownMoves / 2);
}

int64_t ControlReserve(const TimeControl& control) {
    const int64_t base = std::clamp<int64_t>(control.base, 0, INT64_MAX / ControlReservePercent);
    return std::min(ControlReserveMost, base * ControlReservePercent / 100);
}

// Every budget leaves the reserve on the clock, so that the last move of a
// session, which may spend all the rest, still leaves it; a clock already
// below the reserve moves at once (an increment builds it up again).
int64_t MoveBudget(int32_t clock, int ownMoves, const TimeControl& control) {
    if (!control.known) return clock / MovesToGo(ownMoves, control);
    const int64_t left = std::max<int64_t>(clock, 0);
    const int64_t reserve = ControlReserve(control) + LatencyReserve + left / ReserveShareDivisor;
    const int64_t usable = std::max<int64_t>(left - reserve, 0);
    const int64_t budget = usable / MovesToGo(ownMoves, control) +
                           std::max<int64_t>(control.increment, 0) * IncrementSharePercent / 100;
    return std::min(budget, usable);
}
