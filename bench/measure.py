#!/usr/bin/env python3
"""The runs of `make bench` and their summary (bench/run.sh sets up the world first).

Every run starts from a fresh subscriber table (SQLite through unixODBC) and a fresh
folder of marker files, and is measured from outside: wall time of the cycle, user and
system CPU time of the whole process (wait4), its peak RSS, rows updated. The service
runs as `build/uasync /d`; its cycle ends with the deletion of the last marker file
(seen through inotify), then it is ended. The floor (build/bench_floor) does one cycle
and exits.

Nothing here judges a time: the figures are printed, side by side, with the targets.
"""
import argparse
import ctypes
import os
import random
import select
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import threading
import time

DSN = "uasync_demo"
COMMIT_BATCH = 100
TABLE = "create table member (phone varchar(20) primary key, mdn varchar(20), model varchar(40))"


def phone(i):
    return "0110%07d" % i


def marker(i):
    return "member_phone_mdn_model_%s.msg" % phone(i)


class World:
    def __init__(self, args):
        self.args = args
        self.root = args.world
        self.inbox = os.path.join(self.root, "in")
        self.log = os.path.join(self.root, "log")
        self.odbc_ini = os.path.join(self.root, "odbc.ini")
        self.env = dict(os.environ, UASYNC_REGISTRY=os.path.join(self.root, "registry.reg"), ODBCINI=self.odbc_ini)
        self.batch_env = dict(self.env, UASYNC_REGISTRY=self.batch_registry(COMMIT_BATCH))
        self.places = {"disk": os.path.join(self.root, "db"), "tmpfs": args.tmpfs}

    def batch_registry(self, batch):
        """The demo's registry file with "Commit Batch" added (its last key is the one it belongs to)."""
        path = os.path.join(self.root, "registry-batch.reg")
        with open(os.path.join(self.root, "registry.reg")) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.rstrip("\n") + '\n"Commit Batch"=dword:%08x\n' % batch)
        os.chmod(path, 0o600)
        return path

    def database(self, place):
        return os.path.join(self.places[place], "subscribers.db")

    def prepare(self, place, rows, markers):
        """A fresh table of `rows` subscribers, empty folders, `markers` marker files."""
        folder = self.places[place]
        os.makedirs(folder, exist_ok=True)
        path = self.database(place)
        for suffix in ("", "-journal"):
            if os.path.exists(path + suffix):
                os.unlink(path + suffix)
        db = sqlite3.connect(path)
        db.execute(TABLE)
        db.executemany("insert into member (phone) values (?)", ((phone(i),) for i in range(1, rows + 1)))
        db.commit()
        db.close()
        with open(self.odbc_ini, "w") as f:
            f.write("[%s]\nDriver=SQLite3\nDatabase=%s\n" % (DSN, path))
        # A fresh marker folder: one that once held thousands of files stays large on
        # some file systems, and every listing would pay for that.
        empty_tree(self.log)
        shutil.rmtree(self.inbox, ignore_errors=True)
        os.makedirs(self.inbox)
        for i in range(1, markers + 1):
            open(os.path.join(self.inbox, marker(i)), "w").close()
        os.sync()  # so that no earlier write is flushed during the run

    def updated(self, place):
        db = sqlite3.connect(self.database(place))
        count = db.execute("select count(*) from member where model is not null").fetchone()[0]
        db.close()
        return count



def folder_empty(folder):
    with os.scandir(folder) as entries:
        return next(entries, None) is None


def peak_rss_kb(pid):
    """The process's own high-water RSS. (wait4's ru_maxrss would report at least the
    size of this Python process, which it inherits across the fork and exec.)"""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class PeakSampler(threading.Thread):
    """Reads the peak RSS of a process that ends by itself, every 10 ms while it runs."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak_kb = 0
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            self.peak_kb = max(self.peak_kb, peak_rss_kb(self.pid))
            self.done.wait(0.01)


def empty_tree(folder):
    os.makedirs(folder, exist_ok=True)
    for dirpath, dirnames, filenames in os.walk(folder, topdown=False):
        for name in filenames:
            os.unlink(os.path.join(dirpath, name))
        for name in dirnames:
            os.rmdir(os.path.join(dirpath, name))


class Service:
    """build/uasync /d. Its console goes to a pipe read as it comes (`console`), or, so
    that reading it costs the machine nothing during a cycle, nowhere."""

    def __init__(self, world, console, env=None):
        self.world = world
        self.started = time.monotonic()
        self.process = subprocess.Popen([world.args.uasync, "/d"],
                                        stdout=subprocess.PIPE if console else subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=env or world.env)
        self.pending = b""

    def wait_for(self, text, limit=900.0):
        """Reads the console until a line holding `text` has come; the time it came."""
        fd = self.process.stdout.fileno()
        deadline = time.monotonic() + limit
        while True:
            at = self.pending.find(text)
            if at >= 0:
                end = self.pending.find(b"\n", at)
                if end >= 0:
                    self.pending = self.pending[end + 1:]
                    return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise RuntimeError("uasync wrote no %r within %.0f s" % (text, limit))
            chunk = os.read(fd, 65536)
            if not chunk:
                raise RuntimeError("uasync ended before writing %r" % text)
            self.pending = self.pending[-4096:] + chunk

    def end(self):
        self.peak_kb = peak_rss_kb(self.process.pid)
        self.process.send_signal(signal.SIGTERM)
        if self.process.stdout:
            self.process.stdout.read()
            self.process.stdout.close()
        _, _, usage = os.wait4(self.process.pid, 0)
        self.process.returncode = -1
        return usage


class Deletions:
    """Wakes when files are deleted from a folder (inotify), so that the end of a cycle,
    its last deletion, is seen at once without polling."""

    IN_DELETE = 0x200

    def __init__(self, folder):
        self.folder = folder
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_DELETE) < 0:
            raise OSError(ctypes.get_errno(), "inotify on " + folder)

    def wait_until_empty(self, process, limit=900.0):
        deadline = time.monotonic() + limit
        while not folder_empty(self.folder):
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError("uasync did not empty %s" % self.folder)
            if select.select([self.fd], [], [], 1.0)[0]:
                os.read(self.fd, 65536)
        return time.monotonic()

    def close(self):
        os.close(self.fd)


def result(wall, usage, peak_kb, updated, markers):
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "rss_kb": peak_kb,
            "updated": updated, "markers": markers}


def run_uasync(world, place, markers, env=None):
    world.prepare(place, markers, markers)
    deletions = Deletions(world.inbox)
    service = Service(world, console=False, env=env)
    try:
        done = deletions.wait_until_empty(service.process)
    finally:
        deletions.close()
    # The first polling period passes before the cycle begins: not part of the cycle.
    wall = done - service.started - world.args.period / 1000.0
    usage = service.end()
    return result(wall, usage, service.peak_kb, world.updated(place), markers)


def run_floor(world, place, markers):
    world.prepare(place, markers, markers)
    a = world.args
    started = time.monotonic()
    process = subprocess.Popen([a.floor, world.inbox, os.path.join(world.log, "floor.log"), DSN, a.address,
                                a.account, a.password], env=world.env)
    sampler = PeakSampler(process.pid)
    sampler.start()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    sampler.done.set()
    sampler.join()
    process.returncode = status
    if status != 0:
        print("  the floor reported failures (exit status %d)" % status, file=sys.stderr)
    return result(wall, usage, sampler.peak_kb, world.updated(place), markers)


def run_uasync_batched(world, place, markers):
    return run_uasync(world, place, markers, env=world.batch_env)


BATCHED = "uasync-cb%d" % COMMIT_BATCH
RUNNERS = {"uasync": run_uasync, BATCHED: run_uasync_batched, "floor": run_floor}


def describe(name, place, r):
    cpu = (r["user"] + r["sys"]) / r["markers"] * 1e6
    return ("  %-12s %-5s %5d markers: %7.2f s  %7.0f markers/s  CPU %6.0f us/marker  peak RSS %6.1f MB  "
            "%d updated" % (name, place, r["markers"], r["wall"], r["markers"] / r["wall"], cpu,
                            r["rss_kb"] / 1024.0, r["updated"]))


def cycle_rounds(world, args):
    runs = [(name, place) for place in ("disk", "tmpfs") for name in ("uasync", BATCHED, "floor")]
    results = {run: [] for run in runs}
    for round_number in range(args.rounds):
        shift = round_number % len(runs)
        order = runs[shift:] + runs[:shift]
        print("round %d of %d" % (round_number + 1, args.rounds), flush=True)
        for name, place in order:
            r = RUNNERS[name](world, place, args.markers)
            results[(name, place)].append(r)
            print(describe(name, place, r), flush=True)
    return results


def cpu_ns(pid):
    """CPU time so far (user and system) of all threads of a process, in nanoseconds."""
    total = 0
    tasks = "/proc/%d/task" % pid
    for task in os.listdir(tasks):
        with open(os.path.join(tasks, task, "schedstat")) as f:
            total += int(f.read().split()[0])
    return total


def idle_cpu(pid, seconds):
    """Per cent of one core that a process uses, measured after a second to settle."""
    time.sleep(1.0)
    before, at = cpu_ns(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_ns(pid) - before) / ((time.monotonic() - at) * 1e9) * 100.0


def idle_and_latency(world, args):
    """The floor's idle loop, then one service over the same empty folder: its idle CPU,
    then markers dropped one by one."""
    samples = args.latency_samples
    world.prepare("tmpfs", samples, 0)
    floor = subprocess.Popen([args.floor, "--idle", world.inbox, str(args.period)])
    try:
        idle_floor = idle_cpu(floor.pid, args.idle_seconds)
    finally:
        floor.terminate()
        floor.wait()
    service = Service(world, console=True)
    try:
        idle = idle_cpu(service.process.pid, args.idle_seconds)
        latencies = []
        for i in range(1, samples + 1):
            time.sleep(random.uniform(0, args.period / 1000.0))  # any phase of the polling period
            dropped = time.monotonic()
            open(os.path.join(world.inbox, marker(i)), "w").close()
            done = service.wait_for(b"DB Updated", limit=30)
            latencies.append((done - dropped) * 1000.0)
            service.wait_for(b"Close ODBC", limit=30)
            while not folder_empty(world.inbox):
                time.sleep(0.0005)
    finally:
        service.end()
    return (idle, idle_floor), latencies, world.updated("tmpfs")


def median_of(rs, key):
    return statistics.median(key(r) for r in rs)


def per_marker_cpu(r):
    return (r["user"] + r["sys"]) / r["markers"] * 1e6


def rate(r):
    return r["markers"] / r["wall"]


def verdict(ok):
    return "met" if ok else "NOT met"


def summary(args, results, idle, latencies, latency_updated, big):
    u = lambda place: results[("uasync", place)]
    f = lambda place: results[("floor", place)]
    print()
    print("== uasync against the bare-steps floor: one cycle of %d markers, %d rounds (order rotated), medians"
          % (args.markers, args.rounds))
    print("%-34s %12s %12s %9s   %s" % ("", "uasync", "floor", "ratio", "target"))
    targets = {"disk": 0.9, "tmpfs": 0.7}
    for place in ("disk", "tmpfs"):
        mu, mf = median_of(u(place), rate), median_of(f(place), rate)
        ratio = mu / mf
        print("%-34s %12.0f %12.0f %8.2fx   uasync/floor >= %.1fx: %s"
              % ("markers/s, database on " + place, mu, mf, ratio, targets[place], verdict(ratio >= targets[place])))
    # Group commit: the floor still commits every update on its own.
    batch_targets = {"disk": 2.5, "tmpfs": 1.0}
    for place in ("disk", "tmpfs"):
        mb, mf = median_of(results[(BATCHED, place)], rate), median_of(f(place), rate)
        print("%-34s %12.0f %12.0f %8.2fx   uasync/floor >= %.1fx: %s"
              % ("  Commit Batch %d, on %s" % (COMMIT_BATCH, place), mb, mf, mb / mf, batch_targets[place],
                 verdict(mb / mf >= batch_targets[place])))
    for place in ("tmpfs", "disk"):
        for label, key in (("user", lambda r: r["user"] / r["markers"] * 1e6),
                           ("system", lambda r: r["sys"] / r["markers"] * 1e6)):
            print("%-34s %12.0f %12.0f" % ("  CPU us/marker, %s, %s" % (label, place),
                                          median_of(u(place), key), median_of(f(place), key)))
        cu, cf = median_of(u(place), per_marker_cpu), median_of(f(place), per_marker_cpu)
        target = "   uasync/floor <= 1.5x: %s" % verdict(cu / cf <= 1.5) if place == "tmpfs" else ""
        print("%-34s %12.0f %12.0f %8.2fx%s" % ("CPU us/marker (user+system), " + place, cu, cf, cu / cf, target))
    rss = max(r["rss_kb"] for place in ("disk", "tmpfs") for r in u(place)) / 1024.0
    rss_floor = max(r["rss_kb"] for place in ("disk", "tmpfs") for r in f(place)) / 1024.0
    print("%-34s %10.1f MB %10.1f MB %9s   uasync <= 6 MB: %s"
          % ("peak RSS (largest of the runs)", rss, rss_floor, "", verdict(rss <= 6.0)))
    print()
    print("== uasync idle, polling period %d ms" % args.period)
    idle, idle_floor = idle
    print("%-34s %12s %12s %9s" % ("", "uasync", "floor", "ratio"))
    print("%-34s %10.3f %% %10.3f %% %8.2fx   uasync <= 0.5 %% of a core: %s"
          % ("idle CPU, empty folder (%.0f s)" % args.idle_seconds, idle, idle_floor, idle / idle_floor,
             verdict(idle <= 0.5)))
    lat = statistics.median(latencies)
    limit = args.period + 2
    print("%-34s %9.1f ms median (min %.1f, max %.1f; %d markers, %d updated; database on tmpfs)"
          % ("drop-to-done latency", lat, min(latencies), max(latencies), len(latencies), latency_updated))
    print("%-34s %9s    target <= period + 2 ms = %d ms: %s" % ("", "", limit, verdict(lat <= limit)))
    print()
    print("== cost per marker, %d and %d markers, database on tmpfs (%d: medians above; %d: one round)"
          % (args.markers, args.big, args.markers, args.big))
    print("%-34s %12s %12s %12s %12s" % ("", "uasync %d" % args.markers, "uasync %d" % args.big,
                                         "floor %d" % args.markers, "floor %d" % args.big))
    wall_us = lambda r: r["wall"] / r["markers"] * 1e6
    for label, key in (("wall us/marker", wall_us), ("CPU us/marker", per_marker_cpu)):
        print("%-34s %12.0f %12.0f %12.0f %12.0f" % (label, median_of(u("tmpfs"), key), key(big["uasync"]),
                                                     median_of(f("tmpfs"), key), key(big["floor"])))
    print("%-34s %12.1f %12.1f %12.1f %12.1f" % ("peak RSS MB", median_of(u("tmpfs"), lambda r: r["rss_kb"]) / 1024,
                                                 big["uasync"]["rss_kb"] / 1024,
                                                 median_of(f("tmpfs"), lambda r: r["rss_kb"]) / 1024,
                                                 big["floor"]["rss_kb"] / 1024))
    growth = per_marker_cpu(big["uasync"]) / median_of(u("tmpfs"), per_marker_cpu)
    growth_wall = wall_us(big["uasync"]) / median_of(u("tmpfs"), wall_us)
    print("%-34s CPU %.2fx, wall %.2fx  (flat: about 1x)" % ("uasync %d against %d" % (args.big, args.markers),
                                                            growth, growth_wall))
    missing = [(n, p) for (n, p), rs in results.items() for r in rs if r["updated"] != r["markers"]]
    missing += [(n, "tmpfs") for n, r in big.items() if r["updated"] != r["markers"]]
    if missing or latency_updated != len(latencies):
        print("\nWARNING: not every row was updated in: %s" % ", ".join(sorted(set("%s %s" % m for m in missing))
                                                                   or "the latency runs"))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--world", required=True)
    p.add_argument("--tmpfs", required=True, help="folder on tmpfs for the database")
    p.add_argument("--address", required=True)
    p.add_argument("--account", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--period", type=int, default=10, help="polling period set in the registry file (ms)")
    p.add_argument("--uasync", default="build/uasync")
    p.add_argument("--floor", default="build/bench_floor")
    p.add_argument("--markers", type=int, default=500)
    p.add_argument("--big", type=int, default=5000)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--idle-seconds", type=float, default=5.0)
    p.add_argument("--latency-samples", type=int, default=30)
    args = p.parse_args()
    world = World(args)

    started = time.monotonic()
    results = cycle_rounds(world, args)
    print("cost at %d markers (database on tmpfs, one round)" % args.big, flush=True)
    big = {}
    for name in ("uasync", "floor") if random.random() < 0.5 else ("floor", "uasync"):
        big[name] = RUNNERS[name](world, "tmpfs", args.big)
        print(describe(name, "tmpfs", big[name]), flush=True)
    print("idle CPU and drop-to-done latency", flush=True)
    idle, latencies, latency_updated = idle_and_latency(world, args)
    summary(args, results, idle, latencies, latency_updated, big)
    print("\n(%.0f s in all)" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
