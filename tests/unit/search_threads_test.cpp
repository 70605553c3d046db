// A search on several threads: the helpers search beside the main search,
// are counted in its lines, stop with it and never read the input; with one
// thread the search is the one-thread search it always was. The suite also
// runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "genmov.h"
#include "play.h"
#include "property.h"
#include "search.h"
#include "threads.h"
#include "timer.h"
#include "utils.h"

namespace {

constexpr const char* Middlegame = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -";

// what the reporter and the poll saw, on which thread
std::thread::id mainThread;
std::atomic<int> offMainReports{0};
std::atomic<int> offMainPolls{0};
std::atomic<int> polls{0};
int pollsToStop = 0;              // the poll stops the search at this call; 0 never
std::vector<uint64_t> reportedNodes;

void Record(const SearchLine& line) {
    if (std::this_thread::get_id() != mainThread) {
        ++offMainReports;
        return;
    }
    reportedNodes.push_back(line.nodes);
}

int Poll() {
    if (std::this_thread::get_id() != mainThread) ++offMainPolls;
    const int n = ++polls;
    return pollsToStop > 0 && n >= pollsToStop;
}

class HelperThreads : public ::testing::Test {
protected:
    void SetUp() override {
        mainThread = std::this_thread::get_id();
        offMainReports = offMainPolls = polls = 0;
        pollsToStop = 0;
        reportedNodes.clear();
        searchSeed = 1;
        PropertySet("book move", "");
        PropertySet("play style", "attack mid");
        ASSERT_EQ(SetFenPosition(Middlegame), 1);
        limits = SearchLimits{};
        limits.learn = 0;
        limits.report = Record;
        TimerSetPoll(Poll);
    }
    void TearDown() override {
        TimerSetPoll(nullptr);
        searchSeed = -1;
        SetInitialPosition();
    }
    // the move is one of the legal moves of the game's position
    static bool LegalHere(Move move) {
        const RootMoves legal = RootMovesLegal(gameBoard);
        return std::find(legal.move, legal.move + legal.count, move) != legal.move + legal.count;
    }
    SearchLimits limits;
    SearchResult result;
};

TEST_F(HelperThreads, ThreadCountText) {
    struct Case {
        const char* text;
        int count;
    };
    const Case cases[] = {{"1", 1},   {"8", 8},   {"64", 64}, {"0", -1},  {"65", -1}, {"100", -1},
                          {"", -1},   {"4x", -1}, {" 4", -1}, {"-1", -1}, {"+4", -1}, {"04", 4}};
    for (const Case& c : cases) EXPECT_EQ(SearchThreadsFromText(c.text), c.count) << c.text;
}

// The pool grows and shrinks with the count, within 1 .. 64, and one thread
// is a search without helpers.
TEST_F(HelperThreads, PoolFollowsTheCount) {
    const auto s = std::make_unique<Search>();
    EXPECT_EQ(SearchThreads(*s), 1);
    for (const auto& [asked, got] : std::vector<std::pair<int, int>>{{8, 8}, {3, 3}, {5, 5}, {0, 1}, {-4, 1}, {2, 2}}) {
        SetSearchThreads(*s, asked);
        EXPECT_EQ(SearchThreads(*s), got) << asked;
    }
    SetSearchThreads(*s, 1);
    EXPECT_EQ(s->helpers, nullptr);
}

// Helpers search beside the main search: its lines and its result count
// their nodes, and only the main search reports and reads the input; the
// move is a legal one, and the helpers are done when the search returns.
TEST_F(HelperThreads, HelpersSearchBesideTheMainOne) {
    const auto s = std::make_unique<Search>();
    SetSearchThreads(*s, 4);
    limits.depth = 8;
    ASSERT_EQ(SearchGame(*s, limits, RootMovesLegal(gameBoard), &result), 1);
    EXPECT_TRUE(LegalHere(result.move));
    EXPECT_EQ(result.depth, 8);
    EXPECT_GT(result.nodes, s->clock.nodes);   // the helpers' nodes too
    EXPECT_EQ(result.nodes, SearchNodes(*s));
    ASSERT_FALSE(reportedNodes.empty());
    EXPECT_TRUE(std::is_sorted(reportedNodes.begin(), reportedNodes.end()));
    EXPECT_EQ(reportedNodes.back(), result.nodes);   // the final line
    EXPECT_EQ(offMainReports, 0);
    EXPECT_EQ(offMainPolls, 0);
    // the next search counts only its own nodes
    const uint64_t before = result.nodes;
    limits.depth = 2;
    ASSERT_EQ(SearchGame(*s, limits, RootMovesLegal(gameBoard), &result), 1);
    EXPECT_LT(result.nodes, before);
    SetSearchThreads(*s, 1);
}

// A search stopped by the front's poll stops its helpers: an analysis that
// nothing else would end returns, with a legal move, for every count.
TEST_F(HelperThreads, StopReachesEveryHelper) {
    const auto s = std::make_unique<Search>();
    for (int threads : {2, 8, 3}) {
        SetSearchThreads(*s, threads);
        polls = 0;
        pollsToStop = 40;
        limits.infinite = 1;
        ASSERT_EQ(SearchGame(*s, limits, RootMovesLegal(gameBoard), &result), 1) << threads;
        EXPECT_EQ(result.stopped, 1);
        EXPECT_TRUE(LegalHere(result.move));
        EXPECT_EQ(offMainPolls, 0);
    }
    // and a search that is stopped before its first line still plays
    pollsToStop = 1;
    polls = 0;
    ASSERT_EQ(SearchGame(*s, limits, RootMovesLegal(gameBoard), &result), 1);
    EXPECT_TRUE(LegalHere(result.move));
    SetSearchThreads(*s, 1);
}

// With one thread again the search is the same search, node for node, as
// that of an object that never had helpers.
TEST_F(HelperThreads, OneThreadSearchesAsBefore) {
    const auto helped = std::make_unique<Search>();
    const auto alone = std::make_unique<Search>();
    limits.depth = 6;
    SetSearchThreads(*helped, 4);
    ASSERT_EQ(SearchGame(*helped, limits, RootMovesLegal(gameBoard), &result), 1);
    SetSearchThreads(*helped, 1);
    helped->savedStartKey = 0;   // no line carried from the search above
    HistoryPrepare(*helped, 1);
    SearchResult one, other;
    ASSERT_EQ(SearchGame(*helped, limits, RootMovesLegal(gameBoard), &one), 1);
    ASSERT_EQ(SearchGame(*alone, limits, RootMovesLegal(gameBoard), &other), 1);
    EXPECT_EQ(one.nodes, other.nodes);
    EXPECT_EQ(one.move, other.move);
    EXPECT_EQ(one.score, other.score);
}

// The main search runs every depth; each helper skips a pattern of depths
// of its own (helpers 1 to 20 all differ), never all of them or none.
TEST_F(HelperThreads, HelpersSpreadOverTheDepths) {
    std::set<std::vector<bool>> patterns;
    for (int index = 0; index <= MaxSearchThreads; ++index) {
        std::vector<bool> skipped;
        for (int depth = 2; depth <= 40; ++depth) skipped.push_back(HelperSkipsDepth(index, depth));
        const auto count = std::count(skipped.begin(), skipped.end(), true);
        if (index == 0) {
            EXPECT_EQ(count, 0);
            continue;
        }
        EXPECT_GT(count, 0) << index;
        EXPECT_LT(count, long(skipped.size())) << index;
        if (index <= 20) patterns.insert(skipped);
    }
    EXPECT_EQ(patterns.size(), 20u);
}

}  // namespace
