// tvtool book: replays an opening book file with the engine's own reader and
// reports every line that would fail at start-up by its line number in the
// file, with the lines outside the usual length, repeated lines and the
// number of distinct book positions (position texts) it holds.
//
// tvtool bookpositions: the positions and moves of every opening line, as
// the engine reads them, with the legal moves of each position in standard
// notation and the book positions they lead to; tools/book-check.py judges
// the book from this.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game.h"
#include "genmov.h"
#include "learn.h"
#include "tvtool.h"
#include "utils.h"

namespace {

constexpr int MinPlies = 8;             // a shorter line is reported
constexpr int MaxPlies = 20;            // so is a longer one

std::FILE* OpenBook(const char* command, int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "%s: need one book file\n", command);
        return nullptr;
    }
    std::FILE* file = std::fopen(argv[0], "r");
    if (file == nullptr) std::fprintf(stderr, "%s: cannot open %s\n", command, argv[0]);
    return file;
}

// ---------------------------------------------------------------------------
// book

struct BookSurvey {
    std::set<std::string> positions;    // position texts, as the learning tree tells them apart
    std::set<std::vector<Move>> lines;
    int lastFileLine = 0, failed = 0, plies = 0;
    int shortest = MaxPlies + 1, longest = 0, openingLines = 0;
};

void SurveyMove(void* context, const BookPlace&) {
    char text[256];
    static_cast<BookSurvey*>(context)->positions.insert(PositionText(gameBoard, text));
}

void SurveyLine(void* context, const BookPlace& place, const char* badToken) {
    BookSurvey& survey = *static_cast<BookSurvey*>(context);
    const int fileLine = place.fileLine;
    survey.openingLines = place.openingLine;
    if (fileLine == survey.lastFileLine)
        std::printf("file line %d: longer than %d characters, read as two lines\n", fileLine,
                    BookReadLength);
    survey.lastFileLine = fileLine;
    if (badToken != nullptr) {
        std::printf("file line %d: #error: line %d, lexem %s\n", fileLine, place.openingLine, badToken);
        survey.failed++;
    }
    const int n = place.count;
    survey.plies += n;
    survey.shortest = std::min(survey.shortest, n);
    survey.longest = std::max(survey.longest, n);
    if (n < MinPlies || n > MaxPlies)
        std::printf("file line %d: %d plies, outside %d..%d\n", fileLine, n, MinPlies, MaxPlies);
    if (!survey.lines.insert(std::vector<Move>(place.moves, place.moves + n)).second)
        std::printf("file line %d: repeats an earlier line\n", fileLine);
}

int RunBook(int argc, char** argv) {
    std::FILE* file = OpenBook("book", argc, argv);
    if (file == nullptr) return 2;
    ToolInit();
    BookSurvey survey;
    BookRead(file, BookVisitor{SurveyMove, SurveyLine, &survey});
    std::fclose(file);

    std::printf("opening lines %d, failed %d, moves %d, plies per line %d..%d, distinct positions %zu\n",
                survey.openingLines, survey.failed, survey.plies,
                survey.openingLines ? survey.shortest : 0, survey.longest, survey.positions.size());
    return survey.failed ? 1 : 0;
}

// ---------------------------------------------------------------------------
// notation

// The legal moves of the position, the rook and bishop promotions that the
// generator leaves out included.
std::vector<Move> AllLegalMoves() {
    std::vector<Move> moves;
    if (!GenerateLegalMoves(gameBoard)) return moves;
    for (int i = plyStart[ply]; i < plyStart[ply + 1]; i++) {
        const Move m = moveStack[i];
        moves.push_back(m);
        if (IsPromotion(m) && MovePiece(m) == Queen) {
            moves.push_back(PromotionWord(m, Rook));
            moves.push_back(PromotionWord(m, Bishop));
        }
    }
    return moves;
}

// FEN text of the position without the two move counters: castling letters
// where the right, the king and the rook are all there, an en-passant
// square only where a legal capture there exists.
std::string Fen() {
    static constexpr char letter[2][8] = {{'?', 'P', 'N', 'B', 'R', 'Q', 'K', '?'},
                                          {'?', 'p', 'n', 'b', 'r', 'q', 'k', '?'}};
    std::string fen;
    for (int row = 0; row < 8; ++row) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int sq = row * 8 + file;
            if (pos.board[sq] == NoPiece) {
                ++empty;
                continue;
            }
            if (empty > 0) fen += char('0' + empty);
            empty = 0;
            fen += letter[pos.color[sq]][pos.board[sq] & 7];
        }
        if (empty > 0) fen += char('0' + empty);
        if (row < 7) fen += '/';
    }
    fen += pos.side == White ? " w " : " b ";
    const size_t castling = fen.size();
    if (CanCastleKingSide(gameBoard, White)) fen += 'K';
    if (CanCastleQueenSide(gameBoard, White)) fen += 'Q';
    if (CanCastleKingSide(gameBoard, Black)) fen += 'k';
    if (CanCastleQueenSide(gameBoard, Black)) fen += 'q';
    if (fen.size() == castling) fen += '-';
    const char* passant = "-";
    for (Move m : AllLegalMoves())
        if (IsEnPassant(m)) passant = squareName[MoveTo(m)];
    return fen + " " + passant;
}

// Standard algebraic text of a legal move of the position: O-O, Nbd7, exd6,
// e8=Q, with + or # after a check or mate.
std::string San(Move move, const std::vector<Move>& legal) {
    static constexpr const char* pieceLetter = "?PNBRQK?";
    const int from = MoveFrom(move), to = MoveTo(move);
    const int mover = IsPromotion(move) ? Pawn : MovePiece(move);
    std::string text;
    if (IsCastle(move)) {
        text = (move & MoveKingSide) ? "O-O" : "O-O-O";
    } else if (mover == Pawn) {
        if (IsCapture(move)) text = std::string(1, squareName[from][0]) + "x";
        text += squareName[to];
        if (IsPromotion(move)) text += std::string("=") + pieceLetter[MovePiece(move)];
    } else {
        // name the origin's file, else its rank, else both, when another
        // piece of the kind can go there too
        bool rivals = false, sameFile = false, sameRank = false;
        for (Move m : legal) {
            if (MoveTo(m) != to || MoveFrom(m) == from || IsPromotion(m) || MovePiece(m) != mover) continue;
            rivals = true;
            sameFile |= SquareFile(MoveFrom(m)) == SquareFile(from);
            sameRank |= SquareRow(MoveFrom(m)) == SquareRow(from);
        }
        text = pieceLetter[mover];
        if (rivals && !sameFile) text += squareName[from][0];
        else if (rivals && !sameRank) text += squareName[from][1];
        else if (rivals) text += squareName[from];
        if (IsCapture(move)) text += 'x';
        text += squareName[to];
    }
    MakeMove(gameBoard, move);
    if (InCheck(gameBoard)) text += AllLegalMoves().empty() ? "#" : "+";
    UnmakeMove(gameBoard, move);
    return text;
}

// ---------------------------------------------------------------------------
// book positions

struct ReadLine {
    int fileLine, openingLine;
    std::vector<Move> moves;
    std::string badToken;
};

struct PositionSurvey {
    int first, last;                                // the file lines taken
    std::vector<ReadLine> lines;
    std::map<const LearnEntry*, int> firstFileLine; // of every book position
};

void TakeMove(void* context, const BookPlace& place) {
    PositionSurvey& survey = *static_cast<PositionSurvey*>(context);
    if (place.fileLine < survey.first || place.fileLine > survey.last) return;
    BookAddPosition(gameBoard);
    survey.firstFileLine.emplace(LearnLookup(gameBoard), place.fileLine);
}

void TakeLine(void* context, const BookPlace& place, const char* badToken) {
    PositionSurvey& survey = *static_cast<PositionSurvey*>(context);
    if (place.fileLine < survey.first || place.fileLine > survey.last) return;
    survey.lines.push_back({place.fileLine, place.openingLine,
                            std::vector<Move>(place.moves, place.moves + place.count),
                            badToken ? badToken : ""});
}

// The position of the line so far, and the first time it is met, its legal
// moves with the first file line of the book position each leads to.
void PrintPosition(const PositionSurvey& survey, std::set<std::string>& printed) {
    const std::string fen = Fen();
    std::printf("position\t%s\n", fen.c_str());
    if (!printed.insert(fen).second) return;
    const std::vector<Move> legal = AllLegalMoves();
    for (Move m : legal) {
        MakeMove(gameBoard, m);
        const LearnEntry* entry = LearnLookup(gameBoard);
        UnmakeMove(gameBoard, m);
        std::printf("legal\t%s\t%s", FormatMove(m, nullptr), San(m, legal).c_str());
        if (entry != nullptr) std::printf("\t%d", survey.firstFileLine.at(entry));
        std::printf("\n");
    }
}

int RunBookPositions(int argc, char** argv) {
    PositionSurvey survey{1, 1 << 30, {}, {}};
    if (argc == 3 && std::strcmp(argv[1], "--lines") == 0) {
        char* end = nullptr;
        survey.first = int(std::strtol(argv[2], &end, 10));
        survey.last = *end == '-' ? int(std::strtol(end + 1, &end, 10)) : survey.first;
        if (*end != '\0') {
            std::fprintf(stderr, "bookpositions: lines A-B, not %s\n", argv[2]);
            return 2;
        }
        argc = 1;
    }
    std::FILE* file = OpenBook("bookpositions", argc, argv);
    if (file == nullptr) return 2;
    ToolInit();
    LearnClear();
    BookRead(file, BookVisitor{TakeMove, TakeLine, &survey});
    const bool readError = std::ferror(file);
    std::fclose(file);
    if (readError) {
        std::fprintf(stderr, "bookpositions: cannot read %s\n", argv[0]);
        return 2;
    }

    std::set<std::string> printed;
    for (const ReadLine& line : survey.lines) {
        std::printf("line\t%d\t%d\n", line.fileLine, line.openingLine);
        SetInitialPosition();
        PrintPosition(survey, printed);
        for (Move m : line.moves) {
            std::printf("move\t%s\n", FormatMove(m, nullptr));
            InsertMoveInGame(m, 0);
            PrintPosition(survey, printed);
        }
        if (!line.badToken.empty()) std::printf("error\t%s\n", line.badToken.c_str());
        std::printf("end\n");
    }
    SetInitialPosition();
    return 0;
}

const bool registered = RegisterToolCommand("book", "<book file>", RunBook);
const bool registeredPositions =
    RegisterToolCommand("bookpositions", "<book file> [--lines A-B]", RunBookPositions);

}  // namespace
