#!/usr/bin/env bash
# Tries, inside a fresh Debian root made by scripts/debian-root.sh (as root,
# in the clone), the qt6-base packages that package-build.sh built, as users
# take them. First the project and tests/cure/guiprogram (a program of Qt
# Gui and Widgets) are built against the release's Qt as shipped. Then, as on a machine that only runs
# programs: `apt install` of the built libqt6core6 alone over the stock one
# (apt removes what depends on the stock one's exact version, qt6-base-dev:
# said, not a failure); its exported symbols must be the stock library's
# (nm -D --defined-only, with their versions), every catalogue sample must
# read intact through s19faults, and the Qt Gui program, on the stock Qt
# Gui, must run with the offscreen platform. Then, as on a machine that
# builds Qt programs: the built package of every qt6-base package that was
# installed, and `make test` with S19CHECK_QT=patched. At the end apt puts
# the stock packages back: every package must be as it was before, the
# catalogue must read as faults.txt records, and the Gui program run.
# Standard output is KEY VALUE lines of what it found (and nothing else);
# everything else goes to standard error. A package that cannot be
# installed or taken back, or a library that exports other symbols, stops
# it with the reason (the stock packages put back first); the tests, the
# catalogue or the Gui program failing under it is said and the rest still
# runs. It exits 0 only when all of it held and the stock packages are in
# place, whole, at the end.
# Usage: package-try.sh DEBS-TAR
set -euo pipefail

tarball=$(realpath "${1:?usage: package-try.sh DEBS-TAR}")
exec 3>&1 1>&2
fail() { echo "package-try.sh: $*" >&2; exit 1; }
held=0
broken() { echo "package-try.sh: $*" >&2; held=1; }
debs=$(mktemp -d /root/debs.XXXXXX)
tar -xf "$tarball" -C "$debs" || fail "cannot unpack $tarball"
export DEBIAN_FRONTEND=noninteractive
fact() { echo "$1 $2" >>"$debs/facts"; }
: >"$debs/facts"
# libqt6core6, or libqt6core6t64 since the 64-bit time_t transition.
built=$(find "$debs" -maxdepth 1 \( -name 'libqt6core6_*.deb' -o -name 'libqt6core6t64_*.deb' \) | head -n 1)
[ -n "$built" ] || fail "no libqt6core6 package in $tarball"
core=$(dpkg-deb -f "$built" Package)
newVersion=$(dpkg-deb -f "$built" Version)
installs() { dpkg-query -W -f '${Package} ${Version} ${db:Status-Abbrev}\n' | sort; }
# The catalogue through s19faults: how many of its samples read intact.
intactSamples() {
    build/tools/s19faults --tsv sample/faults >"$debs/catalogue.tsv" || [ $? = 1 ] || return 1
    awk -F '\t' 'NR > 1 && $2 " " $3 " " $4 " " $5 == "intact intact true intact" { ++n }
                 END { print n + 0 " of " NR - 1 }' "$debs/catalogue.tsv"
}

# The project and the Gui program, against the release's Qt as shipped.
apt-get update -qq || fail "cannot read the release's package lists"
apt-get install -y -qq --no-install-recommends make qt6-qpa-plugins >/dev/null || fail "cannot install make"
make build >"$debs/build.log" 2>&1 || { tail -n 20 "$debs/build.log"; fail "make build failed on the stock Qt"; }
# guiprogram alone: tests/cure/CMakeLists.txt also builds Qt's string tests,
# which need the Qt source that this root lacks.
mkdir -p build/guiprogram/src
printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(guiprogram LANGUAGES CXX)' \
    'find_package(Qt6 REQUIRED COMPONENTS Widgets)' "add_executable(guiprogram $PWD/tests/cure/guiprogram.cpp)" \
    'target_link_libraries(guiprogram PRIVATE Qt6::Widgets)' >build/guiprogram/src/CMakeLists.txt
{ cmake -S build/guiprogram/src -B build/guiprogram && cmake --build build/guiprogram; } >>"$debs/build.log" 2>&1 ||
    { tail -n 20 "$debs/build.log"; fail "cannot build tests/cure/guiprogram"; }
guiprogram() { QT_QPA_PLATFORM=offscreen build/guiprogram/guiprogram sample/test.s19 2>/dev/null; }
guiStock=$(guiprogram) || fail "the Qt Gui program fails on the stock Qt: $guiStock"
stock=$(dpkg-query -W -f '${Version}' "$core")
fact stock "$stock"
fact built "$newVersion"
dpkg --compare-versions "$newVersion" gt "$stock" || fail "the built version $newVersion does not sort above the stock $stock"
library=$(dpkg -L "$core" | grep '/libQt6Core\.so\.6\.' | head -n 1)
[ -n "$library" ] || fail "libqt6core6 holds no libQt6Core.so.6"
nm -D --defined-only --with-symbol-versions "$library" | awk '{ print $NF }' | sort >"$debs/stock.symbols"
installs >"$debs/before"

# The built package of each qt6-base package installed, and the stock
# version that takes it back.
with=()
back=()
for deb in "$debs"/*.deb; do
    name=$(dpkg-deb -f "$deb" Package)
    version=$(awk -v p="$name" '$1 == p { print $2 }' "$debs/before")
    if [ -n "$version" ]; then
        with+=("$deb")
        back+=("$name=$version")
    fi
done

# From here on, whatever stops it puts the stock packages back first.
# shellcheck disable=SC2317 # called by the trap
restore() {
    apt-get install -y -qq --allow-downgrades --no-install-recommends "${back[@]}" >/dev/null 2>&1 ||
        echo "package-try.sh: apt could not put ${back[*]} back" >&2
}
trap 'if [ $? != 0 ]; then restore; fi' EXIT

# A machine that runs programs: libqt6core6 alone.
apt-get install -y -qq --no-install-recommends "$built" >"$debs/install.log" 2>&1 ||
    { cat "$debs/install.log"; fail "apt cannot install $(basename "$built") over libqt6core6 $stock"; }
[ "$(dpkg-query -W -f '${Version} ${db:Status-Abbrev}' "$core")" = "$newVersion ii " ] ||
    fail "$core $newVersion is not installed whole"
removed=$(installs | cut -d ' ' -f 1 | comm -13 - <(cut -d ' ' -f 1 "$debs/before") | tr '\n' ' ')
fact alone "apt installs $core $newVersion alone, removing ${removed:-nothing}"
loaded=$(ldd build/s19check | sed -n 's/.*libQt6Core.so.6 => \([^ ]*\).*/\1/p')
[ "$(readlink -f "$loaded")" = "$(readlink -f "$library")" ] ||
    fail "the check loads ${loaded:-no libQt6Core.so.6}, not the package's $library"
nm -D --defined-only --with-symbol-versions "$library" | awk '{ print $NF }' | sort >"$debs/built.symbols"
added=$(comm -13 "$debs/stock.symbols" "$debs/built.symbols" | wc -l)
gone=$(comm -23 "$debs/stock.symbols" "$debs/built.symbols" | wc -l)
fact symbols "$(wc -l <"$debs/built.symbols") exported, $added added and $gone gone against stock"
[ "$added$gone" = 00 ] || fail "the built library exports otherwise than stock: $added added, $gone gone"
catalogue=$(intactSamples) || fail "s19faults failed under $newVersion"
fact catalogue "$catalogue samples intact"
case $catalogue in "0 of "* | *" of 0") broken "no sample read intact under $newVersion" ;; esac
read -r intact _ total <<<"$catalogue"
[ "$intact" = "$total" ] || broken "under $newVersion only $catalogue samples read intact"
gui=$(guiprogram) || broken "the Qt Gui program fails under $newVersion: $gui"
[ "$gui" = "$guiStock" ] || broken "the Qt Gui program does otherwise under $newVersion than on the stock Qt: $gui"
fact gui "$gui, on Qt Gui $(dpkg-query -W -f '${Version}' 'libqt6gui6*' | head -n 1)"

# A machine that builds Qt programs: every qt6-base package it had, built.
apt-get install -y -qq --no-install-recommends "${with[@]}" >"$debs/install.log" 2>&1 ||
    { cat "$debs/install.log"; fail "apt cannot install the built packages of ${back[*]%%=*}"; }
[ "$(installs | cut -d ' ' -f 1)" = "$(cut -d ' ' -f 1 "$debs/before")" ] ||
    fail "with the built packages, other packages are installed than before"
fact installed "${#with[@]} built packages in place of the stock ones"
testStatus=0
S19CHECK_QT=patched make test >"$debs/test.log" 2>&1 || testStatus=$?
totals=$(grep -E '[0-9]+ passed' "$debs/test.log" | tail -n 1 || true)
fact tests "${totals:-no totals} (status $testStatus)"
if [ "$testStatus" != 0 ]; then
    grep -i 'fail\|install-deps\|missing' "$debs/test.log" | tail -n 30
    broken "make test with S19CHECK_QT=patched fails under $newVersion: ${totals:-no totals}"
fi

# Taken back: the stock packages, and what they did before.
trap - EXIT
apt-get install -y -qq --allow-downgrades --no-install-recommends "${back[@]}" >"$debs/restore.log" 2>&1 ||
    { cat "$debs/restore.log"; fail "apt cannot put ${back[*]} back"; }
installs >"$debs/restored"
cmp -s "$debs/before" "$debs/restored" ||
    fail "back on $stock, the packages differ from before: $(diff "$debs/before" "$debs/restored" | grep '^[<>]' | head -n 4 | tr '\n' ' ')"
build/tools/s19faults --against sample/faults/faults.txt sample/faults >"$debs/back.log" 2>&1 ||
    { cat "$debs/back.log"; fail "back on $stock, the catalogue does not read as faults.txt records"; }
[ "$(guiprogram)" = "$guiStock" ] || fail "back on $stock, the Qt Gui program fails or does otherwise than before"
[ -z "$(dpkg --audit)" ] || fail "dpkg --audit finds packages not installed whole: $(dpkg --audit | head -n 3)"
fact back "${#back[@]} stock packages: every package as before, the catalogue as recorded, the Qt Gui program runs"
cat "$debs/facts" >&3
exit "$held"
