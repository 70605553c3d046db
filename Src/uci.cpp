// The UCI front: a table of commands over the same game and search calls
// as the console, the options, and the judge that answers "isready" and
// stops a search at "stop", "ponderhit" and "quit".
#include "uci.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "bench.h"
#include "display.h"
#include "game.h"
#include "genmov.h"
#include "hash.h"
#include "places.h"
#include "play.h"
#include "property.h"
#include "search.h"
#include "strength.h"
#include "threads.h"
#include "timer.h"
#include "tokens.h"
#include "utils.h"

namespace {

constexpr int UciLineChars = 32766;         // a "position" line carries the whole game
constexpr int64_t DefaultOverheadMs = 50;   // "Move Overhead" at start
constexpr int64_t MaxOverheadMs = 5000;
constexpr int MinHashMb = 3;                // the smallest table (2^16 entries a half)
constexpr int MaxHashMb = 49152;            // the largest (2^30 entries a half)
constexpr int MessageChars = 60;            // of a token quoted in an info string
constexpr int WaitPollMs = 50;              // between looks at the input while bestmove waits

LineReader* input = nullptr;   // the session's input
char uciLine[UciLineChars + 2];   // the line being carried out

// the options
int ownBook = 1;
int analyseMode = 0;     // UCI_AnalyseMode: the host analyses, no book move
int64_t overheadMs = DefaultOverheadMs;
int multiPv = 1;         // MultiPV: root lines a search reports
int defaultHashMb = 0;   // the configuration's table at "uci"
int defaultThreads = 1;  // the configuration's threads at "uci"

// the running search
int pondering = 0;       // 1 from "go ponder" until "ponderhit" or "stop"
int searchEnded = 0;     // 1 once "stop", "ponderhit" or "quit" came during the search
int waitingForStop = 0;  // 1 while only "stop" (or "ponderhit", "quit") ends the search
int searchOver = 0;      // 1 once the search ended and only its bestmove waits
int64_t ponderBudget = -1;   // 1/100 s: the clock's budget of a ponder search's move; -1 none
Move lastLine[MaxPly];   // the last reported root line
int positionRefused = 0; // 1 from a "position" that could not be read until one that can

void Say(const char* format, const char* text) {
    printf(format, text);
    fflush(stdout);
}

// A token quoted in a message: printable characters only, cut short.
const char* Quoted(const char* token) {
    static char text[MessageChars + 4];
    int n = 0;
    for (; token[n] && n < MessageChars; n++) {
        unsigned char c = static_cast<unsigned char>(token[n]);
        text[n] = c >= 32 && c < 127 ? char(c) : '?';
    }
    if (token[n]) {
        memcpy(text + n, "...", 3);
        n += 3;
    }
    text[n] = 0;
    return text;
}

void InfoString(const char* what, const char* token) {
    printf("info string %s %s\n", what, Quoted(token));
    fflush(stdout);
}

// ---------------------------------------------------------------------------
// input during a search

// "isready" is answered at once; "stop" ends the search, used up, and so
// does "ponderhit" of a ponder search without a clock or one already over;
// "quit" ends it and waits for the loop ("stop" and "quit" by the rule the
// xboard front keeps with "?").
// Any other line is for after the search, and so is what follows it; only
// a search that nothing but "stop" ends looks beyond it, so that a host
// that sends a command too early cannot leave it running for ever.
int SearchJudge(const char* text, int length) {
    const int other = waitingForStop ? LinePass : LineKeep;
    const int shared = JudgeSearchInput(text, length, UciLineChars, "stop", other);
    if (shared == LineTake || shared == LineStop) {
        searchEnded = 1;
        return shared;
    }
    if (shared != LineUnjudged) return shared;
    if (FirstWordIs(text, length, "isready")) {
        Say("%s", "readyok\n");
        return LineDrop;
    }
    if (pondering && FirstWordIs(text, length, "ponderhit")) {
        pondering = 0;
        // the search goes on as the engine's own, learned as any search,
        // within the budget of its move from now (none without a clock:
        // its move comes at once)
        if (!searchOver) {
            const int64_t now = int64_t(TimerElapsed(SessionSearch().clock));
            const int64_t budget = ponderBudget >= 0 ? ponderBudget : 0;
            SearchPonderHit(SessionSearch(), now + budget, now + HardLimitOf(budget));
            waitingForStop = 0;
            return LineDrop;
        }
        searchEnded = 1;
        return LineTake;
    }
    return other;
}

int SearchPoll() { return InputPoll(*input, SearchJudge); }

// Under "go infinite" and "go ponder" the bestmove waits for "stop" (or
// "ponderhit", "quit", the end of input), answering "isready" meanwhile.
void WaitForStop() {
    while (!searchEnded && !InputPoll(*input, SearchJudge)) {
        pollfd fd = {input->fd, POLLIN, 0};
        poll(&fd, 1, WaitPollMs);
    }
}

// ---------------------------------------------------------------------------
// search output

// The score field of an info line: mate in moves (mate 0 when mated on
// the board), else centipawns.
const char* ScoreText(int score, char* text, size_t size) {
    if (score > MateBound)
        snprintf(text, size, "mate %d", MateMoves(score));
    else if (score < -MateBound)
        snprintf(text, size, MateMoves(score) == 0 ? "mate 0" : "mate -%d", MateMoves(score));
    else
        snprintf(text, size, "cp %d", score / 10);
    return text;
}

// Each exact root result once as it is found, and the search's result again
// before its bestmove with the final nodes and time; bounds are left out,
// and a final result whose score is a bound goes without a score. A book
// move and a finished position are said as such.
// With MultiPV above 1 every line says which it is, the lines of a depth
// together; the ponder move is line 1's.
void Report(const SearchLine& line) {
    int length = 0;
    while (length < MaxPly - 1 && line.line[length]) length++;
    if (line.multipv == 1) {
        std::copy(line.line, line.line + length, lastLine);
        lastLine[length] = 0;
    }

    char text[32];
    switch (line.kind) {
    case RootNew:
    case RootFinal:
        break;
    case RootNoMove:
        printf("info depth 0 score %s\n", ScoreText(line.score, text, sizeof text));
        fflush(stdout);
        return;
    case RootBook:
        InfoString("book move", FormatMove(line.line[0], text));
        return;
    default:
        return;
    }
    const uint64_t ms = line.elapsed * 10;
    const uint64_t nps = ms > 0 ? line.nodes * 1000 / ms : 0;
    printf("info");
    if (line.depth > 0) printf(" depth %d seldepth %d", line.depth, std::max(line.depth, length));
    if (multiPv > 1) printf(" multipv %d", line.multipv);
    if (line.exact) printf(" score %s", ScoreText(line.score, text, sizeof text));
    printf(" nodes %" PRIu64 " nps %" PRIu64 " time %" PRIu64 " hashfull %d pv", line.nodes, nps, ms, HashFull());
    for (int i = 0; i < length; i++) printf(" %s", FormatMove(line.line[i], text));
    printf("\n");
    fflush(stdout);
}

// ---------------------------------------------------------------------------
// options

// The table size nearest to megabytes: 2^n entries a half, 48 bytes a pair.
int HashCodeForMb(int64_t megabytes) {
    const double wanted = double(megabytes) * 1048576.0;
    int best = MinHashSizeCode / 2;
    for (int n = MinHashSizeCode / 2; n <= MaxHashSizeCode / 2; n++)
        if (std::abs(48.0 * double(uint64_t(1) << n) - wanted) < std::abs(48.0 * double(uint64_t(1) << best) - wanted))
            best = n;
    return 2 * best;
}

void SetHash(const char* value) {
    int32_t megabytes = 0;
    if (!ParseInt32(value, &megabytes) || megabytes < MinHashMb || megabytes > MaxHashMb) {
        InfoString("Hash takes 3 to 49152 MB, not", value);
        return;
    }
    // one line whatever came of it: the table asked for, a smaller one, or
    // the old one kept
    const int made = HashInit(HashCodeForMb(megabytes));
    char taken[64];
    snprintf(taken, sizeof taken, "%" PRIu64 " MB", HashBytes() >> 20);
    if (made == HashReady) {
        InfoString("Hash table now", taken);
        return;
    }
    char text[160];
    snprintf(text, sizeof text, "Hash: no memory for %s MB; the table %s", Quoted(value),
             made == HashNoMemory ? "stays at" : "now");
    InfoString(text, taken);
}

// "true" or "false"; -1 for anything else.
int ParseCheck(const char* value) {
    if (strcasecmp(value, "true") == 0) return 1;
    if (strcasecmp(value, "false") == 0) return 0;
    return -1;
}

void SetOption(const char* name, const char* value, int hasValue) {
    if (strcasecmp(name, "Clear Hash") == 0) {
        HashClear();
        return;
    }
    if (!hasValue) {
        InfoString("setoption without a value:", name);
        return;
    }
    if (strcasecmp(name, "Hash") == 0) {
        SetHash(value);
        return;
    }
    if (strcasecmp(name, "MultiPV") == 0) {
        int32_t lines = 0;
        if (!ParseInt32(value, &lines) || lines < 1 || lines > MaxMultiPv) {
            char text[40];
            snprintf(text, sizeof text, "MultiPV takes 1 to %d, not", MaxMultiPv);
            InfoString(text, value);
        } else {
            multiPv = lines;
        }
        return;
    }
    if (strcasecmp(name, "Threads") == 0) {
        // taken by the next search: during one, the line waits for its end
        const int threads = SearchThreadsFromText(value);
        if (threads < 0)
            InfoString("Threads takes 1 to 64, not", value);
        else
            SetSearchThreads(SessionSearch(), threads);
        return;
    }
    if (strcasecmp(name, "Move Overhead") == 0) {
        int32_t ms = 0;
        if (!ParseInt32(value, &ms) || ms < 0 || ms > MaxOverheadMs)
            InfoString("Move Overhead takes 0 to 5000 ms, not", value);
        else
            overheadMs = ms;
        return;
    }
    if (strcasecmp(name, "UCI_Elo") == 0) {
        int32_t elo = 0;
        if (!ParseInt32(value, &elo) || elo < StrengthEloMin || elo > StrengthEloMax) {
            char text[64];
            snprintf(text, sizeof text, "UCI_Elo takes %d to %d, not", StrengthEloMin, StrengthEloMax);
            InfoString(text, value);
        } else {
            StrengthSetElo(elo);
        }
        return;
    }
    const int check = ParseCheck(value);
    int* flag = strcasecmp(name, "OwnBook") == 0           ? &ownBook
                : strcasecmp(name, "UCI_AnalyseMode") == 0 ? &analyseMode
                                                           : nullptr;
    const bool limit = strcasecmp(name, "UCI_LimitStrength") == 0;
    const bool learn = strcasecmp(name, "Learn") == 0;
    // "Ponder" only tells that "go ponder" may come; nothing depends on it
    const bool ponder = strcasecmp(name, "Ponder") == 0;
    if (!flag && !learn && !ponder && !limit) {
        InfoString("unknown option", name);
        return;
    }
    if (check < 0) {
        InfoString("option takes true or false, not", value);
        return;
    }
    if (flag) *flag = check;
    if (learn) PropertySet("learn file write", check ? "enable" : "disable");
    if (limit) StrengthSetLimited(check);
}


// ---------------------------------------------------------------------------
// the commands

char token[TokenSize];

// Appends token to text (size bytes) with a blank before it.
void AppendWord(char* text, size_t size, const char* word) {
    size_t used = strlen(text);
    if (used + strlen(word) + 2 > size) return;
    if (used) text[used++] = ' ';
    strcpy(text + used, word);
}

int OnUci(const char*&) {
    printf("id name tolvarn %s\nid author the tolvarn developers\n", TV_VERSION);
    printf("option name Hash type spin default %d min %d max %d\n", defaultHashMb, MinHashMb, MaxHashMb);
    printf("option name Clear Hash type button\n");
    printf("option name MultiPV type spin default 1 min 1 max %d\n", MaxMultiPv);
    printf("option name Threads type spin default %d min 1 max %d\n", defaultThreads, MaxSearchThreads);
    printf("option name OwnBook type check default %s\n", ownBook ? "true" : "false");
    printf("option name Ponder type check default false\n");
    printf("option name UCI_AnalyseMode type check default %s\n", analyseMode ? "true" : "false");
    printf("option name Move Overhead type spin default %" PRId64 " min 0 max %" PRId64 "\n", overheadMs, MaxOverheadMs);
    printf("option name Learn type check default %s\n", LearningOn() ? "true" : "false");
    printf("option name UCI_LimitStrength type check default %s\n", StrengthLimited() ? "true" : "false");
    printf("option name UCI_Elo type spin default %d min %d max %d\n", StrengthElo(), StrengthEloMin, StrengthEloMax);
    Say("%s", "uciok\n");
    return 0;
}

int OnIsready(const char*&) {
    Say("%s", "readyok\n");
    return 0;
}

int OnNewGame(const char*&) {
    NewGame();
    return 0;
}

int OnSetoption(const char*& cursor) {
    static char name[TokenSize], value[TokenSize];
    name[0] = value[0] = 0;
    if (!NextToken(cursor, token) || strcmp(token, "name") != 0) {
        InfoString("setoption needs name, not", token);
        return 0;
    }
    int inValue = 0;
    while (NextToken(cursor, token)) {
        if (!inValue && strcmp(token, "value") == 0) {
            inValue = 1;
            continue;
        }
        AppendWord(inValue ? value : name, TokenSize, token);
    }
    SetOption(name, value, inValue);
    return 0;
}

// A move of the UCI text (e2e4, e7e8q, e1g1 for castling) legal here.
bool ReadMove(const char* text, Move* move) {
    const size_t length = strlen(text);
    if (length < 4 || length > 5) return false;
    char back[8];
    return ParseMove(text, move) && strcmp(FormatMove(*move, back), text) == 0;
}

int OnPosition(const char*& cursor) {
    static char fen[TokenSize];
    fen[0] = 0;
    // until a position that can be read comes, "go" answers no move: the
    // position kept is not the host's
    positionRefused = 1;
    if (!NextToken(cursor, token)) {
        InfoString("position needs startpos or fen", "");
        return 0;
    }
    bool fenGiven = strcmp(token, "fen") == 0;
    if (!fenGiven && strcmp(token, "startpos") != 0) {
        InfoString("position needs startpos or fen, not", token);
        return 0;
    }
    bool moves = false;
    while (NextToken(cursor, token)) {
        if (strcmp(token, "moves") == 0) {
            moves = true;
            break;
        }
        if (!fenGiven) {
            InfoString("position: ignored", token);
            continue;
        }
        AppendWord(fen, sizeof fen, token);
    }
    if (!SetGuiPosition(fenGiven ? fen : InitialFen)) {
        InfoString("position refused; cannot read fen", fen);
        return 0;
    }
    positionRefused = 0;
    forceMode = 1;
    if (!moves) return 0;
    while (NextToken(cursor, token)) {
        Move move = 0;
        if (!ReadMove(token, &move)) {
            InfoString("position: moves end before illegal or malformed move", token);
            break;
        }
        if (!RecordMove(move, UserMoveScore)) {
            InfoString("position: the game record is full; moves end before", token);
            break;
        }
    }
    ply = 0;
    return 0;
}

// A millisecond count of "go": the next token, 0 and above.
bool ReadMs(const char* field, const char*& cursor, int64_t* ms) {
    int32_t value = 0;
    if (!NextToken(cursor, token) || !ParseInt32(token, &value)) {
        InfoString(field, "needs a number; ignored");
        return false;
    }
    if (value < 0) {
        InfoString(field, "below 0 taken as 0");
        value = 0;
    }
    *ms = value;
    return true;
}

void PrintBestMove(int found, Move move) {
    char text[8], reply[8];
    if (!found) {
        Say("%s", "bestmove 0000\n");
        return;
    }
    FormatMove(move, text);
    if (lastLine[0] == move && lastLine[1] != 0) {
        printf("bestmove %s ponder %s\n", text, FormatMove(lastLine[1], reply));
        fflush(stdout);
    } else {
        Say("bestmove %s\n", text);
    }
}

int OnGo(const char*& cursor) {
    static RootMoves rootMoves;
    rootMoves.count = 0;
    SearchLimits limits;
    limits.report = Report;
    limits.learn = LearningOn();
    limits.multiPv = multiPv;
    UciClock clocks[2];
    int64_t moveTime = -1, value = 0;
    int infinite = 0, ponder = 0, limited = 0;
    // "go perft N" counts the legal move tree instead of searching
    const char* afterGo = cursor;
    if (NextToken(afterGo, token) && strcmp(token, "perft") == 0) {
        if (!ReadMs("perft", afterGo, &value)) return 0;
        if (value >= 1 && value <= MaxPerftDepth)
            PrintPerft(int(value));
        else
            InfoString("perft depth out of 1 to 20, ignored:", token);
        return 0;
    }
    while (NextToken(cursor, token)) {
        if (strcmp(token, "wtime") == 0 || strcmp(token, "btime") == 0) {
            UciClock& clock = clocks[token[0] == 'w' ? White : Black];
            if (ReadMs(token[0] == 'w' ? "wtime" : "btime", cursor, &value)) clock.time = value;
        } else if (strcmp(token, "winc") == 0 || strcmp(token, "binc") == 0) {
            UciClock& clock = clocks[token[0] == 'w' ? White : Black];
            if (ReadMs(token[0] == 'w' ? "winc" : "binc", cursor, &value)) clock.increment = value;
        } else if (strcmp(token, "movestogo") == 0) {
            if (ReadMs("movestogo", cursor, &value)) clocks[White].movesToGo = clocks[Black].movesToGo = int(value);
        } else if (strcmp(token, "movetime") == 0) {
            if (ReadMs("movetime", cursor, &value)) moveTime = value;
        } else if (strcmp(token, "depth") == 0 || strcmp(token, "mate") == 0) {
            const bool depth = token[0] == 'd';
            if (!ReadMs(depth ? "depth" : "mate", cursor, &value)) continue;
            if (value < 1 || (depth && value > MaxIterationDepth)) {
                InfoString(depth ? "depth taken as the nearest of 1 to 90:" : "mate below 1 taken as 1:", token);
                value = std::clamp<int64_t>(value, 1, MaxIterationDepth);
            }
            (depth ? limits.depth : limits.mate) = int(value);
            limited = 1;
        } else if (strcmp(token, "nodes") == 0) {
            if (!ReadMs("nodes", cursor, &value)) continue;
            limits.nodes = uint64_t(std::max<int64_t>(value, 1));
            limited = 1;
        } else if (strcmp(token, "infinite") == 0) {
            infinite = 1;
        } else if (strcmp(token, "ponder") == 0) {
            ponder = 1;
        } else if (strcmp(token, "searchmoves") == 0) {
            const char* before = cursor;
            Move move = 0;
            while (NextToken(cursor, token) && ReadMove(token, &move)) {
                before = cursor;
                if (rootMoves.count < MaxMovesPerPly) rootMoves.move[rootMoves.count++] = move;
            }
            cursor = before;
        } else {
            InfoString("go: ignored", token);
        }
    }
    const UciClock& own = clocks[pos.side];
    // the book answers in a game only: a clock given, the host not analysing
    limits.book = ownBook && !analyseMode && (clocks[White].time >= 0 || clocks[Black].time >= 0);
    if (moveTime >= 0) {
        limits.timed = 1;
        limits.budget = limits.hardLimit = std::max<int64_t>(moveTime - overheadMs, 0) / 10;
        limited = 1;
    } else if (own.time >= 0) {
        limits.timed = 1;
        limits.budget = UciClockBudget(own, GamePlies() / 2, overheadMs);
        limits.hardLimit = HardLimitOf(limits.budget);
        limited = 1;
    }
    // "go" with nothing to end it searches until "stop", as analysis
    ponderBudget = ponder && limits.timed ? limits.budget : -1;
    if (ponder) {
        limits.ponder = 1;
        limits.timed = 0;
    } else if (infinite || !limited) {
        limits.infinite = 1;
        limits.timed = 0;
    }
    pondering = ponder;
    waitingForStop = limits.infinite || limits.ponder;
    searchEnded = searchOver = 0;
    lastLine[0] = 0;
    Move move = 0;
    int found = 0;
    if (positionRefused) {
        InfoString("no position to search:", "the last one was refused");
    } else {
        // no "searchmoves": every legal move
        if (rootMoves.count == 0) rootMoves = RootMovesLegal(gameBoard);
        SearchResult result;
        found = StrengthSearchRoot(SessionSearch(), limits, rootMoves, &result);
        move = result.move;
        ply = 0;
    }
    searchOver = 1;
    if (waitingForStop) WaitForStop();
    pondering = waitingForStop = 0;
    PrintBestMove(found, move);
    return 0;
}

// "bench [depth]": the bench's lines, beside the session, which stays as it was
int OnBench(const char*& cursor) {
    int depth = DefaultBenchDepth;
    if (NextToken(cursor, token) && !ParseBenchDepth(token, &depth))
        InfoString("bench takes a depth from 2 to 90, not", token);
    else if (!RunBenchApart(depth))
        InfoString("bench could not run", "");
    return 0;
}

int OnNothing(const char*&) { return 0; }
int OnQuit(const char*&) { return 1; }

struct CommandEntry {
    const char* word;
    int (*run)(const char*& cursor);
};

// "stop" and "ponderhit" with no search running have nothing to do; the
// size comes from the entries, so that none can be left empty
constexpr auto Commands = std::to_array<CommandEntry>({
    {"uci", OnUci},
    {"isready", OnIsready},
    {"ucinewgame", OnNewGame},
    {"setoption", OnSetoption},
    {"position", OnPosition},
    {"go", OnGo},
    {"stop", OnNothing},
    {"ponderhit", OnNothing},
    {"debug", OnNothing},
    {"quit", OnQuit},
    {"bench", OnBench},
});

// Carries out one line; 1 at "quit".
int RunUciCommand(const char* line) {
    static char command[TokenSize];
    const char* cursor = line;
    if (!NextToken(cursor, command)) return 0;
    for (const CommandEntry& entry : Commands)
        if (strcmp(command, entry.word) == 0) return entry.run(cursor);
    InfoString("unknown command", command);
    return 0;
}

}  // namespace

int64_t UciClockBudget(const UciClock& clock, int ownMoves, int64_t overheadMs) {
    const int64_t left = std::clamp<int64_t>(clock.time - overheadMs, 0, int64_t(INT32_MAX) * 10) / 10;
    TimeControl control{1, clock.movesToGo > 0 ? clock.movesToGo : 0, left, std::max<int64_t>(clock.increment, 0) / 10};
    // with movestogo the session ends that many moves from now
    return MoveBudget(int32_t(left), clock.movesToGo > 0 ? 0 : ownMoves, control);
}

void UciSession(LineReader& reader, char* line) {
    input = &reader;
    defaultHashMb = int(HashBytes() >> 20);
    defaultThreads = SearchThreads(SessionSearch());
    TimerSetPoll(SearchPoll);
    forceMode = 1;
    int got = InputLine;
    strcpy(uciLine, line);
    for (;;) {
        if (got == InputEnd) break;
        if (got == InputRefused)
            InfoString("line too long, ignored:", uciLine);
        else if (RunUciCommand(uciLine) || ferror(stdout))
            break;
        got = InputReadLongLine(reader, uciLine, UciLineChars);
    }
    TimerSetPoll(nullptr);
}
