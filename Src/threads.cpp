// The helper searches of a main search: a pool of search objects with a
// thread each, started as the main search begins its iterations and joined
// as they end (lazy SMP: every thread searches the whole root; what they
// share is the transposition table).
#include "threads.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "score.h"
#include "search.h"
#include "utils.h"

// What a helper and its main search share, and why it is safe:
//   - the transposition table, safe without a lock (see hash.h): a torn
//     entry reads as absent, and a table move is only a hint to the move
//     order, played only when the node's own generator made it;
//   - the learning tree, only read during a search (LearnProbe writes
//     nothing); the main search's result is stored in it by its caller,
//     after HelpersStop has joined every helper. Helpers never consult the
//     book (no clock, no book in their limits);
//   - the attack tables, the position keys, the seed setting and the test
//     clock, written at start-up or between searches only;
//   - the stop flag and each helper's shown node count: atomic words, read
//     and written relaxed, since they order nothing else (the join is what
//     hands a helper's whole state back to the main thread).
// Everything else a helper writes is its own: its board, clock, evaluator
// and evaluation cache, random stream, history, killers and lines. It
// reports nothing and reads no input: the main search alone does.

struct HelperSlot {
    Search search;                        // the helper's own search
    Board root;                           // its root position, copied on the main thread
    std::atomic<uint64_t> nodes{0};       // its node count as its clock last showed it
    std::thread thread;                   // running between HelpersStart and HelpersStop
};

struct HelperPool {
    std::vector<std::unique_ptr<HelperSlot>> slots;   // one per helper, index 1 first
    std::atomic<int> stop{0};   // set as the main search's iterations end
    int running = 0;            // 1 between HelpersStart and HelpersStop
    RootMoves roots;            // the root moves of the running search
    SearchLimits limits;        // what every helper may do: search until stopped
};

namespace {

// The skipped depths of the first twenty helpers, as size and phase: the
// helper leaves out depth d when ((d + phase) / size) is odd, so that the
// helpers of one size run their iterations at staggered depths. Helpers
// from the 21st on take the pattern of their index modulo 20.
constexpr int SkipPatterns = 20;
constexpr int SkipSize[SkipPatterns] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int SkipPhase[SkipPatterns] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

void RunHelper(HelperSlot* slot, const HelperPool* pool) {
    SearchResult result;
    SearchRoot(slot->search, slot->root, pool->limits, pool->roots, &result);
    slot->nodes.store(slot->search.clock.nodes, std::memory_order_relaxed);
}

}  // namespace

int SearchThreadsFromText(const char* text) {
    if (text == nullptr || *text == 0 || std::strlen(text) > 2) return -1;
    int count = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        count = count * 10 + (*c - '0');
    }
    return count >= 1 && count <= MaxSearchThreads ? count : -1;
}

void SetSearchThreads(Search& main, int count) {
    count = count < 1 ? 1 : count > MaxSearchThreads ? MaxSearchThreads : count;
    if (count == 1) {
        delete main.helpers;
        main.helpers = nullptr;
        return;
    }
    if (main.helpers == nullptr) main.helpers = new HelperPool;
    auto& slots = main.helpers->slots;
    while (int(slots.size()) > count - 1) slots.pop_back();
    while (int(slots.size()) < count - 1) {
        slots.push_back(std::make_unique<HelperSlot>());
        HelperSlot& slot = *slots.back();
        slot.search.helperIndex = int(slots.size());
        slot.search.clock.sharedStop = &main.helpers->stop;
        slot.search.clock.shownNodes = &slot.nodes;
        // its evaluation cache mapped and touched here, on the main thread,
        // as the session's is at start-up: not in the helper's first search
        ScoreInit(gameBoard, slot.search.eval);
    }
}

int SearchThreads(const Search& main) { return main.helpers ? int(main.helpers->slots.size()) + 1 : 1; }

void HelpersForget(Search& main) {
    if (main.helpers == nullptr || main.helpers->running) return;
    for (auto& slot : main.helpers->slots) slot->nodes.store(0, std::memory_order_relaxed);
}

void HelpersStart(Search& main, const RootMoves& roots) {
    HelperPool* pool = main.helpers;
    if (pool == nullptr || pool->running || !main.limits.helpers) return;
    // no clock, no book, no report, nothing learned: the helpers search
    // until the main search stops them, in the main search's play style
    pool->limits = SearchLimits{};
    pool->limits.infinite = 1;
    pool->limits.learn = 0;
    pool->limits.book = 0;
    pool->limits.playStyle = main.playStyle;
    pool->roots = roots;
    pool->stop.store(0, std::memory_order_relaxed);
    const Board& from = main.board;
    for (auto& slot : pool->slots) {
        CopyPosition(slot->root, from);
        slot->thread = std::thread(RunHelper, slot.get(), pool);
    }
    pool->running = 1;
}

void HelpersStop(Search& main) {
    HelperPool* pool = main.helpers;
    if (pool == nullptr || !pool->running) return;
    pool->stop.store(1, std::memory_order_relaxed);
    for (auto& slot : pool->slots) slot->thread.join();
    pool->running = 0;
}

uint64_t SearchNodes(const Search& s) {
    uint64_t nodes = s.clock.nodes;
    if (s.helpers)
        for (const auto& slot : s.helpers->slots) nodes += slot->nodes.load(std::memory_order_relaxed);
    return nodes;
}

bool HelperSkipsDepth(int index, int depth) {
    if (index <= 0) return false;
    const int i = (index - 1) % SkipPatterns;
    return ((depth + SkipPhase[i]) / SkipSize[i]) % 2 != 0;
}
