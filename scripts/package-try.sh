#!/usr/bin/env bash
# Tries, inside a fresh Debian root made by scripts/debian-root.sh (as root,
# in the clone), the libqt6core6 that package-build.sh built, as a user
# takes it: the project built against the release's Qt as shipped, then
# `apt install` of the built libqt6core6 over the stock one (with the
# built qt6-base-dev, which depends on its exact version); under it,
# `make test` with S19CHECK_QT=patched, the catalogue through s19faults
# (every sample must read intact), and tests/qtgui, a Qt Gui program, with
# the offscreen platform; then apt puts the stock package back, and the
# catalogue must read as faults.txt records again and the Gui program run.
# The exported symbols of the built library must be those of the stock one
# (nm -D --defined-only, with their versions).
# Standard output is KEY VALUE lines of what it found (and nothing else);
# everything else goes to standard error. A package that cannot be
# installed or taken back, or that exports other symbols, stops it with the
# reason (the stock package put back first); a test, the catalogue or the
# Gui program that fails under it is said and the rest still runs. It exits
# 0 only when all of it held and the stock package is in place, whole, at
# the end.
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
built=$(find "$debs" -maxdepth 1 -name 'libqt6core6_*.deb' | head -n 1)
[ -n "$built" ] || fail "no libqt6core6 package in $tarball"
newVersion=$(dpkg-deb -f "$built" Version)

# The project and the Gui program, against the release's Qt as shipped.
apt-get update -qq || fail "cannot read the release's package lists"
apt-get install -y -qq --no-install-recommends make qt6-qpa-plugins >/dev/null || fail "cannot install make"
make build >"$debs/build.log" 2>&1 || { tail -n 20 "$debs/build.log"; fail "make build failed on the stock Qt"; }
{ cmake -S tests/qtgui -B build/qtgui && cmake --build build/qtgui; } >>"$debs/build.log" 2>&1 ||
    { tail -n 20 "$debs/build.log"; fail "cannot build tests/qtgui"; }
stock=$(dpkg-query -W -f '${Version}' libqt6core6)
fact stock "$stock"
fact built "$newVersion"
[ "$(dpkg --compare-versions "$newVersion" gt "$stock" && echo yes)" = yes ] ||
    fail "the built version $newVersion does not sort above the stock $stock"
# The built packages that must come with it: those that depend on exactly
# its version (qt6-base-dev), where the stock one is installed; apt would
# otherwise remove them. What is installed, with its versions, before.
with=("$built")
back=("libqt6core6=$stock")
for deb in "$debs"/*.deb; do
    name=$(dpkg-deb -f "$deb" Package)
    case " $(dpkg-deb -f "$deb" Depends) " in *" libqt6core6 (= "*)
        if version=$(dpkg-query -W -f '${Version}' "$name" 2>/dev/null) && [ -n "$version" ]; then
            with+=("$deb")
            back+=("$name=$version")
        fi ;;
    esac
done
dpkg-query -W -f '${Package} ${Version}\n' | sort >"$debs/before"
library=$(dpkg -L libqt6core6 | grep '/libQt6Core\.so\.6\.' | head -n 1)
[ -n "$library" ] || fail "libqt6core6 holds no libQt6Core.so.6"
nm -D --defined-only --with-symbol-versions "$library" | awk '{ print $NF }' | sort >"$debs/stock.symbols"

# From here on, whatever stops it puts the stock package back first.
# shellcheck disable=SC2317 # called by the trap
restore() {
    apt-get install -y -qq --allow-downgrades --no-install-recommends "${back[@]}" >/dev/null 2>&1 ||
        echo "package-try.sh: apt could not put ${back[*]} back" >&2
}
trap 'if [ $? != 0 ]; then restore; fi' EXIT
apt-get install -y -qq --no-install-recommends "${with[@]}" >"$debs/install.log" 2>&1 ||
    { cat "$debs/install.log"; fail "apt cannot install ${with[*]##*/} over libqt6core6 $stock"; }
[ "$(dpkg-query -W -f '${Version} ${db:Status-Abbrev}' libqt6core6)" = "$newVersion ii " ] ||
    fail "libqt6core6 $newVersion is not installed whole"
dpkg-query -W -f '${Package}\n' | sort >"$debs/after"
gone=$(cut -d ' ' -f 1 "$debs/before" | comm -23 - "$debs/after" | tr '\n' ' ')
[ -z "$gone" ] || fail "installing the built packages removed $gone"
fact installed "${with[*]##*/}"
loaded=$(ldd build/s19check | sed -n 's/.*libQt6Core.so.6 => \([^ ]*\).*/\1/p')
[ "$(readlink -f "$loaded")" = "$(readlink -f "$library")" ] ||
    fail "the check loads ${loaded:-no libQt6Core.so.6}, not the package's $library"
nm -D --defined-only --with-symbol-versions "$library" | awk '{ print $NF }' | sort >"$debs/built.symbols"
added=$(comm -13 "$debs/stock.symbols" "$debs/built.symbols" | wc -l)
removed=$(comm -23 "$debs/stock.symbols" "$debs/built.symbols" | wc -l)
fact symbols "$(wc -l <"$debs/built.symbols") exported, $added added and $removed gone against stock"
[ "$added$removed" = 00 ] || fail "the built library exports otherwise than stock: $added added, $removed gone"

# Under the built package.
testStatus=0
S19CHECK_QT=patched make test >"$debs/test.log" 2>&1 || testStatus=$?
totals=$(grep -E '^[0-9]+ passed' "$debs/test.log" | tail -n 1 || true)
fact tests "${totals:-no totals} (status $testStatus)"
[ "$testStatus" = 0 ] || { grep -i 'fail\|install-deps\|missing' "$debs/test.log" | tail -n 30; broken "make test with S19CHECK_QT=patched fails under $newVersion: $totals"; }
build/tools/s19faults --tsv sample/faults >"$debs/catalogue.tsv" || [ $? = 1 ] || fail "s19faults failed under $newVersion"
samples=$(($(wc -l <"$debs/catalogue.tsv") - 1))
intact=$(awk -F '\t' 'NR > 1 && $2 " " $3 " " $4 " " $5 == "intact intact true intact"' "$debs/catalogue.tsv" | wc -l)
fact catalogue "$intact of $samples samples intact"
if [ "$intact" != "$samples" ] || [ "$samples" = 0 ]; then
    broken "under $newVersion only $intact of $samples samples read intact"
fi
gui=$(QT_QPA_PLATFORM=offscreen build/qtgui/qtgui 2>/dev/null) || broken "the Qt Gui program fails under $newVersion: $gui"
fact gui "$gui"

# Taken back: the stock package, and what it did before.
trap - EXIT
apt-get install -y -qq --allow-downgrades --no-install-recommends "${back[@]}" >"$debs/restore.log" 2>&1 ||
    { cat "$debs/restore.log"; fail "apt cannot put ${back[*]} back"; }
[ "$(dpkg-query -W -f '${Version} ${db:Status-Abbrev}' libqt6core6)" = "$stock ii " ] ||
    fail "libqt6core6 $stock is not back whole"
dpkg-query -W -f '${Package} ${Version}\n' | sort >"$debs/restored"
cmp -s "$debs/before" "$debs/restored" ||
    fail "back on $stock, the packages differ from before: $(diff "$debs/before" "$debs/restored" | grep '^[<>]' | head -n 4 | tr '\n' ' ')"
build/tools/s19faults --against sample/faults/faults.txt sample/faults >"$debs/back.log" 2>&1 ||
    { cat "$debs/back.log"; fail "back on $stock, the catalogue does not read as faults.txt records"; }
QT_QPA_PLATFORM=offscreen build/qtgui/qtgui >/dev/null 2>&1 || fail "back on $stock, the Qt Gui program fails"
[ -z "$(dpkg --audit)" ] || fail "dpkg --audit finds packages not installed whole: $(dpkg --audit | head -n 3)"
fact back "${back[*]}: every package as before, the catalogue as recorded, the Qt Gui program runs"
cat "$debs/facts" >&3
exit "$held"
