#!/usr/bin/python3
"""Telnet figures of switchd in host mode: logins per second (one client at
a time and several side by side: connect, "Login:", the factory account,
"COMMAND>", "logout", closed) and the latency of one command over an open
session. Prints figures only."""

import os
import random
import shutil
import socket
import statistics
import sys
import tempfile
import threading
import time

import pexpect

SWITCHD = os.environ.get("SWITCHD") or (sys.argv[1] if len(sys.argv) > 1 else "build/switchd")
LOGINS = int(os.environ.get("LOGINS", "100"))
CLIENTS = int(os.environ.get("CLIENTS", "8"))
COMMANDS = int(os.environ.get("COMMANDS", "200"))
PROMPT = b"COMMAND> "


def free_offset():
    for _ in range(200):
        off = random.randrange(20000, 60000)
        try:
            with socket.socket() as s:
                s.bind(("127.0.0.1", off + 23))
            return off
        except OSError:
            continue
    raise RuntimeError("no free port")


class Session:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def until(self, text):
        while text not in self.buf:
            chunk = self.s.recv(4096)
            if not chunk:
                raise EOFError(self.buf)
            self.buf += chunk
        self.buf = self.buf[self.buf.index(text) + len(text):]

    def send(self, text):
        self.s.sendall(text)

    def closed(self):
        while self.s.recv(4096):
            pass
        self.s.close()


def login(port):
    """One whole login; returns (seconds to the prompt, seconds in all)."""
    t0 = time.perf_counter()
    c = Session(port)
    c.until(b"Login: ")
    c.send(b"admin\r")
    c.until(b"Password: ")
    c.send(b"\r")
    c.until(PROMPT)
    t_prompt = time.perf_counter() - t0
    c.send(b"logout\r")
    c.closed()
    return t_prompt, time.perf_counter() - t0


def wait_ready(port, deadline=60):
    end = time.time() + deadline
    while time.time() < end:
        try:
            Session(port).until(b"Login: ")
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("telnet server not up")


def ms(v):
    return f"{v * 1000:8.2f} ms"


def main():
    state = tempfile.mkdtemp(prefix="switchd-bench-")
    off = free_offset()
    port = off + 23
    sw = pexpect.spawn(SWITCHD, ["--state", state, "--no-reboot", "--service-port-offset", str(off)],
                       encoding="latin-1", timeout=60)
    try:
        sw.expect("Username: ")
        wait_ready(port)
        time.sleep(1.5)  # the probe session above ends with its failed login

        samples = [login(port) for _ in range(LOGINS)]
        total = sum(s[1] for s in samples)
        print(f"switchd telnet ({SWITCHD})")
        print(f"sequential logins   {LOGINS:5d}   {LOGINS / total:8.1f} logins/s   "
              f"to prompt median {ms(statistics.median(s[0] for s in samples))}   "
              f"whole median {ms(statistics.median(s[1] for s in samples))}")

        per_client = max(1, LOGINS // CLIENTS)
        errors = []

        def worker():
            try:
                for _ in range(per_client):
                    login(port)
            except Exception as e:  # counted, not raised: figures only
                errors.append(e)

        threads = [threading.Thread(target=worker) for _ in range(CLIENTS)]
        t0 = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        took = time.perf_counter() - t0
        done = CLIENTS * per_client - len(errors)
        print(f"parallel logins     {done:5d}   {done / took:8.1f} logins/s   ({CLIENTS} clients, {len(errors)} failed)")

        c = Session(port)
        c.until(b"Login: ")
        c.send(b"admin\r")
        c.until(b"Password: ")
        c.send(b"\r")
        c.until(PROMPT)
        for line in (b"ping -h", b"show port 1"):
            lat = []
            for _ in range(COMMANDS):
                t0 = time.perf_counter()
                c.send(line + b"\r")
                c.until(PROMPT)
                lat.append(time.perf_counter() - t0)
            lat.sort()
            print(f"command {line.decode():12s}{COMMANDS:5d}   median {ms(statistics.median(lat))}   "
                  f"p95 {ms(lat[int(len(lat) * 0.95) - 1])}   max {ms(lat[-1])}")
        c.send(b"logout\r")
        c.closed()
    finally:
        sw.kill(15)
        sw.expect(pexpect.EOF)
        sw.close()
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    main()
