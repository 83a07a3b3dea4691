#!/usr/bin/env bash
# The differential of QTextStream's reading interface (and of QStringDecoder
# and QStringEncoder), the patched Qt Core against the control: streamdiff
# runs CASES seeded scripts of SEED under each library (LD_LIBRARY_PATH), in
# JOBS processes at once, and classifies by its judge every case where the
# two differ. Writes the Markdown tables, and the cases where the patched
# library is wrong as C++, to standard output, and a summary line to
# standard error. Exits 0 when no case where they differ has the patched
# library wrong, 1 when one has, 2 on a usage error or a run that failed.
# Usage: stream-differential.sh CONTROL_LIBDIR PATCHED_LIBDIR [CASES [SEED]]
#   STREAMDIFF  the tool (default: build/tools/streamdiff, else build-qt6/tools/streamdiff)
#   JOBS        processes at once (default: 8, or fewer processors)
#   STREAMDIFF_RUNS  a folder to keep each library's lines in (control.tsv, patched.tsv)
set -Eeuo pipefail

usage="usage: stream-differential.sh CONTROL_LIBDIR PATCHED_LIBDIR [CASES [SEED]]"
if [ $# -lt 2 ] || [ $# -gt 4 ]; then echo "$usage" >&2; exit 2; fi
control=$1
patched=$2
cases=${3:-100000}
seed=${4:-1}
case $cases$seed in *[!0-9]*) echo "$usage" >&2; exit 2 ;; esac
for lib in "$control" "$patched"; do
    [ -e "$lib/libQt6Core.so.6" ] || { echo "stream-differential.sh: no libQt6Core.so.6 in $lib" >&2; exit 2; }
done
top=$(cd "$(dirname "$0")/.." && pwd)
tool=${STREAMDIFF:-}
if [ -z "$tool" ]; then
    for candidate in "$top/build/tools/streamdiff" "$top/build-qt6/tools/streamdiff"; do
        [ -x "$candidate" ] && { tool=$candidate; break; }
    done
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then echo "stream-differential.sh: no streamdiff built (set STREAMDIFF)" >&2; exit 2; fi
jobs=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
work=$(mktemp -d)
# A failure of the script's own (a full disk, say) is a run that failed,
# not a verdict; the runs still going end with it.
trap 'exit 2' ERR
trap 'trap - ERR; kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# LIBRARY NAME: the cases in JOBS slices, side by side, then in order. The
# locale is C with UTF-8, so that System is UTF-8 and numbers read as the
# judge reads them.
run() {
    local lib=$1 name=$2 job from count pids=()
    for ((job = 0; job < jobs; job++)); do
        from=$((cases * job / jobs))
        count=$((cases * (job + 1) / jobs - from))
        LC_ALL=C.UTF-8 LD_LIBRARY_PATH=$lib "$tool" run "$seed" "$from" "$count" >"$work/$name.$job" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || { echo "stream-differential.sh: streamdiff failed under $lib" >&2; exit 2; }
    done
    for ((job = 0; job < jobs; job++)); do cat "$work/$name.$job"; done >"$work/$name.tsv"
}
run "$control" control
run "$patched" patched
if [ -n "${STREAMDIFF_RUNS:-}" ]; then
    mkdir -p "$STREAMDIFF_RUNS" && cp "$work/control.tsv" "$work/patched.tsv" "$STREAMDIFF_RUNS/"
fi

status=0
"$tool" compare "$work/control.tsv" "$work/patched.tsv" "$work/table.md" "$work/findings.md" >"$work/summary" ||
    status=$?
[ "$status" -le 1 ] || { echo "stream-differential.sh: the comparison failed" >&2; exit 2; }
echo "Seed $seed, $cases cases; control \`$control\`, patched \`$patched\`."
echo
cat "$work/table.md"
if [ -s "$work/findings.md" ] && [ "$(wc -c <"$work/findings.md")" -gt 1 ]; then
    echo
    echo "Cases where the patched library is wrong, the control right (patched wrong) or wrong too (both wrong), by the operation and the device where it first is:"
    echo
    cat "$work/findings.md"
fi
cat "$work/summary" >&2
exit "$status"
