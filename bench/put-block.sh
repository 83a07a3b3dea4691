#!/bin/sh
# Puts standard input into FILE in place of what stands between the lines
# "<!-- NAME -->" and "<!-- /NAME -->", which stay: the figures that a run
# writes into a page of prose. Fails, leaving FILE as it was, when FILE has
# no such pair. The file is written whole or not at all.
# Usage: put-block.sh FILE NAME < BLOCK
set -eu
file=${1:?usage: put-block.sh FILE NAME < BLOCK}
name=${2:?usage: put-block.sh FILE NAME < BLOCK}
block=$(mktemp)
trap 'rm -f "$block" "$file.part"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cat >"$block"
begin="<!-- $name -->"
end="<!-- /$name -->"
if [ "$(grep -cxF "$begin" "$file")" != 1 ] || [ "$(grep -cxF "$end" "$file")" != 1 ]; then
    echo "put-block.sh: $file has no single pair of lines '$begin' and '$end'" >&2
    exit 1
fi
awk -v begin="$begin" -v end="$end" -v block="$block" '
    $0 == begin { print; while ((getline line < block) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }' "$file" >"$file.part"
mv "$file.part" "$file"
