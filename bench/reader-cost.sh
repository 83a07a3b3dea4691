#!/usr/bin/env bash
# make bench-reader: what LineReader costs against the bare QFile::readLine
# loop that prints the same. For each image size in KiB it makes an objcopy
# file with scripts/make-sample.sh (64 records a KiB), checks that lines and
# bareloop print the same, then times RUNS runs of each, taking turns on one
# processor, and prints a Markdown table of the CPU seconds (user and system,
# the median of the runs) with the date, the machine, the commit and the Qt.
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
    echo "| $kib KiB | $(wc -c <"$file") | $bare | $reader | $(awk -v a="$reader" -v b="$bare" 'BEGIN { printf "%.2f", a / b }') |"
done
