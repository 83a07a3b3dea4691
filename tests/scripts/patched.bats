#!/usr/bin/env bats
# The scripts that make cure and CI judge the patched library with:
# faults-mended.sh holds a test run under it to the known library faults of
# a run under the library as shipped, and put-section.sh puts make cure's
# figures into doc/figures.md in place of the old ones.

bats_load_library bats-support
bats_load_library bats-assert

scripts=$BATS_TEST_DIRNAME/../../scripts

# NAME LINE...: a JUnit file as ctest writes it, one test whose output holds
# the Qt Test lines given.
junit() {
    local name=$1
    shift
    {
        echo '<testsuite>'
        echo '<testcase name="report.contentFaults" status="run"><system-out>Config: Using QtTest library 6.4.2, Qt 6.4.2'
        printf '%s\n' "$@"
        echo '</system-out></testcase></testsuite>'
    } >"$BATS_TEST_TMPDIR/$name.xml"
}

setup() {
    junit stock 'PASS   : tst_Report::contentFaults(a.s19)' 'XFAIL  : tst_Report::contentFaults(b.s19) known' \
        'XFAIL  : tst_Report::contentFaults(c.s19) known'
}

@test "every known fault an unexpected pass, and nothing else failing: mended" {
    junit patched 'XPASS  : tst_Report::contentFaults(b.s19) returned TRUE unexpectedly. ()' \
        'XPASS  : tst_Report::contentFaults(c.s19) returned TRUE unexpectedly. ()' 'SKIP   : tst_X::y(z) why'
    run sh "$scripts/faults-mended.sh" "$BATS_TEST_TMPDIR/stock.xml" "$BATS_TEST_TMPDIR/patched.xml"
    assert_success
    assert_output "2 of the 2 known library faults pass under the patched library; 0 other case(s) fail"
}

@test "known faults that pass plainly, as rows that expect the patched library's reading do: mended" {
    junit patched 'PASS   : tst_Report::contentFaults(a.s19)' 'PASS   : tst_Report::contentFaults(b.s19)' \
        'XPASS  : tst_Report::contentFaults(c.s19) returned TRUE unexpectedly. ()'
    run sh "$scripts/faults-mended.sh" "$BATS_TEST_TMPDIR/stock.xml" "$BATS_TEST_TMPDIR/patched.xml"
    assert_success
    assert_output "2 of the 2 known library faults pass under the patched library; 0 other case(s) fail"
}

@test "a known fault that did not run under the patched library is not mended" {
    junit patched 'PASS   : tst_Report::contentFaults(b.s19)'
    run sh "$scripts/faults-mended.sh" "$BATS_TEST_TMPDIR/stock.xml" "$BATS_TEST_TMPDIR/patched.xml"
    assert_failure
    assert_line "  still a known fault: tst_Report::contentFaults(c.s19)"
}

@test "a known fault left, an unexpected pass that is none, or another failure: not mended" {
    junit patched 'XFAIL  : tst_Report::contentFaults(b.s19) known' \
        'XPASS  : tst_Report::contentFaults(a.s19) returned TRUE unexpectedly. ()' \
        'XPASS  : tst_Report::contentFaults(c.s19) returned TRUE unexpectedly. ()' \
        'FAIL!  : tst_Injected::injectedFaults(seek) Compared values are not the same'
    run sh "$scripts/faults-mended.sh" "$BATS_TEST_TMPDIR/stock.xml" "$BATS_TEST_TMPDIR/patched.xml"
    assert_failure
    assert_line "  still a known fault: tst_Report::contentFaults(b.s19)"
    assert_line "  an unexpected pass that is no known fault: tst_Report::contentFaults(a.s19)"
    assert_line "  fails: tst_Injected::injectedFaults(seek)"
}

@test "a run with no known fault shows nothing mended" {
    junit stock 'PASS   : tst_Report::contentFaults(a.s19)'
    run sh "$scripts/faults-mended.sh" "$BATS_TEST_TMPDIR/stock.xml" "$BATS_TEST_TMPDIR/stock.xml"
    assert_failure
}

@test "a section takes the place of the one of its heading, and the rest stays" {
    printf '# Figures\n\n## make bench\n\nold bench\n\n## make cure\n\nold cure\n\n## make emulated\n\nemulated\n' \
        >"$BATS_TEST_TMPDIR/figures.md"
    printf '## make cure\n\nnew cure\n' | sh "$scripts/put-section.sh" "$BATS_TEST_TMPDIR/figures.md"
    run cat "$BATS_TEST_TMPDIR/figures.md"
    assert_output "$(printf '# Figures\n\n## make bench\n\nold bench\n\n## make emulated\n\nemulated\n\n## make cure\n\nnew cure')"
}

@test "a section of a heading the file lacks goes at its end; one without a heading is refused" {
    printf '# Figures\n' >"$BATS_TEST_TMPDIR/figures.md"
    printf '## make cure\n\nnew\n' | sh "$scripts/put-section.sh" "$BATS_TEST_TMPDIR/figures.md"
    run sh "$scripts/put-section.sh" "$BATS_TEST_TMPDIR/figures.md" <<<"no heading"
    assert_failure 2
    run cat "$BATS_TEST_TMPDIR/figures.md"
    assert_output "$(printf '# Figures\n\n## make cure\n\nnew')"
}
