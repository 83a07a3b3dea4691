#!/bin/sh
# Runs the differential fuzz target built in DIR/build from an empty corpus
# for SECONDS seconds in JOBS processes, then has fuzzfindings shrink and
# describe what it kept: each new signature goes to DIR/findings once, and the
# table of the kinds found is printed. Exits non-zero when the target crashed
# or a written finding was not confirmed: those are defects of the target.
# Usage: fuzz.sh DIR SECONDS JOBS
set -eu

dir=${1:?usage: fuzz.sh DIR SECONDS JOBS}
seconds=${2:?usage: fuzz.sh DIR SECONDS JOBS}
jobs=${3:?usage: fuzz.sh DIR SECONDS JOBS}
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
target=$dir/build/fuzz/linefuzz
findings=$dir/build/fuzz/fuzzfindings
skipfill=$dir/build/libskipfill.so

# Each search starts from nothing: a fresh corpus, no kept inputs, no logs.
rm -rf "$dir/corpus" "$dir/kept" "$dir/logs"
mkdir -p "$dir/corpus" "$dir/kept" "$dir/logs" "$dir/findings"
fills=$(cd "$dir/logs" && LD_PRELOAD=$skipfill SKIPFILL=0 "$target" -runs=1 "$top/fuzz/corpus/whole-characters" \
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
(cd "$dir/logs" && LD_PRELOAD=$skipfill SKIPFILL=$skip S19FUZZ_FINDINGS="$dir/kept" "$target" -jobs="$jobs" -workers="$jobs" \
    -max_total_time="$seconds" -max_len=4096 -timeout=120 -rss_limit_mb=4096 \
    -dict="$top/fuzz/s19.dict" "$dir/corpus" >/dev/null 2>&1) || status=$?
for log in "$dir"/logs/fuzz-*.log; do
    echo "$(basename "$log"): $(grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log")"
done
for crash in "$dir"/logs/crash-* "$dir"/logs/timeout-* "$dir"/logs/oom-*; do
    [ -e "$crash" ] || continue
    echo "fuzz.sh: the target failed on $crash: a defect of the target" >&2
    status=1
done
echo "Shrinking $(ls "$dir/kept" | grep -vc '\.') kept input(s)"
echo
"$findings" --started "$started" "$dir/kept" "$dir/findings" "$top/sample/faults" || status=1
exit "$status"
