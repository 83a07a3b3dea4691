#!/usr/bin/env bash
# make patched-qt: Qt Core built from Debian's own qtbase source for the Qt 6
# this machine has, twice: as Debian ships it (the control, which must read
# files as the installed library does) and with the project's patch for its
# Qt line, patches/qtMAJOR.MINOR.diff. The source comes from the release's
# deb-src archive through apt lists of the script's own (the system's stay
# as they are), without Qt's tests and examples; Debian's patches are
# applied first, without their changes to those, and where the archive has
# the upstream tarball but not Debian's own (as for 6.11.2+dfsg-7 in
# unstable), the build is of the upstream source, and says so. Everything is kept under DIR/VERSION, so that a second run
# takes seconds. Fails with the reason, and without a half-built library,
# when the source cannot be had, a patch does not apply, the disk is short
# or the build fails. The last line names the folder that holds the patched
# libQt6Core.so.6, for LD_LIBRARY_PATH.
# With --no-control, only the patched library is built (CI's way: make cure
# builds the control too).
# Usage: patched-qt.sh [--no-control] DIR
set -euo pipefail

control=1
if [ "${1:-}" = --no-control ]; then
    control=0
    shift
fi
dir=${1:?usage: patched-qt.sh [--no-control] DIR}
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
fail() { echo "patched-qt.sh: $*" >&2; exit 1; }

# The installed Qt 6 Core: its Debian source package and version.
libdir=$(pkg-config --variable=libdir Qt6Core 2>/dev/null) || fail "no Qt 6 development files (qt6-base-dev)"
installed=$(readlink -f "$libdir/libQt6Core.so.6")
package=$(dpkg-query -S "$installed" 2>/dev/null | cut -d : -f 1)
[ -n "$package" ] || fail "$installed belongs to no Debian package: make patched-qt builds Debian's source of the installed Qt"
read -r source version < <(dpkg-query -W -f '${source:Package} ${source:Version}\n' "$package")
upstream=${version%%+*}
upstream=${upstream%%-*}
line=$(echo "$upstream" | cut -d . -f 1,2)
patchFile=$top/patches/qt$line.diff
work=$dir/$version
mkdir -p "$work"

# About 2 GiB: the source, and Qt Core built twice.
free=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
[ "$free" -ge $((2 * 1024 * 1024)) ] || fail "$dir has $((free / 1024)) MiB free; building Qt Core twice needs about 2 GiB"

# The source, once: fetched, extracted without tests/ and examples/, with
# Debian's patches, in a scratch folder renamed into place when whole.
tree=$work/source
if [ ! -d "$tree" ]; then
    apt=$work/apt
    rm -rf "$apt" "$tree.part"
    mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/download"
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -e "$list" ] && sed 's/^Types: *deb$/Types: deb-src/' "$list" >"$apt/sources/$(basename "$list")"
    done
    [ -e /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt/sources/list.list"
    options=(-o "Dir::Etc::SourceParts=$apt/sources" -o Dir::Etc::SourceList=/dev/null -o "Dir::State::Lists=$apt/lists"
        -o "Dir::Cache=$apt/cache")
    apt-get "${options[@]}" update -qq >"$apt/update.log" 2>&1 || { cat "$apt/update.log" >&2; fail "cannot read the deb-src lists"; }
    (cd "$apt/download" && apt-get "${options[@]}" source --download-only "$source=$version" >"$apt/source.log" 2>&1) ||
        true
    orig=""
    debian=""
    for file in "$apt/download/"*; do
        case $file in
            *.orig.tar.*) orig=$file ;;
            *.debian.tar.*) debian=$file ;;
        esac
    done
    [ -n "$orig" ] || { cat "$apt/source.log" >&2; fail "no source of $source $version in the release's deb-src archive"; }
    mkdir -p "$tree.part"
    tar -xf "$orig" -C "$tree.part" --strip-components=1 --exclude='*/tests' --exclude='*/examples' ||
        fail "cannot extract $orig"
    if [ -z "$debian" ]; then
        echo "patched-qt.sh: the archive has the upstream source of $source $version but not Debian's changes; building Qt as upstream ships it" >&2
    else
        tar -xf "$debian" -C "$tree.part" || fail "cannot extract $debian"
        # Each of Debian's patches without its changes to the tests and
        # examples left out; one whose changes the source already holds is
        # left as it is.
        grep -v '^#' "$tree.part/debian/patches/series" | grep -v '^[[:space:]]*$' | while read -r patch _; do
            filterdiff -p1 -x 'tests/*' -x 'examples/*' <"$tree.part/debian/patches/$patch" >"$apt/patch"
            [ -s "$apt/patch" ] || continue
            if ! patch -d "$tree.part" -p1 --forward --quiet --dry-run <"$apt/patch" >/dev/null 2>&1 &&
                patch -d "$tree.part" -p1 --reverse --quiet --dry-run <"$apt/patch" >/dev/null 2>&1; then
                echo "patched-qt.sh: the source already holds Debian's $patch" >&2
                continue
            fi
            patch -d "$tree.part" -p1 --forward --quiet <"$apt/patch" || fail "Debian's $patch does not apply"
        done
    fi
    mv "$tree.part" "$tree"
    rm -rf "$apt/download"
fi

# How the installed Qt was built where that changes how programs bind to
# it: with reduced relocations (Debian 12) a program's copy of a class's
# meta-object is not the library's, and qobject_cast fails across them.
qconfig=$(pkg-config --variable=includedir Qt6Core)/QtCore/qconfig.h
reduce=OFF
if grep -q '^#define QT_FEATURE_reduce_relocations 1$' "$qconfig" 2>/dev/null; then
    reduce=ON
fi
# The build tools (moc, and the bootstrap library it is made of) are the
# installed Qt's own, of the same version, taken as a cross build takes
# them from its host: a third less to compile.
hostCmake=$libdir/cmake
[ -f "$hostCmake/Qt6CoreTools/Qt6CoreToolsConfig.cmake" ] || fail "no Qt 6 build tools in $hostCmake (qt6-base-dev-tools)"
configure=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
    -DFEATURE_gui=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
    -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
    "-DFEATURE_reduce_relocations=$reduce" -DFEATURE_relocatable=OFF -DFEATURE_rpath=OFF
    -DCMAKE_SYSTEM_NAME=Linux "-DQT_HOST_PATH=$(pkg-config --variable=prefix Qt6Core)" "-DQT_HOST_PATH_CMAKE_DIR=$hostCmake")

# BUILD SOURCE: Qt Core alone, in Release, as small a Qt as reads files;
# configured anew when the options change.
build() {
    if [ ! -f "$1/build.ninja" ] || ! printf '%s\n' "${configure[@]}" | cmp -s - "$1/.s19check-configure"; then
        rm -rf "$1"
        mkdir -p "$1"
        cmake -S "$2" -B "$1" "${configure[@]}" >"$1.configure.log" 2>&1 ||
            { rm -f "$1/build.ninja"; tail -n 30 "$1.configure.log" >&2; fail "cannot configure $2"; }
        printf '%s\n' "${configure[@]}" >"$1/.s19check-configure"
    fi
    ninja -C "$1" Core >"$1.build.log" 2>&1 || { tail -n 30 "$1.build.log" >&2; fail "cannot build Qt Core in $1"; }
    [ -e "$1/lib/libQt6Core.so.6" ] || fail "no libQt6Core.so.6 in $1/lib"
}

if [ "$control" = 1 ]; then
    mkdir -p "$work/control"
    build "$work/control" "$tree"
    echo "patched-qt.sh: the control, Qt $version as Debian builds it: $work/control/lib"
fi

[ -f "$patchFile" ] || fail "no patch for Qt $line in patches/ (patches/qt$line.diff)"
patched=$work/patched-source
if [ ! -d "$patched" ] || ! cmp -s "$patchFile" "$patched/.s19check.diff"; then
    rm -rf "$patched" "$patched.part" "$work/patched"
    cp -al "$tree" "$patched.part" # patch writes each file it changes anew
    patch -d "$patched.part" -p1 --forward --quiet <"$patchFile" || fail "$patchFile does not apply to Qt $version"
    cp "$patchFile" "$patched.part/.s19check.diff"
    mv "$patched.part" "$patched"
fi
mkdir -p "$work/patched"
build "$work/patched" "$patched"
echo "$work/patched/lib"
