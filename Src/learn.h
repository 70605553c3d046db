// Learning tree, opening book loader and the learn file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "genmov.h"
#include "random.h"

// One learned or book position; the in-memory form is the learn-file record.
struct LearnEntry {
    uint64_t key;        // hashKey of the position
    LearnEntry* next;    // next entry of the bucket (meaningless in the file)
    int64_t score;       // low 32 bits: score for the side to move
    uint16_t weight;     // 16 from the book, 0 from learning
    int16_t length;      // bytes of the record: 33 + text length
    int8_t side;
    int8_t depth;        // 0 = never searched
    uint8_t book;        // 1 = made from the book
    uint8_t checksum;    // byte sum of the text, modulo 256
    char text[8];        // PositionText, NUL-terminated (longer texts run on)
};
static_assert(sizeof(void*) == 8, "the learn-file record holds an 8-byte link");
static_assert(offsetof(LearnEntry, key) == 0);
static_assert(offsetof(LearnEntry, next) == 8);
static_assert(offsetof(LearnEntry, score) == 16);
static_assert(offsetof(LearnEntry, weight) == 24);
static_assert(offsetof(LearnEntry, length) == 26);
static_assert(offsetof(LearnEntry, side) == 28);
static_assert(offsetof(LearnEntry, depth) == 29);
static_assert(offsetof(LearnEntry, book) == 30);
static_assert(offsetof(LearnEntry, checksum) == 31);
static_assert(offsetof(LearnEntry, text) == 32);

constexpr int LearnBuckets = 65536;

// Empties every bucket.
void LearnClear();
// Text of the current position (placement, side, castling, last pawn move).
char* PositionText(Board& board, char* buffer);
// Makes the current position a book entry unless present.
void BookAddPosition(Board& board);
// A book move among the root moves moveStack[first..last], or 0; its
// random numbers come from random.
Move BookMove(Board& board, int first, int last, RandomStream& random);
// Records the score and depth of a finished search for the root position.
void LearnStore(Board& board, int score, int depth);
// 1 when the tree settles the current node; the score is written to out.
int LearnProbe(Board& board, int depth, int alpha, int beta, int* score);

// Characters one read of a book line takes at most.
constexpr int BookReadLength = 65533;

// Where the book reader stands: the text line of the file (from 1; a text
// line longer than one read gives several opening lines), the opening line (from 1, comment and empty lines not counted)
// and the moves of that line played so far from the initial position.
struct BookPlace {
    int fileLine;
    int openingLine;
    const Move* moves;
    int count;
};

// What the book reader calls, with context as its first argument: afterMove
// once a move is played (pos is the position it reached), lineEnd when an
// opening line is over, with the token that is no legal move there (or 400
// moves too many) or null when every token was played. Either may be null.
struct BookVisitor {
    void (*afterMove)(void* context, const BookPlace& place);
    void (*lineEnd)(void* context, const BookPlace& place, const char* badToken);
    void* context;
};

// Reads a text book to its end: plays every opening line from the initial
// position and tells the visitor. The position in place before the call is
// put back; whether the reading failed is the file's error flag.
void BookRead(std::FILE* file, const BookVisitor& visitor);

// Told of every token that ended an opening line, with the line's number.
using BookErrorReport = void (*)(int openingLine, const char* token);

// Reads the text book into the tree, telling report (when not null) of the
// tokens that are no moves; prints nothing. 0 (errno set) when the file
// cannot be opened or read.
int BookFileLoad(const char* path, BookErrorReport report);
// Reads the learn file; 0 (with an empty tree) when missing, damaged or
// not to be read in full (errno set: a read error, ENOMEM, EFBIG).
int LearnFileRead(const char* path);
// 1 when the last LearnFileRead found a file and rejected what it held
// (0 when it found none, or could not open it).
int LearnFileRejected();
// Writes the tree, replacing the file whole, in an order that a read and
// the next write keep; 0 (errno set) when it cannot be written, the old
// file then left as it was.
int LearnFileWrite(const char* path);
// 1 when the tree was changed since the last LearnFileRead or LearnFileWrite
// that succeeded (and at first): an entry added, a stored score or depth
// that is new, or the tree emptied.
int LearnTreeChanged();

// Inspection for tests and tools: the head of a bucket, the number of
// entries in the tree, the entry of the current position (or null), and the
// opening lines counted by the last BookFileLoad.
const LearnEntry* LearnBucket(int index);
long LearnEntryCount();
const LearnEntry* LearnLookup(Board& board);
int BookFileLines();
