#!/usr/bin/env bats
# scripts/figures.sh writes doc/figures.md from the rows' logs alone: the
# sizes come from each log's parameters line, the search's kinds and the
# loops from the tab-separated tables the tools wrote there, one table for
# all rows; no line is longer than a person reads.

bats_load_library bats-support
bats_load_library bats-assert

figures=$BATS_TEST_DIRNAME/../../scripts/figures.sh
host=$(dpkg --print-architecture) # the architecture figures.sh names a native row by

# RELEASE QT-MAJOR VERSION LINES-WRONG: a row's log as matrix-row.sh writes it.
row() {
    tab=$(printf '\t')
    {
        echo "=== parameters: fuzz-seconds=60 loop-records=500,2000 bench-sizes=250,500,1000 bench-runs=1 instruction-lines=100 check-records=1234"
        echo "=== step: make run (at 100)"
        echo "=== kinds:"
        echo "kind${tab}sample${tab}seconds${tab}samples"
        echo "plain reading | a sequence cut short at a read chunk's edge${tab}x.s19 (9 bytes): plain${tab}$4${tab}no"
        echo "=== end of kinds"
        echo "fuzz-0.log: Done 6000 runs in 60 second(s), length limit $4 bytes at the end"
        echo "=== loops:"
        echo "make[1]: Entering directory '/build-release-qt$2'"
        echo "loop${tab}calls${tab}files${tab}lines wrong${tab}positions wrong${tab}large ms${tab}small ms${tab}exponent"
        echo "stream-readline-pos${tab}QTextStream::readLine, then pos()${tab}52${tab}$4${tab}30${tab}169.6${tab}20.2${tab}1.95"
        echo "linereader${tab}LineReader::readLineInto, then pos()${tab}52${tab}0${tab}0${tab}0.0${tab}0.0${tab}0.71"
        echo "=== end of loops"
        echo "=== result: qt=$3 run=ok tests=600/0/1 faults=10/10/3/3 kinds=1/0 seconds=1.5"
    } >"$BATS_TEST_TMPDIR/debian-$1-qt$2.log"
}

setup() {
    row 12 6 6.4.2 36
    row 13 5 5.15.15 7
}

@test "the loops of every row are one table, a column each" {
    run bash "$figures" "$BATS_TEST_TMPDIR" 100 abc "12 qt6" "13 qt5"
    assert_success
    assert_line "| loop | what it calls | 12 $host 6.4.2 | 13 $host 5.15.15 |"
    assert_line '| `stream-readline-pos` | QTextStream::readLine, then pos() | 36 / 30, 1.95 | 7 / 30, 1.95 |'
    assert_line '| `linereader` | LineReader::readLineInto, then pos() | 0 / 0, 0.71 | 0 / 0, 0.71 |'
    refute_output --partial "build-release"
}

@test "the sizes and the kinds come from the logs" {
    run bash "$figures" "$BATS_TEST_TMPDIR" 100 abc "12 qt6" "13 qt5"
    assert_success
    assert_output --partial "one check of a
1234-record objcopy file"
    assert_output --partial "clean files of 500, 2000 records"
    assert_line "| plain reading \\| a sequence cut short at a read chunk's edge | 36 | 7 |"
    assert_line "| inputs per second | 100 | 100 |"
    assert_line "| length limit at the end, bytes | 36 | 7 |"
}

@test "no line is over 300 characters" {
    run bash "$figures" "$BATS_TEST_TMPDIR" 100 abc "12 qt6" "13 qt5"
    assert_success
    run awk 'length > 300 { print FILENAME ": " FNR }' <(bash "$figures" "$BATS_TEST_TMPDIR" 100 abc "12 qt6" "13 qt5")
    assert_output ""
}
