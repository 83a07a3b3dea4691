#!/bin/sh
# Checks with hardening-check that the program in the Debian package DEB has
# every hardening feature that this release's dpkg-buildflags gives a build
# with hardening=+all: control-flow protection only where those flags hold
# -fcf-protection (Debian 13 on; not Debian 12).
# Usage: check-hardening.sh DEB
set -eu

deb=${1:?usage: check-hardening.sh DEB}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
options=""
case $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) in
    *-fcf-protection*) ;;
    *) options=--nocfprotection ;;
esac
hardening-check $options "$work/usr/bin/s19check"
