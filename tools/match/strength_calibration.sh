#!/bin/bash
# The calibration of the playing strength, by hand (never a test): tolvarn at
# UCI_Elo 1350, 1500 and 1700 against Debian's stockfish limited to the same
# UCI_Elo (Threads 1, and a Move Overhead of 100 ms: on a loaded machine
# its 10 ms default loses games on time), then, below stockfish's range, tolvarn at 800, 1000
# and 1200 against itself 200 Elo higher; 10 s + 0.1 s a game, through
# match.mjs. Each match's games and score go to OUT/NAME.txt, and the table
# of scores is printed at the end.
#
# usage: strength_calibration.sh path/to/tolvarn [games] [jobs] [out]
#   games   per match (default 60), jobs games at a time (default 5)
#   MATCHES to run only some, e.g. MATCHES="sf1350 self800"
set -u

here=$(cd "$(dirname "$0")" && pwd)
engine=${1:?usage: strength_calibration.sh path/to/tolvarn [games] [jobs] [out]}
games=${2:-60}
jobs=${3:-5}
out=${4:-strength-calibration}
stockfish=$(command -v stockfish || echo /usr/games/stockfish)
[ -x "$stockfish" ] || { echo "stockfish is not installed (apt-get install stockfish)" >&2; exit 1; }
[ -d "$here/node_modules/chess.js" ] || (cd "$here" && npm install) || exit 1
mkdir -p "$out"

limited() { echo "--$1-option UCI_LimitStrength=true --$1-option UCI_Elo=$2"; }

run() {
    local name=$1; shift
    echo "$name: $*" > "$out/$name.txt"
    node "$here/match.mjs" --games "$games" --jobs "$jobs" --tc 10+0.1 "$@" >> "$out/$name.txt" 2>&1
    echo "$name $(grep '^a scores' "$out/$name.txt")"
}

for match in ${MATCHES:-sf1350 sf1500 sf1700 self800 self1000 self1200}; do
    case $match in
    sf*)
        elo=${match#sf}
        run "$match" --a "$engine" --a-proto uci $(limited a "$elo") \
            --b "$stockfish" --b-proto uci --b-option Threads=1 --b-option "Move Overhead=100" \
            $(limited b "$elo") ;;
    self*)
        elo=${match#self}
        run "$match" --a "$engine" --a-proto uci $(limited a "$elo") \
            --b "$engine" --b-proto uci $(limited b $((elo + 200))) ;;
    *) echo "unknown match $match" >&2 ;;
    esac
done
