#!/usr/bin/env bats
# scripts/test-totals.sh on JUnit files as ctest writes them: the totals
# line of Qt Test cases and bats tests, the cases it names under it, and
# its status.

bats_load_library bats-support
bats_load_library bats-assert

script=$BATS_TEST_DIRNAME/../../scripts/test-totals.sh

# A JUnit file of one Qt Test function and one bats file, whose outputs are
# given (printf's escapes).
junit() { # QT-OUTPUT TAP-OUTPUT
    {
        echo '<testsuite>'
        printf '<testcase name="report.rows" status="run">\n<system-out>%b</system-out>\n</testcase>\n' "$1"
        printf '<testcase name="scripts.x" status="run">\n<system-out>%b</system-out>\n</testcase>\n' "$2"
        echo '</testsuite>'
    } >"$BATS_TEST_TMPDIR/junit.xml"
}

qt='Config: Using QtTest library 6.4.2, Qt 6.4.2 (x86_64)\nPASS   : tst_R::initTestCase()\n'

@test "passes, known faults and skips are counted, and each skip is named with why" {
    junit "${qt}PASS   : tst_R::rows(a)\nXFAIL  : tst_R::rows(b) Qt 6.4.2: a fault\nPASS   : tst_R::rows(b)\nSKIP   : tst_R::rows(c) no /sys file\nTotals: 3 passed\n" \
        '1..2\nok 1 one\nok 2 two # skip no bats-file\n'
    run sh "$script" "$BATS_TEST_TMPDIR/junit.xml"
    assert_success
    assert_line --index 0 "Qt 6.4.2: 3 passed, 0 failed, 2 skipped (1 known library faults) in 2 test functions"
    assert_line "  skipped: tst_R::rows(c) no /sys file"
    assert_line "  skipped: scripts.x: two # skip no bats-file"
}

@test "a failure of either kind is named and fails the run" {
    junit "${qt}FAIL!  : tst_R::rows(a) 'x' returned FALSE. (why)\nTotals: 0 passed\n" '1..1\nnot ok 1 the script\n'
    run sh "$script" "$BATS_TEST_TMPDIR/junit.xml"
    assert_failure
    assert_line --index 0 --partial "0 passed, 2 failed"
    assert_line --partial "failed: tst_R::rows(a)"
    assert_line "  failed: scripts.x: the script"
}

@test "a test that ends without its totals is named and fails the run" {
    junit "${qt}PASS   : tst_R::rows(a)\n" '1..3\nok 1 one\n'
    run sh "$script" "$BATS_TEST_TMPDIR/junit.xml"
    assert_failure
    assert_line "  ended without its totals: report.rows"
    assert_line "  ended without its totals: scripts.x"
}
