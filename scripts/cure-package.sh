#!/usr/bin/env bash
# make cure-package: the cure as Debian packages, for each RELEASE (12, 13,
# unstable; default 12). In a fresh root of the release (debian-root.sh),
# package-build.sh builds qt6-base's packages with the series for the Qt
# line the release ships, at the current commit, by Debian's own build
# (dpkg-buildpackage, its tests and its symbols check); then in another
# fresh root, package-try.sh installs the built libqt6core6 over the stock
# one with apt, reads the catalogue and runs a Qt Gui program under it,
# runs make test with S19CHECK_QT=patched under every installed qt6-base
# package built, and puts the stock packages back. The build runs under
# nice with JOBS jobs (DEB_BUILD_OPTIONS parallel=JOBS; default 6). With
# --reuse, the packages that an earlier run left in build/package/RELEASE/
# are tried again, not built. What each step found goes to standard
# output and to the release's section of doc/figures.md, "## make
# cure-package: Debian RELEASE", with the build's wall and CPU time; the
# packages and logs stay in build/package/RELEASE/. A release whose
# archive does not serve the source is said so in its section, and the
# rest go on; a series step that does not apply, a build that fails or a
# root that cannot be made stops it with the reason, with nothing
# installed anywhere but in the roots, which go.
# Usage: cure-package.sh [--jobs JOBS] [--reuse] [RELEASE...]
set -euo pipefail

usage="usage: cure-package.sh [--jobs JOBS] [--reuse] [RELEASE...]"
jobs=6
reuse=0
while [ $# -gt 0 ]; do
    case $1 in
        --jobs) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; jobs=$2; shift 2 ;;
        --reuse) reuse=1; shift ;;
        -*) echo "$usage" >&2; exit 2 ;;
        *) break ;;
    esac
done
case $jobs in '' | *[!0-9]* | 0*) echo "cure-package.sh: JOBS is a whole number from 1 on, not '$jobs'" >&2; exit 2 ;; esac
[ $# -gt 0 ] || set -- 12
for release in "$@"; do
    case $release in 12 | 13 | unstable) ;; *) echo "cure-package.sh: the release is 12, 13 or unstable, not '$release'" >&2; exit 2 ;; esac
done
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fail() { echo "cure-package.sh: $*" >&2; exit 1; }
if ! git diff --quiet HEAD -- patches scripts tests/cure; then
    echo "cure-package.sh: patches/, scripts/ or tests/cure differ from the commit; the roots take the commit's" >&2
fi
commit=$(git rev-parse --short HEAD)
section=$(mktemp)
trap 'rm -f "$section"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
status=0

# RELEASE: the head of its section, then its table's head.
sectionHead() {
    echo "## make cure-package: Debian $1"
    echo
    echo "Written by \`make cure-package\` (\`scripts/cure-package.sh\`) on $(date -u +%Y-%m-%d), at commit $commit, on $(nproc) processor(s) of $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1):"
    echo "qt6-base's Debian packages built with the series in a fresh Debian $1 root by \`dpkg-buildpackage -B\` ($jobs jobs, under nice), then tried in another fresh root: the built \`libqt6core6\` installed by apt alone over the stock one, then the built package of every qt6-base package installed, and the stock packages put back."
    echo
}

for release in "$@"; do
    out=$top/build/package/$release
    sectionHead "$release" >"$section"
    if [ "$reuse" = 0 ]; then
        rm -rf "$out"
        mkdir -p "$out"
        echo "== Debian $release: the packages, by dpkg-buildpackage in a fresh root"
        build=0
        nice -n 10 bash scripts/debian-root.sh --cache "qtbase-$release" "$release" bash scripts/package-build.sh "$jobs" \
            >"$out/debs.tar" 2>"$out/build.err" || build=$?
        if [ "$build" = 3 ]; then
            reason=$(grep '^package-build.sh: ' "$out/build.err" | tail -n 1 | sed 's/^package-build.sh: //')
            echo "Debian $release: $reason"
            sectionHead "$release" | head -n 3 >"$section"
            echo "No package: $reason." >>"$section"
            sh scripts/put-section.sh doc/figures.md <"$section"
            continue
        fi
        if [ "$build" != 0 ]; then
            tail -n 30 "$out/build.err" >&2
            rm -f "$out/debs.tar"
            fail "Debian $release: the package build failed (status $build); its log: $out/build.err"
        fi
        tar -xf "$out/debs.tar" -C "$out" || fail "Debian $release: the build's output is not a whole tar"
    else
        if [ ! -s "$out/debs.tar" ] || [ ! -f "$out/facts.txt" ]; then fail "Debian $release: no packages of an earlier run in $out"; fi
        echo "== Debian $release: the packages of an earlier run, in $out"
    fi
    fact() { sed -n "s/^$1 //p" "$out/facts.txt"; }
    # The symbols check: dh_makeshlibs runs dpkg-gensymbols on every
    # library package, which fails the build when a symbol that the
    # package's symbols file lists is gone, and warns when one comes or
    # goes otherwise. And what dh_auto_test ran.
    zcat "$out/build.log.gz" >"$out/build.log"
    grep -q '^dh_makeshlibs\|dh_makeshlibs -a' "$out/build.log" || fail "Debian $release: the build log shows no dh_makeshlibs"
    core=$(find "$out" -maxdepth 1 \( -name 'libqt6core6_*.deb' -o -name 'libqt6core6t64_*.deb' \) | head -n 1)
    [ -n "$core" ] || fail "Debian $release: the build made no libqt6core6"
    dpkg-deb -I "$core" symbols >/dev/null 2>&1 || fail "Debian $release: libqt6core6 has no symbols file: dpkg-gensymbols did not run"
    if grep -q 'dpkg-gensymbols: \(warning\|error\)' "$out/build.log"; then
        symbols="differs: $(grep -m 1 'dpkg-gensymbols: \(warning\|error\)' "$out/build.log" | sed 's/.*dpkg-gensymbols: //')"
        status=1
    else
        symbols="passed: dpkg-gensymbols (dh_makeshlibs) warned of no symbol added or gone in any library, libqt6core6's $(dpkg-deb -I "$core" symbols | grep -c '^ ') among them"
    fi
    tests=$(sed -n '/^   dh_auto_test/,/^   [a-z_]*$\|^   create-stamp/p' "$out/build.log" |
        grep -m 1 'No tests were found\|tests passed\|tests failed' || echo "dh_auto_test gave no test totals")
    case $tests in *"No tests were found"*) tests="dh_auto_test ran ninja test: debian/rules builds no tests" ;; esac
    rm -f "$out/build.log"
    wall=$(fact wall)
    cpu=$(fact cpu)
    echo "Debian $release: $(fact source) $(fact new-version), built in $wall s wall, $cpu s CPU; symbols check $symbols; Debian's tests: $tests"

    echo "== Debian $release: the packages, installed and tried in another fresh root"
    try=0
    bash scripts/debian-root.sh --cache "try-$release" --with "$out/debs.tar" "$release" bash scripts/package-try.sh /root/debs.tar \
        >"$out/try.txt" 2>"$out/try.err" || try=$?
    tried() { sed -n "s/^$1 //p" "$out/try.txt"; }
    if [ "$try" != 0 ]; then
        grep '^package-try.sh: ' "$out/try.err" >&2 || tail -n 20 "$out/try.err" >&2
        status=1
    fi
    cat "$out/try.txt"
    {
        echo "| | |"
        echo "|---|---|"
        echo "| source | $(fact source) $(fact version) |"
        echo "| built | $(fact new-version), with $(fact series), at commit $(fact commit) |"
        echo "| build wall, CPU | $(printf '%.0f' "$wall") s, $cpu s |"
        echo "| symbols check | $symbols |"
        echo "| Debian's tests | $tests |"
        echo "| libqt6core6 alone | $(tried alone) |"
        echo "| exported symbols | $(tried symbols) |"
        echo "| catalogue (s19faults) | $(tried catalogue) |"
        echo "| Qt Gui program (tests/cure/guiprogram) | $(tried gui) |"
        echo "| every qt6-base package built | $(tried installed) |"
        echo "| make test, S19CHECK_QT=patched | $(tried tests) |"
        echo "| taken back | $(tried back) |"
        if [ "$try" != 0 ]; then
            echo
            echo "The try did not hold: $(grep '^package-try.sh: ' "$out/try.err" | sed 's/^package-try.sh: //' | tr '\n' ';' | sed 's/;$//')."
        fi
    } >>"$section"
    sh scripts/put-section.sh doc/figures.md <"$section"
    echo "== its section in doc/figures.md:"
    cat "$section"
done
exit "$status"
