#!/usr/bin/env bash
# make cure: holds Qt Core with the project's patch (patches/) to everything
# the project knows of the stream's faults, beside the library as Debian
# ships it (stock) and the same source rebuilt as Debian builds it without
# the patch (control), which must be stock again. In order: the exported
# symbols (a list each, which must be the same); Qt's own tests of the
# string conversions (tst_QStringConverter, tst_QString, built from the
# source against the installed Qt Test), every case's outcome under each
# library, which must be the same; programs of Qt Gui and Widgets (the
# project's tests/cure/guiprogram, offscreen, and Debian's qsb), which must
# start and do under the patched library what they do under stock; the
# differential of the stream's whole reading interface
# (scripts/stream-differential.sh, where it exists) and the step-by-step
# check of the patch series (scripts/series-check.sh, where it exists); the
# catalogue (s19faults on sample/faults, a column each); the tests (under
# the patched library, the known library faults pass and nothing fails); a
# search of SECONDS from nothing against the patched library (it must keep
# nothing); a differential run over that search's corpus and the catalogue
# (wherever stock reads a file right, the patched library reads it the
# same); plain reading without queries (CPU time of a readLine loop and of
# readAll() on a 16 MiB file, and the peak memory of a readLine and pos()
# loop over one line of 20 MiB, patched against control, the median of RUNS
# interleaved rounds on one processor, each within 1.05 times); and what
# the check costs on images of KIB KiB (stock and control only on
# STOCK-KIB: they take hours on a MiB).
# Writes the figures as Markdown to OUT, a section headed "## make cure: Qt
# VERSION" that ends saying whether all of it holds and what does not, and
# on standard output a line for each step, then the figures; exits 1 when
# any of it does not hold, and at once, with the reason and without OUT,
# when a test or program cannot be built or does not start under a library.
# Usage: cure.sh BUILD-DIR BENCH-DIR QT-DIR OUT SECONDS JOBS RUNS "KIB..." "STOCK-KIB..."
#   BUILD-DIR  the tests, the tools and the fuzz target (BUILD-DIR/fuzz/build);
#              the programs of tests/cure are built in BUILD-DIR/cure/programs,
#              and the symbol lists and test outcomes kept in BUILD-DIR/cure
#   BENCH-DIR  the check and bareloop built in Release
#   QT-DIR     what patched-qt.sh built: source/, libdir, and control/ and
#              patched/ with the library in the folder that libdir names
set -euo pipefail

usage="usage: cure.sh BUILD-DIR BENCH-DIR QT-DIR OUT SECONDS JOBS RUNS \"KIB...\" \"STOCK-KIB...\""
[ $# -eq 9 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "$1" && pwd)
bench=$(cd "$2" && pwd)
qt=$(cd "$3" && pwd)
out=$4
seconds=$5
jobs=$6
runs=$7
read -r -a sizes <<<"$8"
read -r -a stockSizes <<<"$9"
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
complete=""
trap 'rm -rf "$work"; [ -n "$complete" ] || rm -f "$out"' EXIT # a run that ended part way leaves no half table
trap 'exit 130' INT
trap 'exit 143' TERM
libraries=(stock control patched)
status=0
reasons=()
broken() { echo "cure.sh: $*" >&2; status=1; reasons+=("$*"); }
stop() { echo "cure.sh: $*" >&2; exit 1; }
[ -s "$qt/libdir" ] && [ -f "$qt/source/.version" ] || stop "$qt is not what patched-qt.sh builds (no libdir or source/.version)"
libsub=$(cat "$qt/libdir")
controlLib=$qt/control/$libsub
patchedLib=$qt/patched/$libsub
kept=$build/cure
mkdir -p "$kept"

# What env is given to put each library's Qt Core in front; on LIBRARY
# COMMAND... runs the command so.
stockEnv=(-u LD_LIBRARY_PATH -u S19CHECK_QT)
controlEnv=(-u S19CHECK_QT "LD_LIBRARY_PATH=$controlLib")
patchedEnv=("LD_LIBRARY_PATH=$patchedLib" S19CHECK_QT=patched)
on() {
    local -n vars=$1Env
    shift
    env "${vars[@]}" "$@"
}
for library in control patched; do
    loaded=$(on "$library" ldd "$bench/s19check" | sed -n 's/.*libQt6Core.so.6 => \([^ ]*\).*/\1/p')
    [ "$loaded" = "$qt/$library/$libsub/libQt6Core.so.6" ] ||
        stop "the check loads ${loaded:-no libQt6Core.so.6}, not the $library library of $qt"
done
version=$(basename "$qt")
built=$(cat "$qt/source/.version")
line=$(echo "$version" | cut -d . -f 1,2)
intact="intact intact true intact"

{
    echo "## make cure: Qt $version"
    echo
    echo "Written by \`make cure\` (\`scripts/cure.sh\`) on $(date -u +%Y-%m-%d), at commit $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown),"
    echo "on $(. /etc/os-release && echo "$PRETTY_NAME"), $(nproc) processor(s) of $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1): Qt $version as Debian ships it"
    if [ "$built" != "$version" ]; then
        echo "(stock), the source of $built rebuilt by \`make patched-qt\` as its \`debian/rules\` configures it (control: the archive has no source of $version, and $built is its nearest revision of the line), and the same with \`patches/qt$line.diff\` (patched)."
    else
        echo "(stock), its source rebuilt by \`make patched-qt\` as its \`debian/rules\` configures it (control), and the same with \`patches/qt$line.diff\` (patched)."
    fi
    echo "Qt Core alone is built, with the installed Qt's moc and build tools; $(sed -n 's/.*Qt Core alone: turned off /turned off, as features of other modules: /p' "$qt/configure.summary" 2>/dev/null || echo "the other modules turned off")."
} >"$out"

# The exported symbols, names with their versions: a list each, kept in
# BUILD-DIR/cure/symbols, and the differences from stock's.
echo "== the exported symbols"
mkdir -p "$kept/symbols"
stockCore=$(readlink -f "$(pkg-config --variable=libdir Qt6Core)/libQt6Core.so.6")
for library in "${libraries[@]}"; do
    case $library in
        stock) file=$stockCore ;;
        *) file=$qt/$library/$libsub/libQt6Core.so.6 ;;
    esac
    nm -D --defined-only --with-symbol-versions "$file" | awk '{ print $NF }' | sort -u >"$kept/symbols/$library" ||
        stop "cannot list the symbols of $file"
done
{
    echo
    echo "### Exported symbols"
    echo
    echo "\`nm -D --defined-only --with-symbol-versions\` of each \`libQt6Core.so.6\`, the names with their versions (the lists: \`$kept/symbols/\`):"
    echo
    echo "| library | symbols | versions | SHA-256 of the list | differences from stock |"
    echo "|---|---:|---|---|---:|"
    for library in "${libraries[@]}"; do
        echo "| $library | $(wc -l <"$kept/symbols/$library") | $(sed -n 's/.*@@*//p' "$kept/symbols/$library" | sort | uniq -c | awk '{ printf "%s%s %s", n++ ? ", " : "", $2, $1 }') | $(sha256sum <"$kept/symbols/$library" | cut -c 1-16) | $(diff "$kept/symbols/stock" "$kept/symbols/$library" | grep -c '^[<>]' || true) |"
    done
} >>"$out"
for library in control patched; do
    if ! cmp -s "$kept/symbols/stock" "$kept/symbols/$library"; then
        diff "$kept/symbols/stock" "$kept/symbols/$library" | grep '^[<>]' | head -n 20 | sed 's/^/    /' >>"$out" || true
        broken "the $library library exports otherwise than stock"
    fi
done

# The programs of tests/cure, against the installed Qt 6: a test that
# cannot be built stops make cure.
echo "== Qt's string tests and the programs of tests/cure"
programs=$kept/programs
cmake -S "$top/tests/cure" -B "$programs" -DCMAKE_BUILD_TYPE=Release "-DQT_SOURCE=$qt/source" >"$kept/programs.log" 2>&1 &&
    cmake --build "$programs" --parallel >>"$kept/programs.log" 2>&1 ||
    { tail -n 30 "$kept/programs.log" >&2; stop "cannot build Qt's string tests and the programs of tests/cure from $qt/source"; }

# Qt's own tests: every case's outcome under each library ("OUTCOME<TAB>case",
# in the order Qt's run gives them, kept in BUILD-DIR/cure/qt-tests/TEST.LIBRARY),
# the totals, and the cases whose outcome differs.
qtTests=(tst_qstringconverter tst_qstring)
mkdir -p "$kept/qt-tests"
for library in "${libraries[@]}"; do
    case $library in
        stock) lib=- ;;
        *) lib=$qt/$library/$libsub ;;
    esac
    bash "$top/scripts/qt-string-tests.sh" "$programs" "$lib" "$work/qt-tests.$library" >"$work/qt-tests.$library.log" 2>&1 ||
        stop "Qt's string tests do not run under the $library library: $(cat "$work/qt-tests.$library.log")"
    for test in "${qtTests[@]}"; do
        cp "$work/qt-tests.$library/$test" "$kept/qt-tests/$test.$library"
        cp "$work/qt-tests.$library/$test.txt" "$kept/qt-tests/$test.$library.txt"
    done
done
{
    echo
    echo "### Qt's own tests of the string conversions"
    echo
    echo "Built from \`tests/auto/corelib/text\` of the source against the installed Qt Test (\`tests/cure\`), and run under each library; every case's outcome is kept in \`$kept/qt-tests/\`."
    echo
    echo "| test | library | passed | failed | skipped | expected failures | unexpected passes | Qt's totals |"
    echo "|---|---|---:|---:|---:|---:|---:|---|"
    for test in "${qtTests[@]}"; do
        for library in "${libraries[@]}"; do
            f=$kept/qt-tests/$test.$library
            echo "| $test | $library | $(grep -c '^PASS' "$f" || true) | $(grep -c '^FAIL!' "$f" || true) | $(grep -c '^SKIP' "$f" || true) | $(grep -c '^XFAIL' "$f" || true) | $(grep -c '^XPASS' "$f" || true) | $(sed -n 's/^Totals: \([^,]*, [^,]*, [^,]*\),.*/\1/p' "$kept/qt-tests/$test.$library.txt") |"
        done
    done
    echo
    for test in "${qtTests[@]}"; do
        for pair in stock:control control:patched; do
            a=${pair%:*}
            b=${pair#*:}
            n=$(diff "$kept/qt-tests/$test.$a" "$kept/qt-tests/$test.$b" | grep -c '^[<>]' || true)
            echo "- $test, $a against $b: $( [ "$n" = 0 ] && echo "every case the same" || echo "$n outcome line(s) differ:")"
            diff "$kept/qt-tests/$test.$a" "$kept/qt-tests/$test.$b" | grep '^[<>]' | head -n 20 | sed 's/^</    - '"$a"':/; s/^>/    - '"$b"':/' || true
        done
    done
} >>"$out"
for test in "${qtTests[@]}"; do
    if grep -q '^FAIL!' "$kept/qt-tests/$test.stock"; then broken "$test fails under stock"; fi
    for library in control patched; do
        cmp -s "$kept/qt-tests/$test.stock" "$kept/qt-tests/$test.$library" || broken "$test's outcomes under the $library library differ from stock's"
    done
done

# Programs of Qt Gui and Widgets: the project's guiprogram, offscreen, on
# the bundled sample, and Debian's qsb (qt6-shader-baker, which links Qt Gui),
# compiling a shader for every target it has; under each library each must
# start, end with status 0 and give what it gives under stock. One that does
# not start under a library stops make cure.
echo "== programs of Qt Gui and Widgets"
qsb=/usr/lib/qt6/bin/qsb
[ -x "$qsb" ] || stop "no $qsb (qt6-shader-baker), the program of Debian's that links Qt Gui that make cure runs"
grep -q 'libQt6Gui\.so\.6' <<<"$(ldd "$qsb")" || stop "$qsb does not link libQt6Gui.so.6"
qsbPackage=$(dpkg-query -S "$qsb" 2>/dev/null | cut -d : -f 1)
qsbPackage="$qsbPackage $(dpkg-query -W -f '${Version}' "$qsbPackage" 2>/dev/null)"
printf '%s\n' '#version 440' 'layout(location = 0) in vec2 position;' 'layout(location = 0) out vec4 fragColor;' \
    'void main() { fragColor = vec4(position, 0.5, 1.0); }' >"$work/shader.frag"
for library in "${libraries[@]}"; do
    on "$library" env QT_QPA_PLATFORM=offscreen "$programs/guiprogram" "$top/sample/test.s19" >"$work/gui.$library" 2>"$work/gui.$library.err" ||
        stop "guiprogram does not run under the $library library (status $?): $(head -n 3 "$work/gui.$library.err" | tr '\n' ' ')"
    on "$library" env QT_HASH_SEED=0 "$qsb" --glsl '100 es,120,150' --hlsl 50 --msl 12 -o "$work/shader.$library.qsb" "$work/shader.frag" \
        >"$work/qsb.$library" 2>&1 &&
        on "$library" env QT_HASH_SEED=0 "$qsb" --dump "$work/shader.$library.qsb" >>"$work/qsb.$library" 2>&1 ||
        stop "qsb does not run under the $library library: $(head -n 3 "$work/qsb.$library" | tr '\n' ' ')"
    grep -q "libQt6Core.so.6 => $( [ "$library" = stock ] && echo "[^ ]*" || echo "$qt/$library/$libsub")/libQt6Core" <<<"$(on "$library" ldd "$qsb")" ||
        stop "qsb does not load the $library library's Qt Core"
done
{
    echo
    echo "### Programs of Qt Gui and Widgets"
    echo
    echo "| program | library | status | what it did | the same as stock |"
    echo "|---|---|---|---|---|"
    for library in "${libraries[@]}"; do
        echo "| \`tests/cure/guiprogram\` (QApplication, offscreen, a widget painted into an image, \`sample/test.s19\` read through QTextStream) | $library | 0 | $(cat "$work/gui.$library") | $(cmp -s "$work/gui.stock" "$work/gui.$library" && echo yes || echo NO) |"
    done
    for library in "${libraries[@]}"; do
        echo "| Debian's \`qsb\` ($qsbPackage, links \`libQt6Gui.so.6\`), a shader for GLSL, HLSL, MSL and SPIR-V, and its dump | $library | 0 | $(wc -c <"$work/shader.$library.qsb") bytes, dump of $(grep -c . "$work/qsb.$library") lines | $(cmp -s "$work/shader.stock.qsb" "$work/shader.$library.qsb" && cmp -s "$work/qsb.stock" "$work/qsb.$library" && echo yes || echo NO) |"
    done
} >>"$out"
for library in control patched; do
    cmp -s "$work/gui.stock" "$work/gui.$library" || broken "guiprogram does otherwise under the $library library than under stock"
    cmp -s "$work/shader.stock.qsb" "$work/shader.$library.qsb" && cmp -s "$work/qsb.stock" "$work/qsb.$library" ||
        broken "qsb does otherwise under the $library library than under stock"
done

# The differential of QTextStream's whole reading interface, patched
# against control, where its script is there: its Markdown goes into the
# figures, and its failure is make cure's.
echo "== the differential of the stream's reading interface"
if [ -f "$top/scripts/stream-differential.sh" ]; then
    # 0: the patched library is wrong in no case where the two differ; 1: it
    # is in some (the table says where); 2: the run failed.
    differential=0
    (cd "$top" && STREAMDIFF=$build/tools/streamdiff bash scripts/stream-differential.sh "$controlLib" "$patchedLib") \
        >"$work/differential.md" 2>"$work/differential.err" || differential=$?
    [ "$differential" -le 1 ] || stop "the differential of the stream's reading interface did not run: $(tail -n 3 "$work/differential.err" | tr '\n' ' ')"
    [ "$differential" = 0 ] || broken "the differential of the stream's reading interface finds cases where the patched library is wrong: $(tail -n 1 "$work/differential.err")"
    { echo; echo "### The differential of the stream's reading interface"; echo; cat "$work/differential.md"; echo; tail -n 1 "$work/differential.err"; } >>"$out"
else
    echo "(no scripts/stream-differential.sh in this tree: left out)"
fi

# The patch series, step by step, where its check is there.
if [ -f "$top/scripts/series-check.sh" ]; then
    echo "== the series, step by step"
    bash "$top/scripts/series-check.sh" "$build" "$qt" "$work/series.md" || broken "the series does not hold step by step"
    [ ! -f "$work/series.md" ] || cat "$work/series.md" >>"$out" # none when it stops before its first step
fi

# The catalogue: what s19faults says of each sample, a column each.
echo "== the catalogue"
for library in "${libraries[@]}"; do
    on "$library" "$build/tools/s19faults" --tsv "$top/sample/faults" >"$work/$library.tsv" ||
        [ $? = 1 ] || broken "s19faults failed on the $library library"
    awk -F '\t' 'NR > 1 { print $2 " " $3 " " $4 " " $5 }' "$work/$library.tsv" >"$work/$library.fields"
done
samples=$(($(wc -l <"$work/stock.tsv") - 1))
differ=$(paste -d '|' "$work/stock.fields" "$work/control.fields" | awk -F '|' '$1 != $2' | wc -l)
notIntact=$(grep -cvx "$intact" "$work/patched.fields" || true)
{
    echo
    echo "### The catalogue"
    echo
    echo "What \`s19faults\` says of each sample (plain, queried, positions, verdict):"
    echo
    echo "| sample | stock | control | patched |"
    echo "|---|---|---|---|"
    awk -F '\t' 'NR > 1 { print $1 }' "$work/stock.tsv" | xargs -n 1 basename |
        paste -d '\t' - "$work/stock.fields" "$work/control.fields" "$work/patched.fields" |
        awk -F '\t' '{ print "| " $1 " | " $2 " | " $3 " | " $4 " |" }'
    echo
    echo "The control reads $((samples - differ)) of $samples samples as stock does; the patched library reads $((samples - notIntact)) of $samples intact."
} >>"$out"
[ "$differ" = 0 ] || broken "the control reads $differ sample(s) otherwise than stock"
[ "$notIntact" = 0 ] || broken "the patched library reads $notIntact sample(s) otherwise than intact"

# The tests: the known library faults of stock, and what fails elsewhere.
echo "== make test, three times"
for library in "${libraries[@]}"; do
    on "$library" ctest --test-dir "$build" -j "$(nproc)" --output-junit "$work/$library.xml" \
        --test-output-size-passed 10485760 --test-output-size-failed 10485760 >"$work/$library.ctest" 2>&1 || true
    sh "$top/scripts/test-totals.sh" "$work/$library.xml" | head -n 1 >"$work/$library.totals" || true
    sh "$top/scripts/junit-cases.sh" "$work/$library.xml" >"$work/$library.cases"
    echo "$library: $(cat "$work/$library.totals")"
done
cmp -s "$work/stock.cases" "$work/control.cases" || broken "the tests under the control differ from stock's: $(diff "$work/stock.cases" "$work/control.cases" | grep '^[<>]' | head -n 3 | tr '\n' ' ')"
grep -q ' 0 failed' "$work/stock.totals" || broken "the tests fail under stock: $(cat "$work/stock.totals")"
sh "$top/scripts/faults-mended.sh" "$work/stock.xml" "$work/patched.xml" >"$work/mended" || broken "$(cat "$work/mended")"
{
    echo
    echo "### make test"
    echo
    echo "| library | totals |"
    echo "|---|---|"
    for library in "${libraries[@]}"; do echo "| $library | $(cat "$work/$library.totals") |"; done
    echo
    echo "$(head -n 1 "$work/mended"). Under it, these cases skip, saying why:"
    echo
    grep '^SKIP' "$work/patched.cases" | cut -f 2 | grep -vxF -f <(grep '^SKIP' "$work/stock.cases" | cut -f 2) |
        sed 's/^/- /' || echo "- none"
} >>"$out"

# The search, from nothing, in a folder of its own beside make fuzz's.
echo "== a search of $seconds s against the patched library"
search=$build/cure/fuzz
mkdir -p "$search"
ln -sfn "$build/fuzz/build" "$search/build"
on patched sh "$top/scripts/fuzz.sh" "$search" "$seconds" "$jobs" >"$work/search.log" 2>&1 || broken "the search failed: $(tail -n 3 "$work/search.log" | tr '\n' ' ')"
kept=$(sed -n 's/^Shrinking \([0-9]*\) kept input(s)$/\1/p' "$work/search.log")
runsDone=$(sed -n 's/.*Done \([0-9]*\) runs.*/\1/p' "$work/search.log" | awk '{ n += $1 } END { print n + 0 }')
[ "${kept:-x}" = 0 ] || broken "the search against the patched library kept ${kept:-an unknown number of} input(s)"
{
    echo
    echo "### The search"
    echo
    echo "\`make fuzz\`'s target against the patched library, from an empty corpus, for $seconds s in $jobs process(es): $runsDone runs, ${kept:-?} input(s) kept, $(find "$search/corpus" -type f | wc -l) in the corpus at its end."
} >>"$out"

# The differential run: the files that the corpus stands for, and the samples.
echo "== the differential run"
mkdir -p "$work/files"
"$build/tools/fuzzfindings" --files "$search/corpus" "$work/files"
# LIBRARY: s19faults --no-check on every file, as many at once as there are
# processors, its rows sorted by file.
judged() {
    find "$work/files" "$top/sample/faults" -name '*.s19' -print0 | sort -z |
        on "$1" xargs -0 -P "$(nproc)" -n 32 "$build/tools/s19faults" --tsv --no-check 2>>"$work/judged.err" |
        grep -v "^file$(printf '\t')" | sort || true
}
judged stock >"$work/stock.diff.tsv"
judged patched >"$work/patched.diff.tsv"
files=$(find "$work/files" "$top/sample/faults" -name '*.s19' | wc -l)
# Stock may give no verdict on a file (a stream that never ends, past the
# reading's bound); the patched library must give one on every file.
[ "$(wc -l <"$work/patched.diff.tsv")" = "$files" ] ||
    broken "s19faults did not judge every file on the patched library: $(head -n 3 "$work/judged.err" | tr '\n' ' ')"
unjudged=$((files - $(wc -l <"$work/stock.diff.tsv")))
read -r right same patchedIntact < <(join -t "$(printf '\t')" -a 2 -e - -o 0,1.2,1.3,1.4,1.5,2.2,2.3,2.4,2.5 \
    "$work/stock.diff.tsv" "$work/patched.diff.tsv" | awk -F '\t' -v intact="$intact" '
    {
        stock = $2 " " $3 " " $4 " " $5; patched = $6 " " $7 " " $8 " " $9
        if (stock == intact) { ++right; if (patched == stock) ++same }
        if (patched == intact) ++patchedIntact
    }
    END { print right + 0, same + 0, patchedIntact + 0 }')
[ -n "$right" ] || broken "the differential run's tables do not line up"
[ "$right" = "$same" ] || broken "the patched library reads $((right - same)) file(s) otherwise than stock, which reads them right"
{
    echo
    echo "### The differential run"
    echo
    echo "$files files, those that the search's corpus stands for and the catalogue's samples, read with and without the query (\`s19faults --no-check\`): stock gives no verdict on $unjudged, and reads $right of them right, and the patched library reads $same of those the same; it reads $patchedIntact of all $files intact."
} >>"$out"

# Plain reading without queries, patched against control: CPU seconds of
# a readLine loop and of readAll() on a 16 MiB file of S-records (20
# readings in one run), and the peak memory (maximum resident set, KiB) of a
# readLine and pos() loop over a file of one 20 MiB line; RUNS rounds, and
# 11 at least, the two libraries in turns on one processor, their order
# swapped each round, and the medians.
echo "== plain reading, patched against control"
# shellcheck source=bench/cpu-time.sh
. "$top/bench/cpu-time.sh" # core, cpu, median
readcost=$programs/readcost
records=$((16 * 1024 * 1024 / 48 + 1)) # an S315 record of 16 bytes is a line of 48 bytes, CRLF with it
times=20                              # readings of the file in one run: a reading takes hundredths of a second
rounds=$((runs > 11 ? runs : 11))
sh "$top/scripts/make-sample.sh" "$work/plain" "$records" >/dev/null
head -c $((20 * 1024 * 1024)) /dev/zero | tr '\0' x >"$work/long.txt"
echo >>"$work/long.txt"
# LIBRARY COMMAND...: its CPU seconds on that library.
timed() {
    local -n vars=$1Env
    shift
    cpu env "${vars[@]}" "$@"
}
peak() { # LIBRARY: the peak memory, in KiB, of the readLine and pos() loop
    # shellcheck disable=SC2154 # core: set by cpu-time.sh
    on "$1" /usr/bin/time -f %M -o "$work/peak" taskset -c "$core" "$readcost" readline-pos "$work/long.txt" >/dev/null &&
        cat "$work/peak"
}
for library in control patched; do
    for mode in readline readall; do : >"$work/$mode.$library"; done
    : >"$work/peak.$library"
done
for library in control patched; do
    for mode in readline readall; do
        on "$library" "$readcost" "$mode" "$work/plain/test.s19" >"$work/plain.$mode.$library" ||
            stop "readcost $mode does not run under the $library library"
    done
done
for round in $(seq "$rounds"); do
    order=(control patched)
    [ $((round % 2)) = 0 ] && order=(patched control)
    for library in "${order[@]}"; do
        for mode in readline readall; do
            timed "$library" "$readcost" "$mode" "$work/plain/test.s19" "$times" >>"$work/$mode.$library"
        done
        peak "$library" >>"$work/peak.$library" || stop "readcost readline-pos does not run under the $library library"
    done
done
cmp -s "$work/plain.readline.control" "$work/plain.readline.patched" && cmp -s "$work/plain.readall.control" "$work/plain.readall.patched" ||
    broken "readcost reads the 16 MiB file otherwise under the patched library than under the control"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "-" }'; }
{
    echo
    echo "### Plain reading, patched against control"
    echo
    echo "\`tests/cure/readcost\` on processor $core, the median of $rounds rounds, the two libraries in turns (each round the other first): CPU seconds (user and system) of $times readings of a file of $records S-records ($(wc -c <"$work/plain/test.s19") bytes) in one run, and the peak memory (\`/usr/bin/time -f %M\`, KiB) of a \`readLine\` and \`pos()\` loop over a file of one line of 20 MiB."
    echo
    echo "| reading | control | patched | patched / control |"
    echo "|---|---:|---:|---:|"
} >>"$out"
for measure in readline readall peak; do
    control=$(median <"$work/$measure.control")
    patched=$(median <"$work/$measure.patched")
    r=$(ratio "$patched" "$control")
    case $measure in
        readline) what="\`readLine\` loop, CPU s" ;;
        readall) what="\`readAll()\`, CPU s" ;;
        peak) what="\`readLine\` and \`pos()\` over one 20 MiB line, peak KiB"; control=${control%.*}; patched=${patched%.*} ;;
    esac
    echo "| $what | $control | $patched | $r |" >>"$out"
    echo "$measure: control $control, patched $patched, $r"
    awk -v r="$r" 'BEGIN { exit !(r != "-" && r <= 1.05) }' || broken "plain reading ($measure) costs $r times the control's under the patched library, past 1.05"
done

# The cost: CPU seconds of the check (user and system, the median of RUNS
# runs, in turns on one processor; stock and control once each), against
# the bare QFile::readLine loop.
echo "== the cost"
{
    echo
    echo "### The cost"
    echo
    # shellcheck disable=SC2154 # core: set by cpu-time.sh
    echo "CPU seconds (user and system) of the check on objcopy images, on processor $core: the median of $runs runs for the bare \`QFile::readLine\` loop (\`bench/bareloop\`) and the patched library, one run for stock and the control. The exponent is that of the patched check's growth from the image before."
    echo
    echo "| image | S-record file, bytes | bare loop | stock | control | patched | patched / bare | exponent |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
} >>"$out"
previous=""
for kib in "${sizes[@]}"; do
    sh "$top/scripts/make-sample.sh" "$work/$kib" $((kib * 64)) >/dev/null
    bytes=$(wc -c <"$work/$kib/test.s19")
    : >"$work/bare"
    : >"$work/patched.cost"
    for _ in $(seq "$runs"); do
        cpu env "${stockEnv[@]}" "$bench/bench/bareloop" "$work/$kib/test.s19" >>"$work/bare"
        (cd "$work/$kib" && cpu env "${patchedEnv[@]}" "$bench/s19check") >>"$work/patched.cost"
    done
    bare=$(median <"$work/bare")
    patched=$(median <"$work/patched.cost")
    stock=-
    control=-
    for small in "${stockSizes[@]}"; do
        if [ "$small" = "$kib" ]; then
            stock=$(cd "$work/$kib" && cpu env "${stockEnv[@]}" "$bench/s19check")
            control=$(cd "$work/$kib" && cpu env "${controlEnv[@]}" "$bench/s19check")
        fi
    done
    exponent=-
    [ -z "$previous" ] || exponent=$(awk -v a="$previous" -v b="$bytes $patched" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        if (x[2] > 0 && y[2] > 0) printf "%.2f", log(y[2] / x[2]) / log(y[1] / x[1]); else printf "-" }')
    previous="$bytes $patched"
    ratio=$(awk -v a="$patched" -v b="$bare" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }')
    echo "$kib KiB: bare $bare s, stock $stock s, control $control s, patched $patched s"
    echo "| $kib KiB | $bytes | $bare | $stock | $control | $patched | $ratio | $exponent |" >>"$out"
done

{
    echo
    if [ "$status" = 0 ]; then
        echo "All of it holds."
    else
        echo "**Not all of it holds:**"
        echo
        printf -- '- %s\n' "${reasons[@]}"
    fi
} >>"$out"
complete=1
echo "== $( [ "$status" = 0 ] && echo "all of it holds" || echo "NOT all of it holds"); the figures, also in $out:"
echo
cat "$out"
exit "$status"
