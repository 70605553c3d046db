// Keys, table sizes and the probe and replacement rules.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <utility>

#include "game.h"
#include "genmov.h"
#include "hash.h"
#include "utils.h"

namespace {

TEST(HashKeys, InitialPositionKey) {
    SetInitialPosition();
    EXPECT_EQ(pos.hashKey, 0x5cb63596bf225270ull);
}

TEST(HashKeys, SidesCastlingAndEnPassantShareTheKey) {
    SetFenPosition("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6");
    const uint64_t key = pos.hashKey;
    SetFenPosition("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b - -");
    EXPECT_EQ(pos.hashKey, key);
}

// HashInit resizes the table, so every call runs in a child process,
// whose exit status is 0 when HashInit gave want and the table has bytes.
void InitWithSize(const char* size, int want, uint64_t bytes) {
    const int got = HashInit(HashSizeCode(size));
    std::exit(got == want && (want != HashReady || HashBytes() == bytes) ? 0 : 2);
}

TEST(HashInitDeathTest, AcceptedSizes) {
    const std::pair<const char*, uint64_t> cases[] = {
        {"32", 3145728}, {"33", 3145728}, {"40", 50331648}, {"34", 6291456}};
    for (const auto& [size, bytes] : cases)
        EXPECT_EXIT(InitWithSize(size, HashReady, bytes), testing::ExitedWithCode(0), "") << size;
}

TEST(HashInitDeathTest, RefusedSizes) {
    // a size is its digits and nothing else: a blank before it, a letter or
    // the newline of a value without its closing quote make it none
    for (const char* size : {"31", "62", "", "abc", "0", "-40", " 40", "40x", "34\n", "+40", "040"})
        EXPECT_EXIT(InitWithSize(size, HashBadSize, 0), testing::ExitedWithCode(0), "") << size;
}

// A "VmRSS:" or "VmSize:" figure of this process, from /proc/self/status.
uint64_t StatusBytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256], format[32];
    std::snprintf(format, sizeof format, "%s %%llu kB", field);
    unsigned long long kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format, &kb) == 1) break;
    if (f) std::fclose(f);
    return uint64_t(kb) * 1024;
}
uint64_t ResidentBytes() { return StatusBytes("VmRSS:"); }

// The table's pages are touched when it is made, so that the first search
// does not stop to take them one by one: the process holds them at once.
void InitAndCountResident() {
    const uint64_t before = ResidentBytes();
    if (HashInit(40) != HashReady) std::exit(3);
    const uint64_t grown = ResidentBytes() - before;
    std::exit(grown >= HashBytes() - HashBytes() / 8 ? 0 : 2);
}

TEST(HashInitDeathTest, TablePagesAreTouchedWhenMade) {
    EXPECT_EXIT(InitAndCountResident(), testing::ExitedWithCode(0), "");
}

// Under a limit of the address space a larger table cannot be had: the old
// one stays, entries and all; a smaller one than the old comes as asked.
void ResizeUnderALimit() {
    if (HashInit(40) != HashReady) std::exit(3);
    SetInitialPosition();
    HashClear();
    HashStore(pos.hashKey, pos.side, 30, 100, 4, 0x2fad);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    rlimit tight = limit;
    // room for the old table again, not for the next larger one (96 MB)
    tight.rlim_cur = StatusBytes("VmSize:") + (64ull << 20);
    if (setrlimit(RLIMIT_AS, &tight) != 0) std::exit(4);
    const int larger = HashInit(42);
    int score = 0;
    Move move = 0;
    const bool kept = HashBytes() == 50331648 && HashProbe(pos.hashKey, pos.side, -100, 100, 4, &score, &move) == 1 && move == 0x2fad;
    const int smaller = HashInit(32);
    std::exit(larger == HashNoMemory && kept && smaller == HashReady && HashBytes() == 3145728 ? 0 : 2);
}

TEST(HashInitDeathTest, NoMemoryKeepsTheOldTable) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
    EXPECT_EXIT(ResizeUnderALimit(), testing::ExitedWithCode(0), "");
}

TEST(TransTable, ProbeRules) {
    SetInitialPosition();
    HashClear();
    int score = 0;
    Move move = 7;
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -100, 100, 1, &score, &move), 0);
    EXPECT_EQ(move, 7u);   // nothing stored: the move is not written

    // upper bound (no move): usable when its score is at most alpha
    HashStore(pos.hashKey, pos.side, -50, 100, 4, 0);
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -50, 100, 4, &score, &move), 1);
    EXPECT_EQ(score, -50);
    EXPECT_EQ(move, 0u);
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -51, 100, 4, &score, &move), 0);

    // lower bound: usable when its score is at least beta
    HashClear();
    HashStore(pos.hashKey, pos.side, 100, 100, 4, 0x1d24);
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -100, 100, 4, &score, &move), 1);
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -100, 101, 4, &score, &move), 0);
    EXPECT_EQ(move, 0x1d24u);

    // exact: usable in any window with enough depth; too shallow still gives the move
    HashClear();
    HashStore(pos.hashKey, pos.side, 30, 100, 4, 0x2fad);
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, 500, 600, 4, &score, &move), 1);
    EXPECT_EQ(score, 30);
    move = 0;
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -100, 100, 5, &score, &move), 0);
    EXPECT_EQ(move, 0x2fadu);

    // the other side to move lives in the other half
    move = 0;
    EXPECT_EQ(HashProbe(pos.hashKey, Black, -100, 100, 1, &score, &move), 0);
    EXPECT_EQ(move, 0u);
}

TEST(TransTable, Replacement) {
    SetInitialPosition();
    int score;
    Move move;
    // exact depth 3 (3 + 6 = 9) survives a lower bound of depth 4 (4 + 4 = 8)
    HashClear();
    HashStore(pos.hashKey, pos.side, 10, 100, 3, 0x1d24);
    HashStore(pos.hashKey, pos.side, 200, 100, 4, 0x2fad);
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -100, 100, 3, &score, &move), 1);
    EXPECT_EQ(move, 0x1d24u);
    // ... and is replaced by an exact entry of depth 3 or an upper bound of depth 7
    HashStore(pos.hashKey, pos.side, 20, 100, 3, 0x2fad);
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -100, 100, 3, &score, &move), 1);
    EXPECT_EQ(score, 20);
    HashStore(pos.hashKey, pos.side, -300, 100, 7, 0);
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -300, 100, 7, &score, &move), 1);
    EXPECT_EQ(move, 0u);
}

// HashClear empties the table by starting a new generation: what an earlier
// search stored must read exactly as the all-zero entry of a cleared table.
TEST(TransTable, ClearedEntriesReadAsEmpty) {
    SetInitialPosition();
    int score = 0;
    Move move = 0;
    HashClear();
    HashStore(pos.hashKey, pos.side, 30, 100, 40, 0x2fad);   // exact, deep: nothing short of empty replaces it
    HashClear();
    move = 7;
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -100, 100, 1, &score, &move), 0);
    EXPECT_EQ(move, 7u) << "a stored entry survived HashClear";
    HashStore(pos.hashKey, pos.side, -50, 100, 1, 0);   // an upper bound of depth 1 goes into an empty slot
    EXPECT_EQ(HashProbe(pos.hashKey, pos.side, -50, 100, 1, &score, &move), 1);
    EXPECT_EQ(score, -50);

    // a cleared slot holds key 0, so a position whose key is 0 reads its move (0)
    HashStore(0, White, 30, 100, 4, 0x1d24);
    HashClear();
    move = 7;
    EXPECT_EQ(HashProbe(0, White, -100, 100, 0, &score, &move), 0);
    EXPECT_EQ(move, 0u);
}

TEST(TransTable, ClearHoldsOverManySearches) {
    SetInitialPosition();
    int score = 0;
    Move move = 0;
    // one entry must stay gone through every later clear, also when the
    // count of searches passes a counter's range
    HashClear();
    HashStore(pos.hashKey, pos.side, 30, 100, 4, 0x2fad);
    for (int i = 0; i < 140000; ++i) {
        HashClear();
        move = 7;
        if (HashProbe(pos.hashKey, pos.side, -100, 100, 1, &score, &move) != 0 || move != 7u) {
            ADD_FAILURE() << "entry visible after clear " << i + 1;
            break;
        }
    }
}

}  // namespace

// HashFull counts the sampled slots of the current search, in permille.
TEST(TransTable, HashFullCountsCurrentEntries) {
    SetInitialPosition();
    HashClear();
    EXPECT_EQ(HashFull(), 0);
    for (uint64_t slot = 0; slot < 250; slot++) HashStore(slot, White, 10, 100, 3, 0x1d24);
    EXPECT_EQ(HashFull(), 250);
    HashClear();
    EXPECT_EQ(HashFull(), 0) << "entries of an earlier search count";
}
