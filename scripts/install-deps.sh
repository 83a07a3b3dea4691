#!/bin/sh
# Installs the Debian packages that building and testing s19check need, if any
# are missing: as root through apt-get, otherwise through sudo, otherwise it
# prints the command to run and fails.
# Usage: install-deps.sh [5|6] [EXTRA-PACKAGE...]
#        install-deps.sh --only PACKAGE...
#   5 or 6 picks the Qt major; without it, an installed Qt 5 or 6 will do and
#   Qt 6 is installed when neither is there. --only installs just the packages
#   named, for tools that build nothing on this machine. The package name
#   libfuzzer-dev stands for libFuzzer and the sanitizer runtimes of the
#   release's default clang (libfuzzer-14-dev and libclang-rt-14-dev on
#   Debian 12), which have no unversioned names.
# While another apt or dpkg holds one of their locks (INSTALL_DEPS_LOCKS, by
# default dpkg's, the package lists' and the archive cache's), it says which
# process holds which and waits, up to INSTALL_DEPS_LOCK_TIMEOUT seconds
# (default 600), and apt-get waits the rest (DPkg::Lock::Timeout); then it
# fails, saying so.
set -eu

qt=${1:-}
[ $# -gt 0 ] && shift
case $qt in
    5) packages="qtbase5-dev" ;;
    6) packages="qt6-base-dev" ;;
    "") if dpkg -s qt6-base-dev >/dev/null 2>&1 || dpkg -s qtbase5-dev >/dev/null 2>&1; then
            packages=""
        else
            packages="qt6-base-dev"
        fi ;;
    --only) ;;
    *) echo "install-deps.sh: the Qt major is 5 or 6, not '$qt'" >&2; exit 2 ;;
esac
if [ "$qt" = --only ]; then
    packages="$*"
else
    packages="cmake make g++ binutils perl $packages $*"
fi

# The default clang's major version, as the clang package depends on it.
libfuzzer() {
    major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    if [ -z "$major" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -q >/dev/null
        major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    fi
    [ -n "$major" ] || { echo "install-deps.sh: cannot tell which clang this release has; run apt-get update" >&2; exit 1; }
    echo "libfuzzer-$major-dev libclang-rt-$major-dev"
}

case " $packages " in *" libfuzzer-dev "*)
    fuzzer=$(libfuzzer)
    packages=$(echo " $packages " | sed "s/ libfuzzer-dev / $fuzzer /") ;;
esac
missing=""
for package in $packages; do
    dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

command="apt-get install -y --no-install-recommends$missing"
echo "Missing Debian packages:$missing"
locks=${INSTALL_DEPS_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}
timeout=${INSTALL_DEPS_LOCK_TIMEOUT:-600}
case $timeout in '' | *[!0-9]*) echo "install-deps.sh: INSTALL_DEPS_LOCK_TIMEOUT is a number of seconds, not '$timeout'" >&2; exit 2 ;; esac
# "PID LOCK" of the first of the locks that a process holds (as
# /proc/locks names it, by device and inode), or nothing.
holder() {
    for lock in $locks; do
        [ -e "$lock" ] || continue
        dev=$(stat -L -c %d "$lock")
        id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$(stat -L -c %i "$lock")")
        pid=$(awk -v id="$id" '$2 != "->" { for (i = 2; i <= NF; ++i) if ($i == id) { print $(i - 1); exit } }' /proc/locks)
        [ -z "$pid" ] || { echo "$pid $lock"; return; }
    done
}
waited=0
wait_for_locks() {
    said=""
    while held=$(holder) && [ -n "$held" ]; do
        pid=${held%% *}
        name=$(cat "/proc/$pid/comm" 2>/dev/null || echo gone)
        if [ "$waited" -ge "$timeout" ]; then
            echo "install-deps.sh: process $pid ($name) still holds ${held#* } after $timeout s; run this again when it has ended" >&2
            exit 1
        fi
        if [ -z "$said" ]; then
            echo "install-deps.sh: waiting, up to $timeout s in all, for process $pid ($name), which holds ${held#* }"
            said=1
        fi
        sleep 1
        waited=$((waited + 1))
    done
}
# COMMAND...: runs apt-get through COMMAND (nothing, or sudo) once the locks
# are free, letting apt-get wait the rest of the time for them; its errors
# go to standard error and to $errors.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
apt() {
    wait_for_locks
    status=0
    "$@" -o "DPkg::Lock::Timeout=$((timeout - waited))" 2>"$errors" || status=$?
    cat "$errors" >&2
    return "$status"
}
# Whatever keeps the install from working (no root, no sudo, a user sudo
# refuses, a failed download), the command to run by hand is said.
cannot() {
    if grep -q 'Could not get lock' "$errors"; then
        set -- "$1: another apt or dpkg held its lock past $timeout s"
    fi
    echo "install-deps.sh: cannot install them ($1); as root, run:" >&2
    echo "  apt-get update && $command" >&2
    exit 1
}
if [ "$(id -u)" -eq 0 ]; then
    apt env DEBIAN_FRONTEND=noninteractive apt-get update -q || cannot "apt-get update failed"
    # shellcheck disable=SC2086 # the command's words
    apt env DEBIAN_FRONTEND=noninteractive $command || cannot "apt-get failed"
elif command -v sudo >/dev/null 2>&1; then
    apt sudo apt-get update -q || cannot "sudo apt-get update failed"
    # shellcheck disable=SC2086 # the command's words
    apt sudo DEBIAN_FRONTEND=noninteractive $command || cannot "sudo apt-get failed"
else
    cannot "neither root nor sudo"
fi
