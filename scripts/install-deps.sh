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
# Whatever keeps the install from working (no root, no sudo, a user sudo
# refuses, a failed download), the command to run by hand is said.
cannot() {
    echo "install-deps.sh: cannot install them ($1); as root, run:" >&2
    echo "  apt-get update && $command" >&2
    exit 1
}
if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -q || cannot "apt-get update failed"
    DEBIAN_FRONTEND=noninteractive $command || cannot "apt-get failed"
elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -q || cannot "sudo apt-get update failed"
    sudo DEBIAN_FRONTEND=noninteractive $command || cannot "sudo apt-get failed"
else
    cannot "neither root nor sudo"
fi
