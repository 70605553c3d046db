// tvtool search and bench: fixed-depth searches with a fixed seed, so that
// the node counts are a signature of the search; the bench itself is the
// engine's own (bench.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench.h"
#include "game.h"
#include "genmov.h"
#include "play.h"
#include "search.h"
#include "timer.h"
#include "tvtool.h"
#include "utils.h"

namespace {

// The position has to be set before RootMovesLegal and SearchGame, since both work on the state
// that ToolSetPosition leaves behind.
int RunSearch(int argc, char** argv) {
    int depth = 0;
    if (argc < 2 || !ParseBenchDepth(argv[1], &depth)) {
        std::fprintf(stderr, "search: need a FEN text and a depth from 2 to %d\n", MaxIterationDepth);
        return 2;
    }
    ToolInit();
    if (!ToolSetPosition(argv[0])) return 2;
    const SearchLimits limits = FixedSearchLimits(depth);
    // A Search of its own, on the heap and freed on return, so nothing from the session's search
    // enters the node count.
    const auto search = std::make_unique<Search>();
    SearchResult result;
    // Without a move to play the result is still an answer, with status 0: -MateScore when the
    // side to move is in check, 0 for stalemate.
    if (!SearchGame(*search, limits, RootMovesLegal(gameBoard), &result)) {
        std::printf("bestmove none score %d nodes %llu\n", InCheck(gameBoard) ? -MateScore : 0,
                    static_cast<unsigned long long>(result.nodes));
        return 0;
    }
    std::printf("bestmove %s score %d nodes %llu\n", FormatMove(result.move, nullptr), result.score,
                static_cast<unsigned long long>(result.nodes));
    return 0;
}

int RunBenchCommand(int argc, char** argv) {
    // Stays in force when no depth is given; a depth that does not parse is an error and does not
    // fall back to it.
    int depth = DefaultBenchDepth;
    if (argc >= 1 && !ParseBenchDepth(argv[0], &depth)) {
        std::fprintf(stderr, "bench: bad depth %s\n", argv[0]);
        return 2;
    }
    ToolInit();
    BenchTotal total;
    // A failed bench ends with 1, which tells it apart from the 2 of a bad argument.
    if (!RunBench(depth, &total)) return 1;
    std::printf("bench: nodes %llu time_ms %llu nps %llu\n", static_cast<unsigned long long>(total.nodes),
                static_cast<unsigned long long>(total.ms), static_cast<unsigned long long>(total.nps));
    return 0;
}

// The bool exists so that its initializer runs the registration during static initialization,
// before main looks at the command line.
const bool searchRegistered =
    RegisterToolCommand("search", "\"<FEN>\" <depth>   fixed-depth search of one position", RunSearch);
const bool benchRegistered =
    RegisterToolCommand("bench", "[depth]   fixed-depth searches of the built-in positions", RunBenchCommand);

}  // namespace
