#!/bin/sh
# Builds the Debian package from debian/ with dpkg-buildpackage (debhelper,
# CMake, the hardening flags of dpkg-buildflags), in a copy of the tree under
# DIR/deb/ so that nothing is written beside the tree, and leaves the .debs in
# DIR: the program's, and LineReader's -dev package. QT_MAJOR, when set, picks the Qt it is built against.
# Usage: build-deb.sh DIR
set -eu

dir=${1:?usage: build-deb.sh DIR}
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
work=$dir/deb
source=$work/s19check-$version

# DIR itself is left out of the copy only where it lies inside the tree,
# whatever it is called.
inside=""
case $dir/ in
"$top"/?*) inside="--exclude=./${dir#"$top"/}" ;;
esac
rm -rf "$work"
mkdir -p "$source"
(cd "$top" && tar -cf - --anchored --exclude=./.git --exclude=./build --exclude='./build-*' ${inside:+"$inside"} .) |
    tar -xf - -C "$source"
(cd "$source" && dpkg-buildpackage -b -us -uc)
mv "$work/s19check_${version}_$arch.deb" "$work/liblinereader-dev_${version}_all.deb" "$dir/"
echo "build-deb.sh: $dir/s19check_${version}_$arch.deb $dir/liblinereader-dev_${version}_all.deb"
