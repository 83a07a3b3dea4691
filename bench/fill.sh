#!/bin/sh
# Shows what the stack fill of Qt's stream refill costs a check: runs CHECK on
# an objcopy file of RECORDS records (default 1000) with the skipfill preload
# counting the fills, then with the fills skipped, three times each, and
# prints the Qt version, the number of fills and the shortest time of each.
# Usage: fill.sh CHECK SKIPFILL-LIBRARY [RECORDS]
set -eu

check=$(realpath "${1:?usage: fill.sh CHECK SKIPFILL-LIBRARY [RECORDS]}")
library=$(realpath "${2:?usage: fill.sh CHECK SKIPFILL-LIBRARY [RECORDS]}")
records=${3:-1000}
top=$(dirname "$0")/..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$top/scripts/make-sample.sh" "$work" "$records" >/dev/null

# Seconds for one check, with the preload and SKIPFILL as given; the
# preload's count goes to $work/fills.
timed() {
    start=$(date +%s.%N)
    (cd "$work" && SKIPFILL=$1 LD_PRELOAD="$library" "$check" >report.txt 2>fills)
    end=$(date +%s.%N)
    tail -c 21 "$work/report.txt" | grep -qx "file has been read OK" || { echo "fill.sh: the check did not pass" >&2; exit 1; }
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
# The shortest of three runs of each, alternating.
shortest() { printf '%s\n' "$@" | sort -n | head -n 1; }
with1=$(timed 0); without1=$(timed 1); with2=$(timed 0); without2=$(timed 1); with3=$(timed 0)
fills=$(sed -n 's/^skipfill: \([0-9]*\) fills.*/\1/p' "$work/fills")
without3=$(timed 1)
with=$(shortest "$with1" "$with2" "$with3")
without=$(shortest "$without1" "$without2" "$without3")
qt=$(ldd "$check" | sed -n 's/.*libQt\([56]\)Core.so[^ ]* => \([^ ]*\).*/\2/p' | xargs readlink -f | sed 's/.*\.so\.//')
echo "Qt $qt, $records records: $fills fills of 16384 bytes; check ${with} s with them, ${without} s with them skipped"
