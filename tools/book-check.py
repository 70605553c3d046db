#!/usr/bin/env python3
"""book-check: judges every move of an opening book with an outside engine.

Usage:
    tools/book-check.py [options] [BOOK]          (BOOK defaults to data/tolvarn.bk)

Every opening line of the book is played from the initial position by the
engine's own book reader ("tvtool bookpositions"). For each position before a book move a referee
engine (Debian's stockfish, one thread and a small hash per process) searches
to a fixed depth: freely (the best move and its score) and, unless the book
move is that best move, with "searchmoves" limited to the book move. A book
move that scores more than
the threshold below the best move is reported, with the book's file line, the
line's moves up to that move and the loss. The position a line ends in is
judged as well: a book plays both colours, so a line that leaves either side
worse off than the threshold is a fault for the engine when it plays that
side, and it is reported with the side that stands worse.

The engine plays a book move whenever a legal move reaches a book position,
even a position of another line (a transposition). Such moves are judged too,
from every book position, and reported as transpositions.

Options:
    --depth D        referee search depth (default 20)
    --threshold P    largest loss in pawns that passes (default 0.8)
    --jobs N         referee processes run side by side (default 8)
    --hash MB        hash size of each referee process (default 16)
    --engine PATH    referee engine (default /usr/games/stockfish)
    --tvtool PATH    the engine's developer tool, which reads the book
                     (default build/tvtool in the source tree)
    --cache FILE     results by position, kept between runs
                     (default build/book-check.cache in the source tree)
    --lines A-B      judge only the opening lines on file lines A to B
    --all-ends       print the end evaluation of every line, not only the bad ones

Each search is started from an empty hash ("ucinewgame"), so a result depends
on the position, the depth and the searched move only; the cache holds one
JSON record a line keyed by these three, and a rerun searches only what it
has not seen. An interrupted run keeps what it finished.

Exit status: 0 when nothing is flagged, 1 when something is, 2 on a usage or
engine error. The run is meant by hand, not in the test suite:
    tools/book-check.py --jobs 8 --depth 20 data/tolvarn.bk
"""

import argparse
import json
import os
import queue
import subprocess
import sys
import threading
import time

# ---------------------------------------------------------------- the book


class Board:
    """A position of a book line, as the engine's tvtool reports it: its FEN
    (with the counters the referee is given, the same for every position),
    the side to move, the move number, and its legal moves, each with its
    standard notation and the first file line that reaches the book position
    the move leads to (None when it leads to no book position)."""

    def __init__(self, fen, moveNumber, legal):
        self.fen = fen + " 0 1"
        self.white = fen.split()[1] == "w"
        self.moveNumber = moveNumber
        self.legal = legal

    def Fen(self):
        return self.fen

    def NumberedSan(self, move, first=True):
        """1.e4, 1...e5 (first of a sequence) or e5 (inside one)."""
        san = self.legal[move][0]
        if self.white:
            return "%d.%s" % (self.moveNumber, san)
        return ("%d...%s" % (self.moveNumber, san)) if first else san


def Readable(boards, moves):
    """The moves played from boards[0] in numbered algebraic notation."""
    parts = []
    for i, move in enumerate(moves):
        parts.append(boards[i].NumberedSan(move, first=(i == 0)))
    return " ".join(parts)


class Line:
    def __init__(self, fileLine):
        self.fileLine = fileLine
        self.boards = []    # boards[i] is the position before moves[i]
        self.moves = []     # coordinate text, as the referee takes it
        self.error = None


def ReadBook(path, tvtool, fileLines):
    """The opening lines of the book on the file lines (first, last), read by
    "tvtool bookpositions": the engine's own reader and board."""
    command = [tvtool, "bookpositions", path, "--lines", "%d-%d" % fileLines]
    result = subprocess.run(command, stdout=subprocess.PIPE, encoding="latin-1")
    if result.returncode != 0:
        raise OSError("%s failed" % " ".join(command))
    lines = []
    legalOf = {}    # FEN -> its legal moves
    for text in result.stdout.split("\n"):
        fields = text.split("\t")
        if fields[0] == "line":
            line = Line(int(fields[1]))
            lines.append(line)
        elif fields[0] == "position":
            legal = legalOf.setdefault(fields[1], {})
            line.boards.append(Board(fields[1], len(line.boards) // 2 + 1, legal))
        elif fields[0] == "legal":
            legal[fields[1]] = (fields[2], int(fields[3]) if len(fields) > 3 else None)
        elif fields[0] == "move":
            line.moves.append(fields[1])
        elif fields[0] == "error":
            line.error = fields[1]
    return lines


# ---------------------------------------------------------------- the referee


class Referee:
    """One referee engine process speaking UCI."""

    def __init__(self, engine, hashMb):
        self.process = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.Send("uci")
        self.WaitFor("uciok")
        self.Send("setoption name Threads value 1")
        self.Send("setoption name Hash value %d" % hashMb)
        self.Send("isready")
        self.WaitFor("readyok")

    def Send(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def WaitFor(self, word):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the referee engine ended")
            if line.split()[:1] == [word]:
                return line

    def Search(self, fen, depth, move=None):
        """(score in centipawns for the side to move, best move) of a fresh search."""
        self.Send("ucinewgame")
        self.Send("isready")
        self.WaitFor("readyok")
        self.Send("position fen " + fen)
        self.Send("go depth %d" % depth + (" searchmoves " + move if move else ""))
        score = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the referee engine ended")
            words = line.split()
            if words[:1] == ["bestmove"]:
                best = words[1] if len(words) > 1 else "(none)"
                return (0 if score is None else score), best
            if words[:1] != ["info"] or "score" in words and "bound" in line:
                continue
            if "score" in words:
                at = words.index("score")
                kind, value = words[at + 1], int(words[at + 2])
                if kind == "cp":
                    score = value
                else:   # mate in value moves: far beyond any positional score
                    score = (100000 - abs(value)) * (1 if value > 0 else -1)

    def Close(self):
        try:
            self.Send("quit")
            self.process.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()


class Cache:
    """Search results by (FEN, depth, searched move), appended to a file."""

    def __init__(self, path):
        self.path = path
        self.results = {}
        self.lock = threading.Lock()
        if os.path.exists(path):
            with open(path) as cache:
                for text in cache:
                    try:
                        record = json.loads(text)
                        key = (record["fen"], record["depth"], record["move"])
                        self.results[key] = (record["score"], record["best"])
                    except (ValueError, KeyError):
                        pass    # a record cut short by an interrupted run
        self.file = open(path, "a")

    def Get(self, fen, depth, move):
        return self.results.get((fen, depth, move))

    def Put(self, fen, depth, move, score, best):
        with self.lock:
            self.results[(fen, depth, move)] = (score, best)
            self.file.write(json.dumps({"fen": fen, "depth": depth, "move": move,
                                        "score": score, "best": best}) + "\n")
            self.file.flush()


def RunSearches(jobs, cache, options):
    """Searches every (fen, move) job the cache does not hold yet."""
    todo = queue.Queue()
    for job in jobs:
        todo.put(job)
    total = len(jobs)
    done = [0]
    failure = []
    started = time.time()
    progressLock = threading.Lock()

    def Work():
        try:
            referee = Referee(options.engine, options.hash)
        except (OSError, RuntimeError) as error:
            failure.append(str(error))
            return
        try:
            while not failure:
                try:
                    fen, move = todo.get_nowait()
                except queue.Empty:
                    break
                score, best = referee.Search(fen, options.depth, move)
                cache.Put(fen, options.depth, move, score, best)
                with progressLock:
                    done[0] += 1
                    if done[0] % 50 == 0 or done[0] == total:
                        spent = time.time() - started
                        left = spent / done[0] * (total - done[0])
                        sys.stderr.write("  %d/%d searches, %.0f s, about %.0f s left\n"
                                         % (done[0], total, spent, left))
        except RuntimeError as error:
            failure.append(str(error))
        finally:
            referee.Close()

    workers = [threading.Thread(target=Work) for _ in range(max(1, min(options.jobs, total)))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if failure:
        raise RuntimeError(failure[0])


# ---------------------------------------------------------------- the judgement


def Pawns(centipawns):
    return "%+.2f" % (centipawns / 100.0)


def Judge(lines, cache, options):
    depth = options.depth
    limit = round(options.threshold * 100)

    # every position before a move and every end position gets a free search
    free = {}
    for line in lines:
        for board in line.boards:
            free.setdefault(board.Fen(), board)
    jobs = [(fen, None) for fen in free if cache.Get(fen, depth, None) is None]
    if jobs:
        sys.stderr.write("free searches at depth %d: %d of %d positions\n" % (depth, len(jobs), len(free)))
        RunSearches(jobs, cache, options)

    # the book moves of each position: those of the lines, then transpositions
    judged = {}     # (fen, uci) -> [file lines playing it]
    entry = {}      # (fen, uci) -> (line, index) of its first line, or (board, None)
    for line in lines:
        for i, move in enumerate(line.moves):
            key = (line.boards[i].Fen(), move)
            judged.setdefault(key, []).append(line.fileLine)
            entry.setdefault(key, (line, i))
    transpositions = {}
    for line in lines:
        for board in line.boards:
            fen = board.Fen()
            for move, (_, reached) in board.legal.items():
                key = (fen, move)
                if key in judged or key in transpositions:
                    continue
                if reached is not None:
                    transpositions[key] = (board, line.fileLine, reached)
    needed = []
    for fen, uci in list(judged) + list(transpositions):
        best = cache.Get(fen, depth, None)[1]
        if uci != best and cache.Get(fen, depth, uci) is None:
            needed.append((fen, uci))
    if needed:
        sys.stderr.write("book-move searches at depth %d: %d\n" % (depth, len(needed)))
        RunSearches(needed, cache, options)

    def Loss(fen, uci):
        bestScore, best = cache.Get(fen, depth, None)
        if uci == best:
            return 0, bestScore, bestScore, best
        score = cache.Get(fen, depth, uci)[0]
        return bestScore - score, bestScore, score, best

    flaggedMoves = 0
    flaggedLines = set()
    report = []
    for key, fileLines in judged.items():
        loss, bestScore, score, best = Loss(*key)
        if loss <= limit:
            continue
        flaggedMoves += 1
        flaggedLines.update(fileLines)
        line, i = entry[key]
        board = line.boards[i]
        bestText = board.NumberedSan(best) if best in board.legal else best
        mover = "White" if board.white else "Black"
        report.append((line.fileLine,
                       "line %d: %s? loses %.2f: %s for %s, best %s %s\n    %s?\n    played in file line%s %s"
                       % (line.fileLine, board.NumberedSan(line.moves[i]), loss / 100.0, Pawns(score), mover,
                          bestText, Pawns(bestScore), Readable(line.boards, line.moves[:i + 1]),
                          "s" if len(fileLines) > 1 else "", " ".join(map(str, fileLines)))))
    for key, (board, fileLine, reached) in transpositions.items():
        loss, bestScore, score, best = Loss(*key)
        if loss <= limit:
            continue
        flaggedMoves += 1
        report.append((fileLine,
                       "line %d: transposition %s (to the book position of line %d) loses %.2f: %s, best %s %s"
                       % (fileLine, board.NumberedSan(key[1]), reached, loss / 100.0, Pawns(score),
                          board.NumberedSan(best) if best in board.legal else best, Pawns(bestScore))))

    # the end of each line, from White's side
    badEnds = 0
    for line in lines:
        if line.error is not None:
            report.append((line.fileLine, "line %d: %s is no legal move there" % (line.fileLine, line.error)))
            flaggedLines.add(line.fileLine)
            continue
        end = line.boards[-1]
        score = cache.Get(end.Fen(), depth, None)[0]
        white = score if end.white else -score
        bad = abs(white) > limit
        if bad:
            badEnds += 1
            flaggedLines.add(line.fileLine)
        if bad or options.all_ends:
            worse = "" if not bad else (", Black stands worse" if white > 0 else ", White stands worse")
            report.append((line.fileLine, "line %d: ends at %s for White%s\n    %s"
                           % (line.fileLine, Pawns(white), worse, Readable(line.boards, line.moves))))

    for _, text in sorted(report, key=lambda r: r[0]):
        print(text)
    print("book %s: %d lines, %d positions, %d book moves and %d transpositions judged at depth %d"
          % (options.book, len(lines), len(free), len(judged), len(transpositions), depth))
    print("flagged: %d moves losing more than %.2f, %d line ends beyond %.2f, %d lines"
          % (flaggedMoves, options.threshold, badEnds, options.threshold, len(flaggedLines)))
    return 1 if flaggedLines or flaggedMoves else 0


def main():
    parser = argparse.ArgumentParser(description="Judges every book move with an outside engine.")
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("book", nargs="?", default=os.path.join(root, "data", "tolvarn.bk"))
    parser.add_argument("--depth", type=int, default=20)
    parser.add_argument("--threshold", type=float, default=0.8)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--hash", type=int, default=16)
    parser.add_argument("--engine", default="/usr/games/stockfish")
    parser.add_argument("--tvtool", default=os.path.join(root, "build", "tvtool"))
    parser.add_argument("--cache", default=os.path.join(root, "build", "book-check.cache"))
    parser.add_argument("--lines", help="file lines A-B")
    parser.add_argument("--all-ends", action="store_true")
    options = parser.parse_args()
    if not os.access(options.engine, os.X_OK):
        sys.stderr.write("book-check: no referee engine at %s (apt-get install stockfish)\n" % options.engine)
        return 2
    if not os.access(options.tvtool, os.X_OK):
        sys.stderr.write("book-check: no tvtool at %s (cmake --build build)\n" % options.tvtool)
        return 2
    fileLines = (1, 2 ** 30)
    if options.lines:
        first, _, last = options.lines.partition("-")
        fileLines = (int(first), int(last or first))
    try:
        lines = ReadBook(options.book, options.tvtool, fileLines)
    except OSError as error:
        sys.stderr.write("book-check: %s\n" % error)
        return 2
    os.makedirs(os.path.dirname(os.path.abspath(options.cache)), exist_ok=True)
    cache = Cache(options.cache)
    started = time.time()
    try:
        result = Judge(lines, cache, options)
    except RuntimeError as error:
        sys.stderr.write("book-check: %s\n" % error)
        return 2
    sys.stderr.write("book-check: %.0f s\n" % (time.time() - started))
    return result


if __name__ == "__main__":
    sys.exit(main())
