#!/bin/sh
# Prints the report message NAME (readOK, invalidLine, ...) as src/report.h
# holds it, for the scripts that read s19check's reports. Exits 1 when
# report.h has no such message.
# Usage: report-message.sh NAME
set -eu
name=${1:?usage: report-message.sh NAME}
message=$(sed -n "s/^constexpr char $name\\[\\] = \"\\(.*\\)\";\$/\\1/p" "$(dirname "$0")/../src/report.h")
[ -n "$message" ] || { echo "report-message.sh: src/report.h has no message $name" >&2; exit 1; }
printf '%s\n' "$message"
