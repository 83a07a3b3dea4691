#!/usr/bin/env bash
# Writes, on standard output, doc/figures.md: every figure that one make
# matrix run measured, from the rows' logs in LOGDIR, with the date, the
# machine and the commit: the Qt versions table, what the first run installed
# and how long it and make test took, what make fuzz found and how soon, the
# make loops tables, and what a check costs (make bench, bench-instructions,
# bench-fill). make matrix runs it at its end.
# Usage: figures.sh LOGDIR SECONDS COMMIT ROW...
#   a ROW is "RELEASE qtMAJOR", RELEASE such as 12, 12-i386, or
#   12-arm64-emulated for a row of make emulated, which has only the
#   catalogue's verdicts
set -uo pipefail

logs=${1:?usage: figures.sh LOGDIR SECONDS COMMIT ROW...}
seconds=${2:?usage: figures.sh LOGDIR SECONDS COMMIT ROW...}
commit=${3:?usage: figures.sh LOGDIR SECONDS COMMIT ROW...}
shift 3
logOf() { echo "$logs/debian-$1-$2.log"; }
host=$(dpkg --print-architecture)
# A row's release and architecture: "12" or "12-i386".
releaseOf() { echo "${1%%-*}"; }
archOf() {
    case $1 in
        *-emulated) local arch=${1#*-}; echo "${arch%-emulated}, under qemu-user" ;;
        *-*) echo "${1#*-}" ;;
        *) echo "$host" ;;
    esac
}
field() {
    local value
    value=$(sed -n "s/^=== result:.* $2=\([^ ]*\).*/\1/p" "$1" | tail -n 1)
    echo "${value:--}"
}
# The rows of make matrix, without those of make emulated.
all=("$@")
set --
for row in "${all[@]}"; do
    case ${row% *} in *-emulated) ;; *) set -- "$@" "$row" ;; esac
done
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
# What the rows measured on, as matrix-row.sh names it in each log ("a,b"
# lists shown "a, b"); the rows of one run share it.
firstLog=$(logOf ${1:-none none})
parameter() {
    sed -n "s/^=== parameters:.* $1=\([^ ]*\).*/\1/p" "$firstLog" 2>/dev/null | head -n 1 | sed 's/,/, /g'
}
checkRecords=$(parameter check-records)
# ROW NAME HEADING: the lines of the tab-separated table that the row's log
# holds between "=== NAME:" and "=== end of NAME", from its header line
# (which starts HEADING and a tab) on, the header left out.
tableOf() {
    local row=$1
    sed -n "/^=== $2:\$/,/^=== end of $2\$/p" "$(logOf $row)" | sed -n "/^$3\t/,\$p" | sed '1d;$d'
}
# FIRST RULE ALIGN ROW...: a heading line of FIRST and a column for each row,
# and the rule under it, RULE for the first columns and ALIGN for each row's.
headings() {
    local header=$1 rule=$2 align=$3 row
    shift 3
    for row in "$@"; do
        header="$header $(releaseOf ${row% *}) $(archOf ${row% *}) $(field "$(logOf $row)" qt) |"
        rule="$rule$align|"
    done
    echo "$header"
    echo "$rule"
}

echo "# Measured figures"
echo
echo "Written by \`make matrix\` (\`scripts/figures.sh\`) on $(date -u +%Y-%m-%d), at commit"
echo "$commit, on $(nproc) cores of ${cpu:-an unknown processor}, the ${#all[@]} rows"
echo "side by side, in $seconds s. Not edited by hand: a new \`make matrix\` writes it anew."
echo "The rows share the machine, so the times are higher than a run alone takes."

echo
echo "## Qt versions"
echo
echo "What the README tells a new user, in a fresh minimal root of each release: the"
echo "tests' cases, what \`make faults\` says of the catalogue, the kinds of fault"
echo "\`make fuzz\` found and how many of them the catalogue holds, and one check of a"
echo "$checkRecords-record objcopy file. The rows under qemu-user are \`make emulated\`'s: the"
echo "check and \`s19faults\` cross-built and judged on the catalogue, nothing else."
echo
echo "| Debian | architecture | Qt | make run | tests passed/failed/skipped | fault samples intact/caught/missed/false-alarm | kinds found/in the catalogue | $checkRecords-record check, s |"
echo "|---|---|---|---|---|---|---:|---:|"
for row in "${all[@]}"; do
    log=$(logOf $row)
    echo "| $(releaseOf ${row% *}) | $(archOf ${row% *}) | $(field "$log" qt) | $(field "$log" run) | $(field "$log" tests) | $(field "$log" faults) | $(field "$log" kinds) | $(field "$log" seconds) |"
done

echo
echo "## First run"
echo
echo "What the README's first command (\`apt-get install git make\`) and then the first"
echo "\`make run\` installed, and how long \`make run\` and \`make test\` took. Downloads"
echo "came from the cache of an earlier run, so the times leave them out."
echo
echo "| Debian | architecture | Qt | git and make: packages | download, MB | on disk, MB | make run: packages | download, MB | on disk, MB | make run, s | make test, s |"
echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for row in "$@"; do
    log=$(logOf $row)
    # The apt figures of one step, and how long each step took.
    awk -v release="$(releaseOf ${row% *}) | $(archOf ${row% *})" -v qt="$(field "$log" qt)" '
        function mb(value, unit) { return unit == "kB" ? value / 1000 : unit == "GB" ? value * 1000 : unit == "B" ? value / 1e6 : value }
        /^=== step: / { step = $0; sub(/^=== step: /, "", step); at = step; sub(/.*\(at /, "", at); sub(/\)$/, "", at); sub(/ \(at [0-9]*\)$/, "", step)
                        if (last != "") took[last] = at - start; last = step; start = at }
        / newly installed, / { packages[step] += $3 }
        # "Need to get 0 B/163 MB": what was fetched of the whole; the whole counts.
        /^Need to get / { line = $0; sub(/^Need to get /, "", line); sub(/ of archives.*/, "", line)
                          n = split(line, parts, "/"); split(parts[n], size, " "); download[step] += mb(size[1], size[2]) }
        /^After this operation, .* of additional disk space/ { disk[step] += mb($4, $5) }
        END {
            printf "| %s | %s | %d | %.0f | %.0f | %d | %.0f | %.0f | %s | %s |\n", release, qt,
                packages["install git and make"], download["install git and make"], disk["install git and make"],
                packages["make run"], download["make run"], disk["make run"],
                ("make run" in took) ? took["make run"] : "-", ("make test" in took) ? took["make test"] : "-"
        }' "$log"
done

echo
echo "## make fuzz"
echo
echo "The seconds after which each row's search first found each kind of fault (\`-\`: not"
echo "found), its inputs per second, all its processes together, and the length limit"
echo "its processes had grown to by the end (longer inputs run slower; several: each)."
echo
headings "| kind |" "|---|" "---:" "$@"
for row in "$@"; do
    # fuzzfindings' kinds.tsv: kind, sample, seconds, samples.
    tableOf "$row" kinds kind | awk -F'\t' -v row="$row" '{ print $1 "\t" row "\t" $3 }'
done | sort | awk -F'\t' -v rows="$(printf '%s\t' "$@")" '
    BEGIN { n = split(rows, order, "\t") - 1 }
    { after[$1, $2] = $3; kinds[$1] = 1 }
    END {
        for (kind in kinds) {
            shown = kind; gsub(/\|/, "\\|", shown)
            line = "| " shown " |"
            for (i = 1; i <= n; ++i) line = line " " ((kind, order[i]) in after ? after[kind, order[i]] : "-") " |"
            print line
        }
    }' | sort
line="| inputs per second |"
limits="| length limit at the end, bytes |"
for row in "$@"; do
    runs=$(sed -n 's/^fuzz-[0-9]*\.log: Done \([0-9]*\) runs in \([0-9]*\) second.*/&/p' "$(logOf $row)")
    rate=$(printf '%s\n' "$runs" | sed -n 's/.*Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 \2/p' |
        awk '{ runs += $1; time = $2 } END { if (time > 0) printf "%.0f", runs / time; else printf "-" }')
    limit=$(printf '%s\n' "$runs" | sed -n 's/.*length limit \([0-9]*\) bytes.*/\1/p' | sort -n | uniq |
        paste -sd '/' -)
    line="$line $rate |"
    limits="$limits ${limit:--} |"
done
echo "$line"
echo "$limits"

# section NAME TITLE TEXT FROM: each row's output of NAME under a heading,
# from its first line that matches FROM (past the build's own output).
section() {
    echo
    echo "## $2"
    echo
    echo "$3"
    for row in "${rows[@]}"; do
        echo
        echo "Debian $(releaseOf ${row% *}), $(archOf ${row% *}), Qt $(field "$(logOf $row)" qt):"
        echo
        # The tool's own output, without the commands that make echoes after it.
        sed -n "/^=== $1:\$/,/^=== end of $1\$/p" "$(logOf $row)" | sed '1d;$d' | sed -n "/$4/,\$p" |
            grep -v '^sh \|^plot-cost.sh: '
    done
}
rows=("$@")
# The loops' table of each row (make loops --tsv: loop, calls, files, lines
# wrong, positions wrong, large ms, small ms, exponent), as one table.
loopsOf() { tableOf "$1" loops loop; }
echo
echo "## make loops"
echo
echo "Every reading loop judged on the catalogue, a CRLF copy of each sample and a"
echo "clean file, and timed on clean files of $(parameter loop-records) records. Each cell: on how many"
echo "files the loop got a line wrong / a position wrong (\`-\`: it reports none), and"
echo "the growth exponent of its time from the shorter file to the longer."
echo
headings "| loop | what it calls |" "|---|---|" "---" "$@"
loopsOf "$1" | while IFS="$(printf '\t')" read -r loop calls _; do
    line="| \`$loop\` | $calls |"
    for row in "$@"; do
        line="$line $(loopsOf "$row" | awk -F'\t' -v loop="$loop" '$1 == loop { printf "%s / %s, %s", $4, $5, $8; found = 1 } END { if (!found) printf "-" }') |"
    done
    echo "$line"
done
files=$(loopsOf "$1" | head -n 1 | cut -f 3)
echo
echo "Of ${files:--} files in each row."
section bench "make bench" "What a check costs against the bare loops (\`bench/README.md\` says what each column is), on files of $(parameter bench-sizes) records, $(parameter bench-runs) run(s) of each program per size." '^| lines'
section instructions "make bench-instructions" "Instructions counted by callgrind for a $(parameter instruction-lines)-record file: the check, the check drawing its status line, and the bare read-and-query loop." '^| lines'
section fill "make bench-fill" "The stack fills of the stream's refill and what they cost a check." '^Qt '

echo
echo "## make emulated"
for row in "${all[@]}"; do
    case ${row% *} in *-emulated) ;; *) continue ;; esac
    echo
    sed -n '/ the catalogue.s verdicts$/,/^=== result/p' "$(logOf $row)" | sed '$d'
done
