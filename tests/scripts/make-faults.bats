#!/usr/bin/env bats
# scripts/make-faults.sh replaces a catalogue only with a whole one: a run
# that fails part way (here objcopy, stood in for, fails as on a full disk)
# leaves the old catalogue as it was, and a run that succeeds leaves no
# scratch folder behind.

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
