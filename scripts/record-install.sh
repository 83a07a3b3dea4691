#!/bin/sh
# Records what `make install` just put where: the files of BUILD's install
# manifest, under the DESTDIR and PREFIX they were installed with, as
# BUILD/installs/<key>.txt, so that `make uninstall` with the same DESTDIR
# and PREFIX removes exactly those (it finds the record by its first two
# lines; the file's name only keeps records apart). An install to the same
# place again replaces its record; installs to other places keep theirs.
# Usage: record-install.sh BUILD DESTDIR PREFIX
set -eu

build=${1:?usage: record-install.sh BUILD DESTDIR PREFIX}
destdir=${2-}
prefix=${3:?usage: record-install.sh BUILD DESTDIR PREFIX}
[ -z "$destdir" ] || destdir=$(realpath -m "$destdir")
prefix=$(realpath -m "$prefix")
key=$(printf '%s\n%s\n' "$destdir" "$prefix" | md5sum | cut -c 1-16)
mkdir -p "$build/installs"
{
    printf 'DESTDIR=%s\n' "$destdir"
    printf 'PREFIX=%s\n' "$prefix"
    cat "$build/install_manifest.txt"
    echo
} | grep -v '^$' >"$build/installs/$key.txt"
