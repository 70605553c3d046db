// Book files: the loader reads any text to its end, leaves the record as it
// found it, and makes only sound book entries: each one in the bucket of its
// key, with the book's weight and no score, and a text that sets up a
// position with that key and side. The tree then survives the learn file.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "fuzz_support.h"
#include "game.h"
#include "learn.h"
#include "utils.h"

namespace {


Position before;

// The text without its last-pawn-move field, cut as PositionText cuts.
std::string WithoutPawnField(const char* text) {
    std::string t = text;
    size_t blanks = 0;
    for (size_t i = 0; i < t.size(); i++)
        if (t[i] == ' ' && ++blanks == 3) t.resize(i);
    while (!t.empty() && (t.back() == ' ' || t.back() == '-')) t.pop_back();
    return t;
}

// Each entry is a book entry of a real position: its text sets up a record
// with the entry's key and side, whose own text is the entry's.
void RequireBookEntries() {
    std::set<std::tuple<uint64_t, int, std::string>> seen;
    for (int b = 0; b < LearnBuckets; b++) {
        for (const LearnEntry* e = LearnBucket(b); e != nullptr; e = e->next) {
            Require(e->book == 1 && e->weight == 16 && e->depth == 0 && e->score == 0,
                    "a book entry has the book's weight and no score");
            const char* text = reinterpret_cast<const char*>(e) + 32;
            Require(e->length == int(33 + std::strlen(text)), "a book entry's length is 33 + its text");
            const std::string fen = WithoutPawnField(text);
            Require(SetFenPosition(fen.c_str()) == 1, "a book entry's text sets up a position");
            Require(pos.hashKey == e->key && pos.side == e->side, "a book entry's key and side are its text's");
            char own[256];
            Require(fen == PositionText(gameBoard, own), "a book entry's text is its position's");
            Require(seen.emplace(e->key, e->side, text).second, "a book position is stored once");
        }
    }
    pos = before;
    SyncBoardSets(gameBoard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // a record with a game in it, which the loader must put back
    SetGame("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", {"e1g1"});
    before = pos;
    LearnClear();
    const std::string path = FuzzWriteFile("input.bk", data, size);
    Require(BookFileLoad(path.c_str(), nullptr) == 1, "a book file that opens is read");
    Require(ply == 0, "the loader puts ply back");
    Require(std::memcmp(&pos, &before, sizeof pos) == 0, "the loader puts the record back byte for byte");
    RequireBookEntries();
    RequireLearnFileRoundTrip(FuzzPath("book.lrn"));
    return 0;
}
