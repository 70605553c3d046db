// The game in play: the record with its redo moves, force mode, the clock
// bookkeeping of the engine's moves and the engine's turn.
#include "play.h"

#include "game.h"
#include "learn.h"
#include "property.h"
#include "strength.h"
#include "utils.h"

#include <cstdint>
#include <cstring>

int forceMode = 0;          // 1: user moves are only recorded
int64_t timePerMove = 750;  // budget of one engine move, 1/100 s
TimeControl timeControl{};  // the last "level"; none at start-up
int64_t nodesPerSecond = 0; // "nps"; 0: the clock counts time
int budgetFixed = 0;        // 1 while a held "st" decides every move

namespace {

int32_t clockAtTime = 0;    // the engine's clock as the last "time" gave it
int clockGameTop = -1;      // the game's half-moves at that "time", -1 once a search used it
constexpr int FiftyMoveHalfMoves = 100;   // reversible half-moves that end the game

int levelOwnMoves = 0;      // the engine's own moves when the last "level" came

// The engine's own moves since the last level.
int MovesSinceLevel(int ownMoves) { return ownMoves > levelOwnMoves ? ownMoves - levelOwnMoves : 0; }

// At the start of the engine's search: when "time" came in the position the
// engine now moves in, its own moves are those of the side to move, half the
// half-moves played (for the side that moved second one fewer than the full
// moves begun). The clock serves one search.
void BudgetForSearch() {
    if (clockGameTop == GamePlies()) timePerMove = MoveBudget(clockAtTime, MovesSinceLevel(GamePlies() / 2), timeControl);
    clockGameTop = -1;
}

}  // namespace

namespace {

// Whether every castling right of the board has its king and rook on
// their first squares.
bool CastlingRightsPossible(Board& board) {
    const Position& p = board.pos;
    for (int colour : {White, Black}) {
        if ((p.castleRights & (1 << (2 * colour))) && !CanCastleQueenSide(board, colour)) return false;
        if ((p.castleRights & (1 << (2 * colour + 1))) && !CanCastleKingSide(board, colour)) return false;
    }
    return true;
}

}  // namespace

// The rights are judged before the new game record replaces the old one,
// so that a refused text leaves the whole game as it was.
int SetGuiPosition(const char* fen) { return SetFenPosition(fen, CastlingRightsPossible); }

bool MoveIsLegalHere(Move move) {
    ply = 0;
    char text[8];
    Move parsed = 0;
    return ParseMove(FormatMove(move, text), &parsed) && parsed == move;
}

// InsertMoveInGame gives up the redo moves itself. A full record sets its
// oldest moves aside first, so that the whole game can be taken back; a
// game of MaxGamePlies half-moves takes no more.
int RecordMove(Move move, int32_t score) {
    if (GamePlies() >= MaxGamePlies) return 0;
    SetOldestMovesAside();
    return InsertMoveInGame(move, score);
}

// At the board's first entry the half-moves set aside before it come back
// first, the redo moves moving up behind them. The move taken back becomes
// the record's first redo move; its score stays with its entry.
void UndoMove() {
    if (pos.gameTop < 1 && !RecallSetAsideMoves()) return;
    Move move = pos.moves[pos.gameTop - 1];
    // UnmakeMove takes back the entry gameTop + ply - 1
    pos.gameTop--;
    ply = 1;
    UnmakeMove(gameBoard, move);
    ply = 0;
    gameRecord.redo[pos.gameTop] = move;
}

void RedoMove() {
    if (pos.gameTop >= gameRecord.length) return;
    Move move = gameRecord.redo[pos.gameTop];
    if (!MoveIsLegalHere(move)) return;
    MakeMove(gameBoard, move);
    gameRecord.redo[pos.gameTop] = 0;
    pos.gameTop++;
    ply = 0;
}

void NewGame() {
    SetFenPosition(InitialFen);
    forceMode = 0;
    levelOwnMoves = 0;
}

// Walks back over the reversible moves (quiet, no pawn) that made the
// current position. keys[i] is the position after moves[i]; one counts as
// the same when reached by a reversible move itself (so no en-passant
// right can tell them apart), with the same side to move and the same
// castling rights (those before moves[i + 1]).
int DrawByRule() {
    const int last = pos.gameTop - 1;
    int run = 0, seen = 1;
    for (int i = last; i >= 0; --i) {
        const Move m = pos.moves[i];
        if (!IsQuiet(m) || MovePiece(m) == Pawn) break;
        run++;
        if (i < last && (last - i) % 2 == 0 && pos.keys[i] == pos.keys[last] &&
            pos.undo[i + 1].oldCastleRights == pos.castleRights)
            seen++;
    }
    if (run >= FiftyMoveHalfMoves) return FiftyMoveDraw;
    return seen >= 3 ? RepetitionDraw : NoRuleDraw;
}

bool HasLegalMove() {
    ply = 0;
    GenerateLegalMoves(gameBoard);
    return plyStart[1] > plyStart[0];
}

void SetTimeControl(const TimeControl& control) {
    timeControl = control;
    budgetFixed = 0;
    levelOwnMoves = MoveNumber(GamePlies());
}

// Full moves begun after gameTop half-moves: White's moves made so far.
int MoveNumber(int gameTop) {
    return gameTop == 0 ? 0 : (gameTop - 1) / 2 + 1;
}

// Counts how many of the engine's recorded scores in a row, walking back
// two half-moves at a time from scores[index], fell while the earlier score
// was at or below threshold.
int ResignCheck(int index, int threshold) {
    int count = 0;
    const int32_t* scores = gameRecord.scores;
    for (int i = index; i > 1 && i < GameSlots && scores[i] < scores[i - 2] && scores[i - 2] <= threshold; i -= 2)
        count++;
    return count;
}

// The engine's own moves are taken to be the full moves begun, which is
// right when "time" comes before the opponent's move, as GUIs send it;
// BudgetForSearch mends the count when the engine moves in this very
// position.
void SetBudgetFromClock(int32_t clock) {
    if (budgetFixed) return;
    timePerMove = MoveBudget(clock, MovesSinceLevel(MoveNumber(GamePlies())), timeControl);
    clockAtTime = clock;
    clockGameTop = GamePlies();
}

void SetBudgetFromClockBeforeReply(int32_t clock) {
    if (budgetFixed) return;
    timePerMove = MoveBudget(clock, MovesSinceLevel(MoveNumber(GamePlies() - 1)), timeControl);
    clockGameTop = -1;
}

void ForgetRedoMoves() {
    for (int i = pos.gameTop; i < gameRecord.length; i++) gameRecord.redo[i] = 0;
    gameRecord.length = pos.gameTop;
}

void SetFixedBudget(int64_t hundredths, int held) {
    timePerMove = hundredths;
    budgetFixed = held;
    clockGameTop = -1;   // no earlier clock overrides it
}

int SearchGame(Search& s, SearchLimits limits, const RootMoves& roots, SearchResult* result) {
    limits.bookMove = std::strcmp(PropertyGet("book move"), "auto") == 0;
    limits.playStyle = PlayStyleFromText(PropertyGet("play style"));
    const int found = SearchRoot(s, gameBoard, limits, roots, result);
    if (found && result->learnable) LearnStore(gameBoard, result->score, result->depth);
    return found;
}

int EngineTurn(SearchLimits limits, SearchResult* result, const int* abandoned) {
    BudgetForSearch();
    if (nodesPerSecond > 0) {
        const int64_t budget = timePerMove > 1 ? timePerMove : 1;
        limits.nodes = uint64_t(budget > INT64_MAX / nodesPerSecond ? INT64_MAX / 100 : nodesPerSecond * budget / 100);
        if (limits.nodes == 0) limits.nodes = 1;
    } else {
        limits.timed = 1;
        limits.budget = timePerMove;
        limits.hardLimit = HardLimitOf(timePerMove);
    }
    const int found = StrengthSearchRoot(SessionSearch(), limits, RootMovesLegal(gameBoard), result);
    ply = 0;
    if (!found) return 0;
    if (abandoned && *abandoned) return TurnAbandoned;
    return RecordMove(result->move, result->score) ? 1 : -1;
}
