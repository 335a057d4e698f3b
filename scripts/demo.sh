#!/usr/bin/env bash
# The service's main job on the embedded default: a SQLite subscriber table through
# unixODBC, the stand-in profile and mapping servers on a loopback address, and a
# handful of marker files, processed by `build/uasync /d` in this console.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

world="$top/scratch/demo"
address=127.0.0.42
. scripts/lib/world.sh

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
# Texts of the system are EUC-KR; the terminal shows UTF-8.
show() { iconv -f EUC-KR -t UTF-8 -c; }

trap world_cleanup EXIT
trap 'echo; echo "interrupted"; exit 130' INT TERM

say "Settings: $world/registry.reg (the registry's stand-in on Linux)"
world_settings 500
cat "$world/registry.reg"

say "Database: SQLite through unixODBC, data source uasync_demo"
world_database <<'EOF'
create table member (phone varchar(20) primary key, mdn varchar(20), model varchar(40));
insert into member (phone) values ('01101234567'), ('01612345678'), ('01109999999'), ('01107777777');
EOF
table() { sqlite3 -header -column "$world/subscribers.db" 'select * from member' | show; }
table

say "Stand-in profile and mapping servers on $address (ports 84, 85, 80)"
# 삼성 SCH-B100 and 엘지 LG-KH1200, in EUC-KR.
printf '%s\n' \
  "# MIN MDN CLIENT-ID IMSI MODEL" \
  "subscriber 0111234567 01012345678 C0001 450001111234567 $(printf '\xbb\xef\xbc\xba') SCH-B100" \
  "subscriber 1612345678 01087654321 C0002 450001612345678 $(printf '\xbf\xa4\xc1\xf6') LG-KH1200" \
  "subscriber 0117777777 01077777777 C0003 450000117777777 M300" \
  "subscriber 0115555555 01055555555 C0004 450000115555555 M500" \
  > "$world/standin.data"
iconv -f EUC-KR -t UTF-8 "$world/standin.data"
world_servers "$world/standin.data"

say "Marker files dropped into $world/in"
for name in \
  member_phone_mdn_model_01101234567 \
  member_phone_mdn_model_01612345678 \
  member_phone_mdn_model_01107777777 \
  member_phone_mdn_model_01109999999 \
  nosuchtable_phone_mdn_model_01105555555 \
  "member;x_phone_mdn_model_01101234567" \
  not-a-marker; do
  : > "$world/in/$name.msg"
done
ls -1 "$world/in"

say "build/uasync /d (console run; its log lines as they happen)"
build/uasync /d > >(while IFS= read -r line; do printf '%s\n' "$line" | show; done) &
pids+=($!)
service=$!

# Every marker is taken in the first cycle; stop once that cycle has closed its
# connection, or after a minute at the latest.
for _ in $(seq 600); do
  left=$(find "$world/in" -maxdepth 1 -name '*.msg' | wc -l)
  if [ "$left" -eq 0 ] && world_closed; then break; fi
  sleep 0.1
done
sleep 1
# What an operator's Ctrl-C does; a background job of a script ignores SIGINT itself.
kill -TERM "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true

say "Table after the run"
table

say "Error copies in $world/log/ErrorData"
ls -1 "$world/log/ErrorData" 2>/dev/null || echo "(none)"

say "Log files"
for f in "$world"/log/*/*.log; do
  echo "--- ${f#$world/}"
  tr -d '\r' < "$f" | show
done

say "Requests the stand-in servers answered (port, request line, status)"
cat "$world/standin.out"
