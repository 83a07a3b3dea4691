#!/bin/sh
# Runs the differential fuzz target built in DIR/build from an empty corpus
# for SECONDS seconds in JOBS processes, then has fuzzfindings shrink and
# describe what it kept: each new signature goes to DIR/findings once, and the
# table of the kinds found is printed. On a Qt whose stream refill starts by
# filling its 16 KiB stack buffer (Debian builds Qt 6.8 and later with
# -ftrivial-auto-var-init=pattern), the search skips that fill, which the read
# overwrites at once (bench/skipfill.c); fuzzfindings confirms, shrinks and
# signs every finding on the library as it is. One search runs in DIR at a
# time, and nothing of it is left in /dev/shm or $TMPDIR however it ends.
# Exits non-zero when the target crashed, a written finding was not
# confirmed (defects of the target), or the recommended loop got a file wrong.
# Usage: fuzz.sh DIR SECONDS JOBS
set -eu

dir=${1:?usage: fuzz.sh DIR SECONDS JOBS}
seconds=${2:?usage: fuzz.sh DIR SECONDS JOBS}
jobs=${3:?usage: fuzz.sh DIR SECONDS JOBS}
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
target=$dir/build/fuzz/linefuzz
findings=$dir/build/tools/fuzzfindings
skipfill=$dir/build/libskipfill.so

# One search at a time in a tree: a second would delete the first's corpus.
exec 9>"$dir/lock"
flock -n 9 || { echo "fuzz.sh: another search is running in $dir; wait for it, or use another BUILD_DIR" >&2; exit 1; }
# The findings are written after the search: tried before it.
mkdir -p "$dir/findings" && : >"$dir/findings/.writable" && rm "$dir/findings/.writable" ||
    { echo "fuzz.sh: cannot write the findings in $dir/findings" >&2; exit 1; }
# The target's scratch files, in memory where /dev/shm can be written, go
# with this directory however the search ends.
scratch=$(mktemp -d /dev/shm/s19fuzz.XXXXXX 2>/dev/null || mktemp -d "${TMPDIR:-/tmp}/s19fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each search starts from nothing: a fresh corpus, no kept inputs, no logs.
rm -rf "$dir/corpus" "$dir/kept" "$dir/logs"
mkdir -p "$dir/corpus" "$dir/kept" "$dir/logs"
fills=$(cd "$dir/logs" && S19FUZZ_SCRATCH="$scratch" LD_PRELOAD=$skipfill SKIPFILL=0 "$target" -runs=1 "$top/fuzz/corpus/whole-characters" \
    2>&1 >/dev/null | sed -n 's/^skipfill: \([0-9]*\) fills.*/\1/p')
skip=0
how=""
if [ "${fills:-0}" -gt 0 ]; then
    skip=1
    how=", with the refill's stack fill skipped"
fi
echo "Searching for $seconds s in $jobs process(es)$how; logs in $dir/logs"
started=$(date +%s)
status=0
(cd "$dir/logs" && LD_PRELOAD=$skipfill SKIPFILL=$skip S19FUZZ_FINDINGS="$dir/kept" S19FUZZ_SCRATCH="$scratch" "$target" -jobs="$jobs" -workers="$jobs" \
    -max_total_time="$seconds" -max_len=4096 -timeout=120 -rss_limit_mb=4096 \
    -dict="$top/fuzz/s19.dict" "$dir/corpus" >/dev/null 2>&1) || status=$?
for log in "$dir"/logs/fuzz-*.log; do
    echo "$(basename "$log"): $(grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log")"
done
for crash in "$dir"/logs/crash-* "$dir"/logs/timeout-* "$dir"/logs/oom-*; do
    [ -e "$crash" ] || continue
    echo "fuzz.sh: the target failed on $crash: a defect of the target; the input, in hex:" >&2
    od -An -v -tx1 "$crash" | head -n 64 >&2
    status=1
done
echo "Shrinking $(ls "$dir/kept" | grep -vc '\.') kept input(s)"
echo
S19FUZZ_SCRATCH="$scratch" "$findings" --started "$started" "$dir/kept" "$dir/findings" "$top/sample/faults" || status=1
exit "$status"
