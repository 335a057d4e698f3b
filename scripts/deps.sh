#!/usr/bin/env bash
# Installs the Debian packages the project needs, by group. Quick when all is there.
#   deps.sh demo     what `make demo` needs: the native build and the SQLite driver
#   deps.sh          what `make test` needs besides: PostgreSQL, mingw-w64 and Wine
#                    (both architectures), the systemd tools
#   deps.sh package  adds what building and checking the Debian package needs
#   deps.sh fuzz     adds what `make fuzz` needs
set -euo pipefail
demo=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libexpat1-dev
  unixodbc unixodbc-dev libsqliteodbc sqlite3
)
tests=(
  python3 odbc-postgresql postgresql postgresql-client
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 dpkg-dev xz-utils
  systemd procps
  # The 32-bit Windows build runs under 32-bit Wine, whose ODBC bridge loads the i386
  # driver manager and drivers. Not unixodbc:i386: it would replace the 64-bit tools.
  # Without libodbcinst2:i386 the SQLite driver ignores the data source's database.
  wine32:i386 libodbc2:i386 libodbcinst2:i386 libsqliteodbc:i386 odbc-postgresql:i386
)
case "${1:-}" in
  demo) packages=("${demo[@]}") ;;
  # The package test boots a Debian 12 root under systemd in a container.
  package) packages=("${demo[@]}" "${tests[@]}" debhelper lintian man-db debootstrap systemd-container) ;;
  # What `make fuzz` needs besides: clang, and its runtime library, which holds
  # libFuzzer and the sanitizers' clang runtimes.
  fuzz) packages=("${demo[@]}" "${tests[@]}" clang libclang-rt-dev) ;;
  *) packages=("${demo[@]}" "${tests[@]}") ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ "$(id -u)" = 0 ] && SUDO= || SUDO=sudo
  case " ${missing[*]}" in
    *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
  esac
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
