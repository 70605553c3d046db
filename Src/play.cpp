// Command loop with start-up and shutdown, the engine's turn, the xboard
// replies, save and load, the board display and the file names.
#include "play.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio.h"
#include "genmov.h"
#include "hash.h"
#include "input.h"
#include "learn.h"
#include "property.h"
#include "score.h"
#include "search.h"
#include "timer.h"
#include "utils.h"

char programDir[1024];      // directory of the executable, with its separator
int forceMode = 0;          // 1: user moves are only recorded
int64_t timePerMove = 750;  // budget of one engine move, 1/100 s
TimeControl timeControl{};  // the last "level"; none at start-up
char SaveGameName[1024];    // file of the last successful save or load

namespace {

constexpr int PathSize = 1024;          // every path buffer, terminator included
constexpr int PathRingSize = 8;         // paths handed out before a buffer is reused
constexpr int LineSize = InputLineChars + 1;   // a line's characters with its newline
constexpr int32_t SaveFormatVersion = 11;
constexpr int32_t UserMoveScore = 1000001;
constexpr int ResignThreshold = -10000;
constexpr int ResignStreak = 4;
constexpr int TestTableLength = 164;    // game lengths listed by "test"
constexpr int LowBudget = 299;          // "time" warns at or below 3 seconds
constexpr int HighBudget = 30000;       // and above 5 minutes

constexpr const char* LearnFileName = "tolvarn.lrn";
constexpr const char* ConfigFileName = "tolvarn.cfg";
constexpr const char* BookFileName = "tolvarn.bk";
constexpr const char* SaveFileName = "tolvarn_save_game.dat";

char pathRing[PathRingSize][PathSize];  // buffers handed out by MakeFilePath
int pathRingIndex = -1;                 // slot of the last path made
int instanceCheck = 0;                  // pre_inst_detect result, read at shutdown
int keepDamagedLearnFile = 0;           // 1: a damaged learn file stays; no write at shutdown

constexpr TimeControl NoLevel{};        // the 40-move control assumed without one
int32_t clockAtTime = 0;                // the engine's clock as the last "time" gave it
int clockGameTop = -1;                  // gameTop at that "time", -1 once a search used it
int analyzing = 0;                      // 1 between "analyze" and "exit"
int analysisDue = 0;                    // 1 when a command came since the last analysis

// The moves kept for redo, entries gameTop .. gameLength-1, as "undo" took
// them back (or a load brought them). The same entries of the record are
// scratch space for every trial move at ply 0, so they are put back from
// here after each command.
Move redoMoves[GameSlots];

Position liveCopy;     // the record while a loaded file is checked
Position candidate;    // the record read from a save-game file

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

// built-in test positions of "deb", numbered from 1
constexpr std::array<const char*, 10> DebugPositions = {
    "r4rk1/4Rp2/6p1/1p1p1bNp/p1qP3P/2P1Q3/P4PP1/4R1K1 b - - 0 0",
    "r1bq1r1k/ppp2pp1/2nbp2p/6NQ/3P4/2PB4/P1P2PPP/R1B2RK1 b - - 0 12",
    "2r2b1r/p1qk1ppp/2p1pn2/1B6/Pp6/4PP2/1PQB1P1P/2R2RK1 w - - 0 16 ",
    "r5k1/7p/1Rp2rp1/2Pp4/P2Qp3/4PqP1/3R1P1P/6K1 w - - 0 38",
    "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2",
    "rnbqkbnr/ppp1pppp/8/8/2pP4/8/PP2PPPP/RNBQKBNR w KQkq - 0 3",
    "r1b1kb1r/ppp1n3/3q4/4pp2/4Q1p1/3B4/PPPP1PP1/R1B1NRK1 w kq - 0 15",
    "4b3/2R3B1/5P2/pk5p/2p2r1P/P1K5/1P6/8 w - - 0 63",
    "r3kb1r/ppp1pppp/2n2n2/q7/2BP2b1/2N5/PPP1NPPP/R1BQK2R w KQkq - 5 7 ",
    "r3kb1r/ppp1pppp/2n2n2/q4b2/2BP4/2N2P2/PPP1N1PP/R1BQK2R w KQkq - 1 8 ",
};

constexpr std::array<const char*, 24> HelpLines = {
    "#  move formet(user input):                 ",
    "#          <from><to>[promote_piece]        ",
    "#    sample:                                ",
    "#          e2e4,  a6a7q                     ",
    "#  <quit>            - exit and save learn. ",
    "#  <undo>            - go to back           ",
    "#  <redo>            - ---                  ",
    "#  <new>             - new game             ",
    "#  <force>           - for input moves      ",
    "#  <st> <second>     - time per. move       ",
    "#  <go>              - get move             ",
    "#  <setboard>  <fen_pos> - put position     ",
    "#  <pos>             - show position        ",
    "#  <getmoves>        - print all moves      ",
    "#  <save> [file], <load> [file] - save(load) game in binary format ",
    "#  run undo xboard (winboard):                         ",
    "#        xboard -fcp ./tolvarn              ",
    "#        winboard -fd -fcp tolvarn          ",
    "#  prog. search  output format:             ",
    "#        depth  score  time(1/100sec.)  pos/sec   pv-line         ",
    "#  about:                                   ",
    "#       tolvarn  ",
    "#       README.md  ",
    "#       the project's issue tracker  ",
};

// ---------------------------------------------------------------------------
// line splitting

bool IsSeparator(char c) { return c == ' ' || c == '\n'; }

// Copies the next token at *cursor into out (which holds a whole line) and
// moves the cursor past it; false when the line has no more tokens.
bool NextToken(const char*& cursor, char* out) {
    while (*cursor && IsSeparator(*cursor)) cursor++;
    if (!*cursor) return false;
    int length = 0;
    while (*cursor && !IsSeparator(*cursor) && length < LineSize) out[length++] = *cursor++;
    out[length] = 0;
    return true;
}

void ReportUnknown(const char* token) { fprintf(stderr, "# unknow: %s\n", token); }

// ---------------------------------------------------------------------------
// numbers of "st", "time" and "deb"

// Seconds with an optional fraction ("2", "2.5", ".5") as hundredths, cut
// toward zero. The digits are read exactly (2.3 is 230, not 229.99...).
// Signs, exponents and budgets beyond a year are refused.
bool ParseSeconds(const char* text, int64_t* hundredths) {
    constexpr int64_t LongestBudget = int64_t(365) * 24 * 3600 * 100;
    int64_t whole = 0, fraction = 0;
    int digits = 0, fractionDigits = 0;
    bool dot = false;
    for (const char* c = text; *c; c++) {
        if (*c == '.' && !dot) {
            dot = true;
        } else if (*c >= '0' && *c <= '9') {
            digits++;
            if (!dot) {
                whole = whole * 10 + (*c - '0');
                if (whole * 100 > LongestBudget) return false;
            } else if (fractionDigits < 2) {
                fraction = fraction * 10 + (*c - '0');
                fractionDigits++;
            }
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    if (fractionDigits == 1) fraction *= 10;
    const int64_t value = whole * 100 + fraction;
    if (value > LongestBudget) return false;
    *hundredths = value;
    return true;
}

// A decimal integer with an optional sign that fits a 32-bit int.
bool ParseInt32(const char* text, int32_t* out) {
    const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;
    for (const char* c = digits; *c; c++)
        if (*c < '0' || *c > '9') return false;
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    if (errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    *out = int32_t(value);
    return true;
}

// ---------------------------------------------------------------------------
// the kept redo moves

// Puts the kept redo moves back into moves[gameTop .. gameLength-1] and
// clears the entries above them, after trial moves may have used them.
void SyncRedoMoves() {
    for (int i = pos.gameTop; i < GameSlots; i++) pos.moves[i] = i < pos.gameLength ? redoMoves[i] : 0;
}

// Whether move is legal in the current position: its own text reads back
// as the same move. Runs the legality filter at ply 0, so moves[gameTop] is
// 0 afterwards.
bool MoveIsLegalHere(Move move) {
    ply = 0;
    char text[8];
    Move parsed = 0;
    return ParseMove(FormatMove(move, text), &parsed) && parsed == move;
}

// Appends the move to the game (InsertMoveInGame gives up the redo moves
// itself) and leaves the record's redo entries in step with the kept copy.
int RecordMove(Move move, int32_t score) {
    int done = InsertMoveInGame(move, score);
    SyncRedoMoves();
    return done;
}

void UndoMove() {
    if (pos.gameTop < 1) return;
    Move move = pos.moves[pos.gameTop - 1];
    // UnmakeMove takes back the entry gameTop + ply - 1
    pos.gameTop--;
    ply = 1;
    UnmakeMove(move);
    ply = 0;
    pos.moves[pos.gameTop] = move;
    redoMoves[pos.gameTop] = move;
}

void RedoMove() {
    if (pos.gameTop >= pos.gameLength) return;
    Move move = redoMoves[pos.gameTop];
    if (!MoveIsLegalHere(move)) return;
    pos.moves[pos.gameTop] = 0;
    MakeMove(move);
    pos.gameTop++;
    ply = 0;
}

// ---------------------------------------------------------------------------
// save and load

// The message of a file error (format, filled with the path where it names
// one), then the line with the path and the system's reason for error.
void ReportFailure(const char* format, const char* path, int error) {
    fprintf(stderr, format, path);
    ReportFileError(path, error);
}

void CopyName(char* target, const char* name) {
    if (target != name) memmove(target, name, strlen(name) + 1);
}

// Writes the record as the file's one whole new version, as the learn
// file is written: a save that fails leaves the old file as it was.
void SaveGame(const char* name) {
    SyncRedoMoves();  // the file keeps the redo moves
    pos.formatVersion = SaveFormatVersion;
    if (WriteWholeFile(name, &pos, sizeof pos)) {
        CopyName(SaveGameName, name);
        return;
    }
    ReportFailure("# error write file %s \n", name, errno);
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// Board, piece list, counters, kings, key and the small fields of the
// record: every value within its range and every invariant of the board
// holding, checked without indexing any array by an unchecked field.
bool PlacementIsSound(const Position& p) {
    if (p.firstSlot[White] != 0 || p.firstSlot[Black] != 16) return false;
    for (int c = White; c <= Black; c++)
        if (!InRange(p.lastSlot[c], p.firstSlot[c], p.firstSlot[c] + 15)) return false;
    for (int slot = 0; slot < 32; slot++)
        if (!InRange(p.slotSquare[slot], -1, 63)) return false;

    int32_t count[2][8] = {}, material[2] = {}, onFile[2][8] = {}, onRow[2][8] = {};
    uint64_t key = 0;
    for (int sq = 0; sq < 64; sq++) {
        int type = p.board[sq], colour = p.color[sq], slot = p.slotOf[sq];
        if (!InRange(type, NoPiece, King)) return false;
        if (type == NoPiece) {
            if (colour != Empty || slot != -1) return false;
            continue;
        }
        if (colour != White && colour != Black) return false;
        if (!InRange(slot, p.firstSlot[colour], p.lastSlot[colour])) return false;
        if (p.slotSquare[slot] != sq) return false;
        // no pawn on a last row, as FEN setup refuses it: the generators
        // need a square in front of every pawn
        if (type == Pawn && (SquareRow(sq) == 0 || SquareRow(sq) == 7)) return false;
        count[colour][type]++;
        material[colour] += pieceValue[type];
        if (type == Pawn) {
            onFile[colour][SquareFile(sq)]++;
            onRow[colour][SquareRow(sq)]++;
        }
        key ^= HashKeyTable[colour * 8 + type][sq];
    }
    for (int slot = 0; slot < 32; slot++) {
        int sq = p.slotSquare[slot], colour = slot < 16 ? White : Black;
        if (sq == -1) continue;
        if (slot > p.lastSlot[colour] || p.slotOf[sq] != slot) return false;
    }
    if (memcmp(count, p.pieceCount, sizeof count) != 0 || memcmp(material, p.material, sizeof material) != 0 ||
        memcmp(onFile, p.pawnsOnFile, sizeof onFile) != 0 || memcmp(onRow, p.pawnsOnRow, sizeof onRow) != 0)
        return false;
    for (int c = White; c <= Black; c++) {
        if (count[c][King] != 1 || !InRange(p.kingSquare[c], 0, 63)) return false;
        if (p.board[p.kingSquare[c]] != King || p.color[p.kingSquare[c]] != c) return false;
        if (!InRange(p.castleCount[c], 0, 1)) return false;
    }
    if (!InRange(p.castleRights, 0, 15) || !InRange(p.side, White, Black) || p.xside != 1 - p.side) return false;
    if (!InRange(p.epSquare, 0, 63) || p.padding != 0) return false;
    return p.hashKey == key;
}

// A move word that the generators or ParseMove can produce.
bool MoveWordIsWellFormed(Move move) {
    if ((move & 0x07ff8000u) != 0) return false;
    int piece = MovePiece(move);
    if (IsPromotion(move)) {
        if (!InRange(piece, Knight, Queen) || IsCastle(move) || IsEnPassant(move)) return false;
    } else if (!InRange(piece, Pawn, King)) {
        return false;
    }
    if (IsEnPassant(move) && (!IsCapture(move) || piece != Pawn || IsPromotion(move))) return false;
    if (IsCastle(move))
        return move == WhiteKingSideCastle || move == WhiteQueenSideCastle || move == BlackKingSideCastle ||
               move == BlackQueenSideCastle;
    return MoveFrom(move) != MoveTo(move);
}

// The game-record fields: counters, move words and undo entries in range,
// and the entries above gameTop as the record keeps them between moves.
bool GameRecordInRange(const Position& p) {
    if (p.formatVersion != SaveFormatVersion) return false;
    if (!InRange(p.gameTop, 0, MaxGameMoves) || !InRange(p.gameLength, p.gameTop, MaxGameMoves)) return false;
    for (int i = 0; i < p.gameLength; i++)
        if (!MoveWordIsWellFormed(p.moves[i])) return false;
    for (int i = 0; i < GameSlots; i++) {
        const UndoEntry& u = p.undo[i];
        if (i >= p.gameTop) {
            if (p.keys[i] != 0 || u.capturedSquare || u.capturedType || u.capturedSlot || u.oldCastleRights)
                return false;
        } else if (!InRange(u.capturedSquare, 0, 63) || !InRange(u.capturedType, NoPiece, Queen) ||
                   !InRange(u.capturedSlot, 0, 31) || !InRange(u.oldCastleRights, 0, 15)) {
            return false;
        }
    }
    return true;
}

// Just the placement arrays, to check the preconditions of the PlacePiece
// and RemovePiece calls an UnmakeMove would make, before it makes them.
struct Placement {
    int32_t board[64], color[64], slotOf[64], slotSquare[32];
};

bool TakeOff(Placement& pl, int type, int colour, int sq, int* slot) {
    if (!InRange(sq, 0, 63)) return false;
    int s = pl.slotOf[sq];
    if (pl.board[sq] != type || pl.color[sq] != colour || !InRange(s, 0, 31) || pl.slotSquare[s] != sq) return false;
    pl.board[sq] = NoPiece;
    pl.color[sq] = Empty;
    pl.slotOf[sq] = -1;
    pl.slotSquare[s] = -1;
    *slot = s;
    return true;
}

bool PutOn(Placement& pl, int type, int colour, int sq, int slot) {
    if (!InRange(sq, 0, 63) || !InRange(slot, pos.firstSlot[colour], pos.lastSlot[colour])) return false;
    if (pl.board[sq] != NoPiece || pl.slotOf[sq] != -1 || pl.slotSquare[slot] != -1) return false;
    if (type == Pawn && (SquareRow(sq) == 0 || SquareRow(sq) == 7)) return false;
    pl.board[sq] = type;
    pl.color[sq] = colour;
    pl.slotOf[sq] = slot;
    pl.slotSquare[slot] = sq;
    return true;
}

// Whether UnmakeMove(move) with the undo entry u can run on the record
// without breaking a precondition of PlacePiece or RemovePiece.
bool UnmakeIsSafe(Move move, const UndoEntry& u) {
    Placement pl;
    memcpy(pl.board, pos.board, sizeof pl.board);
    memcpy(pl.color, pos.color, sizeof pl.color);
    memcpy(pl.slotOf, pos.slotOf, sizeof pl.slotOf);
    memcpy(pl.slotSquare, pos.slotSquare, sizeof pl.slotSquare);
    int mover = pos.xside;  // the colour that made the move
    int to = MoveTo(move), from = MoveFrom(move), newType = MovePiece(move);
    int type = IsPromotion(move) ? Pawn : newType;
    int slot = -1, rookSlot = -1;
    if (!TakeOff(pl, newType, mover, to, &slot)) return false;
    if (IsCapture(move)) {
        int square = IsEnPassant(move) ? to - pawnStep[mover] : to;
        if (u.capturedSquare != square || !InRange(u.capturedType, Pawn, Queen)) return false;
        if (IsEnPassant(move) && u.capturedType != Pawn) return false;
        if (!PutOn(pl, u.capturedType, 1 - mover, square, u.capturedSlot)) return false;
    } else if (u.capturedSquare || u.capturedType || u.capturedSlot) {
        return false;
    }
    if (IsCastle(move)) {
        if ((mover == White) != (move == WhiteKingSideCastle || move == WhiteQueenSideCastle)) return false;
        if (pos.castleCount[mover] < 1) return false;
        bool kingSide = (move & MoveKingSide) != 0;
        int rookNow = kingSide ? from + 1 : from - 1, rookHome = kingSide ? from + 3 : from - 4;
        if (!TakeOff(pl, Rook, mover, rookNow, &rookSlot) || !PutOn(pl, Rook, mover, rookHome, rookSlot))
            return false;
    }
    return PutOn(pl, type, mover, from, slot);
}

// The en-passant square of a set-up position as FEN setup accepts it.
bool EpSquareIsSound() {
    int e = pos.epSquare;
    if (e == 0) return true;
    if (SquareRow(e) != (pos.side == White ? 2 : 5)) return false;
    int pawnSquare = e - pawnStep[pos.side], fromSquare = e + pawnStep[pos.side];
    return pos.board[pawnSquare] == Pawn && pos.color[pawnSquare] == pos.xside && pos.board[e] == NoPiece &&
           pos.board[fromSquare] == NoPiece;
}

// Checks the record now in pos, read from a file: the fields in range, the
// board invariants, and the whole game, taken back to its set-up position
// and replayed move by move (redo moves included), giving the record byte
// for byte. Leaves pos changed; the caller restores or keeps it.
bool LoadedRecordIsSound() {
    if (!GameRecordInRange(pos) || !PlacementIsSound(pos) || !BoardIsOk()) return false;
    const int top = pos.gameTop, length = pos.gameLength;
    // back to the set-up position
    for (int i = top - 1; i >= 0; i--) {
        if (!UnmakeIsSafe(pos.moves[i], pos.undo[i])) return false;
        pos.gameTop = i;
        ply = 1;
        UnmakeMove(pos.moves[i]);
        ply = 0;
    }
    if (!PlacementIsSound(pos) || pos.castleCount[White] || pos.castleCount[Black]) return false;
    if (pos.hashKey != pos.startKey || !EpSquareIsSound() || !BoardIsOk()) return false;
    // forward through the game and the redo moves, then back to gameTop
    for (int i = 0; i < length; i++) {
        Move move = candidate.moves[i];
        if (!MoveIsLegalHere(move)) return false;
        pos.moves[i] = 0;
        MakeMove(move);
        ply = 0;
        pos.gameTop = i + 1;
    }
    for (int i = length - 1; i >= top; i--) {
        pos.gameTop = i;
        ply = 1;
        UnmakeMove(pos.moves[i]);
        ply = 0;
    }
    for (int i = top; i < length; i++) pos.moves[i] = candidate.moves[i];
    return memcmp(&pos, &candidate, sizeof pos) == 0;
}

void LoadGame(const char* name) {
    FILE* file = fopen(name, "rb");
    if (!file) {
        ReportFailure("# error open file %s \n", name, errno);
        return;
    }
    size_t got = fread(&candidate, sizeof candidate, 1, file);
    const int readError = ferror(file) ? errno : 0;
    fclose(file);
    if (readError != 0) {
        ReportFailure("# error open file %s \n", name, readError);
        return;
    }
    bool accepted = false;
    if (got == 1 && candidate.formatVersion == SaveFormatVersion) {
        // a 0 among the redo moves (a trial move cleared it before the save)
        // ends them there; entries above the redo moves carry nothing, and
        // the record keeps them 0
        if (InRange(candidate.gameTop, 0, MaxGameMoves) &&
            InRange(candidate.gameLength, candidate.gameTop, MaxGameMoves)) {
            for (int i = candidate.gameTop; i < candidate.gameLength; i++)
                if (candidate.moves[i] == 0) candidate.gameLength = i;
            for (int i = candidate.gameLength; i < GameSlots; i++) candidate.moves[i] = 0;
        }
        memcpy(&liveCopy, &pos, sizeof pos);
        memcpy(&pos, &candidate, sizeof pos);
        accepted = LoadedRecordIsSound();
        if (!accepted) memcpy(&pos, &liveCopy, sizeof pos);
        ply = 0;
    }
    if (!accepted) {
        fprintf(stderr, "# error open file %s \n", name);
        return;
    }
    for (int i = pos.gameTop; i < pos.gameLength; i++) redoMoves[i] = pos.moves[i];
    CopyName(SaveGameName, name);
}

// ---------------------------------------------------------------------------
// console replies

void PrintHelp() {
    for (const char* line : HelpLines) printf("%s\n", line);
}

void PrintMovesToGoTable() {
    for (int n = 0; n < TestTableLength; n++) {
        if (n == 0 || MoveNumber(n) % AssumedControlMoves == 0) printf("   ---->");
        printf("(%d)%d ", n, MovesToGo(MoveNumber(n), NoLevel));
    }
    printf("\n");
}

void PrintGameMoves() {
    char text[8];
    for (int i = 0; i < pos.gameTop; i++) printf("%s ", FormatMove(pos.moves[i], text));
    printf("\n");
}

// "time N": the budget from the engine's clock. The engine's own moves are
// taken to be the full moves begun, which is right when "time" comes before
// the opponent's move, as GUIs send it; BudgetForSearch mends the count when
// the engine moves in this very position. Without a level the warnings tell
// the budget.
void SetBudgetFromClock(int32_t clock) {
    timePerMove = MoveBudget(clock, MoveNumber(pos.gameTop), timeControl);
    clockAtTime = clock;
    clockGameTop = pos.gameTop;
    if (timeControl.known) return;
    if (timePerMove <= LowBudget) fprintf(stderr, "# warning:  time is < 3 sec \n");
    if (timePerMove > HighBudget) fprintf(stderr, "# warning:  time is > 5 min \n");
}

// At the start of the engine's search: when "time" came in the position the
// engine now moves in, its own moves are those of the side to move, half the
// half-moves played (for the side that moved second one fewer than the full
// moves begun). The clock serves one search.
void BudgetForSearch() {
    if (clockGameTop == pos.gameTop) timePerMove = MoveBudget(clockAtTime, pos.gameTop / 2, timeControl);
    clockGameTop = -1;
}

// Minutes with an optional fraction, or minutes:seconds, as hundredths.
bool ParseBaseTime(const char* text, int64_t* hundredths) {
    char minutes[LineSize + 1];
    const char* colon = strchr(text, ':');
    size_t length = colon ? size_t(colon - text) : strlen(text);
    memcpy(minutes, text, length);
    minutes[length] = 0;
    int64_t wholeMinutes = 0, seconds = 0;
    if (!ParseSeconds(minutes, &wholeMinutes)) return false;
    if (colon && !ParseSeconds(colon + 1, &seconds)) return false;
    *hundredths = wholeMinutes * 60 + seconds;
    return true;
}

// "level MPS BASE INC": moves per session (0: the whole game), base time
// and increment in seconds. A level that cannot be read changes nothing.
// The base is the clock until a "time" tells it, so that a console user
// who never sends one gets budgets from the control.
bool ReadLevel(const char*& cursor) {
    char moves[LineSize + 1], base[LineSize + 1], increment[LineSize + 1];
    int32_t perSession = 0;
    TimeControl control{1, 0, 0, 0};
    if (!NextToken(cursor, moves) || !NextToken(cursor, base) || !NextToken(cursor, increment)) return false;
    if (!ParseInt32(moves, &perSession) || perSession < 0 || !ParseBaseTime(base, &control.base) ||
        !ParseSeconds(increment, &control.increment))
        return false;
    control.movesPerSession = perSession;
    timeControl = control;
    SetBudgetFromClock(int32_t(control.base < INT32_MAX ? control.base : INT32_MAX));
    return true;
}

// "sd N": no iteration deeper than N (N from 1), until "new".
bool ReadDepthLimit(const char*& cursor) {
    char argument[LineSize + 1];
    int32_t depth = 0;
    if (!NextToken(cursor, argument) || !ParseInt32(argument, &depth) || depth < 1) return false;
    searchMaxDepth = depth < MaxIterationDepth ? depth : MaxIterationDepth;
    return true;
}

// "hint": the reply the last search expects, when the game has followed its
// line up to now and the move is legal here.
void PrintHint() {
    if (savedStartKey != pos.startKey) return;
    for (int i = 0; i < pos.gameTop; i++)
        if (bestLine[i] != pos.moves[i]) return;
    Move reply = bestLine[pos.gameTop];
    char text[8];
    if (reply != 0 && MoveIsLegalHere(reply)) printf("Hint: %s\n", FormatMove(reply, text));
}

// One analysis: the current position searched without a clock until input
// comes, every new best line printed, no move played and nothing learned.
void Analyse() {
    analysisDue = 0;
    searchAnalysis = 1;
    InputWatch(WatchAnalysis);
    Move move = 0;
    SearchRoot(&move);
    InputWatch(WatchSearch);
    searchAnalysis = 0;
    ply = 0;
    SyncRedoMoves();
}

void SetDebugPosition(const char* argument) {
    int32_t number = 0;
    bool digits = *argument != 0;
    for (const char* c = argument; *c; c++) digits = digits && *c >= '0' && *c <= '9';
    if (!digits || !ParseInt32(argument, &number) || !InRange(number, 1, int(DebugPositions.size())) ||
        !SetFenPosition(DebugPositions[number - 1]))
        fprintf(stderr, "#error\n");
}

}  // namespace

int RunCommand(const char* line) {
    static char command[LineSize + 1], argument[LineSize + 1];
    const char* cursor = line;
    if (!NextToken(cursor, command)) return 0;
    // under analysis every command but "." starts the analysis again
    if (strcmp(command, ".") != 0) analysisDue = 1;
    if (strcmp(command, "quit") == 0) return 1;
    if (strstr(command, "help")) {
        PrintHelp();
        return 0;
    }
    if (strcmp(command, "xboard") == 0) {
        printf("feature setboard=1\nfeature done=1\nfeature sigint=0\nfeature sigterm=0\n");
        return 0;
    }
    if (strcmp(command, "st") == 0) {
        int64_t budget = 0;
        if (NextToken(cursor, argument) && ParseSeconds(argument, &budget)) {
            timePerMove = budget;
            clockGameTop = -1;   // no earlier clock overrides it
        } else {
            ReportUnknown(command);
        }
        return 0;
    }
    if (strcmp(command, "time") == 0) {
        int32_t clock = 0;
        if (NextToken(cursor, argument) && ParseInt32(argument, &clock))
            SetBudgetFromClock(clock);
        else
            ReportUnknown(command);
        return 0;
    }
    if (strcmp(command, "force") == 0) {
        forceMode = 1;
        return 0;
    }
    if (strcmp(command, "undo") == 0) {
        UndoMove();
        return 0;
    }
    if (strcmp(command, "redo") == 0) {
        RedoMove();
        return 0;
    }
    if (strcmp(command, "new") == 0) {
        SetFenPosition(InitialFen);
        forceMode = 0;
        searchMaxDepth = MaxIterationDepth;
        return 0;
    }
    if (strcmp(command, "protover") == 0) {
        // what the engine answers beyond the protocol's defaults, then the end
        printf("feature ping=1\nfeature analyze=1\nfeature myname=\"tolvarn %s\"\nfeature done=1\n", TV_VERSION);
        return 0;
    }
    if (strcmp(command, "deb") == 0) {
        SetDebugPosition(NextToken(cursor, argument) ? argument : "");
        return 0;
    }
    if (strcmp(command, "setboard") == 0) {
        // the rest of the line up to its newline; a refused text falls through,
        // and so does one too long for the buffer (no FEN text is that long)
        while (*cursor == ' ') cursor++;
        size_t length = strcspn(cursor, "\n");
        if (length > 0 && length < sizeof argument) {
            memcpy(argument, cursor, length);
            argument[length] = 0;
            if (SetFenPosition(argument)) return 0;
        }
    }
    Move move = 0;
    if (ParseMove(command, &move) && RecordMove(move, UserMoveScore)) {
        if (!forceMode && !analyzing) EngineMove(0);
        return 0;
    }
    if (strcmp(command, "go") == 0) {
        analyzing = 0;
        EngineMove(1);
        return 0;
    }
    if (strcmp(command, "pos") == 0) {
        ShowBoard();
        return 0;
    }
    if (strcmp(command, "load") == 0 || strcmp(command, "save") == 0) {
        const char* name = NextToken(cursor, argument) ? argument : SaveGameName;
        if (command[0] == 'l')
            LoadGame(name);
        else
            SaveGame(name);
        return 0;
    }
    if (strcmp(command, "score") == 0) {
        ScoreInit();
        Evaluate(-1000000, 1000000);
        return 0;
    }
    if (strcmp(command, "getmoves") == 0) {
        PrintGameMoves();
        return 0;
    }
    if (strcmp(command, "test") == 0) {
        PrintMovesToGoTable();
        return 0;
    }
    if (strcmp(command, "level") == 0) {
        if (!ReadLevel(cursor)) ReportUnknown(command);
        return 0;
    }
    if (strcmp(command, "otim") == 0) return 0;  // the opponent's clock is no concern of ours
    if (strcmp(command, "sd") == 0) {
        if (!ReadDepthLimit(cursor)) ReportUnknown(command);
        return 0;
    }
    if (strcmp(command, "remove") == 0) {
        // the engine's last reply and the user's move before it, as two "undo"
        UndoMove();
        SyncRedoMoves();
        UndoMove();
        return 0;
    }
    if (strcmp(command, "ping") == 0) {
        // the loop runs commands in order, so every earlier one is done
        if (NextToken(cursor, argument))
            printf("pong %s\n", argument);
        else
            ReportUnknown(command);
        return 0;
    }
    if (strcmp(command, "hint") == 0) {
        PrintHint();
        return 0;
    }
    if (strcmp(command, "analyze") == 0) {
        analyzing = 1;
        return 0;
    }
    if (analyzing && strcmp(command, "exit") == 0) {
        analyzing = 0;
        return 0;
    }
    if (analyzing && strcmp(command, ".") == 0) return 0;  // no status line
    ReportUnknown(command);
    return 0;
}

namespace {

// ---------------------------------------------------------------------------
// file locations

// the installed data directory, relative to the directory of the executable
#ifndef TV_DATA_DIR_FROM_BIN
#define TV_DATA_DIR_FROM_BIN "../share/tolvarn/"
#endif

// the longest name joined to a directory of the lookup
constexpr size_t LongestFileName = sizeof "tolvarn_save_game.dat" - 1;

char dataDir[PathSize];   // where tolvarn.cfg was found; the book is read there too
char writeDir[PathSize];  // where the learn file and the default save file go

// Puts a followed by b into dir; false when that leaves no room for the
// longest file name, so that a directory found by the lookup always fits.
bool JoinDir(char* dir, const char* a, const char* b) {
    int length = snprintf(dir, PathSize, "%s%s", a, b);
    return length >= 0 && size_t(length) + LongestFileName < PathSize;
}

bool HoldsConfig(const char* dir) { return access(MakeFilePath(dir, ConfigFileName), F_OK) == 0; }

// The empty directory is the working directory.
bool IsWritableDir(const char* dir) { return access(dir[0] ? dir : ".", W_OK | X_OK) == 0; }

// The directory of the real executable, symlinks resolved, with its "/".
bool RealExecutableDir(char* dir) {
    char target[PathSize];
    ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0 || length >= ssize_t(sizeof target) - 1) return false;
    target[length] = 0;
    char* cut = strrchr(target, '/');
    if (!cut) return false;
    cut[1] = 0;
    return JoinDir(dir, target, "");
}

// Finds the directory of tolvarn.cfg: the program directory of the start
// path; when that holds none (a start by bare name from PATH, or through a
// symlink elsewhere), the directory of the real executable, then the data
// directory installed beside it. When none holds the file, the program
// directory, where it is then reported missing.
void FindDataDir() {
    char exeDir[PathSize], installed[PathSize];
    const char* found = programDir;
    if (!HoldsConfig(programDir) && RealExecutableDir(exeDir)) {
        if (HoldsConfig(exeDir))
            found = exeDir;
        else if (JoinDir(installed, exeDir, TV_DATA_DIR_FROM_BIN) && HoldsConfig(installed))
            found = installed;
    }
    CopyName(dataDir, found);
}

// Makes $XDG_DATA_HOME/tolvarn/, else ~/.local/share/tolvarn/, in dir,
// creating each missing part private to the user; false when there is no
// home or the directory cannot be made or written.
bool MakeUserDir(char* dir) {
    const char* xdg = getenv("XDG_DATA_HOME");
    bool fits;
    if (xdg && xdg[0] == '/') {
        fits = JoinDir(dir, xdg, "/tolvarn/");
    } else {
        const char* home = getenv("HOME");
        if (!home || !home[0]) {
            const passwd* user = getpwuid(getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || !home[0]) return false;
        fits = JoinDir(dir, home, "/.local/share/tolvarn/");
    }
    if (!fits) return false;
    for (char* part = dir + 1; *part; part++) {
        if (*part != '/') continue;
        *part = 0;
        bool made = mkdir(dir, 0700) == 0 || errno == EEXIST;
        *part = '/';
        if (!made) return false;
    }
    return IsWritableDir(dir);
}

// The learn file and the default save file go beside the configuration
// when that directory is writable, else into the per-user directory.
void ChooseWriteDir() {
    if (IsWritableDir(dataDir) || !MakeUserDir(writeDir)) CopyName(writeDir, dataDir);
}

// ---------------------------------------------------------------------------
// start-up and shutdown

// A learn file that reads and holds at least one record.
bool LearnFileUsable(const char* path, int* read) {
    *read = LearnFileRead(path);
    return *read && LearnEntryCount() > 0;
}

// Reads the learn file into the tree; false, with the tree emptied and the
// start-up line written, when it gives nothing to use: missing, unreadable,
// damaged, or without a single record (the book is then read). A damaged
// file is first kept under the name with ".bad" appended, so that the
// shutdown cannot write over it; where it cannot be kept, the shutdown
// leaves it alone.
bool ReadLearnFile(const char* path) {
    int read = 0;
    if (LearnFileUsable(path, &read)) return true;
    const int error = read ? 0 : errno;
    const int rejected = LearnFileRejected();
    LearnClear();
    fprintf(stderr, "# learn file notfound, load book-file \n");
    if (rejected) {
        char kept[PathSize + 8];
        if (KeepFileAs(path, ".bad", kept, sizeof kept)) {
            fprintf(stderr, "# %s: damaged, kept as %s\n", path, kept);
        } else {
            fprintf(stderr, "# %s: damaged, left as it is and not written at the end: %s\n", path,
                    strerror(errno));
            keepDamagedLearnFile = 1;
        }
    } else if (error != 0 && error != ENOENT) {
        ReportFileError(path, error);
    }
    return false;
}

// Reads the learn file where it is written. In the per-user directory that
// holds none yet, the one beside the configuration is read instead (only
// read: a damaged one there is not ours to keep aside).
bool ReadLearnFiles() {
    const char* own = MakeFilePath(writeDir, LearnFileName);
    if (strcmp(writeDir, dataDir) != 0 && access(own, F_OK) != 0) {
        int read = 0;
        if (LearnFileUsable(MakeFilePath(dataDir, LearnFileName), &read)) return true;
        LearnClear();
    }
    return ReadLearnFile(own);
}

void StartUp() {
    instanceCheck = pre_inst_detect();
    // a reader of standard output that goes away, or a file-size limit,
    // makes a write fail instead of ending the process
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);
    // reproducible sessions for the transcript tests: a fixed seed, a clock
    // that stands still
    if (const char* seed = getenv("TV_TEST_SEED")) searchSeed = strtoll(seed, nullptr, 10);
    if (const char* tick = getenv("TV_TEST_CLOCK")) TimerSetTestClock(strtoll(tick, nullptr, 10));
    printf("# Chess, %s, %s \n", TV_VERSION, __DATE__);
    if (instanceCheck == 1) printf("# warning: learn file write disable \n");
    if (instanceCheck == 2) printf("# warning: tolvarn(2): learn file write disable \n");
    FindDataDir();
    const char* configPath = MakeFilePath(dataDir, ConfigFileName);
    if (!PropertyLoad(configPath)) {
        ReportFailure("conf.file not found\n", configPath, errno);
        exit(1);
    }
    InitAttackTables();
    HashInit();
    ScoreInit();
    SetFenPosition(InitialFen);
    ChooseWriteDir();
    if (!ReadLearnFiles()) {
        const char* bookPath = MakeFilePath(dataDir, BookFileName);
        const BookErrorReport printError = [](int line, const char* token) {
            printf("#error: line %d, lexem %s\n", line, token);
        };
        if (!BookFileLoad(bookPath, printError)) {
            ReportFailure("book file notfound  \n", bookPath, errno);
            exit(1);
        }
    }
    CopyName(SaveGameName, MakeFilePath(writeDir, SaveFileName));
    printf("# <help> - help \n");
    printf("# move: ? \n");
}

// Writes the learn file unless another copy runs, writing is disabled or a
// damaged learn file could not be kept; a failed write ends the process
// with status 1.
void ShutDown() {
    if (instanceCheck != 0 || keepDamagedLearnFile) return;
    if (strcmp(PropertyGet("learn file write"), "disable") == 0) return;
    const char* path = MakeFilePath(writeDir, LearnFileName);
    if (!LearnFileWrite(path)) {
        ReportFailure("error write learn file\n", path, errno);
        exit(1);
    }
}

}  // namespace

// Takes the program directory from the start path: everything up to and
// including the last "/", or else the last "\", or nothing at all. 0 when
// the start path does not fit the 1024-byte buffer.
int SetProgramDir(const char* startPath) {
    if (!startPath) startPath = "";
    size_t length = strlen(startPath);
    if (length >= sizeof programDir) return 0;
    memcpy(programDir, startPath, length + 1);
    char* cut = strrchr(programDir, '/');
    if (!cut) cut = strrchr(programDir, '\\');
    if (cut)
        cut[1] = 0;
    else
        programDir[0] = 0;
    return 1;
}

// Joins dir and name in the next of eight rotating buffers, so a path stays
// valid until eight more have been made. A path that does not fit ends the
// program with status 1 rather than overflow.
char* MakeFilePath(const char* dir, const char* name) {
    pathRingIndex = (pathRingIndex + 1) % PathRingSize;
    size_t dirLength = strlen(dir), nameLength = strlen(name);
    if (dirLength + nameLength >= PathSize) {
        fprintf(stderr, "# error: path of %s is too long\n", name);
        exit(1);
    }
    char* path = pathRing[pathRingIndex];
    memcpy(path, dir, dirLength);
    memcpy(path + dirLength, name, nameLength + 1);
    return path;
}

// The whole run: start-up, the command loop until "quit" or the end of
// input, and the shutdown that writes the learn file. A search looks at the
// input as it reads its clock; in analysis the position is searched again
// whenever a command came and no line waits. A line too long for the buffer
// is refused whole, with its first word.
void CommandLoop() {
    StartUp();
    static char line[InputLineSize];
    InputWatch(WatchSearch);
    for (;;) {
        if (analyzing && analysisDue && !InputWaiting()) Analyse();
        int got = InputReadLine(line);
        if (got == InputEnd) break;
        if (got == InputRefused) {
            static char token[InputLineSize];
            const char* cursor = line;
            ReportUnknown(NextToken(cursor, token) ? token : "");
            continue;
        }
        int quit = RunCommand(line);
        SyncRedoMoves();
        // standard output gone: the session ends as at the end of input
        if (quit || ferror(stdout)) break;
    }
    ShutDown();
}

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

// The engine's turn: search, record the move with its score, show the board
// and announce the move, then the resignation test. fromGo is 1 for "go",
// which also ends force mode, and 0 for the reply to a user move.
void EngineMove(int fromGo) {
    BudgetForSearch();
    Move move = 0;
    int found = SearchRoot(&move);
    ply = 0;
    if (!found || !RecordMove(move, searchScore)) {
        // the user's move has mated the engine
        if (!found && fromGo == 0 && InCheck()) printf("congratulations!\n");
        printf("the end\n");
        return;
    }
    if (fromGo) forceMode = 0;
    ShowBoard();
    char text[8];
    printf("move %s\n", FormatMove(move, text));
    if (ResignCheck(pos.gameTop - 1, ResignThreshold) == ResignStreak) printf("computer resigns\n");
}

// Counts how many of the engine's recorded scores in a row, walking back
// two half-moves at a time from scores[index], fell while the earlier score
// was at or below threshold.
int ResignCheck(int index, int threshold) {
    int count = 0;
    for (int i = index; i > 1 && i < GameSlots && pos.scores[i] < pos.scores[i - 2] && pos.scores[i - 2] <= threshold;
         i -= 2)
        count++;
    return count;
}
