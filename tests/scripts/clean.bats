#!/usr/bin/env bats
# make clean, run on a copy of the Makefile in a folder of the test's own:
# the build folders go, the Debian roots stay, and a BUILD_DIR of another
# name goes only when it is a CMake build folder outside the tree.

bats_load_library bats-support
bats_load_library bats-assert
bats_load_library bats-file

setup() {
    # Only what a row names: a BUILD_DIR from the caller would be cleaned too.
    unset BUILD_DIR MAKEFLAGS MAKELEVEL
    tree=$BATS_TEST_TMPDIR/tree
    mkdir -p "$tree/build/roots" "$tree/build/tests" "$tree/build-qt5"
    cp "$BATS_TEST_DIRNAME/../../Makefile" "$tree/"
}

@test "the build folders go, and the Debian roots stay" {
    run make -C "$tree" clean
    assert_success
    assert_dir_exists "$tree/build/roots"
    assert_dir_not_exists "$tree/build/tests"
    assert_dir_not_exists "$tree/build-qt5"
}

@test "a BUILD_DIR of another name goes when it is a build folder" {
    mkdir -p "$BATS_TEST_TMPDIR/elsewhere/x" "$tree/out"
    touch "$BATS_TEST_TMPDIR/elsewhere/CMakeCache.txt" "$tree/out/CMakeCache.txt"
    for dir in "$BATS_TEST_TMPDIR/elsewhere" out; do
        run make -C "$tree" clean BUILD_DIR="$dir"
        assert_success
    done
    assert_dir_not_exists "$BATS_TEST_TMPDIR/elsewhere"
    assert_dir_not_exists "$tree/out"
}

@test "a BUILD_DIR that is no build folder, or holds the tree, stays" {
    mkdir -p "$BATS_TEST_TMPDIR/data"
    touch "$BATS_TEST_TMPDIR/data/keep" "$tree/CMakeCache.txt" "$BATS_TEST_TMPDIR/CMakeCache.txt"
    run make -C "$tree" clean BUILD_DIR="$BATS_TEST_TMPDIR/data"
    assert_success
    assert_file_exists "$BATS_TEST_TMPDIR/data/keep"
    for dir in . "$BATS_TEST_TMPDIR"; do
        run make -C "$tree" clean BUILD_DIR="$dir"
        assert_failure
        assert_output --partial "holds this tree; left alone"
    done
    assert_file_exists "$tree/Makefile"
}
