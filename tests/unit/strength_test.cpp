// Playing strength: the level table, the choice among root lines, and a
// limited search beside a full one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "game.h"
#include "genmov.h"
#include "hash.h"
#include "learn.h"
#include "play.h"
#include "property.h"
#include "search.h"
#include "strength.h"
#include "threads.h"
#include "timer.h"
#include "utils.h"

namespace {

// Stronger levels search at least as deep and as long, and stray less.
TEST(StrengthLevels, StrongerLevelsSearchMoreAndStrayLess) {
    StrengthLevel last = StrengthLevelOf(StrengthEloMin);
    EXPECT_GE(last.lines, 2) << "the weakest level has a choice";
    for (int elo = StrengthEloMin + 10; elo <= StrengthEloMax; elo += 10) {
        const StrengthLevel level = StrengthLevelOf(elo);
        EXPECT_GE(level.depth, last.depth) << elo;
        if (last.nodes != 0) {
            EXPECT_TRUE(level.nodes == 0 || level.nodes >= last.nodes) << elo;
        }
        EXPECT_LE(level.temperature, last.temperature) << elo;
        EXPECT_LE(level.maxLoss, last.maxLoss) << elo;
        EXPECT_GE(level.lines, 1) << elo;
        EXPECT_LE(level.lines, StrengthMaxLines) << elo;
        last = level;
    }
    // the top of the range is the full search, one line, no choice
    const StrengthLevel full = StrengthLevelOf(StrengthEloMax);
    EXPECT_EQ(full.depth, MaxIterationDepth);
    EXPECT_EQ(full.nodes, 0u);
    EXPECT_EQ(full.lines, 1);
    // outside the range the nearest end
    EXPECT_EQ(StrengthLevelOf(100).temperature, StrengthLevelOf(StrengthEloMin).temperature);
    EXPECT_EQ(StrengthLevelOf(99999).lines, 1);
}

TEST(StrengthLevels, EloIsTakenIntoTheRange) {
    const int before = StrengthElo();
    EXPECT_EQ(StrengthSetElo(10), StrengthEloMin);
    EXPECT_EQ(StrengthSetElo(1234), 1234);
    EXPECT_EQ(StrengthSetElo(5000), StrengthEloMax);
    StrengthSetElo(before);
}

// How often each line is picked, over random numbers spread evenly.
std::vector<int> PickCounts(const StrengthLevel& level, const std::vector<int>& scores) {
    std::vector<int> counts(scores.size(), 0);
    constexpr int Steps = 4096;
    for (int i = 0; i < Steps; i++) {
        const uint32_t random = uint32_t((uint64_t(i) << 32) / Steps);
        counts[StrengthChoose(level, scores.data(), int(scores.size()), random)]++;
    }
    return counts;
}

TEST(StrengthChoice, BetterLinesAreLikelierAndNoneBeyondTheCeiling) {
    const StrengthLevel level{3, 0, 5, 300, 1000};
    struct Case {
        std::vector<int> scores;
        std::vector<bool> allowed;
    };
    const Case cases[] = {
        {{0}, {true}},
        {{100, 100, 100}, {true, true, true}},
        {{200, 0, -300, -700}, {true, true, true, true}},
        {{200, 100, -900, -5000}, {true, true, false, false}},
        // a mate is never given up, a mate against never chosen
        {{MateScore - 1, 4000, 3900}, {true, false, false}},
        {{0, -50, 1 - MateScore}, {true, true, false}},
    };
    for (const Case& c : cases) {
        const std::vector<int> counts = PickCounts(level, c.scores);
        for (size_t i = 0; i < c.scores.size(); i++) {
            EXPECT_EQ(counts[i] > 0, c.allowed[i]) << "line " << i << " of case " << c.scores[0];
            // a worse line is never picked more often than a better one
            if (i > 0) {
                EXPECT_LE(counts[i], counts[i - 1] + 64) << "line " << i << " of case " << c.scores[0];
            }
        }
    }
    // equal lines share the picks about evenly
    const std::vector<int> even = PickCounts(level, {100, 100, 100, 100});
    for (int n : even) EXPECT_NEAR(n, 1024, 64);
    // a loss of one temperature is e times less likely
    const std::vector<int> two = PickCounts(level, {0, -300});
    EXPECT_NEAR(double(two[0]) / double(two[1]), 2.718, 0.1);
}

TEST(StrengthChoice, NoTemperatureNoChoice) {
    const StrengthLevel full = StrengthLevelOf(StrengthEloMax);
    const int scores[3] = {0, 0, 0};
    for (uint32_t random : {0u, 1u << 31, ~0u}) EXPECT_EQ(StrengthChoose(full, scores, 3, random), 0);
}

class StrengthSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        searchSeed = 1;
        StrengthSeed(7);
        PropertySet("book move", "");
        LearnClear();
        HashClear();
        TimerSetTestClock(-1);
    }
    void TearDown() override {
        StrengthSetLimited(0);
        StrengthSetElo(StrengthEloMax);
        searchSeed = -1;
        ply = 0;
        SetInitialPosition();
    }
    static void SetFen(const char* fen) { ASSERT_EQ(SetFenPosition(fen), 1) << fen; }
    // a game's search: a clock of a minute for the move
    static SearchLimits Clocked() {
        SearchLimits limits;
        limits.timed = 1;
        limits.budget = 6000;
        limits.hardLimit = HardLimitOf(6000);
        return limits;
    }
    Search search;
};

// Off, a search for a move is the full search itself, move and nodes alike.
TEST_F(StrengthSearchTest, OffIsTheFullSearch) {
    SetFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    SearchLimits limits;
    limits.depth = 6;
    SearchResult full, front;
    SearchGame(search, limits, RootMovesLegal(gameBoard), &full);
    HashClear();
    search.savedStartKey = 0;
    Search other;
    StrengthSetElo(StrengthEloMin);   // a level set, but not in force
    StrengthSearchRoot(other, limits, RootMovesLegal(gameBoard), &front);
    EXPECT_EQ(front.move, full.move);
    EXPECT_EQ(front.score, full.score);
    EXPECT_EQ(front.nodes, full.nodes);
}

// At every level a legal move, found within the level's budget; a mate in
// one is never thrown away, and nothing is learned.
TEST_F(StrengthSearchTest, EveryLevelPlaysALegalMoveAndLearnsNothing) {
    StrengthSetLimited(1);
    for (int elo = StrengthEloMin; elo < StrengthEloMax; elo += 100) {
        StrengthSetElo(elo);
        const StrengthLevel level = StrengthLevelOf(elo);
        for (const char* fen : {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                                "7k/8/6K1/8/8/8/8/R7 w - - 0 1"}) {
            SetFen(fen);
            const long learned = LearnEntryCount();
            SearchResult result;
            ASSERT_EQ(StrengthSearchRoot(search, Clocked(), RootMovesLegal(gameBoard), &result), 1) << elo;
            EXPECT_TRUE(MoveIsLegalHere(result.move)) << elo;
            EXPECT_EQ(LearnEntryCount(), learned) << elo << " learned";
            EXPECT_LE(result.depth, level.depth) << elo;
            // a mate at hand may become a longer one, never none
            if (fen[0] == '7') {
                EXPECT_GT(result.score, MateBound) << elo;
            }
        }
    }
}

// A fixed seed repeats the choices; the weakest level, from one position
// again and again, does not always play the same move.
TEST_F(StrengthSearchTest, ChoicesRepeatWithTheSeedAndVary) {
    StrengthSetLimited(1);
    StrengthSetElo(StrengthEloMin);
    SetFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    auto moves = [&] {
        std::string played;
        char text[8];
        for (int i = 0; i < 12; i++) {
            SearchResult result;
            StrengthSearchRoot(search, Clocked(), RootMovesLegal(gameBoard), &result);
            played += std::string(FormatMove(result.move, text)) + " ";
        }
        return played;
    };
    StrengthSeed(11);
    const std::string first = moves();
    StrengthSeed(11);
    EXPECT_EQ(moves(), first);
    int distinct = 0;
    for (size_t a = 0; a < first.size(); a += 5)
        if (first.find(first.substr(a, 5)) == a) distinct++;
    EXPECT_GE(distinct, 2) << first;
}

}  // namespace

namespace {

// A level is the level it was measured as on one thread: the thread count
// of the session adds no helper beside its searches.
TEST_F(StrengthSearchTest, ALevelSearchesOnOneThreadWhateverTheCount) {
    StrengthSetLimited(1);
    StrengthSetElo(1500);
    auto play = [&](int threads) {
        SetSearchThreads(search, threads);
        SetFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
        HashClear();
        search.savedStartKey = 0;
        StrengthSeed(5);
        SearchResult result;
        EXPECT_EQ(StrengthSearchRoot(search, Clocked(), RootMovesLegal(gameBoard), &result), 1);
        return std::make_pair(result.move, result.nodes);
    };
    const auto one = play(1);
    const auto four = play(4);
    SetSearchThreads(search, 1);
    EXPECT_EQ(four, one);
}

}  // namespace
