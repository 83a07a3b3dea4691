#!/usr/bin/env bats
# make cure for a Qt that is not this machine's: cure-root.sh runs it in a
# Debian root and brings the section it wrote back into doc/figures.md;
# where the archive serves no Debian source of the Qt line, patched-qt.sh
# records what it tried and cure-unserved.sh writes the section from it;
# and what a fresh root lacks is named as missing, not taken for a fault of
# the patch.

bats_load_library bats-support
bats_load_library bats-assert

scripts=$BATS_TEST_DIRNAME/../../scripts

# A tree of the two scripts of cure-root.sh's own and a stand-in for
# debian-root.sh, which prints what a root's run would (the file
# root-output) and ends with the status in the file root-status.
tree() {
    top=$BATS_TEST_TMPDIR/tree
    mkdir -p "$top/scripts" "$top/doc"
    cp "$scripts/cure-root.sh" "$scripts/put-section.sh" "$top/scripts/"
    cat >"$top/scripts/debian-root.sh" <<'STANDIN'
#!/bin/sh
echo "$@" >"$(dirname "$0")/../root-arguments"
cat "$(dirname "$0")/../root-output"
exit "$(cat "$(dirname "$0")/../root-status")"
STANDIN
    printf '# Figures\n\n## make cure: Qt 6.8.2\n\nstale\n\n## make bench\n\nbench\n' >"$top/doc/figures.md"
}

mark="=== cure-root.sh: the section that make cure wrote ==="

@test "cure-root.sh puts the section after the run's mark in place of the old one, even when make cure failed, and keeps the log" {
    tree
    printf '%s\n' "make: building" "## make cure: Qt 6.8.2 as a line of the run, not the section" "$mark" \
        "## make cure: Qt 6.8.2" "" "new figures" "" "**Not all of it holds:**" >"$top/root-output"
    echo 2 >"$top/root-status"
    run bash "$top/scripts/cure-root.sh" 13 FUZZ_SECONDS=60
    assert_failure 2
    assert_output --partial "ended with status 2; its section, ## make cure: Qt 6.8.2, is in doc/figures.md"
    run cat "$top/doc/figures.md"
    assert_output "$(printf '# Figures\n\n## make bench\n\nbench\n\n## make cure: Qt 6.8.2\n\nnew figures\n\n**Not all of it holds:**')"
    run cat "$top/build/cure-root/13.log"
    assert_line "make: building"
    run cat "$top/root-arguments"
    assert_output --partial "13 sh -c"
    assert_output --partial "FUZZ_SECONDS=60"
}

@test "cure-root.sh leaves doc/figures.md as it is when the run wrote no section, and fails" {
    tree
    cp "$top/doc/figures.md" "$BATS_TEST_TMPDIR/before"
    printf '%s\n' "cure.sh: cannot build Qt's string tests" "$mark" >"$top/root-output"
    echo 0 >"$top/root-status"
    run bash "$top/scripts/cure-root.sh" 13
    assert_failure 1
    assert_output --partial "wrote no section"
    cmp "$BATS_TEST_TMPDIR/before" "$top/doc/figures.md"
}

@test "cure-root.sh refuses a release it has no root for and an argument that is not a make variable, before any run" {
    tree
    echo 0 >"$top/root-status"
    : >"$top/root-output"
    run bash "$top/scripts/cure-root.sh" 11
    assert_failure 2
    run bash "$top/scripts/cure-root.sh" 13 cure
    assert_failure 2
    [ ! -e "$top/root-arguments" ]
}

@test "cure-root.sh runs one make cure a release at a time, and leaves the running one's log alone" {
    tree
    echo 0 >"$top/root-status"
    printf '%s\n' "$mark" "## make cure: Qt 6.8.2" >"$top/root-output"
    mkdir -p "$top/build/cure-root"
    echo "the running one" >"$top/build/cure-root/13.log"
    exec 9>"$top/build/cure-root/13.lock"
    flock 9
    run bash "$top/scripts/cure-root.sh" 13
    assert_failure 1
    assert_output --partial "running in a Debian 13 root already"
    run cat "$top/build/cure-root/13.log"
    assert_output "the running one"
    run bash "$top/scripts/cure-root.sh" unstable
    assert_success
    exec 9>&-
}

# PATH stand-ins for what patched-qt.sh asks of the system: an installed
# qt6-base 6.11.2+dfsg-7 whose archive lists that revision and a 6.10 one,
# and serves of 6.11.2+dfsg-7 only the upstream tarball.
system() {
    bin=$BATS_TEST_TMPDIR/bin
    mkdir -p "$bin" "$BATS_TEST_TMPDIR/lib"
    touch "$BATS_TEST_TMPDIR/lib/libQt6Core.so.6.11.2"
    ln -sf libQt6Core.so.6.11.2 "$BATS_TEST_TMPDIR/lib/libQt6Core.so.6"
    for tool in dh_auto_configure dpkg-buildflags filterdiff ninja nm; do
        printf '#!/bin/sh\nexit 0\n' >"$bin/$tool"
    done
    printf '#!/bin/sh\necho %s\n' "$BATS_TEST_TMPDIR/lib" >"$bin/pkg-config"
    cat >"$bin/dpkg-query" <<'STANDIN'
#!/bin/sh
case $1 in
    -S) echo "libqt6core6t64:amd64: $2" ;;
    -W) echo "qt6-base 6.11.2+dfsg-7" ;;
esac
STANDIN
    printf '#!/bin/sh\necho "Filesystem 1024-blocks Used Available Capacity Mounted"\necho "x 99999999 0 99999999 0%% /"\n' >"$bin/df"
    printf '#!/bin/sh\nprintf "Version: 6.11.2+dfsg-7\\n\\nVersion: 6.10.1+dfsg-2\\n"\n' >"$bin/apt-cache"
    cat >"$bin/apt-get" <<'STANDIN'
#!/bin/sh
for argument; do
    case $argument in
        update) exit 0 ;;
        indextargets) echo "http://deb.debian.org/debian sid main"; exit 0 ;;
        source)
            touch qt6-base_6.11.2+dfsg.orig.tar.xz
            echo "Get:1 http://deb.debian.org/debian sid/main qt6-base 6.11.2+dfsg (tar)"
            echo "E: Failed to fetch http://deb.debian.org/debian/pool/main/q/qt6-base/qt6-base_6.11.2%2bdfsg-7.dsc  404  Not Found [IP: 192.0.2.1 80]"
            echo "E: Failed to fetch some archives."
            exit 100 ;;
    esac
done
exit 1
STANDIN
    chmod +x "$bin"/*
}

@test "patched-qt.sh stops where the archive serves no whole source of the line, and records what it tried for make cure" {
    system
    run env PATH="$bin:$PATH" bash "$scripts/patched-qt.sh" "$BATS_TEST_TMPDIR/qt"
    assert_failure 1
    record=$BATS_TEST_TMPDIR/qt/6.11.2+dfsg-7/unserved
    assert_line "patched-qt.sh: the archive serves no whole source to build; what was tried is in $record"
    [ ! -e "$BATS_TEST_TMPDIR/qt/6.11.2+dfsg-7/source" ]
    run cut -f 1 "$record"
    assert_output "$(printf 'when\npackage\ninstalled\nline\narchive\nlisted\ntried\nerror\nerror')"
    run grep -v '^when' "$record"
    assert_output "$(printf 'package\tqt6-base\ninstalled\t6.11.2+dfsg-7\nline\t6.11\narchive\thttp://deb.debian.org/debian sid main
listed\t6.10.1+dfsg-2 6.11.2+dfsg-7\ntried\t6.11.2+dfsg-7\tqt6-base_6.11.2+dfsg.orig.tar.xz
error\t6.11.2+dfsg-7\tFailed to fetch http://deb.debian.org/debian/pool/main/q/qt6-base/qt6-base_6.11.2%%2bdfsg-7.dsc  404  Not Found
error\t6.11.2+dfsg-7\tFailed to fetch some archives.')"
}

@test "cure-unserved.sh writes the section of the installed Qt from the record: what was tried, when, why, and no figures" {
    printf '%s\t%s\n' when "2027-01-01 04:11 UTC" package qt6-base installed 6.11.2+dfsg-7 line 6.11 \
        archive "http://deb.debian.org/debian sid main" listed "6.11.2+dfsg-7" >"$BATS_TEST_TMPDIR/record"
    printf 'tried\t6.11.2+dfsg-7\tqt6-base_6.11.2+dfsg.orig.tar.xz\ntried\t6.11.2+dfsg-6\t\n' >>"$BATS_TEST_TMPDIR/record"
    printf 'error\t6.11.2+dfsg-7\tFailed to fetch http://x/qt6-base_6.11.2%%2bdfsg-7.dsc  404  Not Found\n' >>"$BATS_TEST_TMPDIR/record"
    run bash "$scripts/cure-unserved.sh" "$BATS_TEST_TMPDIR/record" "$BATS_TEST_TMPDIR/out"
    assert_success
    run cat "$BATS_TEST_TMPDIR/out"
    assert_line --index 0 "## make cure: Qt 6.11.2+dfsg-7"
    assert_line --partial "Neither the control nor the patched library was built, and nothing was measured."
    assert_line "- When: 2027-01-01 04:11 UTC."
    assert_line '- The archive: `deb-src http://deb.debian.org/debian sid main`.'
    assert_line "- Its lists give qt6-base 6.11.2+dfsg-7."
    assert_output --partial "$(printf '%s\n' \
        '- Tried: `apt-get source --download-only qt6-base=6.11.2+dfsg-7`: it fetched qt6-base_6.11.2+dfsg.orig.tar.xz; apt says:' \
        '    - `Failed to fetch http://x/qt6-base_6.11.2%2bdfsg-7.dsc  404  Not Found`' \
        '- Tried: `apt-get source --download-only qt6-base=6.11.2+dfsg-6`: apt says:' '' '**Not all of it holds:**')"
    refute_line --partial "|"
}

@test "cure-unserved.sh refuses a record that is not patched-qt.sh's, and writes nothing" {
    for lacking in when package installed line; do
        printf '%s\t%s\n' when 2027-01-01 package qt6-base installed 6.11.2+dfsg-7 line 6.11 | grep -v "^$lacking" >"$BATS_TEST_TMPDIR/record"
        run bash "$scripts/cure-unserved.sh" "$BATS_TEST_TMPDIR/record" "$BATS_TEST_TMPDIR/out"
        assert_failure 2
        [ ! -e "$BATS_TEST_TMPDIR/out" ]
    done
    run bash "$scripts/cure-unserved.sh" "$BATS_TEST_TMPDIR/none" "$BATS_TEST_TMPDIR/out"
    assert_failure 2
}

@test "series-check.sh without quilt says that quilt is missing, not that a step does not apply" {
    bin=$BATS_TEST_TMPDIR/bin
    mkdir -p "$bin" "$BATS_TEST_TMPDIR/build/tools" "$BATS_TEST_TMPDIR/qt/6.4.2+dfsg-10/source"
    # Only what the script runs before it looks for quilt: linking all of
    # /usr/bin takes most of a minute.
    for tool in bash basename cut dirname env grep sed; do
        ln -s "$(command -v "$tool")" "$bin/"
    done
    printf '#!/bin/sh\nexit 0\n' >"$BATS_TEST_TMPDIR/build/tools/s19faults"
    chmod +x "$BATS_TEST_TMPDIR/build/tools/s19faults"
    run env PATH="$bin" bash "$scripts/series-check.sh" "$BATS_TEST_TMPDIR/build" "$BATS_TEST_TMPDIR/qt/6.4.2+dfsg-10" "$BATS_TEST_TMPDIR/out"
    assert_failure 1
    assert_output "series-check.sh: quilt is missing (apt-get install quilt; make cure installs it)"
    [ ! -e "$BATS_TEST_TMPDIR/out" ]
}
