// Position keys and the transposition table.
#include "hash.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "property.h"

uint64_t HashKeyTable[16][64];   // random key per colour * 8 + piece type and square

namespace {

enum Bound : int32_t { BoundEmpty = 0, BoundUpper = 1, BoundLower = 2, BoundExact = 3 };

struct TransEntry {
    uint64_t key;
    int32_t score;
    int32_t bound;
    int32_t depth;
    Move move;
};
static_assert(sizeof(TransEntry) == 24);

constexpr int MinLogEntries = 16, MaxLogEntries = 30;

TransEntry* transTable[2];   // one half per side to move
uint64_t entryCount;         // entries per half, a power of two
uint64_t entryMask;

// One key from five successive rand() values; high bits beyond 63 are lost.
uint64_t DrawKey() {
    const uint64_t r1 = uint64_t(std::rand());
    const uint64_t r2 = uint64_t(std::rand());
    const uint64_t r3 = uint64_t(std::rand());
    const uint64_t r4 = uint64_t(std::rand());
    const uint64_t r5 = uint64_t(std::rand());
    return r1 << 60 ^ r2 << 45 ^ r3 << 30 ^ r4 << 15 ^ r5;
}

inline TransEntry& Slot() { return transTable[pos.side][pos.hashKey & entryMask]; }

}  // namespace

void HashInit() {
    std::printf("# hash table init: \n");
    const char* text = PropertyGet("hash size");
    const long n = std::strtol(text, nullptr, 10);
    const long logEntries = n / 2;
    if (logEntries < MinLogEntries || logEntries > MaxLogEntries) {
        std::fprintf(stderr, "# error: \"hash size\"=%s   \n", text);
        std::exit(1);
    }
    entryCount = uint64_t(1) << logEntries;
    entryMask = entryCount - 1;

    // allocation and key drawing alternate: array 0, keys of white, array 1, keys of black
    for (int colour = 0; colour < 2; colour++) {
        delete[] transTable[colour];   // a second call replaces the table
        transTable[colour] = new (std::nothrow) TransEntry[entryCount];
        if (!transTable[colour]) {
            std::fprintf(stderr, "# error: HashInit: out of memory \n");
            std::exit(1);
        }
        for (int type = Pawn; type <= King; type++)
            for (int square = 0; square < 64; square++) HashKeyTable[colour * 8 + type][square] = DrawKey();
    }
    std::printf("# get mem %" PRIu64 " byte(s) \n", uint64_t(2 * sizeof(TransEntry)) * entryCount);
}

void HashClear() {
    if (!transTable[0]) return;
    for (TransEntry* half : transTable) std::memset(static_cast<void*>(half), 0, entryCount * sizeof(TransEntry));
}

int HashProbe(int alpha, int beta, int depth, int* score, Move* move) {
    const TransEntry& e = Slot();
    if (e.key != pos.hashKey) return 0;
    *move = e.move;
    if (e.depth < depth) return 0;
    bool usable = false;
    switch (e.bound) {
    case BoundUpper: usable = e.score <= alpha; break;
    case BoundLower: usable = e.score >= beta; break;
    case BoundExact: usable = true; break;
    default: break;
    }
    if (!usable) return 0;
    *score = e.score;
    return 1;
}

void HashStore(int score, int beta, int depth, Move move) {
    const int32_t bound = move == 0 ? BoundUpper : score >= beta ? BoundLower : BoundExact;
    TransEntry& e = Slot();
    if (e.bound != BoundEmpty && depth + 2 * bound < e.depth + 2 * e.bound) return;
    e = TransEntry{pos.hashKey, score, bound, depth, move};
}
