// The helper searches beside a main search: search objects of their own,
// each on a thread of its own, that search the main search's root at the
// same time and share the transposition table with it, so that the main
// search finds more of its tree stored. The main search alone reads the
// input, keeps the clock, reports, plays and is learned from.
#pragma once

#include <cstdint>

struct Search;
struct RootMoves;

constexpr int MaxSearchThreads = 64;          // threads of one search, the main one included
constexpr uint32_t HelperSeedStep = 0x9e3779b9u;   // a helper's seed: the main one's plus this per index

// The thread count a text names: digits only, 1 to MaxSearchThreads; -1 for
// anything else.
int SearchThreadsFromText(const char* text);
// From the next search on, the searches of main run on count threads, main
// itself included (1: main alone, as it always was): helper objects are
// made or given up to match, each new one's evaluation cache mapped and
// touched at once (16 MiB a helper). Between searches only, with the
// game's board set up.
void SetSearchThreads(Search& main, int count);
// The threads the searches of main run on, itself included.
int SearchThreads(const Search& main);

// A new search of main begins: the nodes of its helpers' last search no
// longer count. Nothing for a search without helpers.
void HelpersForget(Search& main);
// Starts main's helpers on main's position among the root moves, each with
// its own seed and without a clock, as main begins its iterations (after it
// cleared the table). Nothing for a search without helpers, nor for one
// whose limits ask for none (limits.helpers 0).
void HelpersStart(Search& main, const RootMoves& roots);
// Stops main's helpers and waits for their threads to end: done as main's
// iterations end, before its move is told. Nothing without helpers running.
void HelpersStop(Search& main);
// The nodes of main and of its helpers in the running search (each helper's
// as its last clock reading showed it), or in the last one once it ended.
uint64_t SearchNodes(const Search& s);
// Whether the helper of the index leaves out the iteration of depth: each
// helper skips its own pattern of depths, so that the helpers spread over
// more depths than the main search's. Never for index 0, the main search.
bool HelperSkipsDepth(int index, int depth);
