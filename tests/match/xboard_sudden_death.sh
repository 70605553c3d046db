#!/bin/bash
# Real games under sudden death, the clock GUIs use most: tolvarn against
# fairymax under xboard at one minute for the whole game, no increment
# (xboard sends "level 0 1 0"). The games run side by side, each a match of
# one game in xboard_match.sh with its own virtual display and engine
# directory, half of them with tolvarn as black. It passes when every game
# ended on the board or by fairymax's loss on time: a game tolvarn lost on
# time, an illegal move or a crash fails.
#
# usage: xboard_sudden_death.sh path/to/tolvarn
set -u

GAMES=${SUDDEN_DEATH_GAMES:-4}
BASE=${SUDDEN_DEATH_BASE:-1}   # minutes

engine=${1:-}
[ -n "$engine" ] || { echo "usage: $0 path/to/tolvarn" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
logs=$(mktemp -d /tmp/xbsudden.XXXXXX) || exit 1
trap 'rm -rf "$logs"' EXIT

echo "xboard_sudden_death: $GAMES games at $BASE minute(s) sudden death, side by side"
pids=()
for game in $(seq "$GAMES"); do
    black=false
    [ $((game % 2)) -eq 0 ] && black=true
    MATCH_GAMES=1 MATCH_TC="$BASE" MATCH_INC=0 MATCH_ODDS=1 MATCH_BLACK_FIRST=$black \
        bash "$here/xboard_match.sh" "$engine" >"$logs/game$game.log" 2>&1 &
    pids+=($!)
done

failed=0
for game in $(seq "$GAMES"); do
    wait "${pids[$((game - 1))]}" || failed=$((failed + 1))
    grep -E "^  game 1:|FAIL" "$logs/game$game.log" | sed "s/^  game 1:/  game $game:/"
done
if [ "$failed" -ne 0 ]; then
    for game in $(seq "$GAMES"); do
        echo "--- game $game" >&2
        cat "$logs/game$game.log" >&2
    done
    echo "xboard_sudden_death: FAIL: $failed of $GAMES games did not end on the board" >&2
    exit 1
fi
echo "xboard_sudden_death: PASS: $GAMES games ended on the board"
