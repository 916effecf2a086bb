#!/usr/bin/python3
"""The generated login floods of tests/system/login_floods.py over many
seeds (the test command runs a few): for each seed a fresh switchd in host
mode, its flood, and the known and first-time operators' tries on Telnet,
SSH and the web; one line a seed with the flood drawn and the slowest try of
each service, then the slowest and the median of every try per service and
stage, and the seeds whose slowest try passed the README's bound. Prints
figures only; as root (the flood's addresses are 127.1/16 and 127.0.200/21).

    login_floods_bench.py [SWITCHD] [--seeds N] [--first S] [--tries K]
"""

import argparse
import os
import random
import shutil
import socket
import statistics
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "system"))

from login_floods import LOGINS, draw, run_seed  # noqa: E402

BOUND_S = 20  # the README's


def free_offset():
    """An offset whose Telnet, SSH and web ports are free."""
    for _ in range(200):
        offset = random.randrange(20000, 50000)
        try:
            for port in (22, 23, 80):
                with socket.socket() as s:
                    s.bind(("127.0.0.1", offset + port))
            return offset
        except OSError:
            continue
    raise RuntimeError("no free ports")


def start_switch(switchd, state):
    import pexpect

    offset = free_offset()
    con = pexpect.spawn(switchd, ["--state", state, "--service-port-offset", str(offset), "--no-reboot"],
                        encoding="latin-1", timeout=120)
    con.expect_exact("Network interface status: ")

    def drain():
        try:
            con.expect(pexpect.EOF, timeout=None)
        except Exception:
            pass

    threading.Thread(target=drain, daemon=True).start()
    return con, {"telnet": 23 + offset, "ssh": 22 + offset, "web": 80 + offset}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("switchd", nargs="?", default=os.environ.get("SWITCHD", "build/switchd"))
    ap.add_argument("--seeds", type=int, default=30)
    ap.add_argument("--first", type=int, default=1000)
    ap.add_argument("--tries", type=int, default=2)
    args = ap.parse_args()
    figures = {}  # (service, stage) -> [seconds]
    over = []
    for seed in range(args.first, args.first + args.seeds):
        drawn = draw(seed)
        work = tempfile.mkdtemp(prefix="login-floods-")
        con, ports = start_switch(args.switchd, os.path.join(work, "state"))
        try:
            results, said = run_seed(drawn, ports, tries=args.tries)
        finally:
            con.terminate(force=True)
            shutil.rmtree(work, ignore_errors=True)
        slowest = {}
        for (service, _), got in results.items():
            for x in got:
                figures.setdefault((service, drawn.stage), []).append(float("inf") if x is None else x)
                slowest[service] = max(slowest.get(service, 0.0), float("inf") if x is None else x)
        worst = max(slowest.values())
        if worst > BOUND_S:
            over.append(seed)
        print(f"seed {seed}: {drawn.stage:9} {drawn.addresses:3} addresses {'known' if drawn.known else 'new':5} "
              f"x{drawn.per_address} renew {drawn.renew_s:3} s, telnet {drawn.telnet or '-':6} web {drawn.web or '-':7}"
              f" | slowest " + " ".join(f"{s} {slowest[s]:.1f} s" for s in LOGINS) + f" | {'; '.join(said)}",
              flush=True)
    print("\nseconds from an operator's first connection to his prompt (known and first-time together)")
    print(f"{'service':7} {'stage':9} {'tries':>5} {'median':>7} {'slowest':>8}")
    for (service, stage), xs in sorted(figures.items()):
        print(f"{service:7} {stage:9} {len(xs):5} {statistics.median(xs):7.2f} {max(xs):8.2f}")
    print(f"\nseeds past the bound of {BOUND_S} s: {over or 'none'}")


if __name__ == "__main__":
    main()
