#!/bin/sh
# Draws the cost curve of `make bench-cost` as an SVG with gnuplot: CPU
# seconds against the image's size in KiB, log-log, from the DATA file that
# check-cost.sh writes: each program under the patched library, and the check
# under stock and the control, with a slope of 1 (linear) and of 2 (the
# square) to read them against.
# Usage: plot-check-cost.sh OUT.svg DATA
set -eu

out=${1:?usage: plot-check-cost.sh OUT.svg DATA}
data=${2:?usage: plot-check-cost.sh OUT.svg DATA}
[ -s "$data" ] || { echo "plot-check-cost.sh: no data in $data" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One file per curve, "kib seconds", for gnuplot to read.
plots=""
for curve in patched:check patched:before patched:bare patched:read patched:read+pos stock:check control:check; do
    library=${curve%%:*}
    program=${curve#*:}
    file=$work/$(echo "$curve" | tr -c 'A-Za-z0-9\n' '_').dat
    awk -F '\t' -v l="$library" -v p="$program" '$1 == l && $2 == p && $4 > 0 { print $3, $4 }' "$data" >"$file"
    [ -s "$file" ] || continue
    case $program in
        check) title="s19check, $library" ;;
        before) title="s19check before, $library" ;;
        bare) title="bare QFile::readLine loop, $library" ;;
        read) title="QTextStream::readLine, $library" ;;
        read+pos) title="readLine + pos(), $library" ;;
    esac
    plots="$plots${plots:+, }'$file' using 1:2 with linespoints title '$title'"
done
# The slopes: the linear one through the patched check's largest image,
# where the start of a process weighs least, the square through stock's
# first point (else through the same).
# shellcheck disable=SC2046 # two numbers, split on purpose
set -- $(awk -F '\t' '$1 == "patched" && $2 == "check" && $4 > 0 { k = $3; s = $4 } END { print k, s }' "$data")
plots="$plots, $2 * (x / $1) with lines dashtype 3 lw 1.5 lc 'dark-gray' title 'slope 1 (linear)'"
# shellcheck disable=SC2046 # two numbers, split on purpose
set -- $(awk -F '\t' -v k="$1" -v s="$2" '$1 == "stock" && $2 == "check" && $4 > 0 { k = $3; s = $4; exit } END { print k, s }' "$data")
plots="$plots, $2 * (x / $1) ** 2 with lines dashtype 2 lw 1.5 lc 'dark-gray' title 'slope 2 (the square)'"
range=$(awk -F '\t' 'NR == 1 || $3 < lo { lo = $3 } NR == 1 || $3 > hi { hi = $3 } END { print lo / 2 ":" hi * 2 }' "$data")
yrange=$(awk -F '\t' '$4 > 0 && (lo == "" || $4 < lo) { lo = $4 } $4 > hi { hi = $4 } END { print lo / 2 ":" hi * 2 }' "$data")

gnuplot <<GNUPLOT
set terminal svg size 800,520 dynamic font 'sans,12' background '#ffffff'
set output '$out'
set title 'What a check costs: CPU seconds against the image size'
set xlabel 'image size, KiB (64 S3 records a KiB)'
set ylabel 'CPU seconds, median of interleaved rounds'
set logscale xy
set xrange [$range]
set yrange [$yrange]
set grid
set key bottom right
plot $plots
GNUPLOT
echo "plot-check-cost.sh: wrote $out"
