// Position keys: one random number per piece and square, whose XOR over the
// placement (with the en passant and side terms) is a position's hash key.
// The board keeps its key with them and the transposition table indexes by
// it; both read this table.
#pragma once

#include <cstdint>

// random keys indexed by colour * 8 + piece type and square
extern uint64_t HashKeyTable[16][64];

// Draws the keys from the random stream at seed 1, white's then black's,
// so that they are always the same whatever was drawn before: every learn
// file and saved game holds keys of these values.
void InitPositionKeys();
