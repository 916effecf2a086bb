#!/usr/bin/python3
"""Randomized runs between switches of this project, long: two to four
switchd in lab mode joined by a LACP LAG and single links, a Linux bridge
with the kernel's STP, an Open vSwitch LACP bond and a scripted LACP
partner, and with three switches or more an Open vSwitch RSTP bridge that
closes them into a ring through the Linux bridge; RSTP and MSTP (one
region, VLAN 1 in MSTI 1, VLAN 20 in MSTI 2), driven by seeded random
events (bridge and port priorities and path costs on either side, bursts
of priority changes on every bridge, wires cut and restored, LACP partner
priorities and timeouts, out-of-sync bursts) and watched for the
invariants of tests/system/netrand.py: no loop (a table cycle, or a
broadcast copied beyond one copy in flight), hosts heard again within the
bound, no stale address, no stranded LAG member. Prints each event once
its hosts hear each other again, led by the clock time (seconds since 1970,
as the findings give theirs), and, per run and in all: events, loops,
broadcast copies beyond the in-flight rule, copies in flight, longest gap,
longest stranded member, and each broken invariant with its seed (which
--seed replays). Figures only; as root.

  bench/net_random/run.py [--events N] [--seed S] [--runs R] [--switches 2|3|4] [--mode rstp|mstp|both]
                          [--only KIND,...] [--ring [--standard]]

--ring runs the ring alone: the switches in a chain closed through the
Open vSwitch RSTP bridge and the Linux bridge, no LAG or LACP peers.
--standard is its control: the same ring and seeds with Open vSwitch RSTP
bridges in place of the switches.

Defaults: 100 events per run, one run per mode with three switches, seeds
drawn and printed."""

import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/system"))
os.environ.setdefault("SYSTEST_PREFIX", "nrb")

import netrand  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--events", type=int, default=100)
    ap.add_argument("--seed", type=int)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--switches", type=int, choices=(2, 3, 4), default=3)
    ap.add_argument("--mode", choices=("rstp", "mstp", "both"), default="both")
    ap.add_argument("--only", help="event kinds to draw, by name (e.g. 'priority burst'), comma-separated")
    ap.add_argument("--ring", action="store_true", help="the ring alone (three or four switches)")
    ap.add_argument("--standard", action="store_true",
                    help="with --ring: Open vSwitch RSTP bridges in place of the switches (the control)")
    args = ap.parse_args()
    if args.standard and not args.ring:
        ap.error("--standard needs --ring")
    modes = {"rstp": ["8021w"], "mstp": ["8021s"], "both": ["8021w", "8021s"]}[args.mode]
    figures = []
    for run in range(args.runs):
        for mode in modes:
            seed = args.seed if args.seed is not None else random.randrange(1 << 32)
            fig = netrand.run_random(seed, args.events, switches=args.switches, mode=mode,
                                     log=lambda text: print(f"{time.time():.3f} {text}", flush=True),
                                     only=args.only.split(",") if args.only else None, ring=args.ring,
                                     standard=args.standard)
            fig["mode"] = mode
            figures.append(fig)
    print("\nrun     mode   seed         events loops copies in-flight longest-gap longest-stranded broken")
    for i, f in enumerate(figures):
        print(f"{i + 1:<7d} {'MSTP' if f['mode'] == '8021s' else 'RSTP':6s} {f['seed']:<12d} {f['events']:6d} "
              f"{f['loops']:5d} {f['broadcast duplicates']:6d} {f['in-flight copies']:9d} {f['longest gap']:9.2f} s "
              f"{f['longest stranded member']:12.2f} s {len(f['broken'])}")
    print(f"all: events {sum(f['events'] for f in figures)}, loops {sum(f['loops'] for f in figures)}, "
          f"broadcast copies beyond the in-flight rule {sum(f['broadcast duplicates'] for f in figures)}, "
          f"copies in flight {sum(f['in-flight copies'] for f in figures)}, longest gap "
          f"{max(f['longest gap'] for f in figures):.2f} s, longest stranded member "
          f"{max(f['longest stranded member'] for f in figures):.2f} s")
    for f in figures:
        for b in f["broken"]:
            print(f"  seed {f['seed']} ({'MSTP' if f['mode'] == '8021s' else 'RSTP'}): invariant ({b[0]}) {b[1:]}")


if __name__ == "__main__":
    main()
