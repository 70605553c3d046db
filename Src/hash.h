// Position keys and the transposition table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genmov.h"

// random keys indexed by colour * 8 + piece type and square
extern uint64_t HashKeyTable[16][64];

// Draws the keys from rand() and sizes the table from "hash size"; ends the
// process with status 1 on a bad size or lack of memory.
void HashInit();
// Empties both halves of the table.
void HashClear();
// 1 when the stored entry settles the node; the stored move is written
// whenever the key matches.
int HashProbe(int alpha, int beta, int depth, int* score, Move* move);
// Stores a finished node's result, subject to the replacement rule.
void HashStore(int score, int beta, int depth, Move move);

// Zeroed memory for a large table probed at random: an anonymous mapping
// aligned to 2 MiB and offered to the kernel for huge pages, which spares
// the probes most of their address-translation misses. nullptr when the
// memory cannot be had.
void* TableAlloc(size_t bytes);
// Returns a table of TableAlloc with the size it was asked for.
void TableFree(void* table, size_t bytes);
