// Static evaluation, piece-square tables, king safety and the table dump.
#pragma once

#include <cstdint>
#include <cstdio>

struct Board;

// a material balance this far outside the window is Evaluate's score as it is
constexpr int LazyMargin = 499;

// The attacks of one colour, as BuildAttackMaps finds them.
struct AttackSets {
    uint64_t count[4];     // the attack count of each square, bit by bit (count[0] the lowest bit)
    uint64_t byType[8];    // the squares a piece of each type attacks
    uint64_t any;          // the squares with a count above 0
    uint64_t twoOrMore;    // the squares with a count above 1
    // the squares attacked by a piece of cheapness class k or cheaper, for
    // k = 1 (king) up to 5 (pawn); bishops and knights are one class, 4.
    // cheaper[6] is empty.
    uint64_t cheaper[7];
};
// What BuildAttackMaps saw along the rays of each slider, for SliderScore:
// the free squares, and the lines that hold a piece other than a king or a
// pawn and behind it (past free squares) a piece of the other colour.
struct SliderLines {
    int mobility;
    int count;
    int8_t front[8];    // the first piece on the line
    int8_t behind[8];   // the enemy piece behind it
};
struct EvalCacheEntry;

// What the evaluation writes, one per search so that a search beside it
// evaluates on its own: the piece-square tables ScoreInit builds for the
// search's position, the attack sets and slider lines of the last position
// built in full, and the cache of recent full evaluations.
struct Evaluator {
    int32_t pieceSquare[2][8][64] = {};      // bonus by colour, piece type and square; types 0 and 7 stay 0
    AttackSets attacks[2] = {};              // of the last BuildAttackMaps
    SliderLines sliderLines[32] = {};        // by slot; valid for the sliders of the last BuildAttackMaps
    EvalCacheEntry* evalCache = nullptr;     // recent full evaluations by key hash, mapped by the first ScoreInit
    uint32_t evalCacheGeneration = 1;        // tables the live entries were computed with
    int32_t evalCacheTables[2][8][64] = {};  // copy of pieceSquare for that generation
    Evaluator() = default;
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;
    ~Evaluator();
};

// How much attacking material the opponent of colour still has, 0.0 .. 1.0.
double GamePhase(Board& board, int colour);
// Builds one piece table; returns the raw maximum before scaling.
uint32_t BuildPieceTable(int type, int colour, int scale, int32_t* table);
// Rebuilds every piece-square table for the material on the board.
void ScoreInit(Board& board, Evaluator& eval);
// Score of the position for the side to move; a position evaluated before
// with the same tables is answered from the evaluation cache (the attack
// sets then stay those of the last position built in full).
int Evaluate(Board& board, Evaluator& eval, int alpha, int beta);
// The same score computed afresh, bypassing the evaluation cache.
int EvaluateUncached(Board& board, Evaluator& eval, int alpha, int beta);
// Finds the attacks of both colours in the position.
void BuildAttackMaps(Board& board, Evaluator& eval);
// Attack count (bits 0-3) and attacker flags (pawn bit 15 down to king bit
// 10) of square for colour, from the last BuildAttackMaps.
int32_t AttackEntry(Evaluator& eval, int colour, int square);
// Mobility, x-ray and pin score of the slider on square (after BuildAttackMaps).
int SliderScore(Board& board, Evaluator& eval, int square, int type, int colour);
// King-safety term of colour (after BuildAttackMaps).
int KingSafety(Board& board, Evaluator& eval, int colour);
// Writes the twelve tables to "sctable.txt".
void DumpScoreTables(Evaluator& eval);
// Writes one table block (header line and eight rows) to an open file.
void DumpTable(std::FILE* file, const int32_t* table, int type, int colour);
