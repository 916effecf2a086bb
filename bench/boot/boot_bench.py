#!/usr/bin/python3
"""Boot time of switchd: from exec to the start-up event and to the console
prompt, over several runs with a fresh state directory each (first boot) and
with the state kept (later boots). Prints figures only, each beside the floor
that the start-up's own pauses set: no boot can be faster than those."""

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

# The pauses of the start-up sequence, in seconds: 10 ms after the services
# start and 10 ms after the configuration load; 2 s in the middle of every
# pass over the configuration groups; 500 ms for each of the two combo ports
# whenever the "portconf" item is loaded. A later boot makes one pass, which
# loads "portconf" from NVRAM. A first boot (empty NVRAM) makes two: the
# factory defaults, which load "portconf", then the saved settings, of which
# there are none yet, so "portconf" is not loaded again.
SERVICE_PAUSES = 0.010 + 0.010
PASS_PAUSE = 2.0
PORTCONF_LOAD = 2 * 0.5
FLOOR = {
    "first boot": SERVICE_PAUSES + 2 * PASS_PAUSE + PORTCONF_LOAD,
    "later boot": SERVICE_PAUSES + PASS_PAUSE + PORTCONF_LOAD,
}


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
    floor = FLOOR[label]
    for what, t in (("event ", ev), ("prompt", pr)):
        median = statistics.median(t)
        print(f"{label:12s} {what} median {median:7.3f} s  min {min(t):7.3f} s  max {max(t):7.3f} s  "
              f"floor {floor:.3f} s, median {1000 * (median - floor):.0f} ms above it")


def main():
    first, later = [], []
    for _ in range(RUNS):
        state = tempfile.mkdtemp(prefix="switchd-bench-")
        try:
            first.append(one_boot(state))
            later.append(one_boot(state))
        finally:
            shutil.rmtree(state, ignore_errors=True)
    print(f"switchd boot, {RUNS} runs ({SWITCHD}); the floor is the sum of the start-up's pauses: "
          f"{1000 * SERVICE_PAUSES:.0f} ms around the load, {PASS_PAUSE:.0f} s per pass over the groups "
          f"(two on a first boot), {PORTCONF_LOAD:.0f} s per \"portconf\" load (once)")
    report("first boot", first)
    report("later boot", later)


if __name__ == "__main__":
    main()
