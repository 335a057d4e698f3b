# Shared by the demo and the benchmark (bench/run.sh): settings, a SQLite subscriber table
# through unixODBC, and the stand-in servers on a loopback address.
# Expects: $world (scratch folder), $address; fills $pids.

account=demo-user
password=demo-secret
pids=()

world_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

# world_settings SYNC_TIMER_MS: a fresh scratch folder, its registry file and data source.
# The connection is closed after every cycle: the demo and the benchmarks see a cycle
# end by its "Close ODBC".
world_settings() {
  rm -rf "$world"
  mkdir -p "$world/in" "$world/log"
  cat > "$world/registry.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]
"ODBC DSN"="uasync_demo"
"ODBC ID"=""
"ODBC PW"=""
"UA Profile ID"="$account"
"UA Profile PW"="$password"
"Main Path"="$world/in"

[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile]
"Log Path"="$world/log"
"Sync Timer"=dword:$(printf '%08x' "$1")
"ODBC Keep Seconds"=dword:00000000
"Profile Server"="$address"
"Mapping Server"="$address"
REG
  chmod 600 "$world/registry.reg"   # it holds passwords: the service warns otherwise
  export UASYNC_REGISTRY="$world/registry.reg"
  cat > "$world/odbc.ini" <<INI
[uasync_demo]
Driver=SQLite3
Database=$world/subscribers.db
NoCreat=1
INI
  export ODBCINI="$world/odbc.ini"
}

# world_database < SQL
world_database() {
  sqlite3 "$world/subscribers.db"
}

# world_servers DATAFILE: starts the stand-in servers (ports 84, 85 and 80).
world_servers() {
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" build/standin_server --address "$address" --data "$1" \
    --account "$account" --password "$password" --ready-file "$world/standin.ready" \
    > "$world/standin.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -f "$world/standin.ready" ] && return 0; sleep 0.1; done
  cat "$world/standin.out" >&2
  echo "the stand-in servers did not start" >&2
  return 1
}

# world_closed: true once a cycle has closed its database connection.
world_closed() {
  grep -qs "Close ODBC" "$world"/log/*/*_SQL.log
}
