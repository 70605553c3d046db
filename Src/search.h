// Search driver, principal and quiescence search, move ordering.
#pragma once

#include <cstdint>

#include "genmov.h"
#include "pvtbl.h"
#include "pvtree.h"
#include "random.h"
#include "score.h"
#include "timer.h"

// ---------------------------------------------------------------------------
// scores and limits

constexpr int IllegalScore = 1000000;   // minus ply: the king of the other side can be taken
constexpr int MateScore = 999999;       // ply minus this: the side to move is mated
constexpr int MateBound = 999900;       // beyond it a score is a mate; the driver's window
constexpr int DrawScoreEngine = -8;     // repetition or fifty-move draw, engine to move
constexpr int MaxSearchPly = 96;        // nodes beyond this ply only evaluate
constexpr int MaxIterationDepth = 90;   // deepest iteration of a search
constexpr int MaxMultiPv = 8;           // most root lines one search finds and reports

// Full moves to the mate of a mate score: to give it (score > MateBound) or
// to suffer it (score < -MateBound).
constexpr int MateMoves(int score) { return (MateScore - (score < 0 ? -score : score) + 1) / 2; }
static_assert(MateMoves(MateScore - 1) == 1 && MateMoves(MateScore - 3) == 2 && MateMoves(2 - MateScore) == 1);

// ---------------------------------------------------------------------------
// the driver

// What a root line is to its reader. The driver's reporting decides it in
// one place: a GUI shows only exact and current results, each once, then
// the final one.
constexpr int RootNew = 0;      // an exact result: depth, move, score or line differ from the last one
constexpr int RootRepeat = 1;   // exact, but the last result again (nodes and time aside)
constexpr int RootBound = 2;    // no root score: a fail high, or a move below one found at this depth
constexpr int RootStale = 3;    // a new result, but a command waits that takes the board elsewhere
constexpr int RootFinal = 4;    // the search's result as it ends, before its move is played
constexpr int RootNoMove = 5;   // the side to move is mated or stalemated: the score at once
constexpr int RootBook = 6;     // the book's move, played without a search

// A root line, as the search reports it to its caller: every new best root
// line as it is found (RootNew to RootStale), then what ends the search
// (RootFinal, RootNoMove or RootBook).
struct SearchLine {
    int depth;          // nominal depth of the iteration
    int score;          // for the side to move at the root
    uint64_t elapsed;   // hundredths of a second since the search began
    uint64_t nodes;     // nodes counted so far
    const Move* line;   // the line, zero-terminated
    int kind;           // RootNew ... RootBook
    int exact;          // 1: score is the root's score (a RootFinal may have none)
    int multipv = 1;    // which of the search's lines: 1 the best, then 2 ... limits.multiPv
};

// What one search may do; its caller fills it in.
struct SearchLimits {
    int depth = MaxIterationDepth;   // deepest iteration; below 2, that one depth
    int timed = 0;                   // 1: the budget and the hard limit apply
    int64_t budget = 0;              // 1/100 s: no iteration beyond the fifth starts once 1.2 x elapsed exceeds it
    int64_t hardLimit = 0;           // 1/100 s: the search stops there
    uint64_t nodes = 0;              // stop after about this many nodes; 0 no limit
    int mate = 0;                    // stop once a mate in at most this many moves is found; 0 never
    int infinite = 0;                // analysis: no clock, no book move, nothing learned
    int ponder = 0;                  // thinking on the opponent's time: as infinite until SearchPonderHit
    int learn = 1;                   // 1: the root's result goes into the learning tree
    int book = 1;                    // 1: a book move may be played where bookMove allows it
    int bookMove = 0;                // the configured book use: 1 ("auto") lets the book answer
    int playStyle = -1;              // the configured play style (0 .. 4); -1: none known, the one in force stays
    int multiPv = 1;                 // root lines found each iteration, 1 .. MaxMultiPv; above 1 each
                                     // completed iteration reports its lines together
    int helpers = 1;                 // 0: no helper threads beside this search, whatever their count
    void (*report)(const SearchLine&) = nullptr;   // told of each new best root line
    int (*stale)() = nullptr;   // asked before a new result is told: 1 when a waiting command makes it stale
};

// A list of root moves: the moves a search may play.
struct RootMoves {
    Move move[MaxMovesPerPly];
    int count = 0;
};
// Every legal move of the board's position, in generation order.
RootMoves RootMovesLegal(Board& board);

// One root line of a result: a root move, its score, its depth and line.
struct ResultLine {
    Move move = 0;
    int score = 0;            // for the side to move at the root
    int depth = 0;            // the depth it was found at
    int exact = 0;            // 1: score is the root's score
    Move pv[PvLineSize] = {}; // the line, move first, zero-terminated
};

// What one search gives back to its caller, which decides what to play,
// learn and print.
struct SearchResult {
    int found = 0;            // 1: move is the search's move; 0: no legal root move
    Move move = 0;            // the move to play (a book move, or the best root move)
    int score = 0;            // its score for the side to move at the root
    int depth = 0;            // the depth it was found at (0: book, or no line reported)
    int exact = 0;            // 1: score is the root's score
    Move pv[PvLineSize] = {}; // its line, zero-terminated
    uint64_t nodes = 0;       // nodes searched
    int stopped = 0;          // 1: the clock, the node limit or the caller ended it
    int styleUnknown = 0;     // 1: no known "play style" was found (the one in force was used)
    int playStyle = 1;        // the play style searched with
    int learnable = 0;        // 1: score and depth may go into the learning tree (the caller stores them)
    // The search's best root lines, distinct moves: lines[0] is move, score,
    // depth and pv above; with limits.multiPv above 1 the next best follow,
    // by score, from the last iteration that found them. As many as asked
    // and the root moves allow (fewer when the search stopped early); 0
    // when no move was found.
    int lineCount = 0;
    ResultLine lines[MaxMultiPv];
};

struct HelperPool;

// One search's own state: what the driver and the node procedures read and
// write, and what one search leaves to the next (history, the line expected).
// The caller makes it once and reuses it for the searches of one session.
struct Search {
    Board board;              // the search's own board, set from the game's as a search begins
    SearchLimits limits;      // the limits of the running search
    SearchClock clock;        // its clock and node count
    RandomStream random;      // its random numbers: the root's order and the book's choice
    Evaluator eval;           // its piece-square tables, evaluation scratch and evaluation cache
    int running = 0;          // 1 while a search runs
    int helperIndex = 0;      // 0: a main search; 1 ..: a helper beside one, on a thread of its own
    HelperPool* helpers = nullptr;   // a main search's helpers (SetSearchThreads), or none
    int iterationDepth = 0;   // nominal depth of the current iteration
    int engineSide = 0;       // colour to move at the root
    int nullMoveEnabled = 0;  // null moves allowed in this search
    int inNullMove = 0;       // 1 while the subtree below a null move is searched
    int inReducedSearch = 0;  // 1 while a reduced search of a late move runs
    int styleUnknown = 0;     // 1: the last search found no known "play style"
    int playStyle = 1;        // 0 attack low, 1 attack mid, 2 attack high, 3 norm, 4 min max
    Move rootPv[MaxPly] = {}; // the root's principal-variation line

    // the root's best so far: the move, its score and depth
    Move bestMove = 0;
    int bestScore = 0;
    int bestDepth = 0;

    // with limits.multiPv above 1: the line being searched (0 the best, k
    // the best of the root moves lines 0 .. k-1 left), the further lines of
    // the current iteration, and those of the last iteration that found
    // them all (line 0 included)
    int pvIndex = 0;
    ResultLine lines[MaxMultiPv];
    ResultLine doneLines[MaxMultiPv];
    int doneCount = 0;

    // move ordering
    int32_t moveScore[MoveStackSize] = {};   // ordering scores parallel to moveStack
    int32_t historyTable[2][8][64] = {};     // quiet-move credit by colour, piece, to-square
    Move killerMove[MaxPly] = {};            // last alpha-raising move per ply
    Move bestAtPly[MaxPly] = {};             // best move of the last line update per ply

    PvTree tree;              // the best lines of this search, merged
    RootLines rootLines;      // the root lines of the running iteration

    // What the reporting knows of the root lines: the last line (the
    // search's move), the last exact result given, and the highest fail
    // high of the current depth.
    Move lastLine[PvLineSize] = {};   // the line of the last root report
    int lastExact = 0;                // 1: its score is the root's score
    Move givenLine[PvLineSize] = {};  // the line of the last RootNew
    int givenDepth = -1;              // its depth; -1 before the first
    int givenScore = 0;
    int boundDepth = -1;              // the depth of bound
    int bound = 0;                    // the highest fail high at boundDepth

    // kept from one search to the next
    Move bestLine[GameSlots] = {};    // game moves, then the last reported root line
    uint64_t savedStartKey = 0;       // startKey of the game bestLine belongs to
};

// The session's search object, which the fronts share.
Search& SessionSearch();

// Finds the engine's move for the game's position among the root moves,
// within the limits, into *result: found 1 and the move, or found 0 when
// the side to move has no legal move (or none of the root moves is legal).
// Returns result->found.
int SearchRoot(Search& s, const Board& game, const SearchLimits& limits, const RootMoves& roots, SearchResult* result);
// The running search is given up (its caller will not play its move): it
// learns nothing. Nothing outside a search.
void SearchAbandon(Search& s);
// The opponent played the move a ponder search expected: from now on the
// search is the engine's own, with that budget and hard limit counted from
// its start, and its result is learned. Nothing outside a ponder search.
void SearchPonderHit(Search& s, int64_t budget, int64_t hardLimit);
// The reply the last search expects, when the game has followed its line
// up to now; 0 otherwise (the move may not be legal here).
Move SearchExpectedReply(const Search& s, const Board& game);
// Forgets the line expected from the last search.
void SearchForgetLine(Search& s);
// The name of a play style, as the configuration writes it.
const char* PlayStyleText(int style);

// ---------------------------------------------------------------------------
// settings

// A fixed seed for the random generator instead of the time; -1 (the
// default) takes the time. Tests and tools set it.
extern int64_t searchSeed;

// ---------------------------------------------------------------------------
// move ordering

constexpr int32_t HistoryMax = 32000;

// The staged move source of one node; all zeros, then onTree, hashMove and
// firstMove filled in, before the first NextMove call.
struct MovePicker {
    int stage;                  // 0 .. 7
    int next;                   // index in moveStack of the next move to hand out
    int end;                    // end of the stretch being handed out
    int sorted;                 // the stretch was sorted in one go
    int fromList;               // output: the move came from firstMove or the tree
    int onTree;                 // input: the node lies on a line of the tree
    Move hashMove;              // input: the transposition-table move, or 0
    Move killer;                // killerMove of this ply, taken at stage 3
    Move best;                  // bestAtPly of this ply, taken at stage 3
    const PvNode* treeChild;    // next tree child to offer, or nullptr
    Move firstMove;             // input: a move to hand out before all others
};

// Hands out the next move of the current ply's list: the first move, the
// tree's moves, the scored moves (captures, promotions, hash and killer
// moves), then the quiet moves by history. 0 when none is left; at ply 0
// nothing follows the tree's moves.
int NextMove(Search& s, MovePicker* picker, Move* move);
// Sorts moveStack[first..last] with their scores, highest score first.
void SortMoves(Search& s, int first, int last);
// Brings the highest-scored move of moveStack[first..end-1] (the first of
// equal maxima) to position first, with its score.
void PickBest(Search& s, int first, int end);
// Credits the best move of a finished node in the history table.
void HistoryUpdate(Search& s, Move move, int score, int beta);
// Prepares the history table for a search: clear = 1 empties it, clear = 0
// compresses the entries above the average to 1 or 2.
void HistoryPrepare(Search& s, int clear);

// ---------------------------------------------------------------------------
// the searches

// Whether the current position repeats one of the line (or, the second time,
// one of the game before the root) with the same side to move and the same
// castling rights, or ends 100 reversible half-moves (fifty moves by each
// side).
int IsRepetition(Board& board);
// Captures and promotions from the current position, standing pat on the
// evaluation.
int Quiesce(Search& s, int alpha, int beta);
// A node that may lie on the principal variation (the root included).
int PvSearch(Search& s, int alpha, int beta, int depth, int inCheck, Move* pv, int onTree, Move firstMove);
// Any other node: null move, late-move reductions, hash cut-offs.
int NodeSearch(Search& s, int alpha, int beta, int depth, int inCheck, Move* pv, int afterNull, int onTree,
               int allowNull, Move firstMove);
// Records a new best root line of the root's window below beta: the root's
// best move, score and depth, the line kept for the next search and merged
// into the tree after the iteration; then reports it.
void RootLineFound(Search& s, int score, int beta, Move move, int depth, const Move* line);
// Tells the caller's reporter of a new best root line, found with the
// root's window below beta, and what kind of line it is. It decides
// nothing: the root node keeps its best move itself.
void ReportRootLine(Search& s, int score, int beta, int depth, const Move* line);
// Sets the search's play style from its limits' playStyle; 0 when they
// name no style (the style then stays as it was).
int SelectPlayStyle(Search& s);
// The play style a configuration text names exactly, -1 when it names none.
int PlayStyleFromText(const char* text);
