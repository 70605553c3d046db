// FEN setup: a refused text leaves the record as it was, game included; an
// accepted one gives a fresh, sound record whose fields say what the text
// says, whose placement reads back from its own position text, whose legal
// moves make and unmake cleanly, and which a short search plays from.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game.h"
#include "learn.h"
#include "play.h"
#include "search.h"
#include "utils.h"

namespace {


Position before, accepted;

// The fields of the text as SetFenPosition splits them.
std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (fields.size() < 4) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) i++;
        if (i >= text.size()) break;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') end++;
        fields.push_back(text.substr(i, end - i));
        i = end;
    }
    return fields;
}

// Side, castling rights and en-passant square as the text gives them.
void RequireFieldsAsWritten(const std::string& text) {
    const std::vector<std::string> f = Fields(text);
    const int side = f.size() > 1 && f[1] == "b" ? Black : White;
    Require(pos.side == side && pos.xside == 1 - side, "side to move as the text says");
    int rights = 0;
    if (f.size() > 2 && f[2] != "-")
        for (char c : f[2]) rights |= c == 'K' ? 2 : c == 'Q' ? 1 : c == 'k' ? 8 : 4;
    Require(pos.castleRights == rights, "castling rights as the text says");
    const int ep = f.size() > 3 && f[3] != "-" ? SquareFromName(f[3].c_str()) : 0;
    Require(pos.epSquare == ep, "en-passant square as the text says");
}

// A new game: no move, no key, no undo entry, no score; startKey the key.
void RequireFreshGame() {
    static const Position zero{};
    Require(pos.gameTop == 0 && gameRecord.length == 0 && gameRecord.setAside.plies == 0, "a set-up has no game");
    Require(pos.startKey == pos.hashKey, "startKey is the key of the set-up");
    Require(std::memcmp(pos.moves, zero.moves, sizeof pos.moves) == 0 &&
                std::memcmp(pos.keys, zero.keys, sizeof pos.keys) == 0 &&
                std::memcmp(pos.undo, zero.undo, sizeof pos.undo) == 0 &&
                std::all_of(gameRecord.scores, gameRecord.scores + GameSlots, [](int32_t v) { return v == 0; }) &&
                std::all_of(gameRecord.redo, gameRecord.redo + GameSlots, [](Move m) { return m == 0; }),
            "a set-up empties the game record");
}

// The position text (placement, side, castling that can still happen) set
// up again gives the same placement, slots, counters and key.
void RequireTextRoundTrip() {
    char text[256];
    PositionText(gameBoard, text);
    Require(std::strlen(text) < sizeof text, "the position text fits its buffer");
    const int castling[4] = {CanCastleQueenSide(gameBoard, White), CanCastleKingSide(gameBoard, White), CanCastleQueenSide(gameBoard, Black),
                             CanCastleKingSide(gameBoard, Black)};
    Require(SetFenPosition(text) == 1, "the position's own text is accepted");
    const int again[4] = {CanCastleQueenSide(gameBoard, White), CanCastleKingSide(gameBoard, White), CanCastleQueenSide(gameBoard, Black),
                          CanCastleKingSide(gameBoard, Black)};
    Require(std::memcmp(castling, again, sizeof castling) == 0, "the castling that can happen reads back");
    Position copy = pos;
    copy.castleRights = accepted.castleRights;
    copy.epSquare = accepted.epSquare;
    copy.startKey = accepted.startKey;
    Require(std::memcmp(&copy, &accepted, sizeof copy) == 0, "the position text sets up the same record");
    char second[256];
    Require(std::strcmp(PositionText(gameBoard, second), text) == 0, "the position text is stable");
    pos = accepted;
    SyncBoardSets(gameBoard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // a record with a game in it, so that a refusal must give the moves back too
    SetGame(InitialFen, {"e2e4", "c7c5", "g1f3"});
    before = pos;
    if (SetFenPosition(text.c_str()) == 0) {
        Require(std::memcmp(&pos, &before, sizeof pos) == 0, "a refused FEN leaves the record byte for byte");
        return 0;
    }
    accepted = pos;
    Require(BoardIsOk(gameBoard), "BoardIsOk after an accepted FEN");
    Require(std::strlen(text.c_str()) <= 255, "no text beyond 255 characters is accepted");
    RequireFreshGame();
    RequireFieldsAsWritten(text.c_str());
    RequireTextRoundTrip();
    RequireAttacksAgree();

    Require(!OpponentKingInCheck(), "a position with the side not to move in check is accepted");
    RequireCapturesAgree();
    const int legal = RequireLegalMovesRoundTrip();

    // a short search leaves the record as it found it and plays a legal move
    ForgetSearches();
    SearchResult result;
    const int found = SearchGame(SessionSearch(), FuzzLimits(), RootMovesLegal(gameBoard), &result);
    const Move move = result.move;
    ply = 0;
    Require(found == (legal > 0), "the search finds a move exactly when there is a legal one");
    Require(std::memcmp(&pos, &accepted, sizeof pos) == 0, "the search leaves the record as it was");
    if (found) {
        Move parsed = 0;
        char name[8];
        Require(ParseMove(FormatMove(move, name), &parsed) == 1 && parsed == move, "the search plays a legal move");
        Require(result.score > -IllegalScore && result.score < IllegalScore, "the search score is in range");
        Require(InsertMoveInGame(move, result.score) == 1, "the search's move goes into the game");
        RequireSoundRecord();
    }
    return 0;
}
