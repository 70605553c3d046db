// Principal-variation lines. Each node of the principal search passes its
// best line to its parent through a PvLine buffer; the root's lines of one
// iteration are kept, oldest first, until the driver merges them into the
// tree.
#include "pvtbl.h"

#include <memory>

namespace {

// one heap copy of a root line
struct RootLine {
    Move line[PvLineSize];
    std::unique_ptr<RootLine> next;
};

std::unique_ptr<RootLine> rootLinesHead;   // oldest root line of the iteration
RootLine* rootLinesTail = nullptr;         // newest one, where appends go
int rootLinesCount = 0;                    // lines in the list

}  // namespace

void UpdatePv(Move* line, const Move* childLine, Move move) {
    int j = ply + 1;
    while (j <= PvLastCopied && childLine[j] != 0) {
        line[j] = childLine[j];
        ++j;
    }
    line[ply] = move;
    if (j < PvLineSize) line[j] = 0;
}

void RootLinesAppend(const Move* line) {
    auto copy = std::make_unique<RootLine>();   // value-initialised: all zeros
    for (int i = 0; i < PvLineSize && line[i] != 0; ++i) copy->line[i] = line[i];
    RootLine* raw = copy.get();
    if (rootLinesTail)
        rootLinesTail->next = std::move(copy);
    else
        rootLinesHead = std::move(copy);
    rootLinesTail = raw;
    ++rootLinesCount;
}

int RootLinesPop(Move* out) {
    if (!rootLinesHead) return 0;
    for (int i = 0; i < PvLineSize; ++i) out[i] = rootLinesHead->line[i];
    std::unique_ptr<RootLine> rest = std::move(rootLinesHead->next);
    rootLinesHead = std::move(rest);
    if (!rootLinesHead) rootLinesTail = nullptr;
    --rootLinesCount;
    return 1;
}

int RootLinesCount() { return rootLinesCount; }

void RootLinesClear() {
    Move scratch[PvLineSize];
    while (RootLinesPop(scratch)) {
    }
}
