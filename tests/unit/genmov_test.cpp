// Board primitives, make/unmake, generation order and attack tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game.h"
#include "genmov.h"
#include "utils.h"

namespace {

struct PerftCase {
    const char* fen;
    int depth;
    uint64_t nodes;
};

// Published perft figures of the chess-programming community.
const PerftCase perftCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 1, 20},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 3, 8902},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 5, 4865609},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 1, 48},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 4, 4085603},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4, 43238},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5, 674624},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4, 3894594},
};

#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t PerftNodeLimit = 500000;   // the instrumented build runs the small figures only
#else
constexpr uint64_t PerftNodeLimit = ~uint64_t(0);
#endif

TEST(Perft, PublishedCounts) {
    for (const PerftCase& c : perftCases) {
        if (c.nodes > PerftNodeLimit) continue;
        ASSERT_EQ(SetFenPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(Perft(gameBoard, c.depth, 1), c.nodes) << c.fen << " depth " << c.depth;
        EXPECT_TRUE(BoardIsOk(gameBoard));
    }
}

// The split by root move adds up to the published counts, one entry per
// legal root move and promotion piece, and leaves the board as it was.
TEST(Perft, SplitAddsUpToThePublishedCounts) {
    static PerftCount split[MaxPerftSplit];
    for (const PerftCase& c : perftCases) {
        if (c.nodes > PerftNodeLimit / 8) continue;
        ASSERT_EQ(SetFenPosition(c.fen), 1) << c.fen;
        const uint64_t key = pos.hashKey;
        const int count = PerftSplit(gameBoard, c.depth, 1, split);
        uint64_t total = 0;
        for (int i = 0; i < count; i++) total += split[i].nodes;
        EXPECT_EQ(total, c.nodes) << c.fen << " depth " << c.depth;
        EXPECT_EQ(uint64_t(count), Perft(gameBoard, 1, 1)) << c.fen;
        EXPECT_EQ(pos.hashKey, key);
        EXPECT_TRUE(BoardIsOk(gameBoard));
    }
    // published divides: the initial position at depth 3, and the four
    // promotions of d7c8 in the position with a pawn on d7
    ASSERT_EQ(SetFenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), 1);
    std::vector<std::string> texts;
    int count = PerftSplit(gameBoard, 3, 1, split);
    for (int i = 0; i < count; i++)
        texts.push_back(std::string(FormatMove(split[i].move, nullptr)) + " " + std::to_string(split[i].nodes));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "e2e4 600"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "g1f3 440"), texts.end());
    ASSERT_EQ(SetFenPosition("rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8"), 1);
    texts.clear();
    count = PerftSplit(gameBoard, 1, 1, split);
    for (int i = 0; i < count; i++) texts.push_back(FormatMove(split[i].move, nullptr));
    EXPECT_EQ(count, 44);
    for (const char* promotion : {"d7c8q", "d7c8r", "d7c8b", "d7c8n"})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), promotion), 1) << promotion;
    EXPECT_EQ(PerftSplit(gameBoard, 0, 1, split), 0);
}

std::vector<std::string> MoveTexts(int first, int end) {
    std::vector<std::string> texts;
    for (int i = first; i < end; i++) texts.push_back(FormatMove(moveStack[i], nullptr));
    return texts;
}

TEST(Generation, InitialPositionOrder) {
    SetInitialPosition();
    ASSERT_EQ(GenerateMoves(gameBoard), 1);
    const std::vector<std::string> expected = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                               "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                               "h2h3", "h2h4", "b1c3", "b1a3", "g1h3", "g1f3"};
    EXPECT_EQ(MoveTexts(plyStart[0], plyStart[1]), expected);
    EXPECT_EQ(moveStack[plyStart[0] + 9], 0x00001d24u);    // e2e4
    EXPECT_EQ(moveStack[plyStart[0] + 19], 0x00002fadu);   // g1f3
}

TEST(Generation, EnPassantFirstHigherFileFirst) {
    // from the FEN field
    ASSERT_EQ(SetFenPosition("rnbqkbnr/ppp1pppp/8/2PpP3/8/8/PP1P1PPP/RNBQKBNR w KQkq d6"), 1);
    ASSERT_EQ(GenerateMoves(gameBoard), 1);
    EXPECT_EQ(moveStack[plyStart[0]], 0x60001000u | 19u | 28u << 6);       // e5d6
    EXPECT_EQ(moveStack[plyStart[0] + 1], 0x60001000u | 19u | 26u << 6);   // c5d6

    // from the last move, and only right after the double step
    ASSERT_EQ(SetFenPosition("rnbqkbnr/pppppppp/8/4P3/8/8/PPPP1PPP/RNBQKBNR b KQkq -"), 1);
    Move m;
    ASSERT_EQ(ParseMove("d7d5", &m), 1);
    ASSERT_EQ(InsertMoveInGame(m, 0), 1);
    ASSERT_EQ(GenerateMoves(gameBoard), 1);
    EXPECT_EQ(moveStack[plyStart[0]], 0x60001000u | 19u | 28u << 6);
    for (const char* t : {"g1f3", "g8f6"}) {
        ASSERT_EQ(ParseMove(t, &m), 1);
        ASSERT_EQ(InsertMoveInGame(m, 0), 1);
    }
    ASSERT_EQ(GenerateMoves(gameBoard), 1);
    for (int i = plyStart[0]; i < plyStart[1]; i++) EXPECT_FALSE(IsEnPassant(moveStack[i]));
}

TEST(Generation, PromotionsQueenThenKnight) {
    ASSERT_EQ(SetFenPosition("r3k3/1P6/8/8/8/8/8/4K3 w - -"), 1);
    ASSERT_EQ(GenerateMoves(gameBoard), 1);
    const Move push = MoveWord(Pawn, 9, 1), take = MoveWord(Pawn, 9, 0) | MoveCapture;
    const std::vector<Move> expected = {PromotionWord(push, Queen), PromotionWord(push, Knight),
                                        PromotionWord(take, Queen), PromotionWord(take, Knight)};
    EXPECT_EQ(std::vector<Move>(moveStack + plyStart[0], moveStack + plyStart[0] + 4), expected);
    EXPECT_EQ(expected[0], 0x80005241u);
    ASSERT_EQ(GenerateCaptures(gameBoard), 1);
    EXPECT_EQ(std::vector<Move>(moveStack + plyStart[0], moveStack + plyStart[1]), expected);
}

TEST(Generation, SpecialResults) {
    SetInitialPosition();
    EXPECT_EQ(GenerateCaptures(gameBoard), 1);
    EXPECT_EQ(plyStart[1], plyStart[0]);

    // the side to move can take the king (after Black's rook left the
    // e-file; no FEN text sets this up): illegal position, empty list
    ASSERT_EQ(SetFenPosition("4k3/4r3/8/8/8/8/8/4RK2 b - -"), 1);
    const Move rookAway = MoveWord(Rook, 12, 8);   // e7a7
    MakeMove(gameBoard, rookAway);
    EXPECT_EQ(GenerateMoves(gameBoard), 0);
    EXPECT_EQ(plyStart[2], plyStart[1]);
    EXPECT_EQ(GenerateCaptures(gameBoard), 0);
    EXPECT_EQ(GenerateLegalMoves(gameBoard), 0);
    UnmakeMove(gameBoard, rookAway);

    // checkmate and stalemate: success with an empty list
    for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -", "7k/5Q2/6K1/8/8/8/8/8 b - -"}) {
        ASSERT_EQ(SetFenPosition(fen), 1) << fen;
        EXPECT_EQ(GenerateLegalMoves(gameBoard), 1);
        EXPECT_EQ(plyStart[1], plyStart[0]) << fen;
    }
}

TEST(Generation, CastlingEmittedThenFiltered) {
    // e1 in check by the rook on e8: both castlings generated, none legal
    ASSERT_EQ(SetFenPosition("4r1k1/8/8/8/8/8/8/R3K2R w KQ -"), 1);
    ASSERT_EQ(GenerateMoves(gameBoard), 1);
    int castles = 0;
    for (int i = plyStart[0]; i < plyStart[1]; i++) castles += IsCastle(moveStack[i]);
    EXPECT_EQ(castles, 2);
    ASSERT_EQ(GenerateLegalMoves(gameBoard), 1);
    for (int i = plyStart[0]; i < plyStart[1]; i++) EXPECT_FALSE(IsCastle(moveStack[i]));

    // rights without the rook on its corner: nothing generated
    ASSERT_EQ(SetFenPosition("r3k3/8/8/8/8/8/8/4K3 b KQkq -"), 1);
    ASSERT_EQ(GenerateMoves(gameBoard), 1);
    for (int i = plyStart[0]; i < plyStart[1]; i++) EXPECT_NE(moveStack[i], BlackKingSideCastle);
}

std::vector<Move> CurrentList() { return {moveStack + plyStart[ply], moveStack + plyStart[ply + 1]}; }

// The legal moves of a pseudo-legal list as the trial filter finds them:
// each move made, the mover's king tested, the move unmade.
std::vector<Move> LegalByTrial(const std::vector<Move>& moves) {
    std::vector<Move> legal;
    for (Move m : moves) {
        if (IsCastle(m) && !CastleIsLegal(gameBoard, m)) continue;
        MakeMove(gameBoard, m);
        const bool exposed = IsAttacked(gameBoard, pos.kingSquare[pos.xside], pos.side) != 0;
        UnmakeMove(gameBoard, m);
        if (!exposed) legal.push_back(m);
    }
    return legal;
}

// What GenerateCaptures must give: the moves of GenerateMoves that capture
// (en passant left out) or promote, in the same order.
std::vector<Move> CapturesOf(const std::vector<Move>& moves) {
    std::vector<Move> captures;
    for (Move m : moves)
        if ((IsCapture(m) && !IsEnPassant(m)) || IsPromotion(m)) captures.push_back(m);
    return captures;
}

// Compares GenerateLegalMoves with the trial filter and GenerateCaptures
// with the full list at every node of the pseudo-legal tree to depth, so
// that positions where the king can be taken are met as in the search.
// Returns the nodes compared; stops at the first difference.
int CompareLists(int depth, const char* fen) {
    const std::string where = std::string(fen) + " at ply " + std::to_string(ply) + " after " +
                              FormatMove(LastMove(gameBoard), nullptr);
    if (!GenerateMoves(gameBoard)) {
        EXPECT_EQ(GenerateCaptures(gameBoard), 0) << where;
        EXPECT_EQ(GenerateLegalMoves(gameBoard), 0) << where;
        return 1;
    }
    const std::vector<Move> moves = CurrentList();
    EXPECT_EQ(GenerateCaptures(gameBoard), 1) << where;
    EXPECT_EQ(CurrentList(), CapturesOf(moves)) << where;
    EXPECT_EQ(GenerateLegalMoves(gameBoard), 1) << where;
    EXPECT_EQ(CurrentList(), LegalByTrial(moves)) << where;
    // the quiet moves judged without making them, against making them
    if (const QuietMoveLines lines = FindQuietMoveLines(gameBoard); lines.usable) {
        for (Move m : moves) {
            if (!IsQuiet(m)) continue;
            MakeMove(gameBoard, m);
            const int made = IsAttacked(gameBoard, pos.kingSquare[pos.xside], pos.side) ? QuietIllegal
                             : InCheck(gameBoard)                                     ? QuietCheck
                                                                             : QuietLegal;
            UnmakeMove(gameBoard, m);
            EXPECT_EQ(JudgeQuietMove(gameBoard, m, lines), made) << where << " " << FormatMove(m, nullptr);
        }
    }
    if (::testing::Test::HasFailure()) return 1;
    int nodes = 1;
    if (depth == 0) return nodes;
    for (Move m : moves) {
        MakeMove(gameBoard, m);
        nodes += CompareLists(depth - 1, fen);
        UnmakeMove(gameBoard, m);
    }
    return nodes;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int LegalTreeDepth = 2;   // the instrumented build checks every make
#else
constexpr int LegalTreeDepth = 3;
#endif

// The legality filter decides without making most moves (pins and checks
// found once per node), and the capture generator works from the square
// sets: their lists must be the plain definitions', in order.
TEST(Generation, FastListsEqualPlainDefinitions) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "8/8/8/KPp3r1/8/8/8/6k1 w - c6",          // en passant opens the rank to the king
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3",          // en passant takes the checking pawn
        "8/8/8/8/k2Pp2Q/8/8/4K3 b - d3",          // en passant along the rank of a pin
        "4k3/8/8/8/1b6/8/3P4/4K3 w - -",          // pinned pawn, its pinner beside the line
        "4k3/8/8/8/8/5n2/8/R3K2r w Q -",          // double check, castling in check
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -",       // castling with and through attacks
        "r3k2r/8/8/8/2b5/8/8/R3K2R w KQkq -",     // f1 attacked
        "4k3/8/8/8/8/8/3q4/4K3 w - -",            // king takes the checker or steps away
        "4k3/4r3/8/8/8/8/4Q3/4K3 w - -",          // pinned queen slides on its line
        "3k4/3r4/8/8/8/3B4/8/3K4 w - -",          // pinned bishop has no move
        "8/8/8/8/8/8/6k1/4K2R w K -",             // castling next to the enemy king
        "4k3/8/8/8/4N3/8/8/4R1K1 w - -",          // the knight uncovers the rook
        "7k/8/5N2/4B3/8/8/8/K6r w - -",           // the knight uncovers the bishop
    };
    for (const char* fen : fens) {
        ASSERT_EQ(SetFenPosition(fen), 1) << fen;
        EXPECT_GT(CompareLists(LegalTreeDepth, fen), 1) << fen;
        EXPECT_EQ(ply, 0);
    }
}

// Every legal move, all promotion pieces included, made and unmade leaves the
// byte image of the whole record as it was.
TEST(MakeUnmake, RestoresTheWholeRecord) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
        "rnbqkbnr/ppp1pppp/8/2PpP3/8/8/PP1P1PPP/RNBQKBNR w KQkq d6",
        "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3",
    };
    static Position before;
    for (const char* fen : fens) {
        ASSERT_EQ(SetFenPosition(fen), 1) << fen;
        ASSERT_EQ(GenerateLegalMoves(gameBoard), 1);
        std::vector<Move> list(moveStack + plyStart[0], moveStack + plyStart[1]);
        list.push_back(0);   // the null move
        for (Move m : std::vector<Move>(list)) {
            if (IsPromotion(m) && MovePiece(m) == Queen) {
                list.push_back(PromotionWord(m, Rook));
                list.push_back(PromotionWord(m, Bishop));
            }
        }
        for (Move m : list) {
            before = pos;
            MakeMove(gameBoard, m);
            EXPECT_TRUE(BoardIsOk(gameBoard)) << fen << " " << FormatMove(m, nullptr);
            UnmakeMove(gameBoard, m);
            EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0) << fen << " " << FormatMove(m, nullptr);
            EXPECT_EQ(ply, 0);
        }
    }
}

TEST(MakeUnmake, SpecialMoves) {
    // white castles king-side: rook keeps its slot, rights and count follow
    ASSERT_EQ(SetFenPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"), 1);
    const int rookSlot = pos.slotOf[63];
    MakeMove(gameBoard, WhiteKingSideCastle);
    EXPECT_EQ(pos.board[62], King);
    EXPECT_EQ(pos.board[61], Rook);
    EXPECT_EQ(pos.slotOf[61], rookSlot);
    EXPECT_EQ(pos.castleRights, 12);
    EXPECT_EQ(pos.castleCount[White], 1);
    // black castles queen-side: rook a8 to d8
    MakeMove(gameBoard, BlackQueenSideCastle);
    EXPECT_EQ(pos.board[2], King);
    EXPECT_EQ(pos.board[3], Rook);
    EXPECT_EQ(pos.castleRights, 0);
    UnmakeMove(gameBoard, BlackQueenSideCastle);
    UnmakeMove(gameBoard, WhiteKingSideCastle);
    EXPECT_EQ(pos.castleRights, 15);
    EXPECT_EQ(pos.castleCount[White], 0);

    // en passant removes the pawn behind the destination and puts it back in its slot
    ASSERT_EQ(SetFenPosition("4k3/8/8/3pP3/8/8/8/4K3 w - d6"), 1);
    const int pawnSlot = pos.slotOf[27];
    const Move ep = 0x60001000u | 19u | 28u << 6;
    MakeMove(gameBoard, ep);
    EXPECT_EQ(pos.board[27], NoPiece);
    EXPECT_EQ(pos.board[19], Pawn);
    EXPECT_EQ(pos.undo[0].capturedSquare, 27);
    UnmakeMove(gameBoard, ep);
    EXPECT_EQ(pos.board[27], Pawn);
    EXPECT_EQ(pos.slotOf[27], pawnSlot);

    // a queen promotion keeps the pawn's slot and moves the counters
    ASSERT_EQ(SetFenPosition("4k3/P7/8/8/8/8/8/4K3 w - -"), 1);
    const Move promo = PromotionWord(MoveWord(Pawn, 8, 0), Queen);
    const int slot = pos.slotOf[8];
    MakeMove(gameBoard, promo);
    EXPECT_EQ(pos.slotOf[0], slot);
    EXPECT_EQ(pos.pieceCount[White][Pawn], 0);
    EXPECT_EQ(pos.pieceCount[White][Queen], 1);
    EXPECT_EQ(pos.material[White], 1000000 + 10000);
    EXPECT_EQ(pos.pawnsOnFile[White][0], 0);
    UnmakeMove(gameBoard, promo);
    EXPECT_EQ(pos.board[8], Pawn);

    // taking the rook on h8 clears black's king-side right; a king move clears both
    ASSERT_EQ(SetFenPosition("r3k2r/8/8/8/8/8/8/4K2R w KQkq -"), 1);
    Move m;
    ASSERT_EQ(ParseMove("h1h8", &m), 1);
    MakeMove(gameBoard, m);
    EXPECT_EQ(pos.castleRights, 1 | 4);
    UnmakeMove(gameBoard, m);
    ASSERT_EQ(ParseMove("e1f1", &m), 1);
    MakeMove(gameBoard, m);
    EXPECT_EQ(pos.castleRights, 12);
    UnmakeMove(gameBoard, m);
    EXPECT_EQ(pos.castleRights, 15);
}

TEST(MakeUnmake, NullMoveChangesOnlySideAndKey) {
    SetInitialPosition();
    const uint64_t key = pos.hashKey;
    MakeMove(gameBoard, 0);
    EXPECT_EQ(pos.side, Black);
    EXPECT_NE(pos.hashKey, key);
    EXPECT_EQ(LastMove(gameBoard), 0u);
    EXPECT_EQ(ply, 1);
    UnmakeMove(gameBoard, 0);
    EXPECT_EQ(pos.hashKey, key);
}

TEST(Primitives, InitialSlotsAndCounters) {
    SetInitialPosition();
    for (int i = 0; i < 8; i++) EXPECT_EQ(pos.slotSquare[i], 48 + i);     // a2..h2
    for (int i = 8; i < 16; i++) EXPECT_EQ(pos.slotSquare[i], 48 + i);    // a1..h1
    for (int i = 16; i < 32; i++) EXPECT_EQ(pos.slotSquare[i], i - 16);   // a8..h7
    EXPECT_EQ(pos.lastSlot[White], 15);
    EXPECT_EQ(pos.lastSlot[Black], 31);
    EXPECT_EQ(pos.material[White], 1040000);
    EXPECT_EQ(pos.material[Black], 1040000);
    EXPECT_EQ(pos.kingSquare[White], 60);
    EXPECT_EQ(pos.kingSquare[Black], 4);
    EXPECT_EQ(LastMove(gameBoard), 0u);
}

TEST(PrimitivesDeathTest, BrokenPreconditionsStop) {
    SetInitialPosition();
    EXPECT_DEATH(PlacePiece(gameBoard, Knight, White, 60, 3), "");            // occupied square
    EXPECT_DEATH(RemovePiece(gameBoard, Queen, White, 60, pos.slotOf[60]), "");   // wrong type
    EXPECT_DEATH(RemovePiece(gameBoard, King, Black, 60, pos.slotOf[60]), "");    // wrong colour
}

struct AttackCase {
    const char* fen;
    int type, colour;
    const char* from;
    const char* to;
    int attacks;
};

TEST(Attacks, CanAttackTable) {
    const AttackCase cases[] = {
        {"4k3/8/8/8/4P3/8/8/4K3 w - -", Pawn, White, "e4", "d5", 1},
        {"4k3/8/8/8/4P3/8/8/4K3 w - -", Pawn, White, "e4", "f5", 1},
        {"4k3/8/8/8/4P3/8/8/4K3 w - -", Pawn, White, "e4", "d3", 0},
        {"4k3/8/8/4p3/8/8/8/4K3 w - -", Pawn, Black, "e5", "f4", 1},
        {"4k3/8/8/4p3/8/8/8/4K3 w - -", Pawn, Black, "e5", "d6", 0},
        {"n3k3/8/8/8/8/8/8/R3K3 w - -", Rook, White, "a1", "a8", 1},     // a piece on a8 is no block
        {"4k3/8/8/8/8/8/P7/R3K3 w - -", Rook, White, "a1", "a8", 0},     // a2 blocks
        {"4k3/8/8/8/7R/8/8/4K3 w - -", Rook, White, "h4", "a5", 0},      // no wrap at the edge
        {"4k3/8/8/8/8/8/8/B3K3 w - -", Bishop, White, "a1", "b1", 0},    // bishop never on a rank
        {"4k3/8/8/8/8/8/8/R3K3 w - -", Rook, White, "a1", "b2", 0},      // rook never on a diagonal
        {"4k3/8/8/8/8/PPP5/PNP5/BBB1K3 w - -", Knight, White, "b2", "d3", 1},   // jumps
        {"4k3/8/8/8/8/8/8/R3K3 w - -", Rook, White, "a1", "a1", 0},
    };
    for (const AttackCase& c : cases) {
        ASSERT_EQ(SetFenPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(CanAttack(gameBoard, c.type, c.colour, SquareFromName(c.from), SquareFromName(c.to)), c.attacks)
            << c.fen << " " << c.from << c.to;
    }
}

TEST(Attacks, CastleIsLegal) {
    struct Case {
        const char* fen;
        Move move;
        int legal;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K2R w K -", WhiteKingSideCastle, 1},
        {"4k2r/8/8/8/8/8/8/4K2R w K -", WhiteKingSideCastle, 1},    // h1 attacked alone: fine
        {"4k3/8/8/8/8/8/8/R3K3 w Q -", WhiteQueenSideCastle, 1},
        {"1r2k3/8/8/8/8/8/8/R3K3 w Q -", WhiteQueenSideCastle, 1},  // b1 attacked: fine
        {"3rk3/8/8/8/8/8/8/R3K3 w Q -", WhiteQueenSideCastle, 0},   // d1 attacked
        {"4r1k1/8/8/8/8/8/8/R3K3 w Q -", WhiteQueenSideCastle, 0},  // in check
        {"5rk1/8/8/8/8/8/8/4K2R w K -", WhiteKingSideCastle, 0},    // f1 attacked
        {"4k3/8/8/8/8/8/8/4K3 w K -", WhiteKingSideCastle, 0},      // no rook
        {"r3k3/8/8/8/8/8/8/4K3 b q -", BlackQueenSideCastle, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetFenPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(CastleIsLegal(gameBoard, c.move), c.legal) << c.fen;
    }
}

}  // namespace
