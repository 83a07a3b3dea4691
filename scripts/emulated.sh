#!/usr/bin/env bash
# `make emulated`: the check and s19faults cross-built for another Debian
# architecture (arm64, armhf) and run under qemu-user against an extracted
# root of it, on a machine of any architecture and without binfmt: every
# catalogue sample is checked, s19faults judges the readings beside the
# check's reports (--reports, as qemu-user cannot start a child process of
# Qt's), and each sample's four verdicts are compared with what
# sample/faults/faults.txt records for that Qt on that processor. Prints one
# Markdown table, then the line
#   === result: qt=VERSION faults=INTACT/CAUGHT/MISSED/FALSE-ALARM agree=N/SAMPLES
# and exits non-zero when a verdict differs or a step fails.
#
# Usage: emulated.sh ARCH QT-MAJOR [RELEASE]
#   ARCH      arm64 or armhf
#   QT-MAJOR  6 or 5
#   RELEASE   12 (the default) or 13
# The root is extracted once (mmdebstrap --variant=extract, as root) into
# build/sysroots/RELEASE-ARCH; the build goes to build-emulated/RELEASE-ARCH-qtMAJOR.
set -euo pipefail

usage() {
    echo "usage: emulated.sh arm64|armhf 6|5 [12|13]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
arch=$1 major=$2 release=${3:-12}
case $arch in
    arm64) triplet=aarch64-linux-gnu processor=aarch64 qemu=qemu-aarch64-static ;;
    armhf) triplet=arm-linux-gnueabihf processor=arm qemu=qemu-arm-static ;;
    *) usage ;;
esac
case $major in 6 | 5) ;; *) usage ;; esac
case $release in
    12) suite=bookworm cxx=libstdc++-12-dev ;;
    13) suite=trixie cxx=libstdc++-14-dev ;;
    *) usage ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
for tool in mmdebstrap "$triplet-g++" "$qemu" cmake; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "emulated.sh: $tool is missing (apt-get install mmdebstrap g++-$triplet qemu-user-static cmake)" >&2
        exit 1
    }
done

# The root: the packages extracted, none configured, which is all that a
# cross build and qemu-user's -L need.
# Runs started meanwhile wait for it.
sysroot=$top/build/sysroots/$release-$arch
mkdir -p "$(dirname "$sysroot")"
(
    flock 9
    if [ ! -e "$sysroot/.complete" ]; then
        [ "$(id -u)" -eq 0 ] || { echo "emulated.sh: extracting the $arch root needs root (sudo)" >&2; exit 1; }
        echo "emulated.sh: extracting Debian $release ($suite) for $arch, with Qt 6 and Qt 5" >&2
        rm -rf "$sysroot"
        mmdebstrap --quiet --variant=extract --architectures="$arch" \
            --aptopt='Acquire::Check-Valid-Until "false"' \
            --include="qt6-base-dev,qtbase5-dev,libc6-dev,$cxx" "$suite" "$sysroot"
        touch "$sysroot/.complete"
    fi
) 9>"$sysroot.lock"

# The cross build: the program and the tools, no tests (their build needs
# moc, which runs on the build machine, and their processes qemu-user
# cannot start). Qt 6 takes its build tools from the build machine's Qt.
build=$top/build-emulated/$release-$arch-qt$major
mkdir -p "$build"
cat >"$build/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_SYSROOT $sysroot)
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
host=()
[ "$major" = 5 ] || host=(-DQT_HOST_PATH=/usr)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake" "${host[@]}" -DQT_MAJOR="$major" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --parallel --target s19check s19faults >"$build/build.log" ||
    { cat "$build/build.log"; exit 1; }
run() { "$qemu" -L "$sysroot" "$@"; }

# The check on every sample, then s19faults over its reports.
samples=$top/sample/faults
reports=$build/reports
rm -rf "$reports"
mkdir -p "$reports"
names=$(cut -f 1 "$samples/faults.txt" | grep -v '^$')
for name in $names; do
    (cd "$samples" && run "$build/s19check" "$name" >"$reports/$name.report" 2>"$reports/$name.err") || true
done
library=$(ls "$sysroot/usr/lib/$triplet/libQt${major}Core.so.$major".*.* | head -n 1)
version="Qt ${library##*.so.}"

# s19faults holds each sample to what faults.txt records for this Qt on this
# processor (model/catalogue.h), names each that differs and says how many
# agree; built for it, it knows whether the processor's Qt 5 decodes ASCII
# with vector instructions.
echo "$version on $arch (Debian $release, under $qemu): the catalogue's verdicts"
echo
status=0
(cd "$top" && run "$build/tools/s19faults" --tsv --reports "$reports" --against sample/faults/faults.txt sample/faults \
    >"$build/verdicts.tsv" 2>"$build/against.txt") || status=1
# The verdicts of each sample (s19faults --tsv: file, plain, queried,
# positions, verdict, faults), and what s19faults said of the record.
echo "| sample | plain | queried | positions | verdict |"
echo "|---|---|---|---|---|"
tail -n +2 "$build/verdicts.tsv" | cut -f 1-5 | sed 's/\t/ | /g; s/^/| /; s/$/ |/'
echo
sed 's/^s19faults: //' "$build/against.txt"
faults=$(for verdict in intact caught missed false-alarm; do tail -n +2 "$build/verdicts.tsv" | cut -f 5 | grep -cx "$verdict" || true; done | paste -sd/)
agree=$(sed -n 's/^s19faults: \([0-9]*\) of \([0-9]*\) file(s) do on .*/\1\/\2/p' "$build/against.txt")
echo
echo "=== result: qt=${version#Qt } faults=$faults agree=${agree:--}"
[ "$status" -eq 0 ] || echo "=== failed at: a verdict differs from the record"
exit "$status"
