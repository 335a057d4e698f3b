#!/usr/bin/env bash
# Installs every Debian package the project needs. Quick when all is there.
# "deps.sh package" adds what building and checking the Debian package needs.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3
  googletest libgtest-dev libexpat1-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql sqlite3
  postgresql postgresql-client
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev xz-utils
  systemd procps
)
if [ "${1:-}" = package ]; then
  packages+=(debhelper lintian man-db)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ "$(id -u)" = 0 ] && SUDO= || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
