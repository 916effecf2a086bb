#!/usr/bin/python3
"""SSH figures of switchd in host mode beside OpenSSH's sshd in the same run:
whole sessions per second (connect, password login, one command, close; one
client at a time and three side by side, the switch's connection limit) and
the latency of one session, with the ratio switchd / sshd. Prints figures
only.

sshd listens on another loopback port with an RSA host key of the switch's
size. It needs root: it runs in a mount namespace of its own where root has
a throw-away password, so nothing of the machine's accounts changes."""

import os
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
CLIENTS = 3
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

    def session(self):
        t0 = time.perf_counter()
        out = subprocess.run(["sshpass", "-p", self.password, "ssh", *CLIENT_OPTIONS, *self.options,
                              "-p", str(self.port), f"{self.user}@127.0.0.1"],
                             input=self.stdin, capture_output=True, timeout=60)
        if self.expect not in out.stdout:
            raise RuntimeError(f"{self.name}: unexpected session output {out.stdout!r} {out.stderr!r}")
        return time.perf_counter() - t0


def measure(target):
    for _ in range(3):
        target.session()  # warm-up
    latencies = [target.session() for _ in range(SESSIONS)]
    seq_rate = len(latencies) / sum(latencies)
    done = []
    lock = threading.Lock()

    def worker(n):
        for _ in range(n):
            d = target.session()
            with lock:
                done.append(d)

    t0 = time.perf_counter()
    threads = [threading.Thread(target=worker, args=(SESSIONS // CLIENTS,)) for _ in range(CLIENTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    par_rate = len(done) / (time.perf_counter() - t0)
    return {"median_ms": statistics.median(latencies) * 1000,
            "p90_ms": sorted(latencies)[int(len(latencies) * 0.9) - 1] * 1000,
            "seq_per_s": seq_rate, "par_per_s": par_rate}


def start_switch(work):
    offset = free_port() - 22
    state = os.path.join(work, "state")
    proc = subprocess.Popen([SWITCHD, "--state", state, "--service-port-offset", str(offset)],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port = offset + 22
    wait_banner(port)
    return proc, Target("switchd", port, "admin", "", SWITCH_OPTIONS, b"show system\rlogout\r", b"Up Time")


def start_sshd(work):
    sshd = shutil.which("sshd") or "/usr/sbin/sshd"
    if os.geteuid() != 0 or not os.path.exists(sshd) or not shutil.which("unshare"):
        return None, None
    key = os.path.join(work, "host_rsa")
    subprocess.run(["ssh-keygen", "-q", "-t", "rsa", "-b", "1024", "-N", "", "-f", key], check=True)
    password = "bench-%d" % random.randrange(1 << 30)
    hashed = subprocess.run(["openssl", "passwd", "-6", password], capture_output=True, text=True,
                            check=True).stdout.strip()
    shadow = os.path.join(work, "shadow")
    with open("/etc/shadow") as f:
        lines = [("root:" + hashed + ":" + line.split(":", 2)[2]) if line.startswith("root:") else line
                 for line in f]
    with open(shadow, "w") as f:
        f.writelines(lines)
    os.chmod(shadow, 0o600)
    port = free_port()
    config = os.path.join(work, "sshd_config")
    with open(config, "w") as f:
        f.write(f"Port {port}\nListenAddress 127.0.0.1\nHostKey {key}\nPermitRootLogin yes\n"
                "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
                f"PidFile {work}/sshd.pid\nPrintMotd no\nPrintLastLog no\n")
    script = (f"mount --make-rprivate / && mount --bind {shadow} /etc/shadow && "
              f"mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && exec {sshd} -D -e -f {config}")
    proc = subprocess.Popen(["unshare", "-m", "sh", "-c", script], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_banner(port)
    return proc, Target("sshd", port, "root", password, [], b"echo Up Time\nexit\n", b"Up Time")


def main():
    for tool in ("ssh", "sshpass"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/deps.sh test installs it)")
    work = tempfile.mkdtemp(prefix="ssh-bench-")
    procs = []
    try:
        sw_proc, switch = start_switch(work)
        procs.append(sw_proc)
        sshd_proc, sshd = start_sshd(work)
        if sshd_proc is not None:
            procs.append(sshd_proc)
        results = {"switchd": measure(switch)}
        if sshd is not None:
            results["sshd"] = measure(sshd)
        print(f"SSH sessions (connect, password login, one command, close), {SESSIONS} each")
        print(f"{'server':10} {'median ms':>10} {'p90 ms':>8} {'1 client/s':>11} {f'{CLIENTS} clients/s':>12}")
        for name, r in results.items():
            print(f"{name:10} {r['median_ms']:10.1f} {r['p90_ms']:8.1f} {r['seq_per_s']:11.1f} {r['par_per_s']:12.1f}")
        if "sshd" in results:
            a, b = results["switchd"], results["sshd"]
            print(f"ratio switchd/sshd: 1 client {a['seq_per_s'] / b['seq_per_s']:.2f}x, "
                  f"{CLIENTS} clients {a['par_per_s'] / b['par_per_s']:.2f}x, "
                  f"latency {b['median_ms'] / a['median_ms']:.2f}x (goal: at least 0.8x)")
        else:
            print("sshd not measured (needs root, sshd and unshare)")
    finally:
        for p in procs:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
