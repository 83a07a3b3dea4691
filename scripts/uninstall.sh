#!/bin/sh
# `make uninstall`: removes the files that `make install` recorded for this
# DESTDIR and PREFIX (scripts/record-install.sh), saying each one it removes,
# and the record with them. When no install from BUILD was made there, it
# says so, names the places that installs from BUILD did go to, and fails.
# Usage: uninstall.sh BUILD DESTDIR PREFIX
set -eu

build=${1:?usage: uninstall.sh BUILD DESTDIR PREFIX}
destdir=${2-}
prefix=${3:?usage: uninstall.sh BUILD DESTDIR PREFIX}
[ -z "$destdir" ] || destdir=$(realpath -m "$destdir")
prefix=$(realpath -m "$prefix")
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
sed '1,2d' "$record" | while IFS= read -r file; do
    rm -fv -- "$destdir$file"
    # The program's own directories, such as its documentation's, go when empty.
    dir=$(dirname -- "$destdir$file")
    if [ "$(basename -- "$dir")" = s19check ] && [ -d "$dir" ]; then
        rmdir --ignore-fail-on-non-empty -- "$dir"
    fi
done
rm -f -- "$record"
