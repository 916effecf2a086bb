#!/usr/bin/python3
"""The generated cases of tests/system/test_port_rules.py, long: many seeds
of the saved configuration started several times, and of the changes of
802.1X, MAC guard and port security through the console, the web pages and
SNMP, each run as the system test runs it (pytest, one seed at a time).
Prints per seed the frames that crossed what the settings forbid (every
start, or the whole run of changes) and, at the end, the seeds that broke
(PORT_RULES_SEED replays one in the system test). Figures only; as root.

  bench/port_rules/run.py [--seeds N] [--starts S] [--steps K] [--which saved|changes|both]

Defaults: 10 seeds of each, 5 starts per configuration, 40 changes per run."""

import argparse
import os
import random
import re
import subprocess
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/system")
TESTS = {"saved": "what_the_saved_settings_forbid", "changes": "in_any_order_through_every_front_end"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", type=int, default=10)
    ap.add_argument("--starts", type=int, default=5)
    ap.add_argument("--steps", type=int, default=40)
    ap.add_argument("--which", choices=("saved", "changes", "both"), default="both")
    args = ap.parse_args()
    which = ["saved", "changes"] if args.which == "both" else [args.which]
    env = dict(os.environ, PORT_RULES_STARTS=str(args.starts), PORT_RULES_STEPS=str(args.steps))
    env.setdefault("SYSTEST_PREFIX", "prb")
    broken = []
    for kind in which:
        for _ in range(args.seeds):
            seed = random.randrange(1 << 32)
            out = subprocess.run(["/usr/bin/python3", "-m", "pytest", "-p", "no:cacheprovider", "-q", "-s", "-k",
                                  TESTS[kind], "test_port_rules.py"], cwd=HERE, capture_output=True, text=True,
                                 env=dict(env, PORT_RULES_SEED=str(seed)))
            crossed = [int(n) for n in re.findall(r"(\d+) crossed what the settings forbid", out.stdout)]
            ok = out.returncode == 0
            print(f"{kind:8s} seed {seed:<11d} {'ok    ' if ok else 'BROKEN'} crossed per start/run: {crossed}",
                  flush=True)
            if not ok:
                broken.append((kind, seed, out.stdout[-3000:]))
    print(f"\n{len(broken)} broken")
    for kind, seed, tail in broken:
        print(f"--- {kind} PORT_RULES_SEED={seed}\n{tail}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
