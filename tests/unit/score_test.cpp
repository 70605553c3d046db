// Evaluation: piece-square tables, Evaluate, king safety, the table dump and
// the castling tests it uses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game.h"
#include "genmov.h"
#include "learn.h"
#include "score.h"
#include "utils.h"

namespace {

Evaluator evaluator;   // the tables, scratch and cache the cases evaluate with
auto& pieceSquare = evaluator.pieceSquare;

constexpr int Full = 1000000;

const char* const ItalianCastled = "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQ1RK1 w - -";

// every test sets its own position and builds the tables for it, as the
// search and the score command do
class ScoreTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetInitialPosition();
        ScoreInit(gameBoard, evaluator);
    }
    static void Set(const char* fen) {
        ASSERT_EQ(SetFenPosition(fen), 1) << fen;
        ScoreInit(gameBoard, evaluator);
    }
    static int Eval(const char* fen) {
        Set(fen);
        return Evaluate(gameBoard, evaluator, -Full, Full);
    }
};

// the eight entries of one row of a table, files a..h
std::array<int32_t, 8> Row(const int32_t* table, int row) {
    std::array<int32_t, 8> r{};
    for (int f = 0; f < 8; f++) r[f] = table[row * 8 + f];
    return r;
}

std::array<int32_t, 8> Values(std::initializer_list<int32_t> v) {
    std::array<int32_t, 8> r{};
    int i = 0;
    for (int32_t x : v) r[i++] = x;
    return r;
}

// ---------------------------------------------------------------------------
// tables

TEST_F(ScoreTest, PieceTablesMatchTheirCheckValues) {
    int32_t table[64];

    EXPECT_EQ(BuildPieceTable(Knight, White, 34, table), 1615u);
    EXPECT_EQ(Row(table, 3), Values({15, 23, 30, 34, 34, 30, 23, 15}));

    EXPECT_EQ(BuildPieceTable(King, White, 36, table), 3024u);
    EXPECT_EQ(Row(table, 2), Values({16, 28, 34, 36, 36, 34, 28, 16}));
    EXPECT_EQ(Row(table, 7), Values({1, 3, 3, 4, 4, 3, 3, 1}));

    BuildPieceTable(Rook, White, 32, table);
    for (int f = 0; f < 8; f++) {
        EXPECT_EQ(table[f], 32) << "row 0 file " << f;
        EXPECT_EQ(table[56 + f], 26) << "row 7 file " << f;
    }
    for (int s = 8; s < 64; s++) EXPECT_LT(table[s], 32) << squareName[s];

    BuildPieceTable(Queen, White, 32, table);
    for (int s = 0; s < 64; s++) {
        if (s == 27 || s == 28)
            EXPECT_EQ(table[s], 32) << squareName[s];
        else
            EXPECT_LT(table[s], 32) << squareName[s];
    }
}

TEST_F(ScoreTest, BlackTablesMirrorWhite) {
    constexpr std::array<int, 7> scale = {0, 0, 34, 32, 32, 32, 36};
    for (int t = Knight; t <= King; t++) {
        int32_t white[64], black[64];
        uint32_t maxWhite = BuildPieceTable(t, White, scale[t], white);
        uint32_t maxBlack = BuildPieceTable(t, Black, scale[t], black);
        EXPECT_EQ(maxWhite, maxBlack) << "type " << t;
        for (int s = 0; s < 64; s++) EXPECT_EQ(black[s], white[s ^ 56]) << "type " << t << " " << squareName[s];
    }
    // the pawn tables too, and a pawnless position keeps both king tables
    Set("4k3/8/8/8/8/8/8/4K3 w - -");
    for (int t = Pawn; t <= King; t++)
        for (int s = 0; s < 64; s++)
            EXPECT_EQ(pieceSquare[Black][t][s], pieceSquare[White][t][s ^ 56]) << "type " << t << " " << squareName[s];
    EXPECT_EQ(pieceSquare[Black][Pawn][51], 32);   // d2, one step from promotion
    EXPECT_EQ(pieceSquare[White][Pawn][11], 32);   // d7
    EXPECT_EQ(pieceSquare[White][Pawn][52], 0);    // e2, the start square
}

TEST_F(ScoreTest, KingTablesFollowTheMaterial) {
    int32_t built[64];
    BuildPieceTable(King, White, 36, built);
    constexpr std::array<int, 8> adjust = {0, 0, 3, 4, 4, 3, 0, 0};

    // full armies: every entry is -(adjust + built)
    Set(InitialFen);
    for (int s = 0; s < 64; s++) {
        EXPECT_EQ(pieceSquare[White][King][s], -(adjust[SquareFile(s)] + built[s])) << squareName[s];
        EXPECT_EQ(pieceSquare[Black][King][s ^ 56], pieceSquare[White][King][s]) << squareName[s];
    }
    EXPECT_EQ(pieceSquare[White][King][60], -8);   // e1
    EXPECT_EQ(pieceSquare[White][King][56], -1);   // a1
    EXPECT_EQ(pieceSquare[White][King][63], -1);   // h1

    // opponent weight 20 (queen and rook) with own pawns: phase 0.5, all zero;
    // black has no pawns and keeps the built table
    Set("r2qk3/8/8/8/8/8/PPPP4/4K3 w - -");
    EXPECT_EQ(GamePhase(gameBoard, White), 0.5);
    for (int s = 0; s < 64; s++) {
        EXPECT_EQ(pieceSquare[White][King][s], 0) << squareName[s];
        EXPECT_EQ(pieceSquare[Black][King][s], built[s ^ 56]) << squareName[s];
    }

    // a pawnless colour keeps the built table even against a full army
    Set("rnbqkbnr/pppppppp/8/8/8/8/8/4K3 w - -");
    for (int s = 0; s < 64; s++) EXPECT_EQ(pieceSquare[White][King][s], built[s]) << squareName[s];

    // opponent with a rook: phase 0.15, the table shrinks toward the built one
    // (trunc(K * 0.85 - K * 0.15) = trunc(0.7 K))
    Set("4k2r/8/8/8/8/8/PPPP4/4K3 w - -");
    for (int s = 0; s < 64; s++) {
        double k = built[s];
        EXPECT_EQ(pieceSquare[White][King][s], int(k * 0.85 - k * 0.15)) << squareName[s];
    }
}

TEST_F(ScoreTest, GamePhaseByOpponentWeight) {
    struct Case {
        const char* fen;
        double white;   // phase of white: black's army
        double black;
    };
    const Case cases[] = {
        {InitialFen, 1.0, 1.0},
        {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -", 0.0, 0.0},
        {"3bk3/8/8/8/8/8/8/1N2K3 w - -", 0.0, 0.0},          // one minor: weight 4 and 3
        {"2nbk3/8/8/8/8/8/8/4K3 w - -", 7 / 40.0, 0.0},       // weight 7
        {"r2qk3/8/8/8/8/8/8/4K3 w - -", 0.5, 0.0},            // weight 20
        {"qqq1k3/8/8/8/8/8/8/4K3 w - -", 1.0, 0.0},           // weight 42
    };
    for (const Case& c : cases) {
        Set(c.fen);
        EXPECT_EQ(GamePhase(gameBoard, White), c.white) << c.fen;
        EXPECT_EQ(GamePhase(gameBoard, Black), c.black) << c.fen;
    }
}

TEST_F(ScoreTest, ScoreInitStartsAfresh) {
    Set(ItalianCastled);
    std::vector<int32_t> once(&pieceSquare[0][0][0], &pieceSquare[0][0][0] + 2 * 8 * 64);
    ScoreInit(gameBoard, evaluator);
    std::vector<int32_t> twice(&pieceSquare[0][0][0], &pieceSquare[0][0][0] + 2 * 8 * 64);
    EXPECT_EQ(once, twice);
    for (int c = White; c <= Black; c++)
        for (int s = 0; s < 64; s++) {
            EXPECT_EQ(pieceSquare[c][0][s], 0);
            EXPECT_EQ(pieceSquare[c][7][s], 0);
        }
}

// ---------------------------------------------------------------------------
// Evaluate

TEST_F(ScoreTest, EvaluateMatchesItsCheckValues) {
    struct Case {
        const char* fen;
        int score;
    };
    const Case cases[] = {
        {InitialFen, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", -22},
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6", 0},
        {"4k3/8/8/8/8/8/4P3/4K3 w - -", 1023},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.fen), c.score) << c.fen;
}

TEST_F(ScoreTest, EvaluateAfterPlayedMoves) {
    // the same check values reached by moves, whose slot order differs from
    // the one FEN text gives
    Set(InitialFen);
    const Move e4 = MoveWord(Pawn, 52, 36), e5 = MoveWord(Pawn, 12, 28);
    MakeMove(gameBoard, e4);
    ScoreInit(gameBoard, evaluator);
    EXPECT_EQ(Evaluate(gameBoard, evaluator, -Full, Full), -22);
    MakeMove(gameBoard, e5);
    ScoreInit(gameBoard, evaluator);
    EXPECT_EQ(Evaluate(gameBoard, evaluator, -Full, Full), 0);
    UnmakeMove(gameBoard, e5);
    UnmakeMove(gameBoard, e4);
}

TEST_F(ScoreTest, DeadDrawnMaterialIsZero) {
    const char* const draws[] = {
        "4k3/8/8/8/8/8/8/4K3",     "4k3/8/8/8/8/8/8/2N1K3",   "4k3/8/8/8/8/8/8/2B1K3",
        "2b1k3/8/8/8/8/8/8/2B1K3", "4k3/8/8/8/8/8/8/1NN1K3",  "1n2k3/8/8/8/8/8/8/1NN1K3",
    };
    const int windows[][2] = {{-Full, Full}, {5000, 6000}, {-6000, -5000}, {-1, 1}};
    for (const char* placement : draws)
        for (const char* side : {" w", " b"}) {
            std::string fen = std::string(placement) + side;
            Set(fen.c_str());
            for (const auto& w : windows) EXPECT_EQ(Evaluate(gameBoard, evaluator, w[0], w[1]), 0) << fen;
        }
    // bishop and knight, two bishops, a lone pawn are played out
    for (const char* fen : {"4k3/8/8/8/8/8/8/1NB1K3 w", "4k3/8/8/8/8/8/8/1BB1K3 w", "4k3/8/8/8/8/8/4P3/4K3 b"}) {
        int score = Eval(fen);
        EXPECT_NE(score, 0) << fen;
        EXPECT_EQ(score > 0, pos.side == White) << fen;
    }
}

TEST_F(ScoreTest, LazyCutOffBoundaries) {
    // white is a knight up; the full score differs from the bare balance
    for (const char* fen : {"r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                            "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"}) {
        Set(fen);
        const int d = pos.material[pos.side] - pos.material[pos.xside];
        const int full = Evaluate(gameBoard, evaluator, -Full, Full);
        ASSERT_NE(full, d) << fen;
        EXPECT_EQ(Evaluate(gameBoard, evaluator, d + 500, d + 600), d) << fen;
        EXPECT_EQ(Evaluate(gameBoard, evaluator, d + 499, d + 600), full) << fen;
        EXPECT_EQ(Evaluate(gameBoard, evaluator, d - 600, d - 500), d) << fen;
        EXPECT_EQ(Evaluate(gameBoard, evaluator, d - 600, d - 499), full) << fen;
    }
}

TEST_F(ScoreTest, ShortCutsLeaveTheAttackMapsAlone) {
    Set(ItalianCastled);
    Evaluate(gameBoard, evaluator, -Full, Full);
    const auto entries = [] {
        std::vector<int32_t> all;
        for (int colour = White; colour <= Black; colour++)
            for (int s = 0; s < 64; s++) all.push_back(AttackEntry(evaluator, colour, s));
        return all;
    };
    const std::vector<int32_t> maps = entries();
    Set("r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");   // a knight up
    Evaluate(gameBoard, evaluator, 4000, 4100);                                              // lazy cut-off
    Set("4k3/8/8/8/8/8/8/1N2K3 w - -");                                // dead draw
    Evaluate(gameBoard, evaluator, -Full, Full);
    EXPECT_EQ(entries(), maps);
}

TEST_F(ScoreTest, EvaluateWorkedEndgames) {
    // King and rook against king, white to move; white's phase is 0.0,
    // black's 0.15.
    //   Ra1: table 26; 40 + SliderScore 5 (10 free squares: 8, less 3);
    //        enemy king on its back row: open file +4 +6, |a - e| / 2 = 2,
    //        own back row +1; S = 84, trunc(84 + 10.0) = 94.
    //   Ke1: table 4 (no pawns, built table); safety 0 (bare opponent).
    //   end: -8 and -16.                                  white 74
    //   Ke8: table 4; safety trunc(-25 * 0.15 + 1.0) = -2 (five free
    //        neighbours, no shield -16, a8 seen by the rook: A = 1, -9).
    //   end: -24.                                         black -22
    EXPECT_EQ(Eval("4k3/8/8/8/8/8/8/R3K3 w - -"), 5000 + 74 + 22);

    // Knight and bishop against queen, white to move; phases 0.35 and 0.175.
    //   Nf3: table 22; attacked once by the queen and undefended: -1 -4;
    //        50, no pawns -1, five steps from the black king -5.   61
    //   Bb2: table 22; 54 + SliderScore 7 (9 free squares: 10, less 3),
    //        long diagonal 2.                                       85
    //   Kg1: table 3; safety trunc(-69 * 0.35 + 1.0) = -23: no shield
    //        -16, d4, c5, d1 and g5 controlled (A = 4, -35), no castling
    //        against a queen -18.                                  -20
    //   end: -24.                                    white 61 + 85 - 20 - 24 = 102
    //   Kg8: table 3; safety trunc(-18 * 0.175) = -3: h8 and g7 attacked
    //        by the bishop -2, no shield -16.                        0
    //   Qd5: table 31; 110 + SliderScore 2 (23 free squares: 5, less 3),
    //        own king 3 steps away -1, (14 - 4 - 3) / 2 = 3.       145
    //   end: -24.                                    black 121
    EXPECT_EQ(Eval("6k1/8/8/3q4/8/5N2/1B6/6K1 w - -"), 6000 - 10000 + 102 - 121);
}

TEST_F(ScoreTest, AttackMapsCountContinuationsThroughFriendlySliders) {
    struct Entry {
        int colour;
        int square;
        int32_t value;
    };
    struct Case {
        const char* fen;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        // doubled rooks: the rook behind reaches on up the file, count only,
        // to the black pawn on a5 and no further
        {"4k3/8/8/p7/8/8/R7/R3K3 w - -",
         {{White, 40, 0x1002}, {White, 32, 0x1002}, {White, 24, 0x1002}, {White, 16, 0},
          {White, 48, 0x1001}, {White, 56, 0x1001}, {White, 51, 0x1402}, {White, 59, 0x1402},
          {White, 60, 0x1001}, {White, 61, 0x0401}, {Black, 33, 0x8001}, {Black, 32, 0}}},
        // queen behind a bishop on the diagonal: b4 and a5 get the bishop's
        // flag and one more count; the queen's flag stays on c3
        {"4k3/8/8/p7/8/2B5/3Q4/4K3 w - -",
         {{White, 33, 0x2002}, {White, 24, 0x2002}, {White, 42, 0x0801}, {White, 35, 0x2802}}},
        // a rook cannot move along a diagonal: the queen's ray ends on it
        {"4k3/8/8/p7/8/2R5/3Q4/4K3 w - -", {{White, 33, 0}, {White, 24, 0}, {White, 42, 0x0801}}},
        // a knight is no slider either: the queen's diagonal ends on b2
        {"4k3/8/8/8/8/8/1N6/Q3K3 w - -", {{White, 49, 0x0801}, {White, 42, 0}, {White, 32, 0x4802}}},
    };
    for (const Case& c : cases) {
        Set(c.fen);
        BuildAttackMaps(gameBoard, evaluator);
        for (const Entry& e : c.entries)
            EXPECT_EQ(AttackEntry(evaluator, e.colour, e.square), e.value) << c.fen << " " << squareName[e.square];
    }
}

TEST_F(ScoreTest, AttackCountStopsAtFifteen) {
    // all sixteen white pieces attack the black knight on d5: eight knights
    // (six of them promoted), the pawns c4 and e4, the king, the queen, the
    // rook d6 and the bishop c6, and through them the rook d7 and the bishop
    // b7. The count stays at 15 instead of running out of its four bits.
    Set("8/1BNRN3/1NBRQN2/3nK3/1NP1PN2/2N1N3/8/7k b - -");
    BuildAttackMaps(gameBoard, evaluator);
    EXPECT_EQ(AttackEntry(evaluator, White, 27), 0xfc0f);
    // fifteen attackers (the bishop b7 gone) reach the same count
    Set("8/2NRN3/1NBRQN2/3nK3/1NP1PN2/2N1N3/8/7k b - -");
    BuildAttackMaps(gameBoard, evaluator);
    EXPECT_EQ(AttackEntry(evaluator, White, 27), 0xfc0f);
}

TEST_F(ScoreTest, SliderScoreMobilityPinsAndDiscoveries) {
    struct Case {
        const char* fen;
        int square, type, colour, score;
    };
    const Case cases[] = {
        // rook e1 pins the knight on e5 to the king: 7, 9 free squares: 8
        {"4k3/8/8/4n3/8/8/8/K3R3 w - -", 60, Rook, White, 7 - 3 + 8},
        // own knight in front of the enemy queen, a discovered attack: 5
        {"4q2k/8/8/8/4N3/8/8/K3R3 w - -", 60, Rook, White, 5 - 3 + 7},
        // behind the knight a pawn that its king defends: nothing
        {"4k3/4p3/8/8/4n3/8/8/K3R3 w - -", 60, Rook, White, -3 + 7},
        // the same pawn undefended: a pin worth 6
        {"7k/4p3/8/8/4n3/8/8/K3R3 w - -", 60, Rook, White, 6 - 3 + 7},
        // bishop b5 pins the knight c6 to the king while the knight d4 also
        // attacks c6: 8; without the knight 7
        {"4k3/8/2n5/1B6/3N4/8/8/4K3 w - -", 25, Bishop, White, 8 - 3 + 7},
        {"4k3/8/2n5/1B6/8/8/8/4K3 w - -", 25, Bishop, White, 7 - 3 + 7},
    };
    for (const Case& c : cases) {
        Set(c.fen);
        BuildAttackMaps(gameBoard, evaluator);
        EXPECT_EQ(SliderScore(gameBoard, evaluator, c.square, c.type, c.colour), c.score) << c.fen;
    }
}

// gives the pieces on squares a and b (one colour) each other's slot
void SwapSlots(int a, int b) {
    const int slotA = pos.slotOf[a], slotB = pos.slotOf[b];
    const int typeA = pos.board[a], typeB = pos.board[b], colour = pos.color[a];
    RemovePiece(gameBoard, typeA, colour, a, slotA);
    RemovePiece(gameBoard, typeB, colour, b, slotB);
    PlacePiece(gameBoard, typeA, colour, a, slotB);
    PlacePiece(gameBoard, typeB, colour, b, slotA);
}

TEST_F(ScoreTest, RookEndgameTermTruncatesTheRunningTotal) {
    // Black's phase is 0.825, so each black rook adds 1.75 to black's running
    // total, truncated toward zero. The rook on h1 holds black's last slot:
    // by then the exposed king has made the total negative (a gain of 2, as
    // in trunc(-9 + 1.75) = -7). Visited before the king the total is
    // positive and the gain is 1: the slot order alone moves the score by 1.
    Set("8/p1p1p3/8/8/2k5/8/1Q1R1RB1/5NKr w - -");
    const int rookLast = Evaluate(gameBoard, evaluator, -Full, Full);
    SwapSlots(34, 63);   // c4 and h1
    ASSERT_TRUE(BoardIsOk(gameBoard));
    EXPECT_EQ(Evaluate(gameBoard, evaluator, -Full, Full), rookLast + 1);
}

// ---------------------------------------------------------------------------
// evaluation cache

// Calls visit at every node of the legal move tree to depth, root included.
template <typename Visit>
void WalkTree(int depth, Visit visit) {
    visit();
    if (depth == 0 || !GenerateLegalMoves(gameBoard)) return;
    for (int i = plyStart[ply]; i < plyStart[ply + 1]; i++) {
        const Move m = moveStack[i];
        MakeMove(gameBoard, m);
        WalkTree(depth - 1, visit);
        UnmakeMove(gameBoard, m);
    }
}

TEST_F(ScoreTest, CachedEvaluationsEqualFreshOnes) {
    // every node of a small tree, walked twice so that the second walk is
    // answered from the cache, with the full window and with windows near
    // the lazy margin; the tables belong to the root, as in a search
    const char* const roots[] = {
        ItalianCastled,
        "r3k2r/pp1n1ppp/2pbpn2/q7/3P4/2NBBN2/PPPQ1PPP/R3K2R b KQkq -",
        "2kr3r/ppqn1pp1/2pbp2p/7P/3PQ3/5NP1/PPPB1P2/2KR3R w - -",
        "8/5pk1/6p1/1P6/8/6P1/r4PK1/1R6 w - -",
    };
    for (const char* fen : roots) {
        Set(fen);
        long compared = 0;
        for (int walk = 0; walk < 2; walk++)
            WalkTree(2, [&] {
                const int d = pos.material[pos.side] - pos.material[pos.xside];
                const int windows[][2] = {{-Full, Full}, {d + 499, d + 600}, {d - 600, d - 499}};
                for (const auto& w : windows) {
                    const int fresh = EvaluateUncached(gameBoard, evaluator, w[0], w[1]);
                    ASSERT_EQ(Evaluate(gameBoard, evaluator, w[0], w[1]), fresh) << fen << " walk " << walk << " window " << w[0];
                    ASSERT_EQ(Evaluate(gameBoard, evaluator, w[0], w[1]), fresh) << fen << " walk " << walk << " window " << w[0];
                }
                compared++;
            });
        EXPECT_GT(compared, 100) << fen;
    }
}

TEST_F(ScoreTest, TreeSumsOfEvaluationsMapsAndTerms) {
    // Every node of the legal tree to depth 2, tables built at the root:
    // the sum of the evaluations, of the attack-map entries weighted by
    // colour and square, and of the slider scores and 100 x king safety.
    // The figures were taken from the evaluation that walked every ray
    // afresh for each term, and pin the maps, the noted slider lines, the
    // passed-pawn sets and the king terms as well as the scores.
    struct Case {
        const char* fen;
        long long nodes, evaluations, maps, terms;
    };
    const Case cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 2088, -104194, 198930859578, -1142547},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 2126, -158755, 233952876890,
         -6594787},
        {"2kr3r/ppqn1pp1/2pbp2p/7P/3PQ3/5NP1/PPPB1P2/2KR3R w - -", 1644, -58622, 125762520805, -3807131},
        {"8/5pk1/6p1/1P6/8/6P1/r4PK1/1R6 w - -", 390, 331974, 10317728356, -21750},
    };
    for (const Case& c : cases) {
        Set(c.fen);
        long long nodes = 0, evaluations = 0, maps = 0, terms = 0;
        WalkTree(2, [&] {
            nodes++;
            evaluations += Evaluate(gameBoard, evaluator, -Full, Full);
            BuildAttackMaps(gameBoard, evaluator);
            for (int colour = White; colour <= Black; colour++)
                for (int s = 0; s < 64; s++) maps += (long long)AttackEntry(evaluator, colour, s) * (s + 1 + 64 * colour);
            for (int i = 0; i < 32; i++) {
                const int s = pos.slotSquare[i];
                if (s < 0) continue;
                const int t = pos.board[s];
                if (t == Bishop || t == Rook || t == Queen) terms += SliderScore(gameBoard, evaluator, s, t, pos.color[s]);
                if (t == King) terms += 100 * KingSafety(gameBoard, evaluator, pos.color[s]);
            }
        });
        EXPECT_EQ(nodes, c.nodes) << c.fen;
        EXPECT_EQ(evaluations, c.evaluations) << c.fen;
        EXPECT_EQ(maps, c.maps) << c.fen;
        EXPECT_EQ(terms, c.terms) << c.fen;
    }
}

// white's king still on e1, black's castled
const char* const Uncastled = "r2q1rk1/pp2bppp/2n1pn2/2pp4/3P1B2/2PBPN2/PP1N1PPP/R2QK2R w KQ -";

TEST_F(ScoreTest, EvaluationCacheTellsApartWhatTheScoreReads) {
    // each change keeps the placement but moves the score; the evaluation
    // after it must not be taken from the one before
    struct Case {
        const char* what;
        const char* fen;
        void (*change)();
    };
    const Case cases[] = {
        {"castled", ItalianCastled, [] { pos.castleCount[White] = 1; }},
        {"castling rights", InitialFen, [] { pos.castleRights &= ~2; }},
        {"slot order", "8/p1p1p3/8/8/2k5/8/1Q1R1RB1/5NKr w - -", [] { SwapSlots(34, 63); }},
        {"side to move", Uncastled, [] { std::swap(pos.side, pos.xside); }},
        // tables built for other material, then the same placement again
        {"tables", Uncastled, [] {
             ASSERT_EQ(SetFenPosition("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -"), 1);
             ScoreInit(gameBoard, evaluator);
             ASSERT_EQ(SetFenPosition(Uncastled), 1);
         }},
    };
    for (const Case& c : cases) {
        Set(c.fen);
        const int before = Evaluate(gameBoard, evaluator, -Full, Full);
        c.change();
        ASSERT_TRUE(BoardIsOk(gameBoard)) << c.what;
        const int fresh = EvaluateUncached(gameBoard, evaluator, -Full, Full);
        EXPECT_NE(fresh, before) << c.what;
        EXPECT_EQ(Evaluate(gameBoard, evaluator, -Full, Full), fresh) << c.what;
    }
}

// ---------------------------------------------------------------------------
// colour mirror

struct SlotPiece {
    int type, colour, square;
};

// FEN of the position with the colours swapped and the board turned top to bottom
std::string MirrorFen(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side = "w", castle = "-";
    in >> placement >> side >> castle;
    std::vector<std::string> ranks;
    std::string rank;
    for (char c : placement + "/") {
        if (c == '/') {
            ranks.push_back(rank);
            rank.clear();
        } else {
            rank += char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        }
    }
    std::string out;
    for (auto r = ranks.rbegin(); r != ranks.rend(); ++r) out += (out.empty() ? "" : "/") + *r;
    std::string castleOut;
    for (char c : castle)
        castleOut += c == '-' ? c : char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return out + (side == "w" ? " b " : " w ") + castleOut + " -";
}

// Sets the mirror image of the current position. FEN text hands out slots
// rank 8 first, so the mirrored text alone would give each colour its pieces
// in reversed row order; the pieces are therefore put back so that each
// colour gets exactly the slot order the other colour had.
void SetMirror(const std::string& fen) {
    std::vector<SlotPiece> slots(32, SlotPiece{0, 0, -1});
    for (int i = 0; i < 32; i++) {
        int s = pos.slotSquare[i];
        if (s >= 0) slots[i] = {pos.board[s], pos.color[s], s};
    }
    const int castled[2] = {pos.castleCount[White], pos.castleCount[Black]};
    const int last[2] = {pos.lastSlot[White], pos.lastSlot[Black]};

    std::string mirror = MirrorFen(fen);
    ASSERT_EQ(SetFenPosition(mirror.c_str()), 1) << mirror;
    for (int i = 0; i < 32; i++) {
        int s = pos.slotSquare[i];
        if (s >= 0) RemovePiece(gameBoard, pos.board[s], pos.color[s], s, i);
    }
    for (int i = 0; i < 32; i++)
        if (slots[i].square >= 0) PlacePiece(gameBoard, slots[i].type, 1 - slots[i].colour, slots[i].square ^ 56, i ^ 16);
    ASSERT_EQ(pos.lastSlot[White], last[Black] ^ 16);
    ASSERT_EQ(pos.lastSlot[Black], last[White] ^ 16);
    pos.castleCount[White] = castled[Black];
    pos.castleCount[Black] = castled[White];
    ASSERT_TRUE(BoardIsOk(gameBoard));
}

const char* const MirrorPositions[] = {
    InitialFen,
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -",
    "r1bqkb1r/pp3ppp/2nppn2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq -",
    "r2q1rk1/pp2bppp/2n1pn2/2pp4/3P1B2/2PBPN2/PP1N1PPP/R2QK2R w KQ -",
    "r1bqkbnr/ppp2ppp/2np4/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq -",    // Nc6 pinned
    "r4rk1/pp3ppp/8/3q4/8/8/PP3PPP/R2QR1K1 w - -",                       // rooks and queen on open files
    "3r2k1/1b3ppp/p7/1p1B4/8/P4N2/1P3PPP/3R2K1 b - -",                   // x-ray on the d-file
    "4k3/1q6/8/8/8/5B2/8/4K1R1 w - -",                                   // bishop pins nothing, rook x-rays
    "8/5k2/8/3P4/8/8/5K2/8 w - -",                                       // square rule
    "8/1P6/8/8/8/5k2/8/4K3 b - -",
    "8/5pk1/6p1/1P6/8/6P1/r4PK1/1R6 w - -",                              // rook endgame, passed b-pawn
    "3r2k1/pp3ppp/2p5/8/8/2P5/PP3PPP/3R2K1 w - -",
    "r3r1k1/1pp2ppp/p7/8/8/P7/1PP2PPP/R3R1K1 b - -",
    "8/8/3k4/8/2Q5/8/3rK3/8 w - -",
    "4k3/8/8/2pP4/8/8/8/4K2R w K -",
    "2kr3r/ppqn1pp1/2pbp2p/7P/3PQ3/5NP1/PPPB1P2/2KR3R w - -",
    // the mirrored text alone scores this one 1 higher: its slot order differs
    "8/p1p1p3/8/8/2k5/8/1Q1R1RB1/5NKr w - -",
};

TEST_F(ScoreTest, MirroredPositionScoresTheSame) {
    for (const char* fen : MirrorPositions) {
        for (int castled = 0; castled <= 1; castled++) {
            Set(fen);
            pos.castleCount[White] = castled;   // one side castled: the kings differ
            const int score = Evaluate(gameBoard, evaluator, -Full, Full);
            BuildAttackMaps(gameBoard, evaluator);
            const int king[2] = {KingSafety(gameBoard, evaluator, White), KingSafety(gameBoard, evaluator, Black)};

            SetMirror(fen);
            ScoreInit(gameBoard, evaluator);
            EXPECT_EQ(Evaluate(gameBoard, evaluator, -Full, Full), score) << fen << " castled " << castled;
            BuildAttackMaps(gameBoard, evaluator);
            EXPECT_EQ(KingSafety(gameBoard, evaluator, Black), king[White]) << fen;
            EXPECT_EQ(KingSafety(gameBoard, evaluator, White), king[Black]) << fen;
        }
    }
}

// ---------------------------------------------------------------------------
// king safety

TEST_F(ScoreTest, KingSafetyMatchesItsCheckValues) {
    struct Case {
        const char* fen;
        int castled;
        int white, black;
    };
    const Case cases[] = {
        {InitialFen, 0, 2, 2},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", 0, -16, -16},
        {ItalianCastled, 1, 9, 9},
        // the opponent has one minor piece at most: nothing counts
        {"4k3/pppppppp/8/8/8/8/8/1N2K3 w - -", 0, 0, 0},
        {"2b1k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Set(c.fen);
        pos.castleCount[White] = pos.castleCount[Black] = c.castled;
        BuildAttackMaps(gameBoard, evaluator);
        EXPECT_EQ(KingSafety(gameBoard, evaluator, White), c.white) << c.fen;
        EXPECT_EQ(KingSafety(gameBoard, evaluator, Black), c.black) << c.fen;
    }
}

TEST_F(ScoreTest, KingSafetyCastlingRights) {
    // uncastled kings in the initial position against a queen: each lost
    // right costs on its own, both together 18
    struct Case {
        const char* rights;
        int white;
    };
    const Case cases[] = {{"KQkq", 2}, {"Kkq", 0}, {"Qkq", -2}, {"kq", -16}};
    for (const Case& c : cases) {
        std::string fen = std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w ") + c.rights + " -";
        Set(fen.c_str());
        BuildAttackMaps(gameBoard, evaluator);
        EXPECT_EQ(KingSafety(gameBoard, evaluator, White), c.white) << c.rights;
        EXPECT_EQ(KingSafety(gameBoard, evaluator, Black), 2) << c.rights;
    }
}

TEST_F(ScoreTest, KingSafetyWithMoreControlledSquaresThanThePenaltyTable) {
    // a white king on d4 on an open board, every neighbour attacked, with
    // five black queens and three knights covering 30 of its line and knight
    // squares: a count past the end of the penalty table, which costs nothing
    // like the table's zero tail. The rest: -8 for the attacks on the
    // neighbours, -16 for no pawn near, in front or on the file, -10 for the
    // check without a free square, -4 for controlled lines without a free
    // square, -18 for no castling against a queen, and +1 because lines are
    // controlled, at phase 1.0: -55.
    Set("k7/5q2/q6q/1q4n1/3K4/5q2/7q/2n1n3 w - -");
    BuildAttackMaps(gameBoard, evaluator);
    EXPECT_EQ(KingSafety(gameBoard, evaluator, White), -55);
}

// ---------------------------------------------------------------------------
// castling tests

TEST_F(ScoreTest, CanCastleNeedsKingRookAndRight) {
    struct Case {
        const char* fen;
        int whiteQueen, whiteKing, blackQueen, blackKing;
    };
    const Case cases[] = {
        {InitialFen, 1, 1, 1, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 1, 1, 1, 1},   // squares between do not matter
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq -", 0, 1, 1, 0},     // rights
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq -", 0, 0, 0, 0},
        {"r2k3r/8/8/8/8/8/8/R2K3R w KQkq -", 0, 0, 0, 0},   // kings off their squares
        {"R2bk1nR/8/8/8/8/8/8/r2BK1Nr w KQkq -", 0, 0, 0, 0},   // rooks of the other colour
        {"r3k2r/8/8/8/8/8/8/N3K2B w KQkq -", 0, 0, 1, 1},   // no rook
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetFenPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(CanCastleQueenSide(gameBoard, White), c.whiteQueen) << c.fen;
        EXPECT_EQ(CanCastleKingSide(gameBoard, White), c.whiteKing) << c.fen;
        EXPECT_EQ(CanCastleQueenSide(gameBoard, Black), c.blackQueen) << c.fen;
        EXPECT_EQ(CanCastleKingSide(gameBoard, Black), c.blackKing) << c.fen;
    }
}

// ---------------------------------------------------------------------------
// table dump

// runs in a fresh directory of its own and returns there afterwards
class DumpTest : public ScoreTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tvunit-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous), 0);
        std::remove((dir + "/sctable.txt").c_str());
        rmdir((dir + "/sctable.txt").c_str());
        rmdir(dir.c_str());
        ScoreTest::TearDown();
    }
    static std::vector<std::string> Lines() {
        std::ifstream in("sctable.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string dir;
    char previous[4096] = {};
};

TEST_F(DumpTest, WritesTwelveBlocksInTheirFormat) {
    Set(InitialFen);
    DumpScoreTables(evaluator);
    DumpScoreTables(evaluator);   // rewritten, not appended

    std::ifstream in("sctable.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');

    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 108u);
    const char* const types[] = {"pawn", "knight", "bishop", "rook", "queen", "king"};
    for (int block = 0; block < 12; block++) {
        int colour = block / 6, type = block % 6 + 1;
        EXPECT_EQ(lines[block * 9], std::string(colour ? "black " : "white ") + types[type - 1]);
        for (int row = 0; row < 8; row++) {
            const std::string& line = lines[block * 9 + 1 + row];
            ASSERT_EQ(line.size(), 32u) << line;
            for (int f = 0; f < 8; f++) {
                std::string cell = line.substr(f * 4, 4);
                EXPECT_EQ(cell[3], ',') << line;
                EXPECT_EQ(std::atoi(cell.c_str()), pieceSquare[colour][type][row * 8 + f]) << line;
            }
        }
    }
    // white pawn rank 7, white knight row 3, white king rank 1 (negative), black pawn rank 8
    EXPECT_EQ(lines[2], " 12, 16, 24, 32, 32, 24, 16, 12,");
    EXPECT_EQ(lines[9 + 4], " 15, 23, 30, 34, 34, 30, 23, 15,");
    EXPECT_EQ(lines[45 + 8], " -1, -3, -6, -8, -8, -6, -3, -1,");
    EXPECT_EQ(lines[54], "black pawn");
    EXPECT_EQ(lines[55], "  0,  0,  0,  0,  0,  0,  0,  0,");
}

TEST_F(DumpTest, UncreatableFileGivesOneErrorLine) {
    // a directory in the file's place cannot be opened for writing, even by root
    ASSERT_EQ(mkdir("sctable.txt", 0700), 0);
    Set(InitialFen);
    ::testing::internal::CaptureStderr();
    DumpScoreTables(evaluator);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    struct stat info {};
    ASSERT_EQ(stat("sctable.txt", &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace
