#!/usr/bin/env bash
# make patched-qt: Qt Core built from Debian's own qtbase source for the Qt 6
# this machine has, twice: as Debian builds it (the control, which must be
# the installed library again) and with the project's patch for its Qt line,
# patches/qtMAJOR.MINOR.diff. The source comes from the release's deb-src
# archive through apt lists of the script's own (the system's stay as they
# are), without Qt's examples and without its tests but those of
# tests/auto/corelib/text (make cure builds them); Debian's patches are
# applied first. Where the archive does not serve the installed Debian
# revision whole, the nearest revision of the same Qt line that it serves
# whole is built, and says so; where it serves none (as for 6.11.2+dfsg-7 in
# unstable so far, whose Debian tarball it lacks), it stops, saying so.
# The configuration is read from the source's debian/rules when the script
# runs: the cmake command that Debian's dh_auto_configure would run for it,
# caught by a stand-in cmake, with Debian's compiler flags (dpkg-buildflags
# under the rules' DEB_BUILD_MAINT_OPTIONS); of it, only the modules other
# than Qt Core and their features are turned off, and moc and the other
# build tools are the installed Qt's (QT_HOST_PATH, as a cross build takes
# them from its host). A configuration that cannot be read or met here
# stops it, naming what failed.
# Each library built must export the installed libQt6Core.so.6's symbols,
# with their versions (nm -D --defined-only); the lists are kept in
# DIR/VERSION/symbols/, and a library that exports otherwise fails the run,
# with the differences.
# Everything is kept under DIR/VERSION, so that a second run takes seconds.
# Fails with the reason, and without a half-built library, when the source
# cannot be had, a patch does not apply, the disk is short or the build
# fails. The line before the last names the folder of everything it built,
# DIR/VERSION (make cure's QT-DIR); the last names the folder that holds the patched
# libQt6Core.so.6, for LD_LIBRARY_PATH; the file DIR/VERSION/libdir names
# that folder under DIR/VERSION/control and DIR/VERSION/patched.
# NINJA_JOBS, when set, is how many compilers ninja runs at once.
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
for tool in dh_auto_configure dpkg-buildflags filterdiff ninja nm; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (make patched-qt installs what it needs: debhelper, dpkg-dev, patchutils, ninja-build, binutils)"
done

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

# About 3 GiB for each build of Qt Core with Debian's debug information and
# link-time optimisation, and the source: 6 GiB with the control, 3 without.
need=$((control ? 6 : 3))
free=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
[ "$free" -ge $((need * 1024 * 1024)) ] ||
    fail "$dir has $((free / 1024)) MiB free; building Qt Core $([ "$control" = 1 ] && echo twice || echo once) as Debian does needs about $need GiB"

# The source, once: fetched, extracted without examples/ and tests/ but
# tests/auto/corelib/text/, with Debian's patches, in a scratch folder
# renamed into place when whole. Its Debian version is in source/.version.
tree=$work/source
if [ -d "$tree" ] && [ ! -f "$tree/.version" ]; then # made by an earlier version of this script
    rm -rf "$tree" "$work/patched-source"
fi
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
    # The installed revision, or else the nearest one of the same Qt line
    # that the archive serves whole (the upstream tarball and Debian's): the
    # newest before it first, then the oldest after.
    apt-cache "${options[@]}" showsrc "$source" 2>/dev/null | sed -n 's/^Version: //p' | sort -u >"$apt/versions"
    below=()
    above=()
    while read -r served; do
        base=${served%%+*}
        base=${base%%-*}
        [ "$(echo "$base" | cut -d . -f 1,2)" = "$line" ] && [ "$served" != "$version" ] || continue
        if dpkg --compare-versions "$served" lt "$version"; then below+=("$served"); else above+=("$served"); fi
    done <"$apt/versions"
    candidates=()
    grep -qxF "$version" "$apt/versions" && candidates+=("$version")
    [ ${#below[@]} = 0 ] || mapfile -t -O ${#candidates[@]} candidates < <(printf '%s\n' "${below[@]}" | sort -r -V)
    [ ${#above[@]} = 0 ] || mapfile -t -O ${#candidates[@]} candidates < <(printf '%s\n' "${above[@]}" | sort -V)
    # What was tried, for make cure to say when nothing can be built:
    # tab-separated lines of when, package, installed, line, archive (each
    # list the source came from), listed (every revision the lists give),
    # tried (a revision, the files that came) and error (a revision, apt's
    # reason, without the server's address).
    record=$work/unserved
    rm -f "$record"
    {
        printf 'when\t%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
        printf 'package\t%s\ninstalled\t%s\nline\t%s\n' "$source" "$version" "$line"
        # shellcheck disable=SC2016 # apt's own placeholders
        apt-get "${options[@]}" indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Created-By: Sources' 2>/dev/null |
            sort -u | sed 's/^/archive\t/' || true
        printf 'listed\t%s\n' "$(tr '\n' ' ' <"$apt/versions" | sed 's/ $//')"
    } >"$apt/record"
    fetch=""
    missing=""
    for candidate in "${candidates[@]}"; do
        rm -rf "$apt/download"
        mkdir -p "$apt/download"
        (cd "$apt/download" && apt-get "${options[@]}" source --download-only "$source=$candidate" >"$apt/source.log" 2>&1) || true
        orig=""
        debian=""
        for file in "$apt/download/"*; do
            case $file in
                *.orig.tar.*) orig=$file ;;
                *.debian.tar.*) debian=$file ;;
            esac
        done
        if [ -n "$orig" ] && [ -n "$debian" ]; then
            fetch=$candidate
            break
        fi
        missing="$missing $candidate"
        {
            printf 'tried\t%s\t%s\n' "$candidate" "$(find "$apt/download" -maxdepth 1 -type f ! -name '*.part' -printf '%f\n' | sort | tr '\n' ' ' | sed 's/ $//')"
            sed -n 's/^E: //p' "$apt/source.log" | sed 's/ *\[IP: [^]]*\]//' | sed "s/^/error\t$candidate\t/"
        } >>"$apt/record"
    done
    if [ -z "$fetch" ]; then
        [ ! -s "$apt/source.log" ] || grep '^E:' "$apt/source.log" >&2 || true
        mv "$apt/record" "$record"
        echo "patched-qt.sh: the archive serves no whole source to build; what was tried is in $record"
        fail "the release's deb-src archive serves no whole source (upstream and Debian's) of $source for Qt $line (${missing# }${missing:+: a part missing; }it lists: $(tr '\n' ' ' <"$apt/versions")): Debian's configuration cannot be read, and a control built otherwise would not be the installed library"
    fi
    [ "$fetch" = "$version" ] || echo "patched-qt.sh: the archive lacks $source $version whole; building its nearest revision of Qt $line, $fetch" >&2
    mkdir -p "$tree.part"
    tar -xf "$orig" -C "$tree.part" --strip-components=1 --exclude='*/tests' --exclude='*/examples' ||
        fail "cannot extract $orig"
    tar -xf "$orig" -C "$tree.part" --strip-components=1 --wildcards '*/tests/auto/corelib/text/*' '*/tests/shared/*' ||
        fail "cannot extract the string tests of $orig"
    tar -xf "$debian" -C "$tree.part" || fail "cannot extract $debian"
    # Each of Debian's patches without its changes to the tests and
    # examples left out; one whose changes the source already holds is
    # left as it is.
    grep -v '^#' "$tree.part/debian/patches/series" | grep -v '^[[:space:]]*$' | while read -r patch _; do
        {
            filterdiff -p1 -x 'tests/*' -x 'examples/*' <"$tree.part/debian/patches/$patch"
            filterdiff -p1 -i 'tests/auto/corelib/text/*' -i 'tests/shared/*' <"$tree.part/debian/patches/$patch"
        } >"$apt/patch"
        [ -s "$apt/patch" ] || continue
        if ! patch -d "$tree.part" -p1 --forward --quiet --dry-run <"$apt/patch" >/dev/null 2>&1 &&
            patch -d "$tree.part" -p1 --reverse --quiet --dry-run <"$apt/patch" >/dev/null 2>&1; then
            echo "patched-qt.sh: the source already holds Debian's $patch" >&2
            continue
        fi
        patch -d "$tree.part" -p1 --forward --quiet <"$apt/patch" || fail "Debian's $patch does not apply"
    done
    echo "$fetch" >"$tree.part/.version"
    mv "$tree.part" "$tree"
    rm -rf "$apt/download"
fi
built=$(cat "$tree/.version")

# Debian's configuration, read from debian/rules: its override of
# dh_auto_configure run by make, with dh's build system option from the rules'
# dh line, through the real dh_auto_configure, which calls a stand-in cmake
# that writes down its arguments and the compiler flags it was given.
rules=$work/rules
rm -rf "$rules"
mkdir -p "$rules/bin"
cat >"$rules/bin/cmake" <<'STANDIN'
#!/bin/sh
printf '%s\n' "$@" >"$S19CHECK_RULES/arguments"
printf '%s\n' "CFLAGS=$CFLAGS" "CXXFLAGS=$CXXFLAGS" "LDFLAGS=$LDFLAGS" >"$S19CHECK_RULES/flags"
STANDIN
chmod +x "$rules/bin/cmake"
dhOptions=$(sed -n 's/^[[:space:]]*dh \$@//p' "$tree/debian/rules" | grep -o -- '--buildsystem=[^[:space:]]*\|-S[^[:space:]]*' | head -n 1 || true)
(cd "$tree" && S19CHECK_RULES=$rules DH_INTERNAL_OPTIONS=$dhOptions PATH=$rules/bin:$PATH \
    make -f debian/rules override_dh_auto_configure) >"$rules/log" 2>&1 ||
    { tail -n 20 "$rules/log" >&2; fail "cannot read the configuration of $source $built from its debian/rules"; }
rm -rf "$tree"/obj-*
if [ ! -s "$rules/arguments" ] || ! grep -q '^-DFEATURE_' "$rules/arguments"; then
    tail -n 20 "$rules/log" >&2
    fail "$source $built's debian/rules configures no Qt features through dh_auto_configure"
fi

# The modules other than Qt Core (the top-level features labelled "Qt
# NAME") and every feature that one of them defines or that bears its
# name: these are turned off, whatever the rules say; the rest stands.
modules=$(awk '/^qt_feature\("/ { split($0, f, "\""); name = f[2] }
    /^[[:space:]]*LABEL "Qt [A-Za-z-]*"$/ { print name }' "$tree/configure.cmake")
find "$tree/src" -name configure.cmake ! -path "$tree/src/corelib/*" -exec sed -n 's/^qt_feature("\([^"]*\)".*/\1/p' {} + |
    tr - _ | sort -u >"$rules/elsewhere"
features=()
for module in $modules; do
    features+=("-DFEATURE_$(echo "$module" | tr - _)=OFF")
done
: >"$rules/off"
while IFS='=' read -r name value; do
    feature=${name#-DFEATURE_}
    off=0
    grep -qxF "$feature" "$rules/elsewhere" && off=1
    for module in $modules; do
        case $feature in "$(echo "$module" | tr - _)"_*) off=1 ;; esac
    done
    if [ "$off" = 1 ] && [ "$value" != OFF ]; then
        features+=("$name=OFF")
        echo "$feature" >>"$rules/off"
    fi
done < <(grep '^-DFEATURE_' "$rules/arguments")
# The rules' arguments but the generator and the source folder (the last),
# then what builds Qt Core alone, with the host's tools.
hostCmake=$libdir/cmake
[ -f "$hostCmake/Qt6CoreTools/Qt6CoreToolsConfig.cmake" ] || fail "no Qt 6 build tools in $hostCmake (qt6-base-dev-tools)"
mapfile -t debianArguments < <(sed '$d' "$rules/arguments" | grep -v '^-G')
configure=(-G Ninja "${debianArguments[@]}" "${features[@]}" -DBUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
    -DCMAKE_SYSTEM_NAME=Linux "-DQT_HOST_PATH=$(pkg-config --variable=prefix Qt6Core)" "-DQT_HOST_PATH_CMAKE_DIR=$hostCmake")
mapfile -t flags <"$rules/flags"
# Where the build puts the library: Debian's library folder under the build
# folder, which the file libdir names for make cure.
libsub=$(sed -n 's/^-DINSTALL_LIBDIR=//p' "$rules/arguments" | tail -n 1)
libsub=${libsub:-lib}
echo "$libsub" >"$work/libdir"

# BUILD SOURCE: Qt Core alone, configured as above with Debian's compiler
# flags (their map of the source folder made that of SOURCE), and configured
# anew when any of it changes.
build() {
    local setting=("${configure[@]}" "${flags[@]//"$tree"/"$2"}")
    if [ ! -f "$1/build.ninja" ] || ! printf '%s\n' "${setting[@]}" | cmp -s - "$1/.s19check-configure"; then
        rm -rf "$1"
        mkdir -p "$1"
        env "${flags[@]//"$tree"/"$2"}" cmake -S "$2" -B "$1" "${configure[@]}" >"$1.configure.log" 2>&1 ||
            { rm -f "$1/build.ninja"; grep -B 2 -A 8 'Error\|ERROR' "$1.configure.log" | tail -n 40 >&2
              fail "Debian's configuration of Qt $built (debian/rules, Qt Core alone) cannot be met here: see the lines above and $1.configure.log"; }
        printf '%s\n' "${setting[@]}" >"$1/.s19check-configure"
    fi
    ninja -C "$1" ${NINJA_JOBS:+-j "$NINJA_JOBS"} Core >"$1.build.log" 2>&1 || { tail -n 30 "$1.build.log" >&2; fail "cannot build Qt Core in $1"; }
    [ -e "$1/$libsub/libQt6Core.so.6" ] || fail "no libQt6Core.so.6 in $1/$libsub"
}

# LIBRARY NAME: its exported symbols with their versions, one a line, in
# symbols/NAME; fails, with the differences, when they are not the
# installed library's.
symbols() {
    mkdir -p "$work/symbols"
    nm -D --defined-only --with-symbol-versions "$1" | awk '{ print $NF }' | sort -u >"$work/symbols/$2.part"
    mv "$work/symbols/$2.part" "$work/symbols/$2"
    [ "$2" = stock ] && return
    if ! cmp -s "$work/symbols/stock" "$work/symbols/$2"; then
        diff "$work/symbols/stock" "$work/symbols/$2" | grep '^[<>]' | head -n 20 | sed 's/^</  only the installed library\x27s:/; s/^>/  only the '"$2"' library\x27s:/' >&2 || true
        fail "the $2 library exports $(diff "$work/symbols/stock" "$work/symbols/$2" | grep -c '^[<>]') symbol(s) otherwise than the installed $installed (nm -D; the lists are in $work/symbols)"
    fi
}
symbols "$installed" stock

# BUILD NAME: Qt Core's own configuration (qtcore-config.h, and its private
# part where qt6-base-private-dev is installed) must be the installed one's,
# and the global one (qconfig.h) too but for the modules left out and their
# features (QT_FEATURE_NAME, QT_NO_NAME) and that the tools come from the
# host; fails, with the differences, otherwise.
includes=$(pkg-config --variable=includedir Qt6Core)
sed -n 's/^qt_feature("\([^"]*\)".*/\1/p' "$tree/configure.cmake" "$tree/src/corelib/configure.cmake" | tr - _ | sort -u >"$rules/core"
{ echo "$modules" | tr - _ | sed 's/$/(_[a-z0-9_]+)?/'; comm -23 "$rules/elsewhere" "$rules/core"; } | grep . | sort -u >"$rules/left-out"
configuration() {
    local header mine theirs ignore
    ignore="QT_FEATURE_cross_compile |QT_FEATURE_($(paste -sd '|' "$rules/left-out")) |QT_NO_($(tr 'a-z' 'A-Z' <"$rules/left-out" | paste -sd '|'))\\b"
    for header in QtCore/qtcore-config.h "QtCore/$upstream/QtCore/private/qtcore-config_p.h" QtCore/qconfig.h; do
        theirs=$includes/$header
        [ -f "$theirs" ] || continue
        mine=$(find "$1/src/corelib" -name "$(basename "$header")" -print -quit)
        [ -n "$mine" ] || fail "the $2 build has no $(basename "$header")"
        if ! diff <(grep -Ev "$ignore" "$theirs") <(grep -Ev "$ignore" "$mine") >"$1.configuration.diff"; then
            sed 's/^/  /' "$1.configuration.diff" >&2
            fail "the $2 library is configured otherwise than the installed one ($(basename "$header"), above)"
        fi
    done
}
if [ "$built" != "$version" ]; then
    echo "patched-qt.sh: Qt Core is built from $source $built, the archive's nearest to the installed $version" >&2
fi
echo "patched-qt.sh: Debian's configuration of $source $built (debian/rules), Qt Core alone: turned off $(tr '\n' ' ' <"$rules/off")and the modules $(echo "$modules" | tr '\n' ' ')" |
    tee "$work/configure.summary" >&2

if [ "$control" = 1 ]; then
    mkdir -p "$work/control"
    build "$work/control" "$tree"
    symbols "$work/control/$libsub/libQt6Core.so.6" control
    configuration "$work/control" control
    echo "patched-qt.sh: the control, Qt $built as Debian builds it, exports the installed library's $(wc -l <"$work/symbols/stock") symbols: $work/control/$libsub"
fi

[ -f "$patchFile" ] || fail "no patch for Qt $line in patches/ (patches/qt$line.diff)"
patched=$work/patched-source
if [ ! -d "$patched" ] || ! cmp -s "$patchFile" "$patched/.s19check.diff"; then
    rm -rf "$patched" "$patched.part" "$work/patched"
    cp -al "$tree" "$patched.part" # patch writes each file it changes anew
    patch -d "$patched.part" -p1 --forward --quiet <"$patchFile" || fail "$patchFile does not apply to Qt $built"
    cp "$patchFile" "$patched.part/.s19check.diff"
    mv "$patched.part" "$patched"
fi
mkdir -p "$work/patched"
build "$work/patched" "$patched"
symbols "$work/patched/$libsub/libQt6Core.so.6" patched
configuration "$work/patched" patched
echo "patched-qt.sh: the patched library exports the installed library's $(wc -l <"$work/symbols/stock") symbols"
echo "patched-qt.sh: everything it built is in $work"
echo "$work/patched/$libsub"
