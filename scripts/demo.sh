#!/usr/bin/env bash
# The service's main job on the embedded default: a SQLite subscriber table through
# unixODBC, the stand-in profile and mapping servers on a loopback address, and a
# handful of marker files, processed by `build/uasync /d` in this console.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

demo="$top/scratch/demo"
address=127.0.0.42
account=demo-user
password=demo-secret
pids=()

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
# Texts of the system are EUC-KR; the terminal shows UTF-8.
show() { iconv -f EUC-KR -t UTF-8 -c; }

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'echo; echo "interrupted"; exit 130' INT TERM

# The servers listen on the fixed ports 84, 85 and 80.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

rm -rf "$demo"
mkdir -p "$demo/in" "$demo/log"

say "Settings: $demo/registry.reg (the registry's stand-in on Linux)"
cat > "$demo/registry.reg" <<EOF
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]
"ODBC DSN"="uasync_demo"
"ODBC ID"=""
"ODBC PW"=""
"UA Profile ID"="$account"
"UA Profile PW"="$password"
"Main Path"="$demo/in"

[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile]
"Log Path"="$demo/log"
"Sync Timer"=dword:000001f4
"Profile Server"="$address"
"Mapping Server"="$address"
EOF
cat "$demo/registry.reg"
export UASYNC_REGISTRY="$demo/registry.reg"

say "Database: SQLite through unixODBC, data source uasync_demo"
cat > "$demo/odbc.ini" <<EOF
[uasync_demo]
Driver=SQLite3
Database=$demo/subscribers.db
EOF
export ODBCINI="$demo/odbc.ini"
sqlite3 "$demo/subscribers.db" <<'EOF'
create table member (phone varchar(20) primary key, mdn varchar(20), model varchar(40));
insert into member (phone) values ('01101234567'), ('01612345678'), ('01109999999'), ('01107777777');
EOF
table() { sqlite3 -header -column "$demo/subscribers.db" 'select * from member' | show; }
table

say "Stand-in profile and mapping servers on $address (ports 84, 85, 80)"
# 삼성 SCH-B100 and 엘지 LG-KH1200, in EUC-KR.
printf '%s\n' \
  "# MIN MDN CLIENT-ID IMSI MODEL" \
  "subscriber 0111234567 01012345678 C0001 450001111234567 $(printf '\xbb\xef\xbc\xba') SCH-B100" \
  "subscriber 1612345678 01087654321 C0002 450001612345678 $(printf '\xbf\xa4\xc1\xf6') LG-KH1200" \
  "subscriber 0117777777 01077777777 C0003 450000117777777 M300" \
  "subscriber 0115555555 01055555555 C0004 450000115555555 M500" \
  > "$demo/standin.data"
iconv -f EUC-KR -t UTF-8 "$demo/standin.data"
"${as_root[@]}" build/standin_server --address "$address" --data "$demo/standin.data" \
  --account "$account" --password "$password" --ready-file "$demo/standin.ready" \
  > "$demo/standin.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -f "$demo/standin.ready" ] && break; sleep 0.1; done
[ -f "$demo/standin.ready" ] || { cat "$demo/standin.out"; echo "the stand-in servers did not start" >&2; exit 1; }

say "Marker files dropped into $demo/in"
for name in \
  member_phone_mdn_model_01101234567 \
  member_phone_mdn_model_01612345678 \
  member_phone_mdn_model_01107777777 \
  member_phone_mdn_model_01109999999 \
  nosuchtable_phone_mdn_model_01105555555 \
  "member;x_phone_mdn_model_01101234567" \
  not-a-marker; do
  : > "$demo/in/$name.msg"
done
ls -1 "$demo/in"

say "build/uasync /d (console run; its log lines as they happen)"
build/uasync /d > >(while IFS= read -r line; do printf '%s\n' "$line" | show; done) &
pids+=($!)
service=$!

# Every marker is taken in the first cycle; stop once that cycle has closed its
# connection, or after a minute at the latest.
for _ in $(seq 600); do
  left=$(find "$demo/in" -maxdepth 1 -name '*.msg' | wc -l)
  if [ "$left" -eq 0 ] && grep -qs "Close ODBC" "$demo"/log/*/*_SQL.log; then break; fi
  sleep 0.1
done
sleep 1
# What an operator's Ctrl-C does; a background job of a script ignores SIGINT itself.
kill -TERM "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true

say "Table after the run"
table

say "Error copies in $demo/log/ErrorData"
ls -1 "$demo/log/ErrorData" 2>/dev/null || echo "(none)"

say "Log files"
for f in "$demo"/log/*/*.log; do
  echo "--- ${f#$demo/}"
  tr -d '\r' < "$f" | show
done

say "Requests the stand-in servers answered (port, request line, status)"
cat "$demo/standin.out"
