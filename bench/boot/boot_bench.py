#!/usr/bin/python3
"""Boot time of switchd: from exec to the start-up event and to the console
prompt, over several runs with a fresh state directory each (first boot) and
with the state kept (later boots). Prints figures only, each beside the floor
that the start-up's own pauses set (read from the code that makes them): no
boot can be faster than those. Each boot's time above the floor is printed
with the machine's load average while it ran."""

import os
import re
import shutil
import statistics
import sys
import tempfile
import time

import pexpect

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SWITCHD = os.environ.get("SWITCHD") or (sys.argv[1] if len(sys.argv) > 1 else "build/switchd")
RUNS = int(os.environ.get("RUNS", "5"))
# The start-up event goes to the console only when its console mask takes
# INFO; the network status block is printed just before it.
EVENT = "Network interface status: "
SSHD_INIT = "Init sshd..."
LISTEN = "Server listening on "


def code_constant(path, name):
    """The value of `inline constexpr <type> name = <number>;` in a source
    file of the tree: the pauses are read where the start-up keeps them."""
    with open(os.path.join(ROOT, path)) as f:
        m = re.search(r"\b" + name + r"\s*=\s*(\d+)", f.read())
    if not m:
        sys.exit(f"{name} not found in {path}: the bench no longer matches the start-up")
    return int(m.group(1))


# The pauses of the start-up, in seconds: one after the services start and
# one after the configuration load; one in every pass over the configuration
# groups; one for each of the two combo ports whenever the "portconf" item is
# loaded. A later boot makes one pass, which loads "portconf" from NVRAM. A
# first boot (empty NVRAM) makes two: the factory defaults, which load
# "portconf", then the saved settings, of which there are none yet, so
# "portconf" is not loaded again.
SERVICE_PAUSES = (code_constant("app/startup.h", "kServicesSettleUs") +
                  code_constant("app/startup.h", "kConfigLoadSettleUs")) / 1e6
PASS_PAUSE = float(code_constant("app/startup.h", "kConfigPassPauseS"))
COMBO_PORTS = 2
PORTCONF_LOAD = COMBO_PORTS * code_constant("managers/vlan/vlan_items.h", "kComboMediumPauseUs") / 1e6
FLOOR = {
    "first boot": SERVICE_PAUSES + 2 * PASS_PAUSE + PORTCONF_LOAD,
    "later boot": SERVICE_PAUSES + PASS_PAUSE + PORTCONF_LOAD,
}


def one_boot(state):
    """Seconds from exec to the start-up event and to the prompt, from the SSH
    server's start to its listening (a first boot's host key is made beside
    it), and the load average over the boot."""
    load = os.getloadavg()[0]
    t0 = time.monotonic()
    p = pexpect.spawn(SWITCHD, ["--state", state, "--no-reboot"], encoding="latin-1", timeout=60)
    seen = {}
    while len(seen) < 4:
        k = p.expect_exact([EVENT, "Username:", "BCM.0> ", SSHD_INIT, LISTEN])
        seen.setdefault(min(k, 1) if k < 3 else k - 1, time.monotonic() - t0)
    p.kill(15)
    p.expect(pexpect.EOF)
    p.close()
    return seen[0], seen[1], seen[3] - seen[2], (load + os.getloadavg()[0]) / 2


def report(label, samples):
    floor = FLOOR[label]
    for k, (ev, pr, ssh, load) in enumerate(samples, 1):
        print(f"{label:12s} {k}: event {1000 * (ev - floor):6.0f} ms, prompt {1000 * (pr - floor):6.0f} ms above "
              f"the floor at load {load:5.1f}; SSH listening {1000 * ssh:4.0f} ms after its start")
    for what, t in (("event ", [s[0] for s in samples]), ("prompt", [s[1] for s in samples])):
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
    print(f"switchd boot, {RUNS} runs ({SWITCHD}) on {os.cpu_count()} cores; the floor is the sum of the "
          f"start-up's pauses, read from the code: {1000 * SERVICE_PAUSES:.0f} ms around the load, "
          f"{PASS_PAUSE:.0f} s per pass over the groups (two on a first boot), {PORTCONF_LOAD:.1f} s per "
          f"\"portconf\" load (once); the load is the 1-minute average over each boot")
    report("first boot", first)
    report("later boot", later)


if __name__ == "__main__":
    main()
