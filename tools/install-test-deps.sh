#!/bin/sh
# Installs the Debian packages the tests need (xboard, Xvfb and fairymax for
# the matches, polyglot for the UCI match, clang for the fuzz targets,
# GoogleTest, strace to kill a run in the middle of a write, dpkg-dev for
# the dependencies of the Debian package, make and git for the OpenBench
# build in a fresh clone, and python3-chess, a protocol client written
# elsewhere, where the Debian release has it), and node-uci, a UCI client
# for node.js written elsewhere, with the npm that comes with node.js (the
# one tools/match uses),
# only those that are missing. Quiet and non-interactive; needs root or sudo.
set -eu

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=""
for package in xboard xvfb fairymax polyglot clang libgtest-dev strace dpkg-dev make git; do
    installed "$package" || missing="$missing $package"
done
run_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
export DEBIAN_FRONTEND=noninteractive

# the package lists are fetched only when a package is to be installed: a
# release without python3-chess does not cost a fetch at every run (the
# e2e test that uses it skips there)
candidate() { apt-cache policy "$1" 2>/dev/null | grep -q "Candidate: [0-9]"; }
[ -n "$missing" ] && run_root apt-get update -qq
if ! installed python3-chess && candidate python3-chess; then
    [ -n "$missing" ] || run_root apt-get update -qq
    missing="$missing python3-chess"
fi
if [ -n "$missing" ]; then
    echo "install-test-deps: installing$missing" >&2
    run_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# node-uci, pinned, where node finds global modules (its tests set
# NODE_PATH to "npm root -g"); without npm its test skips
if command -v npm >/dev/null 2>&1 && ! NODE_PATH="$(npm root -g)" node -e 'require("node-uci")' >/dev/null 2>&1; then
    echo "install-test-deps: installing node-uci" >&2
    run_root npm install -g --no-audit --no-fund --silent node-uci@1.3.4 >/dev/null
fi
