#!/bin/sh
# Draws the cost curve of `make bench` as an SVG with gnuplot: seconds
# against records, log-log, from the data files that time.sh writes
# (one per Qt version): the check for every Qt version given, and for the
# first one also the read-and-query loop, the read-only loop and the
# read-query-seek loop, with a slope of 2 (the square) and of 1 (linear) to
# read them against.
# Usage: plot-cost.sh OUT.svg DATA...
set -eu

out=${1:?usage: plot-cost.sh OUT.svg DATA...}
shift
[ $# -gt 0 ] || { echo "usage: plot-cost.sh OUT.svg DATA..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One file per curve, "lines seconds", for gnuplot to read.
plots=""
first=1
for data in "$@"; do
    [ -s "$data" ] || { echo "plot-cost.sh: no data in $data" >&2; exit 1; }
    qt=$(cut -f1 "$data" | head -n 1)
    for program in check read+pos read read+pos+seek; do
        [ "$program" = check ] || [ "$first" = 1 ] || continue
        curve=$work/$(printf '%s-%s' "$qt" "$program" | tr -c 'A-Za-z0-9.\n' '_').dat
        awk -F '\t' -v p="$program" '$2 == p { print $3, $4 }' "$data" >"$curve"
        title="$program, Qt $qt"
        [ "$program" = check ] && title="s19check, Qt $qt"
        plots="$plots${plots:+, }'$curve' using 1:2 with linespoints title '$title'"
    done
    first=0
done
# The slopes, starting a little below the first check's first point, so that
# they run beside the curves instead of on them.
# shellcheck disable=SC2046 # two numbers, split on purpose
set -- $(awk -F '\t' '$2 == "check" { print $3, $4 / 4; exit }' "$1")
plots="$plots, $2 * (x / $1) ** 2 with lines dashtype 2 lw 1.5 lc 'dark-gray' title 'slope 2 (the square)'"
plots="$plots, $2 * (x / $1) with lines dashtype 3 lw 1.5 lc 'dark-gray' title 'slope 1 (linear)'"

gnuplot <<GNUPLOT
set terminal svg size 800,520 dynamic font 'sans,12' background '#ffffff'
set output '$out'
set title 'What a check costs: seconds against data records'
set xlabel 'data records in test.s19'
set ylabel 'seconds per run (median)'
set logscale xy
set xrange [200:5000]
set xtics (250, 500, 1000, 2000, 4000)
set grid
set key top left
plot $plots
GNUPLOT
echo "plot-cost.sh: wrote $out"
