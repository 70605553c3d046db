// Command loop with start-up and shutdown, the engine's turn, the xboard
// replies, save and load, the board display and the file names.
#include "play.h"

#include <array>
#include <cstdio>

#include "genmov.h"

char programDir[1024];      // directory of the executable, with its separator
int forceMode = 0;          // 1: user moves are only recorded
int64_t timePerMove = 750;  // budget of one engine move, 1/100 s
char SaveGameName[1024];    // file of the last successful save or load

namespace {

// piece letters by colour, indexed by piece type
constexpr const char* WhiteLetters = " PNBRQK";
constexpr const char* BlackLetters = " pnbrqk";

// shading of each square: 1 for a light square (a8, h1 and their colour)
constexpr std::array<int, 64> LightSquare = [] {
    std::array<int, 64> light{};
    for (int sq = 0; sq < 64; sq++) light[sq] = (SquareRow(sq) + SquareFile(sq)) % 2 == 0;
    return light;
}();
static_assert(LightSquare[0] == 1 && LightSquare[63] == 1, "a8 and h1 are light");
static_assert(LightSquare[56] == 0 && LightSquare[7] == 0, "a1 and h8 are dark");

}  // namespace

// Full moves begun after gameTop half-moves: White's moves made so far.
int MoveNumber(int gameTop) {
    return gameTop == 0 ? 0 : (gameTop - 1) / 2 + 1;
}

// Prints the position as a diagram, rank 8 first, then the move number and
// the side to move. Empty light squares show "-", empty dark squares a blank.
void ShowBoard() {
    for (int row = 0; row < 8; row++) {
        printf("%c  ", '8' - row);
        for (int file = 0; file < 8; file++) {
            int sq = row * 8 + file;
            int type = pos.board[sq];
            char cell;
            if (type == NoPiece || pos.color[sq] == Empty)
                cell = LightSquare[sq] ? '-' : ' ';
            else
                cell = (pos.color[sq] == White ? WhiteLetters : BlackLetters)[type];
            printf("%c ", cell);
        }
        printf("\n");
    }
    printf("\n   ");
    for (int file = 0; file < 8; file++) printf("%c ", 'a' + file);
    printf("\n");
    printf("moves: %d\n", MoveNumber(pos.gameTop));
    printf("side:  %s\n", pos.side == White ? "white" : "black");
}
