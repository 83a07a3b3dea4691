#!/usr/bin/env bash
# Runs make cure in a fresh Debian root of RELEASE, on a fresh clone of the
# current commit (scripts/debian-root.sh), and puts the section that it
# wrote there into doc/figures.md here (scripts/put-section.sh), as make
# cure does on this machine. The run's whole output is kept in
# build/cure-root/RELEASE.log. The run builds with at most 8 compilers at
# once and at a lower priority: the machine is shared.
# Exits with make cure's status in the root, and 1 when the run wrote no
# section (the log says why) or one for the release is running already.
# Usage: cure-root.sh 12|13|unstable [VARIABLE=VALUE...]
#   VARIABLE=VALUE  passed to make cure (FUZZ_SECONDS=60, RUNS=5, ...)
set -euo pipefail

usage() {
    echo "usage: cure-root.sh 12|13|unstable [VARIABLE=VALUE...]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
release=$1
shift
case $release in
    12 | 13 | unstable) ;;
    *) echo "cure-root.sh: the Debian release is 12, 13 or unstable, not '$release'" >&2; exit 2 ;;
esac
for assignment in "$@"; do
    case $assignment in
        [A-Za-z_]*=*) ;;
        *) echo "cure-root.sh: '$assignment' is not VARIABLE=VALUE for make cure" >&2; exit 2 ;;
    esac
done

cd "$(dirname "$0")/.."
mkdir -p build/cure-root
log=build/cure-root/$release.log
# One run a release at a time: they would share the log and apt's cache.
exec 9>"build/cure-root/$release.lock"
flock -n 9 || { echo "cure-root.sh: make cure is running in a Debian $release root already (build/cure-root/$release.lock)" >&2; exit 1; }
section=$(mktemp)
trap 'rm -f "$section"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# In the root: make cure, then a line of its own, then the section that it
# wrote (BUILD-DIR/cure.md), whatever make cure's status.
mark="=== cure-root.sh: the section that make cure wrote ==="
status=0
# shellcheck disable=SC2016 # the command's expansions are the root's
nice -n 10 bash scripts/debian-root.sh --cache "cure$release" "$release" sh -c '
    mark=$1
    shift
    out=build-qt6/cure.md
    for assignment; do
        case $assignment in BUILD_DIR=*) out=${assignment#BUILD_DIR=}/cure.md ;; esac
    done
    export NINJA_JOBS=8 CMAKE_BUILD_PARALLEL_LEVEL=8
    apt-get update && apt-get install -y make || exit 1
    status=0
    make cure "$@" || status=$?
    echo "$mark"
    [ ! -s "$out" ] || cat "$out"
    exit "$status"' sh "$mark" "$@" >"$log" 2>&1 || status=$?

awk -v mark="$mark" 'found; $0 == mark { found = 1 }' "$log" >"$section"
if [ ! -s "$section" ]; then
    echo "cure-root.sh: make cure in the Debian $release root (status $status) wrote no section; its output: $log" >&2
    tail -n 5 "$log" >&2
    exit 1
fi
sh scripts/put-section.sh doc/figures.md <"$section"
echo "cure-root.sh: make cure in the Debian $release root ended with status $status; its section, $(head -n 1 "$section"), is in doc/figures.md; its output: $log"
exit "$status"
