#!/usr/bin/env python3
"""Drives the engine through python-chess, a protocol client written
elsewhere: analyse(Limit(depth=3)) on positions that are over and on
positions in play, over UCI and over xboard, then a short play(); and
analyse(..., multipv=3) over UCI against the single line at the same
depth, each from a fresh engine at a fixed seed.

Usage: outside_client.py ENGINE DIR. Exit 0 when every check holds, 77
when python-chess is missing, 1 otherwise; one line per check."""

import os
import sys

try:
    import chess
    import chess.engine
except ImportError:
    print("python3-chess is not installed")
    sys.exit(77)

ENGINE, DIR = sys.argv[1], sys.argv[2]

MATED = "8/8/8/8/8/5k2/8/5K1q w - - 0 1"       # white is mated
STALEMATE = "k7/2Q5/1K6/8/8/8/8/8 b - - 0 1"   # black cannot move
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"
OPENING = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"

failures = 0


def check(name, ok, detail):
    global failures
    print(("ok   " if ok else "FAIL ") + name + ": " + detail)
    if not ok:
        failures += 1


def run(protocol):
    opener = chess.engine.SimpleEngine.popen_uci if protocol == "uci" else chess.engine.SimpleEngine.popen_xboard
    engine = opener(ENGINE, cwd=DIR, timeout=20)
    limit = chess.engine.Limit(depth=3)
    try:
        for name, fen in (("mated", MATED), ("stalemate", STALEMATE), ("mate in one", MATE_IN_ONE),
                          ("start", chess.STARTING_FEN)):
            board = chess.Board(fen)
            info = engine.analyse(board, limit)
            score = info.get("score")
            detail = "depth %s score %s pv %s" % (info.get("depth"), score, info.get("pv"))
            if score is None:
                check(protocol + " " + name, False, "no score; " + detail)
                continue
            relative = score.relative
            if name == "mated":
                # mated on the board: "mate 0" in UCI, -100000 in xboard
                ok = relative.score(mate_score=100000) <= -100000
            elif name == "stalemate":
                ok = not relative.is_mate() and relative.score() == 0
            elif name == "mate in one":
                ok = relative.is_mate() and relative.mate() == 1 and info.get("pv", [None])[0] == chess.Move.from_uci("a1a8")
            else:
                pv = info.get("pv", [])
                ok = not relative.is_mate() and abs(relative.score()) < 200 and len(pv) > 0 and pv[0] in board.legal_moves
            check(protocol + " " + name, ok, detail)
        board = chess.Board(MATE_IN_ONE)
        played = engine.play(board, limit)
        check(protocol + " play", played.move == chess.Move.from_uci("a1a8"), "move %s" % played.move)
    finally:
        engine.quit()


def multipv():
    """Three lines with distinct first moves, numbered 1 to 3, the first the
    move and score of the single line."""
    board = chess.Board(OPENING)
    limit = chess.engine.Limit(depth=5)
    found = []
    for lines in (1, 3):
        engine = chess.engine.SimpleEngine.popen_uci(ENGINE, cwd=DIR, timeout=20,
                                                     env=dict(os.environ, TV_TEST_SEED="7"))
        try:
            found.append(engine.analyse(board, limit, multipv=lines))
        finally:
            engine.quit()
    single, three = found
    moves = [info.get("pv", [None])[0] for info in three]
    detail = "single %s %s, three %s" % (single[0].get("score"), single[0].get("pv"),
                                         [(info.get("multipv"), info.get("score"), info.get("pv")) for info in three])
    ok = (len(three) == 3 and None not in moves and len(set(moves)) == 3 and
          [info.get("multipv") for info in three] == [1, 2, 3] and
          moves[0] == single[0]["pv"][0] and three[0]["score"].relative == single[0]["score"].relative)
    check("uci multipv 3", ok, detail)


try:
    multipv()
except Exception as error:  # a timeout or a protocol error of the client
    check("uci multipv 3", False, "%s: %s" % (type(error).__name__, error))

for protocol in ("uci", "xboard"):
    try:
        run(protocol)
    except Exception as error:  # a timeout or a protocol error of the client
        check(protocol, False, "%s: %s" % (type(error).__name__, error))

sys.exit(1 if failures else 0)
