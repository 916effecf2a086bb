#!/usr/bin/python3
"""RSTP on real links in real time, side by side: a ring of three switchd and
a ring of three Open vSwitch userspace RSTP bridges, built alike (priorities
4096, 8192 and 12288, default bridge times, point-to-point veth links, a host
on the second and on the third bridge, both on edge ports). Bridge 1 is the
root; bridge 3 blocks its port towards bridge 2 and reaches the root over
its link to bridge 1, the link that is cut and restored.

Both rings stand at once and are measured in ROUNDS rounds (default 5), in
turn, the order swapped every round. Each round measures on each ring:
- convergence: all three ring links taken down, then brought up; the time
  until the final port states (one ring port discarding, the five others
  forwarding), polled every 50 ms;
- for the link to bridge 3 taken down at bridge 3's end ("near": the
  failing bridge sees its own port go) and at bridge 1's end ("far": bridge
  3 sees only the carrier go; on the restore the root's side comes up):
  the cut gap and the restore gap, the longest time without an answer to
  pings every 10 ms from the host on bridge 2 to the host on bridge 3,
  beyond the 10 ms spacing, taken from the receive timestamps of "ping -D"
  (a count of lost pings times 10 ms understates a gap when a loaded
  machine sends late), and the pings lost. Each cut comes after the ring
  has stood settled for 3.5 s (a change just before spends the hold count
  of three BPDUs a second, and the cut's own BPDUs would wait for it).
Both rings do the same work for a figure: the links go up and down by one
"ip" command per link end toggled (one end of each link), and the port
states are read over each daemon's own control socket (switchd's, and
ovs-vswitchd's unixctl socket spoken to directly), so that no process
start-up falls into one ring's times only.
Figures are min / median / max over the rounds. Needs root (network
namespaces) and openvswitch-switch. Prints figures only; on a shared
machine they are noisy.
Usage: stp_real_bench.py [path to switchd]      ROUNDS=5"""

import json
import os
import re
import socket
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
from test_rstp import Wires, configure, host_addr, ping_gap, port_states  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "5"))
PRIORITIES = (4096, 8192, 12288)
FINAL = ["forward"] * 4 + ["block", "forward"]  # bridge 3 blocks its port towards bridge 2
INTERVAL = 0.01
QUIET = 3.5  # seconds the ring stands settled before a cut
KINDS = ("near", "far")


class Ring:
    """What the rounds need of a ring: its port states, its links, and a
    host on bridge 2 that pings the host on bridge 3."""

    def __init__(self, name, states, set_links, link31, ha, target):
        self.name = name
        self.states = states
        self.set_links = set_links  # "up" or "down" on every ring link
        self.link31 = link31        # kind -> (state) -> None, the link of bridge 3 to bridge 1
        self.ha = ha
        self.target = target
        self.converge = []
        self.cuts = {k: [] for k in KINDS}
        self.restores = {k: [] for k in KINDS}
        self.lost = {k: [] for k in KINDS}

    def settled(self, timeout=120):
        wait_until(self.states, lambda st: st == FINAL, timeout, 0.1, f"the {self.name} ring's final states")

    def round(self):
        self.set_links("down")
        wait_until(self.states, lambda st: "forward" not in st, 30, 0.1, "the ring links down")
        time.sleep(1.0)
        start = time.monotonic()
        self.set_links("up")
        wait_until(self.states, lambda st: st == FINAL, 120, 0.05, f"the {self.name} ring's final states")
        self.converge.append(time.monotonic() - start)
        for kind in KINDS:
            self.settled()
            # A cut right after a change finds the hold count (three BPDUs a
            # second) spent by that change's BPDUs, so its own BPDUs wait up
            # to a second: measure a ring that has been quiet that long.
            time.sleep(QUIET)
            wait_until(lambda: ping(self.ha, self.target, 1), lambda r: r.returncode == 0, 30, 0.2, "an answer")
            gap, lost_cut = ping_gap(self.ha, self.target, lambda: self.link31(kind, "down"), 3.0, INTERVAL)
            self.cuts[kind].append(gap)
            wait_until(self.states, lambda st: st[4] == "forward", 60, 0.1, "the alternate port forwarding")
            time.sleep(0.5)
            gap, lost_restore = ping_gap(self.ha, self.target, lambda: self.link31(kind, "up"), 5.0, INTERVAL)
            self.restores[kind].append(gap)
            self.lost[kind].append(lost_cut + lost_restore)


def switchd_ring(wires, ha, hb):
    w = [wires.pair("sa"), wires.pair("sb"), wires.pair("sc")]  # 1-2, 2-3, 3-1
    states = [tempfile.mkdtemp(prefix="switchd-state-") for _ in range(3)]
    switches = []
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

    def set_links(state):
        for wire in w:
            run(["ip", "link", "set", wire[0], state])

    def link31(kind, state):
        run(["ip", "link", "set", w[2][0] if kind == "near" else w[2][1], state])

    def cleanup():
        for sw in switches:
            sw.stop()
            sw.cleanup()
        for d in states:
            subprocess.run(["rm", "-rf", d], check=False)

    return Ring("switchd", ring_states, set_links, link31, ha, "198.51.100.3"), cleanup


def unixctl(path, method, *params, timeout=10):
    """One command on ovs-vswitchd's unixctl socket (JSON-RPC), as ovs-appctl
    sends it but without starting a process; its text result."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall(json.dumps({"method": method, "params": list(params), "id": 0}).encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                raise RuntimeError(f"{method}: the unixctl socket closed")
            data += chunk
            try:
                reply, _ = json.JSONDecoder().raw_decode(data.decode())
            except ValueError:
                continue
            if reply.get("error"):
                raise RuntimeError(f"{method}: {reply['error']}")
            return reply.get("result") or ""


OVS_STATE = {"Forwarding": "forward", "Discarding": "block", "Learning": "learn", "Disabled": "disabled"}


def ovs_ring(ha, hb):
    nss = [f"swt-bo{i}-{uuid.uuid4().hex[:6]}" for i in range(3)]
    bridges = []
    for ns in nss:
        run(["ip", "netns", "add", ns])
        run(["ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"])
    # Ring links: ends named after the bridge they join and its port.
    ends = []  # ((ns index, interface), (ns index, interface)) per link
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
    # Both ends up once; from then on one end of a link goes down and up, as
    # on the switchd ring.
    for (x, a), (y, b) in ends:
        run(["ip", "-n", nss[x], "link", "set", a, "up"])
        run(["ip", "-n", nss[y], "link", "set", b, "up"])
    sockets = [os.path.join(o.dir, "vswitchd.ctl") for o in bridges]

    def states_of(i):
        out = unixctl(sockets[i], "rstp/show", "br0")
        got = {m.group(1): OVS_STATE.get(m.group(2), m.group(2))
               for m in re.finditer(r"^\s+(\S+)\s+(?:Root|Designated|Alternate|Backup|Disabled)\s+(\w+)", out,
                                    re.M)}
        return [got.get(ifname, "none") for ifname in ports[i]]

    def ring_states():
        return states_of(0) + states_of(1) + states_of(2)

    def set_links(state):
        for (x, a), _ in ends:
            run(["ip", "-n", nss[x], "link", "set", a, state])

    def link31(kind, state):
        ns, ifname = ends[2][0] if kind == "near" else ends[2][1]  # bridge 3's end, bridge 1's end
        run(["ip", "-n", nss[ns], "link", "set", ifname, state])

    def cleanup():
        for o in bridges:
            o.stop()
        for ns in nss:
            run(["ip", "netns", "del", ns], check=False)

    return Ring("Open vSwitch", ring_states, set_links, link31, ha, "198.51.100.13"), cleanup


def summary(name, values, lost=None):
    ms = [v * 1000 for v in values]
    text = (f"  {name:<24} median {statistics.median(ms):7.0f} ms   min {min(ms):7.0f} ms   "
            f"max {max(ms):7.0f} ms")
    if lost is not None:
        text += f"   pings lost per cut and restore: {', '.join(str(n) for n in lost)}"
    return text


def main():
    hosts = [Host(tag) for tag in ("bsa", "bsb", "boa", "bob")]
    wires = Wires()
    cleanups = []
    try:
        for h, address in zip(hosts, ("198.51.100.2/24", "198.51.100.3/24", "198.51.100.12/24",
                                      "198.51.100.13/24")):
            host_addr(h, address)
        ring, cleanup = switchd_ring(wires, hosts[0], hosts[1])
        cleanups.append(cleanup)
        rings = [ring]
        ring, cleanup = ovs_ring(hosts[2], hosts[3])
        cleanups.append(cleanup)
        rings.append(ring)
        for ring in rings:
            ring.set_links("up")
            ring.settled()
        for r in range(ROUNDS):
            for ring in (rings if r % 2 == 0 else rings[::-1]):
                ring.round()
    finally:
        for cleanup in cleanups:
            cleanup()
        wires.destroy()
        for h in hosts:
            h.destroy()
    print(f"RSTP rings of three bridges on point-to-point veth links, {ROUNDS} rounds in alternating order; gaps "
          f"from ping -D receive timestamps, pings every 10 ms (noisy on a shared machine; load average "
          f"{os.getloadavg()[0]:.1f})")
    for ring in rings:
        print(f"ring of three {ring.name}")
        print(summary("convergence", ring.converge))
        for kind in KINDS:
            print(summary(f"{kind} cut gap", ring.cuts[kind]))
            print(summary(f"{kind} restore gap", ring.restores[kind], ring.lost[kind]))
    s, o = rings

    def ratio(a, b):
        return statistics.median(a) / max(statistics.median(b), 1e-3)
    print("switchd / Open vSwitch medians: convergence {:.2f}, near cut {:.2f}, near restore {:.2f}, "
          "far cut {:.2f}, far restore {:.2f}".format(
              ratio(s.converge, o.converge), ratio(s.cuts["near"], o.cuts["near"]),
              ratio(s.restores["near"], o.restores["near"]), ratio(s.cuts["far"], o.cuts["far"]),
              ratio(s.restores["far"], o.restores["far"])))


if __name__ == "__main__":
    main()
