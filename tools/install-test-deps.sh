#!/bin/sh
# Installs the Debian packages the tests need (xboard, Xvfb and fairymax for
# the matches, polyglot for the UCI match, clang for the fuzz targets,
# GoogleTest, strace to kill a run in the middle of a write, dpkg-dev for
# the dependencies of the Debian package, make and git for the OpenBench
# build in a fresh clone, and python3-chess, a protocol client written
# elsewhere, where the Debian release has it),
# only those that are missing. Quiet and non-interactive; needs root or sudo.
set -eu

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=""
for package in xboard xvfb fairymax polyglot clang libgtest-dev strace dpkg-dev make git; do
    installed "$package" || missing="$missing $package"
done
optional=""
installed python3-chess || optional="python3-chess"
[ -z "$missing" ] && [ -z "$optional" ] && exit 0

run_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

export DEBIAN_FRONTEND=noninteractive
run_root apt-get update -qq
# the e2e test that uses it skips where the release has no such package
if [ -n "$optional" ] && apt-cache policy "$optional" 2>/dev/null | grep -q "Candidate: [0-9]"; then
    missing="$missing $optional"
fi
[ -z "$missing" ] && exit 0
echo "install-test-deps: installing$missing" >&2
run_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
