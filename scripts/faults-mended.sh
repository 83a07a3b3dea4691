#!/bin/sh
# Whether a test run under the patched Qt Core mends exactly the known
# library faults of a run under the library as shipped: every case that
# STOCK-JUNIT marks as a known library fault (XFAIL) must pass in
# PATCHED-JUNIT, plainly (a row that expects the patched library's reading)
# or as an unexpected pass (XPASS, a row that still expects the fault); no
# other case may pass unexpectedly, and nothing may fail. Prints one line of
# what it found, then each case that is otherwise; exits 1 when any is. Both
# files are the JUnit files that ctest wrote.
# Usage: faults-mended.sh STOCK-JUNIT PATCHED-JUNIT
set -eu
stock=${1:?usage: faults-mended.sh STOCK-JUNIT PATCHED-JUNIT}
patched=${2:?usage: faults-mended.sh STOCK-JUNIT PATCHED-JUNIT}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
sh "$here/junit-cases.sh" "$stock" | sed -n 's/^XFAIL\t//p' >"$work/known"
sh "$here/junit-cases.sh" "$patched" >"$work/cases"
sed -n 's/^XPASS\t//p' "$work/cases" >"$work/unexpected"
sed -n 's/^FAIL!\t//p' "$work/cases" >"$work/other"
# The cases that simply passed, named as junit-cases.sh names the others.
awk '{ sub(/^[ \t]*<system-out>/, "") }
    /^PASS   : / { line = $0; sub(/^PASS *: /, "", line); sub(/\) .*/, ")", line); print line }' "$patched" |
    cat - "$work/unexpected" | sort -u >"$work/passed"
comm -12 "$work/known" "$work/passed" >"$work/mended"
known=$(wc -l <"$work/known")
mended=$(wc -l <"$work/mended")
other=$(wc -l <"$work/other")
echo "$mended of the $known known library faults pass under the patched library; $other other case(s) fail"
status=0
comm -23 "$work/known" "$work/mended" | sed 's/^/  still a known fault: /'
comm -13 "$work/known" "$work/unexpected" | sed 's/^/  an unexpected pass that is no known fault: /'
sed 's/^/  fails: /' "$work/other"
if ! cmp -s "$work/known" "$work/mended" || [ -n "$(comm -13 "$work/known" "$work/unexpected")" ] ||
    [ "$other" -gt 0 ] || [ "$known" = 0 ]; then
    status=1
fi
exit "$status"
