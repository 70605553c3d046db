// The console and xboard front: the commands a person or an xboard GUI
// types, as a table of words and handlers tried in order, the engine's
// turn as the console shows it, analysis, and what stops a running search.
#include "cecp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "bench.h"
#include "display.h"
#include "game.h"
#include "genmov.h"
#include "play.h"
#include "savegame.h"
#include "score.h"
#include "search.h"
#include "strength.h"
#include "threads.h"
#include "timer.h"
#include "tokens.h"
#include "utils.h"

namespace {

constexpr int LowBudget = 299;          // "time" warns at or below 3 seconds
constexpr int HighBudget = 30000;       // and above 5 minutes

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

LineReader* input = nullptr;   // the session's input
int depthLimit = MaxIterationDepth;   // "sd", until "new"
int analyzing = 0;             // 1 between "analyze" and "exit"
int analysisDue = 0;           // 1 when a command came since the last analysis
char argument[TokenSize];      // a command's argument
int xboardMode = 0;            // 1 once "xboard" came: the protocol's words win
int postThinking = 1;          // 0 after "nopost": no search lines; an xboard session starts at 0
int searchAbandoned = 0;       // 1 when a waiting command ends the engine's search unplayed
int ponderOn = 0;              // "hard" in an xboard session: think on the opponent's time
int multiPv = 1;               // "option MultiPV=N": root lines each search shows
Move ponderMove = 0;           // the reply a ponder search expects; 0 while none runs
int ponderHit = 0;             // 1 once the opponent played it: the search is the engine's own
int32_t ponderClock = -1;      // the engine's clock of a "time" that came during the ponder search

// the options the xboard features offer
constexpr const char* LimitOptionName = "Limit Strength";
constexpr const char* EloOptionName = "Elo";

// xboard's mate scores: mate in N moves as 100000 + N, mated in N as the
// negative
constexpr int ProtocolMateBase = 100000;

void ReportUnknown(const char* token) { fprintf(stderr, "# unknow: %s\n", token); }

char commandLine[TokenSize];   // the line being carried out, without its line end

// A command the engine cannot carry out, in xboard's words; the console
// keeps its own answer (silence, or the unknown line when unknown is 1).
void Refuse(const char* reason, const char* command, int unknown) {
    if (xboardMode)
        printf("Error (%s): %s\n", reason, commandLine);
    else if (unknown)
        ReportUnknown(command);
}

// A word written as a move in coordinates, legal or not (a rank 9 too:
// a move mistyped is still refused as a move).
bool LooksLikeMove(const char* word) {
    const size_t length = strlen(word);
    if (length != 4 && length != 5) return false;
    for (int i = 0; i < 4; i += 2)
        if (word[i] < 'a' || word[i] > 'h' || word[i + 1] < '1' || word[i + 1] > '9') return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// ---------------------------------------------------------------------------
// what stops a search

bool FirstWordIsOneOf(const char* text, int length, const std::initializer_list<const char*>& words) {
    for (const char* word : words)
        if (FirstWordIs(text, length, word)) return true;
    return false;
}

// A search for a move stops at "?" (used up) and at "quit", by the rule the
// UCI front keeps with "stop". In an xboard
// session the commands that end the game or take it elsewhere end it
// unplayed, and act when it is over. The lines a GUI sends while the
// engine thinks and that want no move of it are looked past; any other
// line waits its turn and keeps the search going.
int SearchJudge(const char* text, int length) {
    if (const int shared = JudgeSearchInput(text, length, InputLineChars, "?", LineKeep); shared != LineUnjudged)
        return shared;
    if (xboardMode &&
        FirstWordIsOneOf(text, length, {"new", "force", "undo", "remove", "setboard", "result", "exit", "edit"})) {
        searchAbandoned = 1;
        SearchAbandon(SessionSearch());
        return LineStop;
    }
    if (FirstWordIsOneOf(text, length, {"ping", "time", "otim", "post", "nopost", "hard", "easy", "computer",
                                        "name", "rating", "accepted", "rejected", "random"}))
        return LinePass;
    return LineKeep;
}

// An analysis stops at any line but "." (used up: no status line).
int AnalysisJudge(const char* text, int length) {
    if (length <= InputLineChars && FirstWordIs(text, length, ".")) return LineDrop;
    return LineStop;
}

void PrintHintMove(Move move);

// While the engine thinks on the opponent's time: the clock lines are taken
// in and "ping", "hint" and the like answered at once; the expected reply
// makes the search the engine's own (a ponder hit), with the budget of the
// clock that came with it; any other line ends the ponder search, to be
// carried out when it is over.
int PonderJudge(const char* text, int length) {
    if (ponderHit) return SearchJudge(text, length);
    if (length > InputLineChars) return LineStop;
    static char line[TokenSize], word[TokenSize];
    memcpy(line, text, size_t(length));
    line[length] = 0;
    const char* cursor = line;
    if (!NextToken(cursor, word)) return LineDrop;
    int32_t value = 0;
    if (strcmp(word, "time") == 0) {
        if (NextToken(cursor, word) && ParseInt32(word, &value)) ponderClock = value;
        return LineDrop;
    }
    if (strcmp(word, "ping") == 0) {
        if (NextToken(cursor, word)) printf("pong %s\n", word);
        return LineDrop;
    }
    if (strcmp(word, "hint") == 0) {
        PrintHintMove(ponderMove);
        return LineDrop;
    }
    if (strcmp(word, "post") == 0 || strcmp(word, "nopost") == 0) {
        postThinking = word[0] == 'p';
        return LineDrop;
    }
    if (FirstWordIsOneOf(text, length, {"otim", "?", "hard", "computer", "name", "rating", "accepted", "rejected",
                                        "random"}))
        return LineDrop;
    char expected[8];
    if (strcmp(word, FormatMove(ponderMove, expected)) != 0) return LineStop;
    // the ponder hit: from now on the engine's own search, its time since
    // the start counted toward the budget
    ponderHit = 1;
    if (ponderClock >= 0) SetBudgetFromClockBeforeReply(ponderClock);
    SearchPonderHit(SessionSearch(), timePerMove, HardLimitOf(timePerMove));
    return LineDrop;
}

int SearchPoll() {
    if (analyzing) return InputPoll(*input, AnalysisJudge);
    return InputPoll(*input, ponderMove ? PonderJudge : SearchJudge);
}

// ---------------------------------------------------------------------------
// searches as the console shows them

// The score as xboard reads it: the console's centipawns, or the
// protocol's mate form.
int ProtocolScore(int score) {
    if (score > MateBound) return ProtocolMateBase + MateMoves(score);
    if (score < -MateBound) return -(ProtocolMateBase + MateMoves(score));
    return score - 9 * (score / 10);
}

// Set by StaleJudge when a waiting line takes the board elsewhere.
int staleLineWaiting = 0;

// In analysis, any waiting line but "." takes the board elsewhere (a move,
// "undo", "new", "setboard", "remove", "exit") or restarts the analysis.
// Nothing is used up.
int StaleJudge(const char* text, int length) {
    if (length <= InputLineChars && FirstWordIs(text, length, ".")) return LinePass;
    staleLineWaiting = 1;
    return LineStop;
}

// Whether a line that came during the analysis makes its thinking line
// stale: the GUI would read it against the position it has gone on to.
int AnalysisIsStale() {
    if (!analyzing) return 0;
    staleLineWaiting = 0;
    InputPoll(*input, StaleJudge);
    return staleLineWaiting;
}

// The console shows every new best root line as it comes; an xboard GUI
// gets each exact and current result once, and a finished position's
// score at once in analysis.
void PrintSearchLine(const SearchLine& line) {
    if (!postThinking) return;
    char text[256];
    if (xboardMode) {
        if (line.kind == RootBook) {
            printf("# book move %s\n", FormatMove(line.line[0], text));
            fflush(stdout);
            return;
        }
        if (line.kind != RootNew && !(line.kind == RootNoMove && analyzing)) return;
        // a finished position is known at every depth the analysis would reach
        const int depth = line.kind == RootNoMove ? depthLimit : line.depth;
        SearchLineTextShown(text, sizeof text, depth, ProtocolScore(line.score), line.elapsed, line.nodes, line.line);
    } else {
        if (line.kind >= RootFinal) return;
        SearchLineText(text, sizeof text, line.depth, line.score, line.elapsed, line.nodes, line.line);
    }
    fputs(text, stdout);
    fflush(stdout);
}

// The limits of the searches of this front: the depth of "sd" and the
// console's search line.
SearchLimits FrontLimits() {
    SearchLimits limits;
    limits.depth = depthLimit;
    limits.report = PrintSearchLine;
    limits.multiPv = multiPv;
    if (xboardMode) limits.stale = AnalysisIsStale;
    return limits;
}

void ReportPlayStyle(const SearchResult& result) {
    if (!result.styleUnknown) return;
    fprintf(stderr, "# error: play style unknow \n");
    fprintf(stderr, "#        use default play style - <%s> \n", PlayStyleText(result.playStyle));
}

// The result line of a game over, on the board or by a rule the record
// proves, as xboard reads it; false and nothing printed while it goes on.
bool PrintGameEnd() {
    if (!HasLegalMove()) {
        if (!InCheck(gameBoard))
            printf("1/2-1/2 {Stalemate}\n");
        else
            printf(pos.side == White ? "0-1 {Black mates}\n" : "1-0 {White mates}\n");
        return true;
    }
    const int draw = DrawByRule();
    if (draw == FiftyMoveDraw) printf("1/2-1/2 {50 move rule}\n");
    if (draw == RepetitionDraw) printf("1/2-1/2 {Draw by repetition}\n");
    return draw != NoRuleDraw;
}

// Shows the board and announces the engine's move just recorded, then the
// end of the game or the resignation test; true when the game goes on.
bool AnnounceMove(Move move) {
    // a GUI would read the diagram's rows as thinking lines
    if (!xboardMode) ShowBoard();
    char text[8];
    printf("move %s\n", FormatMove(move, text));
    if (xboardMode && PrintGameEnd()) return false;
    if (ResignCheck(pos.gameTop - 1, ResignThreshold) == ResignStreak) {
        printf(xboardMode ? "resign\n" : "computer resigns\n");
        return false;
    }
    return true;
}

Move ExpectedReply();
void BudgetFromClock(int32_t clock);

// Thinking on the opponent's time, in an xboard session after "hard": the
// reply the engine's line expects is played on the board and the position
// after it searched without a clock until a line comes. When that line is
// the reply (a ponder hit), the search goes on as the engine's own and its
// move is played and announced, and the engine ponders again; any other
// line ends it unplayed and unlearned, the reply is taken back, and the
// line is carried out as when the engine is idle.
void Ponder() {
    // a limited level answers at once: nothing to think ahead for
    while (xboardMode && ponderOn && !forceMode && !analyzing && nodesPerSecond == 0 && !StrengthLimited()) {
        const Move expected = ExpectedReply();
        if (expected == 0 || !RecordMove(expected, UserMoveScore)) return;
        ponderMove = expected;
        ponderHit = 0;
        ponderClock = -1;
        searchAbandoned = 0;
        SearchLimits limits = FrontLimits();
        limits.ponder = 1;
        SearchResult result;
        const int found = SearchGame(SessionSearch(), limits, RootMovesLegal(gameBoard), &result);
        const Move move = result.move;
        ReportPlayStyle(result);
        ply = 0;
        ponderMove = 0;
        if (!ponderHit) {
            UndoMove();
            ForgetRedoMoves();
            if (ponderClock >= 0) BudgetFromClock(ponderClock);
            return;
        }
        if (searchAbandoned) {
            searchAbandoned = 0;
            return;
        }
        if (!found || !RecordMove(move, result.score)) {
            PrintGameEnd();
            return;
        }
        if (!AnnounceMove(move)) return;
    }
}

// The engine's turn: search, record the move with its score, show the board
// and announce the move, then the resignation test. fromGo is 1 for "go",
// which also ends force mode, and 0 for the reply to a user move. In an
// xboard session a game over is told in the protocol's words, before the
// search and after the move, and a search ended by a command that takes
// the game elsewhere plays nothing.
void EngineMove(int fromGo) {
    if (xboardMode && PrintGameEnd()) {
        if (fromGo) forceMode = 0;
        return;
    }
    SearchResult found;
    searchAbandoned = 0;
    const int result = EngineTurn(FrontLimits(), &found, &searchAbandoned);
    const Move move = found.move;
    ReportPlayStyle(found);
    searchAbandoned = 0;
    if (result == TurnAbandoned) return;
    if (result <= 0) {
        // the user's move has mated the engine
        if (result == 0 && fromGo == 0 && InCheck(gameBoard)) printf("congratulations!\n");
        printf("the end\n");
        return;
    }
    if (fromGo) forceMode = 0;
    if (AnnounceMove(move)) Ponder();
}

// One analysis: the current position searched without a clock until input
// comes, every new best line printed, no move played and nothing learned.
void Analyse() {
    analysisDue = 0;
    SearchLimits limits = FrontLimits();
    limits.infinite = 1;
    SearchResult result;
    SearchGame(SessionSearch(), limits, RootMovesLegal(gameBoard), &result);
    ReportPlayStyle(result);
    ply = 0;
}

// ---------------------------------------------------------------------------
// clocks

// "time N" and "level" set the budget from the engine's clock; without a
// level the warnings tell the budget.
void BudgetFromClock(int32_t clock) {
    if (budgetFixed) return;
    SetBudgetFromClock(clock);
    if (timeControl.known) return;
    if (timePerMove <= LowBudget) fprintf(stderr, "# warning:  time is < 3 sec \n");
    if (timePerMove > HighBudget) fprintf(stderr, "# warning:  time is > 5 min \n");
}

// Minutes with an optional fraction, minutes:seconds or hours:minutes:seconds,
// as hundredths.
bool ParseBaseTime(const char* text, int64_t* hundredths) {
    constexpr int MostFields = 3;
    char field[TokenSize];
    int64_t total = 0;
    int fields = 0;
    for (const char* at = text;; fields++) {
        const char* colon = strchr(at, ':');
        size_t length = colon ? size_t(colon - at) : strlen(at);
        memcpy(field, at, length);
        field[length] = 0;
        int64_t value = 0;
        if (fields == MostFields || !ParseSeconds(field, &value)) return false;
        total = total * 60 + value;
        if (!colon) break;
        at = colon + 1;
    }
    // a lone number counts minutes
    *hundredths = fields == 0 ? total * 60 : total;
    return true;
}

// "level MPS BASE INC": moves per session (0: the whole game), base time
// and increment in seconds. A level that cannot be read changes nothing.
// The base is the clock until a "time" tells it, so that a console user
// who never sends one gets budgets from the control.
bool ReadLevel(const char*& cursor) {
    char moves[TokenSize], base[TokenSize], increment[TokenSize];
    int32_t perSession = 0;
    TimeControl control{1, 0, 0, 0};
    if (!NextToken(cursor, moves) || !NextToken(cursor, base) || !NextToken(cursor, increment)) return false;
    if (!ParseInt32(moves, &perSession) || perSession < 0 || !ParseBaseTime(base, &control.base) ||
        !ParseSeconds(increment, &control.increment))
        return false;
    control.movesPerSession = perSession;
    SetTimeControl(control);
    BudgetFromClock(int32_t(control.base < INT32_MAX ? control.base : INT32_MAX));
    return true;
}

// "sd N": no iteration deeper than N (N from 1), until "new".
bool ReadDepthLimit(const char*& cursor) {
    int32_t depth = 0;
    if (!NextToken(cursor, argument) || !ParseInt32(argument, &depth) || depth < 1) return false;
    depthLimit = depth < MaxIterationDepth ? depth : MaxIterationDepth;
    return true;
}

// ---------------------------------------------------------------------------
// other replies

// The reply the last search expects, when the game has followed its line
// up to now and the move is legal here; 0 otherwise.
Move ExpectedReply() {
    const Move reply = SearchExpectedReply(SessionSearch(), gameBoard);
    return reply != 0 && MoveIsLegalHere(reply) ? reply : 0;
}

// A quick search for a hint where the last one left none (a book move, a
// new position): nothing learned, no book, no input looked at.
constexpr int HintDepth = 4;

Move HintSearch() {
    SearchLimits limits;
    limits.depth = HintDepth;
    limits.learn = 0;
    limits.book = 0;
    SearchResult result;
    const auto poll = TimerSetPoll(nullptr);
    const int found = SearchGame(SessionSearch(), limits, RootMovesLegal(gameBoard), &result);
    TimerSetPoll(poll);
    ply = 0;
    return found ? result.move : 0;
}

// "hint": the reply the last search expects, when the game has followed its
// line up to now and the move is legal here; in an xboard session a quick
// search answers otherwise.
void PrintHint() {
    Move reply = ExpectedReply();
    if (reply == 0 && xboardMode && HasLegalMove()) reply = HintSearch();
    PrintHintMove(reply);
}

void PrintHintMove(Move move) {
    char text[8];
    if (move != 0) printf("Hint: %s\n", FormatMove(move, text));
}

void SetDebugPosition(const char* text) {
    int32_t number = 0;
    bool digits = *text != 0;
    for (const char* c = text; *c; c++) digits = digits && *c >= '0' && *c <= '9';
    if (!digits || !ParseInt32(text, &number) || number < 1 || number > int(DebugPositions.size()) ||
        !SetFenPosition(DebugPositions[number - 1]))
        fprintf(stderr, "#error\n");
}

// ---------------------------------------------------------------------------
// the command table

// What a handler did with its line.
constexpr int Done = 0;      // carried out
constexpr int Quit = 1;      // the session ends
constexpr int NotMine = 2;   // the next entries of the table are tried

using Handler = int (*)(const char* command, const char*& cursor);

// A word of the table. A null word is any first token, read as a move; a
// word with fragment 1 matches every token that holds it. The help text
// prints the help lines of the entries that have one, in table order.
struct CommandEntry {
    const char* word;
    int fragment;
    Handler run;
    const char* help = nullptr;
};

int OnQuit(const char*, const char*&) { return Quit; }

int OnHelp(const char*, const char*&);

// The features follow "protover", all of them before the one "done=1".
// An xboard session thinks silently until "post": a client that never asks
// for thinking lines would read them as moves.
int OnXboard(const char*, const char*&) {
    if (!xboardMode) postThinking = 0;
    xboardMode = 1;
    return Done;
}

// "st": in an xboard session the time of every move until "level", whatever
// "time" says; at the console until the next "time".
int OnSt(const char* command, const char*& cursor) {
    int64_t budget = 0;
    if (NextToken(cursor, argument) && ParseSeconds(argument, &budget))
        SetFixedBudget(budget, xboardMode);
    else
        Refuse("bad argument", command, 1);
    return Done;
}

int OnTime(const char* command, const char*& cursor) {
    int32_t clock = 0;
    if (NextToken(cursor, argument) && ParseInt32(argument, &clock))
        BudgetFromClock(clock);
    else
        Refuse("bad argument", command, 1);
    return Done;
}

int OnForce(const char*, const char*&) {
    forceMode = 1;
    return Done;
}

int OnUndo(const char* command, const char*&) {
    if (GamePlies() < 1)
        Refuse("no move to undo", command, 0);
    else
        UndoMove();
    return Done;
}

int OnRedo(const char*, const char*&) {
    RedoMove();
    return Done;
}

// the depth of "sd" and the node clock of "nps" last until "new"
int OnNew(const char*, const char*&) {
    NewGame();
    depthLimit = MaxIterationDepth;
    nodesPerSecond = 0;
    return Done;
}

int OnProtover(const char*, const char*&) {
    if (xboardMode) {
        printf("feature ping=1 setboard=1 analyze=1 sigint=0 sigterm=0 colors=0 usermove=0 draw=0 reuse=1 "
               "variants=\"normal\" name=0 nps=1 smp=1 myname=\"tolvarn %s\"\n"
               "feature option=\"MultiPV -spin 1 1 %d\"\nfeature option=\"%s -check %d\"\n"
               "feature option=\"%s -spin %d %d %d\"\nfeature done=1\n",
               TV_VERSION, MaxMultiPv, LimitOptionName, StrengthLimited(), EloOptionName, StrengthElo(),
               StrengthEloMin, StrengthEloMax);
        return Done;
    }
    // what the engine answers beyond the protocol's defaults, then the end
    printf("feature ping=1\nfeature analyze=1\nfeature myname=\"tolvarn %s\"\nfeature done=1\n", TV_VERSION);
    return Done;
}

// "option NAME=VALUE" of an xboard GUI (or a person), for the options the
// features offer: MultiPV=N, the searches from now on show their N best
// root lines, one thinking line a move each depth; "Limit Strength" and
// "Elo", the playing strength.
int OnOption(const char* command, const char*& cursor) {
    while (IsBlank(*cursor)) cursor++;
    const size_t length = strcspn(cursor, "\r\n");
    const char* equals = static_cast<const char*>(memchr(cursor, '=', length));
    const std::string name = equals ? std::string(cursor, equals) : std::string();
    const bool lines = strcasecmp(name.c_str(), "MultiPV") == 0;
    const bool limit = name == LimitOptionName;
    const bool elo = name == EloOptionName;
    if (!lines && !limit && !elo) {
        Refuse("unknown option", command, 1);
        return Done;
    }
    int32_t value = 0;
    if (!ParseInt32(std::string(equals + 1, cursor + length).c_str(), &value) ||
        (lines && (value < 1 || value > MaxMultiPv)) || (limit && value != 0 && value != 1) ||
        (elo && (value < StrengthEloMin || value > StrengthEloMax))) {
        Refuse("bad argument", command, 1);
        return Done;
    }
    if (lines) multiPv = value;
    if (limit) StrengthSetLimited(value);
    if (elo) StrengthSetElo(value);
    return Done;
}

// "strength": the level the engine plays at, said; "strength N" plays at
// N Elo, "strength off" at full strength again.
int OnStrength(const char* command, const char*& cursor) {
    int32_t elo = 0;
    if (!NextToken(cursor, argument)) {
        // nothing to change: the level in force is said below
    } else if (strcmp(argument, "off") == 0 || strcmp(argument, "full") == 0) {
        StrengthSetLimited(0);
    } else if (ParseInt32(argument, &elo) && elo >= StrengthEloMin && elo <= StrengthEloMax) {
        StrengthSetElo(elo);
        StrengthSetLimited(1);
    } else {
        fprintf(stderr, "# strength takes %d to %d (Elo) or off\n", StrengthEloMin, StrengthEloMax);
        Refuse("bad argument", command, 0);
        return Done;
    }
    if (StrengthLimited())
        printf("# strength %d Elo\n", StrengthElo());
    else
        printf("# strength full\n");
    return Done;
}

int OnDeb(const char*, const char*& cursor) {
    SetDebugPosition(NextToken(cursor, argument) ? argument : "");
    return Done;
}

// The rest of the line up to its newline; a refused text is tried as a
// move and so on, and so is one too long for the buffer (no FEN text is
// that long).
// A tab separates like a blank, and a carriage return ends the line.
int OnSetboard(const char* command, const char*& cursor) {
    while (IsBlank(*cursor)) cursor++;
    size_t length = strcspn(cursor, "\r\n");
    if (length > 0 && length < sizeof argument) {
        for (size_t i = 0; i < length; i++) argument[i] = cursor[i] == '\t' ? ' ' : cursor[i];
        argument[length] = 0;
        // a GUI's castling rights must be possible on its board
        if (xboardMode ? SetGuiPosition(argument) : SetFenPosition(argument)) return Done;
    }
    if (!xboardMode) return NotMine;
    Refuse("illegal position", command, 0);
    return Done;
}

// A legal move beyond the longest game the record keeps is refused.
int OnMove(const char* command, const char*&) {
    Move move = 0;
    if (!ParseMove(command, &move)) return NotMine;
    if (!RecordMove(move, UserMoveScore)) {
        Refuse("game too long", command, 1);
        return Done;
    }
    if (!forceMode && !analyzing) EngineMove(0);
    return Done;
}

int OnGo(const char*, const char*&) {
    analyzing = 0;
    EngineMove(1);
    return Done;
}

int OnPos(const char*, const char*&) {
    ShowBoard();
    return Done;
}

int OnLoadOrSave(const char* command, const char*& cursor) {
    const char* name = NextToken(cursor, argument) ? argument : SaveGameName;
    if (command[0] == 'l')
        LoadGame(name);
    else
        SaveGame(name);
    return Done;
}

int OnScore(const char*, const char*&) {
    ScoreInit(gameBoard, SessionSearch().eval);
    Evaluate(gameBoard, SessionSearch().eval, -1000000, 1000000);
    return Done;
}

int OnGetmoves(const char*, const char*&) {
    PrintGameMoves();
    return Done;
}

int OnTest(const char*, const char*&) {
    PrintMovesToGoTable();
    return Done;
}

// "bench [depth]": the bench's lines, beside the game, which stays as it was
int OnBench(const char* command, const char*& cursor) {
    int depth = DefaultBenchDepth;
    if (NextToken(cursor, argument) && !ParseBenchDepth(argument, &depth))
        Refuse("bad argument", command, 1);
    else if (!RunBenchApart(depth))
        fprintf(stderr, "# error: bench could not run\n");
    return Done;
}

int OnLevel(const char* command, const char*& cursor) {
    if (!ReadLevel(cursor)) Refuse("bad argument", command, 1);
    return Done;
}

// "nps N": the engine's clock counts N nodes a second until "new"; 0 gives
// it back its time.
int OnNps(const char* command, const char*& cursor) {
    int32_t rate = 0;
    if (NextToken(cursor, argument) && ParseInt32(argument, &rate) && rate >= 0)
        nodesPerSecond = rate;
    else
        Refuse("bad argument", command, 1);
    return Done;
}

// "cores N": the searches run on N threads from the next one, at most 64
int OnCores(const char* command, const char*& cursor) {
    int32_t cores = 0;
    if (NextToken(cursor, argument) && ParseInt32(argument, &cores) && cores >= 1)
        SetSearchThreads(SessionSearch(), std::min<int32_t>(cores, MaxSearchThreads));
    else
        Refuse("bad argument", command, 1);
    return Done;
}

// the opponent's clock, the opponent's name and rating, pondering, the
// GUI's answers to the features and a draw offer (never taken): nothing to do
int OnQuietly(const char*, const char*&) { return Done; }

// "hard" and "easy": pondering on and off, in an xboard session only
int OnPonder(const char* command, const char*&) {
    if (xboardMode) ponderOn = command[0] == 'h';
    return Done;
}

int OnPost(const char* command, const char*&) {
    postThinking = command[0] == 'p';
    return Done;
}

// the game is over: moves are only recorded until "new"
int OnResult(const char*, const char*&) {
    forceMode = 1;
    return Done;
}

int OnSd(const char* command, const char*& cursor) {
    if (!ReadDepthLimit(cursor)) Refuse("bad argument", command, 1);
    return Done;
}

// the leaf counts of the current position per root move
int OnPerft(const char* command, const char*& cursor) {
    int32_t depth = 0;
    if (NextToken(cursor, argument) && ParseInt32(argument, &depth) && depth >= 1 && depth <= MaxPerftDepth)
        PrintPerft(depth);
    else
        Refuse("bad argument", command, 1);
    return Done;
}

// the engine's last reply and the user's move before it, as two "undo"
int OnRemove(const char* command, const char*&) {
    if (GamePlies() < 2) {
        Refuse("no move to undo", command, 0);
        if (xboardMode) return Done;
    }
    UndoMove();
    UndoMove();
    return Done;
}

// the loop runs commands in order, so every earlier one is done
int OnPing(const char* command, const char*& cursor) {
    if (NextToken(cursor, argument))
        printf("pong %s\n", argument);
    else
        Refuse("bad argument", command, 1);
    return Done;
}

int OnHint(const char*, const char*&) {
    PrintHint();
    return Done;
}

int OnAnalyze(const char*, const char*&) {
    analyzing = 1;
    return Done;
}

int OnExit(const char*, const char*&) {
    if (!analyzing) return NotMine;
    analyzing = 0;
    return Done;
}

// no status line
int OnDot(const char*, const char*&) { return analyzing ? Done : NotMine; }

// Tried in this order: a refused "setboard" is read as a move next, and a
// word that names a legal move (none does) would be played before "go".
// The words match whole, so the order of the others is that of the help.
// The size comes from the entries, so that none can be left empty.
constexpr auto Commands = std::to_array<CommandEntry>({
    {"quit", 0, OnQuit, "#  <quit>            - exit and save learn. "},
    {"help", 1, OnHelp},
    {"xboard", 0, OnXboard},
    {"time", 0, OnTime},
    {"undo", 0, OnUndo, "#  <undo>            - go to back           "},
    {"redo", 0, OnRedo, "#  <redo>            - ---                  "},
    {"new", 0, OnNew, "#  <new>             - new game             "},
    {"force", 0, OnForce, "#  <force>           - for input moves      "},
    {"st", 0, OnSt, "#  <st> <second>     - time per. move       "},
    {"go", 0, OnGo, "#  <go>              - get move             "},
    {"strength", 0, OnStrength, "#  <strength> [elo|off] - play weaker: 800 to 1930 Elo, or full "},
    {"protover", 0, OnProtover},
    {"deb", 0, OnDeb},
    {"setboard", 0, OnSetboard, "#  <setboard>  <fen_pos> - put position     "},
    {nullptr, 0, OnMove},
    {"pos", 0, OnPos, "#  <pos>             - show position        "},
    {"getmoves", 0, OnGetmoves, "#  <getmoves>        - print all moves      "},
    {"load", 0, OnLoadOrSave},
    {"save", 0, OnLoadOrSave, "#  <save> [file], <load> [file] - save(load) game in binary format "},
    {"score", 0, OnScore},
    {"test", 0, OnTest},
    {"level", 0, OnLevel},
    {"nps", 0, OnNps},
    {"cores", 0, OnCores},
    {"otim", 0, OnQuietly},
    {"post", 0, OnPost},
    {"nopost", 0, OnPost},
    {"result", 0, OnResult},
    {"computer", 0, OnQuietly},
    {"random", 0, OnQuietly},
    {"name", 0, OnQuietly},
    {"rating", 0, OnQuietly},
    {"accepted", 0, OnQuietly},
    {"rejected", 0, OnQuietly},
    {"draw", 0, OnQuietly},
    {"hard", 0, OnPonder},
    {"easy", 0, OnPonder},
    {"sd", 0, OnSd},
    {"perft", 0, OnPerft},
    {"remove", 0, OnRemove},
    {"ping", 0, OnPing},
    {"hint", 0, OnHint},
    {"analyze", 0, OnAnalyze},
    {"exit", 0, OnExit},
    {".", 0, OnDot},
    {"bench", 0, OnBench},
    {"option", 0, OnOption},
});

// The help lines of the table, in its order.
constexpr auto CommandHelp = [] {
    constexpr size_t count = [] {
        size_t n = 0;
        for (const CommandEntry& entry : Commands) n += entry.help != nullptr;
        return n;
    }();
    std::array<const char*, count> lines{};
    size_t n = 0;
    for (const CommandEntry& entry : Commands)
        if (entry.help) lines[n++] = entry.help;
    return lines;
}();

int OnHelp(const char*, const char*&) {
    PrintHelp(CommandHelp);
    return Done;
}

bool Matches(const CommandEntry& entry, const char* command) {
    if (!entry.word) return true;
    return entry.fragment ? strstr(command, entry.word) != nullptr : strcmp(command, entry.word) == 0;
}

}  // namespace

std::vector<std::string> CommandWords() {
    std::vector<std::string> words;
    for (const CommandEntry& entry : Commands)
        if (entry.word) words.emplace_back(entry.word);
    return words;
}

int RunCommand(const char* line) {
    static char command[TokenSize];
    const char* cursor = line;
    if (!NextToken(cursor, command)) return 0;
    const size_t length = strcspn(line, "\r\n");
    memcpy(commandLine, line, length < sizeof commandLine ? length : sizeof commandLine - 1);
    commandLine[length < sizeof commandLine ? length : sizeof commandLine - 1] = 0;
    // under analysis every command but "." starts the analysis again
    if (strcmp(command, ".") != 0) analysisDue = 1;
    for (const CommandEntry& entry : Commands) {
        if (!Matches(entry, command)) continue;
        int done = entry.run(command, cursor);
        if (done != NotMine) return done == Quit;
    }
    if (xboardMode && LooksLikeMove(command))
        printf("Illegal move: %s\n", command);
    else
        ReportUnknown(command);
    return 0;
}

void CecpSession(LineReader& reader, int got, char* line) {
    input = &reader;
    TimerSetPoll(SearchPoll);
    for (;;) {
        if (got == InputEnd) break;
        if (got == InputRefused) {
            static char token[TokenSize];
            const char* cursor = line;
            ReportUnknown(NextToken(cursor, token) ? token : "");
        } else {
            int quit = RunCommand(line);
            // standard output gone: the session ends as at the end of input
            if (quit || ferror(stdout)) break;
        }
        if (analyzing && analysisDue && !InputWaiting(reader)) Analyse();
        got = InputReadLine(reader, line);
    }
    TimerSetPoll(nullptr);
}
