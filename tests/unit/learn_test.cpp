// Learning tree, book loader and learn file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "game.h"
#include "genmov.h"
#include "learn.h"
#include "property.h"
#include "random.h"
#include "utils.h"

namespace {

namespace fs = std::filesystem;

std::string Text() {
    char buffer[256];
    return PositionText(gameBoard, buffer);
}

// Plays the moves as game moves from the current position.
void Play(const std::vector<std::string>& moves) {
    for (const std::string& text : moves) {
        Move move = 0;
        ASSERT_EQ(ParseMove(text.c_str(), &move), 1) << text;
        ASSERT_EQ(InsertMoveInGame(move, 0), 1) << text;
    }
}

Move Parse(const char* text) {
    Move move = 0;
    EXPECT_EQ(ParseMove(text, &move), 1) << text;
    return move;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry of the tree as comparable fields (the link aside), sorted.
using EntryFields = std::tuple<uint64_t, int, int64_t, int, int, int, int, std::string>;
std::vector<EntryFields> TreeContents() {
    std::vector<EntryFields> all;
    for (int b = 0; b < LearnBuckets; ++b) {
        for (const LearnEntry* e = LearnBucket(b); e != nullptr; e = e->next) {
            EXPECT_EQ(int(e->key & (LearnBuckets - 1)), b);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 8, 0u) << "entry not 8-byte aligned";
            all.emplace_back(e->key, e->side, e->score, e->depth, e->book, e->weight, e->length,
                             std::string(e->text));
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

// Prints a book error as the start-up does, so that the captured output is
// what the engine shows.
void PrintBookError(int line, const char* token) {
    std::printf("#error: line %d, lexem %s\n", line, token);
}

class LearnTest : public ::testing::Test {
protected:
    void SetUp() override {
        LearnClear();
        ply = 0;
        ASSERT_EQ(SetInitialPosition(), 1);
        char pattern[] = "/tmp/tvlearnXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        LearnClear();
        ply = 0;
        SetInitialPosition();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Loads book text from a file of its own; returns what was printed.
    std::string LoadBook(const std::string& text, int* result = nullptr) {
        const fs::path path = dir / "book.bk";
        WriteFile(path, text);
        testing::internal::CaptureStdout();
        const int r = BookFileLoad(path.c_str(), PrintBookError);
        const std::string out = testing::internal::GetCapturedStdout();
        if (result != nullptr) *result = r;
        return out;
    }
    fs::path dir;
};

// ---------------------------------------------------------------------------
// position text and castling tests

TEST_F(LearnTest, PositionTextOfPlayedPositions) {
    struct Case {
        const char* fen;
        std::vector<std::string> moves;
        const char* text;
    };
    const Case cases[] = {
        {InitialFen, {}, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w QKqk"},
        {InitialFen, {"e2e4"}, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b QKqk e1"},
        {InitialFen, {"e2e4", "e7e5"}, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w QKqk e8"},
        {InitialFen, {"e2e3"}, "rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR b QKqk e1"},
        {InitialFen, {"g1f3"}, "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b QKqk"},
        // a king that went out and came back has lost both rights
        {InitialFen,
         {"e2e4", "e7e5", "e1e2", "e8e7", "e2e1", "e7e8"},
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w"},
        // only what the rook moves takes away
        {InitialFen,
         {"h2h4", "a7a5", "h1h3", "a8a6"},
         "1nbqkbnr/1ppppppp/r7/p7/7P/7R/PPPPPPP1/RNBQKBN1 w Qk"},
        {"4k3/8/8/8/8/8/8/4K3 w -", {}, "4k3/8/8/8/8/8/8/4K3 w"},
        {"4k3/8/8/8/8/8/4P3/4K3 w -", {"e2e4"}, "4k3/8/8/8/4P3/8/8/4K3 b - e1"},
        {"4k3/4p3/8/8/8/8/8/4K3 b -", {"e7e6"}, "4k3/8/4p3/8/8/8/8/4K3 w - e8"},
        // a promotion carries the new piece, so no pawn square; both fields trimmed
        {"4k3/P7/8/8/8/8/8/4K3 w -", {"a7a8q"}, "Q3k3/8/8/8/8/8/8/4K3 b"},
        {"4k3/P7/8/8/8/8/8/4K3 w -", {"a7a8n"}, "N3k3/8/8/8/8/8/8/4K3 b"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetFenPosition(c.fen), 1) << c.fen;
        Play(c.moves);
        EXPECT_EQ(Text(), c.text) << c.fen;
    }
}

TEST_F(LearnTest, PositionTextCountsSearchMoves) {
    // a trial move of the search (ply 1) is the last move just as a game move is
    const Move move = Parse("d2d4");
    MakeMove(gameBoard, move);
    EXPECT_EQ(Text(), "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b QKqk d1");
    MakeMove(gameBoard, 0);  // a null move is no pawn move
    EXPECT_EQ(Text(), "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR w QKqk");
    UnmakeMove(gameBoard, 0);
    UnmakeMove(gameBoard, move);
    EXPECT_EQ(Text(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w QKqk");
}

TEST_F(LearnTest, PawnSquareOffTheBoardIsNoSquare) {
    // a white pawn moving off rank 1 (a record no game reaches) would name
    // square 58 + 8; the text shows no square instead of reading past a1..h1
    pos.moves[0] = MoveWord(Pawn, 58, 50);
    pos.gameTop = 1;
    pos.side = Black;
    pos.xside = White;
    EXPECT_EQ(Text(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b QKqk");
    ASSERT_EQ(SetInitialPosition(), 1);
}

TEST_F(LearnTest, CastlingNeedsKingRookAndRight) {
    struct Case {
        const char* fen;
        int whiteQ, whiteK, blackQ, blackK;
        const char* castling;
    };
    const Case cases[] = {
        {InitialFen, 1, 1, 1, 1, "QKqk"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq", 0, 1, 1, 0, "Kq"},
        // the rights are set but the a1 and h8 rooks are gone
        {"r3k3/8/8/8/8/8/8/4K2R w KQkq", 0, 1, 1, 0, "Kq"},
        // a rook of the other colour in the corner does not count
        {"R2nk2r/8/8/8/8/8/8/r3K2R w KQkq", 0, 1, 0, 1, "Kk"},
        // kings off their squares
        {"r2k3r/8/8/8/8/8/8/R4K1R w KQkq", 0, 0, 0, 0, "-"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetFenPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(CanCastleQueenSide(gameBoard, White), c.whiteQ) << c.fen;
        EXPECT_EQ(CanCastleKingSide(gameBoard, White), c.whiteK) << c.fen;
        EXPECT_EQ(CanCastleQueenSide(gameBoard, Black), c.blackQ) << c.fen;
        EXPECT_EQ(CanCastleKingSide(gameBoard, Black), c.blackK) << c.fen;
        const std::string text = Text();
        const std::string expected = std::string(" w ") + c.castling;
        if (std::strcmp(c.castling, "-") == 0) {
            EXPECT_EQ(text.substr(text.size() - 2), " w") << c.fen;
        } else {
            EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << c.fen;
        }
    }
}

// ---------------------------------------------------------------------------
// book entries, learning and the probe

TEST_F(LearnTest, BookAddPositionAddsOnce) {
    Play({"e2e4"});
    BookAddPosition(gameBoard);
    BookAddPosition(gameBoard);
    ASSERT_EQ(LearnEntryCount(), 1);
    const LearnEntry* e = LearnLookup(gameBoard);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, pos.hashKey);
    EXPECT_EQ(e->side, Black);
    EXPECT_EQ(e->book, 1);
    EXPECT_EQ(e->weight, 16);
    EXPECT_EQ(e->depth, 0);
    EXPECT_EQ(e->score, 0);
    EXPECT_EQ(e->length, int(33 + std::strlen(e->text)));
    EXPECT_STREQ(e->text, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b QKqk e1");
}

TEST_F(LearnTest, SamePlacementDifferentTextsAreDifferentEntries) {
    // the same placement and side, once after a knight move, once after a pawn move
    Play({"e2e4", "e7e5", "g1f3"});
    BookAddPosition(gameBoard);
    const uint64_t key = pos.hashKey;
    const std::string knightLast = Text();
    ASSERT_EQ(SetInitialPosition(), 1);
    Play({"g1f3", "e7e5", "e2e4"});
    ASSERT_EQ(pos.hashKey, key);
    EXPECT_EQ(LearnLookup(gameBoard), nullptr) << "the text must tell the two apart";
    BookAddPosition(gameBoard);
    EXPECT_EQ(LearnEntryCount(), 2);
    ASSERT_NE(LearnLookup(gameBoard), nullptr);
    EXPECT_EQ(std::string(LearnLookup(gameBoard)->text), knightLast + " e1");
}

TEST_F(LearnTest, LearnStoreAddsAndReplaces) {
    Play({"d2d4"});
    LearnStore(gameBoard, -250, 7);
    ASSERT_EQ(LearnEntryCount(), 1);
    const LearnEntry* e = LearnLookup(gameBoard);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->score, -250);  // sign-extended into 64 bits
    EXPECT_EQ(e->depth, 7);
    EXPECT_EQ(e->book, 0);
    EXPECT_EQ(e->weight, 0);
    // a shallower search still replaces
    LearnStore(gameBoard, 40, 3);
    EXPECT_EQ(LearnEntryCount(), 1);
    EXPECT_EQ(e->score, 40);
    EXPECT_EQ(e->depth, 3);

    // a book entry keeps its flag and weight
    Play({"d7d5"});
    BookAddPosition(gameBoard);
    LearnStore(gameBoard, 12, 9);
    EXPECT_EQ(LearnEntryCount(), 2);
    e = LearnLookup(gameBoard);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->book, 1);
    EXPECT_EQ(e->weight, 16);
    EXPECT_EQ(e->score, 12);
    EXPECT_EQ(e->depth, 9);
}

TEST_F(LearnTest, LearnProbeTable) {
    struct Case {
        int book, storedDepth, storedScore;   // the entry
        int depth, alpha, beta;               // the probe
        int result, score;
    };
    const Case cases[] = {
        {0, 5, 123, 5, -100, 100, 1, 123},     // deep enough
        {0, 5, 123, 6, -100, 100, 0, 0},       // too shallow
        {0, 5, -4321, 2, 0, 10, 1, -4321},     // any bound, any score
        {0, 0, 77, 1, 100, 200, 0, 0},         // learned, not deep enough: no book bounds
        {1, 0, 0, 3, 16, 50, 1, 16},           // unsearched book: fails low above 15
        {1, 0, 0, 3, 15, 50, 0, 0},
        {1, 0, 0, 3, 10, 20, 0, 0},
        {1, 0, 0, 3, -50, -16, 1, -16},        // and high below -15
        {1, 0, 0, 3, -50, -15, 0, 0},
        {1, 3, 500, 4, 100, 200, 0, 0},        // searched book entry too shallow
        {1, 3, 500, 3, 100, 200, 1, 500},
        {1, 0, 0, 0, -1000, 1000, 1, 0},       // depth 0 asked, depth 0 stored
    };
    Play({"c2c4"});
    for (const Case& c : cases) {
        LearnClear();
        if (c.book) {
            BookAddPosition(gameBoard);
            if (c.storedDepth != 0) LearnStore(gameBoard, c.storedScore, c.storedDepth);
        } else {
            LearnStore(gameBoard, c.storedScore, c.storedDepth);
        }
        int score = 0;
        EXPECT_EQ(LearnProbe(gameBoard, c.depth, c.alpha, c.beta, &score), c.result)
            << "book " << c.book << " depth " << c.storedDepth << " probe " << c.depth << " "
            << c.alpha << " " << c.beta;
        EXPECT_EQ(score, c.score);
    }
    int score = 31;
    LearnClear();
    EXPECT_EQ(LearnProbe(gameBoard, 0, -1000, 1000, &score), 0);
    EXPECT_EQ(score, 31);
}

TEST_F(LearnTest, LookupNeedsSideAndText) {
    ASSERT_EQ(SetFenPosition("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq"), 1);
    LearnStore(gameBoard, 300, 10);
    const uint64_t key = pos.hashKey;
    int score = 0;
    EXPECT_EQ(LearnProbe(gameBoard, 1, -1000, 1000, &score), 1);
    EXPECT_EQ(score, 300);
    // same placement, other side to move
    ASSERT_EQ(SetFenPosition("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq"), 1);
    ASSERT_EQ(pos.hashKey, key);
    EXPECT_EQ(LearnProbe(gameBoard, 1, -1000, 1000, &score), 0);
    // same placement and side, no castling
    ASSERT_EQ(SetFenPosition("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w -"), 1);
    EXPECT_EQ(LearnProbe(gameBoard, 1, -1000, 1000, &score), 0);
    EXPECT_EQ(LearnLookup(gameBoard), nullptr);
}

// ---------------------------------------------------------------------------
// book moves

class BookMoveTest : public LearnTest {
protected:
    void SetUp() override {
        LearnTest::SetUp();
        int result = 0;
        ASSERT_EQ(LoadBook("e2e4\nd2d4\ng1f3\n", &result), "");
        ASSERT_EQ(result, 1);
        ASSERT_EQ(LearnEntryCount(), 3);
        // the root list sits away from the start of the stack: first and last are indexes
        const char* root[] = {"c2c4", "e2e4", "d2d4", "g1f3", "b1c3"};
        for (int i = 0; i < 5; ++i) moves[i] = Parse(root[i]);
        for (int i = 0; i < 5; ++i) moveStack[First + i] = moves[i];
    }
    // Gives the position after the root move a learned score.
    void ScoreAfter(int index, int score) {
        MakeMove(gameBoard, moves[index]);
        LearnStore(gameBoard, score, 4);
        UnmakeMove(gameBoard, moves[index]);
    }
    static constexpr int First = 200, Last = First + 4;
    Move moves[5] = {};
};

// the stream the book draws from in these cases, as a search hands it its own
RandomStream stream;

TEST_F(BookMoveTest, FixedSeedFollowsTheWeights) {
    // unsearched book positions weigh 16 - r % 32, one draw per candidate
    // in root-list order; the first strict maximum wins
    int chosen[5] = {};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        RandomSeed(stream, seed);
        int best = -33, expected = -1;
        for (int candidate = 1; candidate <= 3; ++candidate) {
            const int weight = 16 - RandomNext(stream) % 32;
            if (weight > best) best = weight, expected = candidate;
        }
        const int after = RandomNext(stream);

        const Position before = pos;
        RandomSeed(stream, seed);
        const Move move = BookMove(gameBoard, First, Last, stream);
        ASSERT_EQ(move, moves[expected]) << "seed " << seed;
        EXPECT_EQ(RandomNext(stream), after) << "one draw per candidate, seed " << seed;
        EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0) << "position not restored";
        EXPECT_EQ(ply, 0);
        for (int i = 0; i < 5; ++i) chosen[i] += move == moves[i];
    }
    EXPECT_EQ(chosen[0] + chosen[4], 0) << "moves without a book entry are no candidates";
    EXPECT_GT(chosen[1], 0);
    EXPECT_GT(chosen[2], 0);
    EXPECT_GT(chosen[3], 0);
}

TEST_F(BookMoveTest, LearnedScoresSteerTheChoice) {
    // 17 always beats the starting bound, 49 never can; 48 only with r % 32 == 0
    ScoreAfter(1, 49);
    ScoreAfter(2, 49);
    ScoreAfter(3, 49);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        RandomSeed(stream, seed);
        EXPECT_EQ(BookMove(gameBoard, First, Last, stream), 0u) << "seed " << seed;
    }
    ScoreAfter(2, 48);
    int hits = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        RandomSeed(stream, seed);
        RandomNext(stream);
        const bool zero = RandomNext(stream) % 32 == 0;
        RandomSeed(stream, seed);
        const Move move = BookMove(gameBoard, First, Last, stream);
        EXPECT_EQ(move, zero ? moves[2] : 0u) << "seed " << seed;
        hits += zero;
    }
    EXPECT_GT(hits, 0);
    ScoreAfter(3, 17);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        RandomSeed(stream, seed);
        const Move move = BookMove(gameBoard, First, Last, stream);
        EXPECT_TRUE(move == moves[3] || move == moves[2]) << "seed " << seed;
    }
    // a very low score there makes the move certain
    ScoreAfter(1, -1000);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        RandomSeed(stream, seed);
        EXPECT_EQ(BookMove(gameBoard, First, Last, stream), moves[1]) << "seed " << seed;
    }
}

TEST_F(BookMoveTest, NoCandidates) {
    // learned entries (book 0) are no book moves
    LearnClear();
    ScoreAfter(1, -1000);
    RandomSeed(stream, 5);
    const int next = RandomNext(stream);
    RandomSeed(stream, 5);
    EXPECT_EQ(BookMove(gameBoard, First, Last, stream), 0u);
    EXPECT_EQ(RandomNext(stream), next) << "no candidate, no draw";
    // a range holding no book successor
    RandomSeed(stream, 5);
    EXPECT_EQ(BookMove(gameBoard, First, First, stream), 0u);
}

// ---------------------------------------------------------------------------
// the book loader

TEST_F(LearnTest, BookLoaderTable) {
    struct Case {
        const char* name;
        std::string text;
        const char* output;
        long entries;
        int lines;
    };
    const std::string longLine = "e2e4" + std::string(65533 - 4, ' ') + "e7e5\n";
    std::string shuffle;
    for (int i = 0; i < 101; ++i) shuffle += "g1f3 g8f6 f3g1 f6g8 ";
    shuffle += "\n";
    const Case cases[] = {
        {"empty file", "", "", 0, 0},
        {"comments and empty lines", "# a book\n\n   \n   # indented\n#\n", "", 0, 0},
        {"one line", "e2e4 e7e5 g1f3\n", "", 3, 1},
        {"shared beginning", "e2e4 e7e5\ne2e4 c7c5\n", "", 3, 2},
        {"annotation marks", "e2e4! e7e5? g1f3,\n", "", 3, 1},
        {"other separators", "e2e4;e7e5,,g1f3!?b8c6\n", "", 4, 1},
        {"castling words", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 o-o g8f6 d2d3 o-o\n", "", 10, 1},
        {"last line without newline", "e2e4\nd2d4", "", 2, 2},
        {"windows line ends", "e2e4 e7e5\r\n\r\ne2e4 c7c5\r\nxx\r\n", "#error: line 4, lexem xx\n", 3, 4},
        {"error numbered by opening lines", "# c\n\ne2e4\n  # c\nd2d4\n\n1. e2e4\n",
         "#error: line 3, lexem 1.\n", 2, 3},
        {"hash inside a line separates", "e2e4 # comment words\n", "#error: line 1, lexem comment\n", 1, 1},
        {"every line starts from the initial position", "e2e4\ne7e5\n", "#error: line 2, lexem e7e5\n", 1, 2},
        {"moves before an error stay", "e2e4 e7e5 e2e4 g1f3\n", "#error: line 1, lexem e2e4\n", 2, 1},
        {"errors in several lines", "e2e5\nd2d4 d7d5\nz\n", "#error: line 1, lexem e2e5\n#error: line 3, lexem z\n", 2, 3},
        {"tab is no separator", "e2e4\tg1f3\n", "", 1, 1},
        // the third line finds its position behind the second line's copy
        {"transpositions", "e2e4 e7e5 g1f3\ng1f3 e7e5 e2e4\ne2e4 e7e5 g1f3\n", "", 6, 3},
        // a line longer than the game record goes on (the record forgets its oldest moves)
        {"404 moves, four positions", shuffle, "", 4, 1},
        {"overlong line continues as a new line", longLine, "#error: line 2, lexem e7e5\n", 1, 2},
    };
    for (const Case& c : cases) {
        LearnClear();
        ASSERT_EQ(SetInitialPosition(), 1);
        Play({"b1c3", "b8c6"});  // the loader must hand this position back
        const Position before = pos;
        int result = 0;
        EXPECT_EQ(LoadBook(c.text, &result), c.output) << c.name;
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(LearnEntryCount(), c.entries) << c.name;
        EXPECT_EQ(BookFileLines(), c.lines) << c.name;
        EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0) << c.name << ": position not restored";
        EXPECT_EQ(ply, 0);
    }
}

TEST_F(LearnTest, BookLoaderEntriesAndTranspositions) {
    ASSERT_EQ(LoadBook("e2e4! e7e5? g1f3,\n"), "");
    const std::vector<EntryFields> marked = TreeContents();
    LearnClear();
    ASSERT_EQ(LoadBook("e2e4 e7e5 g1f3\r\n"), "");
    EXPECT_EQ(TreeContents(), marked) << "marks and CR LF must not change the entries";
    for (const EntryFields& e : marked) {
        EXPECT_EQ(std::get<4>(e), 1);      // book
        EXPECT_EQ(std::get<5>(e), 16);     // weight
        EXPECT_EQ(std::get<3>(e), 0);      // depth
        EXPECT_EQ(std::get<2>(e), 0);      // score
    }

    // a placement met after a knight move, a pawn move, and a knight move
    // again: BookAddPosition compares the whole chain, so each text is
    // stored once, the newer in front
    LearnClear();
    ASSERT_EQ(LoadBook("e2e4 e7e5 g1f3\ng1f3 e7e5 e2e4\ne2e4 e7e5 g1f3\n"), "");
    Play({"e2e4", "e7e5", "g1f3"});
    int copies = 0, knightLast = 0;
    for (const LearnEntry* e = LearnBucket(int(pos.hashKey & (LearnBuckets - 1))); e != nullptr;
         e = e->next) {
        if (e->key != pos.hashKey) continue;
        ++copies;
        knightLast += Text() == e->text;
    }
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(knightLast, 1);
    ASSERT_NE(LearnLookup(gameBoard), nullptr);
    EXPECT_EQ(Text(), LearnLookup(gameBoard)->text);
}

TEST_F(LearnTest, BookLoaderMissingFile) {
    Play({"e2e4"});
    BookAddPosition(gameBoard);
    EXPECT_EQ(BookFileLoad((dir / "none.bk").c_str(), PrintBookError), 0);
    EXPECT_EQ(LearnEntryCount(), 1);
}

TEST_F(LearnTest, BookLoaderPrintsNothingItself) {
    const fs::path path = dir / "book.bk";
    WriteFile(path, "e2e4 e7e5\nxx\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(BookFileLoad(path.c_str(), nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(LearnEntryCount(), 2);
    EXPECT_EQ(BookFileLines(), 2);
}

// What the book reader tells its visitor, one text line an event: "move"
// after each move, "end" at the end of each opening line with the failed
// token in brackets; each with the file line, the opening line and the
// moves played.
void AppendBookPlace(std::string* out, const char* event, const BookPlace& at) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d/%d", event, at.fileLine, at.openingLine);
    *out += text;
    for (int i = 0; i < at.count; ++i) {
        *out += ' ';
        *out += FormatMove(at.moves[i], nullptr);
    }
}

std::string ReadBookEvents(const fs::path& path) {
    std::string events;
    BookVisitor visitor{};
    visitor.context = &events;
    visitor.afterMove = [](void* context, const BookPlace& at) {
        EXPECT_EQ(pos.gameTop, at.count) << "the position is the one the move reached";
        AppendBookPlace(static_cast<std::string*>(context), "move", at);
        *static_cast<std::string*>(context) += "\n";
    };
    visitor.lineEnd = [](void* context, const BookPlace& at, const char* badToken) {
        AppendBookPlace(static_cast<std::string*>(context), "end", at);
        std::string* out = static_cast<std::string*>(context);
        *out += " [";
        *out += badToken ? badToken : "";
        *out += "]\n";
    };
    std::FILE* file = std::fopen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return "";
    BookRead(file, visitor);
    std::fclose(file);
    return events;
}

TEST_F(LearnTest, BookReaderTable) {
    struct Case {
        const char* name;
        std::string text;
        const char* events;
    };
    const std::string longLine = "e2e4" + std::string(65533 - 4, ' ') + "e7e5\nd2d4\n";
    const Case cases[] = {
        {"empty file", "", ""},
        {"file lines count comments and empty lines", "# c\n\ne2e4 e7e5\n  # c\nd2d4\n",
         "move 3/1 e2e4\nmove 3/1 e2e4 e7e5\nend 3/1 e2e4 e7e5 []\nmove 5/2 d2d4\nend 5/2 d2d4 []\n"},
        {"a bad token ends its line", "e2e4 e2e4 g1f3\ng1f3",
         "move 1/1 e2e4\nend 1/1 e2e4 [e2e4]\nmove 2/2 g1f3\nend 2/2 g1f3 []\n"},
        {"a line of only a carriage return", "\r\ne2e4\r\n", "end 1/1 []\nmove 2/2 e2e4\nend 2/2 e2e4 []\n"},
        {"an overlong text line is two opening lines", longLine,
         "move 1/1 e2e4\nend 1/1 e2e4 []\nend 1/2 [e7e5]\nmove 2/3 d2d4\nend 2/3 d2d4 []\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetInitialPosition(), 1);
        Play({"b1c3"});  // the reader must hand this position back
        const Position before = pos;
        const fs::path path = dir / "book.bk";
        WriteFile(path, c.text);
        EXPECT_EQ(ReadBookEvents(path), c.events) << c.name;
        EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0) << c.name << ": position not restored";
        EXPECT_EQ(LearnEntryCount(), 0) << c.name << ": the reader alone adds no entries";
    }
}

TEST_F(LearnTest, ShippedBookLoadsWithoutErrors) {
    const char* path = TV_SOURCE_DIR "/data/tolvarn.bk";
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not there yet";
    const Position before = pos;
    testing::internal::CaptureStdout();
    const int result = BookFileLoad(path, PrintBookError);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 1);
    EXPECT_EQ(out.find("#error"), std::string::npos) << out;
    EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0);
    const long entries = LearnEntryCount();
    std::printf("shipped book: %d opening lines, %ld entries\n", BookFileLines(), entries);
    RecordProperty("opening_lines", BookFileLines());
    RecordProperty("entries", int(entries));
    EXPECT_GT(BookFileLines(), 0);
    EXPECT_GT(entries, 0);

    // the whole book survives the learn file
    const std::vector<EntryFields> loaded = TreeContents();
    const fs::path learn = dir / "book.lrn";
    ASSERT_EQ(LearnFileWrite(learn.c_str()), 1);
    LearnClear();
    ASSERT_EQ(LearnFileRead(learn.c_str()), 1);
    EXPECT_EQ(TreeContents(), loaded);
}

// Lines the shipped book once played although a strong engine judges them
// lost or clearly worse; the book keeps the position before the fault.
TEST_F(LearnTest, ShippedBookAvoidsKnownMistakes) {
    const char* path = TV_SOURCE_DIR "/data/tolvarn.bk";
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not there yet";
    testing::internal::CaptureStdout();
    ASSERT_EQ(BookFileLoad(path, PrintBookError), 1);
    testing::internal::GetCapturedStdout();
    struct Case {
        std::vector<std::string> moves;
        size_t kept;    // plies still in the book
    };
    const Case cases[] = {
        // 8...e5? 9.Nd5
        {{"d2d4", "g8f6", "g1f3", "e7e6", "c1g5", "h7h6", "g5f6", "d8f6", "e2e4", "d7d6", "b1c3",
          "b8d7", "d1d2", "a7a6", "e1c1", "e6e5"},
         15},
        // Accelerated Dragon, 10.Bxd5 Nb4? 11.Bb3
        {{"e2e4", "c7c5", "g1f3", "b8c6", "d2d4", "c5d4", "f3d4", "g7g6", "b1c3", "f8g7", "c1e3",
          "g8f6", "f1c4", "e8g8", "c4b3", "a7a5", "f2f3", "d7d5", "b3d5", "c6b4"},
         19},
        // 8...Nf6? 9.Nb5
        {{"g1f3", "d7d5", "c2c4", "d5d4", "e2e3", "b8c6", "e3d4", "c6d4", "f3d4", "d8d4", "b1c3",
          "e7e5", "d2d3", "f8c5", "d1e2", "g8f6"},
         15},
        // Alekhine Four Pawns ending 8.Nf3 Bg4, about +1.5 for White
        {{"e2e4", "g8f6", "e4e5", "f6d5", "d2d4", "d7d6", "c2c4", "d5b6", "f2f4", "g7g6", "b1c3",
          "f8g7", "c1e3", "e8g8", "g1f3", "c8g4"},
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moves[c.kept]);
        ASSERT_EQ(SetInitialPosition(), 1);
        Play({c.moves.begin(), c.moves.begin() + long(c.kept)});
        const LearnEntry* before = LearnLookup(gameBoard);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(before->book, 1);
        Play({c.moves.begin() + long(c.kept), c.moves.end()});
        EXPECT_EQ(LearnLookup(gameBoard), nullptr);
    }
}

TEST(ShippedConfiguration, EveryKeyReadsAsIntended) {
    const char* keys[] = {"hash size", "play style", "book move", "learn file write", "threads"};
    std::string before[5];
    for (int i = 0; i < 5; ++i) before[i] = PropertyGet(keys[i]);
    ASSERT_EQ(PropertyLoad(TV_SOURCE_DIR "/data/tolvarn.cfg"), 1);
    const std::string hashSize = PropertyGet("hash size");
    const std::string playStyle = PropertyGet("play style");
    const std::string bookMove = PropertyGet("book move");
    const std::string learnWrite = PropertyGet("learn file write");
    const std::string threads = PropertyGet("threads");
    // shadow the loaded values again for the tests that follow in this process
    for (int i = 0; i < 5; ++i) PropertySet(keys[i], before[i].c_str());

    EXPECT_EQ(hashSize, "40");  // 2^20 entries a side, 48 MB
    EXPECT_EQ(playStyle, "attack mid");
    EXPECT_EQ(bookMove, "auto");
    EXPECT_EQ(learnWrite, "enable");
    EXPECT_EQ(threads, "1");

    // each setting line follows a comment that names its key
    std::ifstream in(TV_SOURCE_DIR "/data/tolvarn.cfg");
    std::string line, previous;
    int settings = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            ++settings;
            const std::string key = line.substr(0, line.find('='));
            EXPECT_NE(previous.find("\"" + key + "\""), std::string::npos) << line;
            EXPECT_EQ(line.back(), '"') << "quoted value: " << line;
        }
        previous = line;
    }
    EXPECT_EQ(settings, 5);
}

// ---------------------------------------------------------------------------
// the learn file

// A tree of book and learned entries, two texts of one placement among them.
void BuildMixedTree(const fs::path& book) {
    WriteFile(book, "e2e4 e7e5 g1f3 b8c6\ng1f3 e7e5 e2e4\ne2e4 e7e5 g1f3\nd2d4 d7d5 c2c4\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(BookFileLoad(book.c_str(), PrintBookError), 1);
    ASSERT_EQ(testing::internal::GetCapturedStdout(), "");
    Play({"e2e4", "e7e5"});
    LearnStore(gameBoard, -1234, 11);          // a book entry searched
    Play({"b1c3"});
    LearnStore(gameBoard, 2000000000, 127);    // a learned one, large values
    Play({"g8f6"});
    LearnStore(gameBoard, -7, 2);
    // the book entry of e2e4 e7e5 g1f3, behind the other text of its placement, gets a score
    ASSERT_EQ(SetInitialPosition(), 1);
    Play({"e2e4", "e7e5", "g1f3"});
    LearnStore(gameBoard, 99, 5);
    ASSERT_EQ(SetInitialPosition(), 1);
}

TEST_F(LearnTest, LearnFileRoundTrip) {
    BuildMixedTree(dir / "mixed.bk");
    const std::vector<EntryFields> written = TreeContents();
    ASSERT_EQ(written.size(), 12u);
    const fs::path path = dir / "tolvarn.lrn";
    ASSERT_EQ(LearnFileWrite(path.c_str()), 1);
    EXPECT_FALSE(fs::exists(dir / "tolvarn.lrn.tmp"));
    long bytes = 0;
    for (const EntryFields& e : written) bytes += std::get<6>(e);
    EXPECT_EQ(long(fs::file_size(path)), bytes);

    LearnClear();
    ASSERT_EQ(LearnFileRead(path.c_str()), 1);
    EXPECT_EQ(TreeContents(), written);
    // the lookups still work on the entries read back
    Play({"e2e4", "e7e5"});
    int score = 0;
    EXPECT_EQ(LearnProbe(gameBoard, 11, -100, 100, &score), 1);
    EXPECT_EQ(score, -1234);
    // the one copy of this position keeps its learned score
    Play({"g1f3"});
    ASSERT_NE(LearnLookup(gameBoard), nullptr);
    EXPECT_EQ(LearnLookup(gameBoard)->depth, 5);
    EXPECT_EQ(LearnLookup(gameBoard)->score, 99);
    ASSERT_EQ(SetInitialPosition(), 1);

    const fs::path again = dir / "again.lrn";
    ASSERT_EQ(LearnFileWrite(again.c_str()), 1);
    EXPECT_EQ(ReadFile(again), ReadFile(path)) << "a tree read back is written as the same bytes";
    LearnClear();
    ASSERT_EQ(LearnFileRead(again.c_str()), 1);
    EXPECT_EQ(TreeContents(), written);
}

TEST_F(LearnTest, LearnFileRecordLayout) {
    // two positions with one key (the side differs) share a bucket, so the
    // head's link is set in memory; the file holds zero there
    ASSERT_EQ(SetFenPosition("4k3/8/8/8/8/8/4P3/4K3 w -"), 1);
    Play({"e2e4"});
    LearnStore(gameBoard, -5, 6);
    const std::string blackText = Text();
    ASSERT_EQ(SetFenPosition("4k3/8/8/8/4P3/8/8/4K3 w -"), 1);
    LearnStore(gameBoard, 70000, 1);
    BookAddPosition(gameBoard);  // already there: no book copy
    const std::string whiteText = Text();
    ASSERT_EQ(LearnEntryCount(), 2);
    ASSERT_NE(LearnBucket(int(pos.hashKey & (LearnBuckets - 1)))->next, nullptr);

    const fs::path path = dir / "two.lrn";
    ASSERT_EQ(LearnFileWrite(path.c_str()), 1);
    const std::string file = ReadFile(path);
    ASSERT_EQ(file.size(), 66 + whiteText.size() + blackText.size());
    auto at = [&](size_t offset, size_t size) {
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) value |= uint64_t(uint8_t(file[offset + i])) << (8 * i);
        return value;
    };
    // the older entry, black to move, comes first, the chain's head last,
    // so that a read puts the head in front again
    const size_t second = 33 + blackText.size();
    for (size_t r : {second, size_t(0)}) {
        const std::string& text = r == second ? whiteText : blackText;
        EXPECT_EQ(at(r + 0, 8), pos.hashKey);
        EXPECT_EQ(at(r + 8, 8), 0u) << "the link is written as zero";
        EXPECT_EQ(at(r + 16, 8), r == second ? uint64_t(70000) : uint64_t(int64_t(-5)));
        EXPECT_EQ(at(r + 24, 2), 0u);  // weight of a learned entry
        EXPECT_EQ(at(r + 26, 2), 33 + text.size());
        EXPECT_EQ(at(r + 28, 1), r == second ? 0u : 1u);
        EXPECT_EQ(at(r + 29, 1), r == second ? 1u : 6u);
        EXPECT_EQ(at(r + 30, 1), 0u);
        EXPECT_EQ(at(r + 31, 1), ByteSum(text.data(), long(text.size())) % 256);
        EXPECT_EQ(file.substr(r + 32, text.size()), text);
        EXPECT_EQ(file[r + 32 + text.size()], '\0');
    }
}

// One record made by hand.
std::string Record(uint64_t key, const std::string& text, int length, int checksum) {
    std::string r(32, '\0');
    for (int i = 0; i < 8; ++i) r[i] = char(key >> (8 * i));
    r[26] = char(length & 0xff);
    r[27] = char((length >> 8) & 0xff);
    r[28] = 0;
    r[30] = 1;
    r[31] = char(checksum);
    r += text;
    r += '\0';
    return r;
}

TEST_F(LearnTest, LearnFileShortestRecord) {
    const fs::path path = dir / "short.lrn";
    // an empty text makes a record of 33 bytes, which is refused
    WriteFile(path, Record(0x12345, "x", 34, 'x') + Record(0x12345, "", 33, 0));
    EXPECT_EQ(LearnFileRead(path.c_str()), 0);
    EXPECT_EQ(LearnEntryCount(), 0);
    WriteFile(path, Record(0x12345, "x", 34, 'x') + Record(0x12345, "ab", 35, 'a' + 'b'));
    ASSERT_EQ(LearnFileRead(path.c_str()), 1);
    ASSERT_EQ(LearnEntryCount(), 2);
    const LearnEntry* head = LearnBucket(0x2345);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->text, "ab");
    ASSERT_NE(head->next, nullptr);
    EXPECT_STREQ(head->next->text, "x");
    EXPECT_EQ(head->next->length, 34);
}

TEST_F(LearnTest, LearnFileEmptyAndMissing) {
    Play({"e2e4"});
    LearnStore(gameBoard, 1, 1);
    EXPECT_EQ(LearnFileRead((dir / "none.lrn").c_str()), 0);
    EXPECT_EQ(LearnEntryCount(), 1) << "a missing file leaves the tree alone";
    LearnClear();
    WriteFile(dir / "empty.lrn", "");
    EXPECT_EQ(LearnFileRead((dir / "empty.lrn").c_str()), 1);
    EXPECT_EQ(LearnEntryCount(), 0);
    // writing an empty tree gives an empty file
    EXPECT_EQ(LearnFileWrite((dir / "out.lrn").c_str()), 1);
    EXPECT_EQ(fs::file_size(dir / "out.lrn"), 0u);
}

TEST_F(LearnTest, DamagedLearnFileIsRejectedWhole) {
    BuildMixedTree(dir / "mixed.bk");
    const fs::path good = dir / "good.lrn";
    ASSERT_EQ(LearnFileWrite(good.c_str()), 1);
    const std::string file = ReadFile(good);
    // the offsets of the first and the last record
    const size_t firstLength = uint8_t(file[26]) | uint8_t(file[27]) << 8;
    size_t last = 0;
    for (size_t at = 0; at < file.size();) {
        last = at;
        at += uint8_t(file[at + 26]) | uint8_t(file[at + 27]) << 8;
    }
    auto setLength = [](std::string s, size_t record, int length) {
        s[record + 26] = char(length & 0xff);
        s[record + 27] = char((length >> 8) & 0xff);
        return s;
    };
    auto change = [](std::string s, size_t at, char c) {
        s[at] = c;
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const size_t lastLength = file.size() - last;
    const Case cases[] = {
        {"cut in a record head", file.substr(0, last + 20)},
        {"cut after 32 bytes", file.substr(0, last + 32)},
        {"cut in the text", file.substr(0, file.size() - 5)},
        {"cut before the NUL", file.substr(0, file.size() - 1)},
        {"a stray byte at the end", file + 'x'},
        {"length 33", setLength(file, 0, 33)},
        {"length 0", setLength(file, 0, 0)},
        {"negative length", setLength(file, last, -40)},
        {"length beyond the file", setLength(file, last, int(lastLength) + 1)},
        {"length one short", setLength(file, 0, int(firstLength) - 1)},
        {"missing NUL", change(file, file.size() - 1, 'x')},
        {"text changed", change(file, last + 33, char(file[last + 33] ^ 1))},
        {"checksum wrong", change(file, 31, char(file[31] + 1))},
        {"NUL inside the text",
         change(change(file, 32, '\0'), 31, char(uint8_t(file[31]) - uint8_t(file[32])))},
    };
    for (const Case& c : cases) {
        LearnClear();
        Play({"h2h3"});
        LearnStore(gameBoard, 5, 5);  // something to be dropped with the rest
        ASSERT_EQ(SetInitialPosition(), 1);
        const fs::path path = dir / "bad.lrn";
        WriteFile(path, c.bytes);
        EXPECT_EQ(LearnFileRead(path.c_str()), 0) << c.name;
        EXPECT_EQ(LearnEntryCount(), 0) << c.name;
        for (int b = 0; b < LearnBuckets; ++b) ASSERT_EQ(LearnBucket(b), nullptr) << c.name;
    }
    LearnClear();
    EXPECT_EQ(LearnFileRead(good.c_str()), 1) << "the undamaged file still reads";
    EXPECT_EQ(LearnEntryCount(), 12);
}

// Runs the write with a file-size limit of limit bytes, as a full disk
// would stop it; the signal such a write raises is ignored meanwhile.
int WriteUnderSizeLimit(const fs::path& path, rlim_t limit) {
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = kept;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    const int result = LearnFileWrite(path.c_str());
    const int error = errno;
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, handler);
    errno = error;
    return result;
}

// The names in dir that a write left beside the file, its temporaries.
std::vector<std::string> Temporaries(const fs::path& dir, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string n = entry.path().filename().string();
        if (n.rfind(name + ".tmp", 0) == 0) found.push_back(n);
    }
    return found;
}

TEST_F(LearnTest, FailedWriteKeepsTheOldFile) {
    Play({"e2e4"});
    LearnStore(gameBoard, 10, 3);
    const fs::path path = dir / "tolvarn.lrn";
    ASSERT_EQ(LearnFileWrite(path.c_str()), 1);
    const std::string old = ReadFile(path);
    ASSERT_FALSE(old.empty());
    Play({"e7e5"});
    LearnStore(gameBoard, -20, 4);

    // the new version does not fit: the old one stays whole, nothing is left over
    EXPECT_EQ(WriteUnderSizeLimit(path, 16), 0);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Temporaries(dir, "tolvarn.lrn"), std::vector<std::string>{});

    // written in place (the file has a second name), it grows before a byte
    // of the old content is touched, and is cut back when it cannot
    const fs::path second = dir / "second.lrn";
    fs::create_hard_link(path, second);
    EXPECT_EQ(WriteUnderSizeLimit(path, old.size()), 0);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(ReadFile(second), old);
    fs::remove(second);

    // a directory that does not exist
    EXPECT_EQ(LearnFileWrite((dir / "no" / "tolvarn.lrn").c_str()), 0);
    EXPECT_EQ(errno, ENOENT);

    // the name is taken by a directory: nothing is written, nothing left over
    const fs::path taken = dir / "taken";
    fs::create_directories(taken / "inside");
    EXPECT_EQ(LearnFileWrite(taken.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    EXPECT_EQ(Temporaries(dir, "taken"), std::vector<std::string>{});

    // and a write that works replaces the file
    ASSERT_EQ(LearnFileWrite(path.c_str()), 1);
    EXPECT_NE(ReadFile(path), old);
    EXPECT_EQ(Temporaries(dir, "tolvarn.lrn"), std::vector<std::string>{});
    LearnClear();
    ASSERT_EQ(LearnFileRead(path.c_str()), 1);
    EXPECT_EQ(LearnEntryCount(), 2);
}

TEST_F(LearnTest, WriteReachesTheLinkedFileAndKeepsItsModeAndNames) {
    Play({"d2d4"});
    LearnStore(gameBoard, 33, 6);
    const fs::path store = dir / "store";
    fs::create_directory(store);
    const fs::path real = store / "real.lrn";
    WriteFile(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    // a relative link to a link to the file
    fs::create_symlink("real.lrn", store / "inner.lrn");
    const fs::path link = dir / "tolvarn.lrn";
    fs::create_symlink("store/inner.lrn", link);
    const fs::path other = dir / "hard.lrn";
    fs::create_hard_link(real, other);

    ASSERT_EQ(LearnFileWrite(link.c_str()), 1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(store / "inner.lrn"));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::hard_link_count(real), 2u);
    EXPECT_EQ(ReadFile(other), ReadFile(real));
    LearnClear();
    ASSERT_EQ(LearnFileRead(other.c_str()), 1);
    EXPECT_EQ(LearnEntryCount(), 1);

    // a file of one name keeps its mode across the replacement as well
    fs::remove(other);
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(LearnFileWrite(link.c_str()), 1);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Temporaries(store, "real.lrn"), std::vector<std::string>{});

    // a link whose file is not there yet: the file is made where it points
    fs::remove(real);
    ASSERT_EQ(LearnFileWrite(link.c_str()), 1);
    EXPECT_TRUE(fs::is_regular_file(real));
    EXPECT_TRUE(fs::is_symlink(link));
}

// Runs step in a child process, as nobody when the tests run as root (who
// may write anywhere), and returns its exit status; -1 when it did not exit.
template <typename Step>
int StatusAsUser(Step step) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
        _exit(step());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(LearnTest, WrittenInPlaceWhenOnlyTheFileIsWritableRefusedWhenOnlyTheDirectoryIs) {
    Play({"c2c4"});
    LearnStore(gameBoard, -44, 2);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    const fs::path path = locked / "tolvarn.lrn";
    WriteFile(path, "an old version, longer than the new one will be ........................................"
                    "..............................................................................");
    fs::permissions(path, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    // root may write anywhere: the writer then runs as nobody
    const bool root = geteuid() == 0;
    fs::permissions(dir, root ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec
                              : fs::perms::owner_all);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const int status = StatusAsUser([&] { return LearnFileWrite(path.c_str()) == 1 ? 0 : 1; });
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(status, 0);
    LearnClear();
    ASSERT_EQ(LearnFileRead(path.c_str()), 1) << "cut to the new length";
    EXPECT_EQ(LearnEntryCount(), 1);
    EXPECT_EQ(Temporaries(locked, "tolvarn.lrn"), std::vector<std::string>{});

    // the other way round: a file the user may not write stays as it is,
    // although its directory would let a new file take its name
    const fs::path open = dir / "open";
    fs::create_directory(open);
    const fs::path readOnly = open / "tolvarn.lrn";
    WriteFile(readOnly, "kept");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(open, fs::perms::all);
    EXPECT_EQ(StatusAsUser([&] { return LearnFileWrite(readOnly.c_str()) == 0 && errno == EACCES ? 0 : 1; }), 0);
    EXPECT_EQ(ReadFile(readOnly), "kept");
    EXPECT_EQ(Temporaries(open, "tolvarn.lrn"), std::vector<std::string>{});
}

TEST_F(LearnTest, WritersAtOnceLeaveOneWholeVersionAndNoTemporaries) {
    // a tree of some size, so that writes take long enough to meet
    const char* book = TV_SOURCE_DIR "/data/tolvarn.bk";
    if (!fs::exists(book)) GTEST_SKIP() << book << " is not there yet";
    testing::internal::CaptureStdout();
    ASSERT_EQ(BookFileLoad(book, PrintBookError), 1);
    testing::internal::GetCapturedStdout();
    const long entries = LearnEntryCount();
    const fs::path path = dir / "tolvarn.lrn";
    // what killed runs left behind goes; other names stay
    WriteFile(dir / "tolvarn.lrn.tmp.Ab12Cd", "left by a killed run");
    WriteFile(dir / "tolvarn.lrn.tmp.keep-me", "not a temporary");

    constexpr int Writers = 3, Rounds = 20;
    pid_t writers[Writers];
    for (int w = 0; w < Writers; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            // each writer has a version of its own: one more entry
            Play({w == 0 ? "a2a3" : w == 1 ? "h2h3" : "a2a4"});
            LearnStore(gameBoard, w, 1);
            bool ok = true;
            for (int r = 0; r < Rounds; ++r) ok = LearnFileWrite(path.c_str()) == 1 && ok;
            _exit(ok ? 0 : 1);
        }
    }
    // every look at the file meanwhile finds one whole version
    int looks = 0, whole = 0, finished = 0;
    while (finished < Writers) {
        for (pid_t& w : writers) {
            int status = 0;
            if (w > 0 && waitpid(w, &status, WNOHANG) == w) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
                w = -1;
                ++finished;
            }
        }
        if (!fs::exists(path)) continue;
        LearnClear();
        ++looks;
        whole += LearnFileRead(path.c_str());
    }
    EXPECT_EQ(whole, looks);
    LearnClear();
    ASSERT_EQ(LearnFileRead(path.c_str()), 1);
    EXPECT_EQ(LearnEntryCount(), entries + 1);
    EXPECT_EQ(Temporaries(dir, "tolvarn.lrn"), std::vector<std::string>{"tolvarn.lrn.tmp.keep-me"});
}


// A learn file of count records, about 50 bytes each: a test of size, not
// of chess.
std::string ManyRecords(size_t count) {
    std::string file;
    file.reserve(count * 50);
    char text[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "filler record %09zu", i);
        const std::string t = text;
        file += Record(i * 0x9e3779b97f4a7c15ull, t, int(33 + t.size()), int(ByteSum(t.data(), long(t.size())) & 0xff));
    }
    return file;
}

// The address space this process has mapped, in bytes.
rlim_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return rlim_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Runs step in a child process whose address space may grow by headroom
// bytes more from the moment of the limit; its exit status, -1 when it
// did not exit (an abort on an escaped exception, say).
template <typename Before, typename Step>
int StatusWithLittleMemory(rlim_t headroom, Before before, Step step) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        before();
        const rlimit limit{MappedBytes() + headroom, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        _exit(step());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Too little memory for a learn file is never taken for damage: the read
// says so (ENOMEM) and does not reject the file, and a write that cannot
// have the memory for its bytes fails the same way and leaves the file as
// it was, without an exception that ends the process. The checks run in a
// process started afresh: the heap that earlier tests freed is still
// mapped, and the allocator would serve the blocks from it whatever the
// limit. Each failed check is printed, and the process exits with 1.
int TooLittleMemoryChecks(const fs::path& dir) {
    std::string failed;
    const fs::path big = dir / "big.lrn";
    WriteFile(big, ManyRecords(600000));  // some 30 MB
    const int read = StatusWithLittleMemory(8 << 20, [] {}, [&] {
        const int got = LearnFileRead(big.c_str());
        const int error = errno;
        return got == 0 && error == ENOMEM && LearnFileRejected() == 0 && LearnEntryCount() == 0 ? 0 : 1;
    });
    if (read != 0) failed += "the read took too little memory for damage\n";

    const fs::path path = dir / "tolvarn.lrn";
    WriteFile(path, ManyRecords(200000));  // some 10 MB, read in full first
    const std::string old = ReadFile(path);
    const int write = StatusWithLittleMemory(
        1 << 20, [&] { LearnFileRead(path.c_str()); Play({"e2e4"}); LearnStore(gameBoard, 5, 5); },
        [&] { return LearnFileWrite(path.c_str()) == 0 && errno == ENOMEM ? 0 : 1; });
    if (write != 0) failed += "the write without memory failed otherwise, or aborted\n";
    if (ReadFile(path) != old) failed += "the file was touched\n";
    if (!Temporaries(dir, "tolvarn.lrn").empty()) failed += "a temporary file was left\n";
    std::fputs(failed.c_str(), stderr);
    return failed.empty() ? 0 : 1;
}

TEST_F(LearnTest, TooLittleMemoryIsNoDamageAndEndsNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and the address sanitizer do not mix";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(TooLittleMemoryChecks(dir)), testing::ExitedWithCode(0), "");
}

// A tree read back is written as the same bytes, whatever the chains hold,
// and the tree counts as changed only when what the file holds would change.
TEST_F(LearnTest, WrittenInAStableOrderAndOnlyChangesCount) {
    BuildMixedTree(dir / "mixed.bk");
    EXPECT_EQ(LearnTreeChanged(), 1);
    const fs::path first = dir / "first.lrn", second = dir / "second.lrn";
    ASSERT_EQ(LearnFileWrite(first.c_str()), 1);
    EXPECT_EQ(LearnTreeChanged(), 0);
    LearnClear();
    EXPECT_EQ(LearnTreeChanged(), 1);
    ASSERT_EQ(LearnFileRead(first.c_str()), 1);
    EXPECT_EQ(LearnTreeChanged(), 0);
    ASSERT_EQ(LearnFileWrite(second.c_str()), 1);
    EXPECT_EQ(ReadFile(second), ReadFile(first));

    // the same result again, or a book position already there, changes nothing
    Play({"e2e4", "e7e5", "g1f3"});
    const LearnEntry* stored = LearnLookup(gameBoard);
    ASSERT_NE(stored, nullptr);
    LearnStore(gameBoard, int(stored->score), stored->depth);
    BookAddPosition(gameBoard);
    EXPECT_EQ(LearnTreeChanged(), 0);
    // a new score, a new depth or a new position does
    struct Case {
        const char* name;
        void (*change)();
    } cases[] = {
        {"score", [] { LearnStore(gameBoard, int(LearnLookup(gameBoard)->score) + 1, LearnLookup(gameBoard)->depth); }},
        {"depth", [] { LearnStore(gameBoard, int(LearnLookup(gameBoard)->score), LearnLookup(gameBoard)->depth + 1); }},
        {"position", [] { Play({"a7a5"}); BookAddPosition(gameBoard); }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LearnFileWrite(second.c_str()), 1);
        ASSERT_EQ(LearnTreeChanged(), 0);
        c.change();
        EXPECT_EQ(LearnTreeChanged(), 1) << c.name;
    }
}

}  // namespace
