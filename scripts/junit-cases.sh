#!/bin/sh
# Prints each Qt Test case of the JUnit file that ctest wrote ($1) that did
# not simply pass, one a line, sorted: its outcome (XFAIL, a known library
# fault; XPASS, one that no longer shows; FAIL!; SKIP), a tab, and its name,
# as test-totals.sh names it.
set -eu
junit=${1:?usage: junit-cases.sh JUNIT-FILE}
[ -r "$junit" ] || { echo "junit-cases.sh: cannot read $junit" >&2; exit 1; }
awk '
    { sub(/^[ \t]*<system-out>/, "") } # the output starts on the line of its tag
    /::(initTestCase|cleanupTestCase)\(\)/ && !/^FAIL!/ { next }
    /^(XFAIL  |XPASS  |FAIL!  |SKIP   ): / {
        outcome = $1; line = $0; sub(/^[A-Z!]* *: /, "", line); sub(/\) .*/, ")", line)
        print outcome "\t" line
    }
' "$junit" | sort -u
