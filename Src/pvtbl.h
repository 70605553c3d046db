// Principal-variation lines: the per-node line buffer and the root lines of
// one iteration.
#pragma once

#include "genmov.h"

// A PvLine is an array of PvLineSize moves indexed by ply: the node at ply p
// owns entries p on (its best move, then the continuation, ended by a 0).
constexpr int PvLineSize = 100;
// Highest index UpdatePv copies a continuation entry to; the terminator may
// still follow at the index after it.
constexpr int PvLastCopied = 95;

// Sets line[ply] = move, ply being the node's, and copies the child's
// continuation (child line from ply + 1 up to its 0, at most to index 95)
// behind it, ending the line with a 0 right after the copied part. Called
// when move raises the node's alpha.
void UpdatePv(int ply, Move* line, const Move* childLine, Move move);

#include <memory>

// The root lines of one iteration, oldest first: heap copies in a list.
struct RootLine;
struct RootLines {
    std::unique_ptr<RootLine> head;   // oldest root line of the iteration
    RootLine* tail = nullptr;         // newest one, where appends go
    int count = 0;                    // lines in the list
    RootLines();
    ~RootLines();
};

// Appends a heap copy of the root line (index 0 to its terminator, the copy
// zero-filled to PvLineSize) to the end of the root-line list.
void RootLinesAppend(RootLines& lines, const Move* line);
// Takes the oldest root line out of the list into out (PvLineSize moves) and
// frees its copy; 0 when the list is empty.
int RootLinesPop(RootLines& lines, Move* out);
// Number of root lines waiting in the list.
int RootLinesCount(const RootLines& lines);
// Frees every root line of the list.
void RootLinesClear(RootLines& lines);
