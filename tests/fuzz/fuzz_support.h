// What every fuzz target shares: a private directory for the files it
// writes, quiet engine output, the engine's tables, and the invariant checks
// that end the run with a trap when they fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "genmov.h"
#include "search.h"

// LLVMFuzzerInitialize, shared by every target, runs once per process: a
// private temporary directory (removed at a normal exit), standard output and
// the engine's stderr stream to /dev/null (kept when TV_FUZZ_VERBOSE is set),
// the tables built as the engine builds them, a fixed seed, and searches cut
// at depth 2 or after SearchBudget, whichever comes first.

// Hundredths of a second a fuzzed search may take. Depth alone bounds no
// search: in a position full of captures the quiescence search of depth 2
// can visit millions of nodes, and the clock is what ends it in play.
constexpr int64_t SearchBudget = 20;
// The deepest iteration of a fuzzed search.
constexpr int FuzzSearchDepth = 2;
// The limits of a fuzzed search: that depth within that budget.
SearchLimits FuzzLimits();

// Empties the learning tree and forgets the last search's line, so that a
// search depends on nothing an earlier input did.
void ForgetSearches();
// Sets up the FEN text and plays the moves as game moves (ply 0 after).
void SetGame(const char* fen, std::initializer_list<const char*> moves);

// A path inside the private directory.
std::string FuzzPath(const std::string& name);
// Writes bytes to the file (traps when it cannot) and returns its path.
std::string FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size);
// The whole file, or an empty text when it cannot be read.
std::string FuzzReadFile(const std::string& path);

// Ends the run at once, naming the broken invariant on file descriptor 2.
[[noreturn]] void FuzzFail(const char* what);
inline void Require(bool condition, const char* what) {
    if (!condition) FuzzFail(what);
}

// The record between two commands: BoardIsOk, ply 0, the game counters in
// range, the key of the current position as the game record has it, and
// nothing kept above the moves played and the redo moves.
void RequireSoundRecord();
// For every legal move of the current position: making it keeps the board
// sound and the mover's king safe, its text reads back as the same move, and
// unmaking it gives the record back byte for byte; in the position after
// it the two generators agree. Returns the number of legal moves.
int RequireLegalMovesRoundTrip();
// The capture generator gives exactly the captures and promotions of the
// full generator (en passant aside), in the same order, and the same result.
void RequireCapturesAgree();
// IsAttacked agrees, on every square and for both colours, with a plain
// walk over rows and files that shares nothing with the 0x88 tables.
void RequireAttacksAgree();
// Whether the king of the side not to move can be taken.
bool OpponentKingInCheck();

// Every entry of the learning tree as its record bytes (link zeroed), sorted,
// after checking that each entry sits in the bucket of its key and that its
// length and checksum match its text.
std::vector<std::string> LearnTreeRecords();
// Writes the tree to the file, reads it back into an empty tree and requires
// the same entries; the file size must be the sum of the record lengths.
void RequireLearnFileRoundTrip(const std::string& path);
