#!/bin/sh
# Installs the Debian packages the tests need (xboard, Xvfb and fairymax for
# the matches, polyglot for the UCI match, clang for the fuzz targets,
# GoogleTest, strace to kill a run in the middle of a write, dpkg-dev for
# the dependencies of the Debian package, make and git for the OpenBench
# build in a fresh clone),
# only those that are missing. Quiet and non-interactive; needs root or sudo.
set -eu

missing=""
for package in xboard xvfb fairymax polyglot clang libgtest-dev strace dpkg-dev make git; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

run_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

echo "install-test-deps: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
run_root apt-get update -qq
run_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
