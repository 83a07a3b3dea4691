#!/bin/sh
# Checks with hardening-check that the program in the Debian package DEB has
# every hardening feature that this release's dpkg-buildflags gives a build
# with hardening=+all and its toolchain can give. The features that are
# marks the start files put on every program (control-flow protection,
# branch protection) are checked only where a trivial C program built with
# the same flags carries them: where the flags do not ask for one (Debian 12
# has no -fcf-protection), or the toolchain's start files carry no such mark
# (seen on Debian 13), it says so and leaves that feature out.
# Usage: check-hardening.sh DEB
set -eu

deb=${1:?usage: check-hardening.sh DEB}
command -v hardening-check >/dev/null ||
    { echo "check-hardening.sh: hardening-check is needed: apt-get install devscripts" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
printf 'int main(void) { return 0; }\n' >"$work/probe.c"
# shellcheck disable=SC2046 # the flags' words, split on purpose
cc $(flags CPPFLAGS) $(flags CFLAGS) $(flags LDFLAGS) -o "$work/probe" "$work/probe.c"
hardening-check "$work/probe" >"$work/probe.txt" || true
options=""
for feature in "Control flow integrity:--nocfprotection" "Branch Protection:--nobranchprotection"; do
    name=${feature%%:*}
    if grep -q "^ $name: no" "$work/probe.txt"; then
        echo "check-hardening.sh: $name not checked: a trivial C program built with this release's flags lacks it too"
        options="$options ${feature#*:}"
    fi
done
# shellcheck disable=SC2086 # the options' words
hardening-check $options "$work/usr/bin/s19check"
