#!/usr/bin/env bash
# make cure: holds Qt Core with the project's patch (patches/) to everything
# the project knows of the stream's faults, beside the library as Debian
# ships it (stock) and the same source rebuilt without the patch (control),
# which must agree with stock everywhere. In order: the catalogue
# (s19faults on sample/faults, a column each), the tests (under the patched
# library, the known library faults and nothing else fail, each as an
# unexpected pass), a search of SECONDS from nothing against the patched
# library (it must keep nothing), a differential run over that search's
# corpus and the catalogue (wherever stock reads a file right, the patched
# library reads it the same), and what the check costs on images of KIB
# KiB (stock and control only on STOCK-KIB: they take hours on a MiB).
# Writes the figures as Markdown to OUT, a section headed "## make cure: Qt
# VERSION", and on standard output a line for each step, then the figures;
# exits 1 when any of it does not hold.
# Usage: cure.sh BUILD-DIR BENCH-DIR QT-DIR OUT SECONDS JOBS RUNS "KIB..." "STOCK-KIB..."
#   BUILD-DIR  the tests, the tools and the fuzz target (BUILD-DIR/fuzz/build)
#   BENCH-DIR  the check and bareloop built in Release
#   QT-DIR     what patched-qt.sh built: control/lib and patched/lib
set -euo pipefail

usage="usage: cure.sh BUILD-DIR BENCH-DIR QT-DIR OUT SECONDS JOBS RUNS \"KIB...\" \"STOCK-KIB...\""
[ $# -eq 9 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "$1" && pwd)
bench=$(cd "$2" && pwd)
qt=$(cd "$3" && pwd)
out=$4
seconds=$5
jobs=$6
runs=$7
read -r -a sizes <<<"$8"
read -r -a stockSizes <<<"$9"
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
libraries=(stock control patched)
status=0
broken() { echo "cure.sh: $*" >&2; status=1; }

# What env is given to put each library's Qt Core in front; on LIBRARY
# COMMAND... runs the command so.
stockEnv=(-u LD_LIBRARY_PATH -u S19CHECK_QT)
controlEnv=(-u S19CHECK_QT "LD_LIBRARY_PATH=$qt/control/lib")
patchedEnv=("LD_LIBRARY_PATH=$qt/patched/lib" S19CHECK_QT=patched)
on() {
    local -n vars=$1Env
    shift
    env "${vars[@]}" "$@"
}
for library in control patched; do
    loaded=$(on "$library" ldd "$bench/s19check" | sed -n 's/.*libQt6Core.so.6 => \([^ ]*\).*/\1/p')
    [ "$loaded" = "$qt/$library/lib/libQt6Core.so.6" ] ||
        { echo "cure.sh: the check loads ${loaded:-no libQt6Core.so.6}, not the $library library of $qt" >&2; exit 1; }
done
version=$(basename "$qt")
line=$(echo "$version" | cut -d . -f 1,2)
intact="intact intact true intact"

{
    echo "## make cure: Qt $version"
    echo
    echo "Written by \`make cure\` (\`scripts/cure.sh\`) on $(date -u +%Y-%m-%d), at commit $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown),"
    echo "on $(. /etc/os-release && echo "$PRETTY_NAME"), $(nproc) processor(s) of $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1): Qt $version as Debian ships it"
    if [ ! -d "$qt/source/debian" ]; then # patched-qt.sh had no Debian tarball to unpack
        echo "(stock), its upstream source rebuilt by \`make patched-qt\` (control: the archive has no Debian tarball of $version), and the same with \`patches/qt$line.diff\` (patched)."
    else
        echo "(stock), its source rebuilt by \`make patched-qt\` (control), and the same with \`patches/qt$line.diff\` (patched)."
    fi
} >"$out"

# The catalogue: what s19faults says of each sample, a column each.
echo "== the catalogue"
for library in "${libraries[@]}"; do
    on "$library" "$build/tools/s19faults" --tsv "$top/sample/faults" >"$work/$library.tsv" ||
        [ $? = 1 ] || broken "s19faults failed on the $library library"
    awk -F '\t' 'NR > 1 { print $2 " " $3 " " $4 " " $5 }' "$work/$library.tsv" >"$work/$library.fields"
done
samples=$(($(wc -l <"$work/stock.tsv") - 1))
differ=$(paste -d '|' "$work/stock.fields" "$work/control.fields" | awk -F '|' '$1 != $2' | wc -l)
notIntact=$(grep -cvx "$intact" "$work/patched.fields" || true)
{
    echo
    echo "### The catalogue"
    echo
    echo "What \`s19faults\` says of each sample (plain, queried, positions, verdict):"
    echo
    echo "| sample | stock | control | patched |"
    echo "|---|---|---|---|"
    awk -F '\t' 'NR > 1 { print $1 }' "$work/stock.tsv" | xargs -n 1 basename |
        paste -d '\t' - "$work/stock.fields" "$work/control.fields" "$work/patched.fields" |
        awk -F '\t' '{ print "| " $1 " | " $2 " | " $3 " | " $4 " |" }'
    echo
    echo "The control reads $((samples - differ)) of $samples samples as stock does; the patched library reads $((samples - notIntact)) of $samples intact."
} >>"$out"
[ "$differ" = 0 ] || broken "the control reads $differ sample(s) otherwise than stock"
[ "$notIntact" = 0 ] || broken "the patched library reads $notIntact sample(s) otherwise than intact"

# The tests: the known library faults of stock, and what fails elsewhere.
echo "== make test, three times"
for library in "${libraries[@]}"; do
    on "$library" ctest --test-dir "$build" -j "$(nproc)" --output-junit "$work/$library.xml" \
        --test-output-size-passed 10485760 --test-output-size-failed 10485760 >"$work/$library.ctest" 2>&1 || true
    sh "$top/scripts/test-totals.sh" "$work/$library.xml" | head -n 1 >"$work/$library.totals" || true
    sh "$top/scripts/junit-cases.sh" "$work/$library.xml" >"$work/$library.cases"
    echo "$library: $(cat "$work/$library.totals")"
done
cmp -s "$work/stock.cases" "$work/control.cases" || broken "the tests under the control differ from stock's: $(diff "$work/stock.cases" "$work/control.cases" | grep '^[<>]' | head -n 3 | tr '\n' ' ')"
grep -q ' 0 failed' "$work/stock.totals" || broken "the tests fail under stock: $(cat "$work/stock.totals")"
sh "$top/scripts/faults-mended.sh" "$work/stock.xml" "$work/patched.xml" >"$work/mended" || broken "$(cat "$work/mended")"
{
    echo
    echo "### make test"
    echo
    echo "| library | totals |"
    echo "|---|---|"
    for library in "${libraries[@]}"; do echo "| $library | $(cat "$work/$library.totals") |"; done
    echo
    echo "$(head -n 1 "$work/mended"). Under it, these cases skip, saying why:"
    echo
    grep '^SKIP' "$work/patched.cases" | cut -f 2 | grep -vxF -f <(grep '^SKIP' "$work/stock.cases" | cut -f 2) |
        sed 's/^/- /' || echo "- none"
} >>"$out"

# The search, from nothing, in a folder of its own beside make fuzz's.
echo "== a search of $seconds s against the patched library"
search=$build/cure/fuzz
mkdir -p "$search"
ln -sfn "$build/fuzz/build" "$search/build"
on patched sh "$top/scripts/fuzz.sh" "$search" "$seconds" "$jobs" >"$work/search.log" 2>&1 || broken "the search failed: $(tail -n 3 "$work/search.log" | tr '\n' ' ')"
kept=$(sed -n 's/^Shrinking \([0-9]*\) kept input(s)$/\1/p' "$work/search.log")
runsDone=$(sed -n 's/.*Done \([0-9]*\) runs.*/\1/p' "$work/search.log" | awk '{ n += $1 } END { print n + 0 }')
[ "${kept:-x}" = 0 ] || broken "the search against the patched library kept ${kept:-an unknown number of} input(s)"
{
    echo
    echo "### The search"
    echo
    echo "\`make fuzz\`'s target against the patched library, from an empty corpus, for $seconds s in $jobs process(es): $runsDone runs, ${kept:-?} input(s) kept, $(find "$search/corpus" -type f | wc -l) in the corpus at its end."
} >>"$out"

# The differential run: the files that the corpus stands for, and the samples.
echo "== the differential run"
mkdir -p "$work/files"
"$build/tools/fuzzfindings" --files "$search/corpus" "$work/files"
# LIBRARY: s19faults --no-check on every file, as many at once as there are
# processors, its rows sorted by file.
judged() {
    find "$work/files" "$top/sample/faults" -name '*.s19' -print0 | sort -z |
        on "$1" xargs -0 -P "$(nproc)" -n 32 "$build/tools/s19faults" --tsv --no-check 2>>"$work/judged.err" |
        grep -v "^file$(printf '\t')" | sort || true
}
judged stock >"$work/stock.diff.tsv"
judged patched >"$work/patched.diff.tsv"
files=$(find "$work/files" "$top/sample/faults" -name '*.s19' | wc -l)
# Stock may give no verdict on a file (a stream that never ends, past the
# reading's bound); the patched library must give one on every file.
[ "$(wc -l <"$work/patched.diff.tsv")" = "$files" ] ||
    broken "s19faults did not judge every file on the patched library: $(head -n 3 "$work/judged.err" | tr '\n' ' ')"
unjudged=$((files - $(wc -l <"$work/stock.diff.tsv")))
read -r right same patchedIntact < <(join -t "$(printf '\t')" -a 2 -e - -o 0,1.2,1.3,1.4,1.5,2.2,2.3,2.4,2.5 \
    "$work/stock.diff.tsv" "$work/patched.diff.tsv" | awk -F '\t' -v intact="$intact" '
    {
        stock = $2 " " $3 " " $4 " " $5; patched = $6 " " $7 " " $8 " " $9
        if (stock == intact) { ++right; if (patched == stock) ++same }
        if (patched == intact) ++patchedIntact
    }
    END { print right + 0, same + 0, patchedIntact + 0 }')
[ -n "$right" ] || broken "the differential run's tables do not line up"
[ "$right" = "$same" ] || broken "the patched library reads $((right - same)) file(s) otherwise than stock, which reads them right"
{
    echo
    echo "### The differential run"
    echo
    echo "$files files, those that the search's corpus stands for and the catalogue's samples, read with and without the query (\`s19faults --no-check\`): stock gives no verdict on $unjudged, and reads $right of them right, and the patched library reads $same of those the same; it reads $patchedIntact of all $files intact."
} >>"$out"

# The cost: CPU seconds of the check (user and system, the median of RUNS
# runs, in turns on one processor; stock and control once each), against
# the bare QFile::readLine loop.
echo "== the cost"
# shellcheck source=bench/cpu-time.sh
. "$top/bench/cpu-time.sh" # core, cpu, median
{
    echo
    echo "### The cost"
    echo
    # shellcheck disable=SC2154 # core: set by cpu-time.sh
    echo "CPU seconds (user and system) of the check on objcopy images, on processor $core: the median of $runs runs for the bare \`QFile::readLine\` loop (\`bench/bareloop\`) and the patched library, one run for stock and the control. The exponent is that of the patched check's growth from the image before."
    echo
    echo "| image | S-record file, bytes | bare loop | stock | control | patched | patched / bare | exponent |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
} >>"$out"
previous=""
for kib in "${sizes[@]}"; do
    sh "$top/scripts/make-sample.sh" "$work/$kib" $((kib * 64)) >/dev/null
    bytes=$(wc -c <"$work/$kib/test.s19")
    : >"$work/bare"
    : >"$work/patched.cost"
    for _ in $(seq "$runs"); do
        cpu env "${stockEnv[@]}" "$bench/bench/bareloop" "$work/$kib/test.s19" >>"$work/bare"
        (cd "$work/$kib" && cpu env "${patchedEnv[@]}" "$bench/s19check") >>"$work/patched.cost"
    done
    bare=$(median <"$work/bare")
    patched=$(median <"$work/patched.cost")
    stock=-
    control=-
    for small in "${stockSizes[@]}"; do
        if [ "$small" = "$kib" ]; then
            stock=$(cd "$work/$kib" && cpu env "${stockEnv[@]}" "$bench/s19check")
            control=$(cd "$work/$kib" && cpu env "${controlEnv[@]}" "$bench/s19check")
        fi
    done
    exponent=-
    [ -z "$previous" ] || exponent=$(awk -v a="$previous" -v b="$bytes $patched" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        if (x[2] > 0 && y[2] > 0) printf "%.2f", log(y[2] / x[2]) / log(y[1] / x[1]); else printf "-" }')
    previous="$bytes $patched"
    ratio=$(awk -v a="$patched" -v b="$bare" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }')
    echo "$kib KiB: bare $bare s, stock $stock s, control $control s, patched $patched s"
    echo "| $kib KiB | $bytes | $bare | $stock | $control | $patched | $ratio | $exponent |" >>"$out"
done

echo "== $( [ "$status" = 0 ] && echo "all of it holds" || echo "NOT all of it holds"); the figures, also in $out:"
echo
cat "$out"
exit "$status"
