#!/bin/bash
# A real match under UCI: tolvarn behind Debian's polyglot adapter, which
# speaks UCI to it and xboard to the GUI, against fairymax under xboard,
# 10 seconds plus 0.1 a move each. polyglot is a UCI host nobody here wrote:
# it sends "uci", "isready", "ucinewgame", "position startpos moves ..."
# and "go wtime btime winc binc" as any UCI GUI does, checks every move it
# gets back, and xboard judges the games as in xboard_match.sh: every game
# must end on the board, with no illegal move and no loss on time.
#
# usage: uci_match.sh path/to/tolvarn
set -u

here=$(cd "$(dirname "$0")" && pwd)

find_program() {
    command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; } || true
}

polyglot=$(find_program polyglot)
if [ -z "$polyglot" ]; then
    echo "uci_match: polyglot missing; running install-test-deps.sh" >&2
    "$here/../../tools/install-test-deps.sh" || { echo "uci_match: FAIL: could not install polyglot" >&2; exit 1; }
    polyglot=$(find_program polyglot)
fi
[ -n "$polyglot" ] || { echo "uci_match: FAIL: polyglot is not installed" >&2; exit 1; }

# xboard starts the adapter in the engine's directory; the adapter starts
# the engine there, with no book of its own and its log beside it
export MATCH_ENGINE_COMMAND="$polyglot -noini -ec ./tolvarn -en tolvarn -log true -lf polyglot.log"
export MATCH_NAME=uci_match
if grep -q "__asan_init" "$1" 2>/dev/null; then
    # a sanitizer build gets the time xboard_match.sh gives it
    :
else
    export MATCH_TC=${MATCH_TC:-0:10}
    export MATCH_INC=${MATCH_INC:-0.1}
fi
exec bash "$here/xboard_match.sh" "$@"
