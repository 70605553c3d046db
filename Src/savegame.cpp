// Saved games: the record's byte image written whole, and read back only
// after every field and every move of it has been checked.
#include "savegame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fileio.h"
#include "genmov.h"
#include "places.h"
#include "play.h"
#include "utils.h"

char SaveGameName[1024];    // file of the last successful save or load

namespace {

constexpr int32_t SaveFormatVersion = 11;

Position liveCopy;     // the record while a loaded file is checked
Position candidate;    // the record read from a save-game file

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
    if (!GameRecordInRange(pos) || !PositionIsSound(pos, 0, nullptr)) return false;
    const int top = pos.gameTop, length = pos.gameLength;
    // back to the set-up position
    for (int i = top - 1; i >= 0; i--) {
        if (!UnmakeIsSafe(pos.moves[i], pos.undo[i])) return false;
        pos.gameTop = i;
        ply = 1;
        UnmakeMove(pos.moves[i]);
        ply = 0;
    }
    // a game longer than the record starts where its oldest moves were
    // forgotten, perhaps after castling: its castling counts may be set
    if (!PositionIsSound(pos, 0, nullptr)) return false;
    if (pos.hashKey != pos.startKey || !EpSquareIsSound()) return false;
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

// Writes the record as the file's one whole new version, as the learn
// file is written: a save that fails leaves the old file as it was.
void SaveGame(const char* name) {
    if (const char* own = SaveRefusal(name); own[0]) {
        fprintf(stderr, "# error write file %s \n", name);
        fprintf(stderr, "# %s: %s, which a game is never saved over\n", name, own);
        return;
    }
    SyncRedoMoves();  // the file keeps the redo moves
    pos.formatVersion = SaveFormatVersion;
    if (WriteWholeFile(name, &pos, sizeof pos)) {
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
    size_t got = fread(&candidate, sizeof candidate, 1, file);
    const int readError = ferror(file) ? errno : 0;
    fclose(file);
    if (readError != 0) {
        ReportFileFailure("# error open file %s \n", name, readError);
        return;
    }
    const char* reason = nullptr;
    if (got != 1)
        reason = "not a saved game: too short";
    else if (candidate.formatVersion != SaveFormatVersion)
        reason = "not a saved game of this version";
    if (!reason) {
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
        SyncBoardSets();
        if (!LoadedRecordIsSound()) {
            memcpy(&pos, &liveCopy, sizeof pos);
            SyncBoardSets();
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
    ForgetSetAsideMoves();
    KeepRedoMoves();
    CopyName(SaveGameName, name);
}
