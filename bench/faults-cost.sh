#!/bin/sh
# make bench-faults: what s19faults costs on firmware-sized images, against
# the check alone. For each image size in KiB it makes an objcopy file with
# scripts/make-sample.sh (64 records a KiB), times one run of s19check on it
# and one of s19faults --tsv (which reads it beside a check of its own), and
# prints a Markdown table with the date, the machine, the commit and the Qt.
# Sizes past the largest measured, in PROJECT (KiB), are projected from the
# growth between the two largest, and marked so.
# Usage: faults-cost.sh BUILD-DIR KIB... [-- PROJECT-KIB...]
set -eu

usage="usage: faults-cost.sh BUILD-DIR KIB... [-- PROJECT-KIB...]"
build=$(cd "${1:?$usage}" && pwd)
shift
sizes=""
projected=""
while [ $# -gt 0 ] && [ "$1" != -- ]; do sizes="$sizes $1"; shift; done
[ $# -eq 0 ] || { shift; projected=$*; }
[ -n "$sizes" ] || { echo "$usage" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
. "$build/bench/build-info" # QT_VERSION, BUILD_TYPE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { # COMMAND...: its wall time
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }'
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Written by \`make bench-faults\` (\`bench/faults-cost.sh\`) on $(date -u +%Y-%m-%d), at commit"
echo "$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown), Qt $QT_VERSION ($BUILD_TYPE), on $(nproc) cores of ${cpu:-an unknown processor}."
echo
echo "| image | records | S-record file, bytes | s19check alone, s | s19faults, s | s19faults / check |"
echo "|---:|---:|---:|---:|---:|---:|"
rows=$work/rows
: >"$rows"
for kib in $sizes; do
    sh "$here/scripts/make-sample.sh" "$work/$kib" $((kib * 64)) >/dev/null
done
pids=""
for kib in $sizes; do
    dir=$work/$kib
    (cd "$dir" && seconds "$build/s19check" >check.time) &
    pids="$pids $!"
    seconds "$build/tools/s19faults" --tsv "$dir/test.s19" >"$dir/faults.time" &
    pids="$pids $!"
done
for pid in $pids; do wait "$pid"; done # a run that failed ends the script
for kib in $sizes; do
    dir=$work/$kib
    bytes=$(wc -c <"$dir/test.s19")
    check=$(cat "$dir/check.time")
    faults=$(cat "$dir/faults.time")
    echo "$kib $bytes $check $faults" >>"$rows"
    awk -v kib="$kib" -v bytes="$bytes" -v check="$check" -v faults="$faults" \
        'BEGIN { printf "| %d KiB | %d | %d | %.1f | %.1f | %s |\n", kib, kib * 64, bytes, check, faults, (check > 0 ? sprintf("%.2f", faults / check) : "-") }'
done
# The growth of s19faults' time between the two largest sizes measured.
[ -z "$projected" ] || [ "$(wc -l <"$rows")" -lt 2 ] || tail -n 2 "$rows" | awk -v sizes="$projected" '
    NR == 1 { kib0 = $1; t0 = $4 } NR == 2 { kib1 = $1; t1 = $4; check1 = $3 }
    END {
        exponent = log(t1 / t0) / log(kib1 / kib0)
        n = split(sizes, wanted, " ")
        for (i = 1; i <= n; ++i) {
            f = t1 * (wanted[i] / kib1) ^ exponent
            printf "| %d KiB | %d | projected | %.0f | %.0f | projected |\n", wanted[i], wanted[i] * 64, check1 * (wanted[i] / kib1) ^ exponent, f
        }
        printf "\nProjected with the growth exponent %.2f of s19faults between %d and %d KiB.\n", exponent, kib0, kib1
    }'
