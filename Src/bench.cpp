// The bench positions and the fixed-depth searches over them, in this
// process or in a child beside a running session.
#include "bench.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "game.h"
#include "genmov.h"
#include "hash.h"
#include "learn.h"
#include "play.h"
#include "property.h"
#include "score.h"
#include "search.h"
#include "signals.h"
#include "timer.h"
#include "utils.h"

namespace {

constexpr int64_t BenchSeed = 1;
constexpr useconds_t WaitPollUs = 5000;      // between looks at the session's bench child
constexpr int BenchHashSize = 40;   // 48 MB, the shipped configuration's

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

// The table size the signature is measured with, in place of the one in force.
bool BenchTable() {
    return HashInit(BenchHashSize) == HashReady;
}

}  // namespace

bool ParseBenchDepth(const char* text, int* depth) {
    char* end = nullptr;
    long d = std::strtol(text, &end, 10);
    if (*text == 0 || *end != 0 || d < MinBenchDepth || d > MaxIterationDepth) return false;
    *depth = int(d);
    return true;
}

bool BenchInit() {
    InitAttackTables();
    if (!BenchTable()) return false;
    ScoreInit(gameBoard, SessionSearch().eval);
    SetInitialPosition();
    return true;
}

SearchLimits FixedSearchLimits(int depth) {
    searchSeed = BenchSeed;
    PropertySet("play style", "attack mid");
    SearchLimits limits;
    limits.depth = depth;
    limits.book = 0;   // every position searched, whatever "book move" says
    return limits;
}

bool RunBench(int depth, BenchTotal* total) {
    const SearchLimits limits = FixedSearchLimits(depth);
    // the bench's own search: no line expected from another search
    const auto search = std::make_unique<Search>();
    double seconds = 0;
    int index = 0;
    for (const char* fen : BenchPositions) {
        ++index;
        if (!SetFenPosition(fen)) {
            std::fprintf(stderr, "bench: bad FEN: %s\n", fen);
            return false;
        }
        const auto start = std::chrono::steady_clock::now();
        SearchResult result;
        const int found = SearchGame(*search, limits, RootMovesLegal(gameBoard), &result);
        const Move move = result.move;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total->nodes += result.nodes;
        std::printf("%2d %-6s %8d %12llu  %s\n", index, found ? FormatMove(move, nullptr) : "none",
                    found ? result.score : 0, static_cast<unsigned long long>(result.nodes), fen);
    }
    total->ms = uint64_t(seconds * 1000.0);
    total->nps = seconds > 0 ? uint64_t(double(total->nodes) / seconds) : 0;
    return true;
}

void PrintBenchLine(const BenchTotal& total) {
    std::printf("Bench: %llu nodes %llu nps\n", static_cast<unsigned long long>(total.nodes),
                static_cast<unsigned long long>(total.nps));
}

int BenchCommandLine(const char* depthText) {
    int depth = DefaultBenchDepth;
    if (depthText && !ParseBenchDepth(depthText, &depth)) {
        std::fprintf(stderr, "bench: the depth is a number from %d to %d, not %s\n", MinBenchDepth,
                     MaxIterationDepth, depthText);
        return 2;
    }
    if (!BenchInit()) {
        std::fprintf(stderr, "# error: HashInit: out of memory \n");
        return 1;
    }
    BenchTotal total;
    if (!RunBench(depth, &total)) return 1;
    PrintBenchLine(total);
    return 0;
}

bool RunBenchApart(int depth) {
    std::fflush(stdout);
    const pid_t session = getpid();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // the child ends with the session, at once on a shutdown signal or
        // an interrupt, and never reads the session's input
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != session) _exit(1);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        TimerSetPoll(nullptr);
        LearnClear();
        BenchTotal total;
        const bool ran = BenchTable() && RunBench(depth, &total);
        if (ran) PrintBenchLine(total);
        std::fflush(stdout);
        _exit(ran ? 0 : 1);
    }
    // a look every few milliseconds also sees a shutdown signal that came
    // before the wait began
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return false;
        if (ShutdownRequested()) kill(child, SIGKILL);
        usleep(WaitPollUs);
    }
    // a bench ended by the shutdown is no failure: the session ends next
    return ShutdownRequested() || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
