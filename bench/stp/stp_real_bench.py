#!/usr/bin/python3
"""RSTP on real links in real time, side by side: a ring of three switchd and
a ring of three Open vSwitch userspace RSTP bridges, built alike (priorities
4096, 8192 and 12288, default bridge times, point-to-point veth links, a host
on the second and on the third bridge, both on edge ports).

For each ring it prints:
- the time from all three ring links coming up to the final port states
  (one ring port discarding, the five others forwarding);
- the cut gap: the longest run of lost replies while the third bridge's root
  link is cut (pings every 10 ms from one host to the other);
- the restore gap: the same while that link comes back.
Figures are min / median / max over RUNS cuts (default 5). Needs root
(network namespaces). Prints figures only; on a shared machine they are noisy.
Usage: stp_real_bench.py [path to switchd]"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/system"))
os.environ.setdefault("SWITCHD", sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build/switchd"))

from conftest import Host, Ovs, Switch, ping, run, wait_until  # noqa: E402
from test_rstp import Wires, configure, host_addr, longest_ping_gap, port_states  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
PRIORITIES = (4096, 8192, 12288)
FINAL = ["forward"] * 4 + ["block", "forward"]  # bridge 3 blocks its port towards bridge 2


def timed_until(fetch, done, timeout):
    start = time.monotonic()
    wait_until(fetch, done, timeout, 0.05, "the ring's final states")
    return time.monotonic() - start


def summary(name, values):
    ms = [v * 1000 for v in values]
    return (f"  {name:<22} median {statistics.median(ms):7.0f} ms   min {min(ms):7.0f} ms   "
            f"max {max(ms):7.0f} ms")


def measure(ring_states, links_up, cut_link, restore_link, ha):
    """Convergence from all links up, then RUNS cuts and restores."""
    links_up()
    converge = timed_until(ring_states, lambda st: st == FINAL, 120)
    cuts, restores = [], []
    for _ in range(RUNS):
        wait_until(ring_states, lambda st: st == FINAL, 120, 0.1, "the ring's final states")
        wait_until(lambda: ping(ha, "198.51.100.3", 1), lambda r: r.returncode == 0, 30, 0.2, "an answer")
        cuts.append(longest_ping_gap(ha, "198.51.100.3", cut_link, seconds=3.0, interval=0.01))
        wait_until(ring_states, lambda st: st[4] == "forward", 60, 0.1, "the alternate port forwarding")
        restores.append(longest_ping_gap(ha, "198.51.100.3", restore_link, seconds=3.0, interval=0.01))
    return converge, cuts, restores


def switchd_ring(ha, hb):
    wires = Wires()
    w = [wires.pair("sa"), wires.pair("sb"), wires.pair("sc")]  # 1-2, 2-3, 3-1
    states = [tempfile.mkdtemp(prefix="switchd-state-") for _ in range(3)]
    switches = []
    try:
        for wire in w:
            run(["ip", "link", "set", wire[0], "down"])
        switches.append(Switch(states[0], ports=[(1, w[0][0]), (2, w[2][1])]))
        switches.append(Switch(states[1], ports=[(1, w[0][1]), (2, w[1][0]), (3, ha.sw_if)]))
        switches.append(Switch(states[2], ports=[(1, w[1][1]), (2, w[2][0]), (3, hb.sw_if)]))
        for sw, prio in zip(switches, PRIORITIES):
            configure(sw, "spanning-tree forceversion 8021w", f"spanning-tree priority {prio}",
                      "spanning-tree port edge enable ports 3")

        def ring_states():
            return [port_states(sw)[p] for sw in switches for p in ("1", "2")]

        def links_up():
            for wire in w:
                run(["ip", "link", "set", wire[0], "up"])

        return measure(ring_states, links_up, lambda: run(["ip", "link", "set", w[2][0], "down"]),
                       lambda: run(["ip", "link", "set", w[2][0], "up"]), ha)
    finally:
        for sw in switches:
            sw.stop()
            sw.cleanup()
        wires.destroy()
        for d in states:
            subprocess.run(["rm", "-rf", d], check=False)


OVS_STATE = {"Forwarding": "forward", "Discarding": "block", "Learning": "learn", "Disabled": "disabled"}


def ovs_ring(ha, hb):
    nss = [f"swt-bo{i}-{uuid.uuid4().hex[:6]}" for i in range(3)]
    bridges = []
    try:
        for ns in nss:
            run(["ip", "netns", "add", ns])
            run(["ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"])
        # Ring links: ends named after the bridge they join and its port.
        ends = []  # (ns index, interface) for bridge ports 1 and 2 of each bridge
        for i, (x, y) in enumerate(((0, 1), (1, 2), (2, 0))):
            a, b = f"rg{i}a", f"rg{i}b"
            run(["ip", "link", "add", a, "type", "veth", "peer", "name", b])
            run(["ip", "link", "set", a, "netns", nss[x]])
            run(["ip", "link", "set", b, "netns", nss[y]])
            ends.append(((x, a), (y, b)))
        ports = [[ends[0][0][1], ends[2][1][1]], [ends[0][1][1], ends[1][0][1]], [ends[1][1][1], ends[2][0][1]]]
        for i, ns in enumerate(nss):
            o = Ovs(ns)
            bridges.append(o)
            o.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
                    f"other_config:rstp-priority={PRIORITIES[i]}")
            for ifname in ports[i]:
                run(["ip", "netns", "exec", ns, "ethtool", "-K", ifname, "tx", "off", "tso", "off", "gso", "off"],
                    check=False)
                o.vsctl("add-port", "br0", ifname)
        for i, h in ((1, ha), (2, hb)):
            run(["ip", "link", "set", h.sw_if, "netns", nss[i]])
            run(["ip", "netns", "exec", nss[i], "ip", "link", "set", h.sw_if, "up"])
            bridges[i].vsctl("add-port", "br0", h.sw_if, "--", "set", "interface", h.sw_if,
                             "other_config:rstp-port-admin-edge=true")
        for o in bridges:
            run(["ip", "netns", "exec", o.ns, "ip", "link", "set", "br0", "up"])

        def states_of(i):
            out = bridges[i].appctl("rstp/show", "br0").stdout
            got = {m.group(1): OVS_STATE.get(m.group(2), m.group(2))
                   for m in re.finditer(r"^\s+(\S+)\s+(?:Root|Designated|Alternate|Backup|Disabled)\s+(\w+)", out,
                                        re.M)}
            return [got.get(ifname, "none") for ifname in ports[i]]

        def ring_states():
            return states_of(0) + states_of(1) + states_of(2)

        def set_ring(state):
            for (x, a), (y, b) in ends:
                run(["ip", "netns", "exec", nss[x], "ip", "link", "set", a, state])
                run(["ip", "netns", "exec", nss[y], "ip", "link", "set", b, state])

        link31 = ends[2][0]  # bridge 3's end of its link to bridge 1 (its root port)
        return measure(ring_states, lambda: set_ring("up"),
                       lambda: run(["ip", "netns", "exec", nss[link31[0]], "ip", "link", "set", link31[1], "down"]),
                       lambda: run(["ip", "netns", "exec", nss[link31[0]], "ip", "link", "set", link31[1], "up"]), ha)
    finally:
        for o in bridges:
            o.stop()
        for ns in nss:
            run(["ip", "netns", "del", ns], check=False)


def main():
    results = []
    for name, ring in (("three switchd", switchd_ring), ("three Open vSwitch", ovs_ring)):
        ha, hb = Host("bha"), Host("bhb")
        try:
            host_addr(ha, "198.51.100.2/24")
            host_addr(hb, "198.51.100.3/24")
            results.append((name, ring(ha, hb)))
        finally:
            ha.destroy()
            hb.destroy()
    print(f"RSTP rings of three bridges on point-to-point veth links, {RUNS} cuts and restores of the third "
          f"bridge's root link, pings every 10 ms (noisy on a shared machine)")
    for name, (converge, cuts, restores) in results:
        print(f"ring of {name}")
        print(f"  {'final port states':<22} {converge * 1000:7.0f} ms after all ring links came up")
        print(summary("cut gap", cuts))
        print(summary("restore gap", restores))
    (_, (sc, scut, _)), (_, (oc, ocut, _)) = results
    print(f"switchd / Open vSwitch: convergence {sc / oc:.2f}, median cut gap "
          f"{statistics.median(scut) / max(statistics.median(ocut), 1e-3):.2f}")


if __name__ == "__main__":
    main()
