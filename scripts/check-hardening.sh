#!/bin/sh
# Checks with hardening-check that the program in the Debian package DEB has
# every hardening feature that this release's dpkg-buildflags gives a build
# with hardening=+all and its toolchain can give: control-flow protection
# only where those flags hold -fcf-protection (Debian 13 on; not Debian 12)
# and a trivial C program built with the same flags is marked for it (a
# toolchain whose start files carry no such mark drops it from every
# program), saying so where it is not.
# Usage: check-hardening.sh DEB
set -eu

deb=${1:?usage: check-hardening.sh DEB}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
options=""
case $(flags CFLAGS) in
*-fcf-protection*)
    printf 'int main(void) { return 0; }\n' >"$work/probe.c"
    # shellcheck disable=SC2046 # the flags' words, split on purpose
    if ! cc $(flags CPPFLAGS) $(flags CFLAGS) $(flags LDFLAGS) -o "$work/probe" "$work/probe.c" ||
        ! hardening-check "$work/probe" | grep -q 'Control flow integrity: yes'; then
        echo "check-hardening.sh: control-flow protection not checked: the flags ask for it, but this toolchain marks not even a trivial C program built with them"
        options=--nocfprotection
    fi
    ;;
*) options=--nocfprotection ;;
esac
hardening-check $options "$work/usr/bin/s19check"
