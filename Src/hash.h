// The transposition table and the memory for large tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genmov.h"

// What HashInit found.
constexpr int HashReady = 1;      // keys drawn, table made
constexpr int HashBadSize = 0;    // "hash size" out of range: nothing done
constexpr int HashNoMemory = -1;  // the table could not be had

// Draws the position keys (always the same) and sizes the table from "hash size".
int HashInit();
// Bytes of both halves of the table.
uint64_t HashBytes();
// Permille of the table in use by the current search, from a sample of
// the first slots (the "hashfull" of a UCI report).
int HashFull();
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
