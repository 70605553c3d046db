// Shared start-up and invariant checks of the fuzz targets.
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game.h"
#include "hash.h"
#include "learn.h"
#include "places.h"
#include "play.h"
#include "savegame.h"
#include "score.h"
#include "search.h"
#include "utils.h"

namespace {

// LLVMFuzzerInitialize sets both variables once, and the rest relies on that having happened:
// FuzzPath puts privateDir before every name, RemovePrivateDir deletes it, and FuzzFail goes back
// to engineStderr.
std::string privateDir;             // where the targets write their files
std::FILE* engineStderr = nullptr;  // the stream stderr named at start

// Registered with atexit, so the trap in FuzzFail bypasses it and the files of a failing run stay
// on disk. The error_code overload reports filesystem errors without throwing, since an exception
// leaving an exit handler would terminate the process.
void RemovePrivateDir() {
    std::error_code ignored;
    std::filesystem::remove_all(privateDir, ignored);
}

// Points standard output and the stderr stream the engine writes to at
// /dev/null. File descriptor 2 stays open for the fuzzer's and the
// sanitizers' reports.
void SilenceEngine() {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0) FuzzFail("cannot open /dev/null");
    // Text still buffered must go out before the descriptor changes, or it would end up in
    // /dev/null.
    std::fflush(stdout);
    dup2(null, 1);
    close(null);
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) FuzzFail("cannot open /dev/null");
    // This relies on stderr being an assignable variable, as it is in glibc. The old stream must
    // already be in engineStderr, or FuzzFail could not restore it.
    stderr = sink;
}

}  // namespace

void FuzzFail(const char* what) {
    // Still null when the private directory could not be made; stderr has not been replaced at
    // that point.
    if (engineStderr) stderr = engineStderr;
    std::fprintf(stderr, "# fuzz invariant broken: %s\n", what);
    // BoardIsOk names the first broken board invariant, if there is one
    BoardIsOk(gameBoard);
    // The trap ends the process without the usual flushing of streams, so the message has to be
    // written out here.
    std::fflush(stderr);
    __builtin_trap();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tvfuzz.XXXXXX";
    if (!mkdtemp(pattern)) FuzzFail("cannot make the private directory");
    privateDir = pattern;
    // Registered only after privateDir is filled, so the handler has a real directory to remove.
    std::atexit(RemovePrivateDir);
    engineStderr = stderr;
    if (!std::getenv("TV_FUZZ_VERBOSE")) SilenceEngine();

    // the start-up of the engine, with the smallest transposition table
    InitAttackTables();
    if (HashInit(32) != HashReady) FuzzFail("the table cannot be made");
    ScoreInit(gameBoard, SessionSearch().eval);
    SetInitialPosition();
    // Saves under this name land in the private directory and are removed with it.
    std::snprintf(SaveGameName, sizeof SaveGameName, "%s", FuzzPath("tolvarn_save_game.dat").c_str());

    // a fixed seed, searches of depth 2 within a short budget
    searchSeed = 1;
    timePerMove = SearchBudget;
    return 0;
}

SearchLimits FuzzLimits() {
    SearchLimits limits;
    limits.depth = FuzzSearchDepth;
    limits.timed = 1;
    limits.budget = SearchBudget;
    // Derived from the same constant as the budget, so changing SearchBudget moves both limits
    // together.
    limits.hardLimit = HardLimitOf(SearchBudget);
    return limits;
}

void ForgetSearches() {
    LearnClear();
    SearchForgetLine(SessionSearch());
}

void SetGame(const char* fen, std::initializer_list<const char*> moves) {
    ply = 0;
    Require(SetFenPosition(fen) == 1, "the base position sets up");
    for (const char* text : moves) {
        Move move = 0;
        // Each text is parsed in the position the earlier moves have reached, so the order of the
        // list matters. The && keeps a move that failed to parse from being inserted.
        Require(ParseMove(text, &move) == 1 && InsertMoveInGame(move, 0) == 1, "the base game plays");
    }
}

std::string FuzzPath(const std::string& name) { return privateDir + "/" + name; }

std::string FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = FuzzPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr, "cannot create an input file");
    // An empty input may come with a null data pointer, so fwrite is skipped and the file is
    // simply left empty.
    Require(size == 0 || std::fwrite(data, 1, size, file) == size, "cannot write an input file");
    // Buffered bytes may reach the disk only on closing, so a write error can first show here.
    Require(std::fclose(file) == 0, "cannot close an input file");
    return path;
}

std::string FuzzReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // On a stream that failed to open, the first iterator already equals the end iterator, which
    // gives the empty text.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// gameTop splits the record into played moves below it and redo moves from there up to length.
// With gameTop 3 and length 5, redo[3] and redo[4] must be moves and redo[5] onwards zero, while
// the board's moves, keys and undo entries must be zero from index 3.
void RequireSoundRecord() {
    Require(BoardIsOk(gameBoard), "BoardIsOk");
    Require(ply == 0, "ply is 0 between commands");
    Require(pos.gameTop >= 0 && pos.gameTop <= gameRecord.length && gameRecord.length <= MaxGameMoves,
            "0 <= gameTop <= the record's length <= 400");
    // keys[i] is the key after game move i, so with gameTop 3 the current key is keys[2].
    const uint64_t key = pos.gameTop == 0 ? pos.startKey : pos.keys[pos.gameTop - 1];
    Require(pos.hashKey == key, "hashKey is the key of the last game move (or startKey)");
    for (int i = gameRecord.length; i < GameSlots; i++) Require(gameRecord.redo[i] == 0, "no move above the redo moves");
    for (int i = pos.gameTop; i < gameRecord.length; i++) Require(gameRecord.redo[i] != 0, "every redo entry a move");
    for (int i = pos.gameTop; i < GameSlots; i++) {
        const UndoEntry& u = pos.undo[i];
        Require(pos.moves[i] == 0, "no board move above gameTop");
        Require(pos.keys[i] == 0, "no key above gameTop");
        Require(!u.capturedSquare && !u.capturedType && !u.capturedSlot && !u.oldCastleRights,
                "no undo entry above gameTop");
    }
}

// Both generators write their list at plyStart[ply] in moveStack, so the wanted moves are copied
// to full before the second call overwrites them. The caller's own list at this ply is lost too.
void RequireCapturesAgree() {
    static Move full[MaxMovesPerPly];
    const int fullResult = GenerateMoves(gameBoard);
    int count = 0;
    for (int i = plyStart[ply]; i < plyStart[ply + 1]; i++) {
        const Move m = moveStack[i];
        if ((IsCapture(m) || IsPromotion(m)) && !IsEnPassant(m)) full[count++] = m;
    }
    const int capturesResult = GenerateCaptures(gameBoard);
    Require(capturesResult == fullResult, "both generators see the same king capture");
    // The lengths are compared first, so std::equal does not run past the generated list.
    Require(plyStart[ply + 1] - plyStart[ply] == count &&
                std::equal(full, full + count, moveStack + plyStart[ply]),
            "the capture generator gives the captures and promotions of the full one, in order");
}

namespace {

bool OnBoard(int row, int file) { return row >= 0 && row < 8 && file >= 0 && file < 8; }

// Whether the piece on square attacks target, by rows and files: pawns one
// row toward the far side, knights and kings one jump, sliders along their
// lines up to the first piece.
bool PlainAttack(int square, int target) {
    const int type = pos.board[square], colour = pos.color[square];
    const int dr = SquareRow(target) - SquareRow(square), df = SquareFile(target) - SquareFile(square);
    // Without this the king's case, which accepts distances of 0, would say that a king attacks
    // its own square.
    if (dr == 0 && df == 0) return false;
    const int adr = dr < 0 ? -dr : dr, adf = df < 0 ? -df : df;
    switch (type) {
    // Row 0 is rank 8, so White moves toward smaller rows. A white pawn on e4 (36, row 4) attacks
    // d5 (27, row 3): dr is -1 and adf is 1.
    case Pawn: return dr == (colour == White ? -1 : 1) && adf == 1;
    case Knight: return (adr == 1 && adf == 2) || (adr == 2 && adf == 1);
    case King: return adr <= 1 && adf <= 1;
    default: break;
    }
    const bool straight = dr == 0 || df == 0, diagonal = adr == adf;
    if (!(type == Queen && (straight || diagonal)) && !(type == Rook && straight) && !(type == Bishop && diagonal))
        return false;
    // The signs give a step of one square: from a1 (56) to a8 (0) dr is -7 and df 0, so the walk
    // goes by -1 row and 0 files.
    const int sr = (dr > 0) - (dr < 0), sf = (df > 0) - (df < 0);
    for (int r = SquareRow(square) + sr, f = SquareFile(square) + sf; OnBoard(r, f); r += sr, f += sf) {
        // The target is tested before the blocker, so a piece standing on it does not hide it.
        if (r * 8 + f == target) return true;
        if (pos.board[r * 8 + f] != NoPiece) return false;
    }
    return false;
}

}  // namespace

void RequireAttacksAgree() {
    for (int target = 0; target < 64; target++) {
        bool attacked[2] = {false, false};
        // The colour of a piece on the target plays no part, so a defended piece counts as
        // attacked by its own side.
        for (int s = 0; s < 64; s++)
            if (pos.board[s] != NoPiece && PlainAttack(s, target)) attacked[pos.color[s]] = true;
        for (int c = White; c <= Black; c++)
            Require((IsAttacked(gameBoard, target, c) != 0) == attacked[c], "IsAttacked agrees with a plain walk of the board");
    }
}

bool OpponentKingInCheck() { return IsAttacked(gameBoard, pos.kingSquare[pos.xside], pos.side) != 0; }

int RequireLegalMovesRoundTrip() {
    static Position before;
    static GameRecord game;
    static Move legal[MaxMovesPerPly];
    Require(ply == 0, "moves are tried at ply 0");
    // every trial move at ply 0 goes through the board's entry gameTop; the
    // game record beside it, the redo moves too, is never touched
    before = pos;
    game = gameRecord;
    const int generated = GenerateLegalMoves(gameBoard);
    const int count = plyStart[1] - plyStart[0];
    Require(generated == 1 || count == 0, "a failed generation leaves no move");
    Require(count >= 0 && count <= MaxMovesPerPly, "legal move count within a ply's room");
    // RequireCapturesAgree generates into moveStack during the loop, so the loop walks a copy.
    std::copy(moveStack + plyStart[0], moveStack + plyStart[1], legal);
    Require(std::memcmp(&pos, &before, sizeof pos) == 0, "generation leaves the record as it was");

    for (int i = 0; i < count; i++) {
        const Move move = legal[i];
        // MakeMove passes the turn, so the mover is noted first; afterwards pos.side is the
        // opponent, the side that must not attack this king.
        const int mover = pos.side;
        MakeMove(gameBoard, move);
        Require(BoardIsOk(gameBoard), "BoardIsOk after a legal move");
        Require(!IsAttacked(gameBoard, pos.kingSquare[mover], pos.side), "a legal move leaves the mover's king safe");
        RequireCapturesAgree();
        UnmakeMove(gameBoard, move);
        Require(std::memcmp(&pos, &before, sizeof pos) == 0, "unmake gives the record back byte for byte");

        char text[8];
        Move parsed = 0;
        // Done after the unmake, because the text has to be read in the position the move is
        // played from.
        Require(ParseMove(FormatMove(move, text), &parsed) == 1 && parsed == move,
                "a legal move's text reads back as the same move");
    }
    Require(std::memcmp(&pos, &before, sizeof pos) == 0, "trying the moves leaves the record as it was");
    Require(std::memcmp(&gameRecord, &game, sizeof game) == 0, "trying the moves leaves the game record alone");
    return count;
}

std::vector<std::string> LearnTreeRecords() {
    std::vector<std::string> records;
    for (int b = 0; b < LearnBuckets; b++) {
        for (const LearnEntry* e = LearnBucket(b); e != nullptr; e = e->next) {
            // The low bits of the key choose the bucket; the mask needs LearnBuckets to be a power
            // of two.
            Require(int(e->key & (LearnBuckets - 1)) == b, "an entry sits in the bucket of its key");
            Require(e->length >= 34, "an entry's length is at least 34");
            const char* bytes = reinterpret_cast<const char*>(e);
            // The text starts at byte 32, so for a length of 34 bytes 32 and 33 are searched. The
            // length check above must come first: below 32 the subtraction would wrap to a huge
            // size.
            Require(std::memchr(bytes + 32, 0, size_t(e->length) - 32) != nullptr,
                    "an entry's text ends within its record");
            std::string record(bytes, size_t(e->length));
            // Bytes 8 to 15 hold the link, a memory address that can differ once the tree is read
            // back, so it is zeroed before records are compared.
            std::fill(record.begin() + 8, record.begin() + 16, '\0');
            records.push_back(std::move(record));
        }
    }
    Require(long(records.size()) == LearnEntryCount(), "LearnEntryCount counts every entry");
    // Sorting makes the result independent of the order within a bucket's chain; equal records are
    // all kept.
    std::sort(records.begin(), records.end());
    return records;
}

void RequireLearnFileRoundTrip(const std::string& path) {
    Require(LearnFileWrite(path.c_str()) == 1, "the tree can be written");
    // the write stores each checksum in its entry, so the tree is taken after it
    const std::vector<std::string> written = LearnTreeRecords();
    size_t total = 0;
    for (const std::string& r : written) total += r.size();
    Require(FuzzReadFile(path).size() == total, "the learn file holds every record whole");
    // The tree is emptied so that what is compared below can come only from the file.
    LearnClear();
    // a file without records may count as missing, so only its tree is checked
    const int read = LearnFileRead(path.c_str());
    Require(read == 1 || written.empty(), "a written learn file reads back");
    Require(LearnTreeRecords() == written, "a written learn file reads back as the same tree");
}
