#!/usr/bin/env bash
# Installs the s19check package DEB, and LineReader's -dev package beside
# it, into a fresh Debian root (12 unless RELEASE is given) and checks them
# there as a user would: s19check runs from the PATH and writes, on the
# bundled sample, the same report as the build next to the package, `man
# s19check` shows its manual page, and a program of one's own
# (tests/package/reader.cpp) builds from the installed -dev package with
# find_package and with pkg-config and reads the sample as the build's lines
# does.
# Usage: try-deb.sh DEB [RELEASE]
set -euo pipefail

deb=${1:?usage: try-deb.sh DEB [RELEASE]}
release=${2:-12}
[ -f "$deb" ] || { echo "try-deb.sh: no package $deb" >&2; exit 2; }
build=$(realpath "$(dirname "$deb")")
expected=$build/sample-report.txt
(cd "$(dirname "$0")/../sample" && "$build/s19check" >"$expected") ||
    { echo "try-deb.sh: the build's s19check failed on the bundled sample" >&2; exit 1; }
dev=$(find "$build" -maxdepth 1 -name 'liblinereader-dev_*_all.deb' | head -n 1)
[ -n "$dev" ] || { echo "try-deb.sh: no liblinereader-dev package beside $deb" >&2; exit 2; }
lines=$build/sample-lines.txt
"$build/lines" "$(dirname "$0")/../sample/test.s19" >"$lines" ||
    { echo "try-deb.sh: the build's lines failed on the bundled sample" >&2; exit 1; }

bash "$(dirname "$0")/debian-root.sh" --with "$deb" --with "$dev" --with "$expected" --with "$lines" "$release" bash -c '
    set -euo pipefail
    apt-get update -q
    apt-get install -y -q --no-install-recommends "/root/$1" "/root/$2" man-db cmake make g++ pkg-config
    echo "s19check is $(command -v s19check)"
    (cd sample && s19check >/root/report.txt)
    cmp /root/report.txt /root/sample-report.txt
    echo "the report on the bundled sample is the build tree'"'"'s"
    MANPAGER=cat man s19check | grep -q "s19check - check Qt line reading under position queries"
    echo "man s19check shows the manual page"
    cmake -S tests/package -B /tmp/reader >/dev/null && cmake --build /tmp/reader >/dev/null
    /tmp/reader/reader sample/test.s19 | cmp - /root/sample-lines.txt
    g++ -std=c++17 -o /tmp/pkg-config-reader tests/package/reader.cpp $(pkg-config --cflags --libs linereader)
    /tmp/pkg-config-reader - <sample/test.s19 | cmp - /root/sample-lines.txt
    echo "a program built on the installed liblinereader-dev with find_package and with pkg-config reads the sample as lines does"
' sh "$(basename "$deb")" "$(basename "$dev")"
