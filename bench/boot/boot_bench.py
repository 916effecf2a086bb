#!/usr/bin/python3
"""Boot time of switchd: from exec to the start-up event and to the console
prompt, over several runs with a fresh state directory each (first boot) and
with the state kept (later boots). Prints figures only."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import pexpect

SWITCHD = os.environ.get("SWITCHD") or (sys.argv[1] if len(sys.argv) > 1 else "build/switchd")
RUNS = int(os.environ.get("RUNS", "5"))
# The start-up event goes to the console only when its console mask takes
# INFO; the network status block is printed just before it.
EVENT = "Network interface status: "
PROMPT = r"(BCM\.0> |Username:)"


def one_boot(state):
    t0 = time.monotonic()
    p = pexpect.spawn(SWITCHD, ["--state", state, "--no-reboot"], encoding="latin-1", timeout=60)
    p.expect(EVENT)
    t_event = time.monotonic() - t0
    p.expect(PROMPT)
    t_prompt = time.monotonic() - t0
    p.kill(15)
    p.expect(pexpect.EOF)
    p.close()
    return t_event, t_prompt


def report(label, samples):
    ev = [s[0] for s in samples]
    pr = [s[1] for s in samples]
    print(f"{label:12s} event  median {statistics.median(ev):7.3f} s  min {min(ev):7.3f} s  max {max(ev):7.3f} s")
    print(f"{label:12s} prompt median {statistics.median(pr):7.3f} s  min {min(pr):7.3f} s  max {max(pr):7.3f} s")


def main():
    first, later = [], []
    for _ in range(RUNS):
        state = tempfile.mkdtemp(prefix="switchd-bench-")
        try:
            first.append(one_boot(state))
            later.append(one_boot(state))
        finally:
            shutil.rmtree(state, ignore_errors=True)
    print(f"switchd boot, {RUNS} runs ({SWITCHD})")
    report("first boot", first)
    report("later boot", later)


if __name__ == "__main__":
    main()
