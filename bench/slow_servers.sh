#!/usr/bin/env bash
# Slow servers: how many marker files one cycle processes per second when the profile
# and the mapping server answer every request after 20 ms, for "Query Workers" 1, 4, 16
# and 64 side by side, against the run without the setting (sequential, as always).
# The demo's set-up otherwise: SQLite through unixODBC, the stand-in servers on
# loopback, `build/uasync /d`.
# Usage: bench/slow_servers.sh [MARKERS [ROUNDS]]   (defaults 500 and 3; each rate is
# the best of ROUNDS runs, as a short run suffers most from a neighbour's burst)
# Prints the rates, their ratios and whether the targets were met (16 workers at least
# 12 times the markers a second of 1; 1 worker no slower than the sequential run), then
# with durable commits and 64 workers "Commit Batch" 100 against 1;
# it ends non-zero only when a run itself fails. Needs `make build-native` first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
count=${1:-500}
rounds=${2:-3}
delay_ms=20

for program in build/uasync build/standin_server; do
  [ -x "$program" ] || { echo "slow_servers: $program is missing; run make build-native first" >&2; exit 1; }
done

world="$top/scratch/bench-slow-servers"
address=${BENCH_ADDRESS:-127.0.16.1}  # another loopback address: BENCH_ADDRESS
. scripts/lib/world.sh
trap world_cleanup EXIT

world_settings 10
# What is measured is the servers' answer time. The updates stay one at a time on one
# connection, but a commit need not wait for this machine's disk: in write-ahead mode
# with normal synchronisation SQLite commits in well under a millisecond, as a database
# server does, rather than in the 10 ms or more of a flushed journal.
printf 'JournalMode=WAL\nSyncPragma=NORMAL\n' >> "$world/odbc.ini"
cp "$world/registry.reg" "$world/registry.base"
echo "create table member (phone varchar(20) primary key, mdn varchar(20), model varchar(40));" | world_database
for i in $(seq "$count"); do
  printf 'subscriber 011%07d 010%08d C%d 45000011%07d M%d\n' "$i" "$i" "$i" "$i" "$i"
  # The mapping server is asked for the number as mapped, the profile server for the MDN.
  printf 'delay 011%07d %d\ndelay 010%08d %d\n' "$i" "$delay_ms" "$i" "$delay_ms"
done > "$world/standin.data"
world_servers "$world/standin.data"

# run WORKERS [BATCH] (empty: the setting absent): prints the markers per second of one cycle.
run() {
  cp "$world/registry.base" "$world/registry.reg"
  [ -z "$1" ] || printf '"Query Workers"=dword:%08x\n' "$1" >> "$world/registry.reg"
  [ -z "${2:-}" ] || printf '"Commit Batch"=dword:%08x\n' "$2" >> "$world/registry.reg"
  rm -rf "$world/log" && mkdir -p "$world/log"
  {
    echo "begin; delete from member;"
    for i in $(seq "$count"); do printf "insert into member (phone) values ('0110%07d');\n" "$i"; done
    echo "commit;"
  } | world_database
  for i in $(seq "$count"); do : > "$world/in/member_phone_mdn_model_0110$(printf '%07d' "$i").msg"; done

  local start end pid updated
  start=$(date +%s.%N)
  build/uasync /d > "$world/console-${1:-none}-${2:-1}.txt" &
  pid=$!
  until world_closed; do sleep 0.01; done
  end=$(date +%s.%N)
  kill "$pid" && wait "$pid" 2>/dev/null || true
  updated=$(grep -c "DB Updated" "$world"/log/*/*_SQL.log || true)
  if [ "$updated" -ne "$count" ]; then
    echo "Query Workers ${1:-absent}, Commit Batch ${2:-absent}: $updated of $count markers updated" >&2
    exit 2
  fi
  python3 -c "import sys; print(f'{int(sys.argv[3]) / (float(sys.argv[2]) - float(sys.argv[1])):.1f}')" \
    "$start" "$end" "$count"
}

# best WORKERS [BATCH]: the best rate of `rounds` runs.
best() {
  local most=0 rate
  for _ in $(seq "$rounds"); do
    rate=$(run "$@") || exit 2
    most=$(python3 -c "import sys; print(max(float(sys.argv[1]), float(sys.argv[2])))" "$most" "$rate")
  done
  echo "$most"
}

echo "slow servers: every answer after $delay_ms ms, $count markers in one cycle per run, best of $rounds runs"
sequential=$(best "")
declare -A rate
for w in 1 4 16 64; do rate[$w]=$(best "$w"); done

python3 - "$sequential" "${rate[1]}" "${rate[4]}" "${rate[16]}" "${rate[64]}" <<'PY'
import sys
sequential, one, four, sixteen, sixtyfour = map(float, sys.argv[1:])
print(f"  sequential (no Query Workers)  {sequential:8.1f} markers/s")
for workers, rate in ((1, one), (4, four), (16, sixteen), (64, sixtyfour)):
    print(f"  Query Workers {workers:2d}               {rate:8.1f} markers/s  {rate / one:5.2f} x Query Workers 1")
target16 = sixteen / one >= 12
target1 = one >= sequential * 0.95  # the same path: what differs is noise
print(f"target: Query Workers 16 at least 12 x Query Workers 1: {'met' if target16 else 'MISSED'} ({sixteen / one:.2f} x)")
print(f"target: Query Workers 1 no slower than sequential: {'met' if target1 else 'MISSED'} ({one / sequential:.2f} x)")
PY

# Durable commits: SQLite in write-ahead mode with synchronous=FULL flushes the disk at
# every commit, as a database server does. With 64 workers the servers' answers no
# longer set the pace, the flushes do: one per update against one per batch.
sed -i 's/^SyncPragma=NORMAL$/SyncPragma=FULL/' "$world/odbc.ini"
echo "durable commits (SQLite WAL, synchronous=FULL, database on disk), Query Workers 64, answers after $delay_ms ms"
batch1=$(best 64 1)
batch100=$(best 64 100)
python3 - "$batch1" "$batch100" <<'PY'
import sys
one, hundred = map(float, sys.argv[1:])
print(f"  Commit Batch   1               {one:8.1f} markers/s")
print(f"  Commit Batch 100               {hundred:8.1f} markers/s  {hundred / one:5.2f} x Commit Batch 1")
PY
