// Learn files: a refused file leaves an empty tree; an accepted one gives a
// tree of exactly the file's records, which writes and reads back as the
// same tree, and whose second write is the first byte for byte. The search's
// readers of the tree (lookup, probe, book move) take any accepted record.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game.h"
#include "learn.h"
#include "utils.h"

namespace {

Position before;

// The records of an accepted file, cut by their length fields, link zeroed.
std::vector<std::string> FileRecords(const uint8_t* data, size_t size) {
    std::vector<std::string> records;
    size_t at = 0;
    while (at < size) {
        Require(size - at >= 33, "an accepted file has whole record heads");
        int16_t length;
        std::memcpy(&length, data + at + 26, sizeof length);
        Require(length >= 34 && size_t(length) <= size - at, "an accepted file has whole records");
        std::string record(reinterpret_cast<const char*>(data + at), size_t(length));
        std::fill(record.begin() + 8, record.begin() + 16, '\0');
        records.push_back(std::move(record));
        at += size_t(length);
    }
    std::sort(records.begin(), records.end());
    return records;
}

// Lookup, probe and book move in the initial position and after 1.e4.
void ProbeTree() {
    for (bool afterE4 : {false, true}) {
        if (afterE4)
            SetGame(InitialFen, {"e2e4"});
        else
            SetGame(InitialFen, {});
        LearnLookup(gameBoard);
        int score = 0;
        LearnProbe(gameBoard, 1, -100, 100, &score);
        GenerateLegalMoves(gameBoard);
        const int first = plyStart[0], last = plyStart[1] - 1;
        RandomStream stream;
        RandomSeed(stream, 1);
        const Move book = BookMove(gameBoard, first, last, stream);
        bool listed = book == 0;
        for (int i = first; i <= last; i++) listed = listed || moveStack[i] == book;
        Require(listed, "a book move is a legal move");
    }
    pos = before;
    SyncBoardSets(gameBoard);
    ply = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ply = 0;
    SetInitialPosition();
    before = pos;
    LearnClear();
    const std::string path = FuzzWriteFile("input.lrn", data, size);
    const int read = LearnFileRead(path.c_str());
    Require(std::memcmp(&pos, &before, sizeof pos) == 0, "reading a learn file leaves the record alone");
    if (read == 0) {
        Require(LearnEntryCount() == 0, "a refused learn file leaves an empty tree");
        return 0;
    }
    Require(LearnTreeRecords() == FileRecords(data, size), "the tree holds exactly the file's records");
    ProbeTree();

    // written, read, written again: every write agrees byte for byte, as a
    // read builds the chains the write walked
    const std::string first = FuzzPath("first.lrn"), second = FuzzPath("second.lrn"), third = FuzzPath("third.lrn");
    RequireLearnFileRoundTrip(first);
    RequireLearnFileRoundTrip(second);
    Require(LearnFileWrite(third.c_str()) == 1, "the tree can be written a third time");
    Require(FuzzReadFile(first) == FuzzReadFile(second), "a read and a write give the file back");
    Require(FuzzReadFile(first) == FuzzReadFile(third), "two reads and writes give the first file back");
    return 0;
}
