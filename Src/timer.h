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
