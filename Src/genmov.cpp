// Position primitives, make/unmake, move generation and attack tests.
#include "genmov.h"

#include <bit>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "keys.h"

int32_t attackMask[256];            // piece types able to attack across a 0x88 difference
int32_t attackStep[256];            // unit step from the target toward the piece

namespace {

// A broken precondition of the board primitives: the record cannot be trusted.
[[noreturn]] void BoardFault() { std::abort(); }

constexpr int CornerA1 = 56, CornerH1 = 63, CornerA8 = 0, CornerH8 = 7;

// The en-passant square of the current position, 0 when there is none.
int EnPassantSquare(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int last = pos.gameTop + ply - 1;
    if (last < 0) return pos.epSquare;
    const Move m = pos.moves[last];
    if (m == 0 || MovePiece(m) != Pawn) return 0;   // a promotion carries its new piece
    const int rows = SquareRow(MoveFrom(m)) - SquareRow(MoveTo(m));
    if (rows != 2 && rows != -2) return 0;
    return MoveTo(m) + pawnStep[pos.side];
}

// Room for one more list must exist before a generator writes.
inline int ListStart(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (unsigned(ply) >= unsigned(MaxPly)) BoardFault();
    const int first = plyStart[ply];
    if (first < 0 || first > MoveStackSize - MaxMovesPerPly) BoardFault();
    plyStart[ply + 1] = first;
    return first;
}

// A pawn move onto the last row becomes the queen and the knight promotion.
inline void EmitPawn(Board& board, int& n, Move m, bool promotes) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (promotes) {
        moveStack[n++] = PromotionWord(m, Queen);
        moveStack[n++] = PromotionWord(m, Knight);
    } else {
        moveStack[n++] = m;
    }
}

// Whether any piece of byColour attacks the king of the other colour.
inline bool KingAttackedBy(Board& board, int byColour) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    return IsAttacked(board, pos.kingSquare[byColour ^ 1], byColour) != 0;
}

// Pawn captures toward both files; false when one would take the king.
inline bool PawnCaptures(Board& board, int& n, int s, int f, Move base, bool promotes) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int xside = pos.xside;
    if (SquareFile(s) != 0 && pos.color[f - 1] == xside) {
        if (pos.board[f - 1] == King) return false;
        EmitPawn(board, n, base | Move(f - 1) | MoveCapture, promotes);
    }
    if (SquareFile(s) != 7 && pos.color[f + 1] == xside) {
        if (pos.board[f + 1] == King) return false;
        EmitPawn(board, n, base | Move(f + 1) | MoveCapture, promotes);
    }
    return true;
}

// Whether a piece of byColour attacks square, the squares in occupied
// blocking the rays. Only the pieces on the square's knight, king and pawn
// squares and the nearest piece on each ray are looked at.
inline bool AttackedThrough(Board& board, int square, int byColour, uint64_t occupied) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const uint64_t* p = boardSets.piece[byColour];
    // a pawn of byColour attacks square from where one of the other colour would take
    if ((steps.mask[Knight][square] & p[Knight]) | (steps.mask[King][square] & p[King]) |
        (steps.mask[1 - byColour][square] & p[Pawn]))
        return true;
    const uint64_t lineMovers[2] = {p[Rook] | p[Queen], p[Bishop] | p[Queen]};   // orthogonal, diagonal
    for (int d = 0; d < 8; d++) {
        const uint64_t sliders = lineMovers[d >> 2], ray = rays.mask[square][d];
        if (!(ray & sliders)) continue;
        // the ray holds a slider, so it holds a nearest piece
        const uint64_t onRay = ray & occupied;
        const int nearest = NearestOnRay(onRay, d);
        if (sliders & SquareBit(nearest)) return true;
    }
    return false;
}

// The destination of one step or ray square: a quiet move when empty, a
// capture of an enemy piece. False when it would take the enemy king; stops
// tells whether the square ends a ray.
inline bool Destination(Board& board, int& n, Move base, int q, bool& stops) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int c = pos.color[q];
    stops = c != Empty;
    if (c == Empty) {
        moveStack[n++] = base | Move(q);
    } else if (c == pos.xside) {
        if (pos.board[q] == King) return false;
        moveStack[n++] = base | Move(q) | MoveCapture;
    }
    return true;
}

// Moves of one piece (not a pawn); false when a capture would take the
// enemy king.
inline bool PieceMoves(Board& board, int& n, int s, int t) {
    const Move base = Move(t) << 12 | Move(s) << 6;
    bool stops = false;
    if (t == Knight || t == King) {
        for (int k = 0; k < steps.count[t][s]; k++)
            if (!Destination(board, n, base, steps.square[t][s][k], stops)) return false;
        return true;
    }
    for (int d = firstDir[t]; d <= lastDir[t]; d++) {
        for (int k = 0; k < rays.length[s][d]; k++) {
            if (!Destination(board, n, base, rays.square[s][d][k], stops)) return false;
            if (stops) break;
        }
    }
    return true;
}

// The attack test on the 0x88 difference tables, inlined into the scans.
inline int AttackTest(Board& board, int type, int colour, int pieceSquare, int targetSquare) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int i = ToX88(pieceSquare) - ToX88(targetSquare) + 0x77;
    if (!(attackMask[i] & (1 << type))) return 0;
    switch (type) {
    case Bishop:
    case Rook:
    case Queen: {
        const int step = attackStep[i];
        for (int x = ToX88(targetSquare) + step; !OffBoard(x); x += step) {
            const int q = FromX88(x);
            if (q == pieceSquare) return 1;
            if (pos.color[q] != Empty) return 0;
        }
        return 0;
    }
    case Pawn:
        return colour == White ? SquareRow(pieceSquare) > SquareRow(targetSquare)
                               : SquareRow(pieceSquare) < SquareRow(targetSquare);
    default:
        return 1;
    }
}

// The moves of the side to move's pieces in slot order; false when one would
// take the enemy king.
inline bool SlotMoves(Board& board, int& n) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int side = pos.side;
    for (int i = pos.firstSlot[side]; i <= pos.lastSlot[side]; i++) {
        const int s = pos.slotSquare[i];
        if (s < 0) continue;
        const int t = pos.board[s];
        if (t != Pawn) {
            if (!PieceMoves(board, n, s, t)) return false;
            continue;
        }
        // push (or its promotions), double step, the captures toward a and h
        const Move base = Move(Pawn) << 12 | Move(s) << 6;
        const int f = s + pawnStep[side];
        const bool promotes = SquareRow(f) == promoRow[side];
        if (pos.color[f] == Empty) {
            EmitPawn(board, n, base | Move(f), promotes);
            if (!promotes && SquareRow(s) == pawnStartRow[side] && pos.color[f + pawnStep[side]] == Empty)
                moveStack[n++] = base | Move(f + pawnStep[side]);
        }
        if (!PawnCaptures(board, n, s, f, base, promotes)) return false;
    }
    return true;
}

// The squares a bishop, rook or queen reaches from every square of an empty
// board, indexed by type.
constexpr auto sliderReach = [] {
    std::array<std::array<uint64_t, 64>, 8> r{};
    for (int t : {Bishop, Rook, Queen})
        for (int s = 0; s < 64; s++)
            for (int d = firstDir[t]; d <= lastDir[t]; d++) r[t][s] |= rays.mask[s][d];
    return r;
}();
static_assert(sliderReach[Rook][0] == (0x0101010101010100u | 0xfeu) &&
              sliderReach[Queen][36] == (sliderReach[Rook][36] | sliderReach[Bishop][36]));

// Bit 3 of each nibble of x where that nibble is not 0: the low three bits
// plus 7 carry into bit 3 and never beyond.
constexpr uint64_t NonZeroNibbles(uint64_t x) {
    constexpr uint64_t Low = 0x7777777777777777ull, High = 0x8888888888888888ull;
    return (((x & Low) + Low) | x) & High;
}
static_assert(NonZeroNibbles(0x0f0108090000ull) == 0x080808080000ull);

// The captures and promotion pushes of the side to move, in the order
// SlotMoves emits them; false when one would take the enemy king. The
// pieces come from the slot nibbles, so free slots cost nothing, and the
// pawns with nothing to take or promote are dropped from them at once by
// their sets. The targets come from the sets too: the enemies on a pawn's
// or a stepper's attack set (a pawn's ascending, as SlotMoves takes a then
// h) or on a slider's line attacks, handed out in the order of its steps or
// rays when there are more than one.
inline bool CaptureMoves(Board& board, int& n) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int side = pos.side, xside = pos.xside, firstSlot = pos.firstSlot[side];
    const uint64_t enemies = boardSets.colour[xside], enemyKing = boardSets.piece[xside][King];
    const uint64_t occupied = enemies | boardSets.colour[side];
    const uint64_t slots = boardSets.slotPieces[side];
    // the slots to visit, as bit 3 of their nibbles: every piece but the
    // pawns, then the pawns next to an enemy on a capture diagonal or one
    // step from promoting
    const uint64_t pawnCodes = uint64_t(side << 3 | Pawn) * 0x1111111111111111ull;
    uint64_t visit = NonZeroNibbles(slots) & NonZeroNibbles(slots ^ pawnCodes);
    const uint64_t pawns = boardSets.piece[side][Pawn];
    const uint64_t active = side == White
                                ? pawns & ((enemies & ~FileH) << 9 | (enemies & ~FileA) << 7 | Row1)
                                : pawns & ((enemies & ~FileH) >> 7 | (enemies & ~FileA) >> 9 | Row6);
    for (uint64_t a = active; a; a &= a - 1) visit |= uint64_t(8) << 4 * (pos.slotOf[std::countr_zero(a)] & 15);
    for (; visit != 0; visit &= visit - 1) {
        const int nibble = std::countr_zero(visit) >> 2;
        const int t = int(slots >> (4 * nibble)) & 7;
        const int s = boardSets.slotSquare[firstSlot + nibble];
        const Move base = Move(t) << 12 | Move(s) << 6;
        if (t == Pawn || t == Knight || t == King) {
            uint64_t targets = steps.mask[t == Pawn ? side : t][s] & enemies;
            const int f = s + pawnStep[side];
            if (t == Pawn && SquareRow(f) == promoRow[side]) {
                if (targets & enemyKing) return false;
                if (!(occupied & SquareBit(f))) EmitPawn(board, n, base | Move(f), true);
                for (; targets; targets &= targets - 1)
                    EmitPawn(board, n, base | Move(std::countr_zero(targets)) | MoveCapture, true);
                continue;
            }
            if (targets == 0) continue;
            if (targets & enemyKing) return false;
            if (t == Pawn || (targets & (targets - 1)) == 0) {
                for (; targets; targets &= targets - 1)
                    moveStack[n++] = base | Move(std::countr_zero(targets)) | MoveCapture;
                continue;
            }
            // two or more steppers' targets: in the order of the steps
            for (int k = 0; k < steps.count[t][s]; k++) {
                const int q = steps.square[t][s][k];
                if (targets & SquareBit(q)) moveStack[n++] = base | Move(q) | MoveCapture;
            }
            continue;
        }
        if (!(sliderReach[t][s] & enemies)) continue;
        const uint64_t targets = SliderAttacks(t, s, occupied) & enemies;
        if (targets == 0) continue;
        if (targets & enemyKing) return false;
        if ((targets & (targets - 1)) == 0) {
            moveStack[n++] = base | Move(std::countr_zero(targets)) | MoveCapture;
            continue;
        }
        // one target at most per ray: in the order of the rays
        for (int d = firstDir[t]; d <= lastDir[t]; d++)
            if (const uint64_t q = targets & rays.mask[s][d])
                moveStack[n++] = base | Move(std::countr_zero(q)) | MoveCapture;
    }
    return true;
}

// The unit 0x88 step from the king's square toward another square on one of
// its lines, 0 when the square lies on none.
inline int StepFromKing(int king, int sq) { return attackStep[ToX88(sq) - ToX88(king) + 0x77]; }

// What can make a move of the side to move illegal, found once per node.
struct KingDanger {
    int checkers;        // enemy pieces attacking the king
    uint64_t evasions;   // with one checker: its square and the squares between it and the king
    uint64_t pinned;     // own pieces that stand alone between the king and an enemy slider
};

// One pass over the enemy pieces. A slider on a line of the king is walked
// from the king: no piece between is a check, exactly one own piece between
// pins that piece to the line.
inline KingDanger FindKingDanger(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int side = pos.side, xside = pos.xside, king = pos.kingSquare[side];
    KingDanger k{0, 0, 0};
    for (int i = pos.firstSlot[xside]; i <= pos.lastSlot[xside]; i++) {
        const int s = pos.slotSquare[i];
        if (s < 0) continue;
        const int t = pos.board[s];
        const int d = ToX88(s) - ToX88(king) + 0x77;
        if (!(attackMask[d] & (1 << t))) continue;
        if (t != Bishop && t != Rook && t != Queen) {
            if (AttackTest(board, t, xside, s, king)) {
                k.checkers += 1;
                k.evasions |= SquareBit(s);
            }
            continue;
        }
        const int step = attackStep[d];
        uint64_t between = 0;
        int own = -1;
        bool blocked = false;
        for (int x = ToX88(king) + step; FromX88(x) != s; x += step) {
            const int q = FromX88(x);
            if (pos.color[q] != Empty) {
                if (pos.color[q] != side || own >= 0) {
                    blocked = true;
                    break;
                }
                own = q;
            }
            between |= SquareBit(q);
        }
        if (blocked) continue;
        if (own >= 0) {
            k.pinned |= SquareBit(own);
        } else {
            k.checkers += 1;
            k.evasions |= between | SquareBit(s);
        }
    }
    return k;
}

// Whether the pseudo-legal move m leaves the mover's king unattacked; the
// same answer as making m and testing the king, without making it.
// - A king move is legal when its destination is not attacked with the
//   king lifted off its square (a slider's ray then reaches past it).
//   Castling is CastleIsLegal: the squares it tests are the only ones the
//   castled king and rook can be attacked through.
// - En passant takes a pawn off a square that is not the destination and
//   may open a line along the rank: it is made and tested.
// - Any other move can expose the king only by leaving a pin line, and must
//   capture or block the only checker when in check.
inline bool MoveIsLegal(Board& board, Move m, const KingDanger& k) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int king = pos.kingSquare[pos.side], from = MoveFrom(m), to = MoveTo(m);
    if (from == king) {
        if (IsCastle(m)) return CastleIsLegal(board, m) != 0;
        const uint64_t occupied = (boardSets.colour[White] | boardSets.colour[Black]) & ~SquareBit(king);
        return !AttackedThrough(board, to, pos.xside, occupied);
    }
    if (IsEnPassant(m)) {
        MakeMove(board, m);
        const bool exposed = KingAttackedBy(board, pos.side);
        UnmakeMove(board, m);
        return !exposed;
    }
    if (k.checkers > 1) return false;
    if (k.checkers == 1 && !(k.evasions & SquareBit(to))) return false;
    if ((k.pinned & SquareBit(from)) && StepFromKing(king, to) != StepFromKing(king, from)) return false;
    return true;
}

// Whether a piece of type and colour put on square at would attack target,
// the square vacated counted as empty.
inline bool AttacksPast(Board& board, int type, int colour, int at, int target, int vacated) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int i = ToX88(at) - ToX88(target) + 0x77;
    if (!(attackMask[i] & (1 << type))) return false;
    if (type == Pawn) return colour == White ? SquareRow(at) > SquareRow(target) : SquareRow(at) < SquareRow(target);
    if (type != Bishop && type != Rook && type != Queen) return true;
    const int step = attackStep[i];
    for (int x = ToX88(target) + step; FromX88(x) != at; x += step) {
        const int q = FromX88(x);
        if (pos.color[q] != Empty && q != vacated) return false;
    }
    return true;
}

}  // namespace

QuietMoveLines FindQuietMoveLines(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const KingDanger own = FindKingDanger(board);
    QuietMoveLines lines{own.checkers == 0, own.pinned, 0};
    // own sliders on a line of the enemy king, walked from that king
    const int side = pos.side, king = pos.kingSquare[pos.xside];
    for (int i = pos.firstSlot[side]; i <= pos.lastSlot[side] && lines.usable; i++) {
        const int s = pos.slotSquare[i];
        if (s < 0) continue;
        const int t = pos.board[s];
        if (t != Bishop && t != Rook && t != Queen) continue;
        const int d = ToX88(s) - ToX88(king) + 0x77;
        if (!(attackMask[d] & (1 << t))) continue;
        int between = 0, first = -1;
        for (int x = ToX88(king) + attackStep[d]; FromX88(x) != s && between < 2; x += attackStep[d]) {
            const int q = FromX88(x);
            if (pos.color[q] == Empty) continue;
            if (between++ == 0) first = q;
        }
        if (between == 0) lines.usable = false;
        else if (between == 1 && pos.color[first] == side) lines.discoverers |= SquareBit(first);
    }
    return lines;
}

int JudgeQuietMove(Board& board, Move m, const QuietMoveLines& lines) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int side = pos.side, king = pos.kingSquare[side], enemyKing = pos.kingSquare[pos.xside];
    const int from = MoveFrom(m), to = MoveTo(m);
    if (from == king) {
        const uint64_t occupied = (boardSets.colour[White] | boardSets.colour[Black]) & ~SquareBit(king);
        if (AttackedThrough(board, to, pos.xside, occupied)) return QuietIllegal;
    } else if ((lines.pinned & SquareBit(from)) && StepFromKing(king, to) != StepFromKing(king, from)) {
        return QuietIllegal;
    }
    // a discovered check opens the line the piece leaves; no other piece
    // attacked the enemy king before the move, and a quiet move only adds
    // a piece on to and takes one off from
    if ((lines.discoverers & SquareBit(from)) && StepFromKing(enemyKing, to) != StepFromKing(enemyKing, from))
        return QuietCheck;
    return from != king && AttacksPast(board, MovePiece(m), side, to, enemyKing, from) ? QuietCheck : QuietLegal;
}

// ---------------------------------------------------------------------------
// board primitives

namespace {

// where the nibble of a slot sits in its colour's slotPieces word
constexpr int SlotNibble(int slot) { return 4 * (slot & 15); }

// The primitives themselves, inlined into make and unmake; the checks that
// protect the record stay on in every build.
inline void Place(Board& board, int type, int colour, int square, int slot) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (unsigned(type - 1) > 5 || unsigned(colour) > 1 || unsigned(square) > 63 || unsigned(slot) > 31)
        BoardFault();
    if (pos.board[square] != 0 || pos.slotOf[square] != -1 || pos.slotSquare[slot] != -1) BoardFault();
    pos.color[square] = colour;
    pos.slotSquare[slot] = square;
    pos.slotOf[square] = slot;
    pos.material[colour] += pieceValue[type];
    pos.board[square] = type;
    pos.pieceCount[colour][type] += 1;
    if (type == Pawn) {
        pos.pawnsOnFile[colour][SquareFile(square)] += 1;
        pos.pawnsOnRow[colour][SquareRow(square)] += 1;
    }
    if (type == King) pos.kingSquare[colour] = square;
    pos.hashKey ^= HashKeyTable[colour * 8 + type][square];
    boardSets.colour[colour] |= SquareBit(square);
    boardSets.piece[colour][type] |= SquareBit(square);
    boardSets.slotSquare[slot] = uint8_t(square);
    boardSets.slotPieces[colour] |= uint64_t(colour << 3 | type) << SlotNibble(slot);
}

inline void Remove(Board& board, int type, int colour, int square, int slot) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (unsigned(type - 1) > 5 || unsigned(colour) > 1 || unsigned(square) > 63 || unsigned(slot) > 31)
        BoardFault();
    if (pos.board[square] != type || pos.color[square] != colour || pos.slotOf[square] != slot ||
        pos.slotSquare[slot] != square)
        BoardFault();
    pos.slotOf[square] = -1;
    pos.slotSquare[slot] = -1;
    pos.board[square] = 0;
    pos.material[colour] -= pieceValue[type];
    pos.color[square] = Empty;
    pos.pieceCount[colour][type] -= 1;
    if (type == Pawn) {
        pos.pawnsOnFile[colour][SquareFile(square)] -= 1;
        pos.pawnsOnRow[colour][SquareRow(square)] -= 1;
    }
    pos.hashKey ^= HashKeyTable[colour * 8 + type][square];
    boardSets.colour[colour] &= ~SquareBit(square);
    boardSets.piece[colour][type] &= ~SquareBit(square);
    boardSets.slotSquare[slot] = 0xff;
    boardSets.slotPieces[colour] &= ~(uint64_t(15) << SlotNibble(slot));
}

// The castling rook's corner and the square beside the king it goes to.
constexpr int CastleRookHome(Move move, int kingFrom) { return (move & MoveKingSide) ? kingFrom + 3 : kingFrom - 4; }
constexpr int CastleRookTarget(Move move, int kingFrom) { return (move & MoveKingSide) ? kingFrom + 1 : kingFrom - 1; }

// Moves a piece that keeps its type and slot: Remove then Place, with the
// same checks, leaving out the material and piece counts that would go down
// and up again.
inline void Shift(Board& board, int type, int colour, int from, int to, int slot) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (unsigned(type - 1) > 5 || unsigned(colour) > 1 || unsigned(from) > 63 || unsigned(to) > 63 ||
        unsigned(slot) > 31)
        BoardFault();
    if (pos.board[from] != type || pos.color[from] != colour || pos.slotOf[from] != slot ||
        pos.slotSquare[slot] != from)
        BoardFault();
    pos.slotOf[from] = -1;
    pos.board[from] = 0;
    pos.color[from] = Empty;
    if (pos.board[to] != 0 || pos.slotOf[to] != -1) BoardFault();
    pos.color[to] = colour;
    pos.slotSquare[slot] = to;
    pos.slotOf[to] = slot;
    pos.board[to] = type;
    if (type == Pawn) {
        pos.pawnsOnFile[colour][SquareFile(from)] -= 1;
        pos.pawnsOnRow[colour][SquareRow(from)] -= 1;
        pos.pawnsOnFile[colour][SquareFile(to)] += 1;
        pos.pawnsOnRow[colour][SquareRow(to)] += 1;
    }
    if (type == King) pos.kingSquare[colour] = to;
    pos.hashKey ^= HashKeyTable[colour * 8 + type][from] ^ HashKeyTable[colour * 8 + type][to];
    boardSets.colour[colour] ^= SquareBit(from) | SquareBit(to);
    boardSets.piece[colour][type] ^= SquareBit(from) | SquareBit(to);
    boardSets.slotSquare[slot] = uint8_t(to);
}

// Moves a rook that keeps its slot.
inline void ShiftRook(Board& board, int colour, int from, int to) {
    Shift(board, Rook, colour, from, to, board.pos.slotOf[from]);
}

}  // namespace

void PlacePiece(Board& board, int type, int colour, int square, int slot) { Place(board, type, colour, square, slot); }

void CopyPosition(Board& to, const Board& from) {
    to.pos = from.pos;
    to.boardSets = from.boardSets;
    to.ply = from.ply;
    to.plyStart[from.ply] = from.plyStart[from.ply];
}

void SyncBoardSets(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    boardSets = BoardSets{};
    for (uint8_t& s : boardSets.slotSquare) s = 0xff;
    for (int slot = 0; slot < 32; slot++) {
        const int s = pos.slotSquare[slot];
        if (unsigned(s) > 63) continue;
        const int c = pos.color[s] & 1, t = pos.board[s] & 7;
        boardSets.colour[c] |= SquareBit(s);
        boardSets.piece[c][t] |= SquareBit(s);
        boardSets.slotSquare[slot] = uint8_t(s);
        boardSets.slotPieces[c] |= uint64_t(c << 3 | t) << SlotNibble(slot);
    }
}

void RemovePiece(Board& board, int type, int colour, int square, int slot) { Remove(board, type, colour, square, slot); }

Move LastMove(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int idx = pos.gameTop + ply - 1;
    return idx < 0 ? 0 : pos.moves[idx];
}

// ---------------------------------------------------------------------------
// make and unmake

void MakeMove(Board& board, Move move) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int idx = pos.gameTop + ply;
    if (unsigned(idx) >= unsigned(GameSlots) || unsigned(ply) >= unsigned(MaxPly)) BoardFault();
    const int side = pos.side, xside = pos.xside;

    if (move == 0) {
        pos.hashKey ^= HashKeyTable[side * 8 + Pawn][0];
    } else {
        const int to = MoveTo(move), from = MoveFrom(move), newType = MovePiece(move);
        const int mover = IsPromotion(move) ? Pawn : newType;
        const int slot = pos.slotOf[from];
        UndoEntry& u = pos.undo[idx];
        u.oldCastleRights = pos.castleRights;

        if (IsCapture(move)) {
            const int cs = IsEnPassant(move) ? to - pawnStep[side] : to;
            const int ct = pos.board[cs], cslot = pos.slotOf[cs];
            u.capturedSquare = cs;
            u.capturedType = ct;
            u.capturedSlot = cslot;
            Remove(board, ct, xside, cs, cslot);
            // a rook taken on its corner takes the opponent's right with it
            if (ct == Rook) {
                if (side == White) {
                    if (cs == CornerA8) pos.castleRights &= ~4;
                    else if (cs == CornerH8) pos.castleRights &= ~8;
                } else {
                    if (cs == CornerA1) pos.castleRights &= ~1;
                    else if (cs == CornerH1) pos.castleRights &= ~2;
                }
            }
        }

        if (IsCastle(move)) {
            pos.castleCount[side] += 1;
            ShiftRook(board, side, CastleRookHome(move, from), CastleRookTarget(move, from));
        }

        if (IsPromotion(move)) {
            Remove(board, Pawn, side, from, slot);
            Place(board, newType, side, to, slot);
        } else {
            Shift(board, newType, side, from, to, slot);
        }

        // castling rights of the mover
        if (mover == King) {
            pos.castleRights &= ~(3 << (2 * side));
        } else if (mover == Rook) {
            if (side == White) {
                if (from == CornerA1) pos.castleRights &= ~1;
                else if (from == CornerH1) pos.castleRights &= ~2;
            } else {
                if (from == CornerA8) pos.castleRights &= ~4;
                else if (from == CornerH8) pos.castleRights &= ~8;
            }
        }
    }

    pos.moves[idx] = move;
    pos.keys[idx] = pos.hashKey;
    pos.side ^= 1;
    pos.xside ^= 1;
    ply += 1;
    assert(BoardIsOk(board));
}

void UnmakeMove(Board& board, Move move) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    ply -= 1;
    const int idx = pos.gameTop + ply;
    if (unsigned(idx) >= unsigned(GameSlots) || ply < 0) BoardFault();
    pos.xside ^= 1;
    pos.side ^= 1;
    const int side = pos.side, xside = pos.xside;
    pos.moves[idx] = 0;
    pos.keys[idx] = 0;

    if (move == 0) {
        pos.hashKey ^= HashKeyTable[side * 8 + Pawn][0];
        assert(BoardIsOk(board));
        return;
    }

    const int to = MoveTo(move), from = MoveFrom(move), newType = MovePiece(move);
    const int slot = pos.slotOf[to];
    UndoEntry& u = pos.undo[idx];
    pos.castleRights = u.oldCastleRights;
    if (IsPromotion(move)) {
        Remove(board, newType, side, to, slot);
        Place(board, Pawn, side, from, slot);
    } else {
        Shift(board, newType, side, to, from, slot);
    }

    if (IsCapture(move)) Place(board, u.capturedType, xside, u.capturedSquare, u.capturedSlot);

    if (IsCastle(move)) {
        pos.castleCount[side] -= 1;
        ShiftRook(board, side, CastleRookTarget(move, from), CastleRookHome(move, from));
    }
    u = UndoEntry{};
    assert(BoardIsOk(board));
}

// ---------------------------------------------------------------------------
// generation

int GenerateMoves(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    int n = ListStart(board);
    const int side = pos.side;

    // en passant: the capture by the pawn on the higher file first
    if (const int e = EnPassantSquare(board)) {
        const int v = e - pawnStep[side];
        if (SquareFile(v) != 7 && pos.board[v + 1] == Pawn && pos.color[v + 1] == side)
            moveStack[n++] = Move(e) | Move(v + 1) << 6 | 0x60001000u;
        if (SquareFile(v) != 0 && pos.board[v - 1] == Pawn && pos.color[v - 1] == side)
            moveStack[n++] = Move(e) | Move(v - 1) << 6 | 0x60001000u;
    }

    if (!SlotMoves(board, n)) return 0;

    // castling; whether the king crosses an attacked square is tested later
    const int rights = pos.castleRights;
    if (side == White) {
        if (pos.kingSquare[White] == 60) {
            if ((rights & 2) && pos.color[61] == Empty && pos.color[62] == Empty && pos.board[63] == Rook &&
                pos.color[63] == White)
                moveStack[n++] = WhiteKingSideCastle;
            if ((rights & 1) && pos.color[59] == Empty && pos.color[58] == Empty && pos.color[57] == Empty &&
                pos.board[56] == Rook && pos.color[56] == White)
                moveStack[n++] = WhiteQueenSideCastle;
        }
    } else if (pos.kingSquare[Black] == 4) {
        if ((rights & 8) && pos.color[5] == Empty && pos.color[6] == Empty && pos.board[7] == Rook &&
            pos.color[7] == Black)
            moveStack[n++] = BlackKingSideCastle;
        if ((rights & 4) && pos.color[3] == Empty && pos.color[2] == Empty && pos.color[1] == Empty &&
            pos.board[0] == Rook && pos.color[0] == Black)
            moveStack[n++] = BlackQueenSideCastle;
    }

    plyStart[ply + 1] = n;
    return 1;
}

int GenerateCaptures(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    int n = ListStart(board);
    if (!CaptureMoves(board, n)) return 0;
    plyStart[ply + 1] = n;
    return 1;
}

int GenerateLegalMoves(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (!GenerateMoves(board)) return 0;
    const int first = plyStart[ply], end = plyStart[ply + 1];
    const KingDanger danger = FindKingDanger(board);
    // out of check and without pins only king moves and en passant can be illegal
    const bool noCheckNoPin = danger.checkers == 0 && danger.pinned == 0;
    const int king = pos.kingSquare[pos.side];
    int kept = first;
    for (int i = first; i < end; i++) {
        const Move m = moveStack[i];
        if (noCheckNoPin && MoveFrom(m) != king && !IsEnPassant(m)) {
            // legal; nothing to exchange while no move has been dropped
            if (kept != i) std::swap(moveStack[kept], moveStack[i]);
            kept += 1;
        } else if (MoveIsLegal(board, m, danger)) {
            std::swap(moveStack[kept++], moveStack[i]);
        }
    }
    plyStart[ply + 1] = kept;
    return 1;
}

// ---------------------------------------------------------------------------
// attacks

void InitAttackTables() {
    for (int t = Knight; t <= King; t++) {
        for (int d = firstDir[t]; d <= lastDir[t]; d++) {
            const int s = directions[d];
            if (t == Knight || t == King) {
                attackMask[0x77 + s] |= 1 << t;
                continue;
            }
            for (int k = 1; k <= 7; k++) {
                attackMask[0x77 + k * s] |= 1 << t;
                attackStep[0x77 + k * s] = s;
                if (t == Bishop && k == 1) attackMask[0x77 + s] |= 1 << Pawn;
            }
        }
    }
}

int CanAttack(Board& board, int type, int colour, int pieceSquare, int targetSquare) {
    return AttackTest(board, type, colour, pieceSquare, targetSquare);
}

int IsAttacked(Board& board, int square, int byColour) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    return AttackedThrough(board, square, byColour, boardSets.colour[White] | boardSets.colour[Black]);
}

int InCheck(Board& board) { return IsAttacked(board, board.pos.kingSquare[board.pos.side], board.pos.xside); }

// King on its home square, a rook of the same colour in the a-corner and
// the queen-side right (bit 0 white, bit 2 black) still set.
int CanCastleQueenSide(Board& board, int colour) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int king = colour == White ? 60 : 4;
    const int rook = colour == White ? 56 : 0;
    return pos.board[king] == King && pos.color[king] == colour && pos.board[rook] == Rook &&
           pos.color[rook] == colour && (pos.castleRights & (1 << (2 * colour))) != 0;
}

// The same for the h-corner and the king-side right (bit 1 white, bit 3 black).
int CanCastleKingSide(Board& board, int colour) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int king = colour == White ? 60 : 4;
    const int rook = colour == White ? 63 : 7;
    return pos.board[king] == King && pos.color[king] == colour && pos.board[rook] == Rook &&
           pos.color[rook] == colour && (pos.castleRights & (1 << (2 * colour + 1))) != 0;
}

int CastleIsLegal(Board& board, Move move) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int k = pos.side, o = pos.xside;
    const int e = k == White ? 60 : 4;   // the king's home square
    if (pos.kingSquare[k] != e) return 0;
    if ((move & MoveKingSide) && (pos.castleRights & (2 << (2 * k)))) {
        if (pos.color[e + 1] == Empty && pos.color[e + 2] == Empty && pos.board[e + 3] == Rook &&
            pos.color[e + 3] == k && !IsAttacked(board, e, o) && !IsAttacked(board, e + 1, o) && !IsAttacked(board, e + 2, o))
            return 1;
    }
    if ((move & MoveQueenSide) && (pos.castleRights & (1 << (2 * k)))) {
        if (pos.color[e - 1] == Empty && pos.color[e - 2] == Empty && pos.color[e - 3] == Empty &&
            pos.board[e - 4] == Rook && pos.color[e - 4] == k && !IsAttacked(board, e, o) && !IsAttacked(board, e - 1, o) &&
            !IsAttacked(board, e - 2, o))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// perft and the invariant check

namespace {

// The number of legal moves of the side to move, counted from the sets
// without generating them, each queen promotion standing for promotions
// more; -1 when a pawn may take en passant, where only the generator and
// its filter give the answer. In check every move but the king's must take
// or block the only checker; a pinned piece stays on the line from its king.
int64_t CountLegalMoves(Board& board, int promotions) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int side = pos.side, xside = pos.xside, king = pos.kingSquare[side];
    const uint64_t* p = boardSets.piece[side];
    if (const int e = EnPassantSquare(board); e != 0 && (steps.mask[xside][e] & p[Pawn])) return -1;
    const uint64_t own = boardSets.colour[side], enemies = boardSets.colour[xside];
    const uint64_t occupied = own | enemies, empty = ~occupied;
    const KingDanger danger = FindKingDanger(board);
    int64_t count = 0;

    // the king, each destination tested with the king lifted off its square, and castling
    const uint64_t lifted = occupied & ~SquareBit(king);
    for (uint64_t to = steps.mask[King][king] & ~own; to; to &= to - 1)
        count += !AttackedThrough(board, std::countr_zero(to), xside, lifted);
    if (danger.checkers > 1) return count;
    if (danger.checkers == 0) {
        count += CastleIsLegal(board, side == White ? WhiteKingSideCastle : BlackKingSideCastle);
        count += CastleIsLegal(board, side == White ? WhiteQueenSideCastle : BlackQueenSideCastle);
    }
    const uint64_t target = danger.checkers != 0 ? danger.evasions : ~own;
    // the squares a pinned piece on s may still go to
    const auto pinLine = [king](int s) { return rays.mask[king][lineDirection[king][s]]; };

    // pawns: pushes, double steps and captures onto allowed, a promotion
    // counting as the queen and the knight
    const auto pawnMoves = [&](uint64_t pawns, uint64_t allowed) {
        uint64_t push, twice, left, right, last;
        if (side == White) {
            push = pawns >> 8 & empty;
            twice = (push & Row5) >> 8 & empty;
            left = (pawns & ~FileA) >> 9 & enemies;
            right = (pawns & ~FileH) >> 7 & enemies;
            last = Row0;
        } else {
            push = pawns << 8 & empty;
            twice = (push & Row2) << 8 & empty;
            left = (pawns & ~FileA) << 7 & enemies;
            right = (pawns & ~FileH) << 9 & enemies;
            last = Row7;
        }
        push &= allowed, twice &= allowed, left &= allowed, right &= allowed;
        int64_t n = BitCount(push) + BitCount(twice) + BitCount(left) + BitCount(right);
        if ((push | left | right) & last)
            n += promotions * (BitCount(push & last) + BitCount(left & last) + BitCount(right & last));
        return n;
    };
    count += pawnMoves(p[Pawn] & ~danger.pinned, target);
    for (uint64_t pinned = p[Pawn] & danger.pinned; pinned; pinned &= pinned - 1) {
        const int s = std::countr_zero(pinned);
        count += pawnMoves(SquareBit(s), target & pinLine(s));
    }

    // knights by their steps (none that is pinned), sliders by the squares up
    // to the nearest piece of each ray
    for (uint64_t knights = p[Knight] & ~danger.pinned; knights; knights &= knights - 1)
        count += BitCount(steps.mask[Knight][std::countr_zero(knights)] & target);
    for (uint64_t sliders = p[Bishop] | p[Rook] | p[Queen]; sliders; sliders &= sliders - 1) {
        const int s = std::countr_zero(sliders);
        uint64_t allowed = target;
        if (danger.pinned & SquareBit(s)) allowed &= pinLine(s);
        count += BitCount(SliderAttacks(pos.board[s], s, occupied) & allowed);
    }
    return count;
}

// The generators leave out rook and bishop promotions: with allPromotions a
// queen promotion stands for three moves, the queen, rook and bishop ones.
int PromotionVariants(Move m, int allPromotions) {
    return allPromotions && IsPromotion(m) && MovePiece(m) == Queen ? 3 : 1;
}
Move PromotionVariant(Move m, int variant) {
    return variant == 0 ? m : PromotionWord(m, variant == 1 ? Rook : Bishop);
}

}  // namespace

uint64_t Perft(Board& board, int depth, int allPromotions) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (depth <= 0) return 1;
    // below the root a position is legal, so the last ply can be counted
    if (depth == 1 && ply > 0)
        if (const int64_t n = CountLegalMoves(board, allPromotions ? 3 : 1); n >= 0) return uint64_t(n);
    if (!GenerateLegalMoves(board)) return 0;
    const int first = plyStart[ply], end = plyStart[ply + 1];
    if (depth == 1 && !allPromotions) return uint64_t(end - first);
    uint64_t nodes = 0;
    for (int i = first; i < end; i++) {
        const Move m = moveStack[i];
        const int variants = PromotionVariants(m, allPromotions);
        for (int v = 0; v < variants; v++) {
            const Move played = PromotionVariant(m, v);
            if (depth == 1) {
                nodes += 1;
                continue;
            }
            MakeMove(board, played);
            nodes += Perft(board, depth - 1, allPromotions);
            UnmakeMove(board, played);
        }
    }
    return nodes;
}

int PerftSplit(Board& board, int depth, int allPromotions, PerftCount* split) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (depth < 1 || !GenerateLegalMoves(board)) return 0;
    int count = 0;
    for (int i = plyStart[ply]; i < plyStart[ply + 1]; i++) {
        const Move m = moveStack[i];
        const int variants = PromotionVariants(m, allPromotions);
        for (int v = 0; v < variants; v++) {
            const Move played = PromotionVariant(m, v);
            MakeMove(board, played);
            split[count++] = {played, Perft(board, depth - 1, allPromotions)};
            UnmakeMove(board, played);
        }
    }
    return count;
}

bool BoardIsOk(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const char* what = nullptr;
    if (PositionIsSound(pos, ply, &what, &boardSets)) return true;
    std::fprintf(stderr, "# board check failed: %s\n", what);
    return false;
}

bool PositionIsSound(const Position& p, int atPly, const char** failure, const BoardSets* given) {
    const int ply = atPly;
    auto fail = [failure](const char* what) {
        if (failure) *failure = what;
        return false;
    };
    // ranges first: every later check indexes arrays with these fields
    for (int s = 0; s < 64; s++) {
        if (unsigned(p.board[s]) > 6) return fail("piece code out of range");
        if (unsigned(p.color[s]) > 2) return fail("colour code out of range");
        if (p.slotOf[s] < -1 || p.slotOf[s] > 31) return fail("slot out of range");
    }
    for (int i = 0; i < 32; i++)
        if (p.slotSquare[i] < -1 || p.slotSquare[i] > 63) return fail("slot square out of range");
    if (p.firstSlot[0] != 0 || p.firstSlot[1] != 16) return fail("first slots");
    if (p.lastSlot[0] < 0 || p.lastSlot[0] > 15 || p.lastSlot[1] < 16 || p.lastSlot[1] > 31)
        return fail("last slots");
    if (unsigned(p.side) > 1 || p.xside != 1 - p.side) return fail("side to move");
    if (unsigned(p.castleRights) > 15) return fail("castling rights");
    if (unsigned(p.kingSquare[0]) > 63 || unsigned(p.kingSquare[1]) > 63) return fail("king square range");
    if (unsigned(p.epSquare) > 63) return fail("en-passant square");
    if (p.gameTop < 0 || p.gameTop > MaxGameMoves) return fail("game length");
    if (ply < 0 || ply >= MaxPly || p.gameTop + ply > GameSlots) return fail("ply");
    if (p.castleCount[0] < 0 || p.castleCount[1] < 0 || p.castleCount[0] > 1 || p.castleCount[1] > 1)
        return fail("castling count");

    // squares and the piece list
    for (int s = 0; s < 64; s++) {
        const bool empty = p.board[s] == 0;
        if (empty != (p.color[s] == Empty) || empty != (p.slotOf[s] == -1)) return fail("empty square");
        if (empty) continue;
        const int slot = p.slotOf[s], c = p.color[s];
        if (p.slotSquare[slot] != s) return fail("slot does not point back");
        if (slot < p.firstSlot[c] || slot > p.lastSlot[c]) return fail("slot outside its colour");
        if (p.board[s] == Pawn && (SquareRow(s) == 0 || SquareRow(s) == 7)) return fail("pawn on a last row");
    }
    for (int c = 0; c < 2; c++) {
        for (int i = p.firstSlot[c]; i < p.firstSlot[c] + 16; i++) {
            const int s = p.slotSquare[i];
            if (i > p.lastSlot[c] && s != -1) return fail("slot beyond the last slot");
            if (s >= 0 && p.slotOf[s] != i) return fail("piece list");
        }
    }

    // counters
    int count[2][8] = {}, files[2][8] = {}, rows[2][8] = {}, material[2] = {};
    uint64_t key = 0;
    for (int s = 0; s < 64; s++) {
        const int t = p.board[s], c = p.color[s];
        if (t == 0) continue;
        count[c][t] += 1;
        material[c] += pieceValue[t];
        if (t == Pawn) {
            files[c][SquareFile(s)] += 1;
            rows[c][SquareRow(s)] += 1;
        }
        key ^= HashKeyTable[c * 8 + t][s];
    }
    for (int c = 0; c < 2; c++) {
        if (material[c] != p.material[c]) return fail("material");
        for (int t = 0; t < 8; t++)
            if (count[c][t] != p.pieceCount[c][t]) return fail("piece count");
        for (int f = 0; f < 8; f++)
            if (files[c][f] != p.pawnsOnFile[c][f] || rows[c][f] != p.pawnsOnRow[c][f]) return fail("pawn counters");
        if (count[c][King] != 1) return fail("one king per colour");
        if (p.board[p.kingSquare[c]] != King || p.color[p.kingSquare[c]] != c) return fail("king square");
    }

    // the sets beside the record, when they are given
    BoardSets sets{};
    for (uint8_t& q : sets.slotSquare) q = 0xff;
    for (int s = 0; s < 64; s++) {
        if (p.board[s] == 0) continue;
        const int c = p.color[s], t = p.board[s], slot = p.slotOf[s];
        sets.colour[c] |= SquareBit(s);
        sets.piece[c][t] |= SquareBit(s);
        sets.slotSquare[slot] = uint8_t(s);
        sets.slotPieces[c] |= uint64_t(c << 3 | t) << SlotNibble(slot);
    }
    if (given && std::memcmp(&sets, given, sizeof sets) != 0) return fail("board sets");

    // the key: the placement plus every null move of the current line
    for (int j = p.gameTop; j < p.gameTop + ply; j++) {
        if (p.moves[j] != 0) continue;
        const int age = p.gameTop + ply - 1 - j;   // 0 for the last move made
        const int mover = (age & 1) ? p.side : p.side ^ 1;
        key ^= HashKeyTable[mover * 8 + Pawn][0];
    }
    if (key != p.hashKey) return fail("hash key");

    // the entries past the current line are empty
    for (int i = p.gameTop + ply; i < GameSlots; i++) {
        const UndoEntry& u = p.undo[i];
        if (p.moves[i] != 0 || p.keys[i] != 0 || u.capturedSquare || u.capturedType || u.capturedSlot ||
            u.oldCastleRights)
            return fail("entries past the line");
    }
    return true;
}
