// The UCI front: the commands of a UCI host (Cute Chess, Arena, polyglot,
// lichess-bot...) turned into calls of the game and the search, and the
// search's reports turned into "info" and "bestmove" lines.
#pragma once

#include <cstdint>

#include "input.h"

// The clock fields of "go" for the side to move, in milliseconds.
struct UciClock {
    int64_t time = -1;      // on the clock; -1: not given
    int64_t increment = 0;  // added after each move
    int movesToGo = 0;      // moves to the next control; 0: not given
};

// The budget of one move in hundredths of a second: the same rule as a
// level and a "time" of xboard (MoveBudget), the control built from the
// fields, with overheadMs kept off the clock for the host and the pipe.
// ownMoves is the engine's moves in the game so far.
int64_t UciClockBudget(const UciClock& clock, int ownMoves, int64_t overheadMs);

// The session after the first line "uci" (line holds it): commands until
// "quit" or the end of input. Standard output carries only UCI lines.
void UciSession(LineReader& reader, char* line);
