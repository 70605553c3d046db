// Position keys and the transposition table.
#include "hash.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "keys.h"
#include "property.h"


namespace {

enum Bound : int32_t { BoundEmpty = 0, BoundUpper = 1, BoundLower = 2, BoundExact = 3 };

// The generation tells the searches apart: an entry written in an earlier
// search than the current one reads as empty, so emptying the table is one
// increment instead of a fill of every entry.
struct TransEntry {
    uint64_t key;
    int32_t score;
    int32_t depth;
    Move move;
    uint16_t generation;   // the search that wrote the entry (0 in zeroed memory)
    int16_t bound;
};
static_assert(sizeof(TransEntry) == 24);

constexpr int MinLogEntries = 16, MaxLogEntries = 30;
constexpr uint64_t HashFullSample = 1000;   // slots HashFull looks at

TransEntry* transTable[2];   // one half per side to move
uint64_t entryCount;         // entries per half, a power of two
uint64_t entryMask;
uint16_t generation = 0;     // the current search; entries of any other are empty

// what a table emptied at the start of the search holds: all zeros
constexpr TransEntry EmptyEntry{};

constexpr size_t HugePage = size_t(1) << 21;

// a size in whole huge pages
constexpr size_t HugePages(size_t bytes) { return (bytes + HugePage - 1) & ~(HugePage - 1); }

inline TransEntry& Slot() { return transTable[pos.side][pos.hashKey & entryMask]; }

// the slot as this search sees it: the empty entry when an earlier search wrote it
inline const TransEntry& Current(const TransEntry& e) { return e.generation == generation ? e : EmptyEntry; }

}  // namespace

int HashInit() {
    const char* text = PropertyGet("hash size");
    const long n = std::strtol(text, nullptr, 10);
    const long logEntries = n / 2;
    if (logEntries < MinLogEntries || logEntries > MaxLogEntries) return HashBadSize;
    const size_t tableBytes = entryCount * sizeof(TransEntry);   // of the table being replaced
    entryCount = uint64_t(1) << logEntries;
    entryMask = entryCount - 1;

    // the keys are drawn again, the same ones, and the random stream is left
    // as after them. The arrays come zeroed (all entries empty) without a
    // fill: their pages are touched only when the search reaches them.
    InitPositionKeys();
    generation = 0;
    for (int colour = 0; colour < 2; colour++) {
        TableFree(transTable[colour], tableBytes);   // a second call replaces the table
        transTable[colour] = static_cast<TransEntry*>(TableAlloc(entryCount * sizeof(TransEntry)));
        if (!transTable[colour]) return HashNoMemory;
    }
    return HashReady;
}

int HashFull() {
    if (!transTable[0]) return 0;
    const uint64_t sample = std::min<uint64_t>(HashFullSample, entryCount);
    uint64_t used = 0;
    for (uint64_t i = 0; i < sample; i++)
        used += transTable[0][i].generation == generation && transTable[0][i].bound != BoundEmpty;
    return int(used * 1000 / sample);
}

uint64_t HashBytes() { return uint64_t(2 * sizeof(TransEntry)) * entryCount; }

void* TableAlloc(size_t bytes) {
    // map a huge page more than asked and trim the ends to the alignment
    const size_t size = HugePages(bytes);
    void* raw = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HugePage - 1) & ~uintptr_t(HugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (const size_t tail = start + HugePage - aligned) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* table = reinterpret_cast<void*>(aligned);
    madvise(table, size, MADV_HUGEPAGE);   // a hint: without it the table still works on small pages
    return table;
}

void TableFree(void* table, size_t bytes) {
    if (table != nullptr) munmap(table, HugePages(bytes));
}

void HashClear() {
    if (++generation != 0) return;
    // the counter wrapped: entries of the search 65536 searches ago would
    // count as current, so empty the table for real once
    generation = 1;
    if (!transTable[0]) return;
    for (TransEntry* half : transTable) std::memset(static_cast<void*>(half), 0, entryCount * sizeof(TransEntry));
}

int HashProbe(int alpha, int beta, int depth, int* score, Move* move) {
    const TransEntry& e = Current(Slot());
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
    TransEntry& slot = Slot();
    const TransEntry& e = Current(slot);
    if (e.bound != BoundEmpty && depth + 2 * bound < e.depth + 2 * e.bound) return;
    slot = TransEntry{pos.hashKey, score, depth, move, generation, int16_t(bound)};
}
