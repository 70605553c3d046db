// Learning tree, opening book loader and the learn file.
#include "learn.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio.h"
#include "random.h"
#include "utils.h"

static_assert(std::endian::native == std::endian::little, "the learn file is little-endian");

namespace {

constexpr int TextSize = 256;              // room for any position text
constexpr int RecordHead = 32;             // bytes of a record before its text
constexpr int RecordMinimum = 34;          // a one-character text and its NUL
constexpr int MaxBookCandidates = 512;     // successors BookMove weighs at most
constexpr int BookLineSize = BookReadLength + 1;  // one read of a book line and its NUL
constexpr size_t ArenaChunkSize = 1 << 20; // entries are carved from blocks this big
constexpr size_t BlockHeader = 16;         // link to the previous block, keeps 16-byte alignment

// the bucket heads of the learning tree, indexed by the low 16 bits of the key
LearnEntry* learnBuckets[LearnBuckets];

// every block ever taken for entries, newest first; kept so that nothing is
// lost even when LearnClear drops the entries
void* retainedBlocks = nullptr;
// free room in the newest entry block
char* arenaNext = nullptr;
char* arenaEnd = nullptr;

// opening lines counted by the last BookFileLoad
int bookLines = 0;
// 1 when the last LearnFileRead opened a file and rejected what it held
int learnFileRejected = 0;
// 1 when the tree differs from what the learn file last read or written holds
int learnTreeChanged = 1;

constexpr size_t AlignUp(size_t n) { return (n + 7) & ~size_t(7); }

// The text of an entry; it runs on past the declared array into the
// entry's own storage.
char* EntryText(LearnEntry* entry) { return reinterpret_cast<char*>(entry) + RecordHead; }

// Takes a block of bytes bytes that is kept for the whole run, or null when
// the memory cannot be had.
char* TryRetainBlock(size_t bytes) {
    char* raw = static_cast<char*>(std::malloc(BlockHeader + bytes));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &retainedBlocks, sizeof(void*));
    retainedBlocks = raw;
    return raw + BlockHeader;
}

// A block for new entries; running out of memory here cannot be recovered.
char* RetainBlock(size_t bytes) {
    char* block = TryRetainBlock(bytes);
    if (block == nullptr) {
        std::fputs("# error: learn: out of memory \n", stderr);
        std::abort();
    }
    return block;
}

// Gives back the newest retained block (a learn-file block that was rejected).
void ReleaseNewestBlock() {
    char* raw = static_cast<char*>(retainedBlocks);
    std::memcpy(&retainedBlocks, raw, sizeof(void*));
    std::free(raw);
}

// Room for one entry with a text of length characters: 33 + length bytes,
// at least a whole LearnEntry, at an 8-byte boundary.
LearnEntry* AllocateEntry(size_t length) {
    size_t bytes = AlignUp(RecordHead + length + 1);
    if (bytes < sizeof(LearnEntry)) bytes = sizeof(LearnEntry);
    if (arenaNext == nullptr || size_t(arenaEnd - arenaNext) < bytes) {
        arenaNext = RetainBlock(ArenaChunkSize);
        arenaEnd = arenaNext + ArenaChunkSize;
    }
    LearnEntry* entry = reinterpret_cast<LearnEntry*>(arenaNext);
    arenaNext += bytes;
    return entry;
}

// Makes an entry of the current position and puts it in front of its bucket.
LearnEntry* AddEntry(Board& board, const char* text, int64_t score, int depth, int book, int weight) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const size_t length = std::strlen(text);
    LearnEntry* entry = AllocateEntry(length);
    entry->key = pos.hashKey;
    entry->score = score;
    entry->weight = uint16_t(weight);
    entry->length = int16_t(RecordHead + 1 + length);
    entry->side = int8_t(pos.side);
    entry->depth = int8_t(depth);
    entry->book = uint8_t(book);
    entry->checksum = 0;
    std::memcpy(EntryText(entry), text, length + 1);
    LearnEntry*& head = learnBuckets[pos.hashKey & (LearnBuckets - 1)];
    entry->next = head;
    head = entry;
    learnTreeChanged = 1;
    return entry;
}

// The first entry of the current position: equal key, equal side (and the
// book flag when bookOnly), then equal text. The text is built into buffer
// only once an entry matches key and side; *built tells whether it was.
LearnEntry* FindEntry(Board& board, char* buffer, bool* built, bool bookOnly) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const uint64_t key = pos.hashKey;
    const int side = pos.side;
    for (LearnEntry* e = learnBuckets[key & (LearnBuckets - 1)]; e != nullptr; e = e->next) {
        if (e->key != key || e->side != side || (bookOnly && e->book != 1)) continue;
        if (!*built) {
            PositionText(board, buffer);
            *built = true;
        }
        if (std::strcmp(EntryText(e), buffer) == 0) return e;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// book tokenizer

constexpr std::array<bool, 256> bookSeparator = [] {
    std::array<bool, 256> table{};
    for (const char* c = " !?#,;\r\n"; *c != '\0'; ++c) table[static_cast<unsigned char>(*c)] = true;
    return table;
}();
static_assert(bookSeparator[' '] && bookSeparator['#'] && bookSeparator['\r']);
static_assert(!bookSeparator['\t'] && !bookSeparator['.'] && !bookSeparator['\0']);

struct BookTokenizer {
    char* start;   // start of the current token
    char* rest;    // just past the end of the previous token
};

void TokenizerReset(BookTokenizer* tokenizer, char* line) {
    tokenizer->start = line;
    tokenizer->rest = line;
}

// The next token of the line, NUL-terminated in place, or null at its end.
char* NextToken(BookTokenizer* tokenizer) {
    char* c = tokenizer->rest;
    while (*c != '\0' && bookSeparator[static_cast<unsigned char>(*c)]) ++c;
    if (*c == '\0') {
        tokenizer->rest = c;
        return nullptr;
    }
    tokenizer->start = c;
    while (*c != '\0' && !bookSeparator[static_cast<unsigned char>(*c)]) ++c;
    if (*c != '\0') *c++ = '\0';
    tokenizer->rest = c;
    return tokenizer->start;
}

// one read of the book file
char bookLine[BookLineSize];
// the position found by BookRead and the start of every book line
Position savedPosition;
GameRecord savedRecord;   // the game record beside it, which the book's lines write too
Position lineStart;

}  // namespace

// Drops every entry from the tree; their memory stays taken.
void LearnClear() {
    for (LearnEntry*& head : learnBuckets) head = nullptr;
    learnTreeChanged = 1;
}

// Writes the text that tells positions with the same key apart: placement,
// side to move, castling letters (Q K q k, each needing king, rook and the
// right), and the square behind the origin of the last move when it was a
// pawn move; trailing blanks and dashes are cut. The text is stored in the
// learn file, so every detail of it is part of that format.
char* PositionText(Board& board, char* buffer) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    static constexpr char whiteLetter[8] = {'?', 'P', 'N', 'B', 'R', 'Q', 'K', '?'};
    static constexpr char blackLetter[8] = {'?', 'p', 'n', 'b', 'r', 'q', 'k', '?'};
    char* out = buffer;

    // placement, rank 8 first
    for (int row = 0; row < 8; ++row) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int sq = row * 8 + file;
            const int type = pos.board[sq];
            if (type == NoPiece) {
                ++empty;
                continue;
            }
            if (empty > 0) *out++ = char('0' + empty);
            empty = 0;
            *out++ = pos.color[sq] == White ? whiteLetter[type & 7] : blackLetter[type & 7];
        }
        if (empty > 0) *out++ = char('0' + empty);
        if (row < 7) *out++ = '/';
    }

    // side to move
    *out++ = ' ';
    *out++ = pos.side == White ? 'w' : 'b';

    // castling, Q before K
    *out++ = ' ';
    char* castling = out;
    if (CanCastleQueenSide(board, White)) *out++ = 'Q';
    if (CanCastleKingSide(board, White)) *out++ = 'K';
    if (CanCastleQueenSide(board, Black)) *out++ = 'q';
    if (CanCastleKingSide(board, Black)) *out++ = 'k';
    if (out == castling) *out++ = '-';

    // last pawn move: its origin plus one step toward the side now to move
    *out++ = ' ';
    const int last = pos.gameTop + ply - 1;
    int square = -1;
    if (last >= 0 && last < GameSlots && MovePiece(pos.moves[last]) == Pawn) {
        square = MoveFrom(pos.moves[last]) + (pos.side == White ? -8 : 8);
    }
    if (square >= 0 && square < 64) {
        *out++ = squareName[square][0];
        *out++ = squareName[square][1];
    } else {
        *out++ = '-';
    }

    // trailing blanks and dashes go
    while (out > buffer && (out[-1] == ' ' || out[-1] == '-')) --out;
    *out = '\0';
    return buffer;
}

// Makes the current position a book entry (weight 16, score and depth 0),
// unless an entry of its chain already holds it (key, side and text), so
// that no position is stored twice and a learned score cannot hide behind
// a second copy.
void BookAddPosition(Board& board) {
    char text[TextSize];
    PositionText(board, text);
    bool built = true;
    if (FindEntry(board, text, &built, false) != nullptr) return;
    AddEntry(board, text, 0, 0, 1, 16);
}

// Picks a book move among moveStack[first..last]: every move that leads to
// a book position is a candidate, weighed 16 - its score - r % 32 with one
// random number r per candidate in list order; the heaviest above -33 wins, the
// earlier on a tie. A low score after the move is good for the mover.
Move BookMove(Board& board, int first, int last, RandomStream& random) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    Move candidateMove[MaxBookCandidates];
    const LearnEntry* candidateEntry[MaxBookCandidates];
    int count = 0;
    char text[TextSize];
    for (int i = first; i <= last && count < MaxBookCandidates; ++i) {
        const Move move = moveStack[i];
        MakeMove(board, move);
        bool built = false;
        const LearnEntry* entry = FindEntry(board, text, &built, true);
        if (entry != nullptr) {
            candidateMove[count] = move;
            candidateEntry[count] = entry;
            ++count;
        }
        UnmakeMove(board, move);
    }

    int64_t best = -33;
    Move choice = 0;
    for (int i = 0; i < count; ++i) {
        const int r = RandomNext(random);
        const int64_t weight = 16 - int64_t(int32_t(candidateEntry[i]->score)) - r % 32;
        if (weight > best) {
            best = weight;
            choice = candidateMove[i];
        }
    }
    return choice;
}

// Keeps the score and depth of a finished search for the root position,
// replacing what an earlier search stored; a book entry stays a book entry.
void LearnStore(Board& board, int score, int depth) {
    char text[TextSize];
    PositionText(board, text);
    bool built = true;
    LearnEntry* entry = FindEntry(board, text, &built, false);
    if (entry != nullptr) {
        // the same result again changes nothing that the learn file holds
        if (entry->depth != int8_t(depth) || entry->score != score) learnTreeChanged = 1;
        entry->depth = int8_t(depth);
        entry->score = score;
        return;
    }
    AddEntry(board, text, score, depth, 0, 0);
}

// Answers a search node from the tree: a stored score deep enough settles
// it; a book position never searched counts as lying within -15..15, so it
// fails low above alpha 15 and high below beta -15. Builds the position
// text only for an entry whose key and side match, and allocates nothing.
int LearnProbe(Board& board, int depth, int alpha, int beta, int* score) {
    char text[TextSize];
    bool built = false;
    const LearnEntry* entry = FindEntry(board, text, &built, false);
    if (entry == nullptr) return 0;
    if (entry->depth >= depth) {
        *score = int32_t(entry->score);
        return 1;
    }
    if (entry->book == 1 && entry->depth == 0) {
        if (alpha > 15) {
            *score = alpha;
            return 1;
        }
        if (beta < -15) {
            *score = beta;
            return 1;
        }
    }
    return 0;
}

// Reads the book line by line. A read that ends in a newline ends its text
// line; a read that does not (a line longer than the buffer, or the last
// line of the file) leaves the next read in the same text line. A read that
// starts with "#", a newline or its end after leading blanks is a comment or
// empty line.
void BookRead(std::FILE* file, const BookVisitor& visitor) {
    Board& board = gameBoard;   // the book is read on the game's board, which is put back with its record
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    savedPosition = pos;
    savedRecord = gameRecord;
    const int savedPly = ply;
    ply = 0;
    SetFenPosition(InitialFen);
    lineStart = pos;

    BookPlace place{0, 0, pos.moves, 0};
    int nextFileLine = 1;
    BookTokenizer tokenizer{};
    while (std::fgets(bookLine, sizeof bookLine, file) != nullptr) {
        place.fileLine = nextFileLine;
        if (std::strchr(bookLine, '\n') != nullptr) ++nextFileLine;
        char* c = bookLine;
        while (*c == ' ') ++c;
        if (*c == '#' || *c == '\n' || *c == '\0') continue;

        pos = lineStart;
        SyncBoardSets(board);
        ply = 0;
        TokenizerReset(&tokenizer, bookLine);
        ++place.openingLine;
        place.count = 0;

        const char* badToken = nullptr;
        for (char* token = NextToken(&tokenizer); token != nullptr; token = NextToken(&tokenizer)) {
            Move move = 0;
            if (ParseMove(token, &move) == 0 || InsertMoveInGame(move, 0) == 0) {
                badToken = token;
                break;
            }
            place.count = pos.gameTop;
            if (visitor.afterMove != nullptr) visitor.afterMove(visitor.context, place);
        }
        if (visitor.lineEnd != nullptr) visitor.lineEnd(visitor.context, place, badToken);
    }

    pos = savedPosition;
    gameRecord = savedRecord;
    SyncBoardSets(board);
    ply = savedPly;
}

namespace {

// BookFileLoad's visitor: every position reached becomes a book entry
void AddBookPosition(void*, const BookPlace&) {
    BookAddPosition(gameBoard);
}

void CountBookLine(void* context, const BookPlace& place, const char* badToken) {
    bookLines = place.openingLine;
    const BookErrorReport report = *static_cast<BookErrorReport*>(context);
    if (badToken != nullptr && report != nullptr) report(place.openingLine, badToken);
}

}  // namespace

// Reads the opening book: every line plays its moves from the initial
// position and each position reached becomes a book entry. A token that is
// no legal move ends its line and goes to report with the number of the
// opening line (comment and empty lines not counted). The position in place
// before the call is put back at the end.
int BookFileLoad(const char* path, BookErrorReport report) {
    std::FILE* file = OpenRegularFile(path);
    if (file == nullptr) return 0;

    bookLines = 0;
    BookRead(file, BookVisitor{AddBookPosition, CountBookLine, &report});
    // a file that cannot be read (a directory, say) is no book
    const int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);

    errno = readError;
    return readError == 0 ? 1 : 0;
}

// Reads the learn file into the tree. The records are placed at 8-byte
// boundaries in one block that is never given back; each goes in front of
// its bucket. A truncated record, a length below 34, a text that does not
// end exactly at its NUL or a wrong checksum rejects the whole file: the
// tree is then emptied and 0 returned. A file that cannot be read in full
// (a read error, too little memory for it, larger than the format allows)
// is not rejected: 0 with errno telling why and the tree emptied. A
// missing file, or one that is no regular file (a directory, a FIFO, a
// device), returns 0 as well, with the tree untouched and errno set.
int LearnFileRead(const char* path) {
    learnFileRejected = 0;
    std::FILE* file = OpenRegularFile(path);
    if (file == nullptr) return 0;

    // what stops the read short of the file's end: a system error, or else
    // a record that fails its check (error 0)
    int error = 0;
    bool ok = std::fseek(file, 0, SEEK_END) == 0 || (error = errno, false);
    const long size = ok ? std::ftell(file) : -1;
    if (ok && size < 0) error = errno;
    if (ok && size > INT32_MAX) error = EFBIG;
    ok = ok && error == 0 && (std::fseek(file, 0, SEEK_SET) == 0 || (error = errno, false));
    if (ok && size == 0) {
        std::fclose(file);
        learnTreeChanged = 0;
        return 1;
    }

    // records are at least 34 bytes and each loses at most 7 to alignment
    const size_t capacity = ok ? size_t(size) + size_t(size) / 4 + 16 : 0;
    char* block = ok ? TryRetainBlock(capacity) : nullptr;
    if (ok && block == nullptr) error = ENOMEM;
    size_t place = 0;
    while (block != nullptr) {
        unsigned char head[RecordHead + 1];
        const size_t got = std::fread(head, 1, sizeof head, file);
        if (got == 0 && !std::ferror(file)) break;  // end at a record boundary
        if (got < sizeof head) {
            ok = false;
            break;
        }
        int16_t length;
        std::memcpy(&length, head + offsetof(LearnEntry, length), sizeof length);
        if (length < RecordMinimum || place + size_t(length) > capacity) {
            ok = false;
            break;
        }
        std::memcpy(block + place, head, sizeof head);
        const size_t rest = size_t(length) - sizeof head;
        if (std::fread(block + place + sizeof head, 1, rest, file) != rest) {
            ok = false;
            break;
        }
        LearnEntry* entry = reinterpret_cast<LearnEntry*>(block + place);
        const char* text = EntryText(entry);
        // the text ends at a NUL within the record; the checksum covers it up to there
        const char* end = static_cast<const char*>(std::memchr(text, '\0', size_t(length) - RecordHead));
        if (end == nullptr || (ByteSum(text, long(end - text)) & 0xff) != entry->checksum) {
            ok = false;
            break;
        }
        LearnEntry*& bucket = learnBuckets[entry->key & (LearnBuckets - 1)];
        entry->next = bucket;
        bucket = entry;
        place = AlignUp(place + size_t(length));
    }
    if (block != nullptr && !ok && std::ferror(file)) error = errno != 0 ? errno : EIO;
    std::fclose(file);
    if (block != nullptr && !ok) ReleaseNewestBlock();
    if (!ok || error != 0) {
        LearnClear();
        learnFileRejected = error == 0;
        errno = error;
        return 0;
    }
    learnTreeChanged = 0;
    return 1;
}

int LearnFileRejected() {
    return learnFileRejected;
}

// Writes every entry, bucket 0 first and each chain from its last entry
// to its head, as a record of length bytes with its text checksum and a
// zero link: a read puts each record in front of its bucket, so it builds
// the same chains again and the next write gives the same bytes. The file
// is replaced whole (WriteWholeFile): on any error, too little memory for
// the file's bytes among them (ENOMEM), the old one stays as it was and 0
// is returned, with errno telling why.
int LearnFileWrite(const char* path) {
    size_t total = 0;
    for (const LearnEntry* head : learnBuckets)
        for (const LearnEntry* e = head; e != nullptr; e = e->next) total += size_t(e->length);
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(total > 0 ? total : 1));
    if (bytes == nullptr) {
        errno = ENOMEM;
        return 0;
    }
    size_t place = 0;
    for (LearnEntry* head : learnBuckets) {
        size_t bucketEnd = place;
        for (const LearnEntry* e = head; e != nullptr; e = e->next) bucketEnd += size_t(e->length);
        // the head goes last, the entry before it just in front of it, ...
        size_t at = bucketEnd;
        for (LearnEntry* e = head; e != nullptr; e = e->next) {
            at -= size_t(e->length);
            const char* text = EntryText(e);
            e->checksum = uint8_t(ByteSum(text, long(std::strlen(text))) & 0xff);
            std::memcpy(bytes + at, e, RecordHead);
            std::memset(bytes + at + offsetof(LearnEntry, next), 0, sizeof(LearnEntry*));
            std::memcpy(bytes + at + RecordHead, text, size_t(e->length) - RecordHead);
        }
        place = bucketEnd;
    }
    const int written = WriteWholeFile(path, bytes, total);
    const int error = errno;
    std::free(bytes);
    if (written) learnTreeChanged = 0;
    errno = error;
    return written;
}

int LearnTreeChanged() {
    return learnTreeChanged;
}

// Head of one bucket of the tree.
const LearnEntry* LearnBucket(int index) {
    return index >= 0 && index < LearnBuckets ? learnBuckets[index] : nullptr;
}

// Number of entries in the tree, copies of one position included.
long LearnEntryCount() {
    long count = 0;
    for (const LearnEntry* head : learnBuckets) {
        for (const LearnEntry* e = head; e != nullptr; e = e->next) ++count;
    }
    return count;
}

// The entry that LearnStore and LearnProbe find for the current position.
const LearnEntry* LearnLookup(Board& board) {
    char text[TextSize];
    bool built = false;
    return FindEntry(board, text, &built, false);
}

// Opening lines counted by the last BookFileLoad.
int BookFileLines() {
    return bookLines;
}
