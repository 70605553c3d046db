// tvtool search and bench: fixed-depth searches with a fixed seed, so that
// the node counts are a signature of the search.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "genmov.h"
#include "property.h"
#include "search.h"
#include "timer.h"
#include "tvtool.h"
#include "utils.h"

namespace {

constexpr int DefaultBenchDepth = 8;
constexpr int64_t BenchSeed = 1;

// openings, middlegames, endgames and tactics
constexpr const char* BenchPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -",
    "r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq -",
    "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ -",
    "r2q1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/R2Q1RK1 w - -",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -",
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - -",
    "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - -",
    "5r1k/6pp/7N/3Q4/8/8/8/6K1 w - -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/8/8/4k3/8/8/4P3/4K3 w - -",
    "1K1k4/1P6/8/8/8/8/r7/2R5 w - -",
    "8/8/8/3k4/8/8/3r4/3QK3 w - -",
    "8/pp3k2/2p5/3p4/3P4/2P5/PP3K2/8 w - -",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - -",
    "8/8/2k5/7R/8/8/8/K5R1 w - -",
};

// fixed-depth, fixed-seed conditions: no clock, no book, a known style
SearchLimits PrepareFixedSearch(int depth) {
    // The seed and both properties are global and stay set after the return; the limits carry only
    // the depth. Both callers run this after ToolInit and before their first SearchRoot.
    searchSeed = BenchSeed;
    PropertySet("book move", "");
    PropertySet("play style", "attack mid");
    SearchLimits limits;
    limits.depth = depth;
    return limits;
}

// Returns 1 and writes *depth only when the whole text is a number from 2 to MaxIterationDepth. On
// 0 the caller's value is untouched; "8x" and an empty text are both refused.
int ParseDepth(const char* text, int* depth) {
    char* end = nullptr;
    long d = std::strtol(text, &end, 10);
    if (*text == 0 || *end != 0 || d < 2 || d > MaxIterationDepth) return 0;
    *depth = int(d);
    return 1;
}

int RunSearch(int argc, char** argv) {
    int depth = 0;
    if (argc < 2 || !ParseDepth(argv[1], &depth)) {
        std::fprintf(stderr, "search: need a FEN text and a depth from 2 to %d\n", MaxIterationDepth);
        return 2;
    }
    ToolInit();
    if (!ToolSetPosition(argv[0])) return 2;
    const SearchLimits limits = PrepareFixedSearch(depth);
    Move move = 0;
    // No move from the root means mate or stalemate: the score is -MateScore when the side to move
    // is in check and 0 otherwise. This still counts as a result, so the exit code is 0.
    if (!SearchRoot(limits, &move)) {
        std::printf("bestmove none score %d nodes %llu\n", InCheck() ? -MateScore : 0,
                    static_cast<unsigned long long>(SearchNodes));
        return 0;
    }
    std::printf("bestmove %s score %d nodes %llu\n", FormatMove(move, nullptr), searchScore,
                static_cast<unsigned long long>(SearchNodes));
    return 0;
}

// Without an argument the default depth stands. ToolInit and the fixed conditions are set up once,
// before the loop, so state that a search leaves behind may reach the next position and the order
// of the list can matter to the node counts. A bad depth returns 2, a refused built-in position 1.
int RunBench(int argc, char** argv) {
    int depth = DefaultBenchDepth;
    if (argc >= 1 && !ParseDepth(argv[0], &depth)) {
        std::fprintf(stderr, "bench: bad depth %s\n", argv[0]);
        return 2;
    }
    ToolInit();
    const SearchLimits limits = PrepareFixedSearch(depth);

    uint64_t total = 0;
    double seconds = 0;
    int index = 0;
    for (const char* fen : BenchPositions) {
        ++index;
        if (!ToolSetPosition(fen)) return 1;
        // The clock covers SearchRoot alone; setting the position and printing stay outside the
        // total.
        const auto start = std::chrono::steady_clock::now();
        Move move = 0;
        int found = SearchRoot(limits, &move);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // SearchNodes is taken as the count of the search just finished, so the sum relies on it
        // starting afresh for each search.
        total += SearchNodes;
        std::printf("%2d %-6s %8d %12llu  %s\n", index, found ? FormatMove(move, nullptr) : "none",
                    found ? searchScore : 0, static_cast<unsigned long long>(SearchNodes), fen);
    }
    // Milliseconds are cut, not rounded: 1.2345 s gives 1234. The rate uses the uncut seconds, so
    // it can differ slightly from nodes divided by time_ms, and a zero time yields 0 instead of a
    // division by zero.
    const uint64_t ms = uint64_t(seconds * 1000.0);
    const uint64_t nps = seconds > 0 ? uint64_t(double(total) / seconds) : 0;
    std::printf("bench: nodes %llu time_ms %llu nps %llu\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(ms), static_cast<unsigned long long>(nps));
    return 0;
}

// The initialiser does the registering, so the command is in the list before main looks it up.
const bool searchRegistered =
    RegisterToolCommand("search", "\"<FEN>\" <depth>   fixed-depth search of one position", RunSearch);
const bool benchRegistered =
    RegisterToolCommand("bench", "[depth]   fixed-depth searches of the built-in positions", RunBench);

}  // namespace
