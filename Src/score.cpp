// Static evaluation: attack maps, piece terms, king safety, the piece-square
// tables built from piece geometry, and their text dump.
#include "score.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "genmov.h"
#include "hash.h"


namespace {

// ---------------------------------------------------------------------------
// attacks
//
// BuildAttackMaps finds, for each colour, how many of its pieces attack each
// square and which piece types do, as square sets. A slider's ray that
// meets a friendly slider able to move along the same line runs on behind
// it to the next occupied square, and those squares count an attack more
// but no attacker type.

// cheapness class of each type, larger is cheaper
constexpr std::array<int, 8> attackClass = {0, 5, 4, 4, 3, 2, 1, 0};

// the attack count of square, 0 to 15
inline int CountAt(const AttackSets& a, int square) {
    return int((a.count[0] >> square & 1) | (a.count[1] >> square & 1) << 1 | (a.count[2] >> square & 1) << 2 |
               (a.count[3] >> square & 1) << 3);
}

// the squares where the cheapest attacker of a is of a cheaper class than
// the cheapest of b (or b has only x-rays or nothing)
inline uint64_t CheaperAttackers(const AttackSets& a, const AttackSets& b) {
    uint64_t squares = 0;
    for (int c = 1; c <= 5; c++) squares |= a.cheaper[c] & ~b.cheaper[c];
    return squares;
}

// An attack count for every square, bit by bit, kept in locals while the
// attacks are added up.
struct AttackCounter {
    uint64_t plane[5];

    // one more attack on each square of set: the add of a bit-sliced counter
    void Add(uint64_t set) {
        for (uint64_t& p : plane) {
            const uint64_t carry = p & set;
            p ^= set;
            set = carry;
        }
    }
};

// ---------------------------------------------------------------------------
// evaluation tables

// piece value in pawns, for the x-ray test
constexpr std::array<int, 8> pawnUnits = {0, 1, 3, 3, 5, 10, 20, 0};
// passed-pawn bonus by colour and row (row 0 = rank 8)
constexpr std::array<std::array<int, 8>, 2> passedBonus = {{{0, 64, 32, 16, 8, 4, 2, 0},
                                                            {0, 2, 4, 8, 16, 32, 64, 0}}};
constexpr std::array<int, 8> rookFileBonus = {0, 0, 1, 1, 1, 1, 0, 0};
constexpr std::array<int, 14> bishopMobility = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 10, 11, 11, 12};
constexpr std::array<int, 15> rookMobility = {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 9, 9, 10};
constexpr std::array<int, 28> queenMobility = {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                               3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 6};

// bishop bonus: 2 on the long diagonals, 1 beside them
constexpr std::array<int, 64> bishopDiagonal = {
    2, 1, 0, 0, 0, 0, 1, 2,
    1, 2, 1, 0, 0, 1, 2, 1,
    0, 1, 2, 1, 1, 2, 1, 0,
    0, 0, 1, 2, 2, 1, 0, 0,
    0, 0, 1, 2, 2, 1, 0, 0,
    0, 1, 2, 1, 1, 2, 1, 0,
    1, 2, 1, 0, 0, 1, 2, 1,
    2, 1, 0, 0, 0, 0, 1, 2};

// pawn bonus by square as seen from black; white reads it at 63 - square
constexpr std::array<int32_t, 64> pawnTable = {
     0,  0,  0,  0,  0,  0,  0,  0,
     4,  4,  4,  0,  0,  4,  4,  4,
     6,  8,  2, 10, 10,  2,  8,  6,
     6,  8, 12, 16, 16, 12,  8,  6,
     8, 12, 16, 24, 24, 16, 12,  8,
    12, 16, 24, 32, 32, 24, 16, 12,
    12, 16, 24, 32, 32, 24, 16, 12,
     0,  0,  0,  0,  0,  0,  0,  0};

// largest value of each computed table, by type
constexpr std::array<int, 8> tableScale = {0, 0, 34, 32, 32, 32, 36, 0};
// added to the king table before it is turned negative, by file
constexpr std::array<int, 8> kingFileAdjust = {0, 0, 3, 4, 4, 3, 0, 0};

// king safety: shield pawn bonus by file, and the cost of enemy control of
// the lines into the king by the number A of controlled squares
constexpr std::array<int, 8> kingShieldFile = {4, 6, 2, 0, 0, 2, 6, 4};
constexpr std::array<int, 27> kingAttackPenalty = {0,  9,  19, 27, 35, 42, 49, 53, 57, 59, 60, 59, 57, 53,
                                                   49, 42, 35, 27, 19, 9,  0,  0,  0,  0,  0,  0,  0};

// ---------------------------------------------------------------------------
// tables built from the rays and steps

// bit (1 << type) of the sliders that move along each line direction
constexpr std::array<int, 8> lineMovers = [] {
    std::array<int, 8> m{};
    for (int d = 0; d < 8; d++) m[d] = (1 << Queen) | (1 << (d < 4 ? Rook : Bishop));
    return m;
}();

// ---------------------------------------------------------------------------
// evaluation tunables

constexpr int KnightBase = 50;
constexpr int BishopBase = 54;
constexpr int RookBase = 40;
constexpr int QueenBase = 110;
constexpr double RookEndgameWeight = 10.0;
constexpr double CastledQueenSideWeight = 6.0;
constexpr double CastledKingSideWeight = 8.0;

// names used by the table dump
constexpr std::array<const char*, 2> colourName = {"white", "black"};
constexpr std::array<const char*, 7> typeName = {"nopiece", "pawn", "knight", "bishop", "rook", "queen", "king"};

// ---------------------------------------------------------------------------
// helpers

constexpr int Abs(int v) { return v < 0 ? -v : v; }

// king steps between two squares
constexpr int Distance(int a, int b) {
    int dr = Abs(SquareRow(a) - SquareRow(b));
    int df = Abs(SquareFile(a) - SquareFile(b));
    return dr > df ? dr : df;
}

// GamePhase by opponent weight: 0.0 up to 4, weight / 40 up to 40, then 1.0
constexpr int PhaseWeightCap = 41;
constexpr std::array<double, PhaseWeightCap + 1> phaseByWeight = [] {
    std::array<double, PhaseWeightCap + 1> phase{};
    for (int w = 5; w <= 40; w++) phase[w] = w / 40.0;
    phase[PhaseWeightCap] = 1.0;
    return phase;
}();
static_assert(phaseByWeight[4] == 0.0 && phaseByWeight[5] == 0.125 && phaseByWeight[40] == 1.0);

// opponent weight used by GamePhase and KingSafety: the full army gives 40
inline int OpponentWeight(Board& board, int colour) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int32_t* count = pos.pieceCount[1 - colour];
    return 3 * count[Knight] + 4 * count[Bishop] + 6 * count[Rook] + 14 * count[Queen];
}

// GamePhase(colour), read from the table
inline double PhaseOf(Board& board, int colour) {
    const int w = OpponentWeight(board, colour);
    return phaseByWeight[w < PhaseWeightCap ? w : PhaseWeightCap];
}


// terms that every piece gets; hanging counts the colour's hanging pieces
// so far, outclassed holds the squares where the enemy's cheapest attacker
// is cheaper than ours
int CommonTerms(Evaluator& eval, int us, int t, int s, uint64_t outclassed, int* hanging) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    const AttackSets& mine = attacks[us];
    const AttackSets& theirs = attacks[1 - us];
    const uint64_t bit = SquareBit(s);
    int score = pieceSquare[us][t][s];
    if (!(theirs.any & bit)) return score;

    const int theirCount = CountAt(theirs, s);
    score -= theirCount;
    // attacked by a class cheaper than the piece's own, or not defended at all
    if (!(mine.any & bit) || (theirs.cheaper[attackClass[t] + 1] & bit)) {
        *hanging += 1;
        score -= 4;
        if (*hanging == 2) score -= 6;
        if (t == Pawn) score -= 1;
    } else {
        if (t == Pawn && !(mine.byType[Pawn] & bit) && theirCount > CountAt(mine, s)) score -= 1;
        if (outclassed & bit) score -= 1;
    }
    return score;
}

// The pawn structure of one colour as square sets, found once for all its
// pawns.
struct PawnSets {
    uint64_t openFile;     // pawns on a file without enemy pawns
    uint64_t doubled;      // pawns with another own pawn on their file
    uint64_t isolated;     // pawns without own pawns on the files beside
    uint64_t looseFront;   // pawns whose square in front no own pawn attacks
    uint64_t enemyFront;   // pawns with an enemy piece in front
    uint64_t stopped;      // pawns with an enemy pawn, or its attack, somewhere on the way to promotion
};

// every square of the files that hold a square of set
inline uint64_t FileFill(uint64_t set) {
    set |= set << 8;
    set |= set << 16;
    set |= set << 32;
    set |= set >> 8;
    set |= set >> 16;
    set |= set >> 32;
    return set;
}

// the squares behind those of set along their files, seen from colour us
// (toward its own back row), set itself left out
inline uint64_t FillBehind(uint64_t set, int us) {
    if (us == White) {
        set <<= 8;
        set |= set << 8;
        set |= set << 16;
        set |= set << 32;
    } else {
        set >>= 8;
        set |= set >> 8;
        set |= set >> 16;
        set |= set >> 32;
    }
    return set;
}

PawnSets FindPawnSets(Board& board, Evaluator& eval, int us) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int them = 1 - us;
    const uint64_t own = boardSets.piece[us][Pawn], enemy = boardSets.piece[them][Pawn];
    const uint64_t ownFiles = FileFill(own);
    // the square in front of each pawn, moved back onto the pawn; a pawn on
    // its promotion row has no square in front and none of these terms
    const uint64_t lastRow = us == White ? Row0 : Row7;
    const auto back = [us](uint64_t set) { return us == White ? set << 8 : set >> 8; };
    PawnSets p;
    p.openFile = own & ~FileFill(enemy);
    p.doubled = own & (FillBehind(own, us) | FillBehind(own, them));
    p.isolated = own & ~(((ownFiles & ~FileH) << 1) | ((ownFiles & ~FileA) >> 1));
    p.looseFront = own & ~lastRow & ~back(attacks[us].byType[Pawn]);
    p.enemyFront = own & ~lastRow & back(boardSets.colour[them]);
    p.stopped = FillBehind(enemy | attacks[them].byType[Pawn], us);
    return p;
}

// pawn structure and passed pawns; doubled and isolated count the colour's
// cases so far
int PawnTerms(Board& board, Evaluator& eval, int us, int s, const PawnSets& p, int* doubled, int* isolated) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int them = 1 - us;
    const uint64_t bit = SquareBit(s);
    int score = 0;

    if (p.openFile & bit) score += 1;
    if (p.doubled & bit) {
        *doubled += 1;
        score -= 2;
        if (*doubled == 3) score -= 6;
    }
    if (p.isolated & bit) {
        *isolated += 1;
        score -= 8;
        if (*isolated == 3) score -= 6;
    }
    if (p.looseFront & bit) score -= 1;
    if (p.enemyFront & bit) score -= 2;

    // passed: nothing on the way is held or attacked by an enemy pawn
    const int fwd = s + pawnStep[us];
    if ((p.stopped & bit) || fwd < 0 || fwd > 63) return score;
    const int f = SquareFile(s), r = SquareRow(s);
    score += 12 + passedBonus[us][r];
    if (attacks[us].byType[Pawn] & (bit | SquareBit(fwd))) score += 4;
    // square rule against a bare king (pawns aside)
    const int32_t* enemy = pos.pieceCount[them];
    if (enemy[Knight] + enemy[Bishop] + enemy[Rook] + enemy[Queen] == 0) {
        int promo = promoRow[us] * 8 + f;
        int pawnDist = Abs(r - promoRow[us]);
        if (pawnDist < Distance(pos.kingSquare[them], promo)) score += 8 * passedBonus[us][r];
    }
    return score;
}

int KnightTerms(Board& board, Evaluator& eval, int us, int s) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int them = 1 - us;
    const uint64_t* by = attacks[us].byType;
    int score = (by[Knight] & SquareBit(s)) ? KnightBase + 1 : KnightBase;
    score += (pos.pieceCount[White][Pawn] + pos.pieceCount[Black][Pawn]) / 2 - 1;
    score -= Distance(s, pos.kingSquare[them]);
    if (by[Pawn] & SquareBit(s)) score += 1;
    return score;
}

int BishopTerms(Board& board, Evaluator& eval, int us, int s) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    int score = BishopBase + SliderScore(board, eval, s, Bishop, us);
    if (pos.pieceCount[us][Bishop] > 1) score += 8;
    score += bishopDiagonal[s];
    return score;
}

// the rook's own terms up to its endgame term (which folds the running total)
int RookTerms(Board& board, Evaluator& eval, int us, int s) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int them = 1 - us;
    const int f = SquareFile(s), r = SquareRow(s);
    const int ownBackRow = us == White ? 7 : 0;
    const int enemyBackRow = 7 - ownBackRow;
    const int seventhRow = us == White ? 1 : 6;
    const int enemyKing = pos.kingSquare[them];
    int score = RookBase + rookFileBonus[f] + SliderScore(board, eval, s, Rook, us);

    if (SquareRow(enemyKing) == enemyBackRow || pos.pawnsOnRow[them][seventhRow] > 0) {
        if (pos.pawnsOnFile[us][f] == 0) {
            score += 4;
            if (pos.pawnsOnFile[them][f] == 0) score += 6;
        }
        score += Abs(f - SquareFile(enemyKing)) / 2;
        if (r == ownBackRow)
            score += 1;
        else if (r == seventhRow)
            score += 8;
    }
    if (attacks[us].byType[Rook] & SquareBit(s)) score += 1;
    return score;
}

int QueenTerms(Board& board, Evaluator& eval, int us, int s) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int them = 1 - us;
    const int32_t* own = pos.pieceCount[us];
    int score = QueenBase + SliderScore(board, eval, s, Queen, us);
    if (attacks[us].byType[Rook] & SquareBit(s)) score += 1;
    if (attacks[us].byType[Bishop] & SquareBit(s)) score += 1;
    if (Distance(s, pos.kingSquare[us]) > 2) score -= 1;
    int dr = Abs(SquareRow(s) - SquareRow(pos.kingSquare[them]));
    int df = Abs(SquareFile(s) - SquareFile(pos.kingSquare[them]));
    if ((dr > df ? dr : df) <= 3) score += 5;
    score += (14 - dr - df) / 2;
    int helpers = own[Knight] + own[Bishop] + own[Rook];
    if (helpers >= 1) score += 2;
    if (helpers >= 2) score += 4;
    return score;
}

// positional score of one colour: every piece in slot order, then the end terms
int ColourScore(Board& board, Evaluator& eval, int us) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int them = 1 - us;
    const double phase = GamePhase(board, us);
    const uint64_t outclassed = CheaperAttackers(attacks[them], attacks[us]);
    const PawnSets pawns = FindPawnSets(board, eval, us);
    int score = 0, hanging = 0, doubled = 0, isolated = 0;
    for (int i = pos.firstSlot[us]; i <= pos.lastSlot[us]; i++) {
        int s = pos.slotSquare[i];
        if (s < 0) continue;
        int t = pos.board[s];
        score += CommonTerms(eval, us, t, s, outclassed, &hanging);
        switch (t) {
        case Pawn: score += PawnTerms(board, eval, us, s, pawns, &doubled, &isolated); break;
        case Knight: score += KnightTerms(board, eval, us, s); break;
        case Bishop: score += BishopTerms(board, eval, us, s); break;
        case Rook:
            score += RookTerms(board, eval, us, s);
            score = int(score + RookEndgameWeight * (1.0 - phase));
            if (pos.pieceCount[us][Rook] > 1) score += 1;
            break;
        case Queen: score += QueenTerms(board, eval, us, s); break;
        case King: score += KingSafety(board, eval, us); break;
        default: break;
        }
    }
    score += pos.pieceCount[us][Pawn] - 8;
    if (pos.pieceCount[us][Pawn] == 0) score -= 16;
    return score;
}

// neither side can win: no pawn, rook or queen, and at most two knights or one bishop each
bool InsufficientMaterial(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    for (int c = White; c <= Black; c++) {
        const int32_t* count = pos.pieceCount[c];
        if (count[Pawn] + count[Rook] + count[Queen] != 0) return false;
        if (3 * count[Knight] + 4 * count[Bishop] > 6) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// evaluation cache
//
// A search meets the same position again and again (transpositions, the
// null-move test and the stand-pat of one node), and a full evaluation is by
// far the dearest thing a node does. The cache keeps the two colour scores of
// recent full evaluations under an exact key, so a hit returns what the full
// evaluation would have returned, bit for bit:
//   - every slot of the piece list with the square, type and colour it holds:
//     the slot order matters because the rook term rounds the running total;
//     board, colours, piece counts, material, pawn counts and king squares all
//     follow from it;
//   - whether each colour has castled, and the castling rights;
//   - the piece-square tables, through a generation number that ScoreInit
//     advances whenever it builds tables that differ from the ones before.
// The side to move, the window and the material balance are not in the key:
// the colour scores do not depend on them, and the draw test and the lazy
// cut-off run before the cache is asked.

// 2^18 entries of 64 bytes, 16 MiB: on tvtool bench about 3 % faster than
// 2^16 or 2^17 (more repeats found); 2^20 gains nothing over 2^16
constexpr int EvalCacheBits = 18;
constexpr uint32_t EvalCacheSize = 1u << EvalCacheBits;

}  // namespace

// one cache line: the key, then the colour scores
struct alignas(64) EvalCacheEntry {
    uint8_t squares[32];   // square of each slot, 0xff when free
    uint64_t pieces[2];    // per colour, slot by slot: a nibble colour << 3 | type, 0 when free
    uint32_t castling;     // castleRights, and bits 4 and 5 when white and black have castled
    uint32_t generation;   // tables the scores were computed with; 0: never filled
    int32_t score[2];      // ColourScore of white and black
};
static_assert(sizeof(EvalCacheEntry) == 64);

namespace {

// the part of an entry that a probe compares byte for byte
constexpr size_t EvalCacheKeySize = offsetof(EvalCacheEntry, score);


// Fills the key fields of *key for the current position; returns the cache
// index it belongs at. The placement part is kept up to date beside the
// record by the placement operations.
uint32_t MakeEvalCacheKey(Board& board, Evaluator& eval, EvalCacheEntry* key) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    static_assert(sizeof key->squares == sizeof boardSets.slotSquare);
    static_assert(sizeof key->pieces == sizeof boardSets.slotPieces);
    std::memcpy(key->squares, boardSets.slotSquare, sizeof key->squares);
    key->pieces[White] = boardSets.slotPieces[White];
    key->pieces[Black] = boardSets.slotPieces[Black];
    key->castling = uint32_t(pos.castleRights) | uint32_t(pos.castleCount[White] != 0) << 4 |
                    uint32_t(pos.castleCount[Black] != 0) << 5;
    key->generation = evalCacheGeneration;

    // mix the key's words into one index (multiply-xor)
    uint64_t words[4];
    std::memcpy(words, key->squares, sizeof words);
    uint64_t h = key->castling;
    for (uint64_t w : words) h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    h = (h ^ key->pieces[White]) * 0x9e3779b97f4a7c15ull;
    h = (h ^ key->pieces[Black]) * 0x9e3779b97f4a7c15ull;
    return uint32_t(h >> (64 - EvalCacheBits));
}

// a new generation when the tables differ from those of the live entries;
// the first call maps the cache
void SyncEvalCacheTables(Evaluator& eval) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    if (evalCache == nullptr) {
        evalCache = static_cast<EvalCacheEntry*>(TableAlloc(EvalCacheSize * sizeof(EvalCacheEntry)));
        if (evalCache == nullptr) {
            std::fprintf(stderr, "# error: ScoreInit: out of memory \n");
            std::exit(1);
        }
        // its pages now rather than in the first search (where they stay
        // untouched when the memory is short)
        TableTouch(evalCache, EvalCacheSize * sizeof(EvalCacheEntry));
    }
    if (std::memcmp(evalCacheTables, pieceSquare, sizeof pieceSquare) == 0) return;
    std::memcpy(evalCacheTables, pieceSquare, sizeof pieceSquare);
    evalCacheGeneration += 1;
}

}  // namespace

Evaluator::~Evaluator() {
    if (evalCache != nullptr) TableFree(evalCache, EvalCacheSize * sizeof(EvalCacheEntry));
}

// ---------------------------------------------------------------------------
// tables

// 0.0 while the opponent of colour has at most one minor piece left, 1.0
// while it has its full army (weight 40 or more), weight / 40 in between.
// It scales the king tables, the king safety and the rook's endgame term.
double GamePhase(Board& board, int colour) { return PhaseOf(board, colour); }

// Fills one table for a knight, bishop, rook, queen or king of colour from
// the piece's moves on an empty board: three passes that add up the values of
// the reachable squares, starting from the advancement toward the opponent,
// then scaled so that the largest entry becomes scale. Returns the raw
// largest value before scaling.
uint32_t BuildPieceTable(int type, int colour, int scale, int32_t* table) {
    std::array<uint32_t, 64> cur{};
    std::array<uint32_t, 64> acc{};
    const bool slider = type == Bishop || type == Rook || type == Queen;
    for (int s = 0; s < 64; s++) cur[s] = uint32_t(colour == White ? 7 - SquareRow(s) : SquareRow(s));

    for (int pass = 0; pass < 3; pass++) {
        for (int s = 0; s < 64; s++) {
            for (int d = firstDir[type]; d <= lastDir[type]; d++) {
                int x = ToX88(s) + directions[d];
                while (!OffBoard(x)) {
                    acc[s] += cur[FromX88(x)];
                    if (!slider) break;
                    x += directions[d];
                }
            }
        }
        cur = acc;
    }

    uint32_t max = 0;
    for (uint32_t v : cur)
        if (v > max) max = v;
    for (int s = 0; s < 64; s++) table[s] = int32_t(uint32_t(scale) * cur[s] / max);
    return max;
}

// Rebuilds all twelve piece-square tables. The piece tables come from their
// geometry, the pawn tables from one fixed table, and each king table is
// reshaped by the material of the current position: negative and favouring
// the back-row corners while the opponent keeps most of its army, zero at
// phase 0.5, centralising below it. Every call starts from scratch; tables
// that differ from the last ones retire the evaluation cache.
void ScoreInit(Board& board, Evaluator& eval) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    for (int c = White; c <= Black; c++)
        for (int t = Knight; t <= King; t++) BuildPieceTable(t, c, tableScale[t], pieceSquare[c][t]);

    for (int s = 0; s < 64; s++) {
        pieceSquare[Black][Pawn][s] = pawnTable[s];
        pieceSquare[White][Pawn][s] = pawnTable[63 - s];
    }

    for (int k = White; k <= Black; k++) {
        if (pos.pieceCount[k][Pawn] == 0) continue;
        const double f = GamePhase(board, k);
        const double g = 1.0 - f;
        int32_t* table = pieceSquare[k][King];
        for (int s = 0; s < 64; s++) {
            double v = table[s];
            if (f > 0.5) v += kingFileAdjust[SquareFile(s)];
            table[s] = int32_t(v * g - v * f);
        }
    }
    SyncEvalCacheTables(eval);
}

// ---------------------------------------------------------------------------
// evaluation

namespace {

// The attacks of the sliders of type t and colour us added to the counter
// and to byType. Behind the first piece of each line that is no king or
// pawn (one of fronts) lies the piece SliderScore looks at, and up to it
// the x-ray through a friendly slider on the same line; each slider's free
// squares and those lines are noted in sliderLines.
template <int t>
inline void CountSliderAttacks(Board& board, Evaluator& eval, AttackCounter& counter, uint64_t* byType, int us, uint64_t occupied, uint64_t fronts) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    for (uint64_t sliders = boardSets.piece[us][t]; sliders != 0; sliders &= sliders - 1) {
        const int s = std::countr_zero(sliders);
        SliderLines& lines = sliderLines[pos.slotOf[s]];
        lines.count = 0;
        const uint64_t reach = SliderAttacks(t, s, occupied);
        uint64_t beyond = 0;
        for (uint64_t front = reach & fronts; front != 0; front &= front - 1) {
            const int q = std::countr_zero(front), d = lineDirection[s][q];
            const uint64_t past = rays.mask[q][d], next = past & occupied;
            const int q2 = next != 0 ? NearestOnRay(next, d) : -1;
            if (pos.color[q] == us && (lineMovers[d] & (1 << pos.board[q])))
                beyond |= next != 0 ? past ^ rays.mask[q2][d] : past;
            if (q2 >= 0 && pos.color[q2] == 1 - us) {
                lines.front[lines.count] = int8_t(q);
                lines.behind[lines.count++] = int8_t(q2);
            }
        }
        lines.mobility = BitCount(reach & ~occupied);
        counter.Add(reach | beyond);
        byType[t] |= reach;
    }
}

}  // namespace

// Fills the attack sets of both colours: every attack adds 1 to the square's
// count (up to 15) and marks the attacker's type. A slider's ray that meets a
// friendly slider able to move along the same line runs on behind it to the
// next occupied square, adding to the counts only. On the way it notes each
// slider's free squares and the lines SliderScore weighs.
void BuildAttackMaps(Board& board, Evaluator& eval) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const uint64_t occupied = boardSets.colour[White] | boardSets.colour[Black];
    const uint64_t* white = boardSets.piece[White];
    const uint64_t* black = boardSets.piece[Black];
    const uint64_t fronts = occupied & ~(white[King] | white[Pawn] | black[King] | black[Pawn]);
    for (int us = White; us <= Black; us++) {
        AttackSets& a = attacks[us];
        const uint64_t* own = boardSets.piece[us];
        uint64_t by[8] = {};

        // the pawns toward the a and the h file
        const uint64_t pawns = own[Pawn];
        const uint64_t towardA = us == White ? (pawns & ~FileA) >> 9 : (pawns & ~FileA) << 7;
        const uint64_t towardH = us == White ? (pawns & ~FileH) >> 7 : (pawns & ~FileH) << 9;
        AttackCounter counter{{towardA ^ towardH, towardA & towardH, 0, 0, 0}};
        by[Pawn] = towardA | towardH;

        for (uint64_t knights = own[Knight]; knights != 0; knights &= knights - 1) {
            const uint64_t reach = steps.mask[Knight][std::countr_zero(knights)];
            counter.Add(reach);
            by[Knight] |= reach;
        }
        by[King] = own[King] != 0 ? steps.mask[King][std::countr_zero(own[King])] : 0;
        counter.Add(by[King]);

        CountSliderAttacks<Bishop>(board, eval, counter, by, us, occupied, fronts);
        CountSliderAttacks<Rook>(board, eval, counter, by, us, occupied, fronts);
        CountSliderAttacks<Queen>(board, eval, counter, by, us, occupied, fronts);

        // A piece reaches a square at most once, so a count passes 15 only
        // when all sixteen pieces of the colour attack one square: it then
        // reads 16 and becomes 15.
        const uint64_t* plane = counter.plane;
        for (int i = 0; i < 4; i++) a.count[i] = plane[i] | plane[4];
        a.any = a.count[0] | a.count[1] | a.count[2] | a.count[3];
        a.twoOrMore = a.count[1] | a.count[2] | a.count[3];
        for (int t = 0; t < 8; t++) a.byType[t] = by[t];
        a.cheaper[5] = by[Pawn];
        a.cheaper[4] = a.cheaper[5] | by[Knight] | by[Bishop];
        a.cheaper[3] = a.cheaper[4] | by[Rook];
        a.cheaper[2] = a.cheaper[3] | by[Queen];
        a.cheaper[1] = a.cheaper[2] | by[King];
        a.cheaper[6] = 0;
    }
}

// The attack count and attacker types of square for colour, in the form of
// one word: the count in bits 0-3, then a flag per type from the pawn in bit
// 15 down to the king in bit 10 (after BuildAttackMaps).
int32_t AttackEntry(Evaluator& eval, int colour, int square) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    const AttackSets& a = attacks[colour];
    int32_t entry = CountAt(a, square);
    for (int t = Pawn; t <= King; t++) entry |= int32_t(a.byType[t] >> square & 1) << (16 - t);
    return entry;
}

// Mobility of the slider of colour us on square (free squares on its rays),
// plus the lines on which it looks through one piece at a dearer or
// undefended enemy piece behind: a discovered attack when the piece between
// is its own, a pin when it is the enemy's. Reads what BuildAttackMaps noted
// for the piece on square, so the maps must be built for this position.
int SliderScore(Board& board, Evaluator& eval, int square, int type, int colour) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int us = colour, them = 1 - colour;
    const SliderLines& seen = sliderLines[pos.slotOf[square]];
    int lines = 0;
    for (int i = 0; i < seen.count; i++) {
        const int q = seen.front[i], q2 = seen.behind[i];
        if (pawnUnits[pos.board[q2]] > pawnUnits[type] || !(attacks[them].any & SquareBit(q2))) {
            const bool behindIsKing = pos.board[q2] == King;
            if (pos.color[q] == us)
                lines += behindIsKing ? 8 : 5;
            else if (!behindIsKing)
                lines += 6;
            else
                lines += (attacks[us].twoOrMore & SquareBit(q)) ? 8 : 7;
        }
    }
    const int m = seen.mobility;
    int bonus = type == Bishop ? bishopMobility[m] : type == Rook ? rookMobility[m] : queenMobility[m];
    return lines - 3 + bonus;
}

// King safety of colour us: attacked and free squares around the king, the
// pawn shield, enemy control of the lines and knight squares into the king,
// and castling, all scaled by how much of its army the opponent still has.
// Reads the attack maps, so BuildAttackMaps must have run for this position.
int KingSafety(Board& board, Evaluator& eval, int colour) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int us = colour, them = 1 - colour;
    const int k = pos.kingSquare[us];
    const int32_t* enemy = pos.pieceCount[them];
    const AttackSets& enemyAttacks = attacks[them];
    if (OpponentWeight(board, us) <= 4) return 0;
    const double phase = GamePhase(board, us);
    int score = 0;

    // the eight neighbours: each enemy attack on them costs 1
    const uint64_t around = steps.mask[King][k];
    for (uint64_t hit = around & enemyAttacks.any; hit != 0; hit &= hit - 1)
        score -= CountAt(enemyAttacks, std::countr_zero(hit));
    const int free = BitCount(around & ~enemyAttacks.any & ~boardSets.colour[us]);
    // the own pawns beside the king, and those of them on the rows in front
    const uint64_t near = around & boardSets.piece[us][Pawn];
    const uint64_t rowStart = SquareBit(8 * SquareRow(k));   // the king's row and those above it, then below
    const uint64_t ahead = us == White ? rowStart - 1 : ~((rowStart - 1) | rowStart * 0xff);
    int front = 0;
    for (uint64_t shield = near & ahead; shield != 0; shield &= shield - 1) {
        front++;
        score += kingShieldFile[SquareFile(std::countr_zero(shield))];
    }
    if (near == 0) score -= 4;
    if (front == 0) score -= 8;
    if (pos.pawnsOnFile[us][SquareFile(k)] == 0) score -= 4;
    if ((enemyAttacks.any & SquareBit(k)) && free == 0) score -= 10;
    if (enemy[Pawn] > 0) {
        const int q = k + pawnStep[us];
        if (q >= 0 && q <= 63 && (enemyAttacks.byType[Pawn] & SquareBit(q))) score -= 4;
    }

    // enemy control of the lines and knight squares into the king: the
    // squares up to the first piece of each line, and the knight squares,
    // that hold no enemy piece and that an enemy piece moving that way attacks
    const uint64_t occupied = boardSets.colour[White] | boardSets.colour[Black];
    const uint64_t open = ~boardSets.colour[them];
    const uint64_t* by = enemyAttacks.byType;
    // (the diagonals, the orthogonals and the knight squares never share a square)
    uint64_t control = steps.mask[Knight][k] & by[Knight];
    if (enemy[Queen] + enemy[Bishop] > 0) control |= SliderAttacks(Bishop, k, occupied) & (by[Bishop] | by[Queen]);
    if (enemy[Queen] + enemy[Rook] > 0) control |= SliderAttacks(Rook, k, occupied) & (by[Rook] | by[Queen]);
    const int controlled = BitCount(control & open);

    double extra = 0.0;
    if (controlled > 0) {
        if (free == 0)
            score -= 4;
        else if (free == 1)
            score -= 2;
        extra = 1.0;
    }
    // the table ends at 26 with zeros; a larger count costs nothing either
    if (controlled < int(kingAttackPenalty.size())) score -= kingAttackPenalty[controlled];

    if (pos.castleCount[us] == 0 && enemy[Queen] > 0) {
        const int queenSide = CanCastleQueenSide(board, us);
        const int kingSide = CanCastleKingSide(board, us);
        if (!queenSide) score -= 2;
        if (!kingSide) score -= 4;
        if (!queenSide && !kingSide) score -= 12;
    }
    if (pos.castleCount[us] != 0) {
        const double weight = SquareFile(k) <= 4 ? CastledQueenSideWeight : CastledKingSideWeight;
        score = int(score + weight * phase);
    }
    return int(score * phase + extra);
}

namespace {

// Evaluate with or without the cache; a hit leaves attackMap as it was.
int EvaluateWith(Board& board, Evaluator& eval, int alpha, int beta, bool useCache) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (InsufficientMaterial(board)) return 0;
    const int side = pos.side, xside = pos.xside;
    const int balance = pos.material[side] - pos.material[xside];
    if (balance + LazyMargin < alpha || balance - LazyMargin > beta) return balance;

    int score[2];
    EvalCacheEntry key;
    EvalCacheEntry* entry = nullptr;
    if (useCache) {
        entry = &evalCache[MakeEvalCacheKey(board, eval, &key)];
        if (std::memcmp(entry, &key, EvalCacheKeySize) == 0) {
            score[White] = entry->score[White];
            score[Black] = entry->score[Black];
            return (pos.material[side] + score[side]) - (pos.material[xside] + score[xside]);
        }
    }
    BuildAttackMaps(board, eval);
    score[White] = ColourScore(board, eval, White);
    score[Black] = ColourScore(board, eval, Black);
    if (entry != nullptr) {
        std::memcpy(entry, &key, EvalCacheKeySize);
        entry->score[White] = score[White];
        entry->score[Black] = score[Black];
    }
    return (pos.material[side] + score[side]) - (pos.material[xside] + score[xside]);
}

}  // namespace

// Scores the position for the side to move: the material balance plus each
// colour's positional score. Dead-drawn material gives 0, and a material
// balance more than the lazy margin outside (alpha, beta) is returned as it
// is, without building the attack maps. A position evaluated before with the
// same tables takes its colour scores from the evaluation cache.
int Evaluate(Board& board, Evaluator& eval, int alpha, int beta) { return EvaluateWith(board, eval, alpha, beta, true); }

// Evaluate without the cache: every call that passes the short cuts builds
// the attack maps and visits every piece.
int EvaluateUncached(Board& board, Evaluator& eval, int alpha, int beta) { return EvaluateWith(board, eval, alpha, beta, false); }

// ---------------------------------------------------------------------------
// dump

// Writes one block: "<colour> <type>" and then the eight rows from rank 8
// down, each entry as "%3d,".
void DumpTable(std::FILE* file, const int32_t* table, int type, int colour) {
    std::fprintf(file, "%s %s\n", colourName[colour], typeName[type]);
    for (int row = 0; row < 8; row++) {
        for (int f = 0; f < 8; f++) std::fprintf(file, "%3d,", int(table[row * 8 + f]));
        std::fputc('\n', file);
    }
}

// Writes the twelve tables of the last ScoreInit to "sctable.txt" in the
// working directory, white's six first, each colour from pawn to king, for a
// person to read. When the file cannot be created it says so on standard
// error and writes nothing.
void DumpScoreTables(Evaluator& eval) {
    auto& [pieceSquare, attacks, sliderLines, evalCache, evalCacheGeneration, evalCacheTables] = eval;
    std::FILE* file = std::fopen("sctable.txt", "w");
    if (file == nullptr) {
        std::fprintf(stderr, "error write sctable.txt\n");
        return;
    }
    for (int c = White; c <= Black; c++)
        for (int t = Pawn; t <= King; t++) DumpTable(file, pieceSquare[c][t], t, c);
    if (std::fclose(file) != 0) std::fprintf(stderr, "error write sctable.txt\n");
}
