#!/usr/bin/env python3
"""book-check: judges every move of an opening book with an outside engine.

Usage:
    tools/book-check.py [options] [BOOK]          (BOOK defaults to data/tolvarn.bk)

Every opening line of the book is played from the initial position, as the
engine's loader plays it. For each position before a book move a referee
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

# ---------------------------------------------------------------- the board

FILES = "abcdefgh"
KNIGHT_STEPS = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING_STEPS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
BISHOP_RAYS = [(1, 1), (1, -1), (-1, 1), (-1, -1)]
ROOK_RAYS = [(1, 0), (-1, 0), (0, 1), (0, -1)]
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
SEPARATORS = " !?#,;\r\n"


def SquareName(square):
    return FILES[square % 8] + str(square // 8 + 1)


def SquareOf(name):
    if len(name) != 2 or name[0] not in FILES or name[1] not in "12345678":
        return None
    return (int(name[1]) - 1) * 8 + FILES.index(name[0])


def IsWhite(piece):
    return piece.isupper()


class Board:
    """A chess position: squares a1 = 0 .. h8 = 63, '.' for an empty one."""

    def __init__(self, fen=START_FEN):
        fields = fen.split()
        self.squares = ["."] * 64
        for row, text in enumerate(fields[0].split("/")):
            file = 0
            for c in text:
                if c.isdigit():
                    file += int(c)
                else:
                    self.squares[(7 - row) * 8 + file] = c
                    file += 1
        self.white = fields[1] == "w"
        self.castling = "" if fields[2] == "-" else fields[2]
        self.enPassant = SquareOf(fields[3]) if len(fields) > 3 and fields[3] != "-" else None
        self.halfMoves = int(fields[4]) if len(fields) > 4 else 0
        self.moveNumber = int(fields[5]) if len(fields) > 5 else 1
        self.lastPawnFrom = None    # origin of the last move when a pawn made it

    def Copy(self):
        other = Board.__new__(Board)
        other.squares = self.squares[:]
        other.white = self.white
        other.castling = self.castling
        other.enPassant = self.enPassant
        other.halfMoves = self.halfMoves
        other.moveNumber = self.moveNumber
        other.lastPawnFrom = self.lastPawnFrom
        return other

    def King(self, white):
        return self.squares.index("K" if white else "k")

    def Attacked(self, square, byWhite):
        """True when a piece of the colour byWhite attacks the square."""
        rank, file = divmod(square, 8)
        own = (lambda p: p.isupper()) if byWhite else (lambda p: p.islower())

        def At(r, f):
            return self.squares[r * 8 + f] if 0 <= r < 8 and 0 <= f < 8 else None

        pawnRank = rank - 1 if byWhite else rank + 1
        for df in (-1, 1):
            if At(pawnRank, file + df) == ("P" if byWhite else "p"):
                return True
        for dr, df in KNIGHT_STEPS:
            if At(rank + dr, file + df) == ("N" if byWhite else "n"):
                return True
        for dr, df in KING_STEPS:
            if At(rank + dr, file + df) == ("K" if byWhite else "k"):
                return True
        for rays, kinds in ((BISHOP_RAYS, "bq"), (ROOK_RAYS, "rq")):
            for dr, df in rays:
                r, f = rank + dr, file + df
                while 0 <= r < 8 and 0 <= f < 8:
                    p = self.squares[r * 8 + f]
                    if p != ".":
                        if own(p) and p.lower() in kinds:
                            return True
                        break
                    r, f = r + dr, f + df
        return False

    def PseudoMoves(self):
        """Moves as (from, to, promotion letter or '') ignoring checks."""
        moves = []
        mine = str.isupper if self.white else str.islower
        for square, piece in enumerate(self.squares):
            if piece == "." or not mine(piece):
                continue
            rank, file = divmod(square, 8)
            kind = piece.lower()
            if kind == "p":
                step = 1 if self.white else -1
                lastRank = 7 if self.white else 0
                targets = []
                ahead = square + 8 * step
                if self.squares[ahead] == ".":
                    targets.append(ahead)
                    home = 1 if self.white else 6
                    if rank == home and self.squares[ahead + 8 * step] == ".":
                        targets.append(ahead + 8 * step)
                for df in (-1, 1):
                    if 0 <= file + df < 8:
                        target = ahead + df
                        victim = self.squares[target]
                        if (victim != "." and not mine(victim)) or target == self.enPassant:
                            targets.append(target)
                for target in targets:
                    if target // 8 == lastRank:
                        moves.extend((square, target, p) for p in "qrbn")
                    else:
                        moves.append((square, target, ""))
                continue
            if kind in "nk":
                for dr, df in KNIGHT_STEPS if kind == "n" else KING_STEPS:
                    r, f = rank + dr, file + df
                    if 0 <= r < 8 and 0 <= f < 8:
                        victim = self.squares[r * 8 + f]
                        if victim == "." or not mine(victim):
                            moves.append((square, r * 8 + f, ""))
            else:
                rays = {"b": BISHOP_RAYS, "r": ROOK_RAYS, "q": BISHOP_RAYS + ROOK_RAYS}[kind]
                for dr, df in rays:
                    r, f = rank + dr, file + df
                    while 0 <= r < 8 and 0 <= f < 8:
                        victim = self.squares[r * 8 + f]
                        if victim == "." or not mine(victim):
                            moves.append((square, r * 8 + f, ""))
                        if victim != ".":
                            break
                        r, f = r + dr, f + df
            if kind == "k":
                moves.extend(self.CastlingMoves(square))
        return moves

    def CastlingMoves(self, king):
        moves = []
        white = self.white
        home = 4 if white else 60
        if king != home or self.Attacked(king, not white):
            return moves
        rook = "R" if white else "r"
        for right, rookSquare, between, passed, target in (
                ("K", home + 3, [home + 1, home + 2], home + 1, home + 2),
                ("Q", home - 4, [home - 1, home - 2, home - 3], home - 1, home - 2)):
            if (right if white else right.lower()) not in self.castling:
                continue
            if self.squares[rookSquare] != rook:
                continue
            if any(self.squares[s] != "." for s in between):
                continue
            if self.Attacked(passed, not white):
                continue
            moves.append((king, target, ""))
        return moves

    def Play(self, move):
        """The position after the move (from, to, promotion)."""
        origin, target, promotion = move
        after = self.Copy()
        piece = after.squares[origin]
        victim = after.squares[target]
        after.squares[target] = piece
        after.squares[origin] = "."
        after.lastPawnFrom = None
        after.halfMoves += 1
        if piece.lower() == "p":
            after.lastPawnFrom = origin
            after.halfMoves = 0
            if target == self.enPassant:
                after.squares[target - 8 if self.white else target + 8] = "."
            if promotion:
                after.squares[target] = promotion.upper() if self.white else promotion
        if victim != ".":
            after.halfMoves = 0
        if piece.lower() == "k" and abs(target - origin) == 2:
            rookFrom, rookTo = (origin + 3, origin + 1) if target > origin else (origin - 4, origin - 1)
            after.squares[rookTo] = after.squares[rookFrom]
            after.squares[rookFrom] = "."
        after.enPassant = None
        if piece.lower() == "p" and abs(target - origin) == 16:
            after.enPassant = (origin + target) // 2
        # a right goes with the king or rook that moves, or with a rook taken at home
        lost = {4: "KQ", 60: "kq", 0: "Q", 7: "K", 56: "q", 63: "k"}
        for square in (origin, target):
            for right in lost.get(square, ""):
                after.castling = after.castling.replace(right, "")
        after.white = not self.white
        if not self.white:
            after.moveNumber += 1
        return after

    def InCheck(self):
        return self.Attacked(self.King(self.white), not self.white)

    def LegalMoves(self):
        legal = []
        for move in self.PseudoMoves():
            after = self.Play(move)
            if not after.Attacked(after.King(self.white), after.white):
                legal.append(move)
        return legal

    def Fen(self):
        """FEN with an en passant square only where a capture there is legal."""
        rows = []
        for rank in range(7, -1, -1):
            row, empty = "", 0
            for file in range(8):
                p = self.squares[rank * 8 + file]
                if p == ".":
                    empty += 1
                else:
                    row += (str(empty) if empty else "") + p
                    empty = 0
            rows.append(row + (str(empty) if empty else ""))
        castling = "".join(c for c in "KQkq" if c in self.castling) or "-"
        passant = "-"
        if self.enPassant is not None and any(
                m[1] == self.enPassant and self.squares[m[0]].lower() == "p" for m in self.LegalMoves()):
            passant = SquareName(self.enPassant)
        return "%s %s %s %s 0 1" % ("/".join(rows), "w" if self.white else "b", castling, passant)

    def BookKey(self):
        """What tells book positions apart in the engine: placement, side,
        the castling moves still open and the last pawn move's origin."""
        placement = "".join(self.squares)
        castling = "".join(c for c in "KQkq" if c in self.castling and self.CastlingPiecesHome(c))
        return (placement, self.white, castling, self.lastPawnFrom)

    def CastlingPiecesHome(self, right):
        king, rook = {"K": (4, 7), "Q": (4, 0), "k": (60, 63), "q": (60, 56)}[right]
        white = right.isupper()
        return self.squares[king] == ("K" if white else "k") and self.squares[rook] == ("R" if white else "r")

    def ParseMove(self, token):
        """The legal move the book token names, or None."""
        token = token.lower()
        if token in ("o-o", "o-o-o"):
            home = 4 if self.white else 60
            token = SquareName(home) + SquareName(home + (2 if token == "o-o" else -2))
        origin, target = SquareOf(token[0:2]), SquareOf(token[2:4])
        promotion = token[4:5]
        for move in self.LegalMoves():
            if move[0] == origin and move[1] == target and (not move[2] or move[2] == (promotion or "q")):
                return move
        return None

    def San(self, move):
        origin, target, promotion = move
        piece = self.squares[origin]
        kind = piece.upper()
        if kind == "K" and abs(target - origin) == 2:
            text = "O-O" if target > origin else "O-O-O"
        else:
            capture = self.squares[target] != "." or (kind == "P" and target == self.enPassant)
            if kind == "P":
                text = (FILES[origin % 8] + "x" if capture else "") + SquareName(target)
                if promotion:
                    text += "=" + promotion.upper()
            else:
                rivals = [m[0] for m in self.LegalMoves()
                          if m[1] == target and m[0] != origin and self.squares[m[0]] == piece]
                mark = ""
                if rivals:
                    if all(r % 8 != origin % 8 for r in rivals):
                        mark = FILES[origin % 8]
                    elif all(r // 8 != origin // 8 for r in rivals):
                        mark = str(origin // 8 + 1)
                    else:
                        mark = SquareName(origin)
                text = kind + mark + ("x" if capture else "") + SquareName(target)
        after = self.Play(move)
        if after.InCheck():
            text += "#" if not after.LegalMoves() else "+"
        return text

    def NumberedSan(self, move, first=True):
        """1.e4, 1...e5 (first of a sequence) or e5 (inside one)."""
        if self.white:
            return "%d.%s" % (self.moveNumber, self.San(move))
        return ("%d...%s" % (self.moveNumber, self.San(move))) if first else self.San(move)


def Uci(move):
    return SquareName(move[0]) + SquareName(move[1]) + move[2]


def MoveOfUci(board, text):
    for move in board.LegalMoves():
        if Uci(move) == text:
            return move
    return None


def Readable(boards, moves):
    """The moves played from boards[0] in numbered algebraic notation."""
    parts = []
    for i, move in enumerate(moves):
        parts.append(boards[i].NumberedSan(move, first=(i == 0)))
    return " ".join(parts)


# ---------------------------------------------------------------- the book


class Line:
    def __init__(self, fileLine):
        self.fileLine = fileLine
        self.boards = [Board()]     # boards[i] is the position before moves[i]
        self.moves = []
        self.error = None


def ReadBook(path):
    lines = []
    with open(path, encoding="latin-1", newline="") as book:
        texts = book.read().split("\n")
    if texts and texts[-1] == "":
        texts.pop()     # the newline that ends the last line
    for number, text in enumerate(texts, 1):
        stripped = text.lstrip(" ")
        if stripped == "" or stripped[0] == "#":
            continue
        line = Line(number)
        token = ""
        tokens = []
        for c in text + " ":
            if c in SEPARATORS:
                if token:
                    tokens.append(token)
                token = ""
            else:
                token += c
        for token in tokens:
            board = line.boards[-1]
            move = board.ParseMove(token)
            if move is None:
                line.error = token
                break
            line.moves.append(move)
            line.boards.append(board.Play(move))
        lines.append(line)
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
    bookKeys = {}   # book key -> first file line reaching it
    for line in lines:
        for board in line.boards[1:]:
            bookKeys.setdefault(board.BookKey(), line.fileLine)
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
            key = (line.boards[i].Fen(), Uci(move))
            judged.setdefault(key, []).append(line.fileLine)
            entry.setdefault(key, (line, i))
    transpositions = {}
    for line in lines:
        for board in line.boards:
            fen = board.Fen()
            for move in board.LegalMoves():
                key = (fen, Uci(move))
                if key in judged or key in transpositions:
                    continue
                reached = bookKeys.get(board.Play(move).BookKey())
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
        bestMove = MoveOfUci(board, best)
        bestText = board.NumberedSan(bestMove) if bestMove else best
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
        move = MoveOfUci(board, key[1])
        bestMove = MoveOfUci(board, best)
        report.append((fileLine,
                       "line %d: transposition %s (to the book position of line %d) loses %.2f: %s, best %s %s"
                       % (fileLine, board.NumberedSan(move), reached, loss / 100.0, Pawns(score),
                          board.NumberedSan(bestMove) if bestMove else best, Pawns(bestScore))))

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
    parser.add_argument("--cache", default=os.path.join(root, "build", "book-check.cache"))
    parser.add_argument("--lines", help="file lines A-B")
    parser.add_argument("--all-ends", action="store_true")
    options = parser.parse_args()
    if not os.access(options.engine, os.X_OK):
        sys.stderr.write("book-check: no referee engine at %s (apt-get install stockfish)\n" % options.engine)
        return 2
    try:
        lines = ReadBook(options.book)
    except OSError as error:
        sys.stderr.write("book-check: %s\n" % error)
        return 2
    if options.lines:
        first, _, last = options.lines.partition("-")
        first, last = int(first), int(last or first)
        lines = [line for line in lines if first <= line.fileLine <= last]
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
