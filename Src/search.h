// Search driver, principal and quiescence search, move ordering.
#pragma once

#include <cstdint>

#include "genmov.h"

extern Move searchMove;     // best root move of the current search
extern int searchScore;     // its score for the side to move at the root
extern int searchDepth;     // the depth it was reported at
extern int PlayStyle;       // 0 attack low, 1 attack mid, 2 attack high, 3 norm, 4 min max

// Finds the engine's move for the current position: 1 and the move in *move,
// or 0 when the side to move has no legal move.
int SearchRoot(Move* move);
