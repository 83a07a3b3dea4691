#!/usr/bin/env bats
# scripts/fuzz.sh with stand-ins for the fuzz target and fuzzfindings: one
# search at a time, a stop on every ending signal (SIGKILL too) that leaves
# no process, lock or scratch folder behind, and a target that stops for a
# full disk.

bats_load_library bats-support
bats_load_library bats-assert
bats_load_library bats-file

script=$BATS_TEST_DIRNAME/../../scripts/fuzz.sh

setup() {
    dir=$BATS_TEST_TMPDIR/fuzz
    mkdir -p "$dir/build/fuzz" "$dir/build/tools"
    export STUB_LOG=$BATS_TEST_TMPDIR/stub.log
    : >"$STUB_LOG"
    # The target: a probe run (-runs=1) ends at once; a search says where its
    # scratch is, starts a worker of its own and waits, as libFuzzer's jobs do.
    cat >"$dir/build/fuzz/linefuzz" <<'STUB'
#!/bin/sh
case " $* " in *" -runs=1 "*) exit 0 ;; esac
echo "target $$ $S19FUZZ_SCRATCH" >>"$STUB_LOG"
if [ -n "${STUB_STOP:-}" ]; then
    echo "linefuzz: cannot write $S19FUZZ_SCRATCH/x: No space left on device: the search stops" >fuzz-0.log
    exit 75
fi
sleep "${STUB_SECONDS:-1}" &
echo "worker $!" >>"$STUB_LOG"
wait
echo "Done 10 runs in 1 second(s)" >fuzz-0.log
STUB
    printf '#!/bin/sh\necho "findings $*" >>"$STUB_LOG"\necho "| the table |"\n' >"$dir/build/tools/fuzzfindings"
    chmod +x "$dir/build/fuzz/linefuzz" "$dir/build/tools/fuzzfindings"
}

pid_of() { # target|worker
    sed -n "s/^$1 \([0-9]*\).*/\1/p" "$STUB_LOG" | head -n 1
}

scratch_of_search() {
    sed -n 's/^target [0-9]* //p' "$STUB_LOG" | head -n 1
}

runs() { # PID: alive and no zombie
    [ -n "$1" ] && [ -e "/proc/$1" ] && ! grep -q '^State:.*[ZX]' "/proc/$1/status"
}

wait_for_target() {
    for _ in $(seq 100); do
        [ -n "$(pid_of worker)" ] && return 0
        sleep 0.1
    done
    return 1
}

wait_until_gone() { # PID...
    for _ in $(seq 100); do
        gone=yes
        for pid in "$@"; do runs "$pid" && gone=no; done
        [ "$gone" = yes ] && return 0
        sleep 0.1
    done
    return 1
}

@test "a search runs the target, then fuzzfindings, and leaves no scratch folder" {
    run sh "$script" "$dir" 1 1
    assert_success
    assert_output --partial "| the table |"
    run grep -c '^findings ' "$STUB_LOG"
    assert_output 1
    assert_dir_not_exists "$(scratch_of_search)"
}

@test "a second search in the same folder is refused while one runs" {
    STUB_SECONDS=30 sh "$script" "$dir" 30 1 >/dev/null 2>&1 3>&- &
    first=$!
    wait_for_target
    run sh "$script" "$dir" 1 1
    assert_failure
    assert_output --partial "another search is running in $dir"
    kill -TERM "$first"
    wait "$first" || true
}

@test "an ending signal stops the search at once, and nothing of it is left" {
    for signal in TERM INT HUP KILL; do
        : >"$STUB_LOG"
        # A job in the background starts with SIGINT ignored, as a shell
        # without job control leaves it; a terminal's Ctrl-C finds it caught.
        STUB_SECONDS=30 perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' sh "$script" "$dir" 30 1 \
            >/dev/null 2>&1 3>&- &
        search=$!
        wait_for_target
        target=$(pid_of target)
        worker=$(pid_of worker)
        scratch=$(scratch_of_search)
        kill -"$signal" "$search"
        wait_until_gone "$search" "$target" "$worker" || fail "SIG$signal: a process of the search runs on"
        for _ in $(seq 100); do [ -d "$scratch" ] || break; sleep 0.1; done
        assert_dir_not_exists "$scratch"
        run grep -c '^findings ' "$STUB_LOG"
        assert_output 0
        # Nothing holds the lock: the next search starts.
        run sh "$script" "$dir" 1 1
        assert_success
    done
}

@test "a target stopped by a full disk fails the search with its reason, and nothing is judged" {
    STUB_STOP=1 run sh "$script" "$dir" 1 1
    assert_failure
    assert_output --partial "fuzz.sh: linefuzz: cannot write"
    assert_output --partial "No space left on device: the search stops"
    run grep -c '^findings ' "$STUB_LOG"
    assert_output 0
}
