#!/usr/bin/env bash
# Runs a command as root inside a fresh minimal Debian root, in a fresh clone of
# the current commit. The root of each release is made once with mmdebstrap
# and kept as build/roots/RELEASE.tar; every run unpacks its own copy of it
# and removes that copy afterwards, so no run sees what another one installed.
#
# Usage: debian-root.sh [--arch ARCH] [--cache NAME] [--with FILE]... RELEASE COMMAND [ARG...]
#   ARCH     the root's Debian architecture: the host's (the default), or one
#            that its kernel runs natively, such as i386 on amd64; the root
#            is kept as build/roots/RELEASE-ARCH.tar then, and the command
#            runs under setarch, so that it sees that architecture's machine
#   RELEASE  12, 13 or unstable
#   COMMAND  runs in /root/s19check, the clone; its exit status is the script's
#   NAME     keeps the packages that apt downloads in the root in
#            build/roots/NAME.debs for the next run with that name, which
#            then installs them without downloading them again; runs at the
#            same time each need a name of their own
#   FILE     is copied into the root's /root/ before the command runs
#
# It needs root, and goes through sudo otherwise. The mounts it makes inside
# the copy (/proc, /dev/pts, /dev/shm) belong to a mount namespace of its own:
# they vanish with the command however it ends, failure and Ctrl-C included,
# and the host's own mounts and system are never touched.
set -euo pipefail

usage() {
    echo "usage: debian-root.sh [--arch ARCH] [--cache NAME] [--with FILE]... 12|13|unstable COMMAND [ARG...]" >&2
    exit 2
}
arch=""
cache=""
with=()
while [ $# -gt 0 ]; do
    case $1 in
        --arch) [ $# -ge 2 ] || usage; arch=$2; shift 2 ;;
        --cache) [ $# -ge 2 ] || usage; cache=$2; shift 2 ;;
        --with) [ $# -ge 2 ] && [ -f "$2" ] || usage; with+=("$(realpath "$2")"); shift 2 ;;
        *) break ;;
    esac
done
[ $# -ge 2 ] || usage
case $1 in
    12) suite=bookworm ;;
    13) suite=trixie ;;
    unstable) suite=sid ;;
    *) echo "debian-root.sh: the Debian release is 12, 13 or unstable, not '$1'" >&2; exit 2 ;;
esac
release=$1
shift

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        options=(${arch:+--arch "$arch"} ${cache:+--cache "$cache"})
        for file in "${with[@]}"; do options+=(--with "$file"); done
        exec sudo -- "$0" "${options[@]}" "$release" "$@"
    fi
    echo "debian-root.sh: needs root; run as root: $0 $release $*" >&2
    exit 1
fi
for tool in mmdebstrap git unshare flock; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "debian-root.sh: $tool is missing (apt-get install mmdebstrap git util-linux)" >&2
        exit 1
    }
done

host=$(dpkg --print-architecture)
[ -n "$arch" ] || arch=$host
# What setarch calls the architecture's machine; the host's needs nothing.
machine=""
case $arch in
    "$host") name=$release ;;
    i386) name=$release-$arch machine=i686 ;;
    *) name=$release-$arch ;;
esac
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
roots=$top/build/roots
base=$roots/$name.tar
mkdir -p "$roots"

# The first run for a release makes its root; runs started meanwhile wait.
# The package archive reached here is a dated snapshot, whose release files
# read as expired once their Valid-Until date has passed (unstable's do):
# apt is told not to check that date, in mmdebstrap and in the root itself.
# Elsewhere that changes nothing. dpkg in the root skips its syncs to disk:
# a root lives for one run, and nothing in it needs to survive a crash.
(
    flock 9
    if [ ! -s "$base" ]; then
        echo "debian-root.sh: making the Debian $release ($suite, $arch) root, once" >&2
        mmdebstrap --quiet --variant=minbase --architectures="$arch" \
            --aptopt='Acquire::Check-Valid-Until "false"' --dpkgopt=force-unsafe-io \
            "$suite" "$roots/$name.part.tar" # mmdebstrap goes by the ending
        mv "$roots/$name.part.tar" "$base"
    fi
) 9>"$roots/$name.lock"

copy=$(mktemp -d "$roots/$name.run.XXXXXX")
trap 'rm -rf --one-file-system "$copy"' EXIT
tar -xf "$base" -C "$copy"
cp /etc/resolv.conf "$copy/etc/resolv.conf"
git clone --quiet --no-hardlinks "$top" "$copy/root/s19check"
git -C "$copy/root/s19check" checkout --quiet --detach "$(git -C "$top" rev-parse HEAD)"
for file in "${with[@]}"; do
    cp "$file" "$copy/root/"
done
debs=""
if [ -n "$cache" ]; then
    debs=$roots/$cache.debs
    mkdir -p "$debs/partial"
fi

# A new mount and PID namespace: every process of the command ends with it,
# and so does every mount made inside it. The command is the namespace's
# first process, which ignores Ctrl-C, and unshare ignores it too: on INT or
# TERM, unshare is killed, and with it the namespace.
unshare --mount --propagation private --pid --fork --kill-child -- /bin/sh -c '
    set -e
    root=$1
    debs=$2
    machine=$3
    shift 3
    mount -t proc proc "$root/proc"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
    mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    [ -z "$debs" ] || mount --bind "$debs" "$root/var/cache/apt/archives"
    exec ${machine:+setarch "$machine"} chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/sh -c "cd /root/s19check && exec \"\$@\"" sh "$@"
' sh "$copy" "$debs" "$machine" "$@" &
namespace=$!
trap 'kill -KILL "$namespace" 2>/dev/null; wait "$namespace" 2>/dev/null || true; exit 130' INT
trap 'kill -KILL "$namespace" 2>/dev/null; wait "$namespace" 2>/dev/null || true; exit 143' TERM
status=0
wait "$namespace" || status=$?
exit "$status"
