#!/bin/sh
# `make uninstall`: removes the files that `make install` recorded for this
# DESTDIR and PREFIX (scripts/install.sh), saying each one it removes, and
# the record with them. A record line is removed only when it is one of the
# files an install from BUILD writes (scripts/install-files.sh), spelt the
# same, below DESTDIR and PREFIX even after links are followed; any other
# line is refused and named, and then nothing is removed and the run fails.
# The folders that the install made (its folder=PATH lines: a folder of one
# of those files, below PREFIX) go once they are empty, the deepest first; a
# folder that was there before the install is never in the record, and
# stays.
# When no install from BUILD was made there, it says so, names the places
# that installs from BUILD did go to, and fails.
# Usage: uninstall.sh BUILD DESTDIR PREFIX
set -eu

build=${1:?usage: uninstall.sh BUILD DESTDIR PREFIX}
destdir=${2-}
prefix=${3:?usage: uninstall.sh BUILD DESTDIR PREFIX}
here=$(dirname "$0")
[ -z "$destdir" ] || destdir=$(realpath -m -- "$destdir")
prefix=$(realpath -m -- "$prefix")
# The record whose first lines name this DESTDIR and PREFIX.
record=""
for candidate in "$build"/installs/*.txt; do
    [ -f "$candidate" ] && [ "$(sed -n 1,2p "$candidate")" = "$(printf 'DESTDIR=%s\nPREFIX=%s' "$destdir" "$prefix")" ] &&
        record=$candidate
done

if [ -z "$record" ]; then
    echo "make uninstall: nothing was installed from $build with DESTDIR='$destdir' PREFIX=$prefix" >&2
    found=no
    for other in "$build"/installs/*.txt; do
        [ -f "$other" ] || continue
        [ "$found" = yes ] || echo "Installs from $build went to:" >&2
        found=yes
        echo "  make uninstall $(sed -n "1s/^DESTDIR=\(..*\)/DESTDIR='\1' /p; 2s/^PREFIX=/PREFIX=/p" "$other" | tr -d '\n')" >&2
    done
    exit 1
fi

allowed=$(sh "$here/install-files.sh" "$build" "$prefix")
lines=$(sed '1,2d' "$record")
# Where the install's files may be once every link is followed.
root=$(realpath -m -- "$destdir$prefix")
# Every line is tried before anything is removed.
refused=0
while IFS= read -r file; do
    [ -n "$file" ] || continue
    case $file in
    folder=*)
        folder=${file#folder=}
        dir=$(realpath -m -- "$destdir$folder")
        if ! case "$folder" in "${prefix%/}"/?*) true ;; *) false ;; esac ||
            ! printf '%s\n' "$allowed" | holds="$folder/" awk 'index($0, ENVIRON["holds"]) == 1 { found = 1 } END { exit !found }' ||
            ! case "$dir" in "$root"/?*) true ;; *) false ;; esac; then
            echo "make uninstall: refused '$file': not a folder below $prefix that this build installs into" >&2
            refused=$((refused + 1))
        fi
        continue
        ;;
    esac
    if ! printf '%s\n' "$allowed" | grep -qxF -- "$file"; then
        echo "make uninstall: refused '$file': not a file that this build installs under $prefix" >&2
        refused=$((refused + 1))
        continue
    fi
    dir=$(realpath -m -- "$(dirname -- "$destdir$file")")
    case "$dir/" in
    "$root"/*) ;;
    *)
        echo "make uninstall: refused '$destdir$file': its folder is $dir, outside $root" >&2
        refused=$((refused + 1))
        ;;
    esac
done <<LINES
$lines
LINES
if [ "$refused" -gt 0 ]; then
    echo "make uninstall: $record has $refused line(s) outside the install; nothing was removed" >&2
    exit 1
fi

# A record written before installs named their folders has none: there,
# as then, only the program's own folders (named s19check) go when empty.
named=$(printf '%s\n' "$lines" | grep -c '^folder=' || true)
printf '%s\n' "$lines" | grep -v '^folder=' | while IFS= read -r file; do
    [ -n "$file" ] || continue
    rm -fv -- "$destdir$file"
    dir=$(dirname -- "$destdir$file")
    if [ "$named" -eq 0 ] && [ "$(basename -- "$dir")" = s19check ] && [ -d "$dir" ]; then
        rmdir --ignore-fail-on-non-empty -- "$dir"
    fi
done
# A folder's own folders sort after it: in reverse, each goes before its parent.
printf '%s\n' "$lines" | sed -n 's/^folder=//p' | LC_ALL=C sort -r | while IFS= read -r folder; do
    if [ -d "$destdir$folder" ] && [ ! -L "$destdir$folder" ] && [ -z "$(ls -A -- "$destdir$folder")" ]; then
        rmdir -v -- "$destdir$folder"
    fi
done
rm -f -- "$record"
