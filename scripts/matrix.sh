#!/usr/bin/env bash
# `make matrix`: runs scripts/matrix-row.sh for every Debian release, Qt
# major and architecture asked for, each in a fresh Debian root on a fresh
# clone of the current commit (scripts/debian-root.sh), several at once
# (xargs -P), and ends with one table of what each row found. Exits non-zero
# when any row failed.
#
# Usage: [FUZZ_SECONDS=S] [LOOP_RECORDS="N M"] matrix.sh [--quick] [-j JOBS] [DEBIAN-RELEASES [QT-MAJORS [I386-RELEASES [EMULATED [I386-MAJORS]]]]]
#   --quick          each row only does what the README tells a new user and
#                    make faults (make matrix-quick, which CI runs): no
#                    search, no measurement, and doc/figures.md is left as
#                    it is
#   DEBIAN-RELEASES  blank-separated, from 12 13 unstable (default: all three)
#   QT-MAJORS        blank-separated, from 6 5 (default: both)
#   I386-RELEASES    the releases also run as i386, which an amd64 kernel
#                    runs natively (default: 12 13; "-" for none); such a
#                    row is named RELEASE-i386 ("12-i386")
#   EMULATED         the architectures of scripts/emulated.sh (make emulated)
#                    on Debian 12, run on this machine beside the rows
#                    (default: arm64 armhf; "-" for none), as rows named
#                    12-ARCH-emulated
#   I386-MAJORS      the Qt majors of the i386 rows (default: QT-MAJORS)
#   JOBS             rows run at once (default: half the cores, 2 to 6)
#   FUZZ_SECONDS     how long each row's make fuzz searches
#   LOOP_RECORDS     the two file lengths of each row's make loops
#                    (both default to what scripts/matrix-row.sh names)
# Each row's whole log is kept in build/matrix/, named in the table, and the
# rows' make loops tables are gathered in build/matrix/loops.md. Every
# figure the run measured goes to doc/figures.md (scripts/figures.sh), with
# the date, the machine and the commit, for the maintainer to commit; the
# section that make cure wrote there stays.
set -uo pipefail

cd "$(dirname "$0")/.." || exit 1
logs=build/matrix
logOf() { echo "$logs/debian-$1-$2.log"; }
# Where the row of RELEASE qtMAJOR failed, from its log.
failedAt() {
    local log where
    log=$(logOf "$@")
    where=$(sed -n 's/^=== failed at: //p' "$log" | tail -n 1)
    if [ -n "$where" ] || grep -q '^=== result: ' "$log"; then
        echo "$where" # empty: the row passed
        return
    fi
    where=$(grep '^=== step: ' "$log" | tail -n 1 | cut -c 11- | sed 's/ (at [0-9]*)$//')
    echo "${where:-setting up the root}, ended without a result"
}
say() { printf '[%(%H:%M:%S)T] Debian %s, Qt %s: %s\n' -1 "$1" "${2#qt}" "$3"; }

# One row, RELEASE[-ARCH] qtMAJOR, in its root, and how it ended; xargs runs
# $jobs of them at once.
if [ "${1:-}" = --row ]; then
    release=$2 row=$3
    arch=()
    [ "${release#*-}" = "$release" ] || arch=(--arch "${release#*-}")
    bash scripts/debian-root.sh "${arch[@]}" --cache "debian-$release-$row" "${release%%-*}" sh scripts/matrix-row.sh ${MATRIX_QUICK:+--quick} "${row#qt}" \
        "${FUZZ_SECONDS:-}" "${LOOP_RECORDS:-}" >"$(logOf "$release" "$row")" 2>&1
    where=$(failedAt "$release" "$row")
    say "$release" "$row" "${where:+FAILED: }${where:-passed}"
    exit 0
fi

quick=""
if [ "${1:-}" = --quick ]; then
    quick=yes
    shift
fi
jobs=$(($(nproc) / 2))
[ "$jobs" -ge 2 ] || jobs=2
[ "$jobs" -le 6 ] || jobs=6
if [ "${1:-}" = "-j" ]; then
    jobs=${2:?matrix.sh: -j takes a number}
    shift 2
fi
releases=${1:-12 13 unstable}
majors=${2:-6 5}
i386=${3:-12 13}
[ "$i386" != - ] || i386=""
[ "$(dpkg --print-architecture)" = amd64 ] || i386=""
emulated=${4:-arm64 armhf}
i386Majors=${5:-$majors}
[ "$emulated" != - ] || emulated=""
for arch in $emulated; do
    case $arch in arm64 | armhf) ;; *)
        echo "matrix: the emulated architectures are arm64 and armhf, not '$arch'" >&2; exit 2 ;;
    esac
done

# Bad input is refused before anything is downloaded.
for release in $releases $i386; do
    case $release in 12 | 13 | unstable) ;; *)
        echo "matrix: the Debian releases are 12, 13 and unstable, not '$release'" >&2; exit 2 ;;
    esac
done
for major in $majors $i386Majors; do
    case $major in 5 | 6) ;; *)
        echo "matrix: the Qt majors are 6 and 5, not '$major'" >&2; exit 2 ;;
    esac
done
case $jobs in '' | *[!0-9]* | 0)
    echo "matrix: -j takes a whole number of rows from 1 on, not '$jobs'" >&2; exit 2 ;;
esac
[ -n "$releases" ] && [ -n "$majors" ] || { echo "matrix: no rows to run" >&2; exit 2; }

if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
    exec sudo -- env FUZZ_SECONDS="${FUZZ_SECONDS:-}" LOOP_RECORDS="${LOOP_RECORDS:-}" bash "$0" ${quick:+--quick} -j "$jobs" "$releases" "$majors" "${i386:--}" "${emulated:--}" "$i386Majors"
fi
sh scripts/install-deps.sh --only mmdebstrap git arch-test || exit 1
# The emulated rows cross-build on this machine, with its Qt 6's build tools.
if [ -n "$emulated" ]; then
    sh scripts/install-deps.sh 6 cmake qemu-user-static g++-aarch64-linux-gnu g++-arm-linux-gnueabihf || exit 1
fi

mkdir -p "$logs"
rows=()
for release in $releases; do
    for major in $majors; do
        rows+=("$release qt$major")
    done
done
for release in $i386; do
    for major in $i386Majors; do
        rows+=("$release-i386 qt$major")
    done
done
emulatedRows=()
for arch in $emulated; do
    for major in $majors; do
        emulatedRows+=("12-$arch-emulated qt$major")
    done
done

# Each row's step, whenever it changes, while the rows run.
show_steps() {
    declare -A shown=()
    local row log now
    while sleep 2; do
        for row in "${rows[@]}"; do
            log=$(logOf $row)
            now=$(grep '^=== step: ' "$log" 2>/dev/null | tail -n 1 | cut -c 11- | sed 's/ (at [0-9]*)$//')
            if [ -n "$now" ] && [ "$now" != "${shown[$row]:-}" ]; then
                shown[$row]=$now
                say $row "$now"
            fi
        done
    done
}

started=$(date +%s)
commit=$(git rev-parse --short HEAD) # what the rows clone
echo "matrix: ${#rows[@]} rows, $jobs at once; logs in $logs/"
for row in "${rows[@]}"; do : >"$(logOf $row)"; done # no step of an earlier run shows
show_steps &
stepper=$!
trap 'kill $stepper 2>/dev/null' EXIT
trap 'exit 130' INT TERM
# The emulated rows, one after another beside the others.
(
    for row in "${emulatedRows[@]}"; do
        arch=${row#12-}
        bash scripts/emulated.sh "${arch%%-*}" "${row##*qt}" 12 >"$(logOf $row)" 2>&1
        where=$(failedAt $row)
        say $row "${where:+FAILED: }${where:-passed}"
    done
) &
emulator=$!
printf '%s\n' "${rows[@]}" | MATRIX_QUICK=$quick \
    xargs -P "$jobs" -L 1 bash "$0" --row
wait "$emulator"
kill $stepper 2>/dev/null
rows+=("${emulatedRows[@]}")

# The table, from each log's result line.
fastest=""
for row in "${rows[@]}"; do
    seconds=$(sed -n 's/^=== result: .* seconds=\([0-9.]*\)$/\1/p' "$(logOf $row)")
    if [ -n "$seconds" ] && { [ -z "$fastest" ] || awk -v a="$seconds" -v b="$fastest" 'BEGIN { exit !(a < b) }'; }; then
        fastest=$seconds
    fi
done
echo
echo "| Debian | Qt | make run | tests passed/failed/skipped | fault samples intact/caught/missed/false-alarm | kinds of fault make fuzz found/of them in the catalogue | timed check s | × fastest | row | log |"
echo "|---|---|---|---|---|---:|---:|---:|---|---|"
failures=0
for row in "${rows[@]}"; do
    log=$(logOf $row)
    result=$(grep '^=== result: ' "$log" | tail -n 1)
    where=$(failedAt $row)
    field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" ${result#=== result: }"; }
    qt=$(field qt) run=$(field run) tests=$(field tests) faults=$(field faults) kinds=$(field kinds) seconds=$(field seconds)
    seconds=${seconds:--}
    ratio=-
    [ "$seconds" != - ] && [ -n "$fastest" ] && ratio=$(awk -v a="$seconds" -v b="$fastest" 'BEGIN { printf "%.1f", a / b }')
    if [ -n "$where" ]; then
        verdict="FAILED: $where"
        failures=$((failures + 1))
    else
        verdict=passed
    fi
    echo "| ${row% *} | ${qt:--} | ${run:--} | ${tests:--} | ${faults:--} | ${kinds:--} | ${seconds:--} | $ratio | $verdict | $log |"
done
elapsed=$(($(date +%s) - started))
written="" # what the run wrote besides the logs
if [ -z "$quick" ]; then
    # The sections that make cure wrote, one for each Qt, and those of the
    # maintainer's targets beside it (make bench-cost, make cure-package)
    # stay as they measured them.
    cure=$(mktemp)
    awk '/^## / { keep = index($0, "## make cure: ") == 1 || index($0, "## make cure-package") == 1 || $0 == "## make bench-cost" } keep' \
        doc/figures.md >"$cure" 2>/dev/null || true
    bash scripts/figures.sh "$logs" "$elapsed" "$commit" "${rows[@]}" >doc/figures.md
    [ ! -s "$cure" ] || { echo; cat "$cure"; } >>doc/figures.md
    rm -f "$cure"
    written="; every figure in doc/figures.md"
fi
echo
echo "matrix: ${#rows[@]} rows, $failures failed, in $elapsed s$written"
[ "$failures" -eq 0 ]
