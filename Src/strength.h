// Playing strength: a level in Elo that the engine plays down to, as the
// fronts set it (UCI_LimitStrength and UCI_Elo, the xboard options, the
// console's "strength"). A limited search is shallow, looks at several
// root moves and picks one of them, the better ones the likelier; it
// learns nothing. At full strength every search is the one it always was.
#pragma once

#include <cstdint>

#include "search.h"

constexpr int StrengthEloMin = 800;    // the weakest level
constexpr int StrengthEloMax = 1930;   // full strength, on stockfish's UCI_Elo scale at 10 s + 0.1 s
constexpr int StrengthMaxLines = 8;    // root moves a level may choose among

// What one level does: the search of each root line, the lines compared,
// and how far from the best move the choice may stray. Scores in the
// search's units (a thousandth of a pawn).
struct StrengthLevel {
    int depth;          // deepest iteration of each search
    uint64_t nodes;     // node budget of each search; 0 no budget
    int lines;          // root moves searched and compared, the best first
    int temperature;    // a move this much worse than the best is e times less likely
    int maxLoss;        // a move worse than the best by more is never chosen
};

// Whether the searches for a move are limited, and the level.
void StrengthSetLimited(int limited);
int StrengthLimited();
// The level in Elo, taken into StrengthEloMin .. StrengthEloMax; returns
// the level set.
int StrengthSetElo(int elo);
int StrengthElo();

// The parameters of a level (any Elo is taken into the range first).
StrengthLevel StrengthLevelOf(int elo);

// The index of the root line a level picks, given the lines' scores for
// the side to move, best first (count from 1), and a random number of 32
// bits: each line within maxLoss of the best has the weight
// exp(-loss / temperature). The first line when count is 1.
int StrengthChoose(const StrengthLevel& level, const int* scores, int count, uint32_t random);

// The random stream of the choice: a fixed seed makes the choices repeat
// (searchSeed, when it is set, seeds it at the first limited search).
void StrengthSeed(uint64_t seed);

// What the fronts call for the engine's move instead of SearchGame. At
// full strength, and for an analysis, it is SearchGame itself; at a
// limited strength the searches of the level within the caller's limits
// (clock, depth, nodes), the book as at full strength, nothing learned,
// and the chosen line reported as the search's result. A ponder search
// becomes a search of the level, which ends by itself.
int StrengthSearchRoot(Search& s, const SearchLimits& limits, const RootMoves& roots, SearchResult* result);
