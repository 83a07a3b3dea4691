#!/usr/bin/env bats
# make install and make uninstall (scripts/install.sh, uninstall.sh and
# install-files.sh) on a small CMake project of their own, installed under a
# DESTDIR in the test's folder: the record, what uninstall removes, what it
# refuses, and an install that fails part way.

bats_load_library bats-support
bats_load_library bats-assert
bats_load_library bats-file

scripts=$BATS_TEST_DIRNAME/../../scripts

setup_file() {
    project=$BATS_FILE_TMPDIR/project
    mkdir -p "$project"
    printf 'binary\n' >"$project/tool"
    printf 'page\n' >"$project/tool.1"
    cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(tool NONE)
include(GNUInstallDirs)
install(PROGRAMS tool DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES tool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES tool.1 DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/s19check)
install(FILES tool.1 DESTINATION ${CMAKE_INSTALL_DATADIR}/cmake/LineReader)
install(FILES tool.1 DESTINATION ${CMAKE_INSTALL_DATADIR}/pkgconfig)
CMAKE
}

setup() {
    build=$BATS_TEST_TMPDIR/build
    cmake -S "$BATS_FILE_TMPDIR/project" -B "$build" >/dev/null
    stage=$BATS_TEST_TMPDIR/stage
    installed="$stage/opt/t/bin/tool $stage/opt/t/share/man/man1/tool.1 $stage/opt/t/share/doc/s19check/tool.1
        $stage/opt/t/share/cmake/LineReader/tool.1 $stage/opt/t/share/pkgconfig/tool.1"
}

install_there() {
    run sh "$scripts/install.sh" "$build" "$stage" /opt/t
    assert_success
}

record() {
    ls "$build"/installs/*.txt
}

@test "uninstall removes exactly what install put there, and the record" {
    install_there
    for file in $installed; do assert_file_exists "$file"; done
    touch "$stage/opt/t/bin/other"
    run sh "$scripts/uninstall.sh" "$build" "$stage" /opt/t
    assert_success
    for file in $installed; do assert_file_not_exists "$file"; done
    assert_dir_not_exists "$stage/opt/t/share/doc/s19check"
    assert_file_exists "$stage/opt/t/bin/other"
    run ls "$build/installs"
    assert_output ""
}

folders() {
    (cd "$stage" && find . -type d | LC_ALL=C sort)
}

# Other packages' folders (man1, pkgconfig), and one named for the program,
# are there before the install: they stay, empty, and only the folders the
# install made go, however many installs there were.
@test "uninstall removes the folders the install made, once empty, and no other" {
    for installs in 1 2; do
        rm -rf "$stage" "$build/installs"
        mkdir -p "$stage/opt/t/share/man/man1" "$stage/opt/t/share/pkgconfig" "$stage/opt/t/lib" "$stage/opt/t/share/doc/s19check"
        before=$(folders)
        for _ in $(seq "$installs"); do install_there; done
        assert_dir_exists "$stage/opt/t/share/cmake/LineReader"
        run sh "$scripts/uninstall.sh" "$build" "$stage" /opt/t
        assert_success
        assert_output --partial "removing directory, '$stage/opt/t/share/cmake/LineReader'"
        for file in $installed; do assert_file_not_exists "$file"; done
        run folders
        assert_output "$before"
    done
}

@test "a folder the install made that is not empty stays" {
    install_there
    touch "$stage/opt/t/share/doc/s19check/notes" "$stage/opt/t/bin/other"
    run sh "$scripts/uninstall.sh" "$build" "$stage" /opt/t
    assert_success
    assert_file_exists "$stage/opt/t/share/doc/s19check/notes"
    assert_file_exists "$stage/opt/t/bin/other"
    assert_dir_not_exists "$stage/opt/t/share/cmake"
}

# A record written before installs named their folders: as then, only the
# program's own folders go.
@test "a record without folder lines removes only the folders named s19check" {
    install_there
    sed -i '/^folder=/d' "$(record)"
    run sh "$scripts/uninstall.sh" "$build" "$stage" /opt/t
    assert_success
    for file in $installed; do assert_file_not_exists "$file"; done
    assert_dir_not_exists "$stage/opt/t/share/doc/s19check"
    assert_dir_exists "$stage/opt/t/share/cmake/LineReader"
    assert_dir_exists "$stage/opt/t/share/man/man1"
}

@test "a record line outside the install is refused and nothing is removed" {
    touch "$BATS_TEST_TMPDIR/victim" "$stage-victim"
    for line in "/../victim" "$BATS_TEST_TMPDIR/victim" "/opt/t/bin/../../../../stage-victim" \
        "/opt/t/bin/other" "/opt/t/bin//tool" "/opt/t/bin/tool/" "folder=/opt/t" "folder=/opt" \
        "folder=/opt/t/lib" "folder=/opt/t/share/" "folder=/opt/t/bin/.." "folder=$BATS_TEST_TMPDIR" ""; do
        install_there
        touch "$stage/opt/t/bin/other"
        printf '%s\n' "$line" >>"$(record)"
        run sh "$scripts/uninstall.sh" "$build" "$stage" /opt/t
        if [ -z "$line" ]; then
            assert_success # an empty line names no file
            continue
        fi
        assert_failure
        assert_output --partial "refused '$line'"
        assert_output --partial "nothing was removed"
        for file in $installed "$stage/opt/t/bin/other"; do assert_file_exists "$file"; done
        assert_file_exists "$BATS_TEST_TMPDIR/victim"
        assert_file_exists "$stage-victim"
        assert_file_exists "$(record)"
    done
}

@test "a folder of the install that leads outside it is refused" {
    install_there
    outside=$BATS_TEST_TMPDIR/outside
    mv "$stage/opt/t/share/man" "$outside"
    ln -s "$outside" "$stage/opt/t/share/man"
    run sh "$scripts/uninstall.sh" "$build" "$stage" /opt/t
    assert_failure
    assert_output --partial "outside $stage/opt/t"
    assert_file_exists "$outside/man1/tool.1"
    assert_file_exists "$stage/opt/t/bin/tool"
}

@test "an install that fails part way is recorded and removable" {
    mkdir -p "$stage/opt/t"
    touch "$stage/opt/t/share" # a file where a folder must go
    run sh "$scripts/install.sh" "$build" "$stage" /opt/t
    assert_failure
    assert_output --partial "failed part way"
    assert_file_exists "$stage/opt/t/bin/tool"
    run sh "$scripts/uninstall.sh" "$build" "$stage" /opt/t
    assert_success
    assert_file_not_exists "$stage/opt/t/bin/tool"
    assert_file_exists "$stage/opt/t/share"
}

@test "an uninstall where nothing was installed fails and names the installs there are" {
    install_there
    run sh "$scripts/uninstall.sh" "$build" "$BATS_TEST_TMPDIR/elsewhere" /opt/t
    assert_failure
    assert_output --partial "nothing was installed"
    assert_output --partial "make uninstall DESTDIR='$stage' PREFIX=/opt/t"
    assert_file_exists "$stage/opt/t/bin/tool"
}

@test "install and uninstall take the same place however it is spelt" {
    run sh "$scripts/install.sh" "$build" "$stage/./" /opt//t/
    assert_success
    run sh "$scripts/uninstall.sh" "$build" "$stage" /opt/t
    assert_success
    assert_file_not_exists "$stage/opt/t/bin/tool"
}

@test "a DESTDIR with a line end is refused before anything is written" {
    run sh "$scripts/install.sh" "$build" "$stage
x" /opt/t
    assert_failure 2
    assert_dir_not_exists "$stage"
}
