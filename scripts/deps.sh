#!/usr/bin/env bash
# Installs every Debian package the project needs. Quick when all is there.
# "deps.sh package" adds what building and checking the Debian package needs, "deps.sh
# fuzz" what `make fuzz` needs.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3
  googletest libgtest-dev libexpat1-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql sqlite3
  postgresql postgresql-client
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 dpkg-dev xz-utils
  systemd procps
  # the metrics file's tests: promtool checks it, a node exporter scrapes it
  prometheus prometheus-node-exporter
)
case "${1:-}" in
  package) packages+=(debhelper lintian man-db) ;;
  # What `make fuzz` needs besides: clang, and its runtime library, which holds
  # libFuzzer and the sanitizers' clang runtimes.
  fuzz) packages+=(clang libclang-rt-dev) ;;
esac
# The 32-bit Windows build runs under 32-bit Wine, whose ODBC bridge loads the i386
# driver manager and drivers. Not unixodbc:i386: it would replace the 64-bit tools.
# Without libodbcinst2:i386 the SQLite driver ignores the data source's database.
packages+=(wine32:i386 libodbc2:i386 libodbcinst2:i386 libsqliteodbc:i386 odbc-postgresql:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ "$(id -u)" = 0 ] && SUDO= || SUDO=sudo
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
