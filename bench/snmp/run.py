#!/usr/bin/python3
"""SNMP agent figures of switchd in host mode beside Debian's snmpd (its own
configuration file, another loopback port), in one run:

1. GET of the system group (sysDescr.0 .. sysServices.0, 7 varbinds a
   request);
2. GETNEXT walk of the interfaces group (1 varbind a request, started again
   after its last object);
3. GETBULK walk of the interfaces group (max-repetitions REPS);
4. GETBULK walks of dot1dTpFdbTable, dot1qTpFdbTable and
   dot1qStaticUnicastTable (max-repetitions REPS) on switchd, with
   FDB_SIZES learned addresses (the chip model's "learn" hook on the
   control socket): the time of a whole walk, varbinds per second, the cost
   of one varbind against the interfaces walk's (goal: at most 1.5x) and its
   growth from the smallest table to the largest (goal: linear, a flat cost
   per varbind). dot1qStaticUnicastTable's whole walk is timed beside
   snmpd walking a table of the same shape and size (fdb, address and port
   as the index; address, port, port list and status as columns), served
   through its pass_persist interface by a small program that looks each
   request up in a sorted list (goal: switchd at least as fast at the
   largest size).

Each with 1 and with several clients (SNMPv2c, one request outstanding per
client). Requests and varbinds per second of each agent, and the ratio
switchd / snmpd as min / median / max over ROUNDS rounds, the order of the
two agents rotated between rounds. snmpd's interfaces table is the host's
own (its network interfaces, a number that changes from machine to machine
and with the namespaces other work has made), switchd's its ports: the
walks compare varbinds per second, not equal tables, and the run prints
both tables' sizes beside them. Prints figures only; it builds nothing.

Usage: run.py [SWITCHD] (or SWITCHD=...), after ./scripts/deps.sh bench;
Release build recommended:
  cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSWITCHD_TESTS=OFF
  ninja -C build-rel switchd snmp_load
  bench/snmp/run.py build-rel/switchd
The load client is SNMP_LOAD, else bench/snmp/snmp_load in SWITCHD's build
directory. Environment: ROUNDS (7), SECONDS per measurement (5), CLIENTS
("1 4"), REPS (25), PARTS ("get walk bulk fdb"), FDB_SIZES ("1000 2000 4000
8000"), FDB_TABLES ("dot1dTpFdbTable dot1qTpFdbTable dot1qStaticUnicastTable")."""

import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SWITCHD = os.environ.get("SWITCHD") or (sys.argv[1] if len(sys.argv) > 1 else "build-rel/switchd")
ROUNDS = int(os.environ.get("ROUNDS", "7"))
SECONDS = float(os.environ.get("SECONDS", "5"))
CLIENTS = [int(c) for c in os.environ.get("CLIENTS", "1 4").split()]
REPS = int(os.environ.get("REPS", "25"))
PARTS = os.environ.get("PARTS", "get walk bulk fdb").split()
FDB_SIZES = [int(n) for n in os.environ.get("FDB_SIZES", "1000 2000 4000 8000").split()]
BOOT_DONE = "Network interface status: "
COMMUNITY = "bench-ro"
SNMPD = shutil.which("snmpd") or "/usr/sbin/snmpd"
INTERFACES = "1.3.6.1.2.1.2"
FDB_TABLES = {"dot1dTpFdbTable": "1.3.6.1.2.1.17.4.3", "dot1qTpFdbTable": "1.3.6.1.2.1.17.7.1.2.2",
              "dot1qStaticUnicastTable": "1.3.6.1.2.1.17.7.1.3.1"}
COLUMNS = {"dot1dTpFdbTable": 3, "dot1qTpFdbTable": 3, "dot1qStaticUnicastTable": 4}
# The table snmpd walks beside switchd's, of the same shape and size.
REFERENCE_TABLE = "dot1qStaticUnicastTable"
FDB_WALKED = os.environ.get("FDB_TABLES", " ".join(FDB_TABLES)).split()
LEARN_PORT = 3
ENV = dict(os.environ, MIBS="", MIBDIRS="")


def load_client():
    path = os.environ.get("SNMP_LOAD") or os.path.join(os.path.dirname(os.path.abspath(SWITCHD)),
                                                       "bench", "snmp", "snmp_load")
    if not os.access(path, os.X_OK):
        sys.exit(f"no load client at {path}: build the target snmp_load, or set SNMP_LOAD")
    return path


def udp_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def tcp_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_offset():
    for _ in range(200):
        off = random.randrange(20000, 29000)
        if all(tcp_free(off + p) for p in (22, 23, 80, 443)) and udp_free(off + 161):
            return off
    raise RuntimeError("no free service port offset")


def free_udp_port():
    for _ in range(200):
        port = random.randrange(30000, 40000)
        if udp_free(port):
            return port
    raise RuntimeError("no free port")


def answers(port, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        res = subprocess.run(["snmpget", "-v2c", "-c", COMMUNITY, "-On", "-t", "1", "-r", "0",
                              f"127.0.0.1:{port}", "1.3.6.1.2.1.1.3.0"], capture_output=True, env=ENV)
        if res.returncode == 0:
            return
        time.sleep(0.3)
    raise RuntimeError(f"no agent answers on port {port}")


class Switch:
    """switchd in host mode on a fresh state directory; read access for the
    benchmark's community is configured on the console."""

    def __init__(self, state):
        import pexpect
        self.offset = free_offset()
        self.ctl_path = state + ".ctl"
        self.con = pexpect.spawn(SWITCHD, ["--state", state, "--service-port-offset", str(self.offset),
                                           "--control", self.ctl_path, "--no-reboot"],
                                 encoding="latin-1", timeout=120)
        self.con.expect_exact(BOOT_DONE)
        self._login("COMMAND> ")
        self._line("enable", None)
        self._login("Switch# ")
        self._line("configuration", "Switch(Config)# ")
        for line in ("snmp functionality enable", "snmp group add gbench version 2 access ro",
                     "snmp user add bench group gbench version 2",
                     f"snmp community add {COMMUNITY} group gbench mgmt-ip 127.0.0.1"):
            self._line(line, "Switch(Config)# ")
        self._line("exit", "Switch# ")
        threading.Thread(target=self._drain, daemon=True).start()
        self.pid = self.con.pid
        self.port = self.offset + 161
        answers(self.port)

    def _login(self, prompt):
        self.con.expect_exact("Username: ")
        self.con.send("admin\r")
        self.con.expect_exact("Password: ")
        self.con.send("\r")
        self.con.expect_exact(prompt)

    def _line(self, line, prompt):
        self.con.send(line + "\r")
        if prompt:
            self.con.expect_exact(prompt)

    def _drain(self):
        import pexpect
        try:
            self.con.expect(pexpect.EOF, timeout=None)
        except Exception:
            pass

    def ctl(self, command, timeout=30):
        """One control-socket command; its reply lines, the last "ok"."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            s.connect(self.ctl_path)
            s.sendall(command.encode() + b"\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                lines = data.decode("latin-1").splitlines()
                if lines and data.endswith(b"\n") and (lines[-1] == "ok" or lines[-1].startswith("err")):
                    break
        lines = data.decode("latin-1").splitlines()
        if not lines or lines[-1] != "ok":
            raise RuntimeError(f"{command}: {lines}")
        return lines[:-1]

    def learn(self, count):
        """count learned addresses on one port (the same ones each time, so a
        larger count adds to a smaller one and a repeat refreshes them)."""
        self.ctl(f"learn {LEARN_PORT} {count}")

    def stop(self):
        if self.con.isalive():
            self.con.kill(signal.SIGTERM)
            time.sleep(0.5)
            if self.con.isalive():
                self.con.kill(signal.SIGKILL)
        self.con.close(force=True)


class Snmpd:
    """Debian's snmpd with a configuration file of its own: read access for
    the same community from the loopback address, on a loopback port; its
    persistent store in the work directory."""

    def __init__(self, work, extra=""):
        self.port = free_udp_port()
        conf = os.path.join(work, "snmpd.conf")
        with open(conf, "w") as f:
            f.write(f"agentaddress udp:127.0.0.1:{self.port}\n"
                    f"rocommunity {COMMUNITY} 127.0.0.1\n" + extra)
        store = os.path.join(work, "snmpd-store")
        os.makedirs(store, exist_ok=True)
        self.log = open(os.path.join(work, "snmpd.log"), "w")
        self.proc = subprocess.Popen([SNMPD, "-f", "-Lo", "-C", "-c", conf, "-p", os.path.join(work, "snmpd.pid")],
                                     stdout=self.log, stderr=subprocess.STDOUT,
                                     env=dict(ENV, SNMP_PERSISTENT_DIR=store))
        answers(self.port)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


# snmpd's side of the static unicast walk: a pass_persist program serving
# ROWS rows of dot1qStaticUnicastTable's shape, each request looked up in a
# sorted list (bisect), so that a walk costs a lookup per varbind.
PASS_PERSIST = r'''#!/usr/bin/python3
import bisect
import sys

ROWS = %d
PORTS = 26
BASE = (1, 3, 6, 1, 2, 1, 17, 7, 1, 3, 1, 1)
objects = {}
for i in range(ROWS):
    mac = (2, 0, (i >> 16) & 255, (i >> 8) & 255, i & 255, 1)
    port = 3
    inst = (1,) + mac + (port,)
    objects[BASE + (1,) + inst] = ("octet", " ".join("%%02X" %% b for b in mac))
    objects[BASE + (2,) + inst] = ("integer", str(port))
    objects[BASE + (3,) + inst] = ("octet", " ".join(["00"] * ((PORTS + 7) // 8)))
    objects[BASE + (4,) + inst] = ("integer", "3")
names = sorted(objects)


def parse(text):
    return tuple(int(x) for x in text.strip().strip(".").split(".") if x)


def answer(name):
    kind, value = objects[name]
    sys.stdout.write("." + ".".join(map(str, name)) + "\n" + kind + "\n" + value + "\n")


for line in sys.stdin:
    cmd = line.strip()
    if cmd == "PING":
        sys.stdout.write("PONG\n")
    elif cmd in ("get", "getnext"):
        name = parse(sys.stdin.readline())
        if cmd == "get":
            if name in objects:
                answer(name)
            else:
                sys.stdout.write("NONE\n")
        else:
            i = bisect.bisect_right(names, name)
            if i < len(names):
                answer(names[i])
            else:
                sys.stdout.write("NONE\n")
    elif cmd == "set":
        sys.stdin.readline()
        sys.stdin.readline()
        sys.stdout.write("not-writable\n")
    else:
        break
    sys.stdout.flush()
'''


def reference_snmpd(work, rows):
    """snmpd serving a dot1qStaticUnicastTable of rows rows (a work
    directory of its own)."""
    where = os.path.join(work, f"ref-{rows}")
    os.makedirs(where, exist_ok=True)
    program = os.path.join(where, "unicast_table.py")
    with open(program, "w") as f:
        f.write(PASS_PERSIST % rows)
    os.chmod(program, 0o755)
    return Snmpd(where, f"pass_persist .{FDB_TABLES[REFERENCE_TABLE]} {program}\n")


def measure(client, port, mode, clients, subtree=INTERFACES):
    args = [client, f"127.0.0.1:{port}", COMMUNITY, mode, str(SECONDS), str(clients)]
    if mode != "get":
        args += [subtree, str(REPS)]
    out = subprocess.run(args, capture_output=True, text=True, check=True, timeout=SECONDS + 60).stdout
    fields = dict(kv.split("=") for kv in out.split())
    secs = float(fields["seconds"])
    if int(fields["errors"]) > 0:
        print(f"  ({fields['errors']} failed requests on port {port})")
    return int(fields["requests"]) / secs, int(fields["varbinds"]) / secs


def spread(values):
    return f"{min(values):.2f} / {statistics.median(values):.2f} / {max(values):.2f}"


def walk_rows(port, subtree):
    """(objects, seconds) of one whole GETBULK walk of the subtree by
    snmpbulkwalk (its order check included)."""
    start = time.monotonic()
    # A slow agent (a table walked in quadratic time) is waited for, not retried.
    res = subprocess.run(["snmpbulkwalk", "-v2c", "-c", COMMUNITY, "-On", "-t", "60", "-r", "0", f"-Cr{REPS}",
                          f"127.0.0.1:{port}", subtree], capture_output=True, text=True, env=ENV, timeout=1800)
    took = time.monotonic() - start
    if res.returncode != 0:
        raise RuntimeError(f"walk of {subtree}: {res.stderr}")
    return sum(1 for line in res.stdout.splitlines() if line.startswith(".")), took


def walk_note(agents):
    """What the interfaces walks cover on each agent."""
    sizes = []
    for name, port in agents:
        objects, _ = walk_rows(port, INTERFACES)
        res = subprocess.run(["snmpget", "-v2c", "-c", COMMUNITY, "-Oqv", "-t", "5", "-r", "1", f"127.0.0.1:{port}",
                              INTERFACES + ".1.0"], capture_output=True, text=True, env=ENV)
        sizes.append(f"{name} {res.stdout.strip() or '?'} interfaces, {objects} objects")
    return ("interfaces group walked: " + "; ".join(sizes) +
            " (snmpd's are this host's own interfaces, which differ from machine to machine: "
            "the walks compare varbinds per second, not equal tables)")


def fdb_part(client, sw, work):
    """The address tables against the interfaces walk on switchd, one
    client; every table at each size of the address table."""
    print(f"\nGETBULK walks of the address tables on switchd (max-repetitions {REPS}, 1 client)")
    base = [measure(client, sw.port, "bulk", 1)[1] for _ in range(ROUNDS)]
    if_vbs = statistics.median(base)
    print(f"interfaces walk: {if_vbs:.0f} varbinds/s, {1e6 / if_vbs:.1f} us a varbind")
    print("vb/s: the load client from the table's start for SECONDS; whole walk: snmpbulkwalk over every row")
    print(f"{'table':>16} {'addresses':>9} {'rows':>6} {'vb/s':>9} {'us/vb':>7} {'whole walk s':>12} {'us/vb':>7}"
          f"  cost vs interfaces walk (min / median / max)")
    per_vb = {t: {} for t in FDB_WALKED}
    walk_time = {t: {} for t in FDB_WALKED}
    beside = []  # the reference table's walks beside snmpd's, at each size
    for size in FDB_SIZES:
        for table in FDB_WALKED:
            subtree = FDB_TABLES[table]
            sw.learn(size)
            if table == REFERENCE_TABLE:
                # Here, while the address table holds this size (a larger
                # one learned later keeps the smaller one's addresses).
                beside.append(reference_walks(sw, work, size))
            walks = [walk_rows(sw.port, subtree) for _ in range(ROUNDS)]
            objects, took = walks[0][0], min(t for _, t in walks)  # the quickest: the least disturbed
            rows = objects // COLUMNS[table]
            walk_time[table][size] = took
            figures = []
            for _ in range(ROUNDS):
                sw.learn(size)  # keeps every entry young through the measurement
                figures.append(measure(client, sw.port, "bulk", 1, subtree)[1])
            vbs = statistics.median(figures)
            per_vb[table][size] = 1e6 / vbs if vbs > 0 else float("inf")
            ratios = [if_vbs / v for v in figures if v > 0] or [float("inf")]
            print(f"{table:>16} {size:>9} {rows:>6} {vbs:>9.0f} {per_vb[table][size]:>7.1f} {took:>12.2f}"
                  f" {1e6 * took / max(objects, 1):>7.1f}  {spread(ratios):>22}"
                  + ("" if statistics.median(ratios) <= 1.5 else "  (over the 1.5x goal)"))
    first, last = FDB_SIZES[0], FDB_SIZES[-1]
    for table in FDB_WALKED:
        print(f"{table}: cost of a varbind at {last} addresses / at {first} (load client): "
              f"{per_vb[table][last] / per_vb[table][first]:.2f} (a linear walk: about 1.0)")
        # The whole walks' times hold the tool's start-up; the time each
        # step adds per added object leaves it out.
        steps = []
        for a, b in zip(FDB_SIZES, FDB_SIZES[1:]):
            added = COLUMNS[table] * (b - a)
            steps.append(1e6 * (walk_time[table][b] - walk_time[table][a]) / added if added > 0 else 0.0)
        if steps:
            print(f"{table}: whole walk, us per added varbind between sizes: " + ", ".join(f"{v:.1f}" for v in steps)
                  + " (a linear walk: about equal)")
    if beside:
        print(f"\n{REFERENCE_TABLE}: whole GETBULK walk (snmpbulkwalk, max-repetitions {REPS}, the quickest of "
              f"{ROUNDS}, the two agents in turn) beside snmpd serving a table of the same shape and size through "
              f"pass_persist")
        print(f"{'addresses':>9} {'rows':>6} {'switchd s':>10} {'snmpd s':>8} {'switchd / snmpd':>16}")
        for size, rows, a, b, note in beside:
            print(f"{size:>9} {rows:>6} {a:>10.2f} {b:>8.2f} {a / b if b > 0 else float('inf'):>16.2f}{note}")


def reference_walks(sw, work, size):
    """The reference table's whole walk on switchd (holding size learned
    addresses) and on snmpd serving a table of the same shape and size:
    (size, rows, switchd seconds, snmpd seconds, note)."""
    subtree = FDB_TABLES[REFERENCE_TABLE]
    ref = reference_snmpd(work, size)
    mine, theirs = [], []
    try:
        for r in range(ROUNDS):
            if r % 2 == 0:
                mine.append(walk_rows(sw.port, subtree))
                theirs.append(walk_rows(ref.port, subtree))
            else:
                theirs.append(walk_rows(ref.port, subtree))
                mine.append(walk_rows(sw.port, subtree))
    finally:
        ref.stop()
    rows_a, rows_b = mine[0][0] // COLUMNS[REFERENCE_TABLE], theirs[0][0] // COLUMNS[REFERENCE_TABLE]
    # The switch's own address is a row of its table too.
    note = "" if abs(rows_a - rows_b) <= 1 else f"  (rows: switchd {rows_a}, snmpd {rows_b})"
    return size, rows_a, min(t for _, t in mine), min(t for _, t in theirs), note


def main():
    client = load_client()
    work = tempfile.mkdtemp(prefix="bench-snmp-")
    sw = ref = None
    try:
        sw = Switch(os.path.join(work, "state"))
        ref = Snmpd(work)
        agents = [("switchd", sw.port), ("snmpd", ref.port)]
        titles = {"get": "GET of the system group (7 varbinds)",
                  "walk": "GETNEXT walk of the interfaces group",
                  "bulk": f"GETBULK walk of the interfaces group (max-repetitions {REPS})"}
        print(f"SNMPv2c, {SECONDS:g} s per measurement, {ROUNDS} rounds; figures: median of the rounds; "
              f"load average {os.getloadavg()[0]:.1f} before")
        for part in PARTS:
            if part == "fdb":
                fdb_part(client, sw, work)
                continue
            print(f"\n{titles[part]}")
            if part in ("walk", "bulk"):
                print(walk_note(agents))
            print(f"{'clients':>7}  {'switchd req/s':>13} {'vb/s':>9}  {'snmpd req/s':>11} {'vb/s':>9}"
                  f"  ratio req/s (min / median / max)  ratio vb/s")
            for clients in CLIENTS:
                figures = {name: [] for name, _ in agents}
                for r in range(ROUNDS):
                    order = agents if r % 2 == 0 else list(reversed(agents))
                    for name, port in order:
                        figures[name].append(measure(client, port, part, clients))
                req = {n: statistics.median(v[0] for v in f) for n, f in figures.items()}
                vbs = {n: statistics.median(v[1] for v in f) for n, f in figures.items()}
                ratio_req = [a[0] / b[0] for a, b in zip(figures["switchd"], figures["snmpd"]) if b[0] > 0]
                ratio_vb = [a[1] / b[1] for a, b in zip(figures["switchd"], figures["snmpd"]) if b[1] > 0]
                print(f"{clients:>7}  {req['switchd']:>13.0f} {vbs['switchd']:>9.0f}  {req['snmpd']:>11.0f} "
                      f"{vbs['snmpd']:>9.0f}  {spread(ratio_req):>32}  {spread(ratio_vb)}")
        print(f"\nload average {os.getloadavg()[0]:.1f} after")
    finally:
        if sw:
            sw.stop()
        if ref:
            ref.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
