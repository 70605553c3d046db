#!/usr/bin/env bash
# Runs every fuzz target of a TV_FUZZ build side by side for a bounded time,
# each from its seed corpus, and prints the executions of each. Fails when a
# target finds an input that breaks an invariant, crashes or hangs; the input
# is left in BUILD/fuzz-runs/<target>/.
#   tests/fuzz/run.sh [BUILD] [SECONDS]     (defaults: build-fuzz, 30)
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-fuzz}")
seconds=${2:-30}
targets=(fuzz_fen fuzz_command fuzz_book fuzz_learn fuzz_config fuzz_save)

# longest input of each target: a FEN fits in 255 characters, a save file
# is 17176 bytes and a little more
declare -A maxLen=([fuzz_fen]=300 [fuzz_save]=17300 [fuzz_command]=4096 [fuzz_book]=4096
                   [fuzz_learn]=4096 [fuzz_config]=1024)

# a smaller quarantine keeps six sanitized processes within a few GB
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}

declare -A pids
for t in "${targets[@]}"; do
    work=$build/fuzz-runs/$t
    rm -rf "$work"
    mkdir -p "$work/corpus"
    # new inputs go to the scratch corpus, never to the seeds; the engine
    # keeps what it allocates for the whole run (configuration and learning
    # entries), so only the sanitizer's check at exit looks for leaks
    dict=()
    [ -f "tests/fuzz/${t#fuzz_}.dict" ] && dict=(-dict="tests/fuzz/${t#fuzz_}.dict")
    "$build/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len="${maxLen[$t]}" \
        -detect_leaks=0 \
        -print_final_stats=1 -artifact_prefix="$work/" \
        "$work/corpus" "tests/fuzz/corpus/$t" >"$work/log" 2>&1 &
    pids[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
    wait "${pids[$t]}"
    status=$?
    log=$build/fuzz-runs/$t/log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ "$status" -eq 0 ]; then
        printf '%-13s %10s executions, no finding\n' "$t" "${runs:-?}"
    else
        failed=1
        printf '%-13s FAILED (status %d) after %s executions; log %s\n' "$t" "$status" "${runs:-?}" "$log"
        grep -E 'fuzz invariant|board check|ERROR|SUMMARY|Test unit written' "$log" | head -8
    fi
done
exit "$failed"
