// Learning tree, opening book loader and the learn file.
#include "learn.h"

#include "genmov.h"

// 1 when the king of colour stands on e1 (e8), its rook on a1 (a8) and the
// colour's queen-side right is still set; the squares between and attacks are
// not looked at. King safety and the position text share this test.
int CanCastleQueenSide(int colour) {
    const int king = colour == White ? 60 : 4;
    const int rook = colour == White ? 56 : 0;
    return pos.board[king] == King && pos.color[king] == colour && pos.board[rook] == Rook &&
           pos.color[rook] == colour && (pos.castleRights & (1 << (2 * colour))) != 0;
}

// The same for the king side: rook on h1 (h8) and the king-side right.
int CanCastleKingSide(int colour) {
    const int king = colour == White ? 60 : 4;
    const int rook = colour == White ? 63 : 7;
    return pos.board[king] == King && pos.color[king] == colour && pos.board[rook] == Rook &&
           pos.color[rook] == colour && (pos.castleRights & (1 << (2 * colour + 1))) != 0;
}
