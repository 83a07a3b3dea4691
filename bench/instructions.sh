#!/bin/sh
# make bench-instructions: the instructions that s19check executes, with its
# report going to a file and standard error on a terminal (where it draws
# its status line, made by script) as well, and those of the read-and-query
# loop, counted by valgrind's callgrind: a measure that the machine's load
# does not disturb, for telling what the report and the status line cost.
# Usage: instructions.sh BUILD-DIR LINES...
set -eu

build=${1:?usage: instructions.sh BUILD-DIR LINES...}
shift
[ $# -gt 0 ] || { echo "usage: instructions.sh BUILD-DIR LINES..." >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
. "$build/bench/build-info" # QT_VERSION, BUILD_TYPE
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is missing (Debian package valgrind)" >&2; exit 1; }
readOK=$(sh "$here/scripts/report-message.sh" readOK)

# The instructions that callgrind counted, from its output file.
total() { sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$1" | head -n 1; }
passed() { # REPORT LINES
    [ "$(tail -n 1 "$1")" = "$readOK" ] && [ "$(grep -c "^#" "$1")" -eq $(($2 + 1)) ] ||
        { echo "instructions.sh: s19check did not pass; see $1" >&2; exit 1; }
}

echo "instructions.sh: instructions counted by callgrind; s19check $BUILD_TYPE, Qt $QT_VERSION"
echo
echo "| lines | check instructions | with terminal | read+pos instructions | terminal / check | check / read+pos |"
echo "|---:|---:|---:|---:|---:|---:|"
for lines in "$@"; do
    dir=$build/bench/instructions/$lines
    sh "$here/scripts/make-sample.sh" "$dir" "$lines" >/dev/null
    callgrind="valgrind -q --tool=callgrind"
    # The three side by side: the count does not depend on it.
    (cd "$dir" && $callgrind --callgrind-out-file=check.callgrind "$build/s19check" >check.out) &
    (cd "$dir" && script -qec "$callgrind --callgrind-out-file=terminal.callgrind '$build/s19check' >terminal.out" \
        terminal.typescript >/dev/null) &
    (cd "$dir" && $callgrind --callgrind-out-file=loop.callgrind "$build/tools/readloop" stream-readline-pos \
        >loop.out) &
    wait
    passed "$dir/check.out" "$lines"
    passed "$dir/terminal.out" "$lines"
    grep -q " records, " "$dir/terminal.typescript" ||
        { echo "instructions.sh: s19check drew no status line on the terminal" >&2; exit 1; }
    check=$(total "$dir/check.callgrind")
    terminal=$(total "$dir/terminal.callgrind")
    loop=$(total "$dir/loop.callgrind")
    awk -v l="$lines" -v c="$check" -v t="$terminal" -v r="$loop" \
        'BEGIN { printf "| %d | %.0f | %.0f | %.0f | %.5f | %.5f |\n", l, c, t, r, t / c, c / r }'
done
