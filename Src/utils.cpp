// FEN setup, move text, the game record, number text and the search output
// line.
#include "utils.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Board gameBoard;   // the game's board: what the fronts show and play on
GameRecord gameRecord{};   // the game beside it: redo moves, scores, the half-moves set aside

namespace {

constexpr int FenLimit = 255;           // characters of a FEN text

Position savedPosition;                 // the record a refused FEN text restores

// The game record of a board just set up: no redo move, no score, nothing
// set aside.
void NewGameRecord() {
    GameRecord& record = gameRecord;
    record.length = 0;
    for (int i = 0; i < GameSlots; i++) {
        record.redo[i] = 0;
        record.scores[i] = 0;
    }
    record.setAside.plies = 0;
}

struct PlacementCode {
    char letter;
    int colour;
    int type;
};
constexpr PlacementCode placementCodes[] = {
    {'p', Black, Pawn}, {'n', Black, Knight}, {'b', Black, Bishop}, {'r', Black, Rook},
    {'q', Black, Queen}, {'k', Black, King},  {'P', White, Pawn},   {'N', White, Knight},
    {'B', White, Bishop}, {'R', White, Rook}, {'Q', White, Queen},  {'K', White, King}};

// Fills the record from the split fields; false refuses the text.
bool ReadFen(char* const* field, int fields) {
    // placement: eight ranks from a8 to h1, each of eight squares exactly
    int rank = 0, file = 0;   // rank 0 holds a8..h8
    for (const char* c = field[0]; *c; c++) {
        if (*c == '/') {
            if (file != 8 || rank == 7) return false;   // a short rank, or a ninth
            rank += 1;
            file = 0;
            continue;
        }
        if (*c >= '1' && *c <= '8') {
            file += *c - '0';
            if (file > 8) return false;
            continue;
        }
        if (file == 8) return false;   // a ninth square
        const int square = rank * 8 + file;
        const PlacementCode* code = nullptr;
        for (const PlacementCode& pc : placementCodes)
            if (pc.letter == *c) code = &pc;
        if (!code) return false;
        const int colour = code->colour;
        if (pos.lastSlot[colour] == pos.firstSlot[colour] + 16) return false;
        // a pawn on its last row has no square ahead: no generator handles it
        if (code->type == Pawn && (SquareRow(square) == 0 || SquareRow(square) == 7)) return false;
        PlacePiece(gameBoard, code->type, colour, square, pos.lastSlot[colour]++);
        file += 1;
    }
    if (rank != 7 || file != 8) return false;
    pos.lastSlot[White] -= 1;
    pos.lastSlot[Black] -= 1;
    if (pos.pieceCount[White][King] != 1 || pos.pieceCount[Black][King] != 1) return false;

    // side to move
    if (fields < 2) return true;
    const char* s = field[1];
    if (std::strlen(s) != 1) return false;
    if (*s == 'b') {
        pos.side = Black;
        pos.xside = White;
    } else if (*s != 'w' && *s != '-') {
        return false;
    }

    // castling rights
    if (fields < 3) return true;
    if (std::strcmp(field[2], "-") != 0) {
        for (const char* c = field[2]; *c; c++) {
            switch (*c) {
            case 'K': pos.castleRights |= 2; break;
            case 'Q': pos.castleRights |= 1; break;
            case 'k': pos.castleRights |= 8; break;
            case 'q': pos.castleRights |= 4; break;
            default: return false;
            }
        }
    }

    // en-passant square
    if (fields < 4 || std::strcmp(field[3], "-") == 0) return true;
    const int e = SquareFromName(field[3]);
    if (e < 0) return false;
    if (SquareRow(e) != (pos.side == White ? 2 : 5)) return false;
    const int pawn = e - pawnStep[pos.side], origin = e + pawnStep[pos.side];
    if (pos.board[pawn] != Pawn || pos.color[pawn] != pos.xside) return false;
    if (pos.color[e] != Empty || pos.color[origin] != Empty) return false;
    pos.epSquare = e;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// FEN setup

int SetFenPosition(const char* text, bool (*accept)(Board&)) {
    if (!text) return 0;
    // a longer text would not fit the working copy; refuse it rather than cut it
    if (std::strlen(text) > FenLimit) return 0;
    savedPosition = pos;

    std::memset(&pos, 0, sizeof pos);
    for (int s = 0; s < 64; s++) {
        pos.color[s] = Empty;
        pos.slotOf[s] = -1;
    }
    for (int& s : pos.slotSquare) s = -1;
    pos.firstSlot[Black] = 16;
    pos.lastSlot[Black] = 16;
    pos.xside = Black;
    SyncBoardSets(gameBoard);

    char work[FenLimit + 1];
    std::strcpy(work, text);
    char* field[4];
    int fields = 0;
    // fields are separated by runs of blanks and newlines
    for (char* c = work; *c && fields < 4;) {
        while (*c == ' ' || *c == '\n') *c++ = 0;
        if (!*c) break;
        field[fields++] = c;
        while (*c && *c != ' ' && *c != '\n') c++;
        if (*c) *c++ = 0;
    }

    // a position where the king of the side not to move can be taken is
    // no position of a game: every move would be refused
    if (fields == 0 || !ReadFen(field, fields) || IsAttacked(gameBoard, pos.kingSquare[pos.xside], pos.side) ||
        (accept && !accept(gameBoard))) {
        pos = savedPosition;
        SyncBoardSets(gameBoard);
        return 0;
    }
    pos.startKey = pos.hashKey;
    NewGameRecord();
    assert(BoardIsOk(gameBoard));
    return 1;
}

int SetInitialPosition() { return SetFenPosition(InitialFen); }

int SquareFromName(const char* text) {
    for (int s = 0; s < 64; s++)
        if (text[0] == squareName[s][0] && text[1] == squareName[s][1]) return s;
    return -1;
}

// ---------------------------------------------------------------------------
// move text

int ParseMove(const char* text, Move* out) {
    const size_t n = std::strlen(text);
    int from = -1, to = -1;
    if (n >= 4) {
        from = SquareFromName(text);
        if (from >= 0) to = SquareFromName(text + 2);
    }
    if (from < 0 || to < 0) {
        const int home = pos.side == White ? 60 : 4;
        if (std::strcmp(text, "o-o") == 0) {
            from = home;
            to = home + 2;
        } else if (std::strcmp(text, "o-o-o") == 0) {
            from = home;
            to = home - 2;
        } else {
            return 0;
        }
    }

    if (!GenerateLegalMoves(gameBoard)) return 0;
    for (int i = plyStart[ply]; i < plyStart[ply + 1]; i++) {
        Move t = moveStack[i];
        if (MoveFrom(t) != from || MoveTo(t) != to) continue;
        if (IsPromotion(t)) {
            int piece = Queen;
            if (n >= 5) {
                switch (text[4] | 0x20) {
                case 'n': piece = Knight; break;
                case 'b': piece = Bishop; break;
                case 'r': piece = Rook; break;
                default: piece = Queen; break;
                }
            }
            t = (t & ~0x7000u) | Move(piece) << 12;
        }
        *out = t;
        return 1;
    }
    return 0;
}

char* FormatMove(Move move, char* buffer) {
    static char text[8];
    static constexpr const char* pieceLetter[8] = {"", "p", "n", "b", "r", "q", "k", ""};
    char* b = buffer ? buffer : text;
    std::memcpy(b, squareName[MoveFrom(move)], 2);
    std::memcpy(b + 2, squareName[MoveTo(move)], 2);
    b[4] = 0;
    if (IsPromotion(move)) {
        b[4] = pieceLetter[MovePiece(move)][0];
        b[5] = 0;
    }
    return b;
}

// ---------------------------------------------------------------------------
// the game record

namespace {

// Makes the position after the oldest ForgottenMoves half-moves the
// board's set-up position: the later moves, keys, undo entries and scores
// move down, and the start key and en-passant square become those of the
// new start. Castling counts stay: the king has castled all the same. The
// redo moves are given up.
void ForgetOldestMoves() {
    GameRecord& record = gameRecord;
    const int kept = pos.gameTop - ForgottenMoves;
    const Move last = pos.moves[ForgottenMoves - 1];
    const int startSide = pos.side ^ (kept & 1);
    const int rows = SquareRow(MoveFrom(last)) - SquareRow(MoveTo(last));
    const bool doublePush = !IsPromotion(last) && MovePiece(last) == Pawn && (rows == 2 || rows == -2);
    pos.epSquare = doublePush ? MoveTo(last) + pawnStep[startSide] : 0;
    pos.startKey = pos.keys[ForgottenMoves - 1];
    std::memmove(pos.moves, pos.moves + ForgottenMoves, sizeof(Move) * kept);
    std::memmove(pos.keys, pos.keys + ForgottenMoves, sizeof(uint64_t) * kept);
    std::memmove(pos.undo, pos.undo + ForgottenMoves, sizeof(UndoEntry) * kept);
    std::memmove(record.scores, record.scores + ForgottenMoves, sizeof(int32_t) * kept);
    for (int i = kept; i < GameSlots; i++) {
        pos.moves[i] = 0;
        pos.keys[i] = 0;
        pos.undo[i] = UndoEntry{};
        record.redo[i] = 0;
        record.scores[i] = 0;
    }
    pos.gameTop = kept;
    record.length = kept;
}

}  // namespace

void SetOldestMovesAside() {
    GameRecord::SetAside& setAside = gameRecord.setAside;
    if (pos.gameTop < MaxGameMoves || GamePlies() + ForgottenMoves > MaxGamePlies) return;
    const int block = setAside.plies / ForgottenMoves, at = setAside.plies;
    setAside.startKey[block] = pos.startKey;
    setAside.epSquare[block] = pos.epSquare;
    std::memcpy(setAside.moves + at, pos.moves, sizeof(Move) * ForgottenMoves);
    std::memcpy(setAside.keys + at, pos.keys, sizeof(uint64_t) * ForgottenMoves);
    std::memcpy(setAside.undo + at, pos.undo, sizeof(UndoEntry) * ForgottenMoves);
    std::memcpy(setAside.scores + at, gameRecord.scores, sizeof(int32_t) * ForgottenMoves);
    setAside.plies += ForgottenMoves;
    ForgetOldestMoves();
}

int SetAsidePlies() { return gameRecord.setAside.plies; }

int GamePlies() { return gameRecord.setAside.plies + pos.gameTop; }

Move GameMove(int i) {
    const GameRecord::SetAside& setAside = gameRecord.setAside;
    return i < setAside.plies ? setAside.moves[i] : pos.moves[i - setAside.plies];
}

void ForgetSetAsideMoves() { gameRecord.setAside.plies = 0; }

bool RecallSetAsideMoves() {
    GameRecord& record = gameRecord;
    GameRecord::SetAside& setAside = record.setAside;
    if (pos.gameTop != 0 || setAside.plies == 0) return false;
    const int from = setAside.plies - ForgottenMoves;
    // the redo moves (entries 0 .. length-1, with their scores) move up
    const int redo = std::min<int>(record.length, MaxGameMoves - ForgottenMoves);
    std::memmove(record.redo + ForgottenMoves, record.redo, sizeof(Move) * redo);
    std::memmove(record.scores + ForgottenMoves, record.scores, sizeof(int32_t) * redo);
    for (int i = ForgottenMoves + redo; i < GameSlots; i++) {
        record.redo[i] = 0;
        record.scores[i] = 0;
    }
    for (int i = 0; i < ForgottenMoves; i++) record.redo[i] = 0;
    std::memcpy(pos.moves, setAside.moves + from, sizeof(Move) * ForgottenMoves);
    std::memcpy(pos.keys, setAside.keys + from, sizeof(uint64_t) * ForgottenMoves);
    std::memcpy(pos.undo, setAside.undo + from, sizeof(UndoEntry) * ForgottenMoves);
    std::memcpy(record.scores, setAside.scores + from, sizeof(int32_t) * ForgottenMoves);
    pos.startKey = setAside.startKey[from / ForgottenMoves];
    pos.epSquare = setAside.epSquare[from / ForgottenMoves];
    pos.gameTop = ForgottenMoves;
    record.length = ForgottenMoves + redo;
    setAside.plies = from;
    return true;
}

int InsertMoveInGame(Move move, int32_t score) {
    if (pos.gameTop > MaxGameMoves - 1) ForgetOldestMoves();
    // the redo moves are given up
    for (int i = pos.gameTop; i < gameRecord.length; i++) gameRecord.redo[i] = 0;
    gameRecord.length = pos.gameTop;

    const uint32_t before = ByteSum(&pos, sizeof pos);
    MakeMove(gameBoard, move);
    UnmakeMove(gameBoard, move);
    if (ByteSum(&pos, sizeof pos) != before) {
        std::fputs("---> InsertMoveInGame: error control summ ?! \n", stderr);
        std::abort();
    }

    MakeMove(gameBoard, move);
    ply = 0;
    gameRecord.scores[pos.gameTop] = score;
    pos.gameTop += 1;
    gameRecord.length = pos.gameTop;
    return 1;
}

uint32_t ByteSum(const void* data, long length) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    uint64_t sum = 0;
    long i = 0;
#if defined(__SSE2__)
    // 64 bytes a step for the self-check of InsertMoveInGame, which sums the
    // whole record twice per move: psadbw adds each eight bytes into a 64-bit
    // lane (the distance of a byte from zero is the byte), and four lanes
    // apart keep the additions from waiting on each other
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes[4] = {zero, zero, zero, zero};
    for (; i + 64 <= length; i += 64)
        for (int k = 0; k < 4; k++) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16 * k));
            lanes[k] = _mm_add_epi64(lanes[k], _mm_sad_epu8(bytes, zero));
        }
    const __m128i all = _mm_add_epi64(_mm_add_epi64(lanes[0], lanes[1]), _mm_add_epi64(lanes[2], lanes[3]));
    sum = uint64_t(_mm_cvtsi128_si64(all)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all)));
#endif
    for (; i < length; i++) sum += b[i];
    return uint32_t(sum);
}

char* UnsignedToText(char* buffer, uint64_t value) {
    int n = 0;
    do {
        buffer[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    buffer[n] = 0;
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        const char c = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = c;
    }
    return buffer;
}

// ---------------------------------------------------------------------------
// search output line

char* SearchLineText(char* buffer, size_t size, int depth, int score, uint64_t elapsed, uint64_t nodes,
                     const Move* line) {
    return SearchLineTextShown(buffer, size, depth, score - 9 * (score / 10), elapsed, nodes, line);
}

char* SearchLineTextShown(char* buffer, size_t size, int depth, int shown, uint64_t elapsed, uint64_t nodes,
                          const Move* line) {
    constexpr int MaxShown = 14;
    char digits[24];
    int n = std::snprintf(buffer, size, "%2d %4d %4llu %10s ", depth, shown,
                          static_cast<unsigned long long>(elapsed), UnsignedToText(digits, nodes));
    for (int i = 0; i < MaxShown && line[i] && n >= 0 && size_t(n) < size; i++) {
        char text[8];
        n += std::snprintf(buffer + n, size - n, "%s ", FormatMove(line[i], text));
    }
    if (n >= 0 && size_t(n) < size) std::snprintf(buffer + n, size - n, "\n");
    return buffer;
}
