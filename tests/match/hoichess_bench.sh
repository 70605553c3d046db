#!/bin/bash
# A benchmark by hand, not part of the suite: tolvarn against hoichess
# (Debian's) under xboard, several matches side by side, each on its own
# virtual display (xboard_match.sh with MATCH_OPPONENT=hoichess). Prints
# every game, tolvarn's score and the games each side lost on time.
#
# usage: hoichess_bench.sh path/to/tolvarn GAMES PARALLEL BASE INCREMENT
#   BASE as xboard takes it (minutes or min:sec), INCREMENT in seconds;
#   e.g. 40 8 0:30 0 (sudden death) or 40 8 0:10 0.1
set -u
engine=${1:?path to tolvarn}
games=${2:-40}
parallel=${3:-8}
base=${4:-0:30}
increment=${5:-0}
here=$(cd "$(dirname "$0")" && pwd)
logs=$(mktemp -d /tmp/hoibench.XXXXXX) || exit 1

per=$(((games + parallel - 1) / parallel))
echo "hoichess_bench: $games games ($parallel matches of $per), $base plus $increment s, logs in $logs"
pids=()
for m in $(seq "$parallel"); do
    black=false
    [ $((m % 2)) -eq 0 ] && black=true
    MATCH_OPPONENT=hoichess MATCH_GAMES=$per MATCH_TC="$base" MATCH_INC="$increment" MATCH_ODDS=1 \
        MATCH_BLACK_FIRST=$black MATCH_LIMIT=$((per * 400)) \
        bash "$here/xboard_match.sh" "$engine" >"$logs/match$m.log" 2>&1 &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

cat "$logs"/match*.log | grep -E "^  game [0-9]+:" | awk '
    {
        line = $0
        sub(/^  game [0-9]+: */, "", line)
        split(line, part, " ")
        white = part[1]; black = part[3]; result = part[4]
        reason = line; sub(/^[^{]*\{/, "", reason); sub(/\}.*$/, "", reason)
        n++
        ours = (white ~ /tolvarn/) ? "w" : "b"
        if (result == "1/2-1/2") score += 0.5
        else if ((result == "1-0" && ours == "w") || (result == "0-1" && ours == "b")) score += 1
        if (reason ~ /time|flag/) {
            loser = (result == "1-0") ? black : white
            if (loser ~ /tolvarn/) ourtime++; else theirtime++
        }
        print "  " line
    }
    END {
        printf "hoichess_bench: %d games, tolvarn scored %.1f (%.1f%%), time losses: tolvarn %d, hoichess %d\n",
               n, score, n ? 100 * score / n : 0, ourtime, theirtime
    }'
