#!/usr/bin/env bash
# Checks each step of the project's patch series for the Qt line of QT-DIR
# (patches/qtMAJOR.MINOR/series, in quilt's layout): that each patch applies
# with quilt, without fuzz, after Debian's own patches (on the source that
# patched-qt.sh unpacked and patched, QT-DIR/source, and so without its
# changes to the tests that the source lacks: series-for-tree.sh); that Qt
# Core builds
# with the series up to it (by patched-qt.sh itself, so as the patched
# library is built, under DIR/series/STEP); and that under that library
# every catalogue sample reads as the series says it should
# (patches/qtMAJOR.MINOR/mends names, for each sample, the patch that mends
# it): intact where a patch up to that step mends it, otherwise what
# sample/faults/faults.txt records for Qt 6 (a known fault not mended yet,
# or intact), or, where mends says that a patch up to that step changes how
# a fault not mended yet reads ("PATCH reads SAMPLE PLAIN QUERIED POSITIONS
# VERDICT"), what the latest such line gives. Then that the tree after
# the whole series is the tree after patches/qtMAJOR.MINOR.diff
# (series-diff.sh). Writes a Markdown section,
# "### The series", to OUT, and a line for each step on standard output;
# stops at the first step that does not apply or build, and exits 1 when
# anything does not hold.
# Usage: series-check.sh BUILD-DIR QT-DIR OUT
#   BUILD-DIR  the project's build (tools/s19faults)
#   QT-DIR     what patched-qt.sh made for the installed Qt: DIR/VERSION
set -euo pipefail

usage="usage: series-check.sh BUILD-DIR QT-DIR OUT"
[ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
fail() { echo "series-check.sh: $*" >&2; exit 1; }
build=$(cd "$1" 2>/dev/null && pwd) || fail "no build folder $1"
qt=$(cd "$2" 2>/dev/null && pwd) || fail "no folder $2 of patched-qt.sh"
out=$3
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(basename "$qt")
upstream=${version%%+*}
upstream=${upstream%%-*}
line=$(echo "$upstream" | cut -d . -f 1,2)
series=$top/patches/qt$line
[ -d "$qt/source" ] || fail "no source in $qt (make patched-qt unpacks it there)"
[ -f "$series/series" ] || fail "no series for Qt $line (patches/qt$line/series)"
[ -f "$series/mends" ] || fail "no list of what each patch mends (patches/qt$line/mends)"
[ -x "$build/tools/s19faults" ] || fail "no s19faults in $build/tools"
command -v quilt >/dev/null 2>&1 || fail "quilt is missing (apt-get install quilt; make cure installs it)"
mapfile -t patches < <(sed -e 's/#.*//' -e 's/[[:space:]].*//' "$series/series" | grep -v '^$')
[ "${#patches[@]}" -gt 0 ] || fail "patches/qt$line/series names no patch"
steps=$qt/series
mkdir -p "$steps"
work=$(mktemp -d "$qt/series-check.XXXXXX") # beside the source, to share its files
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
intact="intact intact true intact"

# What the catalogue records for Qt 6, and which patch mends each sample;
# every sample that the catalogue records a fault of needs one, and only
# patches of the series mend.
awk -F '\t' '{ print $1 "\t" $3 }' "$top/sample/faults/faults.txt" | sort >"$work/recorded"
sed -e 's/#.*//' "$series/mends" | awk 'NF && $2 != "reads" { for (i = 2; i <= NF; ++i) print $i "\t" $1 }' | sort >"$work/mends"
sed -e 's/#.*//' "$series/mends" | awk 'NF && $2 == "reads" {
    if (NF != 7) { print "bad" ; next }
    print $3 "\t" $1 "\t" $4 " " $5 " " $6 " " $7 }' >"$work/reads"
! grep -qx bad "$work/reads" || fail "patches/qt$line/mends: a reads line is PATCH reads SAMPLE PLAIN QUERIED POSITIONS VERDICT"
awk -F '\t' -v intact="$intact" '$2 != intact { print $1 }' "$work/recorded" >"$work/faulty"
missing=$(cut -f 1 "$work/mends" | comm -13 - "$work/faulty" | tr '\n' ' ')
[ -z "$missing" ] || fail "patches/qt$line/mends names no patch that mends $missing"
strange=$(cut -f 1 "$work/mends" | comm -23 - "$work/faulty" | tr '\n' ' ')
[ -z "$strange" ] || fail "patches/qt$line/mends names samples of no recorded fault: $strange"
unknown=$(cut -f 2 "$work/mends" "$work/reads" | sort -u | grep -vxF -f <(printf '%s\n' "${patches[@]}") | tr '\n' ' ' || true)
[ -z "$unknown" ] || fail "patches/qt$line/mends names patches that the series does not: $unknown"
# A reads line is of a sample that a later patch mends.
early=$(awk -F '\t' '
    FILENAME == ARGV[1] { order[$1] = NR; next }
    FILENAME == ARGV[2] { mender[$1] = order[$2]; next }
    !($1 in mender) || order[$2] >= mender[$1] { printf "%s%s", sep, $1; sep = " " }' \
    <(printf '%s\n' "${patches[@]}") "$work/mends" "$work/reads")
[ -z "$early" ] || fail "patches/qt$line/mends says how samples read before they are mended, but not before: $early"

{
    echo
    echo "### The series"
    echo
    echo "\`patches/qt$line/series\`, each step pushed by quilt (no fuzz) after Debian's patches, Qt Core built with the series up to it by \`patched-qt.sh\`, and the catalogue read under it (\`s19faults\`): a sample is mended when it reads intact at that step and no earlier one, a known fault when it reads as \`faults.txt\` records, or as \`mends\` says an earlier step of the series changes it to."
    echo
    echo "| step | patch | applies | builds | mended here (of those it is to mend) | known faults left | otherwise |"
    echo "|---:|---|---|---|---|---:|---|"
} >"$out"

# The tree with the series pushed one patch at a time, and at each step the
# whole change so far as one diff, which patched-qt.sh builds from a shadow
# of the project's top that holds it as patches/qtMAJOR.MINOR.diff.
tree=$work/tree
cp -al "$qt/source" "$tree"
# Its reason held in memory: on a full disk a log of it could not be written.
reason=$(bash "$top/scripts/series-for-tree.sh" "$series" "$qt/source" "$work/series" 2>&1) ||
    fail "cannot take the series for the tree: $reason"
ln -s "$qt/source" "$work/a"
ln -s tree "$work/b"
quilt=(quilt --quiltrc=-)
status=0
step=0
previous=$work/recorded.fields
awk -F '\t' '{ print $1 "\t" $2 }' "$work/recorded" >"$previous"
for patch in "${patches[@]}"; do
    step=$((step + 1))
    if ! (cd "$tree" && QUILT_PATCHES=$work/series "${quilt[@]}" push --fuzz=0 -q) >"$work/quilt.log" 2>&1; then
        cat "$work/quilt.log" >&2
        echo "| $step | $patch | no | - | - | - | - |" >>"$out"
        fail "step $step, $patch, does not apply with quilt after the steps before it"
    fi
    # The shadow: the project's top, its entries linked, but for patches/,
    # whose diff for this line is the series up to this step.
    shadow=$work/top-$step
    mkdir -p "$shadow/patches"
    for entry in "$top"/* "$top"/.[!.]*; do
        [ -e "$entry" ] && [ "$(basename "$entry")" != patches ] && ln -s "$entry" "$shadow/$(basename "$entry")"
    done
    for entry in "$top"/patches/*; do
        [ "$(basename "$entry")" != "qt$line.diff" ] && ln -s "$entry" "$shadow/patches/$(basename "$entry")"
    done
    (cd "$work" && diff -ruN --exclude=.pc a b) >"$shadow/patches/qt$line.diff" ||
        [ $? = 1 ] || fail "cannot compare the tree after step $step with the source"
    dir=$steps/$step
    mkdir -p "$dir/$version"
    [ -d "$dir/$version/source" ] || cp -al "$qt/source" "$dir/$version/source"
    if ! bash "$shadow/scripts/patched-qt.sh" --no-control "$dir" >"$work/build.log" 2>&1; then
        tail -n 20 "$work/build.log" >&2
        echo "| $step | $patch | yes | no | - | - | - |" >>"$out"
        fail "step $step, $patch, does not build"
    fi
    lib=$(tail -n 1 "$work/build.log")
    [ -e "$lib/libQt6Core.so.6" ] || fail "step $step: patched-qt.sh named no library ($lib)"

    # The catalogue under this step's library, and what it should read.
    env -u S19CHECK_QT "LD_LIBRARY_PATH=$lib" "$build/tools/s19faults" --tsv "$top/sample/faults" >"$work/step.tsv" ||
        [ $? = 1 ] || fail "s19faults failed under step $step's library"
    awk -F '\t' 'NR > 1 { n = split($1, p, "/"); print p[n] "\t" $2 " " $3 " " $4 " " $5 }' "$work/step.tsv" | sort >"$work/observed"
    awk -F '\t' -v step="$step" -v intact="$intact" '
        FILENAME == ARGV[1] { order[$1] = NR; next }
        FILENAME == ARGV[2] { mender[$1] = order[$2]; next }
        FILENAME == ARGV[3] {
            if (order[$2] <= step && order[$2] > at[$1]) { at[$1] = order[$2]; reads[$1] = $3 }
            next
        }
        ($1 in mender) && mender[$1] <= step { print $1 "\t" intact; next }
        { print $1 "\t" (($1 in reads) ? reads[$1] : $2) }' \
        <(printf '%s\n' "${patches[@]}") "$work/mends" "$work/reads" "$work/recorded" >"$work/expected"
    here=$(awk -F '\t' -v p="$patch" '$2 == p' "$work/mends" | wc -l)
    mended=$(join -t "$(printf '\t')" "$previous" "$work/observed" | awk -F '\t' -v intact="$intact" '$2 != intact && $3 == intact' | wc -l)
    left=$(join -t "$(printf '\t')" "$work/expected" "$work/observed" | awk -F '\t' -v intact="$intact" '$2 != intact && $2 == $3' | wc -l)
    otherwise=$(join -t "$(printf '\t')" -a 1 -e missing -o 0,1.2,2.2 "$work/expected" "$work/observed" |
        awk -F '\t' '$2 != $3 { printf "%s%s (%s, not %s)", sep, $1, $3, $2; sep = "; " }')
    echo "| $step | $patch | yes | yes | $mended ($here) | $left | ${otherwise:-none} |" >>"$out"
    echo "step $step, $patch: applies, builds, mends $mended sample(s) of the $here it is to mend, $left known fault(s) left${otherwise:+; otherwise: $otherwise}"
    [ -z "$otherwise" ] || { echo "series-check.sh: under step $step a sample reads otherwise than the series says" >&2; status=1; }
    cp "$work/observed" "$work/previous.$step"
    previous=$work/previous.$step
done

# The whole series against the single diff.
if bash "$top/scripts/series-diff.sh" --check "$qt/source" "$line" >"$work/equal" 2>&1; then
    echo >>"$out"
    echo "The tree after the whole series is the tree after \`patches/qt$line.diff\`." >>"$out"
    echo "the whole series is patches/qt$line.diff"
else
    cat "$work/equal" >&2
    echo >>"$out"
    echo "The tree after the whole series is NOT the tree after \`patches/qt$line.diff\`." >>"$out"
    status=1
fi
exit "$status"
