#!/usr/bin/env bats
# LineReader as another project uses it: the build (BUILD) installed into a
# scratch prefix, and tests/package/reader.cpp built from that install
# alone, once with find_package(LineReader) and once with pkg-config. Both
# must print every line and offset of every catalogue sample, of the bundled
# sample and of UTF-16 and UTF-32 copies, from a file, a pipe and standard
# input, as the build's lines program (LINES) does, and end a line past the
# bound with status 1 and the reason.

bats_load_library bats-support
bats_load_library bats-assert

samples=$BATS_TEST_DIRNAME/../../sample

setup_file() {
    : "${BUILD:?the build to install}" "${LINES:?the lines program of the build}"
    prefix=$BATS_FILE_TMPDIR/prefix
    cmake --install "$BUILD" --prefix "$prefix" >/dev/null
    cmake -S "$BATS_TEST_DIRNAME" -B "$BATS_FILE_TMPDIR/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
        >"$BATS_FILE_TMPDIR/cmake.log" 2>&1 && cmake --build "$BATS_FILE_TMPDIR/cmake" >>"$BATS_FILE_TMPDIR/cmake.log" 2>&1 ||
        echo failed >"$BATS_FILE_TMPDIR/cmake.failed"
    # shellcheck disable=SC2046 # the flags are words
    g++ -std=c++17 -O2 -o "$BATS_FILE_TMPDIR/pkg-config-reader" "$BATS_TEST_DIRNAME/reader.cpp" \
        $(PKG_CONFIG_PATH=$prefix/share/pkgconfig pkg-config --cflags --libs linereader) \
        >"$BATS_FILE_TMPDIR/pkg-config.log" 2>&1 || echo failed >"$BATS_FILE_TMPDIR/pkg-config.failed"
    files=$BATS_FILE_TMPDIR/files
    mkdir "$files"
    cp "$samples"/faults/*.s19 "$samples/test.s19" "$files/"
    iconv -f UTF-8 -t UTF-16 "$samples/test.s19" >"$files/utf16.s19"
    iconv -f UTF-8 -t UTF-32 "$samples/test.s19" >"$files/utf32.s19"
    { printf '\376\377'; iconv -f UTF-8 -t UTF-16BE "$samples/test.s19"; } >"$files/utf16be.s19"
    for file in "$files"/*.s19; do "$LINES" "$file" >"$file.expected"; done
}

# READER: reads every file from a file, a pipe and standard input as lines does.
reads_every_file() {
    local file
    for file in "$BATS_FILE_TMPDIR"/files/*.s19; do
        "$1" "$file" | cmp - "$file.expected" || { echo "from the file: $file"; return 1; }
        cat -- "$file" | "$1" - | cmp - "$file.expected" || { echo "from a pipe: $file"; return 1; }
        "$1" - <"$file" | cmp - "$file.expected" || { echo "from standard input: $file"; return 1; }
    done
}

@test "a program built with find_package of LineReader reads every file as lines does" {
    [ ! -e "$BATS_FILE_TMPDIR/cmake.failed" ] || { cat "$BATS_FILE_TMPDIR/cmake.log"; false; }
    run reads_every_file "$BATS_FILE_TMPDIR/cmake/reader"
    assert_success
}

@test "a program built with the pkg-config module linereader reads every file as lines does" {
    [ ! -e "$BATS_FILE_TMPDIR/pkg-config.failed" ] || { cat "$BATS_FILE_TMPDIR/pkg-config.log"; false; }
    run reads_every_file "$BATS_FILE_TMPDIR/pkg-config-reader"
    assert_success
}

@test "a line past the bound ends either with status 1 and the reason" {
    for reader in "$BATS_FILE_TMPDIR/cmake/reader" "$BATS_FILE_TMPDIR/pkg-config-reader"; do
        run "$reader" /dev/zero
        assert_failure 1
        assert_output --partial "longer than 33554432 characters"
    done
}
