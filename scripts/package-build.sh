#!/usr/bin/env bash
# Builds, inside a fresh Debian root made by scripts/debian-root.sh (as root,
# in the clone), the Debian packages of qt6-base, the source of the root's
# own libqt6core6 (libqt6core6t64 from Debian 13 on), with the project's series for its Qt line
# (patches/qtMAJOR.MINOR/series) pushed by quilt after Debian's own
# debian/patches/series, and a changelog entry made by dch whose version is
# Debian's with "+s19check1" after it (it sorts above Debian's and says what
# it is). dpkg-buildpackage -B builds it as Debian does: debian/rules'
# configuration, the tests it runs and the symbols check (dpkg-gensymbols,
# which dh_makeshlibs runs) included.
# Standard output is a tar (and nothing else): the built .deb files (not
# the -dbgsym ones), the .changes and .buildinfo, build.log.gz (what the
# symbols check and the tests said is there), and facts.txt (KEY VALUE
# lines: the source and its new version, the series, the build's wall and
# CPU seconds). Everything else goes to standard error. It stops with the
# reason, writing no tar: status 3 when the archive does not serve the
# source, 1 when a step of the series does not apply or the build fails.
# Usage: package-build.sh JOBS
set -euo pipefail

jobs=${1:?usage: package-build.sh JOBS}
exec 3>&1 1>&2
fail() { echo "package-build.sh: $*" >&2; exit 1; }
clone=$(pwd)
out=$(mktemp -d /root/package.XXXXXX)
export DEBIAN_FRONTEND=noninteractive

# The release's deb-src beside its deb lines, in either format of sources.
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && sed -n 's/^deb /deb-src /p' "$list" >>/etc/apt/sources.list.d/s19check-src.list
done
for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && sed 's/^Types: *deb$/Types: deb deb-src/' -i "$list"
done
apt-get update -qq || fail "cannot read the release's package lists"
apt-get install -y -qq --no-install-recommends dpkg-dev devscripts quilt fakeroot build-essential >/dev/null ||
    fail "cannot install the packaging tools"

# The source of the libqt6core6 that the release would install (named
# libqt6core6t64 since the 64-bit time_t transition, Debian 13 on).
binary=""
for core in libqt6core6t64 libqt6core6; do
    binary=$(apt-cache policy "$core" | sed -n 's/^ *Candidate: //p')
    [ -z "$binary" ] || [ "$binary" = "(none)" ] || break
    binary=""
done
if [ -z "$binary" ]; then
    echo "package-build.sh: the release has no libqt6core6" >&2
    exit 3
fi
read -r source version < <(apt-cache show "$core=$binary" | sed -n 's/^Source: //p' | head -n 1 |
    sed 's/^\([^ ]*\) (\(.*\))$/\1 \2/; t; s/^\([^ ]*\)$/\1 '"$binary"'/')
[ -n "${source:-}" ] || { source=qt6-base; version=$binary; }
upstream=${version%%+*}
upstream=${upstream%%-*}
line=$(echo "$upstream" | cut -d . -f 1,2)
series=$clone/patches/qt$line
[ -f "$series/series" ] || fail "no series for Qt $line (patches/qt$line/series)"
mkdir -p /root/src
cd /root/src
if ! apt-get source -qq "$source=$version" >"$out/source.log" 2>&1; then
    cat "$out/source.log" >&2
    echo "package-build.sh: the archive does not serve the source of $source $version" >&2
    exit 3
fi
tree=$(find /root/src -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -d "$tree/debian" ] || { echo "package-build.sh: $source $version came without Debian's changes" >&2; exit 3; }
apt-get build-dep -y -qq --no-install-recommends "$tree" >"$out/build-dep.log" 2>&1 ||
    { tail -n 20 "$out/build-dep.log" >&2; fail "cannot install the build dependencies of $source $version"; }

# The series after Debian's own, which dpkg-source applied on extracting.
cd "$tree"
export QUILT_PATCHES=debian/patches
mkdir -p debian/patches/s19check
names=()
while read -r patch _; do
    case $patch in "" | "#"*) continue ;; esac
    [ -f "$series/$patch" ] || fail "patches/qt$line/series names $patch, which is not there"
    cp "$series/$patch" "debian/patches/s19check/$patch"
    echo "s19check/$patch" >>debian/patches/series
    names+=("$patch")
done <"$series/series"
[ "${#names[@]}" -gt 0 ] || fail "patches/qt$line/series names no patch"
for patch in "${names[@]}"; do
    quilt push -q "s19check/$patch" >"$out/quilt.log" 2>&1 ||
        { cat "$out/quilt.log" >&2; fail "step $patch of the series does not apply to $source $version"; }
done

newVersion=$version+s19check1
export DEBFULLNAME=s19check DEBEMAIL=s19check@localhost
# The changelog entry is for the root's release (sid is "unstable").
suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
case $suite in "" | sid) suite=unstable ;; esac
dch --newversion "$newVersion" --distribution "$suite" --force-distribution \
    "QTextStream reads and finds positions intact: the s19check series." >/dev/null
for patch in "${names[@]}"; do
    description=$(sed -n 's/^Description: //p' "debian/patches/s19check/$patch" | head -n 1)
    dch --append "$patch: ${description:-$patch}" >/dev/null
done
[ "$(dpkg-parsechangelog -S Version)" = "$newVersion" ] || fail "dch did not set the version $newVersion"

# Debian's build, timed: wall, then user and system CPU seconds.
TIMEFORMAT='%R %U %S'
status=0
{ time DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -B -uc -us >"$out/build.log" 2>&1; } 2>"$out/time" ||
    status=$?
read -r wall user system <"$out/time" || true
if [ "$status" != 0 ]; then
    tail -n 40 "$out/build.log" >&2
    fail "dpkg-buildpackage failed (status $status) on $source $newVersion"
fi

cd /root/src
# The packages, but for their debugging symbols, which nothing here installs.
find . -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' -exec cp {} "$out/" \;
cp ./*.changes ./*.buildinfo "$out/"
{
    echo "source $source"
    echo "version $version"
    echo "new-version $newVersion"
    echo "series patches/qt$line/series: ${names[*]}"
    echo "commit $(cut -c 1-7 "$clone/.git/HEAD" 2>/dev/null || echo unknown)" # the clone's detached HEAD; no git here
    echo "wall $wall"
    echo "cpu $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f", u + s }')"
    echo "jobs $jobs"
} >"$out/facts.txt"
gzip -9 "$out/build.log"
rm -f "$out/time" "$out/quilt.log"
tar -C "$out" -cf - . >&3
