#!/usr/bin/env bash
# Tests the s19check package DEB, and LineReader's -dev package beside it, as
# Debian tests packages, in a fresh Debian root (12 unless RELEASE is given):
# autopkgtest, with its null runner in the root itself, installs the two
# packages and what each test depends on, and runs this tree's debian/tests
# (the installed s19check on the fault catalogue and the bundled sample, with
# the verdicts faults.txt records for the installed Qt; a program built on
# the installed liblinereader-dev with find_package and with pkg-config,
# exact on the catalogue). Then it checks there what those tests leave out:
# s19check runs from the PATH, and `man s19check` shows its manual page.
# Usage: try-deb.sh DEB [RELEASE]
set -euo pipefail

deb=${1:?usage: try-deb.sh DEB [RELEASE]}
release=${2:-12}
[ -f "$deb" ] || { echo "try-deb.sh: no package $deb" >&2; exit 2; }
build=$(realpath "$(dirname "$deb")")
dev=$(find "$build" -maxdepth 1 -name 'liblinereader-dev_*_all.deb' | head -n 1)
[ -n "$dev" ] || { echo "try-deb.sh: no liblinereader-dev package beside $deb" >&2; exit 2; }

bash "$(dirname "$0")/debian-root.sh" --with "$deb" --with "$dev" "$release" bash -c '
    set -euo pipefail
    apt-get update -q
    apt-get install -y -q --no-install-recommends autopkgtest man-db
    # The tests of this tree (./), the binaries given and not built from it.
    status=0
    autopkgtest --no-built-binaries --output-dir /tmp/autopkgtest "/root/$1" "/root/$2" ./ -- null || status=$?
    if [ "$status" -ne 0 ]; then
        echo "try-deb.sh: autopkgtest ended with status $status (2: a test was skipped, 4: one failed, 8: none ran)"
        exit 1
    fi
    echo "s19check is $(command -v s19check)"
    MANPAGER=cat man s19check | grep -q "s19check - check Qt line reading under position queries"
    echo "man s19check shows the manual page"
' sh "$(basename "$deb")" "$(basename "$dev")"
