#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built (and lintian passed): its
# contents and modes, its maintainer scripts, its unit (systemd-analyze verify and
# security), the packaged binary doing one cycle end to end from the unpacked tree
# with its status line on a notify socket, and a real install, remove and purge into
# a throwaway root (dpkg --root), leaving this machine as it was; then the package
# and the unit of /i under a real systemd, in a container (scripts/lib/container.sh).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
deb="$top/build-deb/uasync_${version}_${arch}.deb"
work="$top/scratch/package-test"
tree="$work/tree"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
expect() {  # expect DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

[ -f "$deb" ] || { echo "no package: $deb (make package)" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
dpkg-deb -x "$deb" "$tree"
dpkg-deb -e "$deb" "$tree/DEBIAN"

# ---- contents and modes -------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' > "$work/contents"
for entry in \
  "-rwxr-xr-x root/root ./usr/sbin/uasync" \
  "-rw-r----- root/root ./etc/uasync/registry.reg" \
  "-rw-r--r-- root/root ./etc/uasync/uasync.ini" \
  "-rw-r--r-- root/root ./lib/systemd/system/uasync.service" \
  "-rw-r--r-- root/root ./usr/lib/sysusers.d/uasync.conf" \
  "-rw-r--r-- root/root ./usr/lib/tmpfiles.d/uasync.conf" \
  "-rw-r--r-- root/root ./usr/share/man/man8/uasync.8.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/uasync/examples/odbc.ini.sqlite" \
  "-rw-r--r-- root/root ./usr/share/doc/uasync/examples/odbc.ini.postgresql"; do
  expect "holds $entry" grep -qxF -- "$entry" "$work/contents"
done
expect "conffiles are the settings and the ini file" \
  diff <(sort "$tree/DEBIAN/conffiles") <(printf '/etc/uasync/registry.reg\n/etc/uasync/uasync.ini\n')
expect "the sysusers line makes the system user uasync" \
  grep -qE '^u uasync - ".*" /var/lib/uasync$' "$tree/usr/lib/sysusers.d/uasync.conf"
expect "the man page reads without warnings" \
  bash -c "LC_ALL=C.UTF-8 man --warnings -l '$tree/usr/share/man/man8/uasync.8.gz' 2>&1 >/dev/null | (! grep .)"
expect "the man page's header names version $version" \
  bash -c "zcat '$tree/usr/share/man/man8/uasync.8.gz' | head -1 | grep -qF '\"uasync $version\"'"
expect "/v names version $version" [ "$("$tree/usr/sbin/uasync" /v)" = "uasync $version" ]
for setting in "ODBC DSN" "ODBC ID" "ODBC PW" "UA Profile ID" "UA Profile PW" "Main Path" "Log Path" \
  "Sync Timer" "Profile Server" "Mapping Server" "Client Log Level" "Client Log Path" "Retry Minutes" \
  "ODBC Keep Seconds" "Metrics File" "Query Workers" "Commit Batch" "Log Keep Days"; do
  expect "registry.reg names \"$setting\"" grep -q "^;\?\"$setting\"=" "$tree/etc/uasync/registry.reg"
done
expect "its folders are the packaged ones" grep -qx '"Main Path"="/var/lib/uasync/markers"' "$tree/etc/uasync/registry.reg"
expect "postinst makes the user and folders, enables and starts" \
  bash -c "grep -q systemd-sysusers '$tree/DEBIAN/postinst' && grep -q 'systemd-tmpfiles.*--create' '$tree/DEBIAN/postinst' &&
           grep -q \"deb-systemd-helper enable 'uasync.service'\" '$tree/DEBIAN/postinst' &&
           grep -q 'deb-systemd-invoke \$_dh_action' '$tree/DEBIAN/postinst'"
expect "prerm stops it on removal" grep -q "deb-systemd-invoke stop 'uasync.service'" "$tree/DEBIAN/prerm"

# ---- the unit ------------------------------------------------------------------------
unit="$tree/lib/systemd/system/uasync.service"
# systemd checks that ExecStart exists: the copy points into the unpacked tree, and
# man finds the page there.
mkdir -p "$work/unit"
sed "s|^ExecStart=/usr/sbin/uasync$|ExecStart=$tree/usr/sbin/uasync|" "$unit" > "$work/unit/uasync.service"
expect "systemd-analyze verify is clean" \
  bash -c "MANPATH='$tree/usr/share/man' systemd-analyze verify '$work/unit/uasync.service' > '$work/verify.txt' 2>&1 &&
           ! grep . '$work/verify.txt'"
cat "$work/verify.txt"
exposure=$(systemd-analyze security --offline=true --no-pager "$unit" 2>/dev/null |
  sed -n 's/.*Overall exposure level for uasync.service: \([0-9.]*\).*/\1/p')
echo "exposure: ${exposure:-none}"
expect "exposure ${exposure:-none} is at most 1.5" awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 1.5) }'

# The unit "/i" writes for the same settings differs only in paths, user and the
# environment /i was run with; /i makes the folders it names (here in the scratch
# folder: this machine keeps no uasync folders).
mkdir -p "$work/i/units"
printf '[service]\nname=uasync\ndisplayname=UA profile synchronisation\ndescription=Fills in MDN and handset model of subscribers\nloginaccount=root\n' \
  > "$tree/usr/sbin/uasync.ini"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\n"Main Path"="%s"\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile]\n"Log Path"="%s"\n' \
  "$work/i/markers" "$work/i/log" > "$work/i/registry.reg"
UASYNC_REGISTRY="$work/i/registry.reg" UASYNC_SYSTEMD_UNIT_DIR="$work/i/units" \
  UASYNC_SYSTEMD_RUN_DIR="$work/i/no-systemd" "$tree/usr/sbin/uasync" /i > /dev/null
rm -f "$tree/usr/sbin/uasync.ini"
varying='^(ExecStart|User|Group|ReadWritePaths|Environment)='
expect "the unit of /i is the packaged one but for paths, user and environment" \
  diff <(grep -Ev "$varying" "$unit") <(grep -Ev "$varying" "$work/i/units/uasync.service")
expect "the unit of /i names the settings file it was made from" \
  grep -qxF "Environment=\"UASYNC_REGISTRY=$work/i/registry.reg\"" "$work/i/units/uasync.service"
expect "/i made its folders" bash -c "[ -d '$work/i/markers' ] && [ -d '$work/i/log' ]"

# ---- the packaged binary at work -------------------------------------------------------
# The demo's world: stand-in servers, a SQLite table, a registry file; the binary from
# the unpacked tree, started as systemd starts it, with a notify socket to listen on.
world="$work/world"
address=127.0.0.43
. scripts/lib/world.sh
listener=
cleanup() {
  [ -n "$listener" ] && kill "$listener" 2>/dev/null
  listener=
  world_cleanup
}
trap cleanup EXIT
world_settings 200
world_database <<'SQL'
create table member (phone varchar(20) primary key, mdn varchar(20), model varchar(40));
insert into member (phone) values ('01101111111'), ('01103333333');
SQL
printf '%s\n' \
  "subscriber 0111111111 01011111111 C0001 450000111111111 M100" \
  "subscriber 0113333333 01033333333 C0003 450000113333333 M300" > "$world/standin.data"
if world_servers "$world/standin.data"; then
  for min in 01101111111 01102222222 01103333333; do : > "$world/in/member_phone_mdn_model_$min.msg"; done
  chmod 0644 "$world/registry.reg"   # readable by all: the service must say so
  python3 - "$world/notify.sock" "$world/notify.txt" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "a") as out:
    while True:
        out.write(s.recv(4096).decode("latin-1").replace("\n", "|") + "\n")
        out.flush()
PY
  listener=$!
  for _ in $(seq 50); do [ -S "$world/notify.sock" ] && break; sleep 0.1; done
  NOTIFY_SOCKET="$world/notify.sock" "$tree/usr/sbin/uasync" > "$world/console.txt" 2>&1 &
  service=$!
  for _ in $(seq 300); do grep -qs "last cycle" "$world/notify.txt" && break; sleep 0.1; done
  kill -TERM "$service"
  for _ in $(seq 100); do kill -0 "$service" 2>/dev/null || break; sleep 0.1; done
  wait "$service"; code=$?
  sleep 0.2
  cat "$world/notify.txt"
  when='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
  expect "exit code 0 after SIGTERM" [ "$code" -eq 0 ]
  expect "READY=1 first" bash -c "head -1 '$world/notify.txt' | grep -qx 'READY=1|STATUS=running'"
  expect "STATUS= tells the cycle: 2 updated, 1 failed, database reachable" \
    grep -qE "^STATUS=running; last cycle $when: 2 updated, 1 failed; database reachable$" "$world/notify.txt"
  expect "the stop keeps the line" \
    grep -qE "^STATUS=stopped; last cycle $when: 2 updated, 1 failed; database reachable$" "$world/notify.txt"
  expect "both rows updated" \
    bash -c "[ \"\$(sqlite3 '$world/subscribers.db' 'select mdn, model from member order by phone')\" = \$'01011111111|M100\n01033333333|M300' ]"
  expect "the unknown number has its error copy" [ -f "$world/log/ErrorData/member_phone_mdn_model_01102222222.msg" ]
  expect "no marker left" bash -c "! ls '$world/in'/*.msg 2>/dev/null"
  expect "the readable settings file is reported with path and mode" \
    grep -qF "Settings file $world/registry.reg can be read by every user (mode 0644)" "$world/console.txt"
else
  fail "the stand-in servers did not start"
fi
cleanup
trap - EXIT

# ---- install, remove and purge in a throwaway root -----------------------------------
# dpkg --root runs the maintainer scripts here with DPKG_ROOT set; systemd-sysusers,
# systemd-tmpfiles, deb-systemd-helper, userdel and the postrm all work inside it. A
# policy-rc.d there keeps deb-systemd-invoke from starting anything.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc" "$root/usr/sbin"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
cp /etc/login.defs "$root/etc/"
echo 'root:x:0:0:root:/root:/bin/sh' > "$root/etc/passwd"
echo 'root:x:0:' > "$root/etc/group"
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
host_state() {
  cat /etc/passwd /etc/group
  ls -lR /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled 2>/dev/null
  ls -ld /var/lib/uasync /var/log/uasync /etc/uasync 2>&1
}
host_state > "$work/host.before"
in_root() { dpkg --root="$root" --force-script-chrootless --force-depends "$@" > "$work/dpkg.log" 2>&1; }
owner() { stat -c '%A %U:%G' "$@" 2>/dev/null; }
# Names as the root has them (the ids may mean other users here).
root_name() { awk -F: -v id="$2" '$3 == id { print $1 }' "$root/etc/$1"; }
root_owner() { echo "$(stat -c %A "$1") $(root_name passwd "$(stat -c %u "$1")"):$(root_name group "$(stat -c %g "$1")")"; }
if in_root -i "$deb"; then
  pass "dpkg --root -i"
  expect "the user uasync exists" grep -q '^uasync:x:[0-9]*:[0-9]*:.*:/var/lib/uasync:/usr/sbin/nologin$' "$root/etc/passwd"
  expect "registry.reg is 0640 root:uasync" [ "$(root_owner "$root/etc/uasync/registry.reg")" = "-rw-r----- root:uasync" ]
  expect "/var/lib/uasync is the service's" [ "$(root_owner "$root/var/lib/uasync")" = "drwxr-x--- uasync:uasync" ]
  expect "the watched folder takes markers from the group" [ "$(root_owner "$root/var/lib/uasync/markers")" = "drwxrws--- uasync:uasync" ]
  expect "the database folder is the service's" [ "$(root_owner "$root/var/lib/uasync/db")" = "drwxr-x--- uasync:uasync" ]
  expect "/var/log/uasync is the service's" [ "$(root_owner "$root/var/log/uasync")" = "drwxr-x--- uasync:uasync" ]
  expect "the unit is enabled" [ -L "$root/etc/systemd/system/multi-user.target.wants/uasync.service" ]
  : > "$root/var/lib/uasync/db/subscribers.db"
  expect "dpkg --root -r" in_root -r uasync
  expect "remove keeps user, data and settings" \
    bash -c "grep -q '^uasync:' '$root/etc/passwd' && [ -f '$root/var/lib/uasync/db/subscribers.db' ] && [ -f '$root/etc/uasync/registry.reg' ]"
  expect "remove takes the program" [ ! -e "$root/usr/sbin/uasync" ]
  : > "$root/var/lib/uasync/markers/member_phone_mdn_model_01101111111.msg"
  expect "dpkg --root -P" in_root -P uasync
  expect "purge takes user, group, markers, logs and settings" \
    bash -c "! grep -q '^uasync:' '$root/etc/passwd' '$root/etc/group' && [ ! -e '$root/var/lib/uasync/markers' ] &&
             [ ! -e '$root/var/log/uasync' ] && [ ! -e '$root/etc/uasync' ]"
  expect "purge keeps the database folder and its file, and nothing else there" \
    bash -c "[ \"\$(cd '$root/var/lib/uasync' && find . | sort | tr '\n' ' ')\" = '. ./db ./db/subscribers.db ' ]"
  expect "purge says the database folder was kept, and where" \
    grep -q "uasync: purge kept the database folder /var/lib/uasync/db" "$work/dpkg.log"
  expect "purge disables the unit" [ ! -e "$root/etc/systemd/system/multi-user.target.wants/uasync.service" ]
else
  cat "$work/dpkg.log"
  fail "dpkg --root -i"
fi
host_state > "$work/host.after"
expect "this machine is as it was" diff "$work/host.before" "$work/host.after"

# ---- under a real systemd -------------------------------------------------------------
# A Debian 12 root with systemd as PID 1 in a container (systemd-nspawn), booted on a
# throwaway overlay of a cached root: the package, then the unit of /i, installed,
# at work, killed, stopped, rated, and removed. The container shares this machine's
# loopback, so the stand-in servers run out here.
container_started=$SECONDS
. scripts/lib/container.sh
world="$work/container-world"
address=127.0.0.64
rm -rf "$world"; mkdir -p "$world/share"
cp "$deb" "$world/share/uasync.deb"
cp "$tree/usr/sbin/uasync" "$world/share/uasync"
# 삼성 SCH-B100 (EUC-KR): a Korean model, which the journal must show as text.
korean=$(printf '\xbb\xef\xbc\xba SCH-B100')
printf '%s\n' \
  "subscriber 0111111111 01011111111 C0001 450000111111111 $korean" \
  "subscriber 0113333333 01033333333 C0003 450000113333333 M300" > "$world/standin.data"
korean_text=$(printf '%s' "$korean" | iconv -f EUC-KR -t UTF-8)
cleanup() {
  container_stop
  world_cleanup
}
trap cleanup EXIT

# The settings of either unit: this world's servers and account, a short pause.
container_registry() {  # container_registry MAIN_PATH LOG_PATH
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\n"ODBC DSN"="uasync"\n"UA Profile ID"="%s"\n"UA Profile PW"="%s"\n"Main Path"="%s"\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile]\n"Log Path"="%s"\n"Sync Timer"=dword:00000064\n"Profile Server"="%s"\n"Mapping Server"="%s"\n"Retry Minutes"=dword:00000000\n' \
    "$account" "$password" "$1" "$2" "$address" "$address"
}
odbc_entry='[uasync]
Driver=SQLite3
Database=/var/lib/uasync/db/subscribers.db
NoCreat=1'

# check_unit LABEL MARKERS LOG START...: the unit uasync, stopped, started by START with
# three markers waiting (so that one cycle takes them all), at work, killed, stopped.
check_unit() {
  local label=$1 markers=$2 log=$3 status= pid= restarted= started elapsed
  shift 3
  inside systemctl stop uasync
  inside sqlite3 /var/lib/uasync/db/subscribers.db 'update member set mdn = null, model = null'
  for min in 01101111111 01102222222 01103333333; do inside touch "$markers/member_phone_mdn_model_$min.msg"; done
  inside "$@"
  expect "$label: active" inside systemctl is-active --quiet uasync
  for _ in $(seq 100); do
    status=$(inside systemctl show -P StatusText uasync)
    case "$status" in *"last cycle"*) break ;; esac
    sleep 0.2
  done
  echo "$label: StatusText=$status"
  expect "$label: the status line tells the cycle" \
    grep -qE '^running; last cycle .*: 2 updated, 1 failed; database reachable$' <<< "$status"
  expect "$label: both rows updated" [ "$(inside sqlite3 /var/lib/uasync/db/subscribers.db \
    'select mdn, model from member order by phone' | iconv -f EUC-KR -t UTF-8)" = \
    "$(printf '01011111111|%s\n01033333333|M300' "$korean_text")" ]
  expect "$label: the unknown number has its error copy" \
    inside test -f "$log/ErrorData/member_phone_mdn_model_01102222222.msg"
  inside journalctl -u uasync -o cat --no-pager \
    _SYSTEMD_INVOCATION_ID="$(inside systemctl show -P InvocationID uasync)" > "$work/journal.txt"
  if grep -qF "$korean_text" "$work/journal.txt"; then
    pass "$label: the journal shows the Korean model as text"
  else
    fail "$label: the journal shows the Korean model as text; it has:"
    grep -a "DB Updated" "$work/journal.txt" | cat -v | sed 's/^/  /'
  fi
  echo "$label: systemd-analyze security of the live unit"
  inside systemd-analyze security --no-pager uasync | grep -E 'Overall exposure|✗' | sed 's/^/  /'
  pid=$(inside systemctl show -P MainPID uasync)
  inside systemctl kill --signal=SIGKILL uasync
  for _ in $(seq 100); do
    restarted=$(inside systemctl show -P MainPID uasync)
    [ "$restarted" != 0 ] && [ "$restarted" != "$pid" ] && inside systemctl is-active --quiet uasync && break
    sleep 0.1
  done
  expect "$label: restarted by systemd after SIGKILL (pid $pid, then $restarted)" \
    bash -c "[ '$restarted' != 0 ] && [ '$restarted' != '$pid' ]"
  started=$(date +%s%N)
  inside systemctl stop uasync
  elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
  expect "$label: stops within 2 s ($elapsed ms)" [ "$elapsed" -le 2000 ]
  expect "$label: stopped cleanly" [ "$(inside systemctl show -P Result uasync)" = success ]
}

# No uasync process left in the container.
nothing_running() { ! inside sh -c 'grep -qsx uasync /proc/[0-9]*/comm'; }

if [ "$(id -u)" -ne 0 ]; then
  fail "the container part needs root (debootstrap, mount, systemd-nspawn)"
elif ! container_root "${UASYNC_CONTAINER_CACHE:-/var/cache/uasync-package-test}"; then
  fail "no container root: $container_log"
elif ! world_servers "$world/standin.data"; then
  fail "the stand-in servers did not start"
elif ! container_boot "$container_root" "$world/share"; then
  fail "the container did not boot: $container_log"
else
  pass "the container booted ($(inside systemctl is-system-running))"
  # The package: installed, it runs at once; then given a database and these settings.
  expect "the package installs" inside dpkg -i /srv/share/uasync.deb
  expect "the package's unit is active after the install" inside systemctl is-active --quiet uasync
  printf '%s\n' "$odbc_entry" | inside sh -c 'cat > /etc/odbc.ini'
  container_registry /var/lib/uasync/markers /var/log/uasync | inside sh -c 'cat > /etc/uasync/registry.reg'
  inside runuser -u uasync -- sqlite3 /var/lib/uasync/db/subscribers.db \
    "create table member (phone varchar(20) primary key, mdn varchar(20), model varchar(40));
     insert into member (phone) values ('01101111111'), ('01103333333');"
  check_unit "package" /var/lib/uasync/markers /var/log/uasync systemctl start uasync
  inside systemctl start uasync
  inside dpkg -P uasync > "$work/container-purge.log" 2>&1
  expect "purge leaves nothing running" nothing_running
  expect "purge keeps the database" inside test -s /var/lib/uasync/db/subscribers.db
  expect "purge says so" grep -q "purge kept the database folder /var/lib/uasync/db" "$work/container-purge.log"

  # The unit of /i: the packaged binary in a folder of its own, its settings and data
  # source beside it, named by the environment; its folders do not exist yet.
  inside useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin uaop
  inside install -d /opt/uasync
  inside install -m 0755 /srv/share/uasync /opt/uasync/uasync
  printf '[service]\nname=uasync\ndisplayname=UA profile synchronisation\ndescription=Fills in MDN and handset model of subscribers\nloginaccount=uaop\n' |
    inside sh -c 'cat > /opt/uasync/uasync.ini'
  container_registry /srv/ua/markers /srv/ua/log | inside sh -c 'cat > /opt/uasync/registry.reg'
  inside chgrp uaop /opt/uasync/registry.reg
  inside chmod 0640 /opt/uasync/registry.reg
  printf '%s\n' "$odbc_entry" | inside sh -c 'cat > /opt/uasync/odbc.ini'
  inside chown -R uaop:uaop /var/lib/uasync
  inside env UASYNC_REGISTRY=/opt/uasync/registry.reg ODBCINI=/opt/uasync/odbc.ini /opt/uasync/uasync /i > /dev/null
  expect "/i: the unit names the settings file and the data sources" \
    bash -c "nsenter -t '$container' -a cat /etc/systemd/system/uasync.service > '$work/i-unit.service' &&
             grep -qx 'Environment=\"UASYNC_REGISTRY=/opt/uasync/registry.reg\"' '$work/i-unit.service' &&
             grep -qx 'Environment=\"ODBCINI=/opt/uasync/odbc.ini\"' '$work/i-unit.service'"
  expect "/i: made the folders for the unit's user" \
    [ "$(inside stat -c '%U:%G %a' /srv/ua/markers /srv/ua/log | tr '\n' ' ')" = "uaop:uaop 750 uaop:uaop 750 " ]
  check_unit "/i" /srv/ua/markers /srv/ua/log /opt/uasync/uasync /s
  inside systemctl start uasync
  inside /opt/uasync/uasync /u > /dev/null
  for _ in $(seq 50); do nothing_running && break; sleep 0.1; done
  expect "/u leaves nothing running" nothing_running
  expect "/u takes the unit" inside test ! -e /etc/systemd/system/uasync.service
fi
cleanup
trap - EXIT
echo "the container part took $((SECONDS - container_started)) s"

if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures check(s) failed"
  exit 1
fi
echo "package-test: all checks passed"
