#!/usr/bin/env bats
# scripts/make-faults.sh replaces a catalogue only with a whole one: a run
# that fails part way (here objcopy, stood in for, fails as on a full disk)
# leaves the old catalogue as it was, and a run that succeeds leaves no
# scratch folder behind. A kind that the model does not name (the tool that
# FUZZFINDINGS names gives the words) fails the run.

bats_load_library bats-support
bats_load_library bats-assert
bats_load_library bats-file

scripts=$BATS_TEST_DIRNAME/../../scripts
samples=$BATS_TEST_DIRNAME/../../sample/faults

setup() {
    catalogue=$BATS_TEST_TMPDIR/faults
    cp -r "$samples" "$catalogue"
}

@test "a run that fails part way leaves the old catalogue whole" {
    stubs=$BATS_TEST_TMPDIR/stubs
    mkdir -p "$stubs"
    printf '#!/bin/sh\necho "objcopy: No space left on device" >&2\nexit 1\n' >"$stubs/objcopy"
    chmod +x "$stubs/objcopy"
    PATH=$stubs:$PATH run sh "$scripts/make-faults.sh" "$catalogue"
    assert_failure
    assert_output --partial "No space left on device"
    run diff -r "$samples" "$catalogue"
    assert_success
}

@test "a run that succeeds makes the catalogue as committed, and no scratch folder stays" {
    run sh "$scripts/make-faults.sh" "$catalogue"
    assert_success
    run diff -r "$samples" "$catalogue"
    assert_success
    run find "$catalogue" -name '.making.*'
    assert_output ""
}

@test "a kind that the model does not name fails the run and leaves the catalogue" {
    copy=$BATS_TEST_TMPDIR/tree
    mkdir -p "$copy"
    cp -r "$scripts" "$copy/scripts"
    sed -i 's/^past | cut-short-at-line-end$/past | no-such-cause/' "$copy/scripts/make-faults.sh"
    run sh "$copy/scripts/make-faults.sh" "$catalogue"
    assert_failure
    assert_output --partial "no kind is named 'no-such-cause'"
    run diff -r "$samples" "$catalogue"
    assert_success
}

@test "without the tool that names the kinds it says so" {
    FUZZFINDINGS=$BATS_TEST_TMPDIR/none run sh "$scripts/make-faults.sh" "$catalogue"
    assert_failure
    assert_output --partial "no fuzzfindings at $BATS_TEST_TMPDIR/none"
}
