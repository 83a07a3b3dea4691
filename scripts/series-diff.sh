#!/usr/bin/env bash
# Keeps a Qt line's patch series (patches/qtLINE/series, the source of the
# change) and its single diff (patches/qtLINE.diff, what make patched-qt
# applies) from drifting apart, on SOURCE, the Qt source with Debian's
# patches applied that patched-qt.sh unpacked (build/patched-qt/VERSION/source),
# which lacks most of Qt's tests: the series' changes to those are left out
# of both (series-for-tree.sh), and the diff holds none.
#   --check  fails, printing how they differ, unless the tree after the
#            series (pushed by quilt, no fuzz) is the tree after the diff
#            (patch -p1)
#   --write  writes patches/qtLINE.diff anew from the series: a message made
#            of each patch's subject and message, in order, then the whole
#            change as one diff
# A series of one step is the diff itself under a DEP-3 header (its first
# paragraph): --check also fails unless what follows that paragraph is the
# diff byte for byte, and --write writes the diff as that.
# Usage: series-diff.sh --check|--write SOURCE LINE
set -euo pipefail

usage="usage: series-diff.sh --check|--write SOURCE LINE"
[ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
mode=$1
case $mode in --check | --write) ;; *) echo "$usage" >&2; exit 2 ;; esac
fail() { echo "series-diff.sh: $*" >&2; exit 1; }
source=$(cd "$2" 2>/dev/null && pwd) || fail "no source folder $2"
line=$3
top=$(cd "$(dirname "$0")/.." && pwd)
series=$top/patches/qt$line
diffFile=$top/patches/qt$line.diff
[ -f "$series/series" ] || fail "no series for Qt $line (patches/qt$line/series)"
work=$(mktemp -d "$(dirname "$source")/series-diff.XXXXXX") # beside the source, to share its files
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The series on a copy of the source that shares its files: quilt and patch
# write each file they change anew, and leave the source as it is.
# Its reason held in memory: on a full disk a log of it could not be written.
reason=$(bash "$top/scripts/series-for-tree.sh" "$series" "$source" "$work/patches" 2>&1) ||
    fail "cannot take the series for the source: $reason"
cp -al "$source" "$work/series"
(cd "$work/series" && QUILT_PATCHES=$work/patches quilt --quiltrc=- push -a --fuzz=0 -q) >"$work/quilt.log" 2>&1 ||
    { cat "$work/quilt.log" >&2; fail "the series for Qt $line does not apply with quilt"; }
rm -rf "$work/series/.pc"
mapfile -t patches < <(sed -e 's/#.*//' -e 's/[[:space:]].*//' "$series/series" | grep -v '^$')
# The patch of a one-step series without its DEP-3 header.
unheaded() { awk 'body { print; next } /^$/ { body = 1 }' "$series/${patches[0]}"; }

if [ "$mode" = --check ]; then
    [ -f "$diffFile" ] || fail "no patches/qt$line.diff"
    cp -al "$source" "$work/diff"
    patch -d "$work/diff" -p1 --forward --quiet --no-backup-if-mismatch <"$diffFile" >"$work/patch.log" 2>&1 ||
        { cat "$work/patch.log" >&2; fail "patches/qt$line.diff does not apply"; }
    if [ "${#patches[@]}" -eq 1 ] && ! unheaded | cmp -s - "$diffFile"; then
        fail "the one patch of the series for Qt $line is not patches/qt$line.diff under a DEP-3 header"
    fi
    if (cd "$work" && diff -ru diff series) >"$work/differ"; then
        echo "series-diff.sh: the series for Qt $line makes the tree that patches/qt$line.diff makes"
        exit 0
    fi
    sed 's/^/    /' "$work/differ" | head -n 60 >&2
    fail "the series for Qt $line and patches/qt$line.diff make different trees"
fi

# --write: each patch's DEP-3 header gives its subject (the first line of its
# Description) and message (the lines after, one space in, "." for a blank
# line), then the change as one diff, without dates.
if [ "${#patches[@]}" -eq 1 ]; then
    unheaded >"$work/new.diff"
    mv "$work/new.diff" "$diffFile"
    echo "series-diff.sh: wrote patches/qt$line.diff from the one patch of the series"
    exit 0
fi
ln -s "$source" "$work/a"
ln -s series "$work/b"
{
    echo "From: s19check <s19check@localhost>"
    echo "Subject: [PATCH] The ${#patches[@]} patches of patches/qt$line/series as one change"
    echo
    echo "Written by scripts/series-diff.sh --write from the series, which is the"
    echo "source of the change, without its changes to Qt's tests and benchmarks;"
    echo "each patch's own message follows, in order."
    echo
    for patch in "${patches[@]}"; do
        awk '/^Description: / { sub(/^Description: /, ""); print "Subject: " $0; print ""; body = 1; next }
             body && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; print; next }
             { body = 0 }
             /^---$/ || /^--- a\// { exit }' "$series/$patch"
        echo
    done
    (cd "$work" || exit 1; diff -ruN a b || [ $? = 1 ]) | sed -e '/^diff -ruN /d' -e 's/^\(---\|+++\) \([^\t]*\)\t.*$/\1 \2/'
} >"$work/new.diff"
mv "$work/new.diff" "$diffFile"
echo "series-diff.sh: wrote patches/qt$line.diff from the series"
