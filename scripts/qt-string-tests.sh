#!/usr/bin/env bash
# Runs Qt's own string tests that tests/cure builds (tst_qstringconverter,
# tst_qstring) under one Qt Core: the installed one (LIBDIR "-") or the one
# in LIBDIR, put in front with LD_LIBRARY_PATH. Writes, for each TEST,
# OUT/TEST.txt (Qt Test's own output) and OUT/TEST (every case's outcome in
# the order of the run, "OUTCOME<TAB>case", the case without the message
# that follows it), and prints a line of Qt's totals for each. Exits 1, saying
# why, when a test cannot be run or ends without its totals (a crash), and 0
# otherwise, whatever its cases' outcomes: they are the caller's to judge.
# Usage: qt-string-tests.sh PROGRAMS-DIR LIBDIR|- OUT
set -euo pipefail
programs=${1:?usage: qt-string-tests.sh PROGRAMS-DIR LIBDIR|- OUT}
lib=${2:?usage: qt-string-tests.sh PROGRAMS-DIR LIBDIR|- OUT}
out=${3:?usage: qt-string-tests.sh PROGRAMS-DIR LIBDIR|- OUT}
mkdir -p "$out"
environment=(-u LD_LIBRARY_PATH)
[ "$lib" = - ] || environment=("LD_LIBRARY_PATH=$lib")
for test in tst_qstringconverter tst_qstring; do
    [ -x "$programs/$test" ] || { echo "qt-string-tests.sh: no $programs/$test (tests/cure builds it)" >&2; exit 1; }
    env "${environment[@]}" "$programs/$test" -o "$out/$test.txt,txt" >/dev/null 2>&1 || true
    totals=$(sed -n 's/^Totals: //p' "$out/$test.txt" 2>/dev/null)
    [ -n "$totals" ] || { echo "qt-string-tests.sh: $test ended without its totals: $(tail -n 3 "$out/$test.txt" 2>/dev/null | tr '\n' ' ')" >&2; exit 1; }
    awk '/^(PASS|FAIL!|XFAIL|XPASS|SKIP|BPASS|BFAIL|BXPASS|BXFAIL) *: / {
            outcome = $1; line = $0; sub(/^[A-Z!]* *: /, "", line); if (outcome != "PASS") sub(/\) .*/, ")", line)
            print outcome "\t" line }' "$out/$test.txt" >"$out/$test"
    echo "$test: $totals"
done
