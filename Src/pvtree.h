// The principal-variation tree: the best lines of a search merged into one
// tree of moves, which the move ordering follows first.
#pragma once

#include "genmov.h"

constexpr int PvTreePoolSize = 10000;   // nodes available to one search
constexpr int PvTreeMaxLine = 80;       // moves of one line merged at most

// One move of the tree: its siblings follow through next, the moves tried
// after it through firstChild. Sibling lists are ordered by recency.
struct PvNode {
    Move move;
    PvNode* next;
    PvNode* firstChild;
};

// The tree of one search: its nodes come from a fixed pool.
struct PvTree {
    PvNode pool[PvTreePoolSize];   // every node of the tree
    int used = 0;                  // nodes handed out, 0 .. PvTreePoolSize
    PvNode* rootList = nullptr;    // head of the root's child list
};

// Empties the pool: no node in use and an empty root list; a node is blank
// when it is handed out.
void PvTreeClear(PvTree& tree);
// Puts a new node for move at the front of the root list; 0 when the pool
// is used up.
int PvTreePushRoot(PvTree& tree, Move move);
// Merges a zero-terminated line (at most its first 80 moves) that starts at
// the root: each move found is brought to the front of its sibling list,
// each move missing gets a new node there. When the pool is used up the
// merge ends at that move.
void PvTreeInsert(PvTree& tree, const Move* line);
// Follows n moves from the root and returns the child list of the node
// reached (the root list for n = 0), or nullptr when the line leaves the tree.
const PvNode* PvTreeFind(const PvTree& tree, const Move* moves, int n);
// Nodes handed out since the last PvTreeClear.
int PvTreeUsed(const PvTree& tree);
