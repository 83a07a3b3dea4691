#!/bin/sh
# Puts the Markdown section on standard input, which starts with its "## "
# heading, into FILE: in place of the section of that heading, up to the
# next "## " heading, or at the end when FILE has none, after a blank line.
# The file is written whole or not at all.
# Usage: put-section.sh FILE < SECTION
set -eu
file=${1:?usage: put-section.sh FILE < SECTION}
section=$(mktemp)
trap 'rm -f "$section" "$file.part"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cat >"$section"
heading=$(head -n 1 "$section")
case $heading in
    '## '*) ;;
    *) echo "put-section.sh: the section starts with no '## ' heading" >&2; exit 2 ;;
esac
{
    [ ! -e "$file" ] || awk -v heading="$heading" '
        /^## / { skip = ($0 == heading) }
        !skip { print; last = $0 }
        END { if (NR > 0 && last != "") print "" }' "$file"
    cat "$section"
} >"$file.part"
mv "$file.part" "$file"
