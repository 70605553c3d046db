// Position keys and the transposition table.
#include "hash.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "keys.h"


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

constexpr int MinLogEntries = MinHashSizeCode / 2, MaxLogEntries = MaxHashSizeCode / 2;
constexpr uint64_t MinEntries = uint64_t(1) << MinLogEntries;
constexpr uint64_t HashFullSample = 1000;   // slots HashFull looks at

TransEntry* transTable[2];   // one half per side to move
uint64_t entryCount = 0;     // entries per half, a power of two (0 before the first table)
uint64_t entryMask;
uint16_t generation = 0;     // the current search; entries of any other are empty

// what a table emptied at the start of the search holds: all zeros
constexpr TransEntry EmptyEntry{};

constexpr size_t HugePage = size_t(1) << 21;

// a size in whole huge pages
constexpr size_t HugePages(size_t bytes) { return (bytes + HugePage - 1) & ~(HugePage - 1); }

// MemTotal and MemAvailable of /proc/meminfo in bytes; false when they
// cannot be read.
bool ReadMemoryInfo(uint64_t* total, uint64_t* available) {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return false;
    char line[128];
    int found = 0;
    while (found < 2 && std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1) {
            *total = kb * 1024;
            found++;
        } else if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            *available = kb * 1024;
            found++;
        }
    }
    std::fclose(f);
    return found == 2;
}

// the smallest table, always there: the last resort when no memory can
// be had for any table at all (its pages are touched only when used)
TransEntry fallbackTable[2][MinEntries];

// Maps and touches both halves of count entries each; false, with nothing
// kept, when either cannot be had.
bool MakeHalves(uint64_t count, TransEntry* made[2]) {
    const size_t bytes = count * sizeof(TransEntry);
    for (int colour = 0; colour < 2; colour++) {
        made[colour] = static_cast<TransEntry*>(TableAlloc(bytes));
        if (made[colour] && !TableTouch(made[colour], bytes)) {
            TableFree(made[colour], bytes);
            made[colour] = nullptr;
        }
        if (!made[colour]) {
            if (colour == 1) TableFree(made[0], bytes);
            made[0] = made[1] = nullptr;
            return false;
        }
    }
    return true;
}

// Gives back the halves in use, each with the size it was made with.
void FreeHalves() {
    for (TransEntry*& half : transTable) {
        if (half != fallbackTable[0] && half != fallbackTable[1]) TableFree(half, entryCount * sizeof(TransEntry));
        half = nullptr;
    }
}

inline TransEntry& Slot(Board& board) { return transTable[board.pos.side][board.pos.hashKey & entryMask]; }

// the slot as this search sees it: the empty entry when an earlier search wrote it
inline const TransEntry& Current(const TransEntry& e) { return e.generation == generation ? e : EmptyEntry; }

}  // namespace

int HashInit(int sizeCode) {
    if (sizeCode < 0) return HashBadSize;
    const long logEntries = sizeCode / 2;
    if (logEntries < MinLogEntries || logEntries > MaxLogEntries) return HashBadSize;
    const uint64_t asked = uint64_t(1) << logEntries;

    // the new halves are had before the old ones go: with the old table
    // held, the size asked, then each half of it down to above the old size
    TransEntry* made[2] = {nullptr, nullptr};
    uint64_t count = asked;
    while (count > entryCount && count >= MinEntries && !MakeHalves(count, made)) count >>= 1;
    if (!made[0]) {
        // no larger table: the old one stays as it was
        if (transTable[0] && asked > entryCount) return HashNoMemory;
        // a table no larger than the old one: the old one's memory makes
        // room for it, so it goes first; the fixed smallest table is there
        // when nothing else can be had
        if (transTable[0]) FreeHalves();
        count = asked;
        while (count >= MinEntries && !MakeHalves(count, made)) count >>= 1;
        if (!made[0]) {
            count = MinEntries;
            std::memset(static_cast<void*>(fallbackTable), 0, sizeof fallbackTable);
            made[0] = fallbackTable[0];
            made[1] = fallbackTable[1];
        }
    }
    if (transTable[0]) FreeHalves();
    transTable[0] = made[0];
    transTable[1] = made[1];
    entryCount = count;
    entryMask = entryCount - 1;

    // the keys are drawn again, the same ones, and the random stream is left
    // as after them
    InitPositionKeys();
    generation = 0;
    return count == asked ? HashReady : HashSmaller;
}

int HashSizeCode(const char* text) {
    // two digits at most, and nothing else: a blank, a sign, a newline of
    // an unclosed quote or any other character makes it no size at all
    int code = 0, digits = 0;
    for (const char* c = text; *c; c++, digits++) {
        if (*c < '0' || *c > '9' || digits == 2) return -1;
        code = code * 10 + (*c - '0');
    }
    return digits > 0 ? code : -1;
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

bool TableTouch(void* table, size_t bytes) {
    // memory granted on paper but not there would be taken from other
    // programs by the kernel's out-of-memory killer: a table is touched only
    // when the memory available now holds it with an eighth of all to spare
    const size_t size = HugePages(bytes);
    uint64_t total = 0, available = 0;
    if (ReadMemoryInfo(&total, &available) && available < size + total / 8) return false;
    // the kernel fills the pages in one call (Linux 5.14 on); older ones
    // refuse the advice and get a write into each page instead
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    if (madvise(table, size, MADV_POPULATE_WRITE) == 0) return true;
    if (errno != EINVAL) return false;
    constexpr size_t Page = 4096;
    volatile char* bytesOf = static_cast<volatile char*>(table);
    for (size_t at = 0; at < size; at += Page) bytesOf[at] = 0;
    return true;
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

int HashProbe(Board& board, int alpha, int beta, int depth, int* score, Move* move) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const TransEntry& e = Current(Slot(board));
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

void HashStore(Board& board, int score, int beta, int depth, Move move) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int32_t bound = move == 0 ? BoundUpper : score >= beta ? BoundLower : BoundExact;
    TransEntry& slot = Slot(board);
    const TransEntry& e = Current(slot);
    if (e.bound != BoundEmpty && depth + 2 * bound < e.depth + 2 * e.bound) return;
    slot = TransEntry{pos.hashKey, score, depth, move, generation, int16_t(bound)};
}
