#!/usr/bin/env bash
# Builds a static Expat for Windows with a mingw-w64 toolchain (the 64-bit one unless
# a toolchain file is given) from Debian's source package. The machine's apt sources
# stay untouched: the download uses a sources list and state folder of its own under
# the output folder.
set -euo pipefail
out=${1:?usage: expat-win.sh OUTDIR [TOOLCHAIN_FILE]}
top=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$(realpath "${2:-$top/cmake/mingw-w64-x86_64.cmake}")
[ -f "$out/install/lib/libexpat.a" ] && exit 0
mkdir -p "$out"; out=$(cd "$out" && pwd)
work="$out/apt"
rm -rf "$work" "$out/src" "$out/build"
mkdir -p "$work/etc" "$work/state/lists/partial" "$work/cache/archives/partial" "$out/src"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src http://deb.debian.org/debian $suite main" > "$work/etc/sources.list"
opts=(-o "Dir::Etc::SourceList=$work/etc/sources.list" -o Dir::Etc::SourceParts=/nonexistent
      -o "Dir::State=$work/state" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
apt-get "${opts[@]}" update -qq
(cd "$out/src" && apt-get "${opts[@]}" source --download-only expat >/dev/null 2>&1)
(cd "$out/src" && dpkg-source --no-check -x ./*.dsc expat >/dev/null)
root="$out/src/expat"; [ -f "$root/expat/CMakeLists.txt" ] && root="$root/expat"
cmake -S "$root" -B "$out/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$out/install" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
  -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
  -DEXPAT_BUILD_PKGCONFIG=OFF >/dev/null
# Debian's patches test "XML_DTD == 1" as its autotools build defines it.
sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_GE$/#define XML_GE 1/' "$out/build/expat_config.h"
cmake --build "$out/build" >/dev/null
cmake --install "$out/build" >/dev/null
