#!/usr/bin/env bats
# scripts/build-deb.sh with dpkg-buildpackage and its helpers stood in for,
# so that only what the script itself does is tried: the copy of the tree it
# builds from holds the whole tree but the build folders, whatever the build
# folder is called and wherever it is.

bats_load_library bats-support
bats_load_library bats-assert
bats_load_library bats-file

setup() {
    tree=$BATS_TEST_TMPDIR/tree
    mkdir -p "$tree/scripts" "$tree/src" "$tree/debian" "$tree/build/x" "$tree/build-qt5/x"
    cp "$BATS_TEST_DIRNAME/../../scripts/build-deb.sh" "$tree/scripts/"
    touch "$tree/CMakeLists.txt" "$tree/src/main.cpp" "$tree/debian/changelog"
    stubs=$BATS_TEST_TMPDIR/stubs
    mkdir -p "$stubs"
    printf '#!/bin/sh\necho 1.0\n' >"$stubs/dpkg-parsechangelog"
    printf '#!/bin/sh\necho amd64\n' >"$stubs/dpkg-architecture"
    # Lists the tree it was run in, and leaves the package where the real one does.
    printf '#!/bin/sh\nfind . | sort >../copied.txt\ntouch ../s19check_1.0_amd64.deb ../liblinereader-dev_1.0_all.deb\n' >"$stubs/dpkg-buildpackage"
    chmod +x "$stubs"/*
    export PATH=$stubs:$PATH
}

copied() {
    cat "$1/deb/copied.txt"
}

@test "a build folder named as a folder of the tree, outside it, leaves the tree whole" {
    for name in src debian scripts; do
        out=$BATS_TEST_TMPDIR/elsewhere/$name
        run sh "$tree/scripts/build-deb.sh" "$out"
        assert_success
        assert_file_exists "$out/s19check_1.0_amd64.deb"
        run copied "$out"
        assert_line ./src/main.cpp
        assert_line ./CMakeLists.txt
        assert_line ./debian/changelog
        assert_line ./scripts/build-deb.sh
    done
}

@test "a build folder inside the tree is left out of the copy, and so are the usual ones" {
    for name in build build-qt5 out/deb-build; do
        run sh "$tree/scripts/build-deb.sh" "$tree/$name"
        assert_success
        run copied "$tree/$name"
        assert_line ./src/main.cpp
        refute_line --partial "./$name"
        refute_line --regexp '^\./build(-qt5)?(/|$)'
    done
}

@test "a folder of the tree whose name only starts like the build folder's is kept" {
    mkdir -p "$tree/src-extra"
    run sh "$tree/scripts/build-deb.sh" "$tree/src-extra/../src2"
    assert_success
    run copied "$tree/src2"
    assert_line ./src-extra
    assert_line ./src/main.cpp
}
