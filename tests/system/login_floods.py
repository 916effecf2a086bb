"""Generated floods against the management logins, and the operators who
log in beside them (test_login_floods.py runs a few seeds, the bench
bench/logins/login_floods_bench.py many).

A seed draws the flood: the stage at which each SSH connection stalls
(silent, after its identification line, trickling that line, after its key
exchange proposal, in the middle of the key exchange, or an OpenSSH client
that finished the key exchange and waits at the password prompt), the
number of addresses it comes from (1-500, of 127.1/16), whether those
logged in before (at most 15: the switch remembers 16, the operator among
them) or never, the connections per address, the delay before a closed
connection is opened again, and the Telnet and web floods beside it from
the same addresses (connections that never log in: silent, sending a NUL
now and then, trickling header lines). Meanwhile the known operator
(127.0.0.1, logged in before) and first-time operators (a new address of
127.0.200/21 every try) log in on Telnet, SSH and the web, each try retried
until it gets in; a try's figure is the time from its first connection to
its prompt (the web: the session cookie). Loopback only."""

import json
import math
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import asdict, dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
FLOOD = os.path.join(HERE, "reconnect_flood.py")
OPERATOR = "127.0.0.1"
SHELL_PROMPT = b"COMMAND> "
LOGIN_FORM = b"username=admin&password=&rtime=3594000000.5"

STAGES = ("silent", "identline", "ident", "kexinit", "gex", "prompt")
# OpenSSH clients waiting at the prompt, at most this many at once (each is
# a process of its own).
PROMPT_CLIENTS = 12
SSH_OPTIONS = [
    "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
    "-o", "KexAlgorithms=+diffie-hellman-group-exchange-sha1", "-o", "HostKeyAlgorithms=+ssh-rsa",
    "-o", "PubkeyAuthentication=no", "-o", "PreferredAuthentications=password",
]


@dataclass
class FloodDraw:
    seed: int
    stage: str
    addresses: int
    known: bool
    per_address: int
    renew_s: float
    telnet: str  # "" (none), "telnet" or "silent"
    telnet_count: int
    web: str  # "" (none), "silent" or "headers"
    web_count: int

    def sources(self):
        return [f"127.1.{i // 250}.{1 + i % 250}" for i in range(self.addresses)]

    def text(self):
        return json.dumps(asdict(self), sort_keys=True)


def draw(seed):
    """The flood of a seed."""
    r = random.Random(seed)
    stage = r.choice(STAGES)
    addresses = max(1, min(500, round(math.exp(r.uniform(0, math.log(500))))))
    known = r.random() < 0.3
    if known:
        addresses = min(addresses, 15)
    return FloodDraw(seed=seed, stage=stage, addresses=addresses, known=known, per_address=r.randint(1, 6),
                     renew_s=r.choice([0.0, 0.0, 0.2, 1.0, 3.0]), telnet=r.choice(["", "telnet", "silent"]),
                     telnet_count=r.randint(4, 24), web=r.choice(["", "silent", "headers"]),
                     web_count=r.randint(8, 48))


def source_arg(sources):
    """reconnect_flood.py's SOURCES for a list of 127.1.x.y addresses."""
    runs = {}
    for a in sources:
        prefix, last = a.rsplit(".", 1)
        runs.setdefault(prefix, []).append(int(last))
    return ",".join(f"{p}.{min(v)}-{max(v)}" for p, v in runs.items())


def connect_from(source, port, timeout=10):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


def read_until(s, want, deadline):
    got = b""
    while want not in got:
        left = deadline - time.time()
        if left <= 0:
            return got
        s.settimeout(left)
        try:
            chunk = s.recv(4096)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk
    return got


# ---- one login of each service: True when it got in ----------------------------------

def telnet_login(port, source, timeout):
    deadline = time.time() + timeout
    try:
        s = connect_from(source, port, timeout)
    except OSError:
        return False
    with s:
        for prompt, answer in ((b"Login: ", b"admin\r"), (b"Password: ", b"\r"), (SHELL_PROMPT, b"logout\r")):
            if prompt not in read_until(s, prompt, deadline):
                return False
            s.sendall(answer)
    return True


def ssh_login(port, source, timeout):
    try:
        out = subprocess.run(["sshpass", "-p", "", "ssh", "-T", *SSH_OPTIONS, "-o", f"ConnectTimeout={timeout}",
                              "-o", "NumberOfPasswordPrompts=1", "-b", source, "-p", str(port), "admin@127.0.0.1"],
                             input=b"logout\r", capture_output=True, timeout=timeout + 5)
    except subprocess.TimeoutExpired:
        return False
    return SHELL_PROMPT in out.stdout


def web_login(port, source, timeout):
    deadline = time.time() + timeout
    request = (b"POST /login.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               b"Content-Length: %d\r\n\r\n" % len(LOGIN_FORM)) + LOGIN_FORM
    try:
        s = connect_from(source, port, timeout)
    except OSError:
        return False
    with s:
        try:
            s.sendall(request)
        except OSError:
            return False
        got = read_until(s, b"\r\n\r\n", deadline)
    return got.startswith(b"HTTP/1.0 302") and b"Set-Cookie: Switch=" in got and b"Switch=INVALID" not in got


LOGINS = {"telnet": telnet_login, "ssh": ssh_login, "web": web_login}


def operator_try(service, port, source, give_up_s):
    """Logs in, again and again until in: the seconds from the first
    connection to the prompt, or None after give_up_s."""
    start = time.time()
    while time.time() - start < give_up_s:
        left = give_up_s - (time.time() - start)
        began = time.time()
        address = source()
        ok = LOGINS[service](port, address, max(1, int(left)))
        if os.environ.get("LOGIN_FLOOD_TRACE"):
            print(f"    {service} {address} attempt at {began - start:.2f} s: {ok} after {time.time() - began:.2f} s",
                  flush=True)
        if ok:
            return round(time.time() - start, 2)
        time.sleep(0.2)
    return None


# ---- the OpenSSH clients at the password prompt -------------------------------------

class PromptClients:
    """OpenSSH clients that finish the key exchange and wait at the
    password prompt (an askpass that never answers), from the addresses in
    turn, count at once; each that ends is started again after renew_s."""

    def __init__(self, port, sources, count, renew_s):
        self.port, self.sources, self.count, self.renew_s = port, sources, count, renew_s
        self.dir = tempfile.mkdtemp(prefix="askpass-")
        self.askpass = os.path.join(self.dir, "askpass")
        with open(self.askpass, "w") as f:
            f.write("#!/bin/sh\nexec sleep 3600\n")
        os.chmod(self.askpass, 0o755)
        self.stop = threading.Event()
        self.started = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def spawn(self):
        source = self.sources[self.started % len(self.sources)]
        self.started += 1
        env = dict(os.environ, SSH_ASKPASS=self.askpass, SSH_ASKPASS_REQUIRE="force", DISPLAY=":0")
        return subprocess.Popen(["ssh", "-T", *SSH_OPTIONS, "-b", source, "-p", str(self.port), "admin@127.0.0.1"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=env, start_new_session=True)

    def run(self):
        live = [self.spawn() for _ in range(self.count)]
        due = []
        while not self.stop.is_set():
            for p in list(live):
                if p.poll() is not None:
                    live.remove(p)
                    due.append(time.time() + self.renew_s)
            while due and due[0] <= time.time():
                due.pop(0)
                live.append(self.spawn())
            self.stop.wait(0.05)
        for p in live:
            try:
                os.killpg(p.pid, 9)
            except OSError:
                pass
            p.wait()

    def start(self):
        self.thread.start()

    def finish(self):
        self.stop.set()
        self.thread.join()
        subprocess.run(["rm", "-rf", self.dir], check=False)
        return self.started


# ---- one seed ----------------------------------------------------------------------------

def make_known(telnet_port, sources):
    """Each address logs in once over Telnet: known from then on."""
    for source in sources:
        assert telnet_login(telnet_port, source, 30), f"{source} could not log in to become known"


def run_seed(drawn, ports, tries=2, spacing_s=15, give_up_s=60):
    """The flood of drawn against the switch's ports ({"telnet": .., "ssh":
    .., "web": ..}), while the known and first-time operators each log in
    tries times on every service, a try every spacing_s at most, the first
    once the flood holds what it can: {(service, who): [seconds or None]}
    and what the floods said. The flood lasts until the last try ends."""
    seconds = 3 + tries * (spacing_s + give_up_s) + 60  # its own end: only should the tries hang
    sources = drawn.sources()
    make_known(ports["telnet"], [OPERATOR] + (sources if drawn.known else []))
    groups = []
    conns = min(600, drawn.addresses * drawn.per_address)
    if drawn.stage != "prompt":
        groups.append(f"{drawn.stage}:{ports['ssh']}:{conns}")
    if drawn.telnet:
        groups.append(f"{drawn.telnet}:{ports['telnet']}:{drawn.telnet_count}")
    if drawn.web:
        groups.append(f"{drawn.web}:{ports['web']}:{drawn.web_count}")
    floods = []
    if groups:
        floods.append(subprocess.Popen([sys.executable, FLOOD, "--renew", str(drawn.renew_s), source_arg(sources),
                                        "127.0.0.1", str(seconds)] + groups, stdout=subprocess.PIPE, text=True))
    prompt = None
    if drawn.stage == "prompt":
        prompt = PromptClients(ports["ssh"], sources, min(PROMPT_CLIENTS, conns), drawn.renew_s)
        prompt.start()
    results = {}
    fresh = iter(f"127.0.{200 + n // 250}.{1 + n % 250}" for n in range(10000))
    fresh_lock = threading.Lock()

    def new_address():
        with fresh_lock:
            return next(fresh)

    def operator(service, who):
        got = results.setdefault((service, who), [])
        at = time.time() + 3
        for _ in range(tries):
            time.sleep(max(0.0, at - time.time()))
            at = time.time() + spacing_s
            source = (lambda: OPERATOR) if who == "known" else new_address
            got.append(operator_try(service, ports[service], source, give_up_s))

    threads = [threading.Thread(target=operator, args=(service, who)) for service in LOGINS
               for who in ("known", "first-time")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    said = []
    if prompt is not None:
        said.append(f"prompt clients {prompt.finish()}")
    for f in floods:
        f.terminate()
        out, _ = f.communicate(timeout=60)
        said.append(out.strip())
    return results, said


def worst(results):
    """The longest try of all (None when one never got in)."""
    figures = [x for got in results.values() for x in got]
    return None if any(x is None for x in figures) else max(figures)
