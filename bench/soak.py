#!/usr/bin/env python3
"""The soak: uasync run as systemd runs it (a notify socket, SIGTERM to stop) for
SOAK_SECONDS against the stand-in servers and a throwaway PostgreSQL cluster, with
"Retry Minutes" set, while about SOAK_MARKERS markers are dropped (mostly good, plus a
known permanent set: numbers the mapping server does not know, a missing table, refused
names). Meanwhile the mapping server, the profile server (once silent: it takes the
requests and never answers) and the database go away and come back, and the service is
killed with SIGKILL twice and started again. Then, on SQLite and on PostgreSQL, one
marker every cycle for SOAK_RSS_MARKERS cycles with the resident size at cycle 1,000
and at the end, and the time a stop takes with 40 markers whose server hangs.

Prints the table and ends non-zero when a row misses its target. Network traffic only
on SOAK_ADDRESS (127.0.0.62 by default). Needs `make build-native` first.
"""
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADDRESS = os.environ.get("SOAK_ADDRESS", "127.0.0.62")
SECONDS = int(os.environ.get("SOAK_SECONDS", "600"))
MARKERS = int(os.environ.get("SOAK_MARKERS", "20000"))
RSS_MARKERS = int(os.environ.get("SOAK_RSS_MARKERS", "4000"))
RSS_FIRST = 1000
RSS_GROWTH_LIMIT_KB = 512
PERMANENT_EACH = 20
HANGING = 40
ACCOUNT, PASSWORD = "soak-user", "soak-secret"
WORLD = os.path.join(TOP, "scratch", "soak")
PG_DIR = os.path.join(WORLD, "pg")
PSQL = "/usr/lib/postgresql/15/bin/psql"
UASYNC = os.path.join(TOP, "build", "uasync")
STANDIN = os.path.join(TOP, "build", "standin_server")
MAPPING_PORT, PROFILE_PORT, URI_PORT = 84, 85, 80
UNUSED_PORTS = (18084, 18085, 18080, 18086)  # the ports each stand-in does not serve


def log(text):
    print(time.strftime("%H:%M:%S ") + text, flush=True)


# Numbers. A good marker i: phone 0110nnnnnnn, asked of the mapping server as 011nnnnnnn,
# its MDN 010nnnnnnnn and model Mn. Permanent ones live above the good ones.
def phone(i):
    return "0110%07d" % i


def mdn(i):
    return "010%08d" % i


NOT_FOUND_BASE = 9000000   # no subscriber: the mapping server answers 404
NO_TABLE_BASE = 8000000    # a subscriber, but the marker names a table that does not exist
BAD_NAME_BASE = 7000000    # the marker's table is no plain identifier
HANG_BASE = 6000000        # the mapping server never answers these


def good_marker(i):
    return "member_phone_mdn_model_%s.msg" % phone(i)


def permanent_markers():
    out = []
    for k in range(1, PERMANENT_EACH + 1):
        out.append(("404", "member_phone_mdn_model_%s.msg" % phone(NOT_FOUND_BASE + k)))
        out.append(("missing table", "nosuchtable_phone_mdn_model_%s.msg" % phone(NO_TABLE_BASE + k)))
        out.append(("refused name", "bad-table_phone_mdn_model_%s.msg" % phone(BAD_NAME_BASE + k)))
    return out


class Processes:
    """Every child started here, ended at the end whatever happens."""

    def __init__(self):
        self.children = []

    def start(self, args, out, env=None):
        child = subprocess.Popen(args, stdout=open(out, "ab"), stderr=subprocess.STDOUT, env=env)
        self.children.append(child)
        return child

    def end_all(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait()


PROCESSES = Processes()


class StandIn:
    """One stand-in server process serving one role's port (the others moved aside)."""

    def __init__(self, role, data):
        self.role, self.data, self.process = role, data, None

    def start(self):
        ready = os.path.join(WORLD, self.role + ".ready")
        if os.path.exists(ready):
            os.remove(ready)
        if self.role == "mapping":
            ports = ["--mapping-port", str(MAPPING_PORT), "--profile-port", str(UNUSED_PORTS[0]),
                     "--uri-port", str(UNUSED_PORTS[1])]
        else:
            ports = ["--profile-port", str(PROFILE_PORT), "--uri-port", str(URI_PORT),
                     "--mapping-port", str(UNUSED_PORTS[2])]
        self.process = PROCESSES.start([STANDIN, "--address", ADDRESS, "--data", self.data, "--account", ACCOUNT,
                                        "--password", PASSWORD, "--ready-file", ready] + ports,
                                       os.path.join(WORLD, self.role + ".out"))
        for _ in range(300):
            if os.path.exists(ready):
                return
            time.sleep(0.1)
        raise RuntimeError("the %s stand-in did not start" % self.role)

    def stop(self):
        self.process.terminate()
        self.process.wait()


class DownServer:
    """What listens on a server's port during an outage that is not a refusal: every
    connection is counted, then answered 503 or (silent) held without an answer."""

    def __init__(self, port, mode):
        self.port, self.mode, self.times = port, mode, []
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((ADDRESS, port))
        self.listener.listen(1024)
        self.held = []
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            if not self.running:
                connection.close()
                return
            self.times.append(time.monotonic())
            if self.mode == "silent":
                self.held.append(connection)
                continue
            connection.settimeout(2)
            try:
                request = b""
                while b"\r\n\r\n" not in request:
                    part = connection.recv(4096)
                    if not part:
                        break
                    request += part
                connection.sendall(b"HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")
            except OSError:
                pass
            connection.close()

    def stop(self):
        self.running = False
        try:
            # Wakes the accept up.
            socket.create_connection((ADDRESS, self.port), timeout=1).close()
        except OSError:
            pass
        self.listener.close()
        self.thread.join(5)
        for connection in self.held:
            connection.close()


class Service:
    """uasync as systemd starts it: no argument, a notify socket; SIGTERM stops it."""

    count = 0

    def __init__(self, env):
        Service.count += 1
        self.notify_path = os.path.join(WORLD, "notify-%d.sock" % Service.count)
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(self.notify_path)
        self.notify.settimeout(0.2)
        self.messages = []
        self.listening = True
        threading.Thread(target=self.listen, daemon=True).start()
        self.process = PROCESSES.start([UASYNC], os.path.join(WORLD, "console-%d.txt" % Service.count),
                                       dict(env, NOTIFY_SOCKET=self.notify_path))

    def listen(self):
        while self.listening:
            try:
                self.messages.append(self.notify.recv(4096))
            except socket.timeout:
                continue
            except OSError:
                return

    def ready(self, limit=30):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if any(b"READY=1" in m for m in self.messages):
                return True
            time.sleep(0.05)
        return False

    def rss_kb(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.close()

    def stop(self, limit=60):
        """SIGTERM; the seconds until the process has ended."""
        began = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        took = time.monotonic() - began
        self.close()
        return took

    def close(self):
        self.listening = False
        self.notify.close()
        if os.path.exists(self.notify_path):
            os.remove(self.notify_path)


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def start_cluster():
    out = run(["bash", "scripts/pg-cluster.sh", "start", PG_DIR], cwd=TOP, env=dict(os.environ, PG_HOST=ADDRESS))
    pg = {}
    for line in out.stdout.splitlines():
        m = re.match(r"export (\w+)=(.*)", line)
        if m:
            pg[m.group(1)] = m.group(2).strip("'")
    return pg


def psql(pg, sql):
    env = dict(os.environ, PGPASSWORD=pg["UASYNC_PG_PASSWORD"])
    return run([PSQL, "-h", pg["UASYNC_PG_HOST"], "-p", pg["UASYNC_PG_PORT"], "-U", pg["UASYNC_PG_USER"], "-d",
                pg["UASYNC_PG_DB"], "-At", "-v", "ON_ERROR_STOP=1", "-c", sql], env=env).stdout


def sqlite(sql):
    return run(["sqlite3", os.path.join(WORLD, "subscribers.db"), sql]).stdout


TABLE = "create table member (phone varchar(20) primary key, mdn varchar(20), model varchar(40))"


def write_world(pg, good):
    rows_up_to = max(good, RSS_MARKERS)
    os.makedirs(os.path.join(WORLD, "in"))
    os.makedirs(os.path.join(WORLD, "log"))
    with open(os.path.join(WORLD, "odbcinst.ini"), "w") as f:
        f.write("[SQLite3]\nDriver=libsqlite3odbc.so\n\n[PostgreSQL ANSI]\nDriver=psqlodbca.so\n")
    with open(os.path.join(WORLD, "odbc.ini"), "w") as f:
        f.write("[soak_sqlite]\nDriver=SQLite3\nDatabase=%s\n\n" % os.path.join(WORLD, "subscribers.db"))
        f.write("[soak_pg]\nDriver=PostgreSQL ANSI\nServername=%s\nPort=%s\nDatabase=%s\n"
                % (pg["UASYNC_PG_HOST"], pg["UASYNC_PG_PORT"], pg["UASYNC_PG_DB"]))
    with open(os.path.join(WORLD, "standin.data"), "w") as f:
        for i in list(range(1, rows_up_to + 1)) + [NO_TABLE_BASE + k for k in range(1, PERMANENT_EACH + 1)]:
            f.write("subscriber 011%07d %s C%d 45000011%07d M%d\n" % (i, mdn(i), i, i, i))
        for k in range(1, HANGING + 1):
            f.write("hang 011%07d\n" % (HANG_BASE + k))
    rows = "insert into member (phone) select '0110' || lpad(g::text, 7, '0') from generate_series(1, %d) g" % rows_up_to
    psql(pg, TABLE)
    psql(pg, rows)
    sqlite(TABLE + "; with recursive g(n) as (select 1 union all select n + 1 from g where n < %d) "
           "insert into member (phone) select '0110' || substr('0000000' || n, -7) from g;" % rows_up_to)


def write_registry(pg, dsn, extra=""):
    user, password = (pg["UASYNC_PG_USER"], pg["UASYNC_PG_PASSWORD"]) if dsn == "soak_pg" else ("", "")
    path = os.path.join(WORLD, "registry.reg")
    with open(path, "w") as f:
        f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\n"
                '"ODBC DSN"="%s"\n"ODBC ID"="%s"\n"ODBC PW"="%s"\n"UA Profile ID"="%s"\n"UA Profile PW"="%s"\n'
                '"Main Path"="%s"\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile]\n'
                '"Log Path"="%s"\n"Profile Server"="%s"\n"Mapping Server"="%s"\n"Retry Minutes"=dword:0000003c\n%s'
                % (dsn, user, password, ACCOUNT, PASSWORD, os.path.join(WORLD, "in"), os.path.join(WORLD, "log"),
                   ADDRESS, ADDRESS, extra))
    os.chmod(path, 0o600)


def markers_left():
    return len(glob.glob(os.path.join(WORLD, "in", "*.msg")))


def drop(name):
    open(os.path.join(WORLD, "in", name), "w").close()


def timed_lines(kind):
    """The lines of a log kind, each with its time stamp in seconds of the epoch."""
    lines = []
    for path in sorted(glob.glob(os.path.join(WORLD, "log", "*", "*_%s.log" % kind))):
        with open(path, "rb") as f:
            for raw in f.read().split(b"\r\n"):
                if len(raw) > 23:
                    stamp = time.mktime(time.strptime(raw[:19].decode(), "%Y-%m-%d %H:%M:%S"))
                    lines.append((stamp, raw[23:].decode("latin-1")))
    return lines


def log_lines(kind):
    return [line for _, line in timed_lines(kind)]


class Outage:
    def __init__(self, server, kind, seconds):
        self.server, self.kind, self.seconds = server, kind, seconds
        self.began = self.ended = 0.0
        self.began_wall = time.time()
        self.ended_wall = 0.0
        self.received = None  # requests that reached the server's port while it was down
        self.gaps = []


def start_servers():
    """The two stand-in servers, each in a process of its own."""
    servers = [StandIn(role, os.path.join(WORLD, "standin.data")) for role in ("mapping", "profile")]
    for server in servers:
        server.start()
    return servers


def soak(pg, env, events):
    """The main run; returns the outages as they happened."""
    mapping, profile = start_servers()
    write_registry(pg, "soak_pg")
    service = Service(env)
    if not service.ready():
        raise RuntimeError("the service did not report READY")

    good = MARKERS - 3 * PERMANENT_EACH
    permanent = permanent_markers()
    # The permanent ones spread evenly among the good ones.
    order = []
    step = max(1, good // (len(permanent) + 1))
    p = 0
    for i in range(1, good + 1):
        order.append(good_marker(i))
        if i % step == 0 and p < len(permanent):
            order.append(permanent[p][1])
            p += 1
    order += [name for _, name in permanent[p:]]

    dropping_for = SECONDS * 0.9
    began = time.monotonic()
    dropped = 0
    outages = []
    pending = sorted(events, key=lambda e: e[0])
    active = []  # (end time, outage, undo)
    while True:
        now = time.monotonic() - began
        if now >= SECONDS and dropped >= len(order) and not active and not pending:
            break
        due = min(len(order), int(len(order) * min(1.0, now / dropping_for)))
        while dropped < due:
            drop(order[dropped])
            dropped += 1
        while pending and pending[0][0] * SECONDS <= now:
            _, what, seconds = pending.pop(0)
            if what == "kill":
                log("SIGKILL the service")
                service.kill()
                time.sleep(1)
                service = Service(env)
                service.ready()
                continue
            if what == "pg-restart":
                log("PostgreSQL restarted")
                outage = Outage("PostgreSQL", "restart", 0)
                outage.began = time.monotonic()
                run(["bash", "scripts/pg-cluster.sh", "restart", PG_DIR], cwd=TOP)
                outage.ended = time.monotonic()
                outages.append(outage)
                continue
            server, kind = what.split(":")
            outage = Outage(server, kind, seconds)
            outage.began = time.monotonic()
            log("%s %s for %d s" % (server, kind, seconds))
            if server == "PostgreSQL":
                # The script stops, waits and starts: run it aside.
                child = subprocess.Popen(["bash", "scripts/pg-cluster.sh", "restart", PG_DIR, str(seconds)], cwd=TOP)
                active.append((now + seconds, outage, lambda c=child: c.wait()))
            else:
                stand_in = mapping if server == "mapping" else profile
                stand_in.stop()
                down = None
                if kind != "refused":
                    down = DownServer(MAPPING_PORT if server == "mapping" else PROFILE_PORT, kind)

                def undo(stand_in=stand_in, down=down, outage=outage):
                    if down:
                        down.stop()
                        outage.received = len(down.times)
                        outage.gaps = [b - a for a, b in zip(down.times, down.times[1:])]
                    stand_in.start()

                active.append((now + seconds, outage, undo))
            outages.append(outage)
        for entry in [a for a in active if a[0] <= now]:
            active.remove(entry)
            entry[2]()
            entry[1].ended = time.monotonic()
            entry[1].ended_wall = time.time()
            log("%s back" % entry[1].server)
        if now >= SECONDS + 300:
            log("markers still left after %d s" % (SECONDS + 300))
            break
        time.sleep(0.05)
    # Whatever is left is drained (within a limit), then the service stops.
    limit = time.monotonic() + 120
    while markers_left() > 0 and time.monotonic() < limit:
        time.sleep(0.2)
    service.stop()
    mapping.stop()
    profile.stop()
    return outages, good, permanent


def outage_rows(outages):
    """Each outage with what reached its server while it was down and the backoff it
    implies, and the service's own count of attempts from its lines."""
    uaprofile = timed_lines("UAProfile")
    sql = timed_lines("SQL")
    backs = {"mapping": [l for l in uaprofile if l[1].startswith("Mapping server ") and " is back after " in l[1]],
             "profile": [l for l in uaprofile if l[1].startswith("Profile server ") and " is back after " in l[1]],
             "PostgreSQL": [l for l in sql if l[1].startswith("ODBC is back after ")]}
    rows = []
    for o in outages:
        if o.kind == "restart":
            continue
        # The service's line that ends this outage: the first after it began, at most one
        # longest wait (10 s) after it ended. A service killed meanwhile has none.
        later = [l for l in backs[o.server] if int(o.began_wall) <= l[0] <= o.ended_wall + 12]
        said = later[0][1] if later else ""
        if later:
            backs[o.server].remove(later[0])
        attempts = re.search(r"after (\d+) failed", said)
        if attempts:
            attempts = "%s attempt%s" % (attempts.group(1), "" if attempts.group(1) == "1" else "s")
        else:
            attempts = "no end line: the service was restarted"
        if o.received is None:
            received = "refused: none (the service counts %s)" % attempts
            count = int(attempts.split()[0]) if attempts[0].isdigit() else 0
        else:
            received = "%d (the service counts %s)" % (o.received, attempts)
            count = o.received
        mean = (o.ended - o.began) / count if count else 0
        longest = max(o.gaps) if o.gaps else 0
        rows.append(("%s %s %.0f s" % (o.server, o.kind, o.ended - o.began), received,
                     "every %.1f s on average%s" % (mean, ", longest gap %.1f s" % longest if o.gaps else "")))
    return rows


def rss_run(pg, env, dsn, extra=""):
    """One marker every cycle; the resident size at marker RSS_FIRST and at the end."""
    mapping, profile = start_servers()
    write_registry(pg, dsn, extra)
    service = Service(env)
    service.ready()
    first = last = 0
    for i in range(1, RSS_MARKERS + 1):
        name = good_marker(i)
        drop(name)
        path = os.path.join(WORLD, "in", name)
        limit = time.monotonic() + 30
        while os.path.exists(path) and time.monotonic() < limit:
            time.sleep(0.001)
        if i == RSS_FIRST:
            first = service.rss_kb()
    last = service.rss_kb()
    service.stop()
    mapping.stop()
    profile.stop()
    return first, last


def stop_run(pg, env):
    """40 markers whose mapping server hangs, Query Workers 1: SIGTERM while the first is
    asked; the seconds until the process has ended."""
    mapping, profile = start_servers()
    write_registry(pg, "soak_pg")
    service = Service(env)
    service.ready()
    names = ["member_phone_mdn_model_%s.msg" % phone(HANG_BASE + k) for k in range(1, HANGING + 1)]
    for name in names:
        drop(name)
    time.sleep(1.5)  # the first marker's query is under way
    took = service.stop()
    left = markers_left()
    for name in names:
        os.remove(os.path.join(WORLD, "in", name))
    mapping.stop()
    profile.stop()
    return took, left


def main():
    for program in (UASYNC, STANDIN):
        if not os.access(program, os.X_OK):
            sys.exit("soak: %s is missing; run make build-native first" % program)
    subprocess.run(["bash", "scripts/pg-cluster.sh", "stop", PG_DIR], cwd=TOP, capture_output=True)
    subprocess.run(["rm", "-rf", WORLD])
    os.makedirs(WORLD)
    pg = start_cluster()
    env = dict(os.environ, UASYNC_REGISTRY=os.path.join(WORLD, "registry.reg"), ODBCSYSINI=WORLD)
    env.pop("ODBCINI", None)
    good = MARKERS - 3 * PERMANENT_EACH
    write_world(pg, good)

    # When (as a share of the run), what, and for how long (seconds).
    events = [(0.06, "mapping:refused", 30), (0.16, "pg-restart", 0), (0.22, "kill", 0),
              (0.28, "profile:silent", 40), (0.40, "PostgreSQL:refused", 20), (0.50, "mapping:503", 45),
              (0.61, "kill", 0), (0.64, "profile:refused", 30), (0.74, "pg-restart", 0),
              (0.80, "mapping:refused", 20)]
    # A shorter run keeps its outages in proportion.
    events = [(at, what, max(5, int(seconds * SECONDS / 600)) if seconds else 0) for at, what, seconds in events]
    log("soak: %d markers over %d s on %s" % (MARKERS, SECONDS, ADDRESS))
    outages, good, permanent = soak(pg, env, events)

    rows = psql(pg, "select phone, mdn, model from member").splitlines()
    right = 0
    for row in rows:
        phone_, mdn_, model = (row.split("|") + ["", ""])[:3]
        i = int(phone_[4:])
        right += i <= good and mdn_ == mdn(i) and model == "M%d" % i
    copies = set(os.path.basename(p) for p in glob.glob(os.path.join(WORLD, "log", "ErrorData", "*.msg")))
    # Each permanent marker: its copy, and the line of its failure exactly once.
    failures = {"404": (log_lines("UAProfile"), "MinToMdn() - getMappingInfo returns 404 at %s"),
                "missing table": (log_lines("SQL"), "%s : DB Update Failed"),
                "refused name": (log_lines("Error"), None)}
    per_kind = {}
    for kind, name in permanent:
        lines, pattern = failures[kind]
        mapped = "011" + re.search(r"_0110(\d+)\.msg$", name).group(1)
        line = pattern % mapped if pattern else name + " : rejected, the table is not a plain identifier"
        once = name in copies and lines.count(line) == 1
        per_kind.setdefault(kind, [0, 0])
        per_kind[kind][0] += once
        per_kind[kind][1] += 1
    others = sorted(copies - set(name for _, name in permanent))
    left = markers_left()

    log("RSS, SQLite")
    sqlite_rss = rss_run(pg, env, "soak_sqlite")
    log("RSS, PostgreSQL")
    pg_rss = rss_run(pg, env, "soak_pg")
    log("RSS, SQLite with a connection per cycle")
    per_cycle_rss = rss_run(pg, env, "soak_sqlite", '"ODBC Keep Seconds"=dword:00000000\n')
    log("stop with %d markers on a hanging server" % HANGING)
    stop_took, stop_left = stop_run(pg, env)

    table = []
    ok = True

    def row(what, value, target, passed):
        nonlocal ok
        ok = ok and passed
        table.append((what, value, target, "ok" if passed else "MISSED"))

    row("good rows right", "%d of %d" % (right, good), "all", right == good)
    for kind in ("404", "missing table", "refused name"):
        have, total = per_kind[kind]
        row("error copies, %s" % kind, "%d of %d markers: one copy, one failure line" % (have, total), "one each", have == total)
    row("error copies of anything else", "%d%s" % (len(others), (" (" + ", ".join(others[:3]) + ")") if others else ""),
        "0", not others)
    row("markers left", str(left), "0", left == 0)
    for what, received, backoff in outage_rows(outages):
        table.append(("requests while down: " + what, received, backoff, ""))
    for label, (first, last) in (("SQLite", sqlite_rss), ("PostgreSQL", pg_rss)):
        growth = last - first
        row("RSS %s, cycle %d -> %d" % (label, RSS_FIRST, RSS_MARKERS), "%d KB -> %d KB (%+d KB)" % (first, last, growth),
            "<= %d KB growth" % RSS_GROWTH_LIMIT_KB, first > 0 and growth <= RSS_GROWTH_LIMIT_KB)
    first, last = per_cycle_rss
    table.append(("RSS SQLite, ODBC Keep Seconds 0, cycle %d -> %d" % (RSS_FIRST, RSS_MARKERS),
                  "%d KB -> %d KB (%+d KB)" % (first, last, last - first), "for comparison, no target", ""))
    row("stop with %d markers on a hanging server" % HANGING, "%.1f s, %d markers left untouched" % (stop_took, stop_left),
        "<= 5 s budget + one update", stop_took <= 6.0 and stop_left == HANGING)

    widths = [max(len(r[c]) for r in table) for c in range(4)]
    lines = ["| " + " | ".join(r[c].ljust(widths[c]) for c in range(4)) + " |" for r in table]
    header = "| " + " | ".join(h.ljust(widths[c]) for c, h in enumerate(("what", "measured", "target", ""))) + " |"
    text = "\n".join([header, "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + lines)
    print(text)
    with open(os.path.join(WORLD, "table.txt"), "w") as f:
        f.write(text + "\n")
    log("soak %s (%d s in all)" % ("passed" if ok else "FAILED", time.monotonic() - START))
    return 0 if ok else 1


START = time.monotonic()
if __name__ == "__main__":
    status = 1
    try:
        status = main()
    finally:
        PROCESSES.end_all()
        subprocess.run(["bash", "scripts/pg-cluster.sh", "stop", PG_DIR], cwd=TOP, capture_output=True)
    sys.exit(status)
