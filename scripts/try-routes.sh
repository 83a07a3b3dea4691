#!/usr/bin/env bash
# Takes every route the README gives for installing s19check, in an order a
# user could take them, in a fresh Debian root (12 unless RELEASE is given),
# as a user with sudo in a tree of their own that was never built: sudo make
# install, make deb, apt install of the package, sudo make uninstall, the
# same again with apt remove in between, and make install and uninstall
# under a DESTDIR, then an uninstall that matches no install, which must fail.
# After each step it checks that nothing in the tree belongs to root and that
# each route's files are there exactly while that route has them installed.
# Then the README's recipe for the example loop, built with g++ and
# pkg-config against Qt 6 and Qt 5, and, as a user whom sudo refuses,
# install-deps.sh, which must say the apt-get command to run.
# Usage: try-routes.sh [RELEASE]
set -euo pipefail

release=${1:-12}
bash "$(dirname "$0")/debian-root.sh" --cache "routes-$release" "$release" bash -c '
    set -euo pipefail
    apt-get update -q
    apt-get install -y -q --no-install-recommends make sudo
    useradd --create-home user
    echo "user ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/user
    cp -a /root/s19check /home/user/s19check
    chown -R user: /home/user/s19check
    cd /home/user/s19check
    as_user() { sudo -u user -H -- "$@"; }
    step() { echo "=== $*"; as_user "$@" >/home/user/step.log 2>&1 || { cat /home/user/step.log; echo "FAILED: $*"; exit 1; }; }
    # What belongs to each route, and whether it is there.
    local_files="/usr/local/bin/s19check /usr/local/share/man/man1/s19check.1.gz /usr/local/share/doc/s19check/README.md.gz"
    package_files="/usr/bin/s19check /usr/share/man/man1/s19check.1.gz /usr/share/doc/s19check/README.md.gz
        /usr/share/doc/s19check/copyright /usr/share/doc/s19check/changelog.gz"
    expect() { # ROUTE there|gone
        local files=$local_files
        [ "$1" = package ] && files=$package_files
        for file in $files; do
            if [ "$2" = there ] && [ ! -e "$file" ]; then echo "FAILED: $file is missing"; exit 1; fi
            if [ "$2" = gone ] && [ -e "$file" ]; then echo "FAILED: $file is left"; exit 1; fi
        done
        if [ "$1" = package ] && [ "$2" = there ]; then dpkg -V s19check || { echo "FAILED: dpkg -V s19check"; exit 1; }; fi
        echo "    $1 files $2"
    }
    user_owned() {
        if [ -n "$(find . -user root -print -quit)" ]; then
            echo "FAILED: root owns files in the tree:"; find . -user root | head; exit 1
        fi
        echo "    nothing in the tree belongs to root"
    }

    step sudo make install;                  expect local there;  user_owned
    step make deb;                           user_owned
    step sudo apt-get install -y ./build/s19check_*.deb
    expect package there
    step sudo make uninstall;                expect local gone;   expect package there; user_owned
    step sudo make install;                  expect local there;  expect package there; user_owned
    step make deb;                           user_owned
    step sudo apt-get remove -y s19check;    expect package gone; expect local there
    step sudo make uninstall;                expect local gone;   user_owned
    [ -z "$(find /usr/local -name "s19check*" -print -quit)" ] || { echo "FAILED: left in /usr/local:"; find /usr/local -name "s19check*"; exit 1; }
    step make install DESTDIR=/home/user/stage
    [ -x /home/user/stage/usr/local/bin/s19check ] || { echo "FAILED: nothing under the DESTDIR"; exit 1; }
    expect local gone
    step make uninstall DESTDIR=/home/user/stage
    [ -z "$(find /home/user/stage -type f -print -quit)" ] || { echo "FAILED: left under the DESTDIR:"; find /home/user/stage -type f; exit 1; }
    if as_user make uninstall DESTDIR=/home/user/stage >/home/user/step.log 2>&1; then
        cat /home/user/step.log; echo "FAILED: make uninstall with nothing installed there succeeded"; exit 1
    fi
    grep -q "nothing was installed" /home/user/step.log || { cat /home/user/step.log; echo "FAILED: no word of it"; exit 1; }
    echo "    an uninstall with nothing installed there says so and fails"
    step make run
    user_owned
    echo "every route installed and removed its own files, and left the tree to its user"

    step sudo apt-get install -y -q --no-install-recommends g++ pkg-config qt6-base-dev qtbase5-dev
    step sh -c "g++ -std=c++17 -Ilinereader -o /tmp/lines6 examples/lines.cpp \$(pkg-config --cflags --libs Qt6Core) && /tmp/lines6 sample/test.s19 | tail -n 1"
    step sh -c "g++ -std=c++17 -fPIC -Ilinereader -o /tmp/lines5 examples/lines.cpp \$(pkg-config --cflags --libs Qt5Core) && /tmp/lines5 sample/test.s19 | tail -n 1"
    echo "the example builds on the copied header alone and runs against Qt 6 and Qt 5"

    useradd --create-home refused
    if sudo -u refused -H -- sh scripts/install-deps.sh --only hello >/home/user/step.log 2>&1; then
        cat /home/user/step.log; echo "FAILED: install-deps.sh succeeded for a user sudo refuses"; exit 1
    fi
    grep -q "apt-get update && apt-get install -y --no-install-recommends hello" /home/user/step.log ||
        { cat /home/user/step.log; echo "FAILED: install-deps.sh did not say the command to run"; exit 1; }
    echo "install-deps.sh tells a user whom sudo refuses the command to run"
'
