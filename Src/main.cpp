// Entry point: answers --help, --version and bench, else records the
// program directory, starts up, and hands standard input to the front of
// the session until it ends.
#include <cstdio>
#include <cstring>
#include <exception>

#include "bench.h"
#include "cecp.h"
#include "input.h"
#include "places.h"
#include "tokens.h"
#include "uci.h"

namespace {

constexpr const char* Usage =
    "Usage: tolvarn [--help | --version | bench [depth]]\n"
    "\n"
    "A chess engine for the text terminal and for chess interfaces that speak\n"
    "the xboard (CECP) protocol: xboard, PyChess, gnome-chess, ChessX (choose\n"
    "the XBoard protocol), and for UCI interfaces (Cute Chess, Arena, En\n"
    "Croissant, lichess-bot, python-chess): a first command \"uci\" makes the\n"
    "session a UCI one. Started without arguments it reads moves and commands\n"
    "on standard input and answers on standard output; type \"help\" for the\n"
    "commands.\n"
    "\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "  bench [depth]  searches the built-in bench positions to depth (2 to 90,\n"
    "                 8 by default), one line each, and ends with the line\n"
    "                 \"Bench: <nodes> nodes <nps> nps\"; reads and writes no file\n"
    "\n"
    "Console and xboard commands: a move (e2e4, e7e8q, o-o), new, go, force,\n"
    "  undo, redo, remove, setboard <FEN>, pos, getmoves, save [file],\n"
    "  load [file], hint, analyze, exit, bench [depth], perft <depth> (the\n"
    "  legal move tree counted per root move), strength <elo> | off (play\n"
    "  weaker, 800 to 1930 Elo), help, quit; the clock\n"
    "  and the search: st <seconds>, level <moves> <base> <increment>,\n"
    "  time <1/100 s>, sd <depth>, nps <nodes>, cores <threads>, ? (move now),\n"
    "  hard and easy (pondering, xboard only), post and nopost (the search\n"
    "  lines).\n"
    "UCI commands: uci, isready, ucinewgame, setoption, position, go (wtime,\n"
    "  btime, winc, binc, movestogo, movetime, depth, nodes, mate, searchmoves,\n"
    "  infinite, ponder, perft <depth>), stop, ponderhit, bench [depth], quit.\n"
    "  UCI options: Hash, Clear Hash, Threads, MultiPV, OwnBook, Ponder,\n"
    "  Move Overhead, Learn, UCI_AnalyseMode, UCI_LimitStrength, UCI_Elo;\n"
    "  xboard and console: option MultiPV=<1 to 8>, option Limit Strength=<0\n"
    "  or 1>, option Elo=<elo>, cores <n>.\n"
    "\n"
    "Files:\n"
    "  tolvarn.cfg, tolvarn.bk  configuration (hash size, threads, play style,\n"
    "                           book move, learn file write) and opening book,\n"
    "                           read from the directory of the start path, else\n"
    "                           beside the real executable, else from the\n"
    "                           installed ../share/tolvarn beside it\n"
    "  tolvarn.lrn              learn file, read at start-up, written at quit\n"
    "  tolvarn_save_game.dat    default file of \"save\" and \"load\"\n"
    "  The learn file and the save file go beside the configuration when that\n"
    "  directory is writable, else into $XDG_DATA_HOME/tolvarn (by default\n"
    "  ~/.local/share/tolvarn).\n"
    "\n"
    "More in the manual page tolvarn(6) and in README.md of the sources.\n";

// Standard input belongs to the front the session speaks: a first word
// "uci" makes the session a UCI one to its end.
void RunSession() {
    static LineReader input;
    static char line[InputLineSize];
    const int got = InputReadLine(input, line);
    static char first[TokenSize];
    const char* cursor = line;
    if (got == InputLine && NextToken(cursor, first) && strcmp(first, "uci") == 0)
        UciSession(input, line);
    else
        CecpSession(input, got, line);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        fputs(Usage, stdout);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("tolvarn %s\n", TV_VERSION);
        return 0;
    }
    // the bench reads and writes no file: it runs the same in any directory
    if (argc > 1 && strcmp(argv[1], "bench") == 0) return BenchCommandLine(argc > 2 ? argv[2] : nullptr);
    if (!SetProgramDir(argc > 0 ? argv[0] : "")) {
        fprintf(stderr, "# error: start path is too long\n");
        return 1;
    }
    // the last resort: whatever was thrown and not caught ends the session
    // with a line saying what, and learning written when it still can be
    int stage = 0;   // 1 once started, 2 once ending
    try {
        StartUp();
        stage = 1;
        RunSession();
        stage = 2;
        ShutDown();
        return 0;
    } catch (const std::exception& e) {
        fprintf(stderr, "# error: %s: the session ends\n", e.what());
    } catch (...) {
        fprintf(stderr, "# error: an unknown failure: the session ends\n");
    }
    if (stage == 1) {
        try {
            ShutDown();
        } catch (const std::exception& e) {
            fprintf(stderr, "# error: %s: learning not written\n", e.what());
        } catch (...) {
            fprintf(stderr, "# error: an unknown failure: learning not written\n");
        }
    }
    return 1;
}
