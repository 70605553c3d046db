#!/bin/bash
# A real match: tolvarn against fairymax under the xboard GUI in match mode,
# on a virtual display of its own (Xvfb), at a fast time control, colours
# alternating, the games saved as PGN. It passes only when every game ended
# on the board (mate, stalemate, a draw rule, a resignation, or xboard's
# adjudication of a finished position) or by the opponent's loss on time;
# an illegal move, a crash, tolvarn's own time forfeit, an engine that falls
# silent or an unfinished match fail it.
#
# usage: xboard_match.sh path/to/tolvarn
# MATCH_OPPONENT names another xboard engine to play instead of fairymax
# (a benchmark by hand, such as hoichess). MATCH_ENGINE_COMMAND is the
# command xboard starts for tolvarn, in the directory that holds it (an
# adapter in front of it, as uci_match.sh does); MATCH_NAME names the match
# in the messages.
set -u

GAMES=${MATCH_GAMES:-4}
OPPONENT=${MATCH_OPPONENT:-fairymax}
ENGINE_COMMAND=${MATCH_ENGINE_COMMAND:-./tolvarn}
NAME=${MATCH_NAME:-xboard_match}

fail() {
    echo "$NAME: FAIL: $*" >&2
    exit 1
}

engine=${1:-}
[ -n "$engine" ] || fail "usage: $0 path/to/tolvarn"
engine=$(readlink -f "$engine") || fail "engine not found: $1"
[ -x "$engine" ] || fail "engine not executable: $engine"
here=$(cd "$(dirname "$0")" && pwd)

# The time control: 40 moves in 12 seconds for both. A sanitizer build
# searches some thirty times slower and reads the clock only every 4096
# nodes, so it always runs to the end of its budget; on the move before the
# control, where the budget is nearly the whole clock, that can lose on time. It gets
# an increment clock instead (12 seconds plus 1 a move; fairymax a quarter
# of that) and the match more time to finish.
if grep -q "__asan_init" "$engine" 2>/dev/null; then
    TIME_CONTROL=${MATCH_TC:-0:12}
    INCREMENT=${MATCH_INC:-1}
    ODDS=${MATCH_ODDS:-4}
    MATCH_LIMIT=${MATCH_LIMIT:-540}
    echo "$NAME: sanitizer build: $TIME_CONTROL plus $INCREMENT s a move, fairymax at 1/$ODDS of that"
else
    TIME_CONTROL=${MATCH_TC:-0:12}  # minutes:seconds per 40 moves
    INCREMENT=${MATCH_INC:--1}      # -1: none, the control repeats every 40 moves
    ODDS=${MATCH_ODDS:-1}
    MATCH_LIMIT=${MATCH_LIMIT:-285}  # seconds before the match counts as hung
fi
# true: tolvarn takes black in the first game (the colours still alternate)
BLACK_FIRST=${MATCH_BLACK_FIRST:-false}

find_program() {
    command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; } || true
}

# the packages: install-test-deps.sh puts in what is missing
xboard=$(find_program xboard)
fairymax=$(find_program "$OPPONENT")
xvfb=$(find_program Xvfb)
if [ -z "$xboard" ] || [ -z "$fairymax" ] || [ -z "$xvfb" ]; then
    echo "$NAME: xboard, fairymax or Xvfb missing; running install-test-deps.sh" >&2
    "$here/../../tools/install-test-deps.sh" || fail "could not install xboard, xvfb and fairymax"
    xboard=$(find_program xboard)
    fairymax=$(find_program "$OPPONENT")
    xvfb=$(find_program Xvfb)
fi
[ -n "$xboard" ] || fail "xboard is not installed"
[ -n "$fairymax" ] || fail "$OPPONENT is not installed"
[ -n "$xvfb" ] || fail "Xvfb is not installed"

# the data files stand beside the engine (the build copies them there)
data=$(dirname "$engine")
for file in tolvarn.cfg tolvarn.bk; do
    [ -f "$data/$file" ] || data="$here/../../data"
done
for file in tolvarn.cfg tolvarn.bk; do
    [ -f "$data/$file" ] || fail "$file found neither beside the engine nor in data/"
done

work=$(mktemp -d /tmp/$NAME.XXXXXX) || fail "no temporary directory"
xvfb_pid=""
xboard_pid=""
cleanup() {
    [ -n "$xboard_pid" ] && kill "$xboard_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    if [ "${KEEP_MATCH_DIR:-}" = "" ]; then rm -rf "$work"; else echo "$NAME: files kept in $work" >&2; fi
}
trap cleanup EXIT

mkdir -p "$work/engine" "$work/fairymax" "$work/home"
ln -s "$engine" "$work/engine/tolvarn"
cp "$data/tolvarn.cfg" "$data/tolvarn.bk" "$work/engine/"

# one run before the match turns the book into the learn file, as a user's
# engine has it, so that start-up reads the learn file instead of replaying
# the book (seconds in a sanitizer build, which xboard's clock would see)
(cd "$work/engine" && echo quit | ./tolvarn >"$work/first-run.log" 2>&1) ||
    fail "the engine did not start: $(cat "$work/first-run.log")"
[ -f "$work/engine/tolvarn.lrn" ] || echo "$NAME: no learn file after the first run (another copy running?)" >&2

# a display of our own, whatever DISPLAY says
exec 3>"$work/display"
"$xvfb" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -n1 "$work/display")"

pgn="$work/match.pgn"
echo "$NAME: $GAMES games, tolvarn against $OPPONENT, display $display"
start=$(date +%s)
(
    cd "$work" &&
    HOME="$work/home" DISPLAY="$display" exec "$xboard" \
        -settingsFile "$work/home/xboardrc" -saveSettingsOnExit false \
        -matchMode true -matchGames "$GAMES" -matchPause 500 \
        -fcp "$ENGINE_COMMAND" -fd "$work/engine" -fn tolvarn \
        -scp "$fairymax" -sd "$work/fairymax" -sn "$OPPONENT" \
        -secondComputerString 'easy\n' -firstPlaysBlack "$BLACK_FIRST" \
        -firstIsUCI false -secondIsUCI false \
        -firstProtocolVersion 2 -secondProtocolVersion 2 \
        -timeControl "$TIME_CONTROL" -movesPerSession 40 -timeIncrement "$INCREMENT" -secondTimeOdds "$ODDS" \
        -autoCallFlag true -testClaims true -checkMates true -materialDraws true \
        -trivialDraws false -ruleMoves 51 -repeatsToDraw 3 \
        -ponderNextMove false -popupExitMessage false -popupMoveErrors false \
        -animateMoving false -showThinking true -soundProgram true \
        -saveGameFile "$pgn" -autoSaveGames true \
        -debugMode true -nameOfDebugFile "$work/xboard.debug"
) >"$work/xboard.log" 2>&1 &
xboard_pid=$!

# wait for the end of the match; a fatal message would wait on a dialog
status=""
while kill -0 "$xboard_pid" 2>/dev/null; do
    if grep -qiE "fatal|failed to start|could not|cannot open display" "$work/xboard.log" 2>/dev/null; then
        status="xboard reported: $(grep -iE "fatal|failed to start|could not|cannot open display" "$work/xboard.log" | head -n3)"
        break
    fi
    if [ $(( $(date +%s) - start )) -gt "$MATCH_LIMIT" ]; then
        status="the match took longer than $MATCH_LIMIT seconds"
        break
    fi
    sleep 1
done
if [ -n "$status" ]; then
    kill "$xboard_pid" 2>/dev/null
else
    wait "$xboard_pid"
fi
xboard_pid=""
elapsed=$(( $(date +%s) - start ))

echo "$NAME: xboard ran for $elapsed s"
[ -f "$pgn" ] || fail "no games saved${status:+ ($status)}; xboard said: $(head -c 2000 "$work/xboard.log")"

# one line per game: white, black, result and the reason xboard gave
games=$(awk '
    function flush() {
        if (white == "" && text == "") return
        reason = "(no reason given)"
        if (match(text, /\{[^}]*\} *(1-0|0-1|1\/2-1\/2|\*) *$/)) {
            tail = substr(text, RSTART, RLENGTH)
            reason = substr(tail, 2, index(tail, "}") - 2)
        }
        printf "%s|%s|%s|%s\n", white, black, result, reason
        white = black = result = text = ""
    }
    /^\[Event / { flush() }
    /^\[White / { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white) }
    /^\[Black / { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black) }
    /^\[Result / { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result) }
    !/^\[/ { text = text " " $0 }
    END { flush() }
' "$pgn")

played=0
bad=0
tolvarn_white=0
echo "$NAME: results"
while IFS='|' read -r white black result reason; do
    [ -n "$white$black" ] || continue
    played=$((played + 1))
    verdict="ok"
    case "$result" in
        1-0 | 0-1 | 1/2-1/2) ;;
        *) verdict="unfinished" ;;
    esac
    # the side that won: a time forfeit of the opponent's is its own fault
    winner=""
    case "$result" in 1-0) winner=$white ;; 0-1) winner=$black ;; esac
    if [ "$verdict" = ok ]; then
        if echo "$reason" | grep -qiE "wins on time" && case "$winner" in *tolvarn*) true ;; *) false ;; esac; then
            verdict="ok (the opponent lost on time)"
        elif echo "$reason" | grep -qiE "time|flag|illegal|invalid|crash|exit|disconnect|forfeit|abort|unfinished|false"; then
            verdict="bad ending"
        elif ! echo "$reason" | grep -qiE "mates|checkmate|stalemate|repetition|50|fifty|insufficient|material|resign"; then
            verdict="unknown ending"
        fi
    fi
    case "$white" in *tolvarn*) tolvarn_white=$((tolvarn_white + 1)) ;; esac
    printf '  game %d: %-12s - %-12s %-8s {%s}  %s\n' "$played" "$white" "$black" "$result" "$reason" "$verdict"
    case "$verdict" in ok*) ;; *) bad=$((bad + 1)) ;; esac
done <<<"$games"

if grep -q "Illegal move" "$work/xboard.debug" 2>/dev/null; then
    echo "$NAME: the debug log reports an illegal move:" >&2
    grep -m3 "Illegal move" "$work/xboard.debug" >&2
    bad=$((bad + 1))
fi

[ -z "$status" ] || fail "$status (after $played games)"
[ "$played" -eq "$GAMES" ] || fail "$played of $GAMES games played"
[ "$bad" -eq 0 ] || fail "$bad games did not end on the board"
[ "$tolvarn_white" -eq $((GAMES / 2)) ] || [ "$tolvarn_white" -eq $(((GAMES + 1) / 2)) ] ||
    fail "colours did not alternate: tolvarn had white in $tolvarn_white of $GAMES games"
echo "$NAME: PASS: $played games in $elapsed s"
