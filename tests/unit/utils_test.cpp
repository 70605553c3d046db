// FEN setup, move text, the game record and the small text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game.h"
#include "genmov.h"
#include "utils.h"

namespace {

TEST(Fen, InitialPosition) {
    ASSERT_EQ(SetInitialPosition(), 1);
    EXPECT_EQ(pos.castleRights, 15);
    EXPECT_EQ(pos.side, White);
    EXPECT_EQ(pos.xside, Black);
    EXPECT_EQ(pos.epSquare, 0);
    EXPECT_EQ(pos.startKey, pos.hashKey);
    EXPECT_EQ(pos.gameTop, 0);
}

TEST(Fen, AcceptedTexts) {
    ASSERT_EQ(SetFenPosition("4k3/8/8/8/8/8/8/4K3"), 1);
    EXPECT_EQ(pos.side, White);
    EXPECT_EQ(pos.castleRights, 0);
    EXPECT_EQ(pos.lastSlot[White], pos.firstSlot[White]);
    EXPECT_EQ(pos.material[Black], 1000000);

    ASSERT_EQ(SetFenPosition("4k3/8/8/8/8/8/8/3K4"), 1);
    EXPECT_EQ(pos.kingSquare[White], 59);

    ASSERT_EQ(SetFenPosition("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6"), 1);
    EXPECT_EQ(pos.epSquare, 19);

    // castling rights are taken as they stand, rooks or not
    ASSERT_EQ(SetFenPosition("4k3/8/8/8/8/8/8/4K3 w KQkq -"), 1);
    EXPECT_EQ(pos.castleRights, 15);

    // the side to move may be in check, even doubly
    EXPECT_EQ(SetFenPosition("7k/8/6K1/8/8/8/8/7Q b - -"), 1);
    EXPECT_EQ(SetFenPosition("4k3/8/3N4/8/8/8/8/4R1K1 b - -"), 1);

    // sixteen white pieces
    EXPECT_EQ(SetFenPosition("4k3/8/8/8/QQQQQQQQ/QQQQQQQK/8/8 b - -"), 1);
}

// A refused text leaves every byte of the record, game included, as it was.
TEST(Fen, RefusalsRestoreTheRecord) {
    const std::string tooLong = "4k3/8/8/8/8/8/8/4K3 w - - " + std::string(240, '0');
    const char* refused[] = {
        "",
        "4k3/8/8/8/8/8/8/4K3 x",
        "4k3/8/8/8/8/8/8/4KK2 w",                         // two white kings
        "8/8/8/8/8/8/8/4K3 w",                            // no black king
        "4k3/8/8/8/8/8/8/4K3 w KX",                       // castling letter
        "4k3/8/8/8/8/8/8/4K3 w -K",
        "4k3/8/8/8/8/8/8/4K3 w\r",                        // carriage return belongs to the field
        "4k3/8/8/8/8/8/8/4K3 ww",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d3",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq e6",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq z9",
        // ranks of other than eight squares, other than eight ranks
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq -",
        "4k3/8/8/8/8/8/8/3K",
        "4k3/8/8/8/8/8/8/4K4 w",
        "4k3/8/8/8/8/8/8/4K31 w",
        "4k3/8/8/8/8/8/8/4K3R w",
        "4k3/8/8/8/9/8/8/4K3 w",
        "4k2/8/8/8/8/8/8/4K4 w",                          // seven and nine squares
        "4k3/8/8/8/8/8/4K3 w",                            // seven ranks
        "8/8/8/8/8/8/8/8/K6k w",                          // nine ranks
        "4k3/8/8/8/8/8/8/4K3/ w",
        "/4k3/8/8/8/8/8/8/4K3 w",
        "4k3/8/8//8/8/8/8/4K3 w",
        "4k3/8/8/8/QQQQQQQQ/QQQQQQQK/Q7/8 w - -",         // a seventeenth white piece
        "4k3/8/8/8/8/8/8/4K3X w",
        "P3k3/8/8/8/8/8/8/4K3 w",                         // pawn on its last row
        "4k3/8/8/8/8/8/8/p3K3 w",
        // the king of the side not to move can be taken
        "7k/8/6K1/8/8/8/8/7Q w - -",
        "7k/8/6K1/8/8/8/8/7Q",                            // White to move by default
        "4k3/8/8/8/8/8/3q4/4K3 b",
        "4k3/8/8/8/8/8/8/3K1q2 b - -",
        "4k3/8/3N4/8/8/8/8/4K3 w",                        // by a knight
        tooLong.c_str(),
    };
    SetInitialPosition();
    Move m;
    ASSERT_EQ(ParseMove("e2e4", &m), 1);
    ASSERT_EQ(InsertMoveInGame(m, 7), 1);
    static Position before;
    before = pos;
    for (const char* fen : refused) {
        EXPECT_EQ(SetFenPosition(fen), 0) << fen;
        EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0) << fen;
    }
    EXPECT_EQ(SetFenPosition(nullptr), 0);
}

TEST(Fen, SquareFromName) {
    EXPECT_EQ(SquareFromName("a8"), 0);
    EXPECT_EQ(SquareFromName("h1"), 63);
    EXPECT_EQ(SquareFromName("e3x"), 44);
    EXPECT_EQ(SquareFromName("E3"), -1);
    EXPECT_EQ(SquareFromName("e9"), -1);
    EXPECT_EQ(SquareFromName(""), -1);
}

TEST(MoveText, ParseMove) {
    struct Case {
        const char* fen;
        const char* text;
        int ok;
        Move move;
    } cases[] = {
        {InitialFen, "e2e4", 1, 0x00001d24u},
        {InitialFen, "g1f3", 1, 0x00002fadu},
        {InitialFen, "e2e4xyz", 1, 0x00001d24u},
        {InitialFen, "e2e5", 0, 0},
        {InitialFen, "e7e5", 0, 0},
        {InitialFen, "E2E4", 0, 0},
        {InitialFen, "o-o", 0, 0},
        {"4k3/4P3/8/8/8/8/8/K7 w - -", "e7e8", 0, 0},            // e8 occupied by the king
        {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8", 1, 0x80005304u},
        {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8q", 1, 0x80005304u},
        {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8N", 1, 0x80002304u},
        {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8r", 1, 0x80004304u},
        {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8b", 1, 0x80003304u},
        {"k7/4P3/8/8/8/8/8/K7 w - -", "e7e8x", 1, 0x80005304u},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "o-o", 1, BlackKingSideCastle},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "o-o-o", 1, BlackQueenSideCastle},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", 1, WhiteKingSideCastle},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "O-O", 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "0-0", 0, 0},
        {"r4k1r/8/8/8/8/8/8/R3K2R b KQkq -", "o-o", 0, 0},       // king not on e8
        {"4k3/8/8/8/8/8/8/4K2R w - -", "e1e8", 0, 0},            // the side to move could take the king
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetFenPosition(c.fen), 1) << c.fen;
        Move m = 12345;
        EXPECT_EQ(ParseMove(c.text, &m), c.ok) << c.fen << " " << c.text;
        EXPECT_EQ(m, c.ok ? c.move : 12345u) << c.fen << " " << c.text;
    }
}

TEST(MoveText, FormatMove) {
    char buffer[8];
    EXPECT_STREQ(FormatMove(WhiteKingSideCastle, buffer), "e1g1");
    EXPECT_STREQ(FormatMove(0x80005304u, buffer), "e7e8q");
    EXPECT_STREQ(FormatMove(0x80002304u, nullptr), "e7e8n");
    EXPECT_STREQ(FormatMove(MoveWord(Queen, 35, 3) | MoveCapture, nullptr), "d4d8");
    EXPECT_STREQ(FormatMove(0, nullptr), "a8a8");
}

TEST(GameRecord, InsertMoveInGame) {
    SetInitialPosition();
    Move m;
    ASSERT_EQ(ParseMove("e2e4", &m), 1);
    ASSERT_EQ(InsertMoveInGame(m, -42), 1);
    EXPECT_EQ(pos.board[36], Pawn);
    EXPECT_EQ(LastMove(gameBoard), m);
    EXPECT_EQ(gameRecord.scores[0], -42);
    EXPECT_EQ(pos.gameTop, 1);
    EXPECT_EQ(gameRecord.length, 1);
    EXPECT_EQ(ply, 0);
}

// A game past 400 half-moves goes on: the record forgets its oldest 200,
// and the position after them, castled kings and an en-passant square
// included, becomes its set-up position.
TEST(GameRecord, GamesOfAnyLength) {
    SetInitialPosition();
    std::vector<std::string> game = {"e2e4", "e7e5", "g1f3", "g8f6", "f1c4", "f8c5", "e1g1", "e8g8"};
    const char* walk[] = {"f3h4", "f6h5", "h4f3", "h5f6"};
    int step = 0;
    while (game.size() < 198) game.push_back(walk[step++ % 4]);
    game.push_back("a2a3");
    game.push_back("d7d5");   // the last half-move forgotten: en passant on d6
    while (game.size() < 1001) game.push_back(walk[step++ % 4]);
    uint64_t keyAfterDoublePush = 0;
    for (size_t i = 0; i < game.size(); i++) {
        Move m;
        ASSERT_EQ(ParseMove(game[i].c_str(), &m), 1) << i;
        ASSERT_EQ(InsertMoveInGame(m, int32_t(i)), 1) << i;
        if (i == 199) keyAfterDoublePush = pos.hashKey;
        if (i == 400) {
            // the 401st half-move made the record forget the first 200
            EXPECT_EQ(pos.gameTop, 201);
            EXPECT_EQ(pos.startKey, keyAfterDoublePush);
            EXPECT_EQ(pos.epSquare, SquareFromName("d6"));
            EXPECT_EQ(gameRecord.scores[0], 200);
            EXPECT_EQ(pos.castleCount[White], 1);
        }
        ASSERT_LE(pos.gameTop, MaxGameMoves) << i;
        ASSERT_TRUE(BoardIsOk(gameBoard)) << i;
    }
    // the moves kept are the game's last ones, in order
    EXPECT_EQ(pos.gameTop, 201 + (1001 - 401) % 200);
    for (int i = 0; i < pos.gameTop; i++)
        EXPECT_STREQ(FormatMove(pos.moves[i], nullptr), game[game.size() - pos.gameTop + i].c_str()) << i;
}

TEST(GameRecordDeathTest, SelfCheckCatchesABrokenRecord) {
    SetInitialPosition();
    Move m;
    ASSERT_EQ(ParseMove("e2e4", &m), 1);
    pos.keys[0] = 99;   // an entry the trial move overwrites and clears
    EXPECT_DEATH(InsertMoveInGame(m, 0), "---> InsertMoveInGame: error control summ \\?! ");
    pos.keys[0] = 0;
}

TEST(Text, ByteSumAndUnsignedToText) {
    EXPECT_EQ(ByteSum("abc", 3), 294u);
    EXPECT_EQ(ByteSum("abc", 0), 0u);
    EXPECT_EQ(ByteSum("\xff\xff", 2), 510u);
    char buffer[24];
    EXPECT_STREQ(UnsignedToText(buffer, 0), "0");
    EXPECT_STREQ(UnsignedToText(buffer, 305), "305");
    EXPECT_STREQ(UnsignedToText(buffer, 18446744073709551615ull), "18446744073709551615");
}

// The self-check of InsertMoveInGame rests on ByteSum: every byte at every
// place counts, whatever the length and the alignment, and the total wraps
// as an unsigned 32-bit number.
TEST(Text, ByteSumCountsEveryByte) {
    unsigned char bytes[300];
    uint32_t seed = 12345;
    for (unsigned char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    for (int start = 0; start < 16; start++)
        for (long length = 0; length <= 280; length++) {
            uint32_t expected = 0;
            for (long i = 0; i < length; i++) expected += bytes[start + i];
            ASSERT_EQ(ByteSum(bytes + start, length), expected) << start << " " << length;
        }
    EXPECT_EQ(ByteSum(bytes, -5), 0u);

    const std::vector<unsigned char> full(17000000, 0xff);   // 4335000000 wraps
    EXPECT_EQ(ByteSum(full.data(), long(full.size())), uint32_t(17000000ull * 255u));

    // one byte more anywhere in the record changes its sum
    SetInitialPosition();
    unsigned char* record = reinterpret_cast<unsigned char*>(&pos);
    const uint32_t before = ByteSum(&pos, sizeof pos);
    for (size_t i = 0; i < sizeof pos; i += (i < 64 || i + 64 >= sizeof pos) ? 1 : 61) {
        record[i] += 1;
        EXPECT_NE(ByteSum(&pos, sizeof pos), before) << "byte " << i;
        record[i] -= 1;
    }
    EXPECT_EQ(ByteSum(&pos, sizeof pos), before);
}

TEST(Text, SearchLine) {
    char buffer[256];
    const Move line[] = {0x00001d24u, MoveWord(Pawn, 12, 28), 0};
    EXPECT_STREQ(SearchLineText(buffer, sizeof buffer, 7, 1234, 345, 5000, line),
                 " 7  127  345       5000 e2e4 e7e5 \n");
    struct Score {
        int score;
        const char* shown;
    } scores[] = {{5, "   5"}, {10, "   1"}, {15, "   6"}, {-15, "  -6"}, {-1234, "-127"}};
    const Move empty[] = {0};
    for (const Score& s : scores) {
        SearchLineText(buffer, sizeof buffer, 2, s.score, 0, 1, empty);
        EXPECT_EQ(std::string(buffer).substr(2, 5), std::string(" ") + s.shown) << s.score;
        EXPECT_EQ(buffer[std::strlen(buffer) - 1], '\n');
    }
    // at most fourteen moves are shown
    Move longLine[20];
    for (int i = 0; i < 19; i++) longLine[i] = MoveWord(Knight, 62, 45);
    longLine[19] = 0;
    SearchLineText(buffer, sizeof buffer, 2, 0, 0, 1, longLine);
    int shown = 0;
    for (const char* c = buffer; (c = std::strstr(c, "g1f3")); c++) shown++;
    EXPECT_EQ(shown, 14);
}

}  // namespace
