// Position model, move word, make/unmake, move generation and attack tests.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// codes

constexpr int White = 0, Black = 1, Empty = 2;
constexpr int NoPiece = 0, Pawn = 1, Knight = 2, Bishop = 3, Rook = 4, Queen = 5, King = 6;

// squares: a8 = 0 ... h8 = 7, ..., a1 = 56 ... h1 = 63 (row 0 is rank 8)
constexpr int SquareRow(int sq) { return sq >> 3; }
constexpr int SquareFile(int sq) { return sq & 7; }

// 0x88 form used by ray walks and the attack tables
constexpr int ToX88(int sq) { return sq + (sq & ~7); }
constexpr int FromX88(int x) { return ((x & ~7) >> 1) | (x & 7); }
constexpr bool OffBoard(int x) { return (x & 0x88) != 0; }

// ---------------------------------------------------------------------------
// the 32-bit move word
//
//   bits  0- 5  destination square
//   bits  6-11  origin square
//   bits 12-14  piece type (for a promotion: the piece promoted to)
//   bits 15-26  always 0
//   bit  27     king-side castling        0x08000000
//   bit  28     queen-side castling       0x10000000
//   bit  29     en passant (with bit 30)  0x20000000
//   bit  30     capture                   0x40000000
//   bit  31     promotion                 0x80000000
//
// 0 is "no move" and, given to MakeMove, the null move.

using Move = uint32_t;

constexpr Move MoveKingSide = 0x08000000u;
constexpr Move MoveQueenSide = 0x10000000u;
constexpr Move MoveEnPassant = 0x20000000u;
constexpr Move MoveCapture = 0x40000000u;
constexpr Move MovePromotion = 0x80000000u;

constexpr int MoveTo(Move m) { return int(m & 63); }
constexpr int MoveFrom(Move m) { return int((m >> 6) & 63); }
constexpr int MovePiece(Move m) { return int((m >> 12) & 7); }
constexpr bool IsCapture(Move m) { return (m & MoveCapture) != 0; }
constexpr bool IsEnPassant(Move m) { return (m & MoveEnPassant) != 0; }
constexpr bool IsPromotion(Move m) { return (m & MovePromotion) != 0; }
constexpr bool IsCastle(Move m) { return (m & 0x18000000u) != 0; }
constexpr bool IsQuiet(Move m) { return (m & 0xd8000000u) == 0; }
constexpr Move MoveWord(int piece, int from, int to) { return Move(piece) << 12 | Move(from) << 6 | Move(to); }
// the promotion word built from a plain pawn move
constexpr Move PromotionWord(Move pawnMove, int piece) {
    return (pawnMove & 0x7fff8fffu) | MovePromotion | Move(piece) << 12;
}

constexpr Move WhiteKingSideCastle = 0x08006f3eu;   // e1g1
constexpr Move WhiteQueenSideCastle = 0x10006f3au;  // e1c1
constexpr Move BlackKingSideCastle = 0x08006106u;   // e8g8
constexpr Move BlackQueenSideCastle = 0x10006102u;  // e8c8

static_assert(MoveWord(Pawn, 52, 36) == 0x00001d24u, "e2e4");
static_assert(MoveWord(King, 60, 62) == (WhiteKingSideCastle & 0x7fffu));
static_assert(PromotionWord(MoveWord(Pawn, 12, 4), Queen) == 0x80005304u, "e7e8q");

// ---------------------------------------------------------------------------
// constant tables

inline constexpr std::array<int32_t, 8> pieceValue = {0, 1000, 3000, 3000, 5000, 10000, 1000000, 0};
inline constexpr std::array<int, 2> pawnStep = {-8, 8};       // square step of a push
inline constexpr std::array<int, 2> promoRow = {0, 7};        // row a pawn promotes on
inline constexpr std::array<int, 2> pawnStartRow = {6, 1};    // row of the double step
// 0x88 steps: 0..3 orthogonal, 4..7 diagonal, 8..15 knight jumps
inline constexpr std::array<int, 16> directions = {1, 16, -1, -16, 15, 17, -15, -17,
                                                   14, -14, 18, -18, 31, -31, 33, -33};
// inclusive range of directions per piece type (0 and 1: the pawn captures of white, black)
inline constexpr std::array<int, 8> firstDir = {6, 4, 8, 4, 0, 0, 0, 0};
inline constexpr std::array<int, 8> lastDir = {7, 5, 15, 7, 3, 7, 7, 0};

// The squares along each of the eight line directions of `directions` from
// every square of an empty board, nearest first, how many there are, and
// the same squares as a set (bit sq for square sq).
struct RayTable {
    int8_t square[64][8][7];
    int8_t length[64][8];
    uint64_t mask[64][8];
};
inline constexpr RayTable rays = [] {
    RayTable r{};
    for (int s = 0; s < 64; s++)
        for (int d = 0; d < 8; d++) {
            int n = 0;
            for (int x = ToX88(s) + directions[d]; !OffBoard(x); x += directions[d]) {
                r.square[s][d][n++] = int8_t(FromX88(x));
                r.mask[s][d] |= uint64_t(1) << FromX88(x);
            }
            r.length[s][d] = int8_t(n);
        }
    return r;
}();
static_assert(rays.length[0][1] == 7 && rays.square[0][1][0] == 8 && rays.square[0][1][6] == 56);   // a8 down the file
static_assert(rays.length[36][7] == 4 && rays.square[36][7][3] == 0);                                // e4 to a8
static_assert(rays.mask[0][1] == 0x0101010101010100u && rays.length[63][0] == 0);   // a8 down, h1 toward the h side

// The targets of one step from every square, in direction order, indexed
// like firstDir: the pawn captures of white (0) and black (1), the knight
// (2) and the king (6); how many there are and the same targets as a set.
struct StepTable {
    int8_t square[8][64][8];
    int8_t count[8][64];
    uint64_t mask[8][64];
};
inline constexpr StepTable steps = [] {
    StepTable t{};
    for (int kind : {White, Black, Knight, King})
        for (int s = 0; s < 64; s++)
            for (int d = firstDir[kind]; d <= lastDir[kind]; d++) {
                const int x = ToX88(s) + directions[d];
                if (OffBoard(x)) continue;
                t.square[kind][s][t.count[kind][s]++] = int8_t(FromX88(x));
                t.mask[kind][s] |= uint64_t(1) << FromX88(x);
            }
    return t;
}();
static_assert(steps.count[Knight][0] == 2 && steps.count[Knight][27] == 8 && steps.count[King][63] == 3);
static_assert(steps.count[White][8] == 1 && steps.square[White][8][0] == 1);   // a7 takes on b8
static_assert(steps.square[Knight][57][0] == 51 && steps.square[Knight][57][2] == 40);   // b1: d2 c3 a3

constexpr uint64_t SquareBit(int sq) { return uint64_t(1) << sq; }

// files a and h, and the rows from rank 8 (row 0) down
constexpr uint64_t FileA = 0x0101010101010101ull, FileH = FileA << 7;
constexpr uint64_t Row0 = 0xffull, Row1 = Row0 << 8, Row2 = Row0 << 16, Row5 = Row0 << 40, Row6 = Row0 << 48,
                   Row7 = Row0 << 56;

// Whether the line direction d runs toward higher square numbers, so that
// the nearest square of a set on its ray is the lowest bit.
constexpr bool RayAscends(int d) { return d == 0 || d == 1 || d == 4 || d == 5; }
static_assert(RayAscends(1) && rays.square[0][1][0] == 8 && !RayAscends(3) && rays.square[8][3][0] == 0);

// The nearest square of a non-empty set on the ray of direction d.
inline int NearestOnRay(uint64_t onRay, int d) {
    return RayAscends(d) ? std::countr_zero(onRay) : 63 - std::countl_zero(onRay);
}

// the line direction from one square to another, -1 when they share no line
inline constexpr auto lineDirection = [] {
    std::array<std::array<int8_t, 64>, 64> dir{};
    for (int s = 0; s < 64; s++)
        for (int q = 0; q < 64; q++) {
            dir[s][q] = -1;
            for (int d = 0; d < 8; d++)
                if (rays.mask[s][d] & SquareBit(q)) dir[s][q] = int8_t(d);
        }
    return dir;
}();
static_assert(lineDirection[0][63] == 5 && lineDirection[63][0] == 7 && lineDirection[0][10] == -1);

// The three lines through each square that hold one square per row, the
// square itself left out: its file and its two diagonals.
struct LineMasks {
    uint64_t line[64][3];
};
inline constexpr LineMasks lineMasks = [] {
    LineMasks m{};
    for (int s = 0; s < 64; s++) {
        m.line[s][0] = rays.mask[s][1] | rays.mask[s][3];
        m.line[s][1] = rays.mask[s][5] | rays.mask[s][7];
        m.line[s][2] = rays.mask[s][4] | rays.mask[s][6];
    }
    return m;
}();
static_assert(lineMasks.line[0][0] == 0x0101010101010100u && lineMasks.line[0][1] == 0x8040201008040200u);

// The squares of a rank a rook on file f attacks, as a byte, for each
// occupancy of the six inner files (bits 1..6 of the rank's byte).
inline constexpr auto rankAttacks = [] {
    std::array<std::array<uint8_t, 64>, 8> r{};
    for (int f = 0; f < 8; f++)
        for (int inner = 0; inner < 64; inner++) {
            const int occupied = inner << 1;
            int a = 0;
            for (int g = f + 1; g < 8; g++) {
                a |= 1 << g;
                if (occupied & (1 << g)) break;
            }
            for (int g = f - 1; g >= 0; g--) {
                a |= 1 << g;
                if (occupied & (1 << g)) break;
            }
            r[f][inner] = uint8_t(a);
        }
    return r;
}();
static_assert(rankAttacks[0][0] == 0xfe && rankAttacks[3][0b010000] == 0x37 && rankAttacks[7][0b100000] == 0x40);

// The squares a slider on s attacks along line, up to and including the
// nearest piece each way: subtracting the slider's bit from the pieces on
// the line borrows up to the nearest one above it, and the same in the
// byte-reversed board (rows reversed, which reverses a line of one square
// per row) finds the nearest one below it.
inline uint64_t LineAttacks(int s, uint64_t line, uint64_t occupied) {
    const uint64_t onLine = occupied & line;
    const uint64_t up = onLine - SquareBit(s);
    const uint64_t down = __builtin_bswap64(__builtin_bswap64(onLine) - SquareBit(s ^ 56));
    return (up ^ down) & line;
}

// The squares a bishop, rook or queen on s attacks with the pieces in
// occupied, without a branch per ray; the rank from its byte by table.
inline uint64_t SliderAttacks(int t, int s, uint64_t occupied) {
    uint64_t a = 0;
    if (t != Bishop) {
        const int row = SquareRow(s) * 8;
        a = LineAttacks(s, lineMasks.line[s][0], occupied) |
            uint64_t(rankAttacks[SquareFile(s)][(occupied >> (row + 1)) & 63]) << row;
    }
    if (t != Rook)
        a |= LineAttacks(s, lineMasks.line[s][1], occupied) | LineAttacks(s, lineMasks.line[s][2], occupied);
    return a;
}

// The number of squares in a set, in a few instructions of any x86-64: the
// default build may not assume a popcount instruction, and the library's
// fallback is a call.
constexpr int BitCount(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return int((x * 0x0101010101010101ull) >> 56);
}
static_assert(BitCount(0) == 0 && BitCount(~uint64_t(0)) == 64 && BitCount(0x8000000000000101ull) == 3);

inline constexpr std::array<const char*, 64> squareName = {
    "a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8",
    "a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7",
    "a6", "b6", "c6", "d6", "e6", "f6", "g6", "h6",
    "a5", "b5", "c5", "d5", "e5", "f5", "g5", "h5",
    "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4",
    "a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3",
    "a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2",
    "a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1"};

// ---------------------------------------------------------------------------
// limits

constexpr int MaxGameMoves = 400;   // the record's game moves; a full record sets its oldest aside
constexpr int MaxGamePlies = 20000; // half-moves of a whole game; InsertMoveInGame refuses the next
constexpr int GameSlots = 500;      // game moves plus room for the search line
constexpr int MaxPly = 100;         // plyStart, PV lines, killers
// No position has more than 417 pseudo-legal moves (15 queens of 27 moves,
// a king with castling, two en-passant captures), so 420 words a ply can
// never be exceeded by any line of the search.
constexpr int MaxMovesPerPly = 420;
constexpr int MoveStackSize = MaxPly * MaxMovesPerPly;

// ---------------------------------------------------------------------------
// the position record (the game record beside it is the session's, in
// utils.h; saved-game files have a layout of their own, in savegame.cpp)

struct UndoEntry {
    int32_t capturedSquare;
    int32_t capturedType;
    int32_t capturedSlot;
    int32_t oldCastleRights;
};

// The position and the moves that made it, as make/unmake and the
// repetition test need them: the game's moves since the set-up position
// (or since the oldest the game record set aside), their keys and undo
// entries, then the trial moves of a line. Only MakeMove and UnmakeMove
// write the entries past gameTop, and they leave none behind: redo moves
// and scores are the game record's, never the board's.
struct Position {
    int32_t board[64];          // piece type per square
    int32_t color[64];          // colour per square, Empty when empty
    int32_t slotOf[64];         // piece-list slot per square, -1 when empty
    int32_t slotSquare[32];     // square per slot, -1 when free (0..15 white, 16..31 black)
    int32_t firstSlot[2];
    int32_t lastSlot[2];        // last slot ever filled (inclusive)
    int32_t pieceCount[2][8];
    int32_t material[2];        // sum of pieceValue, king included
    int32_t pawnsOnFile[2][8];
    int32_t pawnsOnRow[2][8];
    int32_t castleRights;       // bit 2c queen-side, bit 2c+1 king-side of colour c
    int32_t side;
    int32_t xside;
    int32_t castleCount[2];     // castling moves on the board now
    int32_t kingSquare[2];
    int32_t epSquare;           // en-passant square of the FEN text, 0 = none
    uint64_t hashKey;           // XOR of HashKeyTable over the placement
    uint64_t startKey;          // hashKey of the position before moves[0]
    int32_t gameTop;            // moves played before the trial moves: the entries of the game
    Move moves[GameSlots];      // the game's moves, then the trial moves (the search line); 0 past them
    uint64_t keys[GameSlots];   // hashKey after moves[i]
    UndoEntry undo[GameSlots];  // what moves[i] destroyed
};

// Sets of squares kept beside the record, outside its byte image: the
// placement operations keep them up to date, and SyncBoardSets rebuilds
// them wherever the record is written whole (FEN setup, a loaded game, a
// saved copy put back). Bit sq stands for square sq.
struct BoardSets {
    uint64_t colour[2];       // the squares of each colour's pieces
    uint64_t piece[2][8];     // the same by piece type
    uint8_t slotSquare[32];   // square of each slot, 0xff when free
    uint64_t slotPieces[2];   // per colour, slot by slot from its first: a nibble colour << 3 | type, 0 when free
};

// One board: the record, its sets and the trial moves made on it, with
// the move lists of those plies. The session keeps the game's board; each
// search works on a board of its own, set from the game's when it begins.
// Every operation below that reads or changes a position takes its board.
struct Board {
    Position pos;                       // the record, the game's moves included
    BoardSets boardSets;                // the sets of pos
    int ply;                            // trial moves made since the search root
    Move moveStack[MoveStackSize];      // the move lists of all plies, back to back
    int plyStart[MaxPly + 1];           // start of each ply's list in moveStack
};

// 0x88 difference tables, indexed by x88(piece) - x88(target) + 0x77
extern int32_t attackMask[256];              // bit (1 << type) per type that can attack
extern int32_t attackStep[256];              // unit step from target toward piece

// ---------------------------------------------------------------------------
// operations

// Puts a piece on an empty square in a free slot, keeping every counter and
// the key; a broken precondition aborts the program.
void PlacePiece(Board& board, int type, int colour, int square, int slot);
// Takes a piece off its square; it must match board, colour and slot.
void RemovePiece(Board& board, int type, int colour, int square, int slot);
// Sets a board to another's position: its record, sets and ply, and the
// start of that ply's move list; the move lists themselves are not copied.
void CopyPosition(Board& to, const Board& from);
// Rebuilds the board's sets from its record; called after pos is written whole.
void SyncBoardSets(Board& board);
// The move that led to the current position, or 0.
Move LastMove(Board& board);

// Plays a generated move (or the null move 0) for the side to move.
void MakeMove(Board& board, Move move);
// Takes back the most recent MakeMove, given the same word.
void UnmakeMove(Board& board, Move move);

// Pseudo-legal moves of the side to move into the list of this ply; 0 when
// the side to move could capture the enemy king (the list is then empty).
int GenerateMoves(Board& board);
// Captures and promotion pushes only, for the quiescence search.
int GenerateCaptures(Board& board);
// The legal moves only, in generation order. Checks and pins are found once
// per call, so that only en passant is tried by making it.
int GenerateLegalMoves(Board& board);

// What decides the legality of a quiet move of the side to move and whether
// it gives check, found once for a node so that its quiet moves can be
// judged without making them.
struct QuietMoveLines {
    bool usable;            // false when either king is attacked: make the moves instead
    uint64_t pinned;        // own pieces that alone stand between the own king and an enemy slider
    uint64_t discoverers;   // own pieces that alone stand between an own slider and the enemy king
};
constexpr int QuietIllegal = 0, QuietLegal = 1, QuietCheck = 2;

QuietMoveLines FindQuietMoveLines(Board& board);
// For a quiet move (no capture, promotion or castling) and the usable lines
// of this position: QuietIllegal when it leaves the own king attacked,
// QuietCheck when it attacks the enemy king, QuietLegal otherwise; the same
// answers as making it and asking IsAttacked.
int JudgeQuietMove(Board& board, Move m, const QuietMoveLines& lines);

// Fills attackMask and attackStep; called once at start-up.
void InitAttackTables();
// Whether a piece of that type and colour on pieceSquare attacks targetSquare.
int CanAttack(Board& board, int type, int colour, int pieceSquare, int targetSquare);
// Whether any piece of byColour attacks square.
int IsAttacked(Board& board, int square, int byColour);
// Whether the side to move is in check.
int InCheck(Board& board);
// King and rook on their home squares and the right bit set.
int CanCastleQueenSide(Board& board, int colour);
int CanCastleKingSide(Board& board, int colour);
// Whether a castling move may be played now (no square crossed attacked).
int CastleIsLegal(Board& board, Move move);

// Full consistency check of the record; names the first broken invariant on
// standard error. Used by asserts and tests.
bool BoardIsOk(Board& board);
// The same check of any record p with atPly moves of a line made on it,
// silent: every field in range before it indexes an array, so that it also
// judges a record read from a file. The first broken invariant goes to
// *failure when failure is not null. Given sets, they must be the record's.
bool PositionIsSound(const Position& p, int atPly, const char** failure, const BoardSets* sets = nullptr);

// Leaves of the legal move tree to depth; with allPromotions the rook and
// bishop promotions are counted too (standard perft figures).
uint64_t Perft(Board& board, int depth, int allPromotions);

// One root move of a perft split and the leaves below it.
struct PerftCount {
    Move move;
    uint64_t nodes;
};
// every queen promotion may add a rook and a bishop one
constexpr int MaxPerftSplit = 3 * MaxMovesPerPly;
// Perft of the current position split by root move: one entry per legal
// root move (with allPromotions each promotion piece its own) in the order
// of the generator, written to split; their count. The leaves are the sum.
int PerftSplit(Board& board, int depth, int allPromotions, PerftCount* split);
