#!/bin/sh
# LineReader as another project uses it: installs BUILD into a scratch
# prefix, builds tests/package/reader.cpp from that install alone, once with
# find_package(LineReader) and once with pkg-config, and checks that both
# print every line and offset of every catalogue sample, of the bundled
# sample and of UTF-16 and UTF-32 copies, from a file, a pipe and standard
# input, as the build's lines program does; and that a line past the bound
# ends with status 1 and the reason. The scratch folder goes however it ends.
# Usage: consume.sh BUILD LINES
set -eu

build=${1:?usage: consume.sh BUILD LINES}
lines=${2:?usage: consume.sh BUILD LINES}
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../../sample
work=$(mktemp -d "${TMPDIR:-/tmp}/linereader-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; echo "consume.sh: find_package(LineReader) failed" >&2; exit 1; }
cmake --build "$work/cmake" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; echo "consume.sh: the build with find_package failed" >&2; exit 1; }
# shellcheck disable=SC2046 # pkg-config's flags are words
g++ -std=c++17 -O2 -o "$work/pkg-config-reader" "$here/reader.cpp" \
    $(PKG_CONFIG_PATH=$work/prefix/share/pkgconfig pkg-config --cflags --libs linereader) ||
    { echo "consume.sh: the build with pkg-config failed" >&2; exit 1; }

mkdir "$work/files"
cp "$samples"/faults/*.s19 "$samples/test.s19" "$work/files/"
iconv -f UTF-8 -t UTF-16 "$samples/test.s19" >"$work/files/utf16.s19"
iconv -f UTF-8 -t UTF-32 "$samples/test.s19" >"$work/files/utf32.s19"
{ printf '\376\377'; iconv -f UTF-8 -t UTF-16BE "$samples/test.s19"; } >"$work/files/utf16be.s19"

checked=0
for reader in "$work/cmake/reader" "$work/pkg-config-reader"; do
    for file in "$work"/files/*.s19; do
        "$lines" "$file" >"$work/expected"
        for how in file pipe stdin; do
            case $how in
            file) "$reader" "$file" ;;
            pipe) cat -- "$file" | "$reader" - ;;
            stdin) "$reader" - <"$file" ;;
            esac >"$work/got" || { echo "consume.sh: $reader failed on $file ($how)" >&2; exit 1; }
            cmp -s "$work/expected" "$work/got" ||
                { echo "consume.sh: $reader read $file ($how) otherwise than lines" >&2; exit 1; }
            checked=$((checked + 1))
        done
    done
    status=0
    "$reader" /dev/zero >/dev/null 2>"$work/error" || status=$?
    if [ "$status" != 1 ] || ! grep -q "longer than 33554432 characters" "$work/error"; then
        echo "consume.sh: $reader ended on /dev/zero with status $status: $(cat "$work/error")" >&2
        exit 1
    fi
done
echo "consume.sh: both builds read every file as lines does, $checked readings from files, pipes and standard input"
