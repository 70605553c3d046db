// The transposition table and the memory for large tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genmov.h"

// The size codes of "hash size": halves of 2^(code/2) entries, 3 MB to 48 GB.
constexpr int MinHashSizeCode = 32, MaxHashSizeCode = 61;

// What HashInit found.
constexpr int HashReady = 1;      // keys drawn, table made
constexpr int HashSmaller = 2;    // keys drawn, a smaller table made: HashBytes tells its size
constexpr int HashBadSize = 0;    // a size code not from 32 to 61: nothing done
constexpr int HashNoMemory = -1;  // no memory for a larger table: the old one kept as it was

// Draws the position keys (always the same) and sizes the table from a
// size code, its pages touched at once so that the first search does not
// wait for them. The new table is had before the old one goes: when the
// memory is not there, a larger table than the old one is not made (the
// old one stays), and a table no larger than the old one, or the first
// table, is made as large as can be had, down to a smallest one that is
// always there.
int HashInit(int sizeCode);
// The number of a "hash size" text: one or two digits and nothing else,
// else -1.
int HashSizeCode(const char* text);
// Bytes of both halves of the table.
uint64_t HashBytes();
// Permille of the table in use by the current search, from a sample of
// the first slots (the "hashfull" of a UCI report).
int HashFull();
// Empties both halves of the table.
void HashClear();
// 1 when the stored entry settles the node; the stored move is written
// whenever the key matches.
int HashProbe(Board& board, int alpha, int beta, int depth, int* score, Move* move);
// Stores a finished node's result, subject to the replacement rule.
void HashStore(Board& board, int score, int beta, int depth, Move move);

// Zeroed memory for a large table probed at random: an anonymous mapping
// aligned to 2 MiB and offered to the kernel for huge pages, which spares
// the probes most of their address-translation misses. nullptr when the
// memory cannot be had.
void* TableAlloc(size_t bytes);
// Writes every page of a table of TableAlloc, so that the kernel backs it
// now; false when it cannot.
bool TableTouch(void* table, size_t bytes);
// Returns a table of TableAlloc with the size it was asked for.
void TableFree(void* table, size_t bytes);
