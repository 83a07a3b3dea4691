#!/usr/bin/env bats
# scripts/install-deps.sh while another apt or dpkg holds a lock: it says
# which process holds which lock and waits for it, up to its bound, and
# then installs; past the bound, or when apt-get itself gives up on a lock,
# it fails and says so. dpkg, id and apt-get are stood in for (nothing is
# installed), and the lock is a file of the test's own, held with flock.

bats_load_library bats-support
bats_load_library bats-assert

setup() {
    stubs=$BATS_TEST_TMPDIR/stubs
    mkdir -p "$stubs"
    printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg" # no package is installed
    printf '#!/bin/sh\necho 0\n' >"$stubs/id"
    # Writes down each call; fails as apt-get does on a held lock when the
    # file apt-get.fails exists.
    cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$BATS_TEST_TMPDIR/apt-get.calls"
if [ -e "$BATS_TEST_TMPDIR/apt-get.fails" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 (dpkg)" >&2
    exit 100
fi
STUB
    chmod +x "$stubs"/*
    export PATH=$stubs:$PATH
    export INSTALL_DEPS_LOCKS=$BATS_TEST_TMPDIR/lock
    touch "$INSTALL_DEPS_LOCKS"
    holder=""
}

teardown() { # the holder and its sleep, by their ids
    [ -n "$holder" ] || return 0
    # shellcheck disable=SC2046 # the ids, one a word
    kill $(cat "/proc/$holder/task/$holder/children" 2>/dev/null) "$holder" 2>/dev/null || true
}

# SECONDS: holds the lock that long, in the background, from now on.
hold() {
    flock "$INSTALL_DEPS_LOCKS" sleep "$1" >/dev/null 2>&1 &
    holder=$!
    while ! grep -q " $(stat -c %i "$INSTALL_DEPS_LOCKS") " <(sed 's/:/ /g' /proc/locks); do sleep 0.1; done
}

@test "a lock held for a while: it says who holds it, waits, and installs" {
    hold 2
    INSTALL_DEPS_LOCK_TIMEOUT=30 run sh "$BATS_TEST_DIRNAME/../../scripts/install-deps.sh" --only somepackage
    assert_success
    assert_line --regexp "^install-deps.sh: waiting, up to 30 s in all, for process $holder \(flock\), which holds $INSTALL_DEPS_LOCKS$"
    run cat "$BATS_TEST_TMPDIR/apt-get.calls"
    assert_line --regexp '^apt-get update -q -o DPkg::Lock::Timeout=(2[0-9])$'
    assert_line --regexp '^apt-get install -y --no-install-recommends somepackage -o DPkg::Lock::Timeout=(2[0-9])$'
}

@test "a lock held past the bound: it fails, saying who holds it, and runs no apt-get" {
    hold 30
    INSTALL_DEPS_LOCK_TIMEOUT=1 run sh "$BATS_TEST_DIRNAME/../../scripts/install-deps.sh" --only somepackage
    assert_failure 1
    assert_line "install-deps.sh: process $holder (flock) still holds $INSTALL_DEPS_LOCKS after 1 s; run this again when it has ended"
    [ ! -e "$BATS_TEST_TMPDIR/apt-get.calls" ]
}

@test "apt-get giving up on a lock itself: the reason names the lock" {
    touch "$BATS_TEST_TMPDIR/apt-get.fails"
    INSTALL_DEPS_LOCK_TIMEOUT=5 run sh "$BATS_TEST_DIRNAME/../../scripts/install-deps.sh" --only somepackage
    assert_failure 1
    assert_line "install-deps.sh: cannot install them (apt-get update failed: another apt or dpkg held its lock past 5 s); as root, run:"
}

@test "a bound that is no number is refused" {
    INSTALL_DEPS_LOCK_TIMEOUT=soon run sh "$BATS_TEST_DIRNAME/../../scripts/install-deps.sh" --only somepackage
    assert_failure 2
    assert_line "install-deps.sh: INSTALL_DEPS_LOCK_TIMEOUT is a number of seconds, not 'soon'"
}
