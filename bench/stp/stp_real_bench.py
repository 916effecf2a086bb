#!/usr/bin/python3
"""RSTP reconvergence on real links in real time: two switchd in a ring
(veth pairs), a host on each; the forwarding ring link is cut while one host
pings the other every 10 ms, and the longest run of lost replies is the
reconvergence time. The link comes back between runs. Needs root (network
namespaces). Prints figures only."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/system"))
os.environ.setdefault("SWITCHD", sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build/switchd"))

import conftest  # noqa: E402
from conftest import Host, Switch, ping, run, wait_until  # noqa: E402
from test_rstp import Wires, configure, host_addr, longest_ping_gap, port_states  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))


def main():
    wires = Wires()
    w1, w2 = wires.pair("bone"), wires.pair("btwo")
    ha, hb = Host("ba"), Host("bb")
    switches = []
    states = [tempfile.mkdtemp(prefix="switchd-state-") for _ in range(2)]
    try:
        host_addr(ha, "198.51.100.1/24")
        host_addr(hb, "198.51.100.2/24")
        s1 = Switch(states[0], ports=[(1, w1[0]), (2, w2[0]), (3, ha.sw_if)])
        switches.append(s1)
        s2 = Switch(states[1], ports=[(1, w1[1]), (2, w2[1]), (3, hb.sw_if)])
        switches.append(s2)
        configure(s1, "spanning-tree forceversion 8021w", "spanning-tree priority 4096", "spanning-tree max-age 6",
                  "spanning-tree forward-time 4", "spanning-tree port edge enable ports 3")
        configure(s2, "spanning-tree forceversion 8021w", "spanning-tree port edge enable ports 3")
        gaps = []
        for _ in range(RUNS):
            wait_until(lambda: (port_states(s1), port_states(s2)),
                       lambda st: sorted((st[1]["1"], st[1]["2"])) == ["block", "forward"] and
                       st[0]["1"] == st[0]["2"] == "forward", 30, 0.2, "a converged ring")
            wait_until(lambda: ping(ha, "198.51.100.2", 1), lambda r: r.returncode == 0, 15, 0.2, "an answer")
            wire = w1 if port_states(s2)["1"] == "forward" else w2
            gaps.append(longest_ping_gap(ha, "198.51.100.2", lambda: run(["ip", "link", "set", wire[0], "down"]),
                                         seconds=3.0, interval=0.01))
            run(["ip", "link", "set", wire[0], "up"])
        ms = [g * 1000 for g in gaps]
        print(f"ring of two switchd, point-to-point veth links, {RUNS} cuts of the forwarding link")
        print(f"reconvergence (longest ping gap, 10 ms pings)  median {statistics.median(ms):6.0f} ms  "
              f"min {min(ms):6.0f} ms  max {max(ms):6.0f} ms")
    finally:
        for sw in switches:
            sw.stop()
            sw.cleanup()
        ha.destroy()
        hb.destroy()
        wires.destroy()
        for d in states:
            subprocess.run(["rm", "-rf", d], check=False)


if __name__ == "__main__":
    main()
