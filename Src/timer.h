// The search clock: ticks of 1/100 s, node count and the hard time limit.
#pragma once

#include <cstdint>

extern uint64_t SearchNodes;   // TimeCheck calls since TimerStart
extern int TimeUp;             // 1 once the search must stop

// Starts the clock of a new search.
void TimerStart();
// Counts a node; every 4096th call reads the clock. Returns TimeUp.
int TimeCheck();
// Last clock reading minus start time, in hundredths of a second.
uint64_t TimerElapsed();

// Hundredths of a second of the wall clock: the milliseconds since the epoch
// taken modulo 2^32, divided by 10, so the count wraps about every 49.7 days.
uint64_t TimerReadTick();
// Makes every clock reading return tick (a test of the time rules without
// waiting); a negative tick goes back to the wall clock.
void TimerSetTestClock(int64_t tick);
