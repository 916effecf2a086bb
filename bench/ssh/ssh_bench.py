#!/usr/bin/python3
"""SSH figures of switchd in host mode beside OpenSSH's sshd in the same run:
whole sessions per second (connect, password login, one command, close; one
client at a time and three side by side, the switch's connection limit), the
latency of one session and the server's CPU time per session (sshd's counts
its session processes), with the ratios switchd / sshd as min / median / max
over rounds of rotated order, and the load average before and after; then
the median length of an asyncssh session (its own group-exchange request) on
each server. Prints figures only.

Each client has a source address of its own on the loopback network
(127.0.1.x): the switch counts the connections that have not logged in per
address, and three clients from one address would be refused for that
instead of measured.

Both servers do the same work: the same client with the same options; sshd
held to the key exchange, host-key type, cipher and MAC that the switch
negotiates (read from the client's own report), with an RSA host key of the
switch's size; a set password on both sides (the switch's is hashed, sshd's
is a SHA-512 crypt); and on sshd a dedicated user whose shell is /bin/sh, so
that no login shell's start-up files are counted. sshd needs root: it runs
in a mount namespace of its own where that user exists, so nothing of the
machine's accounts changes."""

import os
import re
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SWITCHD = os.environ.get("SWITCHD") or (sys.argv[1] if len(sys.argv) > 1 else "build/switchd")
SESSIONS = int(os.environ.get("SESSIONS", "60"))
# Sessions of a second client, asyncssh (python3-asyncssh), per round: its
# group-exchange request (1024, 2048, 8192) differs from OpenSSH's.
ASYNC_SESSIONS = int(os.environ.get("ASYNC_SESSIONS", "10"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))
CLIENTS = 3
BENCH_UID = 64123
CLIENT_OPTIONS = ["-T", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                  "-o", "LogLevel=ERROR", "-o", "PubkeyAuthentication=no",
                  "-o", "PreferredAuthentications=password"]
SWITCH_OPTIONS = ["-o", "KexAlgorithms=+diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1",
                  "-o", "HostKeyAlgorithms=+ssh-rsa"]


def free_port():
    for _ in range(200):
        port = random.randrange(20000, 60000)
        try:
            with socket.socket() as s:
                s.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
    raise RuntimeError("no free port")


def wait_banner(port, deadline=60):
    end = time.time() + deadline
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                if s.recv(64).startswith(b"SSH-"):
                    return
        except OSError:
            pass
        time.sleep(0.2)
    raise RuntimeError(f"nothing answers on port {port}")


class Target:
    def __init__(self, name, port, user, password, options, stdin, expect):
        self.name, self.port, self.user, self.password = name, port, user, password
        self.options, self.stdin, self.expect = options, stdin, expect

    def session(self, source="127.0.1.1"):
        t0 = time.perf_counter()
        out = subprocess.run(["sshpass", "-p", self.password, "ssh", *CLIENT_OPTIONS, *self.options,
                              "-b", source, "-p", str(self.port), f"{self.user}@127.0.0.1"],
                             input=self.stdin, capture_output=True, timeout=60)
        if self.expect not in out.stdout:
            raise RuntimeError(f"{self.name}: unexpected session output {out.stdout!r} {out.stderr!r}")
        return time.perf_counter() - t0


def asyncssh_session(target, algorithms, source="127.0.1.1"):
    """One asyncssh session (connect, password login, the same shell input,
    close) with the algorithms both servers negotiate; its length in s."""
    import asyncio
    import warnings
    warnings.filterwarnings("ignore", module="asyncssh")
    import asyncssh

    async def run():
        t0 = time.perf_counter()
        async with asyncssh.connect(
                "127.0.0.1", target.port, local_addr=(source, 0), known_hosts=None, username=target.user,
                password=target.password, kex_algs=[algorithms["kex"]], server_host_key_algs=[algorithms["hostkey"]],
                encryption_algs=[algorithms["cipher"]], mac_algs=[algorithms["mac"]] if algorithms["mac"] else (),
                compression_algs=None) as conn:
            proc = await conn.create_process(encoding=None)
            proc.stdin.write(target.stdin)
            proc.stdin.write_eof()
            out = await proc.stdout.read()
            await proc.wait()
        if target.expect not in out:
            raise RuntimeError(f"{target.name}: unexpected asyncssh session output {out!r}")
        return time.perf_counter() - t0

    return asyncio.run(run())


def cpu_seconds(pid):
    """CPU time of a process and of its children it has waited for."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(v) for v in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def measure(target):
    for _ in range(3):
        target.session()  # warm-up
    time.sleep(0.3)
    cpu0 = cpu_seconds(target.pid)
    latencies = [target.session() for _ in range(SESSIONS)]
    time.sleep(0.3)  # the last session's processes are waited for
    cpu1 = cpu_seconds(target.pid)
    seq_rate = len(latencies) / sum(latencies)
    done = []
    failed = []
    lock = threading.Lock()

    def worker(n, source):
        for _ in range(n):
            try:
                d = target.session(source)
            except (RuntimeError, subprocess.TimeoutExpired) as e:
                with lock:
                    failed.append(str(e))
                continue
            with lock:
                done.append(d)

    t0 = time.perf_counter()
    threads = [threading.Thread(target=worker, args=(SESSIONS // CLIENTS, f"127.0.1.{10 + i}"))
               for i in range(CLIENTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    par_rate = len(done) / (time.perf_counter() - t0)
    time.sleep(0.3)
    cpu2 = cpu_seconds(target.pid)
    return {"median_ms": statistics.median(latencies) * 1000,
            "p90_ms": sorted(latencies)[int(len(latencies) * 0.9) - 1] * 1000,
            "seq_per_s": seq_rate, "par_per_s": par_rate, "failed": failed,
            "seq_cpu_ms": (cpu1 - cpu0) * 1000 / len(latencies),
            "par_cpu_ms": (cpu2 - cpu1) * 1000 / max(len(done), 1)}


def start_switch(work, password):
    """switchd with its console on a pseudo-terminal, where the administrator
    password is set before anything is measured."""
    import pexpect

    offset = free_port() - 22
    state = os.path.join(work, "state")
    con = pexpect.spawn(SWITCHD, ["--state", state, "--service-port-offset", str(offset)],
                        encoding="latin-1", timeout=120)
    steps = [("Username: ", "admin"), ("Password: ", ""), ("COMMAND> ", "enable"), ("Username: ", "admin"),
             ("Password: ", ""), ("Switch# ", "configuration"), ("Switch(Config)# ", "user password"),
             ("Old Password: ", ""), ("New Password: ", password), ("Confirm New Password: ", password),
             ("Switch(Config)# ", "exit"), ("Switch# ", "exit"), ("COMMAND> ", None)]
    for prompt, answer in steps:
        con.expect_exact(prompt)
        if answer is not None:
            con.send(answer + "\r")

    def drain():
        try:
            con.expect(pexpect.EOF, timeout=None)
        except Exception:
            pass

    threading.Thread(target=drain, daemon=True).start()
    port = offset + 22
    wait_banner(port)
    target = Target("switchd", port, "admin", password, SWITCH_OPTIONS, b"show system\rlogout\r", b"Up Time")
    target.pid = con.pid
    return con, target


def negotiated(target):
    """What the client and the server agree on, from the client's report."""
    out = subprocess.run(["ssh", "-v", "-o", "BatchMode=yes", *CLIENT_OPTIONS, *target.options, "-b", "127.0.1.1", "-p",
                          str(target.port), f"{target.user}@127.0.0.1", "true"],
                         capture_output=True, text=True, timeout=60).stderr
    kex = re.search(r"kex: algorithm: (\S+)", out)
    hostkey = re.search(r"kex: host key algorithm: (\S+)", out)
    cipher = re.search(r"kex: server->client cipher: (\S+) MAC: (\S+) compression: (\S+)", out)
    if not (kex and hostkey and cipher):
        raise RuntimeError(f"{target.name}: no negotiation seen: {out}")
    return {"kex": kex.group(1), "hostkey": hostkey.group(1), "cipher": cipher.group(1),
            "mac": cipher.group(2) if cipher.group(2) != "<implicit>" else None, "compression": cipher.group(3)}


def start_sshd(work, password, algorithms):
    sshd = shutil.which("sshd") or "/usr/sbin/sshd"
    if os.geteuid() != 0 or not os.path.exists(sshd) or not shutil.which("unshare"):
        return None, None
    key = os.path.join(work, "host_rsa")
    subprocess.run(["ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", key], check=True)
    hashed = subprocess.run(["openssl", "passwd", "-6", password], capture_output=True, text=True,
                            check=True).stdout.strip()
    # A user of its own whose shell is /bin/sh, in copies of the account
    # files that only sshd's namespace sees.
    home = os.path.join(work, "home")
    os.mkdir(home)
    os.chown(home, BENCH_UID, 65534)
    user = "sshbench"
    passwd = os.path.join(work, "passwd")
    with open("/etc/passwd") as f:
        lines = [line for line in f if not line.startswith(user + ":")]
    with open(passwd, "w") as f:
        f.writelines(lines + [f"{user}:x:{BENCH_UID}:65534::{home}:/bin/sh\n"])
    shadow = os.path.join(work, "shadow")
    with open("/etc/shadow") as f:
        lines = [line for line in f if not line.startswith(user + ":")]
    with open(shadow, "w") as f:
        f.writelines(lines + [f"{user}:{hashed}:19000:0:99999:7:::\n"])
    os.chmod(shadow, 0o600)
    port = free_port()
    config = os.path.join(work, "sshd_config")
    mac = f"MACs {algorithms['mac']}\n" if algorithms["mac"] else ""
    with open(config, "w") as f:
        f.write(f"Port {port}\nListenAddress 127.0.0.1\nHostKey {key}\nPermitRootLogin no\n"
                "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
                f"PidFile {work}/sshd.pid\nPrintMotd no\nPrintLastLog no\n"
                f"KexAlgorithms {algorithms['kex']}\nHostKeyAlgorithms {algorithms['hostkey']}\n"
                f"Ciphers {algorithms['cipher']}\n{mac}"
                f"Compression {'yes' if algorithms['compression'] != 'none' else 'no'}\n")
    script = (f"mount --make-rprivate / && mount --bind {passwd} /etc/passwd && "
              f"mount --bind {shadow} /etc/shadow && "
              f"mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && exec {sshd} -D -e -f {config}")
    proc = subprocess.Popen(["unshare", "-m", "sh", "-c", script], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_banner(port)
    target = Target("sshd", port, user, password, SWITCH_OPTIONS, b"echo Up Time\nexit\n", b"Up Time")
    target.pid = proc.pid  # unshare and sh exec sshd: the same process
    return proc, target


def main():
    for tool in ("ssh", "sshpass"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/deps.sh test installs it)")
    work = tempfile.mkdtemp(prefix="ssh-bench-")
    os.chmod(work, 0o755)
    password = "b%08d" % random.randrange(10 ** 8)  # the switch takes at most 15 characters
    procs = []
    load_before = loadavg()
    try:
        sw_con, switch = start_switch(work, password)
        procs.append(sw_con)
        algorithms = negotiated(switch)
        sshd_proc, sshd = start_sshd(work, password, algorithms)
        if sshd_proc is not None:
            procs.append(sshd_proc)
            theirs = negotiated(sshd)
            if theirs != algorithms:
                raise RuntimeError(f"sshd negotiates {theirs}, the switch {algorithms}")
        # Rounds in rotated order, so that neither server always runs first
        # (warm caches, the machine's other load); ratios within a round.
        targets = [("switchd", switch)] + ([("sshd", sshd)] if sshd is not None else [])
        rounds = []
        async_rounds = []
        for i in range(ROUNDS):
            order = targets[i % len(targets):] + targets[:i % len(targets)]
            rounds.append({name: measure(target) for name, target in order})
            async_rounds.append({name: statistics.median(asyncssh_session(target, algorithms)
                                                         for _ in range(ASYNC_SESSIONS)) * 1000
                                 for name, target in order} if ASYNC_SESSIONS > 0 else {})
        print(f"SSH sessions (connect, password login, one command, close), {SESSIONS} each, "
              f"{ROUNDS} rounds in rotated order")
        print("negotiated by both: " + ", ".join(f"{k} {v}" for k, v in algorithms.items()))
        print(f"{os.cpu_count()} CPUs, load average {load_before} before, {loadavg()} after "
              "(other load on the machine widens the spread)")
        print("cpu ms: the server's CPU time per session, one client / side by side")
        print(f"{'round':6} {'server':10} {'median ms':>10} {'p90 ms':>8} {'1 client/s':>11} "
              f"{f'{CLIENTS} clients/s':>12} {'cpu ms':>13}")
        for i, results in enumerate(rounds, 1):
            for name, r in results.items():
                print(f"{i:<6} {name:10} {r['median_ms']:10.1f} {r['p90_ms']:8.1f} {r['seq_per_s']:11.1f} "
                      f"{r['par_per_s']:12.1f} {r['seq_cpu_ms']:6.1f} {r['par_cpu_ms']:6.1f}")
            for name, r in results.items():
                if r["failed"]:
                    # Counted out of the rate; a client that finds every place
                    # still held is refused at once.
                    print(f"{name}: {len(r['failed'])} of the side-by-side sessions failed, first: {r['failed'][0]}")
        if ASYNC_SESSIONS > 0:
            print(f"asyncssh sessions, median ms of {ASYNC_SESSIONS} a round: " +
                  "; ".join(f"round {i}: " + ", ".join(f"{name} {ms:.0f}" for name, ms in r.items())
                            for i, r in enumerate(async_rounds, 1)))
        if sshd is not None:
            def spread(values):
                v = sorted(values)
                return f"{v[0]:.2f} / {statistics.median(v):.2f} / {v[-1]:.2f}"
            one = [r["switchd"]["seq_per_s"] / r["sshd"]["seq_per_s"] for r in rounds]
            many = [r["switchd"]["par_per_s"] / r["sshd"]["par_per_s"] for r in rounds]
            lat = [r["sshd"]["median_ms"] / r["switchd"]["median_ms"] for r in rounds]
            cpu = [(r["sshd"]["seq_cpu_ms"] + r["sshd"]["par_cpu_ms"]) /
                   (r["switchd"]["seq_cpu_ms"] + r["switchd"]["par_cpu_ms"]) for r in rounds]
            print("ratio switchd/sshd, min / median / max over the rounds (goal: at least 1.0x):")
            print(f"  sessions per second: 1 client {spread(one)}, {CLIENTS} clients {spread(many)}; "
                  f"latency (sshd's / the switch's) {spread(lat)}")
            print(f"  sessions per CPU second (sshd's CPU per session / the switch's) {spread(cpu)}")
            if ASYNC_SESSIONS > 0:
                lat_async = [r["sshd"] / r["switchd"] for r in async_rounds]
                print(f"  asyncssh session latency (sshd's / the switch's) {spread(lat_async)}")
        else:
            print("sshd not measured (needs root, sshd and unshare)")
    finally:
        for p in procs:
            if hasattr(p, "terminate") and not hasattr(p, "expect"):
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
            else:
                p.terminate(force=True)
        shutil.rmtree(work, ignore_errors=True)


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


if __name__ == "__main__":
    main()
