#!/bin/sh
# make bench: what a run of s19check costs, and where the time goes. For each
# size it makes a real S-record file with scripts/make-sample.sh, then times
# s19check and three reference loops of readloop on it, interleaved and all
# pinned to one core (RUNS rounds after one of warm-up, standard output to a
# file), and measures the peak resident memory of one more run of each with
# GNU time, which also shows that the check passed. Prints the table in Markdown and writes the medians
# to DATA ("qt program lines seconds", tab-separated) for plot-cost.sh.
# Usage: time.sh BUILD-DIR RUNS DATA LINES...
set -eu

build=${1:?usage: time.sh BUILD-DIR RUNS DATA LINES...}
runs=${2:?usage: time.sh BUILD-DIR RUNS DATA LINES...}
data=${3:?usage: time.sh BUILD-DIR RUNS DATA LINES...}
shift 3
[ $# -gt 0 ] || { echo "usage: time.sh BUILD-DIR RUNS DATA LINES..." >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
. "$build/bench/build-info" # QT_VERSION, BUILD_TYPE
check=$build/s19check
readloop=$build/tools/readloop
work=$build/bench/runs
names="check read+pos read read+pos+seek"
command_of() { # NAME: the command that it names
    case $1 in
        check) echo "$check" ;;
        read+pos) echo "$readloop stream-readlineinto-pos" ;;
        read) echo "$readloop stream-readline" ;;
        read+pos+seek) echo "$readloop stream-readline-pos-seek" ;;
    esac
}
readOK=$(sh "$here/scripts/report-message.sh" readOK)

# The core every run is pinned to: the last this process may run on. All
# programs run on the same one, so that a ratio of their times compares like
# with like.
core=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')

# Every program timed in DIR, interleaved: each round runs each of them once,
# in the order of $names, after one round of warm-up, so that what the
# machine does meanwhile falls on all of them alike. Each run's wall time in
# seconds goes to DIR/NAME.times, a line each.
timed() { # DIR
    for name in $names; do : >"$1/$name.times"; done
    round=0
    while [ "$round" -le "$runs" ]; do
        for name in $names; do
            start=$(date +%s%N)
            # shellcheck disable=SC2046 # the command's words, split on purpose
            (cd "$1" && taskset -c "$core" $(command_of "$name") >"$1/timed.out") ||
                { echo "time.sh: $name failed in $1" >&2; exit 1; }
            end=$(date +%s%N)
            [ "$round" -eq 0 ] || echo $(((end - start) / 1000)) | awk '{ printf "%.6f\n", $1 / 1e6 }' >>"$1/$name.times"
        done
        round=$((round + 1))
    done
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "time.sh: $runs run(s) of each program per size, interleaved on core $core; s19check $BUILD_TYPE, Qt $QT_VERSION, $(nproc) cores, $cpu"
echo "Median wall time in seconds and peak resident memory in MiB, per whole process."
echo
printf '| lines | bytes |'
for name in $names; do printf ' %s s | %s MiB |' "$name" "$name"; done
echo ' check / read+pos | read+pos / read+pos+seek | growth exponent |'
echo '|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|'

: >"$data"
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for lines in "$@"; do
    dir=$work/$lines
    sh "$here/scripts/make-sample.sh" "$dir" "$lines" >/dev/null
    bytes=$(wc -c <"$dir/test.s19")
    # The peak memory of each program, and the check's report, from one run.
    memory=""
    for name in $names; do
        # shellcheck disable=SC2046 # the command's words, split on purpose
        (cd "$dir" && /usr/bin/time -f %M -o "$dir/$name.kib" $(command_of "$name") >"$dir/$name.out")
        memory="$memory $(cat "$dir/$name.kib")"
    done
    echoes=$(grep -c "^#" "$dir/check.out" || true)
    if [ "$(tail -n 1 "$dir/check.out")" != "$readOK" ] || [ "$echoes" -ne $((lines + 1)) ]; then
        echo "time.sh: s19check did not pass on $lines lines; see $dir/check.out" >&2
        exit 1
    fi
    timed "$dir"
    # Each program's median, fastest and slowest run in seconds.
    for name in $names; do
        sort -g "$dir/$name.times" | awk -v name="$name" '{ t[NR] = $1 }
            END { median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; print name, median, t[1], t[NR] }'
    done >"$dir/times.txt"
    echo "$lines $bytes$memory $(awk '{ printf " %s %s %s", $2, $3, $4 }' "$dir/times.txt")" >>"$rows"
    awk -v qt="$QT_VERSION" -v lines="$lines" '{ printf "%s\t%s\t%d\t%.4f\n", qt, $1, lines, $2 }' \
        "$dir/times.txt" >>"$data"
    # The row: lines, bytes, then time and memory of each program, the two
    # ratios and the growth of the check's time against the row before.
    tail -n 1 "$rows" | awk -v previous="$(tail -n 2 "$rows" | head -n 1)" -v rows="$(wc -l <"$rows")" '{
        printf "| %d | %d |", $1, $2
        for (p = 0; p < 4; ++p) printf " %.3f | %.1f |", $(7 + 3 * p), $(3 + p) / 1024
        printf " %.3f | %.1f |", $7 / $10, $10 / $16
        if (rows > 1) { split(previous, before, " "); printf " %.2f |\n", log($7 / before[7]) / log($1 / before[1]) }
        else printf " |\n"
    }'
done
awk 'NR == 1 { first = $3 } { last = $3; spread = ($9 - $8) / $7; if (spread > widest) widest = spread; sizes[NR] = $1 }
    END {
        printf "\nPeak memory of the check from %d to %d lines: %+.1f%%\n", sizes[1], sizes[NR], 100 * (last / first - 1)
        if (runs > 1)
            printf "Slowest minus fastest of %d runs of the check: up to %.1f%% of its median, the noise that a time ratio is read against\n", runs, 100 * widest
    }' runs="$runs" "$rows"
