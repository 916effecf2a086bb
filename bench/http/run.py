#!/usr/bin/python3
"""Web server figures of switchd in host mode beside Debian's lighttpd
serving the same bytes on another loopback port, in one run:

1. cacheable assets of three sizes, the same files in every run so that the
   figures of runs compare: a small one (the script /js/tree.js, 2 KB), a
   middle one (the picture /img/paneld.gif, 7.3 KB) and the largest (the
   script /js/qm5931_common_functions.js, 8.3 KB); ASSETS names others; one
   request per connection (HTTP/1.0 style, "Connection: close"), with 1 and
   with 16 clients;
2. the pages an operator looks at, rendered by the switch for the session
   cookie of one login (the realm's session check and the page's tags run
   on the switch): the port list /portconf.htm and the front panel
   /panel_system.htm; the peers serve the bytes the switch rendered, saved
   once, as a static file;
3. full TLS handshakes (no session resumption; each connection then fetches
   the first asset once), with 1 and with several clients, switchd in HTTPS
   mode;
   lighttpd gets a key of the type and size of the switch's own, and the
   client holds both servers to the version, cipher and group that the switch
   negotiates;
4. the same with a client that leaves Nagle's algorithm on (part
   "tls-nagle"; most clients' default): its request waits for the
   acknowledgement of its last handshake bytes, so a server that
   acknowledges late shows as a delay on every request.

Parts 1 and 2 measure Debian's h2o too (one worker thread) when it is
installed. Requests per second, latency (median, p99, from connect to
close) and CPU time per request of each server, and the ratios of switchd to
each peer as min / median / max over ROUNDS rounds, the order of the servers
rotated between rounds. The servers run on the CPUs SERVER_CPUS and the load
client on CLIENT_CPUS (taskset), apart. The default rounds and seconds keep
a quiet machine's min / median / max within about 10%; the load average
before, after and its range over the rounds show how quiet it was. Prints
figures only; it builds nothing.

Usage: run.py [SWITCHD] (or SWITCHD=...), after ./scripts/deps.sh bench;
Release build recommended:
  cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSWITCHD_TESTS=OFF
  ninja -C build-rel switchd http_load
  bench/http/run.py build-rel/switchd
The load client is HTTP_LOAD, else bench/http/http_load in SWITCHD's build
directory. Environment: ROUNDS (7), SECONDS per measurement (5), CLIENTS
("1 16"), TLS_CLIENTS ("1 8"), ASSETS (the three above), PAGES
("/portconf.htm /panel_system.htm"), PARTS ("asset page tls tls-nagle"),
SERVER_CPUS ("1"), CLIENT_CPUS ("2,3"), PEERS ("lighttpd h2o"; h2o only when
installed). "--reference" measures a second lighttpd in the switch's place
(no switchd needed), to check the client and the rig: its ratios are about
1.0."""

import http.client
import os
import random
import re
import shutil
import signal
import socket
import ssl
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
REFERENCE = "--reference" in sys.argv[1:]
ARGS = [a for a in sys.argv[1:] if a != "--reference"]
SWITCHD = os.environ.get("SWITCHD") or (ARGS[0] if ARGS else "build-rel/switchd")
ROUNDS = int(os.environ.get("ROUNDS", "7"))
SECONDS = float(os.environ.get("SECONDS", "5"))
CLIENTS = [int(c) for c in os.environ.get("CLIENTS", "1 16").split()]
TLS_CLIENTS = [int(c) for c in os.environ.get("TLS_CLIENTS", "1 8").split()]
PAGES = os.environ.get("PAGES", "/portconf.htm /panel_system.htm").split()
SERVER_CPUS = os.environ.get("SERVER_CPUS", "1")
CLIENT_CPUS = os.environ.get("CLIENT_CPUS", "2,3")
PARTS = os.environ.get("PARTS", "asset page tls tls-nagle").split()
TLS_PARTS = [p for p in PARTS if p in ("tls", "tls-nagle")]
ASSETS = os.environ.get("ASSETS", "/js/tree.js /img/paneld.gif /js/qm5931_common_functions.js").split()
FIRMWARE_VERSION = "Quelvarin KT4780VX/1.0.3/sdk-robo-5.4.4"
BOOT_DONE = "Network interface status: "
USER, PASSWORD = "admin", ""
# The browser identity of every login (its clock in half-seconds): a new
# login of the same one takes its session over instead of filling a slot.
OWNER = int(time.time() * 2)
LIGHTTPD = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
H2O = shutil.which("h2o") or "/usr/bin/h2o"
PEERS = [p for p in os.environ.get("PEERS", "lighttpd h2o").split()
         if p == "lighttpd" or (p == "h2o" and os.access(H2O, os.X_OK))]
MIME = {".css": "text/css", ".js": "application/javascript", ".htm": "text/html; charset=ISO-8859-1",
        ".html": "text/html; charset=ISO-8859-1", ".gif": "image/gif", ".jpg": "image/jpeg",
        ".xml": "text/xml"}


def load_client():
    path = os.environ.get("HTTP_LOAD") or os.path.join(os.path.dirname(os.path.abspath(SWITCHD)),
                                                       "bench", "http", "http_load")
    if not os.access(path, os.X_OK):
        sys.exit(f"no load client at {path}: build the target http_load, or set HTTP_LOAD")
    return path


def port_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_port():
    for _ in range(200):
        port = random.randrange(20000, 30000)
        if port_free(port):
            return port
    raise RuntimeError("no free port")


def free_offset():
    for _ in range(200):
        off = random.randrange(20000, 29000)
        if all(port_free(off + p) for p in (22, 23, 80, 443)):
            return off
    raise RuntimeError("no free service port offset")


def wait_port(port, deadline=60):
    end = time.time() + deadline
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(f"nothing listens on port {port}")


def pinned(cpus, argv):
    """argv run on those CPUs only (all of them when cpus is empty)."""
    return ["taskset", "-c", cpus] + list(argv) if cpus else list(argv)


def cpu_seconds(pid, thread_name=None):
    """CPU time of a process, or of its threads of one name."""
    tick = os.sysconf("SC_CLK_TCK")
    paths = [f"/proc/{pid}/stat"]
    if thread_name:
        paths = []
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    if f.read().strip() == thread_name:
                        paths.append(f"/proc/{pid}/task/{tid}/stat")
            except OSError:
                pass
    total = 0
    for p in paths:
        try:
            with open(p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / tick


# ---- the switch ----------------------------------------------------------------

def nvram_image(variables):
    body = b"".join(f"{k}={v}".encode("latin-1") + b"\0" for k, v in sorted(variables.items())) + b"\0"
    return struct.pack("<4sIII", b"NVRM", 16 + len(body), zlib.crc32(body), 0) + body


def nvram_variables(data):
    out = {}
    magic, length, crc, _ = struct.unpack("<4sIII", data[:16])
    if magic != b"NVRM" or length != len(data) or zlib.crc32(data[16:]) != crc:
        raise RuntimeError("the switch's NVRAM image is damaged")
    for entry in data[16:].split(b"\0"):
        if entry:
            name, _, value = entry.partition(b"=")
            out[name.decode("latin-1")] = value.decode("latin-1")
    return out


class Switch:
    """switchd in host mode on a state directory of its own; the "httpd"
    item chooses plain HTTP (1) or HTTPS mode (3) before the start."""

    def __init__(self, state, httpd_mode):
        import pexpect
        nv_path = os.path.join(state, "nvram.bin")
        if os.path.exists(nv_path):
            with open(nv_path, "rb") as f:
                nv = nvram_variables(f.read())
        else:
            nv = {"firmware_version": FIRMWARE_VERSION}
        nv["httpd"] = str(httpd_mode)
        nv["httpd_ver"] = "1"
        with open(nv_path, "wb") as f:
            f.write(nvram_image(nv))
        self.offset = free_offset()
        self.ctl_path = os.path.join(os.path.dirname(state), f"ctl-{httpd_mode}.sock")
        argv = pinned(SERVER_CPUS, [SWITCHD, "--state", state, "--service-port-offset", str(self.offset),
                                    "--control", self.ctl_path, "--no-reboot"])
        self.con = pexpect.spawn(argv[0], argv[1:], encoding="latin-1", timeout=120)
        self.con.expect_exact(BOOT_DONE)
        threading.Thread(target=self._drain, daemon=True).start()
        self.pid = self.con.pid
        self.http_port = self.offset + 80
        self.https_port = self.offset + 443
        wait_port(self.https_port if httpd_mode & 2 else self.http_port)

    def _drain(self):
        import pexpect
        try:
            self.con.expect(pexpect.EOF, timeout=None)
        except Exception:
            pass

    def cpu(self):
        return cpu_seconds(self.pid, "httpd")

    def ctl(self, command):
        """One control-socket command: its lines, or None when refused."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(self.ctl_path)
            s.sendall(command.encode() + b"\n")
            data = b""
            while not data.endswith(b"ok\n") and b"\nerr" not in b"\n" + data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        lines = data.decode("latin-1").splitlines()
        return lines[:-1] if lines and lines[-1] == "ok" else None

    def accesses_per_render(self, path):
        """Chip accesses of one rendering of a logged-in page (the least of
        three, so that another thread's access in between rarely counts);
        None when the switch does not count them."""
        cookie = login(self.http_port)
        least = None
        for _ in range(3):
            before = self.ctl("show accesses")
            if before is None:
                return None
            fetch(self.http_port, path, cookie=cookie)
            after = self.ctl("show accesses")
            n = int(after[0].split()[1]) - int(before[0].split()[1])
            least = n if least is None else min(least, n)
        return least

    def stop(self):
        if self.con.isalive():
            self.con.kill(signal.SIGTERM)
            end = time.time() + 20
            while self.con.isalive() and time.time() < end:
                time.sleep(0.1)
        self.con.close(force=True)


# ---- the peers ------------------------------------------------------------------

class PeerServer:
    """A peer server run as one process (no daemon, no master: its worker
    is the process started), self.proc."""

    def cpu(self):
        return cpu_seconds(self.pid)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Lighttpd(PeerServer):
    """lighttpd with its own configuration in work, serving docroot."""

    def __init__(self, work, name, docroot, pem=None):
        self.port = free_port()
        conf = os.path.join(work, f"{name}.conf")
        mimes = ", ".join(f'"{ext}" => "{t}"' for ext, t in MIME.items())
        text = (f'server.document-root = "{docroot}"\nserver.bind = "127.0.0.1"\n'
                f'server.port = {self.port}\nserver.errorlog = "{work}/{name}-error.log"\n'
                f'mimetype.assign = ({mimes})\nserver.tag = "lighttpd"\n')
        if pem:
            text += f'server.modules = ("mod_openssl")\nssl.engine = "enable"\nssl.pemfile = "{pem}"\n'
        else:
            text += "server.modules = ()\n"
        with open(conf, "w") as f:
            f.write(text)
        subprocess.run([LIGHTTPD, "-tt", "-f", conf], check=True, capture_output=True)
        self.proc = subprocess.Popen(pinned(SERVER_CPUS, [LIGHTTPD, "-D", "-f", conf]), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        wait_port(self.port)


class H2o(PeerServer):
    """h2o with one worker thread and its own configuration in work, serving
    docroot."""

    def __init__(self, work, name, docroot):
        self.port = free_port()
        conf = os.path.join(work, f"{name}.conf")
        types = "".join(f'    "{t}": "{ext}"\n' for ext, t in MIME.items())
        # As root h2o would change to "nobody", who cannot read the work
        # directory.
        text = "user: root\n" if os.geteuid() == 0 else ""
        text += (f"listen:\n  host: 127.0.0.1\n  port: {self.port}\nnum-threads: 1\n"
                f"error-log: {work}/{name}-error.log\npid-file: {work}/{name}.pid\n"
                f"file.mime.addtypes:\n{types}"
                f'hosts:\n  "127.0.0.1:{self.port}":\n    paths:\n      "/":\n        file.dir: {docroot}\n')
        with open(conf, "w") as f:
            f.write(text)
        subprocess.run([H2O, "-t", "-c", conf], check=True, capture_output=True)
        self.proc = subprocess.Popen(pinned(SERVER_CPUS, [H2O, "-c", conf]), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        wait_port(self.port)


def h2o_version():
    out = subprocess.run([H2O, "--version"], capture_output=True, text=True).stdout
    m = re.search(r"h2o version (\S+)", out)
    return m.group(1) if m else "?"


# ---- HTTP helpers ---------------------------------------------------------------

def fetch(port, path, tls=False, cookie=None, method="GET", body=None):
    if tls:
        ctx = ssl.create_default_context()
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=20, context=ctx)
    else:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    headers = {"Connection": "close"}
    if cookie:
        headers["Cookie"] = cookie
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    conn.request(method, path, body=body, headers=headers)
    r = conn.getresponse()
    data = r.read()
    conn.close()
    return r.status, r.getheaders(), data


def login(port, tls=False):
    """One login; the "Switch" cookie as "Switch=value"."""
    status, headers, _ = fetch(port, "/login.cgi", tls, method="POST",
                               body=f"username={USER}&password={PASSWORD}&rtime={OWNER}.5")
    for name, value in headers:
        m = re.match(r"\s*Switch=([^;]*)", value) if name.lower() == "set-cookie" else None
        if m and m.group(1) != "INVALID":
            return f"Switch={m.group(1)}"
    raise RuntimeError(f"login.cgi gave no session cookie (status {status}, headers {headers})")


def pick_asset(port, path, tls=False):
    """The exact bytes the switch serves for the asset without a login."""
    status, _, data = fetch(port, path, tls)
    if status != 200 or not data:
        raise RuntimeError(f"the switch does not serve {path} (status {status})")
    return data


def page_bytes(port, tls, path):
    """The logged-in page's body (twice the same, else the bench cannot
    compare bytes)."""
    cookie = login(port, tls)
    status, _, first = fetch(port, path, tls, cookie=cookie)
    if status != 200:
        raise RuntimeError(f"{path} with the session cookie: status {status}")
    _, _, second = fetch(port, path, tls, cookie=cookie)
    return first, first == second


def put(docroot, path, data):
    target = os.path.join(docroot, path.lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)
    return target


# ---- measuring -----------------------------------------------------------------

class Target:
    def __init__(self, name, server, port, path, expect_file, cookie=None, relogin=None, tls_args=()):
        self.name, self.server, self.port, self.path = name, server, port, path
        self.expect_file, self.cookie, self.relogin, self.tls_args = expect_file, cookie, relogin, list(tls_args)


def measure(client, target, clients):
    args = pinned(CLIENT_CPUS, [client, "--port", str(target.port), "--path", target.path, "--clients", str(clients),
                                "--seconds", str(SECONDS), "--warmup", "0.5"] + target.tls_args)
    if target.expect_file:
        args += ["--expect-body", target.expect_file]
    cookie = target.relogin() if target.relogin else target.cookie
    if cookie:
        args += ["--cookie", cookie]
    before = os.times()
    cpu0, t0 = target.server.cpu(), time.perf_counter()
    out = subprocess.run(args, capture_output=True, text=True, timeout=SECONDS + 60)
    elapsed = time.perf_counter() - t0
    cpu = (target.server.cpu() - cpu0) / elapsed
    after = os.times()
    client_cpu = (after.children_user + after.children_system - before.children_user - before.children_system) / elapsed
    if out.returncode != 0:
        raise RuntimeError(f"http_load failed on {target.name}: {out.stderr.strip()}")
    result = {}
    for line in out.stdout.splitlines():
        if line.startswith("first_error="):
            result["first_error"] = line.split("=", 1)[1]
            continue
        for pair in line.split():
            k, _, v = pair.partition("=")
            result[k] = float(v)
    result["cpu"] = cpu
    result["client_cpu"] = client_cpu
    LOADS.append(float(loadavg()))
    bad = result["errors"] + result["timeouts"] + result["bad_status"] + result["bad_body"]
    if result["requests"] == 0 or bad > result["requests"] * 0.01:
        raise RuntimeError(f"{target.name}: {int(bad)} failed of {int(result['requests'])} answered: "
                           f"{result.get('first_error', '')}")
    if result["reused"]:
        raise RuntimeError(f"{target.name}: {int(result['reused'])} TLS sessions were resumed")
    return result


LOADS = []


def run_rounds(client, title, note, targets, clients_list, table):
    """ROUNDS rounds over every client count, the servers' order rotated
    (and reversed every other round, so that each follows each); rows go
    into table."""
    for clients in clients_list:
        per_round = []
        for i in range(ROUNDS):
            k = (i // 2) % len(targets)
            order = targets[k:] + targets[:k]
            if i % 2 == 1:
                order = order[::-1]
            per_round.append({t.name: measure(client, t, clients) for t in order})
        table.append((f"{title}, {clients} client{'s' if clients > 1 else ''}", note, per_round))


def spread(values):
    v = sorted(values)
    return f"{v[0]:.2f} / {statistics.median(v):.2f} / {v[-1]:.2f}"


def report(table, sw, how):
    print(how)
    print(f"{ROUNDS} rounds of {SECONDS:g} s per measurement, the servers' order rotated between rounds;")
    print("latency from connect to close (a latency ratio below 1 is the switch answering faster);")
    print("cpu: the serving thread's (switchd: \"httpd\") share of one core and its CPU time per request;")
    print("client: the load client's, in cores.")
    for title, note, rounds in table:
        names = list(rounds[0])
        refs = [n for n in names if n != sw]
        print()
        print(title + (f" ({note})" if note else ""))
        print(f"  {'server':10} {'req/s (median)':>15} {'p50 ms':>8} {'p99 ms':>8} {'cpu':>5} {'us/req':>7} {'client':>7}")
        for name in [sw] + refs:
            rps = statistics.median(r[name]["rps"] for r in rounds)
            p50 = statistics.median(r[name]["p50_ms"] for r in rounds)
            p99 = statistics.median(r[name]["p99_ms"] for r in rounds)
            cpu = statistics.median(r[name]["cpu"] for r in rounds)
            per_req = statistics.median(r[name]["cpu"] / r[name]["rps"] * 1e6 for r in rounds)
            ccpu = statistics.median(r[name]["client_cpu"] for r in rounds)
            print(f"  {name:10} {rps:15.1f} {p50:8.3f} {p99:8.3f} {cpu * 100:4.0f}% {per_req:7.1f} {ccpu:7.2f}")
        for ref in refs:
            print(f"  ratio {sw}/{ref} (min / median / max): req/s {spread(r[sw]['rps'] / r[ref]['rps'] for r in rounds)}"
                  f"; p50 latency {spread(r[sw]['p50_ms'] / r[ref]['p50_ms'] for r in rounds)}"
                  f"; p99 latency {spread(r[sw]['p99_ms'] / r[ref]['p99_ms'] for r in rounds)}")


def tls_client_args(probe_line):
    """Client options that hold a server to what the switch negotiated."""
    f = dict(kv.split("=", 1) for kv in probe_line.split())
    args = ["--tls", "--tls-max", "1.3" if f["protocol"] == "TLSv1.3" else "1.2"]
    args += ["--ciphersuites" if f["protocol"] == "TLSv1.3" else "--ciphers", f["cipher"]]
    if f["group"] != "-":
        args += ["--groups", f["group"]]
    return f, args


def probe(client, port, extra=()):
    out = subprocess.run([client, "--probe", "--port", str(port), *extra], capture_output=True, text=True,
                         timeout=30)
    if out.returncode != 0:
        raise RuntimeError(f"TLS probe of port {port} failed: {out.stderr.strip()}")
    return out.stdout.strip()


def main():
    client = load_client()
    if not os.path.exists(LIGHTTPD):
        sys.exit("lighttpd is missing (scripts/deps.sh bench installs it)")
    if not REFERENCE and not os.access(SWITCHD, os.X_OK):
        sys.exit(f"no switchd at {SWITCHD}")
    work = tempfile.mkdtemp(prefix="http-bench-")
    state = os.path.join(work, "state")
    os.mkdir(state)
    docroot = os.path.join(work, "www")
    os.mkdir(docroot)
    running = []
    table = []
    load_before = loadavg()
    sw_name = "lighttpd-2" if REFERENCE else "switchd"

    def start(server):
        running.append(server)
        return server

    def stop(server):
        server.stop()
        running.remove(server)

    try:
        plain = [p for p in PARTS if p in ("asset", "page")]
        assets = []  # (path, file of its bytes)
        if plain or TLS_PARTS:
            if REFERENCE:
                for path in ASSETS:
                    with open(os.path.join(SOURCE, "web", "assets", path.lstrip("/")), "rb") as f:
                        assets.append((path, put(docroot, path, f.read())))
                other = start(Lighttpd(work, "ref", docroot))
                port, server = other.port, other
            else:
                sw = start(Switch(state, 1))
                port, server = sw.http_port, sw
                assets = [(path, put(docroot, path, pick_asset(port, path))) for path in ASSETS]
            peers = []
            if plain:
                peers.append(("lighttpd", start(Lighttpd(work, "plain", docroot))))
                if "h2o" in PEERS:
                    peers.append(("h2o", start(H2o(work, "h2o", docroot))))
            if "asset" in PARTS:
                for asset_path, asset_file in assets:
                    targets = [Target(sw_name, server, port, asset_path, asset_file)]
                    targets += [Target(name, peer, peer.port, asset_path, asset_file) for name, peer in peers]
                    size = os.path.getsize(asset_file)
                    run_rounds(client, f"asset {asset_path} ({size} bytes), Connection: close", "", targets,
                               CLIENTS, table)
            for page in PAGES if "page" in PARTS else []:
                accesses = None
                if REFERENCE:
                    page_file = put(docroot, page, b"<html>" + b"x" * 3000 + b"</html>\n")
                    cookie, relogin, same = "Switch=reference", None, True
                else:
                    data, same = page_bytes(port, False, page)
                    page_file = put(docroot, page, data)
                    cookie, relogin = None, (lambda p=port: login(p))
                    accesses = server.accesses_per_render(page)
                targets = [Target(sw_name, server, port, page, page_file if same else None, cookie, relogin)]
                targets += [Target(name, peer, peer.port, page, page_file, "Switch=reference") for name, peer in peers]
                note = "logged in, the switch renders it; the peers serve its bytes as a file"
                if accesses is not None:
                    note += f"; {accesses} chip accesses per render"
                if not same:
                    note += "; the page's bytes change between requests, so only the status is checked"
                run_rounds(client, f"page {page} ({os.path.getsize(page_file)} bytes), Connection: close", note,
                           targets, CLIENTS, table)
            stop(server)
            for _, peer in peers:
                stop(peer)
        if TLS_PARTS:
            asset_path, asset_file = assets[0]
            key_dir = os.path.join(work, "keys")
            os.mkdir(key_dir)
            if REFERENCE:
                bits = 2048
                pem_ref = os.path.join(key_dir, "ref.pem")
                make_pem(pem_ref, "RSA", bits)
                server = start(Lighttpd(work, "tls-ref", docroot, pem_ref))
                port = server.port
            else:
                server = start(Switch(state, 3))
                port = server.https_port
            sw_probe = probe(client, port)
            fields, tls_args = tls_client_args(sw_probe)
            pem = os.path.join(key_dir, "lighttpd.pem")
            make_pem(pem, fields["key"], int(fields["bits"]))
            lh = start(Lighttpd(work, "tls", docroot, pem))
            lh_probe = probe(client, lh.port, tls_args[1:])
            if lh_probe.split()[:4] != sw_probe.split()[:4] or lh_probe.split()[4] != sw_probe.split()[4]:
                raise RuntimeError(f"the servers negotiate differently: {sw_name} {sw_probe}, lighttpd {lh_probe}")
            if not REFERENCE:
                status, _, data = fetch(port, asset_path, True)
                if status != 200 or data != open(asset_file, "rb").read():
                    raise RuntimeError(f"over TLS the switch serves other bytes for {asset_path}")
            for part in TLS_PARTS:
                args = tls_args + (["--nagle"] if part == "tls-nagle" else [])
                pair = [Target(sw_name, server, port, asset_path, asset_file, tls_args=args),
                        Target("lighttpd", lh, lh.port, asset_path, asset_file, tls_args=args)]
                title = f"TLS: full handshake and one request for {asset_path}"
                if part == "tls-nagle":
                    title += ", the client with Nagle's algorithm on"
                run_rounds(client, title, f"both: {sw_probe}", pair, TLS_CLIENTS, table)
            stop(server)
            stop(lh)
        peers_text = f"lighttpd {lighttpd_version()} (one process)"
        if "h2o" in PEERS:
            peers_text += f", h2o {h2o_version()} (one worker thread)"
        loads = f"{min(LOADS):.2f}-{max(LOADS):.2f}" if LOADS else "-"
        how = (f"switchd {os.path.abspath(SWITCHD)} in host mode" if not REFERENCE else
               "reference run: a second lighttpd in the switch's place") + \
            f"; {peers_text}; client {client};\n" \
            f"{openssl_version()}; {os.cpu_count()} CPUs, servers on CPUs {SERVER_CPUS or 'any'}, " \
            f"the client on CPUs {CLIENT_CPUS or 'any'};\nload average {load_before} before, {loadavg()} after, " \
            f"{loads} over the measurements (other load on the machine widens the spread)"
        report(table, sw_name, how)
        print()
        print("goals (reported, not asserted): assets and rendered pages over plain HTTP >= 1.0x lighttpd, TLS handshakes >= 0.8x")
    finally:
        for server in list(running):
            try:
                server.stop()
            except Exception:
                pass
        shutil.rmtree(work, ignore_errors=True)


def make_pem(path, key_type, bits):
    """A self-signed certificate and its key, of the type and size given, in
    one file."""
    key, cert = path + ".key", path + ".crt"
    algo = {"RSA": f"rsa:{bits}"}.get(key_type)
    if algo is None:
        raise RuntimeError(f"the switch's key type {key_type} has no lighttpd counterpart here")
    subprocess.run(["openssl", "req", "-x509", "-newkey", algo, "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                    "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
    with open(path, "wb") as out:
        for part in (cert, key):
            with open(part, "rb") as f:
                out.write(f.read())


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def openssl_version():
    out = subprocess.run(["openssl", "version"], capture_output=True, text=True).stdout.split()
    return " ".join(out[:2]) if out else "OpenSSL ?"


def lighttpd_version():
    out = subprocess.run([LIGHTTPD, "-v"], capture_output=True, text=True).stdout
    m = re.search(r"lighttpd/(\S+)", out)
    return m.group(1) if m else "?"


if __name__ == "__main__":
    main()
