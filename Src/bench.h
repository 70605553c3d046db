// The bench: fixed-depth searches of built-in positions under fixed
// conditions (seed, table size, no book, one play style), so that their
// node total is a signature of the search; the speed is only reported.
// The engine's "bench" and the developer tool's run this same code.
#pragma once

#include <cstdint>

#include "search.h"

constexpr int DefaultBenchDepth = 8;
constexpr int MinBenchDepth = 2;

// What one run of the bench counted.
struct BenchTotal {
    uint64_t nodes = 0;   // nodes of every search, the signature
    uint64_t ms = 0;      // time spent in the searches
    uint64_t nps = 0;     // nodes per second of that time
};

// Reads a depth of the bench or of a fixed search: a whole number from
// MinBenchDepth to MaxIterationDepth, nothing else on it.
bool ParseBenchDepth(const char* text, int* depth);
// Start-up of a process of its own (the command line, the developer tool):
// attack tables, keys and the transposition table of the bench's size,
// evaluation tables, the initial position. False when the table cannot
// be had.
bool BenchInit();
// The fixed conditions of a search to depth: the seed, no clock, no book
// move, the "attack mid" style (set in the configuration store).
SearchLimits FixedSearchLimits(int depth);
// Searches every bench position to depth in this process, printing one
// line each (number, move, score, nodes, FEN), and adds up *total. The
// position, the table and the learning tree are left as the searches left
// them. False, with a line on standard error, when a position is refused.
bool RunBench(int depth, BenchTotal* total);
// The last line, as test runners read it: "Bench: <nodes> nodes <nps> nps".
void PrintBenchLine(const BenchTotal& total);
// "tolvarn bench [depth]": BenchInit, the bench to depth (nullptr: the
// default) and its last line; the exit status, 2 for a depth refused.
int BenchCommandLine(const char* depthText);
// The bench from within a session: run in a child process that starts from
// the state of a bench of its own (its own table, an empty learning tree,
// no expected line), so that its total is the signature, and that leaves
// the session's game, table, learning and options as they were. Prints the
// position lines and the last line; a SIGTERM or SIGHUP meanwhile ends the
// child at once. The child holds only the thread that forked it, so its
// searches run on that one. False when the child cannot be started or fails.
bool RunBenchApart(int depth);
