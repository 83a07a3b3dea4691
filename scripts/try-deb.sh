#!/usr/bin/env bash
# Installs the s19check package DEB into a fresh Debian root (12 unless
# RELEASE is given) and checks it there as a user would: s19check runs from
# the PATH and writes, on the bundled sample, the same report as the build
# next to the package, and `man s19check` shows its manual page.
# Usage: try-deb.sh DEB [RELEASE]
set -euo pipefail

deb=${1:?usage: try-deb.sh DEB [RELEASE]}
release=${2:-12}
[ -f "$deb" ] || { echo "try-deb.sh: no package $deb" >&2; exit 2; }
build=$(realpath "$(dirname "$deb")")
expected=$build/sample-report.txt
(cd "$(dirname "$0")/../sample" && "$build/s19check" >"$expected") ||
    { echo "try-deb.sh: the build's s19check failed on the bundled sample" >&2; exit 1; }

bash "$(dirname "$0")/debian-root.sh" --with "$deb" --with "$expected" "$release" bash -c '
    set -euo pipefail
    apt-get update -q
    apt-get install -y -q --no-install-recommends "/root/$1" man-db
    echo "s19check is $(command -v s19check)"
    (cd sample && s19check >/root/report.txt)
    cmp /root/report.txt /root/sample-report.txt
    echo "the report on the bundled sample is the build tree'"'"'s"
    MANPAGER=cat man s19check | grep -q "s19check - check Qt line reading under position queries"
    echo "man s19check shows the manual page"
' sh "$(basename "$deb")"
