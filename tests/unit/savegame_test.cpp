// Saved games: the bytes a save writes for known games, pinned by a hash of
// the whole file, so that a change to the board record cannot change the
// file format unnoticed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "cecp.h"
#include "game.h"
#include "play.h"
#include "savegame.h"
#include "search.h"
#include "utils.h"

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

struct KnownGame {
    const char* name;
    const char* commands[16];
    uint64_t fileHash;   // FNV-1a of the 17176 bytes written
};

// Games in force mode, so that no search runs: captures, castling both
// ways, en passant, a promotion, redo moves kept after an undo, and a game
// from a set-up position.
const KnownGame knownGames[] = {
    {"opening with redo moves",
     {"force", "e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1", "f6e4", "undo", nullptr},
     0xfcfecca8cb896f83ull},
    {"en passant and long castling",
     {"force", "d2d4", "g8f6", "d4d5", "e7e5", "d5e6", "d7e6", "c1g5", "f8e7", "b1c3", "e8g8", "d1d2",
      "b8c6", "e1c1", nullptr},
     0x6c42f36048dfe3c7ull},
    {"set-up position with a promotion",
     {"force", "setboard 4k3/1P6/8/8/8/8/6p1/4K2R w K - 0 1", "b7b8n", "g2h1q", "e1d2", "e8f7", "undo",
      "undo", nullptr},
     0xf75097482a16c53bull},
};

TEST(SaveGame, KnownGamesWriteTheirPinnedBytes) {
    const std::string path = ::testing::TempDir() + "tolvarn_savegame_" + std::to_string(getpid()) + ".dat";
    for (const KnownGame& game : knownGames) {
        ply = 0;
        ASSERT_EQ(SetInitialPosition(), 1);
        RunCommand("new");
        for (const char* const* c = game.commands; *c; c++) RunCommand(*c);
        RunCommand(("save " + path).c_str());
        const std::string bytes = ReadBytes(path);
        EXPECT_EQ(bytes.size(), 17176u) << game.name;
        EXPECT_EQ(Fnv1a(bytes), game.fileHash) << game.name << std::hex << " 0x" << Fnv1a(bytes);
        // the file loads back and saves to the same bytes
        RunCommand(("load " + path).c_str());
        RunCommand(("save " + path).c_str());
        EXPECT_EQ(ReadBytes(path), bytes) << game.name;
    }
    unlink(path.c_str());
}

// A loaded game with redo moves saves again byte for byte after every kind
// of trial move on the game board: move text read, each legal move judged,
// the legal moves generated, a search of the position. None of them reaches
// the game record, so its redo moves come back in order.
TEST(SaveGame, TrialMovesLeaveTheRedoMovesAndTheFileAlone) {
    const std::string path = ::testing::TempDir() + "tolvarn_trial_" + std::to_string(getpid()) + ".dat";
    ply = 0;
    ASSERT_EQ(SetInitialPosition(), 1);
    RunCommand("new");
    for (const char* c : {"force", "e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "undo", "undo", "undo"}) RunCommand(c);
    RunCommand(("save " + path).c_str());
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 17176u);
    RunCommand("new");
    RunCommand(("load " + path).c_str());
    ASSERT_EQ(pos.gameTop, 2);
    ASSERT_EQ(gameRecord.length, 5);

    Move move = 0;
    EXPECT_EQ(ParseMove("e1f2", &move), 0);
    ASSERT_EQ(ParseMove("d2d4", &move), 1);
    ASSERT_TRUE(HasLegalMove());
    for (int i = plyStart[0], end = plyStart[1]; i < end; i++) {
        const Move m = moveStack[i];
        EXPECT_TRUE(MoveIsLegalHere(m));
    }
    SearchLimits limits;
    limits.depth = 3;
    limits.learn = 0;
    limits.book = 0;
    SearchResult result;
    testing::internal::CaptureStdout();
    ASSERT_EQ(SearchGame(SessionSearch(), limits, RootMovesLegal(gameBoard), &result), 1);
    testing::internal::GetCapturedStdout();
    ply = 0;

    RunCommand(("save " + path).c_str());
    EXPECT_EQ(ReadBytes(path), bytes) << "the save after trial moves differs";
    const char* redone[] = {"g1f3", "b8c6", "f1c4"};
    for (const char* text : redone) {
        RedoMove();
        EXPECT_STREQ(FormatMove(pos.moves[pos.gameTop - 1], nullptr), text);
    }
    EXPECT_EQ(pos.gameTop, 5);
    unlink(path.c_str());
}

}  // namespace
