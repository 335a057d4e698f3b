#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the tests.
#
#   pg-cluster.sh start DIR   creates a fresh cluster in DIR (anything there before is
#                             removed), starts it on a free port of 127.0.0.1 and prints
#                             `export VAR=...` lines for eval:
#                               UASYNC_PG_HOST, UASYNC_PG_PORT, UASYNC_PG_USER,
#                               UASYNC_PG_PASSWORD, UASYNC_PG_DB, UASYNC_PG_DB_EUCKR
#                               and UASYNC_PG_RESTART, the command that restarts it
#   pg-cluster.sh restart DIR [SECONDS]
#                             restarts that cluster (fast shutdown: every connection
#                             is ended), on the same port; with SECONDS it stays down
#                             that long in between.
#   pg-cluster.sh stop DIR    stops that cluster and removes DIR.
#
# PostgreSQL refuses to run as root, so as root the server runs as the system account
# "postgres" (or "nobody" when there is none). Progress goes to standard error; only the
# export lines go to standard output.
set -euo pipefail
umask 022  # the server account must be able to reach DIR through its parents

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
PG_HOST=${PG_HOST:-127.0.0.1}  # any loopback address
DB_USER=uasync
DB_NAME=uasync_test
DB_NAME_EUCKR=uasync_test_euckr
MARKER=.uasync-pg-cluster  # only folders carrying it are ever removed

die() { echo "pg-cluster: $*" >&2; exit 1; }
note() { echo "pg-cluster: $*" >&2; }

usage() { echo "usage: pg-cluster.sh start|stop DIR, or restart DIR [SECONDS]" >&2; exit 2; }

server_account() {
  if [ "$(id -u)" -ne 0 ]; then
    id -un
  elif id postgres >/dev/null 2>&1; then
    echo postgres
  else
    echo nobody
  fi
}

# Runs a command as the server account (directly when we are that account already).
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$ACCOUNT" -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

random_password() {
  python3 -c 'import secrets; print(secrets.token_hex(12))'
}

stop_cluster() {
  local dir=$1
  [ -e "$dir" ] || return 0
  if [ ! -f "$dir/$MARKER" ]; then
    [ -z "$(ls -A "$dir")" ] || die "$dir is not a cluster folder of this script; not touching it"
    rmdir "$dir"
    return 0
  fi
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

make_cluster() {
  local dir=$1
  mkdir -p "$dir/sock"
  touch "$dir/$MARKER"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$ACCOUNT" "$dir"
  fi
  as_server test -w "$dir/sock" ||
    die "$ACCOUNT cannot write to $dir (is every folder above it open to other users?)"
  # The superuser logs in only through the socket in DIR; the test account uses a
  # password over TCP, as the service does.
  as_server "$PG_BIN/initdb" -D "$dir/data" -U postgres --encoding=UTF8 --locale=C \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
    die "initdb failed, see $dir/initdb.log"
}

configure_cluster() {
  local dir=$1
  cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '$PG_HOST'
unix_socket_directories = '$dir/sock'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 50
EOF
}

start_server() {
  local dir=$1 tries port
  for tries in 1 2 3 4 5; do
    port=$(free_port)
    sed -i '/^port = /d' "$dir/data/postgresql.conf"
    echo "port = $port" >>"$dir/data/postgresql.conf"
    if as_server "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null 2>&1; then
      PORT=$port
      return 0
    fi
    note "start on port $port failed (try $tries)"
  done
  die "the server did not start, see $dir/server.log"
}

create_databases() {
  local dir=$1 password=$2
  as_server "$PG_BIN/psql" -h "$dir/sock" -p "$PORT" -U postgres -d postgres -v ON_ERROR_STOP=1 -q <<EOF >/dev/null
CREATE ROLE $DB_USER LOGIN PASSWORD '$password';
CREATE DATABASE $DB_NAME OWNER $DB_USER;
CREATE DATABASE $DB_NAME_EUCKR OWNER $DB_USER ENCODING 'EUC_KR' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C';
EOF
}

print_exports() {
  local password=$1
  printf 'export UASYNC_PG_HOST=%q\n' "$PG_HOST"
  printf 'export UASYNC_PG_PORT=%q\n' "$PORT"
  printf 'export UASYNC_PG_USER=%q\n' "$DB_USER"
  printf 'export UASYNC_PG_PASSWORD=%q\n' "$password"
  printf 'export UASYNC_PG_DB=%q\n' "$DB_NAME"
  printf 'export UASYNC_PG_DB_EUCKR=%q\n' "$DB_NAME_EUCKR"
  printf 'export UASYNC_PG_RESTART=%q\n' "bash $(realpath "$0") restart $DIR"
}

[ $# -eq 2 ] || { [ $# -eq 3 ] && [ "$1" = restart ]; } || usage
ACTION=$1
DIR=$(realpath -m "$2")
[ "$DIR" != "/" ] || die "refusing to use / as the cluster folder"
ACCOUNT=$(server_account)
[ -x "$PG_BIN/initdb" ] || die "no PostgreSQL binaries in $PG_BIN"

case "$ACTION" in
  start)
    stop_cluster "$DIR"
    make_cluster "$DIR"
    configure_cluster "$DIR"
    start_server "$DIR"
    PASSWORD=$(random_password)
    create_databases "$DIR" "$PASSWORD" || { stop_cluster "$DIR"; die "could not create the test databases"; }
    print_exports "$PASSWORD"
    note "running as $ACCOUNT on $PG_HOST:$PORT (data in $DIR/data)"
    ;;
  restart)
    [ -f "$DIR/$MARKER" ] || die "$DIR is not a cluster folder of this script"
    if [ $# -eq 3 ]; then
      as_server "$PG_BIN/pg_ctl" -D "$DIR/data" -m fast -w -t 60 stop >/dev/null
      sleep "$3"
      as_server "$PG_BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 start >/dev/null
    else
      as_server "$PG_BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -m fast -w -t 60 restart >/dev/null
    fi
    ;;
  stop)
    stop_cluster "$DIR"
    ;;
  *) usage ;;
esac
