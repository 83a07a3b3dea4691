# Sourced by the scripts that time programs (bench/reader-cost.sh,
# scripts/cure.sh), which set work to a scratch folder of their own.
# cpu COMMAND... runs the command on processor $core, the first that this
# shell may run on, its output dropped, and prints its CPU seconds, user and
# system, to the millisecond; median prints the median of the numbers on
# its input, one a line.
# shellcheck shell=bash
core=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //; s/[,-].*//')
cpu() {
    local TIMEFORMAT='%3U %3S'
    # shellcheck disable=SC2154 # work: the caller's scratch folder
    { time taskset -c "$core" "$@" >/dev/null; } 2>"$work/time"
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
