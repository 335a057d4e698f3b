#!/usr/bin/env bash
# make bench: the service's cost per marker file against a floor of bare steps, side by
# side in one run, with the demo's set-up (SQLite through unixODBC, the stand-in servers
# on a loopback address). Prints; judges nothing. Needs `make build-native` first.
# Usage: bench/run.sh [MARKERS [BIG [ROUNDS]]]   (defaults 500, 5000, 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
markers=${1:-500}
big=${2:-5000}
rounds=${3:-5}
period=10

for program in build/uasync build/bench_floor build/standin_server; do
  [ -x "$program" ] || { echo "bench: $program is missing; run make build-native first" >&2; exit 1; }
done

world="$top/scratch/bench"
address=${BENCH_ADDRESS:-127.0.0.43}  # another loopback address: BENCH_ADDRESS
tmpfs=$(mktemp -d /dev/shm/uasync-bench.XXXXXX)
. scripts/lib/world.sh
trap 'world_cleanup; rm -rf "$tmpfs"' EXIT

world_settings "$period"
subscribers=$((markers > big ? markers : big))
for i in $(seq "$subscribers"); do
  printf 'subscriber 011%07d 010%08d C%d 45000011%07d M%d\n' "$i" "$i" "$i" "$i" "$i"
done > "$world/standin.data"
world_servers "$world/standin.data"

echo "uasync $(git describe --always --dirty 2>/dev/null || echo '?'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/measure.py --world "$world" --tmpfs "$tmpfs" --address "$address" \
  --account "$account" --password "$password" --period "$period" \
  --markers "$markers" --big "$big" --rounds "$rounds"
