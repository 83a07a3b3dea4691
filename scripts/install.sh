#!/bin/sh
# `make install`: installs what BUILD built under DESTDIR and PREFIX, having
# first recorded what the install writes (scripts/install-files.sh) as
# BUILD/installs/<key>.txt, so that `make uninstall` with the same DESTDIR
# and PREFIX removes exactly those files, even after an install that failed
# part way. The record is found by its first two lines; its name only keeps
# records apart. An install to the same place again replaces its record;
# installs to other places keep theirs.
# Usage: install.sh BUILD DESTDIR PREFIX
set -eu

build=${1:?usage: install.sh BUILD DESTDIR PREFIX}
destdir=${2-}
prefix=${3:?usage: install.sh BUILD DESTDIR PREFIX}
here=$(dirname "$0")
newline='
'
case "$destdir$prefix" in
*"$newline"*) echo "make install: DESTDIR and PREFIX cannot hold a line end" >&2; exit 2 ;;
esac
[ -z "$destdir" ] || destdir=$(realpath -m -- "$destdir")
prefix=$(realpath -m -- "$prefix")
key=$(printf '%s\n%s\n' "$destdir" "$prefix" | md5sum | cut -c 1-16)
record=$build/installs/$key.txt

files=$(sh "$here/install-files.sh" "$build" "$prefix")
mkdir -p "$build/installs"
printf 'DESTDIR=%s\nPREFIX=%s\n%s\n' "$destdir" "$prefix" "$files" >"$record.part"
mv -f -- "$record.part" "$record"
if ! DESTDIR=$destdir cmake --install "$build" --prefix "$prefix"; then
    echo "make install: the install failed part way; make uninstall${destdir:+ DESTDIR=$destdir} PREFIX=$prefix removes what it wrote" >&2
    exit 1
fi
