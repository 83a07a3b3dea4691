#!/usr/bin/env bash
# Copies a patch series (quilt's layout: SERIES-DIR/series and its patches)
# to OUT-DIR for a Qt source tree that was unpacked without some of Qt's
# tests and examples, as patched-qt.sh unpacks it: each patch without its
# changes to files under tests/ or examples/ that TREE lacks (a new file is
# left out when the folder above its own is missing too), as patched-qt.sh
# takes Debian's own patches. Prints each file it leaves out.
# Usage: series-for-tree.sh SERIES-DIR TREE OUT-DIR
set -euo pipefail

usage="usage: series-for-tree.sh SERIES-DIR TREE OUT-DIR"
[ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
series=$1
tree=$2
out=$3
[ -f "$series/series" ] || { echo "series-for-tree.sh: no series in $series" >&2; exit 1; }
mkdir -p "$out"
cp "$series/series" "$out/series"
sed -e 's/#.*//' -e 's/[[:space:]].*//' "$series/series" | grep -v '^$' | while read -r patch; do
    excludes=()
    while read -r status file; do
        case $file in tests/* | examples/*) ;; *) continue ;; esac
        if [ "$status" = + ]; then
            [ -d "$tree/$(dirname "$(dirname "$file")")" ] && continue
        else
            [ -e "$tree/$file" ] && continue
        fi
        excludes+=(-x "$file")
        echo "series-for-tree.sh: $patch: leaves out $file, which the tree lacks"
    done < <(lsdiff -s --strip=1 "$series/$patch")
    if [ "${#excludes[@]}" -gt 0 ]; then
        filterdiff -p1 "${excludes[@]}" "$series/$patch" >"$out/$patch"
        # A patch left with no change at all is empty, which quilt applies.
        grep -q '^@@ ' "$out/$patch" || : >"$out/$patch"
    else
        cp "$series/$patch" "$out/$patch"
    fi
done
