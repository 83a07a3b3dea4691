#!/bin/sh
# Prints the files that an install from BUILD to PREFIX writes, one absolute
# path a line, without a DESTDIR: it installs into a scratch folder and reads
# the install's own manifest, so the list is CMake's install rules and
# nothing typed beside them. The scratch folder goes however it ends.
# Usage: install-files.sh BUILD PREFIX
set -eu

build=${1:?usage: install-files.sh BUILD PREFIX}
prefix=${2:?usage: install-files.sh BUILD PREFIX}
stage=$(mktemp -d "${TMPDIR:-/tmp}/s19check-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The manifest, which names the files without the DESTDIR, goes to BUILD,
# where the real install writes its own after.
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
sed 's|//*|/|g' "$build/install_manifest.txt"
