// tvtool perft: leaf counts of the legal move tree, optionally per root move.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "genmov.h"
#include "tvtool.h"
#include "utils.h"

namespace {

// The FEN and the depth are positional and the options follow them, in any order. All arguments
// are checked before ToolInit, and each bad one ends the command with status 2.
int RunPerft(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "perft: need a FEN text and a depth\n");
        return 2;
    }
    bool divide = false, allPromotions = false;
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--divide") == 0) divide = true;
        else if (std::strcmp(argv[i], "--all-promotions") == 0) allPromotions = true;
        else {
            std::fprintf(stderr, "perft: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    char* end = nullptr;
    const long depth = std::strtol(argv[1], &end, 10);
    // The character where strtol stopped must be the terminator, so "5x" is refused. A number too
    // big for long comes back as LONG_MAX and fails the upper bound, which also keeps the later
    // casts to int lossless.
    if (*argv[1] == 0 || *end != 0 || depth < 1 || depth > 20) {
        std::fprintf(stderr, "perft: bad depth %s\n", argv[1]);
        return 2;
    }
    ToolInit();
    if (!ToolSetPosition(argv[0])) return 2;

    const auto start = std::chrono::steady_clock::now();
    uint64_t total = 0;
    if (divide) {
        // Static storage keeps the whole table off the stack; only the first count entries are
        // read.
        static PerftCount split[MaxPerftSplit];
        const int count = PerftSplit(gameBoard, int(depth), allPromotions, split);
        for (int i = 0; i < count; i++) {
            std::printf("%s: %llu\n", FormatMove(split[i].move, nullptr),
                        static_cast<unsigned long long>(split[i].nodes));
            // PerftSplit returns the number of root moves, not of leaves, so the total is added up
            // here.
            total += split[i].nodes;
        }
    } else {
        total = Perft(gameBoard, int(depth), allPromotions);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("total: %llu\n", static_cast<unsigned long long>(total));
    // Timing goes to stderr, so the counts on stdout can be compared between runs.
    std::fprintf(stderr, "time %.3f s, %.0f nodes/s\n", seconds, seconds > 0 ? double(total) / seconds : 0.0);
    return 0;
}

const bool registered =
    RegisterToolCommand("perft", "\"<FEN>\" <depth> [--divide] [--all-promotions]", RunPerft);

}  // namespace
