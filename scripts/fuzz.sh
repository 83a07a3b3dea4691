#!/bin/sh
# Runs the differential fuzz target built in DIR/build from an empty corpus
# for SECONDS seconds in JOBS processes, then has fuzzfindings shrink and
# describe what it kept: each new signature goes to DIR/findings once, and the
# table of the kinds found is printed. On a Qt whose stream refill starts by
# filling its 16 KiB stack buffer (Debian builds Qt 6.8 and later with
# -ftrivial-auto-var-init=pattern), the search skips that fill, which the read
# overwrites at once (bench/skipfill.c); fuzzfindings confirms, shrinks and
# signs every finding on the library as it is. One search runs in DIR at a
# time. However this script ends, SIGKILL too, the search's processes end
# with it and nothing of it is left in /dev/shm or $TMPDIR: an ending signal
# stops them at once, and a watcher that outlives the script stops them and
# removes the scratch folder when the script is gone. Exits non-zero when the
# target crashed, a written finding was not confirmed (defects of the
# target), the scratch disk or the findings could not be written, or the
# recommended loop got a file wrong.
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
if ! { mkdir -p "$dir/findings" && : >"$dir/findings/.writable" && rm "$dir/findings/.writable"; }; then
    echo "fuzz.sh: cannot write the findings in $dir/findings" >&2
    exit 1
fi
# What runs now, a process group of its own (libFuzzer's jobs run as the
# target's children), is stopped whole by any ending signal here, or by the
# watcher below; the scratch folder goes however this ends.
group=""
# shellcheck disable=SC2317 # called by the traps
stop() {
    if [ -n "$group" ]; then
        kill -TERM "-$group" 2>/dev/null || true
        wait "$group" 2>/dev/null || true
    fi
    group=""
}
scratch=""
trap 'stop; [ -z "$scratch" ] || rm -rf "$scratch"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# The target's scratch files, in memory where /dev/shm can take one of the
# largest the search writes, else in $TMPDIR; they go with this folder.
for place in /dev/shm "${TMPDIR:-/tmp}"; do
    scratch=$(mktemp -d "$place/s19fuzz.XXXXXX" 2>/dev/null) || { scratch=""; continue; }
    if head -c 1048576 /dev/zero 2>/dev/null >"$scratch/probe"; then
        rm -f "$scratch/probe"
        break
    fi
    rm -rf "$scratch"
    scratch=""
done
[ -n "$scratch" ] || { echo "fuzz.sh: neither /dev/shm nor ${TMPDIR:-/tmp} can take a scratch file of 1 MiB" >&2; exit 1; }

# Runs a command as the leader of a process group of its own, in the
# background, and waits for it, so that a signal is acted on at once.
run() {
    setsid "$@" 7>&- 9>&- &
    group=$!
    echo "$group" >"$scratch/group"
    ran=0
    wait "$group" || ran=$?
    group=""
    rm -f "$scratch/group"
    return "$ran"
}
# The watcher: it holds the reading end of a FIFO whose one writer is this
# script, so the end of its input is the end of the script, however it came.
# Both ends are open before the watcher starts (the writing end first, read
# and write, so that neither open waits), so that no moment is left in which
# the script's end would leave the watcher waiting for ever.
mkfifo "$scratch/alive"
# shellcheck disable=SC2094 # one FIFO, its two ends
exec 7<>"$scratch/alive" 6<"$scratch/alive"
(
    set +e # every step is tried, whatever the one before did
    trap '' HUP INT TERM
    cat <&6 >/dev/null
    if [ -f "$scratch/group" ]; then
        group=$(cat "$scratch/group")
        kill -TERM "-$group" 2>/dev/null
        sleep 1
        kill -KILL "-$group" 2>/dev/null
    fi
    rm -rf "$scratch"
) </dev/null >/dev/null 2>&1 7>&- 9>&- &
exec 6<&-

# Each search starts from nothing: a fresh corpus, no kept inputs, no logs.
rm -rf "$dir/corpus" "$dir/kept" "$dir/logs"
mkdir -p "$dir/corpus" "$dir/kept" "$dir/logs"
fills=$(cd "$dir/logs" && S19FUZZ_SCRATCH="$scratch" LD_PRELOAD=$skipfill SKIPFILL=0 "$target" -runs=1 "$top/fuzz/corpus/whole-characters" \
    2>&1 >/dev/null 7>&- 9>&- | sed -n 's/^skipfill: \([0-9]*\) fills.*/\1/p')
skip=0
how=""
if [ "${fills:-0}" -gt 0 ]; then
    skip=1
    how=", with the refill's stack fill skipped"
fi
echo "Searching for $seconds s in $jobs process(es)$how; logs in $dir/logs"
started=$(date +%s)
status=0
cd "$dir/logs"
run env LD_PRELOAD="$skipfill" SKIPFILL="$skip" S19FUZZ_FINDINGS="$dir/kept" S19FUZZ_SCRATCH="$scratch" \
    "$target" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -max_len=4096 -timeout=120 \
    -rss_limit_mb=4096 -dict="$top/fuzz/s19.dict" "$dir/corpus" >/dev/null 2>&1 || status=$?
cd "$top"
# A scratch disk or a findings folder that could not be written stops the
# target with its reason (linefuzz.cpp): no finding is judged from it.
stopped=$(grep -h '^linefuzz: .*: the search stops$' "$dir"/logs/fuzz-*.log 2>/dev/null | head -n 1 || true)
if [ -n "$stopped" ]; then
    echo "fuzz.sh: $stopped" >&2
    exit 1
fi
# Each process's runs, and the length limit it had grown to by its end
# (libFuzzer's "lim:"), at which its rate was had: longer inputs run slower.
for log in "$dir"/logs/fuzz-*.log; do
    limit=$(grep -o 'lim: [0-9]*' "$log" | tail -n 1 | cut -d ' ' -f 2)
    echo "$(basename "$log"): $(grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log")${limit:+, length limit $limit bytes at the end}"
done
for crash in "$dir"/logs/crash-* "$dir"/logs/timeout-* "$dir"/logs/oom-*; do
    [ -e "$crash" ] || continue
    echo "fuzz.sh: the target failed on $crash: a defect of the target; the input, in hex:" >&2
    od -An -v -tx1 "$crash" | head -n 64 >&2
    status=1
done
kept=0
for input in "$dir"/kept/*; do
    case $(basename "$input") in *.*) ;; *) [ -e "$input" ] && kept=$((kept + 1)) ;; esac
done
echo "Shrinking $kept kept input(s)"
echo
run env S19FUZZ_SCRATCH="$scratch" "$findings" --started "$started" "$dir/kept" "$dir/findings" "$top/sample/faults" ||
    status=1
exit "$status"
