// tvtool eval, dump-tables and evalbench: the static evaluation from the
// command line, the piece-square table dump, and an evaluation benchmark.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "game.h"
#include "genmov.h"
#include "score.h"
#include "search.h"
#include "tvtool.h"
#include "utils.h"

namespace {

constexpr int FullWindow = 1000000;
constexpr long DefaultBenchRounds = 20000;

// middlegame positions of the benchmark: open and closed centres, castled
// and uncastled kings, pins and batteries
constexpr const char* BenchPositions[] = {
    "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQ1RK1 w - -",
    "r1bqkb1r/pp3ppp/2nppn2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq -",
    "r2q1rk1/pp2bppp/2n1pn2/2pp4/3P1B2/2PBPN2/PP1N1PPP/R2QK2R w KQ -",
    "r1bq1rk1/ppp1npbp/3p1np1/3Pp3/2P1P3/2N2N2/PP2BPPP/R1BQ1RK1 w - -",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - -",
    "r3k2r/pp1n1ppp/2pbpn2/q7/3P4/2NBBN2/PPPQ1PPP/R3K2R b KQkq -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "2kr3r/ppqn1pp1/2pbp2p/7P/3PQ3/5NP1/PPPB1P2/2KR3R w - -",
};

// tvtool eval "<FEN>": the score for the side to move with the tables built
// for that position, then both kings' safety terms.
int RunEval(int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: tvtool eval \"<FEN>\"\n");
        return 2;
    }
    ToolInit();
    if (!ToolSetPosition(argv[0])) return 2;
    ScoreInit(gameBoard, SessionSearch().eval);
    int score = Evaluate(gameBoard, SessionSearch().eval, -FullWindow, FullWindow);
    // the draw short cut leaves the maps alone, so build them for KingSafety
    BuildAttackMaps(gameBoard, SessionSearch().eval);
    std::printf("eval: %d\n", score);
    std::printf("king: %d %d\n", KingSafety(gameBoard, SessionSearch().eval, White), KingSafety(gameBoard, SessionSearch().eval, Black));
    return 0;
}

// tvtool dump-tables ["<FEN>"]: builds the tables for the position (the
// initial position when none is given) and writes sctable.txt here.
int RunDumpTables(int argc, char** argv) {
    ToolInit();
    if (argc >= 1 && !ToolSetPosition(argv[0])) return 2;
    ScoreInit(gameBoard, SessionSearch().eval);
    DumpScoreTables(SessionSearch().eval);
    return 0;
}

// tvtool evalbench [N]: N full evaluations of each benchmark position, past
// the evaluation cache so that every one is computed; prints the evaluations
// per second and a signature (the sum of all scores).
int RunEvalBench(int argc, char** argv) {
    long rounds = DefaultBenchRounds;
    if (argc >= 1) {
        char* end = nullptr;
        rounds = std::strtol(argv[0], &end, 10);
        if (end == argv[0] || *end != '\0' || rounds <= 0) {
            std::fprintf(stderr, "tvtool: bad count: %s\n", argv[0]);
            return 2;
        }
    }
    ToolInit();
    long long evaluations = 0, signature = 0;
    double seconds = 0.0;
    for (const char* fen : BenchPositions) {
        if (!ToolSetPosition(fen)) return 2;
        ScoreInit(gameBoard, SessionSearch().eval);
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < rounds; i++) signature += EvaluateUncached(gameBoard, SessionSearch().eval, -FullWindow, FullWindow);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        evaluations += rounds;
    }
    std::printf("evalbench: %lld evaluations in %.3f s, %.0f evaluations/s, signature %lld\n", evaluations,
                seconds, seconds > 0.0 ? evaluations / seconds : 0.0, signature);
    return 0;
}

const bool registeredEval = RegisterToolCommand("eval", "\"<FEN>\"", RunEval);
const bool registeredDump = RegisterToolCommand("dump-tables", "[\"<FEN>\"]", RunDumpTables);
const bool registeredBench = RegisterToolCommand("evalbench", "[N]", RunEvalBench);

}  // namespace
