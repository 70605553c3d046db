// Static evaluation, piece-square tables, king safety and the table dump.
#pragma once

#include <cstdint>
#include <cstdio>

struct Board;

// a material balance this far outside the window is Evaluate's score as it is
constexpr int LazyMargin = 499;

extern int32_t pieceSquare[2][8][64];   // bonus by colour, piece type and square

// How much attacking material the opponent of colour still has, 0.0 .. 1.0.
double GamePhase(Board& board, int colour);
// Builds one piece table; returns the raw maximum before scaling.
uint32_t BuildPieceTable(int type, int colour, int scale, int32_t* table);
// Rebuilds every piece-square table for the material on the board.
void ScoreInit(Board& board);
// Score of the position for the side to move; a position evaluated before
// with the same tables is answered from the evaluation cache (the attack
// sets then stay those of the last position built in full).
int Evaluate(Board& board, int alpha, int beta);
// The same score computed afresh, bypassing the evaluation cache.
int EvaluateUncached(Board& board, int alpha, int beta);
// Finds the attacks of both colours in the position.
void BuildAttackMaps(Board& board);
// Attack count (bits 0-3) and attacker flags (pawn bit 15 down to king bit
// 10) of square for colour, from the last BuildAttackMaps.
int32_t AttackEntry(int colour, int square);
// Mobility, x-ray and pin score of the slider on square (after BuildAttackMaps).
int SliderScore(Board& board, int square, int type, int colour);
// King-safety term of colour (after BuildAttackMaps).
int KingSafety(Board& board, int colour);
// Writes the twelve tables to "sctable.txt".
void DumpScoreTables();
// Writes one table block (header line and eight rows) to an open file.
void DumpTable(std::FILE* file, const int32_t* table, int type, int colour);
