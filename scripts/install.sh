#!/bin/sh
# `make install`: installs what BUILD built under DESTDIR and PREFIX, having
# first recorded what the install writes (scripts/install-files.sh) as
# BUILD/installs/<key>.txt, so that `make uninstall` with the same DESTDIR
# and PREFIX removes exactly those files, even after an install that failed
# part way. The record also names, as folder=PATH lines, the folders below
# PREFIX that the install makes because they are not there yet, which
# uninstall removes once they are empty; a folder that was there before is
# never named. The record is found by its first two lines; its name only
# keeps records apart. An install to the same place again replaces its
# record, keeping the folders that the earlier install made; installs to
# other places keep theirs.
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
# The folders of those files, up to PREFIX, that are not there yet.
made=$(
    printf '%s\n' "$files" | while IFS= read -r file; do
        folder=$(dirname -- "$file")
        while case "$folder" in "${prefix%/}"/?*) true ;; *) false ;; esac &&
            [ ! -e "$destdir$folder" ] && [ ! -L "$destdir$folder" ]; do
            printf 'folder=%s\n' "$folder"
            folder=$(dirname -- "$folder")
        done
    done
    # Those that an earlier install here made, which are there now.
    [ ! -f "$record" ] || sed -n 's/^folder=//p' "$record" | while IFS= read -r folder; do
        case "$folder" in "${prefix%/}"/?*) ;; *) continue ;; esac
        if printf '%s\n' "$files" | holds="$folder/" awk 'index($0, ENVIRON["holds"]) == 1 { found = 1 } END { exit !found }'; then
            printf 'folder=%s\n' "$folder"
        fi
    done
)
made=$(printf '%s\n' "$made" | sed '/^$/d' | LC_ALL=C sort -u)
mkdir -p "$build/installs"
printf 'DESTDIR=%s\nPREFIX=%s\n%s\n%s\n' "$destdir" "$prefix" "$files" "$made" | sed '3,$ { /^$/d }' >"$record.part"
mv -f -- "$record.part" "$record"
if ! DESTDIR=$destdir cmake --install "$build" --prefix "$prefix"; then
    echo "make install: the install failed part way; make uninstall${destdir:+ DESTDIR=$destdir} PREFIX=$prefix removes what it wrote" >&2
    exit 1
fi
