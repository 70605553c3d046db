// What a person reads at the console: the board diagram, the help text,
// the moves-to-go table, the game's moves and the perft split.
#include "display.h"

#include <array>
#include <cstdio>

#include "game.h"
#include "genmov.h"
#include "play.h"
#include "timer.h"
#include "utils.h"

namespace {

constexpr int TestTableLength = 164;    // game lengths listed by "test"
constexpr TimeControl NoLevel{};        // the 40-move control assumed without one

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

// the help around the commands' own lines, which come from the command table
constexpr auto HelpHead = std::to_array<const char*>({
    "#  move formet(user input):                 ",
    "#          <from><to>[promote_piece]        ",
    "#    sample:                                ",
    "#          e2e4,  a6a7q                     ",
});
constexpr auto HelpTail = std::to_array<const char*>({
    "#  run undo xboard (winboard):                         ",
    "#        xboard -fcp ./tolvarn              ",
    "#        winboard -fd -fcp tolvarn          ",
    "#  prog. search  output format:             ",
    "#        depth  score  time(1/100sec.)  pos/sec   pv-line         ",
    "#  about:                                   ",
    "#       tolvarn  ",
    "#       README.md  ",
    "#       the project's issue tracker  ",
});

}  // namespace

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
    printf("moves: %d\n", MoveNumber(GamePlies()));
    printf("side:  %s\n", pos.side == White ? "white" : "black");
}

void PrintHelp(std::span<const char* const> commandLines) {
    for (const char* line : HelpHead) printf("%s\n", line);
    for (const char* line : commandLines) printf("%s\n", line);
    for (const char* line : HelpTail) printf("%s\n", line);
}

// For each game length the moves to go of the 40-move control, an arrow
// where a control begins.
void PrintMovesToGoTable() {
    for (int n = 0; n < TestTableLength; n++) {
        if (n == 0 || MoveNumber(n) % AssumedControlMoves == 0) printf("   ---->");
        printf("(%d)%d ", n, MovesToGo(MoveNumber(n), NoLevel));
    }
    printf("\n");
}

void PrintGameMoves() {
    char text[8];
    for (int i = 0; i < GamePlies(); i++) printf("%s ", FormatMove(GameMove(i), text));
    printf("\n");
}

void PrintPerft(int depth) {
    static PerftCount split[MaxPerftSplit];
    const int count = PerftSplit(gameBoard, depth, 1, split);
    uint64_t total = 0;
    for (int i = 0; i < count; i++) {
        printf("%s: %llu\n", FormatMove(split[i].move, nullptr), static_cast<unsigned long long>(split[i].nodes));
        total += split[i].nodes;
    }
    printf("\nNodes searched: %llu\n\n", static_cast<unsigned long long>(total));
    fflush(stdout);
}
