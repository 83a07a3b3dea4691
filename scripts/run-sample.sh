#!/bin/sh
# make run: runs S19CHECK on the bundled sample (sample/test.s19), shows its
# report, then says in one line what the run means and which command shows
# what this Qt does to the files that meet its faults. Exits with the
# check's status.
# Usage: run-sample.sh S19CHECK
set -eu

check=$(realpath "${1:?usage: run-sample.sh S19CHECK}")
# Held in memory, so that no disk stands between the report and its verdict.
status=0
report=$(cd "$(dirname "$0")/../sample" && "$check") || status=$?
printf '%s\n\n' "$report" # the report has no line end after its last message
qt=$("$check" --version 2>/dev/null | sed -n 's/.*(Qt \(.*\))$/\1/p')
last=$(printf '%s\n' "$report" | tail -n 1)
if [ "$status" = 0 ] && [ "$last" = "file has been read OK" ] && ! printf '%s\n' "$report" | grep -q '^INVALID'; then
    echo "Passed: Qt ${qt:-?} read the bundled sample whole. It is plain ASCII with CRLF line ends, which meets none of the known faults, so it cannot show one: make faults shows what this Qt does to files that do."
else
    echo "Failed: the check ended with '$last' (status $status) on the bundled sample, which every Qt that Debian ships reads whole: see above, and make faults for what this Qt does to the files that meet its faults."
fi
exit "$status"
