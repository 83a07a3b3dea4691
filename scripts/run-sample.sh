#!/bin/sh
# make run: runs S19CHECK on the bundled sample (sample/test.s19), shows its
# report, then says in one line what the run means and which command shows
# what this Qt does to the files that meet its faults. Exits with the
# check's status.
# Usage: run-sample.sh S19CHECK
set -eu

check=$(realpath "${1:?usage: run-sample.sh S19CHECK}")
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
(cd "$(dirname "$0")/../sample" && "$check") >"$report" || status=$?
cat "$report"
echo # the report has no line end after its last message
echo
qt=$("$check" --version 2>/dev/null | sed -n 's/.*(Qt \(.*\))$/\1/p')
last=$(tail -n 1 "$report")
if [ "$status" = 0 ] && [ "$last" = "file has been read OK" ] && ! grep -q '^INVALID' "$report"; then
    echo "Passed: Qt ${qt:-?} read the bundled sample whole. It is plain ASCII with CRLF line ends, which meets none of the known faults, so it cannot show one: make faults shows what this Qt does to files that do."
else
    echo "Failed: the check ended with '$last' (status $status) on the bundled sample, which every Qt that Debian ships reads whole: see above, and make faults for what this Qt does to the files that meet its faults."
fi
exit "$status"
