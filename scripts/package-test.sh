#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built (and lintian passed): its
# contents and modes, its maintainer scripts, its unit (systemd-analyze verify and
# security), the packaged binary doing one cycle end to end from the unpacked tree
# with its status line on a notify socket, and a real install, remove and purge into
# a throwaway root (dpkg --root), leaving this machine as it was.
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
for setting in "ODBC DSN" "ODBC ID" "ODBC PW" "UA Profile ID" "UA Profile PW" "Main Path" "Log Path" \
  "Sync Timer" "Profile Server" "Mapping Server" "Client Log Level" "Client Log Path" "Retry Minutes" \
  "ODBC Keep Seconds"; do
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

# The unit "/i" writes for the same settings differs only in paths and user.
mkdir -p "$work/i/units"
printf '[service]\nname=uasync\ndisplayname=UA profile synchronisation\ndescription=Fills in MDN and handset model of subscribers\nloginaccount=root\n' \
  > "$tree/usr/sbin/uasync.ini"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\n"Main Path"="/var/lib/uasync/markers"\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile]\n"Log Path"="/var/log/uasync"\n' \
  > "$work/i/registry.reg"
UASYNC_REGISTRY="$work/i/registry.reg" UASYNC_SYSTEMD_UNIT_DIR="$work/i/units" \
  UASYNC_SYSTEMD_RUN_DIR="$work/i/no-systemd" "$tree/usr/sbin/uasync" /i > /dev/null
rm -f "$tree/usr/sbin/uasync.ini"
varying='^(ExecStart|User|Group|ReadWritePaths)='
expect "the unit of /i is the packaged one but for paths and user" \
  diff <(grep -Ev "$varying" "$unit") <(grep -Ev "$varying" "$work/i/units/uasync.service")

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
  expect "dpkg --root -P" in_root -P uasync
  expect "purge takes user, group, data, logs and settings" \
    bash -c "! grep -q '^uasync:' '$root/etc/passwd' '$root/etc/group' && [ ! -e '$root/var/lib/uasync' ] &&
             [ ! -e '$root/var/log/uasync' ] && [ ! -e '$root/etc/uasync' ]"
  expect "purge disables the unit" [ ! -e "$root/etc/systemd/system/multi-user.target.wants/uasync.service" ]
else
  cat "$work/dpkg.log"
  fail "dpkg --root -i"
fi
host_state > "$work/host.after"
expect "this machine is as it was" diff "$work/host.before" "$work/host.after"

if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures check(s) failed"
  exit 1
fi
echo "package-test: all checks passed"
