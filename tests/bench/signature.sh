#!/bin/sh
# The bench signature: the node total of "tvtool bench" must be the figure
# README.md publishes in its Speed section ("... unless the search itself
# changes (N, ...) ..."). A deliberate change of the search tree changes
# that figure in the README, and only there.
set -u
tvtool=$1
readme=$2

# the first number after an opening parenthesis in the paragraph that
# begins with `tvtool bench`
expected=$(sed -n '/^`tvtool bench`/,/^$/p' "$readme" | tr '\n' ' ' |
           grep -o '([0-9][0-9]*' | head -n 1 | tr -d '(')
if [ -z "$expected" ]; then
    echo "bench signature: no node total found in the \`tvtool bench\` paragraph of $readme" >&2
    exit 1
fi

output=$("$tvtool" bench) || { echo "bench signature: tvtool bench failed" >&2; exit 1; }
nodes=$(printf '%s\n' "$output" | sed -n 's/^bench: nodes \([0-9][0-9]*\) .*/\1/p')
if [ "$nodes" != "$expected" ]; then
    printf '%s\n' "$output"
    echo "bench signature: nodes ${nodes:-none}, README.md publishes $expected" >&2
    exit 1
fi
echo "bench signature: nodes $nodes, as published"
