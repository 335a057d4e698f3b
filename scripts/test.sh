#!/usr/bin/env bash
# Runs the one test suite four ways: native, with sanitizers, and as 64-bit and
# 32-bit Windows executables under Wine; and its tests that use several threads under
# the thread checker. Starts what the tests need and stops it again.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${JOBS:-2}
status=0
pg_dir="$top/build-deps/pg"
# The 32-bit build's tests have a Wine prefix (a registry, a service manager) of their
# own, so that neither build's suites see what the other's left in the shared views.
wine32_prefix="$top/build-win32/wineprefix"

cleanup() {
  [ -x scripts/pg-cluster.sh ] && bash scripts/pg-cluster.sh stop "$pg_dir" >/dev/null 2>&1
  scripts/wine-session stop >/dev/null 2>&1
  UASYNC_WINEPREFIX="$wine32_prefix" scripts/wine-session stop >/dev/null 2>&1
}
trap cleanup EXIT

# The ODBC configuration the tests write. Under Wine, unixODBC sees only what the
# shell that starts wine exports, so it is fixed here for all three runs.
export ODBCSYSINI="$top/build-deps/odbc"
rm -rf "$ODBCSYSINI"
mkdir -p "$ODBCSYSINI"

if [ -f scripts/pg-cluster.sh ]; then
  if pg_env=$(bash scripts/pg-cluster.sh start "$pg_dir"); then
    eval "$pg_env"
  else
    echo "PostgreSQL could not be started: its tests will be skipped" >&2
  fi
fi

run_suite() {
  local name=$1 dir=$2 retry=${3:-}
  local start=$SECONDS
  echo "=== $name tests ($dir)"
  if ! ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600; then
    # Wine now and then refuses to start a process (a CreateProcess failure, or a
    # test executable that ends within milliseconds printing nothing). Suites that
    # failed get one more run there, in the open: a suite must pass on it.
    if [ -n "$retry" ]; then
      echo "=== $name: running the failed suites once more"
      ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 600 || status=1
    else
      status=1
    fi
  fi
  echo "=== $name tests took $((SECONDS - start)) s"
}

run_suite native build
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite sanitizer build-asan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_suite thread-checker build-tsan
echo "=== starting Wine"
scripts/wine-session start
run_suite Wine build-win retry
scripts/wine-session stop
echo "=== starting 32-bit Wine"
UASYNC_WINEPREFIX="$wine32_prefix" scripts/wine-session start
run_suite "32-bit Wine" build-win32 retry
exit $status
