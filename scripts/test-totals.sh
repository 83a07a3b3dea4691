#!/bin/sh
# Prints the totals of the Qt Test cases, and of the bats tests of the
# scripts and the package (tests named scripts.* and package.*, whose output
# is TAP), in the JUnit file
# that ctest wrote ($1), as one line:
#   Qt 6.4.2: 209 passed, 0 failed, 1 skipped (12 known library faults) in 33 test functions
# then names each case that was skipped, with its reason, each case that
# failed, and each test (a test function, or a row of one) that ended
# without its totals (a crash or a timeout). Exits 1 when any failed or
# ended so.
set -eu
junit=${1:?usage: test-totals.sh JUNIT-FILE}
[ -r "$junit" ] || { echo "test-totals.sh: cannot read $junit" >&2; exit 1; }
awk '
    function close_test() { if (test != "" && !totals) unfinished = unfinished "\n  ended without its totals: " test }
    /<testcase / {
        close_test()
        test = $0; sub(/.*<testcase name="/, "", test); sub(/".*/, "", test)
        totals = 0
        tap = test ~ /^(scripts|package)\./; planned = -1; reported = 0
        function_name = test; sub(/:.*/, "", function_name) # a test is a function, or one row of it
        if (!(function_name in seen)) { seen[function_name] = 1; ++functions }
    }
    { sub(/^[ \t]*<system-out>/, "") } # the output starts on the line of its tag
    /^Config: Using QtTest library / && qt == "" { qt = $0; sub(/.*, Qt /, "", qt); sub(/ .*/, "", qt) }
    /^Totals: / && !tap { totals = 1 }
    tap && /^1\.\.[0-9]+$/ { planned = substr($0, 4) + 0; if (reported == planned) totals = 1; next }
    tap && /^ok [0-9]+ .*# skip/ { ++skipped; line = $0; sub(/^ok [0-9]+ /, "", line); skips = skips "\n  skipped: " test ": " line; if (++reported == planned) totals = 1; next }
    tap && /^ok [0-9]+ / { ++passed; if (++reported == planned) totals = 1; next }
    tap && /^not ok [0-9]+ / { ++failed; line = $0; sub(/^not ok [0-9]+ /, "", line); failures = failures "\n  failed: " test ": " line; if (++reported == planned) totals = 1; next }
    /::(initTestCase|cleanupTestCase)\(\)/ && !/^FAIL!/ { next }
    /^PASS   : / { ++passed }
    /^XFAIL  : / { ++known } # the case then passes, and prints PASS too
    /^SKIP   : / { ++skipped; line = $0; sub(/^SKIP   : /, "", line); skips = skips "\n  skipped: " line }
    /^(FAIL!  |XPASS  ): / { ++failed; line = $0; sub(/^[A-Z!]* *: /, "", line); sub(/\) .*/, ")", line); failures = failures "\n  failed: " line }
    END {
        close_test()
        printf "Qt %s: %d passed, %d failed, %d skipped (%d known library faults) in %d test functions%s%s%s\n",
            qt == "" ? "?" : qt, passed, failed, skipped, known, functions, skips, failures, unfinished
        exit (failed > 0 || unfinished != "") ? 1 : 0
    }
' "$junit"
