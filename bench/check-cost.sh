#!/usr/bin/env bash
# make bench-cost: what a check costs in CPU under the library as shipped
# (stock), its source rebuilt (control) and with the project's patch
# (patched), beside the bare QFile::readLine loop (bench/bareloop) and the
# stream's readLine loop with and without pos() after every line (readloop
# stream-readline-pos, stream-readline). For each image size in KiB it makes
# an objcopy file with scripts/make-sample.sh (64 records a KiB) and checks
# that the check passes on it under each library, then times RUNS rounds,
# each of which runs every program under every library once, in turns, all
# pinned to one processor: CPU seconds (user and system), the median of the
# rounds. Stock and control run only on the sizes STOCK-KIB (their query is
# quadratic: hours on a MiB). With CHECK_BEFORE=PROGRAM, an earlier build of
# the check runs in the same rounds, named by CHECK_BEFORE_NAME.
# Writes the medians to DATA ("library<TAB>program<TAB>kib<TAB>seconds"),
# the section "## make bench-cost" of doc/figures.md to SECTION, and the
# table that doc/cure.md shows to CURE, as Markdown.
# Usage: check-cost.sh BUILD-DIR CONTROL-LIB PATCHED-LIB RUNS "KIB..." "STOCK-KIB..." DATA SECTION CURE
set -euo pipefail

usage="usage: check-cost.sh BUILD-DIR CONTROL-LIB PATCHED-LIB RUNS \"KIB...\" \"STOCK-KIB...\" DATA SECTION CURE"
[ $# -eq 9 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "$1" && pwd)
control=$(cd "$2" && pwd)
patched=$(cd "$3" && pwd)
runs=$4
read -r -a sizes <<<"$5"
read -r -a stockSizes <<<"$6"
data=$7
section=$8
cure=$9
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=/dev/null # written by the build
. "$build/bench/build-info" # QT_VERSION, BUILD_TYPE
for lib in "$control" "$patched"; do
    [ -e "$lib/libQt6Core.so.6" ] || { echo "check-cost.sh: no libQt6Core.so.6 in $lib" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# shellcheck source=bench/cpu-time.sh
. "$here/bench/cpu-time.sh" # core, cpu, median
readOK=$(sh "$here/scripts/report-message.sh" readOK)

programs=(check bare read read+pos)
[ -z "${CHECK_BEFORE:-}" ] || programs=(check before bare read read+pos)
# PROGRAM FILE: its command, run in FILE's folder.
command_of() {
    case $1 in
        check) echo "$build/s19check" ;;
        before) echo "$CHECK_BEFORE" ;;
        bare) echo "$build/bench/bareloop $2" ;;
        read) echo "$build/tools/readloop stream-readline" ;;
        read+pos) echo "$build/tools/readloop stream-readline-pos" ;;
    esac
}
# LIBRARY: the environment that runs a program on it.
env_of() {
    case $1 in
        stock) echo "LD_LIBRARY_PATH=" ;;
        control) echo "LD_LIBRARY_PATH=$control" ;;
        patched) echo "LD_LIBRARY_PATH=$patched" ;;
    esac
}
libraries_for() { # KIB: the libraries timed on that size
    local small
    for small in "${stockSizes[@]}"; do
        [ "$small" != "$1" ] || { echo "stock control patched"; return; }
    done
    echo patched
}

: >"$data"
for kib in "${sizes[@]}"; do
    dir=$work/$kib
    sh "$here/scripts/make-sample.sh" "$dir" $((kib * 64)) >/dev/null
    read -r -a libraries <<<"$(libraries_for "$kib")"
    for library in "${libraries[@]}"; do
        for program in check ${CHECK_BEFORE:+before}; do
            # shellcheck disable=SC2046 # the words of the environment and the command
            (cd "$dir" && env $(env_of "$library") $(command_of "$program" "$dir/test.s19") >"$work/report")
            [ "$(tail -n 1 "$work/report")" = "$readOK" ] ||
                { echo "check-cost.sh: the $program did not pass a $kib KiB image under $library" >&2; exit 1; }
        done
        for program in "${programs[@]}"; do : >"$dir/$library.$program"; done
    done
    for _ in $(seq "$runs"); do
        for library in "${libraries[@]}"; do
            for program in "${programs[@]}"; do
                # shellcheck disable=SC2046 # the words of the environment and the command
                (cd "$dir" && cpu env $(env_of "$library") $(command_of "$program" "$dir/test.s19")) \
                    >>"$dir/$library.$program"
            done
        done
    done
    for library in "${libraries[@]}"; do
        for program in "${programs[@]}"; do
            printf '%s\t%s\t%s\t%s\n' "$library" "$program" "$kib" "$(median <"$dir/$library.$program")" >>"$data"
        done
    done
done

# The median of LIBRARY PROGRAM KIB, or "-".
seconds() { awk -F '\t' -v l="$1" -v p="$2" -v k="$3" '$1 == l && $2 == p && $3 == k { print $4; found = 1 } END { if (!found) print "-" }' "$data"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
# LIBRARY-DIR: what tells that library from another: the start of its
# SHA-256, and that of the patch beside it, if one is.
identity() {
    local id patch
    id="libQt6Core.so.6 $(sha256sum "$1/libQt6Core.so.6" | cut -c1-12)"
    for patch in "$1"/qt6.*.diff; do
        [ ! -f "$patch" ] || id="$id, $(basename "$patch") $(sha256sum "$patch" | cut -c1-12)"
    done
    echo "$id"
}
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
processors=$(getconf _NPROCESSORS_ONLN)
# shellcheck disable=SC2154 # core: set by cpu-time.sh
{
    echo "## make bench-cost"
    echo
    echo "Written by \`make bench-cost\` (\`bench/check-cost.sh\`) on $(date -u +%Y-%m-%d), at commit $commit, Qt $QT_VERSION ($BUILD_TYPE): stock (as installed), control ($control: $(identity "$control")) and patched ($patched: $(identity "$patched")), on processor $core of $processors (${model:-an unknown processor}). CPU seconds, user and system, the median of $runs rounds, each of which runs every program under every library once, in turns, all on that processor. Stock and control only on ${stockSizes[*]} KiB: their query is quadratic. \`bare\` is \`bench/bareloop\`, \`read\` and \`read+pos\` are \`readloop stream-readline\` and \`stream-readline-pos\`.${CHECK_BEFORE:+ \`before\` is the check ${CHECK_BEFORE_NAME:-of an earlier build}.}"
    echo
    echo "![CPU seconds of the check and the loops against the image's size, log-log](check-cost.svg)"
    echo
    printf '| image | library |'
    for program in "${programs[@]}"; do printf ' %s |' "$program"; done
    echo ' check / bare | read+pos / read |'
    printf '|---:|---|'
    for _ in "${programs[@]}"; do printf -- '---:|'; done
    echo '---:|---:|'
    for kib in "${sizes[@]}"; do
        read -r -a libraries <<<"$(libraries_for "$kib")"
        for library in "${libraries[@]}"; do
            printf '| %s KiB | %s |' "$kib" "$library"
            for program in "${programs[@]}"; do printf ' %s |' "$(seconds "$library" "$program" "$kib")"; done
            printf ' %s | %s |\n' "$(ratio "$(seconds "$library" check "$kib")" "$(seconds "$library" bare "$kib")")" \
                "$(ratio "$(seconds "$library" read+pos "$kib")" "$(seconds "$library" read "$kib")")"
        done
    done
    # The growth of the patched check between sizes.
    echo
    awk -F '\t' '$1 == "patched" && $2 == "check" { kib[++n] = $3; s[n] = $4 }
        END {
            line = ""
            for (i = 2; i <= n; ++i)
                if (s[i - 1] > 0 && s[i] > 0)
                    line = line sprintf("%s%s to %s KiB: %.2f", line == "" ? "" : "; ", kib[i - 1], kib[i], log(s[i] / s[i - 1]) / log(kib[i] / kib[i - 1]))
            if (line != "") print "Growth exponent of the patched check (1: linear): " line "."
        }' "$data"
} >"$section"
{
    echo "CPU seconds on processor $core, the median of $runs interleaved rounds, written by \`make bench-cost\` on $(date -u +%Y-%m-%d) at commit $commit (all its figures, stock's and the control's among them, are in [figures.md](figures.md#make-bench-cost)):"
    echo
    echo "| image | bare loop | \`readLine\` | \`readLine\` + \`pos()\` | check | check / bare | \`readLine\` + \`pos()\` / \`readLine\` |"
    echo "|---:|---:|---:|---:|---:|---:|---:|"
    for kib in "${sizes[@]}"; do
        b=$(seconds patched bare "$kib")
        r=$(seconds patched read "$kib")
        q=$(seconds patched read+pos "$kib")
        c=$(seconds patched check "$kib")
        echo "| $kib KiB | $b | $r | $q | $c | $(ratio "$c" "$b") | $(ratio "$q" "$r") |"
    done
} >"$cure"
cat "$section"
