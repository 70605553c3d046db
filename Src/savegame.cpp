// Saved games: the file's own record, converted from the board and game
// record and written whole, and read back only after every field and every
// move of it has been checked. Only this file knows the layout.
#include "savegame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "fileio.h"
#include "game.h"
#include "genmov.h"
#include "places.h"
#include "play.h"
#include "utils.h"

char SaveGameName[1024];    // file of the last successful save or load

namespace {

constexpr int32_t SaveFormatVersion = 11;

// The saved-game file: fixed-width fields, little-endian, in this order.
struct SavedUndo {
    int32_t capturedSquare;
    int32_t capturedType;
    int32_t capturedSlot;
    int32_t oldCastleRights;
};

struct SavedRecord {
    int32_t formatVersion;      // SaveFormatVersion
    int32_t board[64];
    int32_t color[64];
    int32_t slotOf[64];
    int32_t slotSquare[32];
    int32_t firstSlot[2];
    int32_t lastSlot[2];
    int32_t pieceCount[2][8];
    int32_t material[2];
    int32_t pawnsOnFile[2][8];
    int32_t pawnsOnRow[2][8];
    int32_t castleRights;
    int32_t side;
    int32_t xside;
    int32_t castleCount[2];
    int32_t kingSquare[2];
    int32_t epSquare;
    int32_t padding;            // always 0
    uint64_t hashKey;
    uint64_t startKey;
    int32_t gameTop;
    int32_t gameLength;
    uint32_t moves[GameSlots];
    uint64_t keys[GameSlots];
    SavedUndo undo[GameSlots];
    int32_t scores[GameSlots];
};

static_assert(sizeof(SavedUndo) == 16);
static_assert(sizeof(SavedRecord) == SavedGameBytes);
static_assert(offsetof(SavedRecord, formatVersion) == 0);
static_assert(offsetof(SavedRecord, board) == 4);
static_assert(offsetof(SavedRecord, color) == 260);
static_assert(offsetof(SavedRecord, slotOf) == 516);
static_assert(offsetof(SavedRecord, slotSquare) == 772);
static_assert(offsetof(SavedRecord, firstSlot) == 900);
static_assert(offsetof(SavedRecord, lastSlot) == 908);
static_assert(offsetof(SavedRecord, pieceCount) == 916);
static_assert(offsetof(SavedRecord, material) == 980);
static_assert(offsetof(SavedRecord, pawnsOnFile) == 988);
static_assert(offsetof(SavedRecord, pawnsOnRow) == 1052);
static_assert(offsetof(SavedRecord, castleRights) == 1116);
static_assert(offsetof(SavedRecord, side) == 1120);
static_assert(offsetof(SavedRecord, xside) == 1124);
static_assert(offsetof(SavedRecord, castleCount) == 1128);
static_assert(offsetof(SavedRecord, kingSquare) == 1136);
static_assert(offsetof(SavedRecord, epSquare) == 1144);
static_assert(offsetof(SavedRecord, padding) == 1148);
static_assert(offsetof(SavedRecord, hashKey) == 1152);
static_assert(offsetof(SavedRecord, startKey) == 1160);
static_assert(offsetof(SavedRecord, gameTop) == 1168);
static_assert(offsetof(SavedRecord, gameLength) == 1172);
static_assert(offsetof(SavedRecord, moves) == 1176);
static_assert(offsetof(SavedRecord, keys) == 3176);
static_assert(offsetof(SavedRecord, undo) == 7176);
static_assert(offsetof(SavedRecord, scores) == 15176);

// A field in the file's byte order (little-endian) or back: the same swap.
template <typename T>
T LittleEndian(T value) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(T) == 8) return T(__builtin_bswap64(uint64_t(value)));
        else return T(__builtin_bswap32(uint32_t(value)));
    }
    return value;
}

template <typename T>
void Field(T& to, const T& from) { to = LittleEndian(from); }
template <typename T, size_t N>
void Field(T (&to)[N], const T (&from)[N]) {
    for (size_t i = 0; i < N; i++) Field(to[i], from[i]);
}
template <typename To, typename From>
void UndoField(To& to, const From& from) {
    Field(to.capturedSquare, from.capturedSquare);
    Field(to.capturedType, from.capturedType);
    Field(to.capturedSlot, from.capturedSlot);
    Field(to.oldCastleRights, from.oldCastleRights);
}

// Every field the board and the file share, either way: the position,
// and the keys and undo entries of its moves (0 past gameTop).
template <typename To, typename From>
void BoardFields(To& to, const From& from) {
    Field(to.board, from.board);
    Field(to.color, from.color);
    Field(to.slotOf, from.slotOf);
    Field(to.slotSquare, from.slotSquare);
    Field(to.firstSlot, from.firstSlot);
    Field(to.lastSlot, from.lastSlot);
    Field(to.pieceCount, from.pieceCount);
    Field(to.material, from.material);
    Field(to.pawnsOnFile, from.pawnsOnFile);
    Field(to.pawnsOnRow, from.pawnsOnRow);
    Field(to.castleRights, from.castleRights);
    Field(to.side, from.side);
    Field(to.xside, from.xside);
    Field(to.castleCount, from.castleCount);
    Field(to.kingSquare, from.kingSquare);
    Field(to.epSquare, from.epSquare);
    Field(to.hashKey, from.hashKey);
    Field(to.startKey, from.startKey);
    Field(to.gameTop, from.gameTop);
    Field(to.keys, from.keys);
    for (int i = 0; i < GameSlots; i++) UndoField(to.undo[i], from.undo[i]);
}

// The file's moves are the board's up to gameTop, then the record's redo
// moves (0 from gameLength on, as the record keeps them); its scores are
// the record's.
void ToRecord(SavedRecord& r, const Position& p, const GameRecord& g) {
    std::memset(&r, 0, sizeof r);
    r.formatVersion = LittleEndian(SaveFormatVersion);
    BoardFields(r, p);
    Field(r.gameLength, g.length);
    for (int i = 0; i < GameSlots; i++) {
        const Move m = i < p.gameTop ? p.moves[i] : g.redo[i];
        Field(r.moves[i], m);
    }
    Field(r.scores, g.scores);
}

// The board and the window of the game record a file holds (nothing set
// aside): the board's moves stop at gameTop, the rest are redo moves.
void FromRecord(Position& p, GameRecord& g, const SavedRecord& r) {
    std::memset(&p, 0, sizeof p);
    BoardFields(p, r);
    Field(g.length, r.gameLength);
    for (int i = 0; i < GameSlots; i++) {
        Move m;
        Field(m, r.moves[i]);
        (i < p.gameTop ? p.moves[i] : g.redo[i]) = m;
        (i < p.gameTop ? g.redo[i] : p.moves[i]) = 0;
    }
    Field(g.scores, r.scores);
}

Position liveCopy;          // the board while a loaded file is checked
Position candidate;         // the board of a save-game file
GameRecord candidateGame;   // the game record of a save-game file (its window; nothing set aside)
SavedRecord fileRecord;     // the record read from a save-game file
SavedRecord check;          // the loaded game saved again, for the comparison

void CopyName(char* target, const char* name) {
    if (target != name) memmove(target, name, strlen(name) + 1);
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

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

// The game fields: counters, move words and undo entries in range, and the
// entries above gameTop as the board keeps them between moves.
bool GameRecordInRange(const Position& p, const GameRecord& g) {
    if (!InRange(p.gameTop, 0, MaxGameMoves) || !InRange(g.length, p.gameTop, MaxGameMoves)) return false;
    for (int i = 0; i < g.length; i++)
        if (!MoveWordIsWellFormed(i < p.gameTop ? p.moves[i] : g.redo[i])) return false;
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
// for byte (as the file saves it again). Leaves pos changed; the caller restores or keeps it.
bool LoadedRecordIsSound() {
    const GameRecord& game = candidateGame;
    if (!GameRecordInRange(pos, game) || !PositionIsSound(pos, 0, nullptr)) return false;
    const int top = pos.gameTop, length = game.length;
    // back to the set-up position
    for (int i = top - 1; i >= 0; i--) {
        if (!UnmakeIsSafe(pos.moves[i], pos.undo[i])) return false;
        pos.gameTop = i;
        ply = 1;
        UnmakeMove(gameBoard, pos.moves[i]);
        ply = 0;
    }
    // a game longer than the record starts where its oldest moves were
    // forgotten, perhaps after castling: its castling counts may be set
    if (!PositionIsSound(pos, 0, nullptr)) return false;
    if (pos.hashKey != pos.startKey || !EpSquareIsSound()) return false;
    // forward through the game and the redo moves, then back to gameTop
    for (int i = 0; i < length; i++) {
        Move move = i < top ? candidate.moves[i] : game.redo[i];
        if (!MoveIsLegalHere(move)) return false;
        MakeMove(gameBoard, move);
        ply = 0;
        pos.gameTop = i + 1;
    }
    for (int i = length - 1; i >= top; i--) {
        pos.gameTop = i;
        ply = 1;
        UnmakeMove(gameBoard, pos.moves[i]);
        ply = 0;
    }
    ToRecord(check, pos, game);
    return memcmp(&check, &fileRecord, sizeof check) == 0;
}

// What a save must not write over, or "" when the file at name may take
// it: a save goes only into a regular file or a new one, and never into
// one of the engine's own files or its standard streams, however it is
// named (a link, /dev/stdout, another path), as the file itself is
// compared.
const char* SaveRefusal(const char* name) {
    struct stat file{};
    if (stat(name, &file) != 0) return "";   // a new file, or one the write reports
    if (!S_ISREG(file.st_mode)) return "";   // refused by the write as not a regular file
    if (const char* own = EngineFileOf(file.st_dev, file.st_ino)) return own;
    for (int fd = 0; fd <= 2; fd++) {
        struct stat stream{};
        if (fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino)
            return fd == 0 ? "the engine's standard input" : "the engine's standard output";
    }
    return "";
}

}  // namespace

std::string SavedGameImage(const Position& p, const GameRecord& g) {
    static SavedRecord record;
    ToRecord(record, p, g);
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

bool SavedGameToGame(const void* bytes, size_t size, Position& p, GameRecord& g) {
    if (size < sizeof(SavedRecord)) return false;
    static SavedRecord record;
    memcpy(&record, bytes, sizeof record);
    FromRecord(p, g, record);
    return true;
}

// Writes the record as the file's one whole new version, as the learn
// file is written: a save that fails leaves the old file as it was.
void SaveGame(const char* name) {
    if (const char* own = SaveRefusal(name); own[0]) {
        fprintf(stderr, "# error write file %s \n", name);
        fprintf(stderr, "# %s: %s, which a game is never saved over\n", name, own);
        return;
    }
    static SavedRecord record;
    ToRecord(record, pos, gameRecord);
    if (WriteWholeFile(name, &record, sizeof record)) {
        CopyName(SaveGameName, name);
        return;
    }
    ReportFileFailure("# error write file %s \n", name, errno);
}

void LoadGame(const char* name) {
    FILE* file = OpenRegularFile(name);
    if (!file) {
        ReportFileFailure("# error open file %s \n", name, errno);
        return;
    }
    size_t got = fread(&fileRecord, sizeof fileRecord, 1, file);
    const int readError = ferror(file) ? errno : 0;
    fclose(file);
    if (readError != 0) {
        ReportFileFailure("# error open file %s \n", name, readError);
        return;
    }
    const char* reason = nullptr;
    if (got != 1)
        reason = "not a saved game: too short";
    else if (LittleEndian(fileRecord.formatVersion) != SaveFormatVersion)
        reason = "not a saved game of this version";
    if (!reason) {
        // a 0 among the redo moves (a trial move cleared it before the save)
        // ends them there; entries above the redo moves carry nothing, and
        // the record keeps them 0
        const int top = LittleEndian(fileRecord.gameTop);
        int length = LittleEndian(fileRecord.gameLength);
        if (InRange(top, 0, MaxGameMoves) && InRange(length, top, MaxGameMoves)) {
            for (int i = top; i < length; i++)
                if (fileRecord.moves[i] == 0) length = i;
            for (int i = length; i < GameSlots; i++) fileRecord.moves[i] = 0;
            fileRecord.gameLength = LittleEndian(length);
        }
        FromRecord(candidate, candidateGame, fileRecord);
        memcpy(&liveCopy, &pos, sizeof pos);
        memcpy(&pos, &candidate, sizeof pos);
        SyncBoardSets(gameBoard);
        if (!LoadedRecordIsSound()) {
            memcpy(&pos, &liveCopy, sizeof pos);
            SyncBoardSets(gameBoard);
            reason = "damaged: the game in it does not replay";
        }
        ply = 0;
    }
    if (reason) {
        fprintf(stderr, "# error open file %s \n", name);
        fprintf(stderr, "# %s: %s\n", name, reason);
        return;
    }
    // the file's game starts at its own set-up position
    gameRecord.length = candidateGame.length;
    memcpy(gameRecord.redo, candidateGame.redo, sizeof gameRecord.redo);
    memcpy(gameRecord.scores, candidateGame.scores, sizeof gameRecord.scores);
    ForgetSetAsideMoves();
    CopyName(SaveGameName, name);
}
