#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build (argument: its folder) for FUZZ_SECONDS each,
# one after the other, starting from its seed corpus in fuzz/corpus/<name>. What a run
# finds new is kept in <build>/corpus/<name>; a crash, leak, sanitizer report or time-out
# is written to <build>/findings/ and fails the run. Prints one summary line per target.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
case $build in /*) ;; *) build="$top/$build" ;; esac
seconds=${FUZZ_SECONDS:-60}
failed=()
summary=()

mkdir -p "$build/findings"
# The ini and registry targets write a scratch file per input: in memory where possible.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
for exe in "$build"/fuzz_*; do
  [ -x "$exe" ] || continue
  name=${exe##*/fuzz_}
  seeds="$top/fuzz/corpus/$name"
  work="$build/corpus/$name"
  log="$build/findings/$name.log"
  mkdir -p "$work"
  # Room for whole answers where the readers take whole answers (bodies of up to 19,999
  # and 8,199 bytes); the others take short texts.
  case $name in
    http_answer|profile_xml) max_len=24000 ;;
    mapping_page) max_len=9000 ;;
    *) max_len=4096 ;;
  esac
  echo "=== fuzzing $name for $seconds s"
  # -timeout: an input that takes a second is a fault of its own (the readers are linear).
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=$max_len \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "$work" "$seeds" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  corpus=$(ls "$work" | wc -l)
  if [ $rc -eq 0 ]; then
    summary+=("$(printf '%-14s ok     %9s runs  %-10s %5s inputs in its corpus' "$name" "${runs:-?}" "${cov:-cov: ?}" "$corpus")")
  else
    summary+=("$(printf '%-14s FAILED (exit %d): see %s' "$name" "$rc" "$log")")
    failed+=("$name")
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|broken:|artifact_prefix|Test unit written)' "$log" | head -20
  fi
done
if [ ${#summary[@]} -eq 0 ]; then
  echo "no fuzz targets in $build" >&2
  exit 1
fi
echo "=== fuzz summary ($seconds s each)"
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ]
