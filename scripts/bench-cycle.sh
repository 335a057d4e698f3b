#!/usr/bin/env bash
# How many marker files one polling cycle processes per second, with the demo's set-up
# (SQLite through unixODBC, the stand-in servers on loopback, `build/uasync /d`).
# Usage: scripts/bench-cycle.sh [MARKERS]   (default 500)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
count=${1:-500}

world="$top/scratch/bench"
address=127.0.0.43
. scripts/lib/world.sh
trap world_cleanup EXIT

world_settings 10
{
  echo "create table member (phone varchar(20) primary key, mdn varchar(20), model varchar(40));"
  echo "begin;"
  for i in $(seq "$count"); do printf "insert into member (phone) values ('0110%07d');\n" "$i"; done
  echo "commit;"
} | world_database
for i in $(seq "$count"); do
  printf 'subscriber 011%07d 010%08d C%d 45000011%07d M%d\n' "$i" "$i" "$i" "$i" "$i"
done > "$world/standin.data"
world_servers "$world/standin.data"
for i in $(seq "$count"); do : > "$world/in/member_phone_mdn_model_0110$(printf '%07d' "$i").msg"; done

start=$(date +%s.%N)
build/uasync /d > "$world/console.txt" &
pids+=($!)
until world_closed; do sleep 0.01; done
end=$(date +%s.%N)

updated=$(grep -c "DB Updated" "$world"/log/*/*_SQL.log)
python3 - "$start" "$end" "$updated" "$count" <<'PY'
import sys
start, end, updated, count = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
took = end - start
print(f"{updated} of {count} markers updated in one cycle in {took:.2f} s: {updated / took:.0f} markers/s")
PY
