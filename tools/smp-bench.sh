#!/usr/bin/env bash
# Scaling of a UCI engine with its threads: for each thread count, one engine
# session searches every position (by default the engine's own bench
# positions, read off "ENGINE bench 2") to a fixed depth or for a fixed time,
# with "setoption name Threads value T", a cleared table and no book or
# learning. Prints, per thread count, the nodes of all the searches, the
# median over the positions of the nodes per second (of the searches that
# lasted a step of the engine's clock) and of the time to depth, the median
# depth reached, and both ratios against the first thread count. A benchmark: it checks
# nothing and is no part of the suite.
#
#   tools/smp-bench.sh [-d DEPTH | -m MOVETIME_MS] [-f FEN_FILE] [-H HASH_MB] [-v] ENGINE [THREADS ...]
#
# THREADS defaults to "1 2 4 8". A FEN file holds one position a line (#
# lines and blank lines skipped). -v prints each search's line as well. An
# engine that does not know Threads answers with an info string, said once
# on standard error; its figures are then those of its one thread.
set -euo pipefail

usage() {
    echo "usage: tools/smp-bench.sh [-d DEPTH | -m MOVETIME_MS] [-f FEN_FILE] [-H HASH_MB] [-v] ENGINE [THREADS ...]" >&2
    exit 2
}

depth=12
movetime=""
fenFile=""
hashMb=256
verbose=0
while getopts "d:m:f:H:v" opt; do
    case $opt in
    d) depth=$OPTARG ;;
    m) movetime=$OPTARG ;;
    f) fenFile=$OPTARG ;;
    H) hashMb=$OPTARG ;;
    v) verbose=1 ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
engine=$(readlink -f "$1")
shift
threadCounts=("$@")
[ ${#threadCounts[@]} -gt 0 ] || threadCounts=(1 2 4 8)
[ -x "$engine" ] || { echo "smp-bench: $engine is not an executable" >&2; exit 2; }
for t in "${threadCounts[@]}"; do
    [[ $t =~ ^[1-9][0-9]*$ ]] || { echo "smp-bench: a thread count is a whole number, not $t" >&2; exit 2; }
done
if [ -n "$movetime" ]; then
    [[ $movetime =~ ^[1-9][0-9]*$ ]] || usage
    goCommand="go movetime $movetime"
else
    [[ $depth =~ ^[1-9][0-9]*$ ]] || usage
    goCommand="go depth $depth"
fi

# the positions: the file's, or the engine's bench lines (number, move,
# score, nodes, then the four fields of the FEN)
fens=()
if [ -n "$fenFile" ]; then
    while IFS= read -r line; do
        [[ -z ${line// /} || $line == \#* ]] && continue
        fens+=("$line")
    done <"$fenFile"
else
    while IFS= read -r line; do fens+=("$line"); done < <("$engine" bench 2 | awk '$1 ~ /^[0-9]+$/ && NF >= 8 { print $5, $6, $7, $8 }')
fi
[ ${#fens[@]} -gt 0 ] || { echo "smp-bench: no positions" >&2; exit 1; }

# the engine runs in a directory of its own, so that no learn file or
# saved game of the user's is read or written
work=$(mktemp -d)
enginePid=""
cleanup() {
    if [ -n "$enginePid" ]; then kill "$enginePid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# send LINE: one command to the engine
send() { printf '%s\n' "$1" >&"${ENG[1]}"; }

# expect WORD: reads the engine's lines until one starts with WORD; the
# last info line with nodes before it is left in lastInfo
expect() {
    local line
    lastInfo=""
    while IFS= read -r -t 3600 line <&"${ENG[0]}"; do
        case $line in
        "$1"*) return 0 ;;
        "info string unknown option"*) [ "$warned" = 1 ] || echo "smp-bench: the engine says: ${line#info string }" >&2; warned=1 ;;
        info*" nodes "*) lastInfo=$line ;;
        esac
    done
    echo "smp-bench: the engine stopped answering (waiting for $1)" >&2
    exit 1
}

# field NAME LINE: the number after the word NAME in LINE
field() { awk -v name="$1" '{ for (i = 1; i < NF; i++) if ($i == name) { print $(i + 1); exit } }' <<<"$2"; }

warned=0
printf '%s, %s, %d positions, Hash %d MB\n' "$(basename "$engine")" "$goCommand" "${#fens[@]}" "$hashMb"
printf '%7s %14s %12s %12s %10s %8s %8s\n' threads nodes "nps(med)" "ms(med)" "depth(med)" "nps x" "time x"
baseNps=""
baseMs=""
for threads in "${threadCounts[@]}"; do
    coproc ENG { cd "$work" && exec "$engine" 2>/dev/null; }
    enginePid=$ENG_PID
    send "uci"
    expect "uciok"
    send "setoption name Threads value $threads"
    send "setoption name Hash value $hashMb"
    send "setoption name OwnBook value false"
    send "setoption name Learn value false"
    npsList=""
    msList=""
    depthList=""
    totalNodes=0
    index=0
    for fen in "${fens[@]}"; do
        index=$((index + 1))
        send "ucinewgame"
        send "setoption name Clear Hash"
        send "position fen $fen"
        send "isready"
        expect "readyok"
        send "$goCommand"
        expect "bestmove"
        nodes=$(field nodes "$lastInfo")
        ms=$(field time "$lastInfo")
        reached=$(field depth "$lastInfo")
        reached=${reached:-0}
        nodes=${nodes:-0}
        ms=${ms:-0}
        nps=$((ms > 0 ? nodes * 1000 / ms : 0))
        totalNodes=$((totalNodes + nodes))
        # a search shorter than the engine's clock step tells no speed
        [ "$ms" -gt 0 ] && npsList+="$nps"$'\n'
        msList+="$ms"$'\n'
        depthList+="$reached"$'\n'
        if [ "$verbose" = 1 ]; then
            printf '  %2d T=%-3d depth %3d nodes %12d ms %8d nps %10d  %s\n' "$index" "$threads" "$reached" "$nodes" "$ms" "$nps" "$fen"
        fi
    done
    send "quit"
    wait "$enginePid" 2>/dev/null || true
    enginePid=""
    medNps=$(printf '%s' "$npsList" | median)
    medMs=$(printf '%s' "$msList" | median)
    medDepth=$(printf '%s' "$depthList" | median)
    [ -n "$baseNps" ] || { baseNps=$medNps; baseMs=$medMs; }
    npsRatio=$(awk -v a="$medNps" -v b="$baseNps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    timeRatio=$(awk -v a="$baseMs" -v b="$medMs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%7d %14d %12d %12d %10d %8s %8s\n' "$threads" "$totalNodes" "$medNps" "$medMs" "$medDepth" "$npsRatio" "$timeRatio"
done
