// tvtool: perft, evaluation, search and benchmark commands for developers.
#include "tvtool.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench.h"
#include "genmov.h"
#include "utils.h"

namespace {

// Looks up argv[1] in a table that commands join through RegisterToolCommand, typically from
// static initialisers before main runs.
struct ToolEntry {
    const char* name;
    const char* usage;
    ToolCommand run;
};

// The function-local static is built on first call, so registration works whatever order source
// files initialise in.
std::vector<ToolEntry>& Commands() {
    static std::vector<ToolEntry> commands;
    return commands;
}

void Usage() {
    std::fprintf(stderr, "usage:\n");
    for (const ToolEntry& c : Commands()) std::fprintf(stderr, "  tvtool %s %s\n", c.name, c.usage);
}

}  // namespace

bool RegisterToolCommand(const char* name, const char* usage, ToolCommand run) {
    // Only the pointers are stored, so both strings must outlive the table, as literals do.
    Commands().push_back({name, usage, run});
    return true;
}

void ToolInit() { BenchInit(); }

bool ToolSetPosition(const char* fen) {
    if (SetFenPosition(fen)) return true;
    std::fprintf(stderr, "tvtool: bad FEN: %s\n", fen);
    return false;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage();
        return 2;
    }
    // With "tvtool x 5" the handler gets argc 1 and argv[0] "5"; its result becomes the exit
    // status.
    for (const ToolEntry& c : Commands())
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    Usage();
    return 2;
}
