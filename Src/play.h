// The game in play: moves recorded, taken back and redone on the game
// board and its record, force mode, the clock of the engine's moves, and
// the engine's turn. The fronts drive it.
#pragma once

#include <cstdint>

#include "genmov.h"
#include "search.h"
#include "timer.h"

constexpr int32_t UserMoveScore = 1000001;   // the score recorded with a user's move
constexpr int ResignThreshold = -10000;      // scores at or below it may resign
constexpr int ResignStreak = 4;              // falling scores in a row that resign

extern int forceMode;             // 1: user moves are only recorded
extern int64_t timePerMove;       // budget of the engine's next move, 1/100 s
extern TimeControl timeControl;   // the last "level"; known 0 until one comes
extern int64_t nodesPerSecond;    // "nps": > 0 the clock counts nodes, not time
extern int budgetFixed;           // 1 after a held "st": clocks leave timePerMove alone until "level"

// What the game record shows about the end of the game by rule.
constexpr int NoRuleDraw = 0;
constexpr int FiftyMoveDraw = 1;   // 100 reversible half-moves in the record
constexpr int RepetitionDraw = 2;  // the position the third time, all seen in the record

// SetFenPosition for a position a GUI sends: castling rights whose king
// or rook is not on its first square are refused too, the previous
// position then kept as it was. 1 when the position was set.
int SetGuiPosition(const char* fen);

// Whether move is legal in the current position: its own text reads back
// as the same move. Runs the legality filter at ply 0 on the game board,
// whose trial moves leave the game record alone.
bool MoveIsLegalHere(Move move);
// Appends the move to the game with its score (the redo moves are given up)
// and plays it; 0 when the record refuses it.
int RecordMove(Move move, int32_t score);
// Takes back the last move, keeping it for redo; nothing at the game's start.
void UndoMove();
// Plays the next kept redo move again, when there is one and it is legal.
void RedoMove();
// A new game from the initial position, out of force mode.
void NewGame();

// A draw by rule the game record proves: only moves played since the
// start or the set-up count, so a FEN's half-move clock or a position
// before the first move are never relied on.
int DrawByRule();
// Whether the side to move has a legal move (fills ply 0's move list).
bool HasLegalMove();

// Full moves begun after gameTop half-moves.
int MoveNumber(int gameTop);
// Length of the falling-score streak ending at scores[index].
int ResignCheck(int index, int threshold);

// The engine's clock as a "time" command gives it: sets timePerMove from it
// and remembers it for the engine's move in this very position. Nothing
// while a fixed budget is held.
void SetBudgetFromClock(int32_t clock);
// A new time control ("level"): the moves to go count from the engine's own
// moves made when it came, so that a control sent again before every move
// means the moves from there. It ends a held fixed budget.
void SetTimeControl(const TimeControl& control);
// The clock of a "time" that came while the board stood one half-move
// ahead, on the reply a ponder search expected: timePerMove as that "time"
// would have set it before the reply.
void SetBudgetFromClockBeforeReply(int32_t clock);
// Gives up the kept redo moves (a trial move taken back leaves none).
void ForgetRedoMoves();
// A fixed budget for each move ("st"), overriding any clock given before;
// held, it also overrides every later clock until the next time control.
void SetFixedBudget(int64_t hundredths, int held = 0);
// One search of the game's position by s among the root moves, with the
// configured book use and play style ("book move", "play style"); its score
// and depth go into the learning tree when the search says they may. The
// fronts, the bench and the tools search through it. Returns result->found.
int SearchGame(Search& s, SearchLimits limits, const RootMoves& roots, SearchResult* result);
// The engine's turn: the search within limits (the clock fields filled from
// the budget), then the move recorded with its score. 1 and the move, or 0
// when there is no legal move, -1 when the record refuses it, and
// TurnAbandoned without recording the move when *abandoned became 1 during
// the search. Under "nps" the budget is a node count, the clock left out.
constexpr int TurnAbandoned = -2;
int EngineTurn(SearchLimits limits, SearchResult* result, const int* abandoned = nullptr);
