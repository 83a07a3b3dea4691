#!/bin/sh
# One row of `make matrix`, run as root inside a fresh Debian root in a fresh
# clone: exactly what the README tells a new user (install git and make,
# `make run`, `make test`) for one Qt major, then `make faults`, `make fuzz` for
# FUZZ-SECONDS (default 60), `make loops` on files of LOOP-RECORDS records
# (default "500 2000"), `make bench`, `make bench-instructions` and
# `make bench-fill`, and one timed check of an objcopy file, on the sizes
# named once below, which the line "=== parameters: NAME=VALUE..." gives to
# scripts/figures.sh (lists comma-separated). The tables of make loops (as
# tab-separated lines), make bench,
# make bench-instructions and make bench-fill come between the lines
# "=== NAME:" and "=== end of NAME" (loops, bench, instructions, fill), the
# smallest finding of each kind
# on a line "=== smallest NAME: GZIP-BASE64". Each step starts with a line
# "=== step: NAME (at EPOCH-SECONDS)"; the last line is
#   === result: qt=VERSION run=ok|failed tests=PASSED/FAILED/SKIPPED
#               faults=INTACT/CAUGHT/MISSED/FALSE-ALARM kinds=FOUND/CATALOGUED seconds=S
# with "-" for what was not reached. Exits non-zero when a step failed.
# With --quick, the row ends after make faults: the README's commands and the
# catalogue, without the search and the measurements (make matrix-quick).
# Usage: matrix-row.sh [--quick] 5|6 [FUZZ-SECONDS [LOOP-RECORDS]]
set -u

quick=""
[ "${1:-}" != --quick ] || { quick=yes; shift; }
qt=${1:?usage: matrix-row.sh [--quick] 5|6 [FUZZ-SECONDS [LOOP-RECORDS]]}
fuzzSeconds=${2:-60}
loopRecords=${3:-500 2000}
build=build-qt$qt
benchSizes="250 500 1000" # records
benchRuns=3 # interleaved on one core: the median of three, against the noise of the rows beside
instructionLines=100
checkRecords=1000
echo "=== parameters: fuzz-seconds=$fuzzSeconds loop-records=$(echo $loopRecords | tr ' ' ,)" \
    "bench-sizes=$(echo $benchSizes | tr ' ' ,) bench-runs=$benchRuns instruction-lines=$instructionLines" \
    "check-records=$checkRecords"
version=- run=- tests=- faults=- kinds=- seconds=-
failed=""

step() {
    echo "=== step: $1 (at $(date +%s))"
}
result() {
    echo "=== result: qt=$version run=$run tests=$tests faults=$faults kinds=$kinds seconds=$seconds"
    [ -z "$failed" ] || { echo "=== failed at: $failed"; exit 1; }
    exit 0
}

# The README's first command, as a new user types it (recommended packages
# and all), so that the packages counted are the ones a user gets.
step "install git and make"
if ! { apt-get update -q && apt-get install -y -q git make; }; then
    failed="install git and make"
    result
fi

step "make run"
if make run QT_MAJOR="$qt"; then run=ok; else run=failed; failed="make run"; result; fi

step "make test"
make test QT_MAJOR="$qt" || failed="make test"
# The totals of make test name the Qt library it ran against.
totals=$(sh scripts/test-totals.sh "$build/junit.xml" 2>/dev/null | head -n 1)
version=$(printf '%s\n' "$totals" | sed -n 's/^Qt \([0-9.]*\): .*/\1/p')
tests=$(printf '%s\n' "$totals" | sed -n 's|^Qt [^:]*: \([0-9]*\) passed, \([0-9]*\) failed, \([0-9]*\) skipped.*|\1/\2/\3|p')
[ -n "$version" ] || version=-
[ -n "$tests" ] || tests=-
[ -z "$failed" ] || result

step "make faults"
if make faults QT_MAJOR="$qt" >faults.md && "$build/tools/s19faults" --tsv sample/faults >faults.tsv; then
    cat faults.md
    faults=$(for verdict in intact caught missed false-alarm; do cut -f 5 faults.tsv | grep -cx "$verdict"; done | paste -sd/)
else
    failed="make faults"
    result
fi
[ -z "$quick" ] || result

step "make fuzz"
if make fuzz QT_MAJOR="$qt" FUZZ_SECONDS="$fuzzSeconds" >fuzz.md; then
    cat fuzz.md
    # The kinds found (fuzzfindings' kinds.tsv: kind, sample, seconds,
    # samples), and how many of them the catalogue has a sample of; the
    # table itself for figures.sh.
    table=$build/fuzz/findings/kinds.tsv
    kinds=$(tail -n +2 "$table" | wc -l)/$(tail -n +2 "$table" | cut -f 4 | grep -vcx no || true)
    echo "=== kinds:"
    cat "$table"
    echo "=== end of kinds"
    # What each finding is, for the catalogue of every Qt, and the smallest
    # file of each kind, gzipped and in base64, to make its sample from.
    for description in "$build"/fuzz/findings/*.txt; do
        [ -e "$description" ] && echo "finding $(basename "$description" .txt): $(cat "$description")"
    done
    tail -n +2 "$table" | cut -f 2 | sed 's/ (.*//' | while IFS= read -r name; do
        echo "=== smallest $name: $(gzip -9c "$build/fuzz/findings/$name" | base64 -w 0)"
    done
else
    cat fuzz.md
    failed="make fuzz"
    result
fi

# measured NAME TARGET ARGUMENT...: runs make TARGET, its table between
# the lines "=== NAME:" and "=== end of NAME".
measured() {
    name=$1
    target=$2
    shift 2
    step "make $target"
    if make "$target" QT_MAJOR="$qt" "$@" >"$name.md"; then
        echo "=== $name:"
        cat "$name.md"
        echo "=== end of $name"
    else
        cat "$name.md"
        failed="make $target"
        result
    fi
}
measured loops loops LOOP_RECORDS="$loopRecords" LOOPS_OPTIONS=--tsv
measured bench bench SIZES="$benchSizes" RUNS=$benchRuns
measured instructions bench-instructions INSTRUCTION_LINES=$instructionLines
measured fill bench-fill

step "timed check of $checkRecords records"
dir=$(mktemp -d)
sh scripts/make-sample.sh "$dir" "$checkRecords" || { failed="making the $checkRecords-record file"; result; }
check=$(pwd)/$build/s19check
start=$(date +%s.%N)
(cd "$dir" && "$check" >report.txt)
end=$(date +%s.%N)
# A pass ends with the message that src/report.h holds.
readOK=$(sh scripts/report-message.sh readOK)
if [ -n "$readOK" ] && [ "$(tail -n 1 "$dir/report.txt")" = "$readOK" ]; then
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
else
    failed="the $checkRecords-record check did not pass"
fi
result
