#!/usr/bin/python3
"""LACP on real links in real time: switchd with an Open vSwitch bond as its
partner and, on the same kind of veth set-up in the same run, a pair of Open
vSwitch bonds, each with two members. Both set-ups stand at once and take
turns, the order swapped every run: one member's link is cut at the end of
the bond under test (switchd, or the first Open vSwitch bond) and brought
back RUNS times (default 5) for each LACP timeout (fast, slow) of the
partner, while a host behind the bond under test pings the partner every
2 ms through the bond. The bond under test keeps its own default timeout
(long), as switchd does, so that both set-ups exchange LACPDUs at the same
rates. The member cut is the one that carries the pings towards the partner
(read from the partner's receive counters before each cut), so that every
cut moves that traffic in both set-ups. Figures:

- link-up to collecting and distributing: from "ip link set up" to the
  first LACPDU from which on both ends' LACPDUs on that member say
  collecting and distributing, read from a capture on the partner's side of
  both members (so a member that says so and takes it back within the run
  counts only from its last word), and the LACPDUs that took collecting and
  distributing back, on either member, after the link came up;
- from the capture alone, on the member that came back: from its first
  LACPDU (either end) to the same point, and from the partner's first
  LACPDU that says it is in sync to the first one of the end under test
  that says collecting and distributing; and the LACPDUs of the end under
  test that repeat the one before it (actor and partner information) less
  than a second later;
- on the cut: the pings lost and the longest time without a reply beyond
  the 2 ms spacing (ping -D receive timestamps), and for switchd the time
  until the member is out of the hardware trunk (polled).
Figures are min / median / max over the runs. Needs root and
openvswitch-switch. Prints figures only; they are noisy on a loaded
machine.

  bench/lacp/lacp_bench.py [path/to/switchd]      RUNS=5"""

import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import types
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/system"))
os.environ.setdefault("SWITCHD", sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build/switchd"))

import conftest  # noqa: E402
from conftest import Host, Switch, run, wait_until  # noqa: E402
from test_gvrp import pcap_frames_timed  # noqa: E402
from test_lacp import make_lag, members, trunk_members  # noqa: E402
from test_rate_mirror import rx_packets  # noqa: E402
from test_rstp import host_addr, ping_gap  # noqa: E402
from test_trunk_proto import OvsBond, offloads_off  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
INTERVAL = 0.002
CD = 0x30  # collecting, distributing


def member_ready(show, name):
    """The member is current and both ends collect and distribute."""
    block = members(show).get(name, "")
    if "current" not in block.split("\n")[0]:
        return False
    for side in ("actor", "partner"):
        m = re.search(side + r" state:([^\n]*)", block)
        if not m or "collecting" not in m.group(1) or "distributing" not in m.group(1):
            return False
    return True


class Capture:
    """tcpdump of slow-protocol frames on interfaces of a namespace."""

    def __init__(self, ns, ifnames):
        self.dir = tempfile.mkdtemp(prefix="lacp-bench-")
        self.procs = {}
        for ifname in ifnames:
            path = os.path.join(self.dir, ifname + ".pcap")
            proc = subprocess.Popen(["ip", "netns", "exec", ns, "tcpdump", "-q", "-U", "-i", ifname, "-w", path,
                                     "ether proto 0x8809"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    text=True)
            wait_until(lambda: proc.stderr.readline(), lambda line: "listening" in line or proc.poll() is not None,
                       20, 0, "tcpdump listening")
            self.procs[ifname] = (proc, path)

    def lacpdus(self):
        """Stops; {interface: [(time, actor system, actor state)]}."""
        out = {}
        for ifname, (proc, path) in self.procs.items():
            proc.terminate()
            proc.wait(timeout=10)
            out[ifname] = read_lacpdus(path)
        subprocess.run(["rm", "-rf", self.dir], check=False)
        return out


def read_lacpdus(path):
    """[(time, actor system, actor state, actor and partner information)]"""
    return [(t, f[20:26].hex(), f[32], f[18:33] + f[38:53]) for t, f in pcap_frames_timed(path)
            if len(f) > 52 and f[12:14] == b"\x88\x09" and f[14] == 1]


def joined_at(lacpdus, since):
    """When both ends' LACPDUs say collecting and distributing from then on
    (nan when one end never does)."""
    at = since
    for end in {s for _, s, _, _ in lacpdus}:
        own = [(t, st & CD == CD) for t, s, st, _ in lacpdus if s == end and t >= since]
        last_out = max((i for i, (_, cd) in enumerate(own) if not cd), default=-1)
        if last_out + 1 >= len(own):
            return math.nan
        at = max(at, own[last_out + 1][0])
    return at


def withdrawals(lacpdus, since):
    """LACPDUs that say less than the one before them from the same end."""
    n = 0
    for end in {s for _, s, _, _ in lacpdus}:
        own = [st & CD == CD for t, s, st, _ in lacpdus if s == end and t >= since]
        n += sum(1 for a, b in zip(own, own[1:]) if a and not b)
    return n


def sync_to_cd(lacpdus, since, partner):
    """From the partner's first LACPDU in sync to the first of the other end
    that says collecting and distributing after it (nan when there is none)."""
    sync = next((t for t, s, st, _ in lacpdus if t >= since and s == partner and st & 0x08), None)
    if sync is None:
        return math.nan
    cd = next((t for t, s, st, _ in lacpdus if t >= sync and s != partner and st & CD == CD), None)
    return math.nan if cd is None else cd - sync


def repeats(lacpdus, since, partner):
    """LACPDUs of the end under test that carry what the one before it did,
    less than a second later."""
    own = [(t, info) for t, s, _, info in lacpdus if t >= since and s != partner]
    return sum(1 for (t0, a), (t1, b) in zip(own, own[1:]) if a == b and t1 - t0 < 1.0)


def rejoin(ovs, capture_ns, capture_ifs, name, up_cmd):
    """Brings a cut member back once it is out of the bond; returns (seconds
    from link-up to collecting and distributing, withdrawals, and from the
    capture alone: seconds from the member's first LACPDU to collecting and
    distributing, from the partner's in-sync LACPDU to the other end's
    collecting and distributing, repeated LACPDUs)."""
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout, lambda s: not member_ready(s, name), 60, 0.05,
               "the member out of the bond")
    time.sleep(0.5)
    cap = Capture(capture_ns, capture_ifs)
    start = time.time()
    run(up_cmd)
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout, lambda s: member_ready(s, name), 90, 0.05,
               "the member back in the bond")
    time.sleep(3.0)  # long enough for a word taken back and its correction
    got = cap.lacpdus()
    partner = re.search(r"actor sys_id: (\S+)", ovs.appctl("lacp/show", "bond0").stdout).group(1).replace(":", "")
    joined = joined_at(got[name], start)
    first = next((t for t, _, _, _ in got[name] if t >= start), math.nan)
    return (joined - start, sum(withdrawals(f, start) for f in got.values()), joined - first,
            sync_to_cd(got[name], start, partner), repeats(got[name], start, partner))


def bond(ns, ifaces, address, lacp_time=None):
    for ifname in ifaces:
        run(["ip", "netns", "exec", ns, "ethtool", "-K", ifname, "tx", "off", "tso", "off", "gso", "off"],
            check=False)
        run(["ip", "netns", "exec", ns, "sysctl", "-q", "-w", f"net.ipv4.conf.{ifname}.arp_ignore=8"])
    ovs = OvsBond(ns, ifaces, address)
    ovs.vsctl("set", "port", "bond0", "lacp=active", *([f"other_config:lacp-time={lacp_time}"] if lacp_time else []))
    return ovs


def second_wire(h, tag):
    uid = uuid.uuid4().hex[:6]
    w = types.SimpleNamespace(sw_if=f"s{tag}{uid}", host_if=f"h{tag}{uid}")
    run(["ip", "link", "add", w.sw_if, "type", "veth", "peer", "name", w.host_if])
    run(["ip", "link", "set", w.host_if, "netns", h.ns])
    run(["ip", "link", "set", w.sw_if, "up"])
    h.exec(["ip", "link", "set", w.host_if, "up"])
    return w


class SetUp:
    """A bond under test and its Open vSwitch partner on two members. Each
    member: (the command that sets the end under test up or down, the
    partner's interface). The pinger stands behind the bond under test and
    pings the partner's address."""

    name = ""
    partner = None      # OvsBond
    partner_ns = ""
    members = ()
    pinger = None
    target = "198.51.100.2"

    def __init__(self):
        self.joins, self.cuts = [], []

    def ready(self):
        """Both members collect and distribute (and whatever else the set-up
        needs before a cut)."""
        names = [m[1] for m in self.members]
        wait_until(lambda: self.partner.appctl("lacp/show", "bond0").stdout,
                   lambda s: all(member_ready(s, n) for n in names), 90, 0.1, "both members in the bond")

    def busy_member(self):
        """The member that carries the pings towards the partner."""
        before = [rx_packets(self.partner_ns, m[1]) for m in self.members]
        self.pinger.exec(["ping", "-q", "-c", "200", "-i", "0.002", "-W", "1", self.target], check=False)
        grew = [rx_packets(self.partner_ns, m[1]) - b for m, b in zip(self.members, before)]
        return grew.index(max(grew))

    def cut(self, i):
        """Takes member i down at the end under test; seconds until it is out
        of the hardware trunk, nan where there is none to watch."""
        run(self.members[i][0] + ["down"])
        return math.nan

    def run_once(self):
        self.ready()
        conftest.wait_ping(self.pinger, self.target, timeout=30)
        i = self.busy_member()
        out = {}
        gap, lost = ping_gap(self.pinger, self.target, lambda: out.setdefault("trunk", self.cut(i)), 3.0, INTERVAL)
        self.cuts.append((gap, lost, out["trunk"]))
        self.joins.append(rejoin(self.partner, self.partner_ns, [m[1] for m in self.members], self.members[i][1],
                                 self.members[i][0] + ["up"]))


class SwitchdSetUp(SetUp):
    def __init__(self, lacp_time):
        super().__init__()
        self.name = f"switchd + Open vSwitch, partner {lacp_time}"
        self.h = Host("lb")
        self.w = second_wire(self.h, "lb")
        self.pinger = Host("lp")
        self.state = tempfile.mkdtemp(prefix="switchd-state-")
        self.sw = None
        self.partner = None
        self.partner_ns = self.h.ns
        h, w = self.h, self.w
        self.members = ((["ip", "link", "set", h.sw_if], h.host_if), (["ip", "link", "set", w.sw_if], w.host_if))
        self.chip_ports = ("1", "3")  # of the switch's ports 1 and 2
        try:
            offloads_off(h, h.host_if)
            host_addr(self.pinger, "198.51.100.1/24")
            self.partner = bond(h.ns, [h.host_if, w.host_if], self.target + "/24", lacp_time)
            self.sw = Switch(self.state, ports=[(1, h.sw_if), (2, w.sw_if), (3, self.pinger.sw_if)])
            make_lag(self.sw, "1-2")
        except BaseException:
            self.destroy()
            raise

    def ready(self):
        super().ready()
        wait_until(lambda: trunk_members(self.sw), lambda t: t == [set(self.chip_ports)], 60, 0.05,
                   "both in the trunk")

    def cut(self, i):
        start = time.monotonic()
        run(self.members[i][0] + ["down"])
        left = [{self.chip_ports[1 - i]}]
        while trunk_members(self.sw) != left and time.monotonic() - start < 30:
            pass
        return time.monotonic() - start

    def destroy(self):
        if self.sw:
            self.sw.stop()
            self.sw.cleanup()
        if self.partner:
            self.partner.stop()
        run(["ip", "link", "del", self.w.sw_if], check=False)
        self.h.destroy()
        self.pinger.destroy()
        subprocess.run(["rm", "-rf", self.state], check=False)


class OvsPairSetUp(SetUp):
    def __init__(self, lacp_time):
        super().__init__()
        self.name = f"Open vSwitch pair, partner {lacp_time}"
        tag = uuid.uuid4().hex[:6]
        self.ns = [f"lbo-a-{tag}", f"lbo-b-{tag}"]  # the bond under test, the partner
        ifs = [[f"oa0{tag}", f"oa1{tag}"], [f"ob0{tag}", f"ob1{tag}"]]
        self.made = []
        try:
            for n in self.ns:
                run(["ip", "netns", "add", n])
            for i in range(2):
                run(["ip", "link", "add", ifs[0][i], "netns", self.ns[0], "type", "veth", "peer", "name",
                     ifs[1][i], "netns", self.ns[1]])
                for side in range(2):
                    run(["ip", "netns", "exec", self.ns[side], "ip", "link", "set", ifs[side][i], "up"])
            self.made.append(bond(self.ns[0], ifs[0], "198.51.100.1/24"))
            self.partner = bond(self.ns[1], ifs[1], self.target + "/24", lacp_time)
            self.made.append(self.partner)
        except BaseException:
            self.destroy()
            raise
        self.partner_ns = self.ns[1]
        self.members = tuple((["ip", "-n", self.ns[0], "link", "set", ifs[0][i]], ifs[1][i]) for i in range(2))
        ns0 = self.ns[0]
        self.pinger = types.SimpleNamespace(ns=ns0, exec=lambda cmd, check=True, **kw: run(
            ["ip", "netns", "exec", ns0] + cmd, check=check, **kw))

    def destroy(self):
        for o in self.made:
            o.stop()
        for n in self.ns:
            run(["ip", "netns", "del", n], check=False)


def line(what, secs, unit="ms"):
    vals = [s * 1000 for s in secs if not math.isnan(s)]
    if not vals:
        return f"{what:<40} (none)"
    return (f"{what:<40} median {statistics.median(vals):7.0f} {unit}  min {min(vals):7.0f} {unit}  "
            f"max {max(vals):7.0f} {unit}  ({len(vals)} runs: {', '.join(f'{v:.0f}' for v in vals)})")


def report(name, joins, cuts):
    print(line(f"{name}: link-up to coll./distr.", [j[0] for j in joins]))
    print(f"  {'coll./distr. taken back after link-up':<38} {sum(j[1] for j in joins)} LACPDUs in {len(joins)} "
          f"re-joins")
    print(line("  capture: first LACPDU to coll./distr.", [j[2] for j in joins]))
    print(line("  capture: partner in sync to coll./distr.", [j[3] for j in joins]))
    print(f"  {'capture: repeated LACPDUs (< 1 s)':<38} {', '.join(str(j[4]) for j in joins)}")
    print(line("  cut: longest time without a reply", [c[0] for c in cuts]))
    print(f"  {'cut: pings lost (2 ms spacing)':<38} {', '.join(str(c[1]) for c in cuts)}")
    if not all(math.isnan(c[2]) for c in cuts):
        print(line("  cut: out of the hardware trunk", [c[2] for c in cuts]))


def main():
    results = []
    for lacp_time in ("fast", "slow"):
        setups = []
        try:
            setups.append(SwitchdSetUp(lacp_time))
            setups.append(OvsPairSetUp(lacp_time))
            for r in range(RUNS):
                for su in (setups if r % 2 == 0 else setups[::-1]):
                    su.run_once()
        finally:
            for su in setups:
                su.destroy()
        results += [(su.name, su.joins, su.cuts) for su in setups]
    print(f"LACP bond of two members on veth links, {RUNS} cuts and re-joins of the member that carries the pings "
          f"per set-up, the set-ups taking turns in alternating order; the bond under test on the long timeout, "
          f"its partner's as named; LACPDUs from a capture on the partner's side; load average "
          f"{os.getloadavg()[0]:.1f} (noisy on a loaded machine)")
    for name, joins, cuts in results:
        report(name, joins, cuts)


if __name__ == "__main__":
    main()
