// FEN setup, move text, the game record, number text and the search output
// line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genmov.h"

// The game's board: the record the fronts show, play on and save, set up
// from FEN here. A search copies it and never writes it.
extern Board gameBoard;

// Half-moves a full board sets aside at once: the oldest ones, so that the
// board keeps the last 200 for undo and for the repetition and fifty-move
// rules, which look back 100 half-moves at most; and how many such blocks
// a whole game can fill.
constexpr int ForgottenMoves = MaxGameMoves - 200;
constexpr int SetAsideBlocks = MaxGamePlies / ForgottenMoves;

// The game beside its board: what the board does not need to make, unmake
// and judge repetitions. The moves played since the board's first entry
// are the board's own (gameBoard.pos.moves[0 .. gameTop-1], with their
// keys and undo entries); the record holds the moves kept for redo, the
// score of every move, and the older half-moves set aside when the board's
// entries filled. Only the game operations below and in play.h (record,
// undo, redo, a new game, a FEN setup, a load) write it; a trial move on
// the game board, a search's copy of the board, never reach it.
struct GameRecord {
    int32_t length;               // the board's entries plus the redo moves: gameTop .. length-1 are redo
    Move redo[GameSlots];         // redo[i] the move of entry i, for gameTop <= i < length
    int32_t scores[GameSlots];    // score given with the move of entry i; UserMoveScore for a user's move

    // the half-moves set aside, oldest first, as the board held them; block
    // b holds half-moves b * ForgottenMoves onward, with the board's start
    // key and en-passant square before them
    struct SetAside {
        int32_t plies;
        Move moves[MaxGamePlies];
        uint64_t keys[MaxGamePlies];
        UndoEntry undo[MaxGamePlies];
        int32_t scores[MaxGamePlies];
        uint64_t startKey[SetAsideBlocks];
        int32_t epSquare[SetAsideBlocks];
    } setAside;
};

// The game in play: the record beside gameBoard.
extern GameRecord gameRecord;

inline constexpr const char* InitialFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Builds the whole position from FEN text (placement, side, castling, en
// passant) and starts a game record of its own. Returns 1, or 0 with the
// previous board restored byte for byte and the game record untouched; a
// position whose side not to move stands in check is refused (the attack
// tables must be built first), and so is one that accept, when given,
// refuses.
int SetFenPosition(const char* text, bool (*accept)(Board&) = nullptr);
// SetFenPosition of the standard initial position.
int SetInitialPosition();
// Square number of a two-character name such as "e3", or -1.
int SquareFromName(const char* text);

// Finds the legal move named by coordinate text ("e2e4", "e7e8n", "o-o").
int ParseMove(const char* text, Move* out);
// Coordinate text of a move; with a null buffer a static one is used.
char* FormatMove(Move move, char* buffer);
// Appends a legal move to the game and plays it, after checking that making
// and unmaking it restores the record. A record that holds 400 half-moves
// first forgets its oldest 200: the position after them becomes its set-up
// position (a book line of any length goes on). Returns 1.
int InsertMoveInGame(Move move, int32_t score);
// For the game in play, before a move goes into a record that holds 400
// half-moves: its oldest 200 are set aside, with the set-up position
// before them, and the position after them becomes the record's set-up
// position; undo at the record's start brings them back. Nothing when the
// record has room, or when the game could not grow by them.
void SetOldestMovesAside();
// Half-moves of the game set aside before the record's first entry.
int SetAsidePlies();
// Half-moves of the whole game up to the current position.
int GamePlies();
// The half-move i of the whole game, 0 <= i < GamePlies().
Move GameMove(int i);
// At the record's first entry, with half-moves set aside: puts the last
// 200 of them back in front of the record, with the set-up position before
// them, the record's redo moves behind them as far as room allows. False
// when there is nothing to put back.
bool RecallSetAsideMoves();
// A record that starts a game of its own (a FEN setup or a loaded game)
// has nothing set aside.
void ForgetSetAsideMoves();

// Sum of the bytes as unsigned values.
uint32_t ByteSum(const void* data, long length);
// Decimal digits of value, NUL-terminated, into buffer.
char* UnsignedToText(char* buffer, uint64_t value);

// The search output line "depth score time nodes pv..." with its line end,
// at most 14 moves of the zero-terminated line.
char* SearchLineText(char* buffer, size_t size, int depth, int score, uint64_t elapsed,
                     uint64_t nodes, const Move* line);
// The same line with the score field as given (a protocol's own scale).
char* SearchLineTextShown(char* buffer, size_t size, int depth, int shown, uint64_t elapsed,
                          uint64_t nodes, const Move* line);
