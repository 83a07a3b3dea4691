#!/usr/bin/env bash
# make bench-reader: what LineReader costs, as a Markdown section headed
# with the Qt it ran on (which make bench-reader puts into
# doc/reading-loops.md): against the bare QFile::readLine loop that prints
# the same, and against QTextStream::readLineInto into one reused string,
# LineReader's loop without positions and with pos() after every line
# (bench/readercost.cpp), on the images and on lines of 4 characters. For
# each image size in KiB it makes an objcopy file with
# scripts/make-sample.sh (64 records a KiB), checks that the programs
# compared read the same, then times RUNS runs of each, taking turns on one
# processor, and writes the CPU seconds (user and system, the median of the
# runs) with the date, the machine, the commit and the Qt.
# Usage: reader-cost.sh BUILD-DIR RUNS KIB...
set -euo pipefail

usage="usage: reader-cost.sh BUILD-DIR RUNS KIB..."
build=$(cd "${1:?$usage}" && pwd)
runs=${2:?$usage}
shift 2
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
. "$build/bench/build-info" # QT_VERSION, BUILD_TYPE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# shellcheck source=bench/cpu-time.sh
. "$here/bench/cpu-time.sh" # core, cpu, median

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "## What LineReader costs on Qt $QT_VERSION"
echo
echo "Written by \`make bench-reader\` (\`bench/reader-cost.sh\`) on $(date -u +%Y-%m-%d), at commit"
echo "$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown), Qt $QT_VERSION ($BUILD_TYPE), on processor $core of $(nproc) (${model:-an unknown processor}); the median of $runs runs each, taken in turns."
echo
echo "| image | S-record file, bytes | bare \`QFile::readLine\` loop, CPU s | \`lines\` (LineReader), CPU s | LineReader / bare |"
echo "|---:|---:|---:|---:|---:|"
for kib in "$@"; do
    sh "$here/scripts/make-sample.sh" "$work/$kib" $((kib * 64)) >/dev/null
    file=$work/$kib/test.s19
    "$build/bench/bareloop" "$file" >"$work/bare.out"
    "$build/lines" "$file" >"$work/lines.out"
    cmp -s "$work/bare.out" "$work/lines.out" ||
        { echo "reader-cost.sh: lines and bareloop print $file differently" >&2; exit 1; }
    : >"$work/bare"
    : >"$work/lines"
    i=0
    while [ "$i" -lt "$runs" ]; do
        cpu "$build/bench/bareloop" "$file" >>"$work/bare"
        cpu "$build/lines" "$file" >>"$work/lines"
        i=$((i + 1))
    done
    bare=$(median <"$work/bare")
    reader=$(median <"$work/lines")
    echo "| $kib KiB | $(wc -c <"$file") | $bare | $reader | $(ratio "$reader" "$bare") |"
done
echo
echo "Against \`QTextStream::readLineInto\` into one string the loop reuses, the same on short lines (\`bench/readercost.cpp\`), the three taken in turns too:"
echo
echo "| image | QTextStream::readLineInto, CPU s | LineReader::readLineInto, CPU s | / QTextStream | with pos() after each line, CPU s | / QTextStream |"
echo "|---:|---:|---:|---:|---:|---:|"
# The objcopy files, then lines of 4 characters as long as the largest.
last=$(printf '%s\n' "$@" | sort -n | tail -n 1)
awk -v lines=$((last * 1024 / 5)) 'BEGIN { for (i = 0; i < lines; i++) print "abcd" }' >"$work/short.txt"
for kib in "$@" short; do
    file=$work/$kib/test.s19
    name="$kib KiB"
    [ "$kib" != short ] || { file=$work/short.txt; name="$last KiB of 4-character lines"; }
    for loop in stream reader reader-pos; do
        "$build/bench/readercost" "$loop" "$file" | sed 's/, [0-9]*$//' >"$work/$loop.out"
        : >"$work/$loop"
    done
    cmp -s "$work/stream.out" "$work/reader.out" && cmp -s "$work/stream.out" "$work/reader-pos.out" ||
        { echo "reader-cost.sh: QTextStream and LineReader read $file differently" >&2; exit 1; }
    i=0
    while [ "$i" -lt "$runs" ]; do
        for loop in stream reader reader-pos; do
            cpu "$build/bench/readercost" "$loop" "$file" >>"$work/$loop"
        done
        i=$((i + 1))
    done
    stream=$(median <"$work/stream")
    reader=$(median <"$work/reader")
    positions=$(median <"$work/reader-pos")
    echo "| $name | $stream | $reader | $(ratio "$reader" "$stream") | $positions | $(ratio "$positions" "$stream") |"
done
