// The transposition table under several threads at once: stores and probes
// of the same few slots from every thread, each probe checked against the
// rule its writer followed.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "genmov.h"
#include "hash.h"

namespace {

constexpr int Threads = 8;
constexpr int OpsPerThread = 200000;
constexpr int Slots = 8;   // slots every thread writes: a writer and a reader meet often
constexpr int KeysPerSlot = 6;
constexpr int WideWindow = 1000000;

uint64_t SplitMix(uint64_t* state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The move a writer stores with a score for a key and side: any entry read
// back whose move is not this one mixes words of different writes.
Move MoveOf(uint64_t key, int side, int score) {
    uint64_t h = key ^ uint64_t(side) << 63 ^ uint64_t(uint32_t(score)) * 0xff51afd7ed558ccdull;
    h = SplitMix(&h);
    return Move(h & 0x7fffffffu) | 1u;   // never 0, so the entry is exact
}

// The keys in play: each of the slots under several positions, which differ
// in the bits above the slot index, so that a mix of two writes of one slot
// may pair one position's key with another's data. The slots lie side by
// side, some of them across two cache lines.
std::array<uint64_t, Slots * KeysPerSlot> MakeKeys() {
    std::array<uint64_t, Slots * KeysPerSlot> keys{};
    uint64_t state = 27;
    for (int i = 0; i < Slots * KeysPerSlot; i++)
        keys[size_t(i)] = (SplitMix(&state) & ~uint64_t(0xffffff)) | uint64_t(1000 + i % Slots);
    return keys;
}

struct Counts {
    uint64_t hits = 0;
    uint64_t torn = 0;
};

void Hammer(int thread, const std::array<uint64_t, Slots * KeysPerSlot>* keys, Counts* counts) {
    uint64_t state = 1000 + uint64_t(thread);
    for (int op = 0; op < OpsPerThread; op++) {
        const uint64_t r = SplitMix(&state);
        const uint64_t key = (*keys)[r % keys->size()];
        const int side = int(r >> 20 & 1);
        if (r >> 21 & 1) {
            const int score = int(r >> 32 & 0xffff) - 0x8000;
            // depth 5 or 6 by the score: deeper exact entries keep their
            // slot from shallower ones, and equal ones replace each other
            const int depth = 5 + (score & 1);
            HashStore(key, side, score, WideWindow, depth, MoveOf(key, side, score));
        } else {
            int score = 0;
            Move move = 0;
            if (HashProbe(key, side, -WideWindow, WideWindow, 1, &score, &move) == 0) continue;
            counts->hits++;
            if (move != MoveOf(key, side, score)) counts->torn++;
        }
    }
}

// Eight threads store and probe the same eight slots: every probe that
// settles gives a score and move that one writer stored together for that
// position and side, never words of two writes; HashFull runs beside them.
TEST(TransTableThreads, ConcurrentProbesSeeWholeEntries) {
    HashClear();
    const auto keys = MakeKeys();
    std::vector<Counts> counts(Threads);
    std::vector<std::thread> threads;
    std::atomic<bool> done{false};
    std::thread reporter([&done] {
        while (!done.load()) EXPECT_LE(HashFull(), 1000);
    });
    for (int t = 0; t < Threads; t++) threads.emplace_back(Hammer, t, &keys, &counts[size_t(t)]);
    for (std::thread& t : threads) t.join();
    done.store(true);
    reporter.join();

    Counts all;
    for (const Counts& c : counts) {
        all.hits += c.hits;
        all.torn += c.torn;
    }
    EXPECT_GT(all.hits, uint64_t(OpsPerThread / 10)) << "the probes found too little to tell";
    EXPECT_EQ(all.torn, 0u) << "of " << all.hits << " hits";

    // after the threads, every slot holds one writer's whole entry
    for (uint64_t key : keys)
        for (int side = 0; side < 2; side++) {
            int score = 0;
            Move move = 0;
            if (HashProbe(key, side, -WideWindow, WideWindow, 1, &score, &move)) {
                EXPECT_EQ(move, MoveOf(key, side, score)) << key << " side " << side;
            }
        }
    HashClear();
}

}  // namespace
