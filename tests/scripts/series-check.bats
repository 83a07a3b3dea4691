#!/usr/bin/env bats
# series-check.sh's reading of patches/qtLINE/mends, before it builds
# anything: a "PATCH reads SAMPLE PLAIN QUERIED POSITIONS VERDICT" line says
# how a step changes a fault that a later patch mends, and one that is not
# of that form, or of a sample that no later patch mends, stops the check
# with the reason.

bats_load_library bats-support
bats_load_library bats-assert

scripts=$BATS_TEST_DIRNAME/../../scripts

# A top of the script's own with a series of two patches for Qt 6.4, a
# catalogue of two faulty samples (one.s19 mended by 02, two.s19 by 01) and
# one intact, and MENDS-LINES after them in mends.
top() {
    top=$BATS_TEST_TMPDIR/top
    mkdir -p "$top/scripts" "$top/patches/qt6.4" "$top/sample/faults" \
        "$BATS_TEST_TMPDIR/build/tools" "$BATS_TEST_TMPDIR/qt/6.4.2+dfsg-10/source"
    cp "$scripts/series-check.sh" "$top/scripts/"
    printf '01-a.patch\n02-b.patch\n' >"$top/patches/qt6.4/series"
    printf '# mends\n01-a.patch two.s19\n02-b.patch one.s19\n' >"$top/patches/qt6.4/mends"
    printf '%s\n' "$@" >>"$top/patches/qt6.4/mends"
    printf 'one.s19\tfault\tintact 2 1:+1 caught\n' >"$top/sample/faults/faults.txt"
    printf 'two.s19\tfault\t1 1 true caught\n' >>"$top/sample/faults/faults.txt"
    printf 'three.s19\tnone\tintact intact true intact\n' >>"$top/sample/faults/faults.txt"
    printf '#!/bin/sh\nexit 0\n' >"$BATS_TEST_TMPDIR/build/tools/s19faults"
    chmod +x "$BATS_TEST_TMPDIR/build/tools/s19faults"
}

check() {
    run bash "$top/scripts/series-check.sh" "$BATS_TEST_TMPDIR/build" "$BATS_TEST_TMPDIR/qt/6.4.2+dfsg-10" \
        "$BATS_TEST_TMPDIR/out"
}

@test "a reads line of a sample that no later patch mends stops the check, naming it" {
    command -v quilt >/dev/null || skip "no quilt"
    top "02-b.patch reads one.s19 intact 3 2:+1 caught" "01-a.patch reads three.s19 intact 2 1:+1 caught"
    check
    assert_failure 1
    assert_output "series-check.sh: patches/qt6.4/mends says how samples read before they are mended, but not before: one.s19 three.s19"
    [ ! -e "$BATS_TEST_TMPDIR/out" ]
}

@test "a reads line not of the form PATCH reads SAMPLE PLAIN QUERIED POSITIONS VERDICT stops the check" {
    command -v quilt >/dev/null || skip "no quilt"
    top "01-a.patch reads one.s19 intact 3 2:+1"
    check
    assert_failure 1
    assert_output "series-check.sh: patches/qt6.4/mends: a reads line is PATCH reads SAMPLE PLAIN QUERIED POSITIONS VERDICT"
}

@test "a reads line of a patch that the series does not name stops the check" {
    command -v quilt >/dev/null || skip "no quilt"
    top "03-c.patch reads one.s19 intact 3 2:+1 caught"
    check
    assert_failure 1
    assert_output "series-check.sh: patches/qt6.4/mends names patches that the series does not: 03-c.patch "
}
