// Playing strength. A level is a table row: a shallow search (a depth and
// a node budget) of the best few root moves, each searched as the best of
// the moves not yet taken, and a choice among them that prefers the better
// ones, with a weight that falls by e for every "temperature" of score
// lost and a ceiling on the loss. The weak levels thus play moves a
// shallow look finds plausible, now and then one that leaves material
// hanging; the strong ones rarely stray from the best move, and never far.
#include "strength.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include "game.h"
#include "genmov.h"
#include "play.h"
#include "timer.h"

namespace {

// One row of the level table, at the Elo it was measured for.
struct LevelRow {
    int elo;
    StrengthLevel level;
};

// Levels between two rows take the lower row's depth and lines, and the
// node budget, temperature and ceiling in proportion (the budget on a
// logarithmic scale). The last row is full strength.
constexpr auto LevelTable = std::to_array<LevelRow>({
    {800, {4, 0, 7, 745, 2650}},
    {1000, {4, 0, 6, 530, 2000}},
    {1200, {4, 0, 5, 350, 1500}},
    {1350, {5, 4096, 4, 280, 1100}},
    {1400, {5, 12429, 4, 223, 900}},
    {1500, {7, 30000, 4, 170, 700}},
    {1700, {9, 90000, 3, 90, 400}},
    {1850, {14, 600000, 2, 30, 150}},
    {StrengthEloMax, {MaxIterationDepth, 0, 1, 0, 0}},
});
static_assert(LevelTable.front().elo == StrengthEloMin && LevelTable.back().elo == StrengthEloMax);
static_assert([] {
    for (size_t i = 1; i < LevelTable.size(); i++)
        if (LevelTable[i].elo <= LevelTable[i - 1].elo || LevelTable[i].level.lines > StrengthMaxLines) return false;
    return true;
}());

int limitedOn = 0;                 // 1: the searches for a move are limited
int levelElo = StrengthEloMax;     // the level, StrengthEloMin .. StrengthEloMax

// the choice's random stream (xorshift64*), seeded at the first use
uint64_t randomState = 0;

uint32_t RandomChoice() {
    if (randomState == 0)
        randomState = searchSeed >= 0 ? uint64_t(searchSeed) * 0x9E3779B97F4A7C15u + 1
                                      : uint64_t(std::time(nullptr)) * 0x9E3779B97F4A7C15u + uint64_t(clock());
    if (randomState == 0) randomState = 1;
    randomState ^= randomState >> 12;
    randomState ^= randomState << 25;
    randomState ^= randomState >> 27;
    return uint32_t((randomState * 0x2545F4914F6CDD1Du) >> 32);
}

// The caller's reporter, told of what the level's searches cannot say
// otherwise: a book move, a position without a move.
void (*callerReport)(const SearchLine&) = nullptr;
int bookPlayed = 0;   // 1: the first search played the book's move

void ForwardReport(const SearchLine& line) {
    if (line.kind == RootBook) bookPlayed = 1;
    if ((line.kind == RootBook || line.kind == RootNoMove) && callerReport) callerReport(line);
}

}  // namespace

void StrengthSetLimited(int limited) { limitedOn = limited != 0; }
int StrengthLimited() { return limitedOn; }

int StrengthSetElo(int elo) {
    levelElo = std::clamp(elo, StrengthEloMin, StrengthEloMax);
    return levelElo;
}

int StrengthElo() { return levelElo; }

void StrengthSeed(uint64_t seed) { randomState = seed ? seed : 1; }

StrengthLevel StrengthLevelOf(int elo) {
    elo = std::clamp(elo, StrengthEloMin, StrengthEloMax);
    size_t row = 0;
    while (row + 1 < LevelTable.size() && LevelTable[row + 1].elo <= elo) row++;
    if (row + 1 == LevelTable.size()) return LevelTable[row].level;
    const StrengthLevel& low = LevelTable[row].level;
    const StrengthLevel& high = LevelTable[row + 1].level;
    const double part = double(elo - LevelTable[row].elo) / double(LevelTable[row + 1].elo - LevelTable[row].elo);
    StrengthLevel level = low;
    level.temperature = int(std::lround(low.temperature + part * (high.temperature - low.temperature)));
    level.maxLoss = int(std::lround(low.maxLoss + part * (high.maxLoss - low.maxLoss)));
    if (low.nodes > 0 && high.nodes > 0)
        level.nodes = uint64_t(std::llround(double(low.nodes) * std::pow(double(high.nodes) / double(low.nodes), part)));
    return level;
}

int StrengthChoose(const StrengthLevel& level, const int* scores, int count, uint32_t random) {
    if (count <= 1 || level.temperature <= 0) return 0;
    count = std::min(count, StrengthMaxLines);
    double weight[StrengthMaxLines] = {};
    double total = 0;
    for (int i = 0; i < count; i++) {
        // a mate score is far beyond any ceiling: it is never thrown away
        // nor walked into
        const double loss = double(std::max(scores[0] - scores[i], 0));
        if (i > 0 && loss > level.maxLoss) continue;
        weight[i] = std::exp(-loss / double(level.temperature));
        total += weight[i];
    }
    double pick = double(random) / 4294967296.0 * total;
    for (int i = 0; i < count; i++) {
        if (pick < weight[i]) return i;
        pick -= weight[i];
    }
    return 0;
}

int StrengthSearchRoot(Search& s, const SearchLimits& limits, const RootMoves& roots, SearchResult* result) {
    if (!limitedOn || limits.infinite) return SearchGame(s, limits, roots, result);
    const StrengthLevel level = StrengthLevelOf(levelElo);
    // every search of a level learns nothing and runs on one thread, as
    // the levels were measured
    SearchLimits own = limits;
    own.learn = 0;
    own.helpers = 0;
    own.depth = std::min(limits.depth, level.depth);
    // the top of the range: the full search, its lines told as they come,
    // its pondering as ever
    if (level.lines == 1 && level.nodes == 0) return SearchGame(s, own, roots, result);

    // the level's search within the caller's limits; on the opponent's
    // time too, so that the move waits ready for the ponder hit
    if (level.nodes > 0) own.nodes = limits.nodes > 0 ? std::min(limits.nodes, level.nodes) : level.nodes;
    if (own.ponder) {
        own.ponder = 0;
        own.timed = 0;
    }
    own.report = ForwardReport;
    own.multiPv = 1;   // the level takes its lines one search at a time
    own.stale = nullptr;
    callerReport = limits.report;
    bookPlayed = 0;

    const uint64_t start = TimerReadTick();
    static ResultLine lines[StrengthMaxLines];
    static RootMoves rest;
    rest = roots;
    int count = 0;
    uint64_t nodes = 0;
    int stopped = 0;
    SearchResult found;
    while (count < level.lines && rest.count > 0) {
        if (count > 0 && own.timed) {
            // the later searches share what the first one left of the clock
            const int64_t spent = int64_t(TimerReadTick() - start);
            own.budget = limits.budget - spent;
            own.hardLimit = limits.hardLimit - spent;
            if (own.hardLimit <= 0) break;
        }
        const int ok = SearchGame(s, own, rest, &found);
        nodes += found.nodes;
        if (count == 0) {
            *result = found;
            if (!ok || bookPlayed || found.depth == 0) break;
        }
        if (!ok || found.depth == 0) break;
        ResultLine& line = lines[count++];
        line.move = found.move;
        line.score = found.score;
        line.depth = found.depth;
        line.exact = found.exact;
        std::copy(found.pv, found.pv + PvLineSize, line.pv);
        // the clock or the caller ended it: no more lines
        if (found.stopped && (own.nodes == 0 || found.nodes < own.nodes)) {
            stopped = 1;
            break;
        }
        // the next search looks at the moves not taken yet
        rest.count = int(std::remove(rest.move, rest.move + rest.count, found.move) - rest.move);
        // own.book = 0 after the first: the book has had its say
        own.book = 0;
    }
    callerReport = nullptr;
    ply = 0;
    result->nodes = nodes;
    result->stopped = stopped || result->stopped;
    if (count == 0 || bookPlayed) return result->found;

    int scores[StrengthMaxLines];
    for (int i = 0; i < count; i++) scores[i] = lines[i].score;
    const ResultLine& chosen = lines[StrengthChoose(level, scores, count, RandomChoice())];
    result->found = 1;
    result->move = chosen.move;
    result->score = chosen.score;
    result->depth = chosen.depth;
    result->exact = chosen.exact;
    std::copy(chosen.pv, chosen.pv + PvLineSize, result->pv);
    result->lineCount = 1;
    result->lines[0].move = chosen.move;
    result->lines[0].score = chosen.score;
    result->lines[0].depth = chosen.depth;
    result->lines[0].exact = chosen.exact;
    std::copy(chosen.pv, chosen.pv + PvLineSize, result->lines[0].pv);

    // the chosen line is the search's result, as a full search tells it
    if (limits.report) {
        const uint64_t elapsed = TimerReadTick() - start;
        int kind = RootNew;
        if (limits.stale && limits.stale()) kind = RootStale;
        if (chosen.exact)
            limits.report(SearchLine{chosen.depth, chosen.score, elapsed, nodes, chosen.pv, kind, 1});
        limits.report(SearchLine{chosen.depth, chosen.score, elapsed, nodes, chosen.pv, RootFinal, chosen.exact});
    }
    return 1;
}
