// The search clock: ticks of 1/100 s, node count, the hard time and node
// limits, and the budget of one move under a GUI's time control.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int64_t NoTimeLimit = -1;   // a search the clock never stops

// The clock of one search: its node count, whether it must stop, its
// readings and its limits. Each search owns one, so that a search beside
// it counts its own nodes.
struct SearchClock {
    uint64_t nodes = 0;               // TimeCheck calls since TimerStart
    int timeUp = 0;                   // 1 once the search must stop
    uint64_t startTick = 0;           // reading at TimerStart, moved forward if the clock runs back
    uint64_t lastTick = 0;            // the most recent reading
    int64_t hardLimit = NoTimeLimit;  // hundredths this search may take
    uint64_t nodeLimit = 0;           // nodes this search may count, 0 without a limit
    int (*poll)() = nullptr;          // the front's question at each reading, taken at TimerStart
    uint64_t pollMask = 4095;         // a reading when the count has these bits clear, set at TimerStart
    // a helper's clock, beside a main search on another thread: the main
    // search's stop, read at each reading, and where the node count is
    // shown to the main search then; both null for a search of its own
    const std::atomic<int>* sharedStop = nullptr;
    std::atomic<uint64_t>* shownNodes = nullptr;
};

// Starts the clock of a new search: it stops once hardLimit hundredths have
// passed (never with NoTimeLimit), or once nodeLimit nodes are counted (0:
// no limit; seen at the clock readings, so up to 4095 nodes late). The clock
// asks the poll set by TimerSetPoll, unless it is a helper's (its shared
// stop set), which asks none: only the main search reads the input.
void TimerStart(SearchClock& clock, int64_t hardLimit = NoTimeLimit, uint64_t nodeLimit = 0);
// Sets the hard limit of the running search, counted from its start (a
// ponder hit); the next clock reading applies it.
void TimerSetHardLimit(SearchClock& clock, int64_t hardLimit);
// Counts a node; every 4096th call reads the clock and asks the clock's
// poll whether the search must stop (a helper's clock, every 256th, shows
// its count and reads the shared stop instead). Returns timeUp.
int TimeCheck(SearchClock& clock);
// The question a clock reading asks (the front looks at its input); 1
// stops the search. Null: nothing but the limits stops it. The clocks
// started from now on ask it. Returns the question asked until now.
using StopPoll = int (*)();
StopPoll TimerSetPoll(StopPoll poll);
// The hard limit of a move's budget: 95 % of it, so that the search ends
// before the budget does.
int64_t HardLimitOf(int64_t budget);
// Last clock reading minus start time, in hundredths of a second.
uint64_t TimerElapsed(const SearchClock& clock);

// Hundredths of a second of the system's monotonic clock, in 64 bits: the
// count never wraps and does not jump when the wall clock is set.
uint64_t TimerReadTick();
// Makes every clock reading return tick (a test of the time rules without
// waiting); a negative tick goes back to the monotonic clock.
void TimerSetTestClock(int64_t tick);

// ---------------------------------------------------------------------------
// time controls

// A time control as "level" gives it. Without one (known 0) the engine
// assumes 40 moves in the time left, the control repeating every 40 moves.
struct TimeControl {
    int known;              // 1 once a "level" was read
    int movesPerSession;    // moves to make in each session; 0 for the whole game
    int64_t base;           // time of a session, 1/100 s
    int64_t increment;      // time added after each move, 1/100 s
};

constexpr int AssumedControlMoves = 40;   // the control assumed without a level

// Moves the clock must last for after ownMoves moves of the engine's own
// in the game: to the end of the session, or for a game without sessions a
// horizon that shrinks with the game but never below a floor.
int MovesToGo(int ownMoves, const TimeControl& control);
// What the clock keeps when a control's last move is made, 1/100 s: the
// smaller of 1 s and 5 % of the control's base time.
int64_t ControlReserve(const TimeControl& control);
// The budget of the engine's next move, 1/100 s, with clock hundredths on
// its clock after ownMoves moves of its own. Without a level the clock over
// the moves to go, in 32-bit division; with one, the clock less a reserve
// (the control's reserve, latency and a fiftieth of the clock) over the
// moves to go, plus most of the increment, never more than the clock less
// the reserve (0 when the clock holds no more than the reserve).
int64_t MoveBudget(int32_t clock, int ownMoves, const TimeControl& control);
