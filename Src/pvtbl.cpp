// Principal-variation lines. Each node of the principal search passes its
// best line to its parent through a PvLine buffer; the root's lines of one
// iteration are kept, oldest first, until the driver merges them into the
// tree.
#include "pvtbl.h"

#include <memory>

// one heap copy of a root line
struct RootLine {
    Move line[PvLineSize];
    std::unique_ptr<RootLine> next;
};

RootLines::RootLines() = default;
RootLines::~RootLines() { RootLinesClear(*this); }

void UpdatePv(int ply, Move* line, const Move* childLine, Move move) {
    int j = ply + 1;
    while (j <= PvLastCopied && childLine[j] != 0) {
        line[j] = childLine[j];
        ++j;
    }
    line[ply] = move;
    if (j < PvLineSize) line[j] = 0;
}

void RootLinesAppend(RootLines& lines, const Move* line) {
    auto copy = std::make_unique<RootLine>();   // value-initialised: all zeros
    for (int i = 0; i < PvLineSize && line[i] != 0; ++i) copy->line[i] = line[i];
    RootLine* raw = copy.get();
    if (lines.tail)
        lines.tail->next = std::move(copy);
    else
        lines.head = std::move(copy);
    lines.tail = raw;
    ++lines.count;
}

int RootLinesPop(RootLines& lines, Move* out) {
    if (!lines.head) return 0;
    for (int i = 0; i < PvLineSize; ++i) out[i] = lines.head->line[i];
    std::unique_ptr<RootLine> rest = std::move(lines.head->next);
    lines.head = std::move(rest);
    if (!lines.head) lines.tail = nullptr;
    --lines.count;
    return 1;
}

int RootLinesCount(const RootLines& lines) { return lines.count; }

void RootLinesClear(RootLines& lines) {
    Move scratch[PvLineSize];
    while (RootLinesPop(lines, scratch)) {
    }
}
