#!/usr/bin/env bats
# LineReader as another project uses it: the build (BUILD) installed into a
# scratch prefix, and tests/package/reader.cpp built from that install
# alone, once with find_package(LineReader) and once with pkg-config. Both
# must print every line and offset of every catalogue sample, of the bundled
# sample and of UTF-16 and UTF-32 copies, from a file, a pipe and standard
# input, as the build's lines program (LINES) does, and end a line past the
# bound with status 1 and the reason. Both routes give the same compiler
# flags (-fPIC among them exactly where Qt was built with reduce_relocations,
# whose programs need it), and the programs they build report alike on a file that
# changes while it is read (cut or appended to by the build's iofault
# library, IOFAULT).

bats_load_library bats-support
bats_load_library bats-assert

samples=$BATS_TEST_DIRNAME/../../sample

setup_file() {
    : "${BUILD:?the build to install}" "${LINES:?the lines program of the build}" "${IOFAULT:?the iofault library}"
    prefix=$BATS_FILE_TMPDIR/prefix
    cmake --install "$BUILD" --prefix "$prefix" >/dev/null
    cmake -S "$BATS_TEST_DIRNAME" -B "$BATS_FILE_TMPDIR/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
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

# The -D and -f flags of the words on standard input, one a line, sorted,
# without QT_NO_DEBUG, which CMake adds for its build type alone.
flags() {
    tr ' ' '\n' | grep -E '^-(D|f)' | grep -v '^-DQT_NO_DEBUG$' | sort -u
}

@test "the pkg-config module and the CMake package give the same flags, -fPIC where Qt needs it" {
    local cmake pkgconfig qt qconfig
    cmake=$(sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$BATS_FILE_TMPDIR/cmake/compile_commands.json" | flags)
    pkgconfig=$(PKG_CONFIG_PATH=$BATS_FILE_TMPDIR/prefix/share/pkgconfig pkg-config --cflags linereader | flags)
    [ "$cmake" = "$pkgconfig" ] || { echo "CMake: $cmake"; echo "pkg-config: $pkgconfig"; false; }
    # The Qt Core the module asks for, and whether it was built so.
    qt=$(PKG_CONFIG_PATH=$BATS_FILE_TMPDIR/prefix/share/pkgconfig pkg-config --print-requires linereader | awk '{ print $1 }')
    qconfig=$(pkg-config --variable=includedir "$qt")/QtCore/qconfig.h
    [ -f "$qconfig" ]
    if grep -Eq '^#define (QT_FEATURE_reduce_relocations 1|QT_REDUCE_RELOCATIONS)' "$qconfig"; then
        grep -qx -- -fPIC <<<"$pkgconfig"
    else
        ! grep -qx -- -fPIC <<<"$pkgconfig"
    fi
}

# READER FAULT: reads a file of 3000 records named test.s19 whose reading
# iofault disturbs as FAULT says.
read_changing() {
    local dir
    dir=$(mktemp -d "$BATS_FILE_TMPDIR/changing.XXXXXX")
    for _ in $(seq 3000); do echo S315000000000DB45B02A950F79E45EC933AE1882FD6D2; done >"$dir/test.s19"
    LD_PRELOAD=$IOFAULT IOFAULT_READS=$2 "$1" "$dir/test.s19"
}

@test "a program built either way reports a file that changes while it is read, and alike" {
    for fault in 2:t70000 2:a100; do
        run read_changing "$BATS_FILE_TMPDIR/cmake/reader" "$fault"
        assert_failure 1
        assert_output --partial "reader: the file changed while it was read"
        local built=$output
        run read_changing "$BATS_FILE_TMPDIR/pkg-config-reader" "$fault"
        assert_failure 1
        [ "$output" = "$built" ] || { echo "pkg-config's program, $fault: $output"; false; }
    done
}
