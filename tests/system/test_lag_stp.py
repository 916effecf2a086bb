"""Spanning tree over a LAG: ports 1-2 run LACP to an Open vSwitch bond (a
peer without spanning tree), RSTP or MSTP runs on the switch, and a host
sits on port 3. A member's link going or coming back changes the trunk's
members, never the LAG's place in the spanning tree: the traffic goes on
as it does with spanning tree off."""

import os
import re
import signal
import subprocess
import tempfile
import threading
import time

import pytest

from conftest import run, wait_ping, wait_until
from test_lacp import make_lag, negotiated, switch_mac, trunk_members
from test_mstp import roles
from test_rstp import configure, host_addr, ping_gap, port_states, wires  # noqa: F401 (fixture)
from test_trunk_proto import offloads_off, ovs_peer, udp_count, udp_send  # noqa: F401 (fixture)

HOST = "198.51.100.1"
# Short times, so that the LAG forwards soon after the start; a port that
# went back through discarding and learning would stop it for 8 s.
TIMES = ("spanning-tree max-age 6", "spanning-tree forward-time 4")


class Pinger:
    """ping -D from a namespace at 50 ms intervals until stopped, its
    replies read as they come; the longest time without a reply, from the
    receive timestamps."""

    INTERVAL = 0.05

    def __init__(self, host, address):
        self.start = time.time()
        self.stamps = []
        self.proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "stdbuf", "-oL", "ping", "-D", "-n", "-i",
                                      str(self.INTERVAL), "-W", "1", address], stdout=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            m = re.match(r"^\[(\d+\.\d+)\].*icmp_seq=\d+ ttl=", line)
            if m:
                self.stamps.append(float(m.group(1)))

    def replied_after(self, moment):
        """Waits until a reply comes later than the moment (deadline 60 s)."""
        wait_until(lambda: self.stamps[-1] if self.stamps else 0.0, lambda last: last > moment, 60, 0.05,
                   "a reply to the peer's ping")

    def stop(self):
        """(longest gap beyond the spacing in seconds, replies)."""
        end = time.time()
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=30)
        self.reader.join(timeout=30)
        edges = [self.start] + sorted(self.stamps) + [end]
        gap = max(b - a for a, b in zip(edges, edges[1:]))
        return max(gap - self.INTERVAL, 0.0), len(self.stamps)


@pytest.mark.parametrize("mode,bond", [(None, "balance-slb"), ("8021w", "balance-slb"), ("8021w", "balance-tcp"),
                                       ("8021s", "balance-slb")],
                         ids=["off-slb", "rstp-slb", "rstp-tcp", "mstp-slb"])
def test_a_member_link_change_never_stops_the_lag(switch_factory, state_dir, hosts, ovs_peer, mode, bond):
    h = hosts("sh")
    offloads_off(h, h.host_if)
    h.exec(["ip", "addr", "add", f"{HOST}/24", "dev", h.host_if])
    peer, second, ovs = ovs_peer("sl")
    ovs.vsctl("set", "port", "bond0", "lacp=active", "other_config:lacp-time=fast", f"bond_mode={bond}")
    sw = switch_factory(ports=[(1, peer.sw_if), (2, second.sw_if), (3, h.sw_if)])
    mac = switch_mac(state_dir)
    assert make_lag(sw, "1-2") == ""
    if mode is not None:
        configure(sw, f"spanning-tree forceversion {mode}", *TIMES, "spanning-tree port edge enable ports 3",
                  first=False)

    def settled(members):
        wait_until(lambda: trunk_members(sw), lambda t: t == members, 30, 0.2, f"the trunk of chip ports {members}")
        # (host end, label, chip port) of the members up
        up = [(n, label) for n, label, chip in ((peer.host_if, "1", "1"), (second.host_if, "2", "3"))
              if any(chip in t for t in members)]
        wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
                   lambda out: negotiated(out, mac, [n for n, _ in up]), 40, 0.2, "the bond negotiated on the members up")
        wait_until(lambda: port_states(sw), lambda s: all(s[p] == "forward" for _, p in up + [(None, "3")]), 40, 0.2,
                   "the LAG's members up and the host's port forwarding")

    settled([{"1", "3"}])
    wait_ping(peer, HOST, timeout=20)

    gaps = {}
    for what, ifname, state, members in (("member 2 cut", second.sw_if, "down", [{"1"}]),
                                          ("member 2 back", second.sw_if, "up", [{"1", "3"}]),
                                          ("member 1 cut", peer.sw_if, "down", [{"3"}]),
                                          ("member 1 back", peer.sw_if, "up", [{"1", "3"}])):
        pinger = Pinger(peer, HOST)
        pinger.replied_after(pinger.start)
        subprocess.run(["ip", "link", "set", ifname, state], check=True)
        settled(members)
        # The peer's traffic flows a second past the settled change: a LAG
        # made to discard and learn again would have held it back until then.
        pinger.replied_after(time.time() + 1.0)
        gaps[what] = pinger.stop()
    print(f"{mode} {bond}: " + ", ".join(f"{w} {g:.2f} s ({r} replies)" for w, (g, r) in gaps.items()))
    for what, (gap, _) in gaps.items():
        assert gap < 1.0, (what, gaps)

    # UDP too: the checksums of the peer's bridge are whole.
    rx = udp_count(h, 40300, 4, [h.host_if])
    udp_send(peer, HOST, 40300, 20)
    out, _ = rx.communicate(timeout=30)
    assert int(out.split()[0]) == 20, out


# ---- two switches joined by a LAG and a single redundant link ---------------------

def two_switches_with_a_lag(switch_factory, hosts, wires, mode):
    """Switches a (the root of every tree) and b joined by LAG 1 (ports 1-2,
    LACP on both ends) and a single link (port 3); a host on port 5 of each.
    With MSTP VLAN 1 is in MSTI 1. b's root port is the LAG, its port 3 an
    Alternate."""
    l1, l2, single = wires.pair("la"), wires.pair("lb"), wires.pair("sg")
    ha, hb = hosts("ha"), hosts("hb")
    host_addr(ha, "198.51.100.1/24")
    host_addr(hb, "198.51.100.2/24")
    a = switch_factory(ports=[(1, l1[0]), (2, l2[0]), (3, single[0]), (5, ha.sw_if)])
    b = switch_factory(ports=[(1, l1[1]), (2, l2[1]), (3, single[1]), (5, hb.sw_if)],
                       state=tempfile.mkdtemp(prefix="switchd-state-"))
    tree = ("spanning-tree forceversion 8021w",) if mode == "rstp" else (
        "spanning-tree forceversion 8021s", "spanning-tree mst instance add vlan 1 mstpid 1")
    root = ("spanning-tree priority 4096",) if mode == "rstp" else (
        "spanning-tree mst bridgepri 0 4096", "spanning-tree mst bridgepri 1 0")
    for sw, extra in ((a, root), (b, ())):
        assert make_lag(sw, "1-2") == ""
        configure(sw, *tree, *TIMES, *extra, "spanning-tree port edge enable ports 5", first=False)
    for sw in (a, b):
        wait_until(lambda s=sw: trunk_members(s), lambda t: t == [{"1", "3"}], 40, 0.2, "the LAG's trunk")
    wait_until(lambda: tree_states(b, mode), lambda s: s.get("1") == "forward" and s.get("3") == "block", 40, 0.2,
               "b's root port on the LAG, its single link blocking")
    wait_ping(ha, "198.51.100.2", timeout=30)
    return a, b, ha, hb, (l1, l2, single)


def tree_states(sw, mode):
    """{port label: "forward" or "block"} in the tree that carries VLAN 1."""
    if mode == "rstp":
        return port_states(sw)
    return {p: "forward" if state == "Forwarding" else "block" for p, (_, state) in roles(sw, 1).items()}


def trunk_addresses(sw):
    """MAC addresses the chip holds on a trunk."""
    ok, lines = sw.ctl("show l2")
    assert ok, lines
    return {m.group(1).lower() for m in (re.match(r"^(\S+) vlan\s+\d+ trunk", l) for l in lines) if m}


LEARNED = [f"02:00:5e:10:00:{i:02x}" for i in range(16)]


@pytest.mark.parametrize("mode", ["rstp", "mstp"])
def test_a_root_port_moving_off_the_lag_flushes_what_was_learned_over_it(switch_factory, hosts, wires, mode):
    a, b, ha, hb, _ = two_switches_with_a_lag(switch_factory, hosts, wires, mode)
    # b learns 16 stations behind a over the LAG.
    ha.scapy("sendp([Ether(src=m, dst='ff:ff:ff:ff:ff:ff')/IP(src='198.51.100.9', dst='198.51.100.255')/"
             f"UDP(sport=9, dport=9) for m in {LEARNED!r}], iface=IFACE)")
    wait_until(lambda: trunk_addresses(b), lambda t: set(LEARNED) <= t, 20, 0.2, "the stations on b's trunk")

    # A costlier LAG: b's root port moves to the single link, the LAG stops
    # forwarding. Pings both ways go on within a hello time, and no address
    # stays on the discarding trunk, while the ageing time is 300 s.
    cost = "spanning-tree port cost 200000000 ports 1-2" if mode == "rstp" else \
        "spanning-tree mst cost 1 200000000 ports 1-2"
    gap, lost = ping_gap(hb, "198.51.100.1", lambda: configure(b, cost, first=False), seconds=6.0)
    states = tree_states(b, mode)
    print(f"{mode}: longest gap {gap:.2f} s, {lost} lost; b's ports 1-3 {[states[p] for p in ('1', '2', '3')]}")
    assert states["3"] == "forward" and states["1"] == "block", states
    assert gap < 2.0, gap
    left = trunk_addresses(b) & set(LEARNED)
    assert left == set(), left


@pytest.mark.parametrize("mode", ["rstp", "mstp"])
def test_a_returning_lag_takes_the_root_port_only_once_lacp_made_its_trunk(switch_factory, hosts, wires, mode):
    a, b, ha, hb, (l1, l2, _) = two_switches_with_a_lag(switch_factory, hosts, wires, mode)
    gaps = []
    for _ in range(3):
        for wire in (l1, l2):
            run(["ip", "link", "set", wire[0], "down"])
        wait_until(lambda: tree_states(b, mode), lambda s: s.get("3") == "forward", 20, 0.1,
                   "the single link forwarding")
        wait_until(lambda: trunk_members(b), lambda t: t == [], 20, 0.1, "b's trunk gone")
        wait_ping(hb, "198.51.100.1", timeout=20)

        # Both links back: traffic stays on the single link until the LAG's
        # trunk can carry it; LACP takes about 2 s to collect and distribute.
        def restore():
            for wire in (l1, l2):
                run(["ip", "link", "set", wire[0], "up"])
        gap, lost = ping_gap(hb, "198.51.100.1", restore, seconds=7.0)
        gaps.append((round(gap, 2), lost))
        wait_until(lambda: tree_states(b, mode), lambda s: s.get("1") == "forward" and s.get("3") == "block", 30,
                   0.2, "b's root port back on the LAG")
    print(f"{mode}: gaps and replies lost after the LAG's return {gaps}")
    # A root port taken on the LAG before LACP made its trunk drops every
    # reply until LACP's wait ends (about 2 s: 40 pings); a busy machine
    # only delays them.
    assert all(lost < 10 for _, lost in gaps), gaps


def test_lag_members_whose_partner_runs_no_lacp_take_their_roles_as_single_ports(switch_factory, hosts, wires):
    # a's LAG faces two plain ports of b: LACP hears no partner, the members
    # stand alone, and then take their roles; none is left out of the tree.
    l1, l2 = wires.pair("na"), wires.pair("nb")
    ha, hb = hosts("na"), hosts("nb")
    host_addr(ha, "198.51.100.1/24")
    host_addr(hb, "198.51.100.2/24")
    a = switch_factory(ports=[(1, l1[0]), (2, l2[0]), (5, ha.sw_if)])
    b = switch_factory(ports=[(1, l1[1]), (2, l2[1]), (5, hb.sw_if)], state=tempfile.mkdtemp(prefix="switchd-state-"))
    assert make_lag(a, "1-2") == ""
    configure(a, "spanning-tree forceversion 8021w", *TIMES, "spanning-tree priority 4096",
              "spanning-tree port edge enable ports 5", first=False)
    configure(b, "spanning-tree forceversion 8021w", *TIMES, "spanning-tree port edge enable ports 5")
    wait_until(lambda: (port_states(a), port_states(b)),
               lambda s: s[0]["1"] == s[0]["2"] == "forward" and sorted((s[1]["1"], s[1]["2"])) == ["block", "forward"],
               60, 0.5, "a's members designated and forwarding, one of b's ports blocking")
    assert trunk_members(a) == []
    wait_ping(ha, "198.51.100.2", timeout=20)


class BpduCapture:
    """BPDUs the interfaces receive (sent by the switch at the other end of
    each wire), captured until stopped: (interface, time, flags) of each."""

    def __init__(self, ifnames):
        self.files = []
        for ifname in ifnames:
            path = tempfile.NamedTemporaryFile(prefix="lag-stp-", suffix=".pcap", delete=False).name
            proc = subprocess.Popen(["tcpdump", "--immediate-mode", "-U", "-Q", "in", "-i", ifname, "-w", path,
                                     "ether dst 01:80:c2:00:00:00"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
            wait_until(lambda p=proc: p.stderr.readline(), lambda line: "listening" in line or not line, 20, 0,
                       "tcpdump listening")
            self.files.append((ifname, proc, path))

    def heard(self):
        out = []
        for ifname, _, path in self.files:
            rows = run(["tshark", "-r", path, "-Y", "stp", "-T", "fields", "-e", "frame.time_epoch", "-e", "stp.flags"],
                       check=False).stdout
            out += [(ifname, float(t), int(f, 16)) for t, f in (r.split("\t") for r in rows.splitlines()) if f]
        return out

    def stop(self):
        for _, proc, _ in self.files:
            proc.terminate()
            proc.wait(timeout=30)
        out = self.heard()
        for _, _, path in self.files:
            os.unlink(path)
        return out


@pytest.mark.parametrize("mode", ["rstp", "mstp"])
def test_a_lag_partner_heard_under_its_returning_member_keeps_the_root_port(switch_factory, hosts, wires, mode):
    # a's LAG speaks under the identifier of the member that stands for it:
    # port 1 (priority 240), or port 2 (128) while port 1 is out. When port
    # 1 comes back, b hears a under a worse port identifier on the same
    # link. That is still a's one port there: b's root port takes it at
    # once. It used to keep a's word from port 2 as the better one until it
    # aged out (three hello times), then offer its own as designated, its
    # single link taking the root port for a moment while the LAG still
    # forwarded.
    a, b, ha, hb, (l1, l2, _) = two_switches_with_a_lag(switch_factory, hosts, wires, mode)
    # Port 3 too, so that the LAG stays b's better way to a.
    lines = [f"spanning-tree port priority 240 ports {p}" for p in (1, 3)] if mode == "rstp" else \
        [f"spanning-tree mst priority {t} 240 ports {p}" for p in (1, 3) for t in (0, 1)]
    configure(a, *lines, first=False)
    for _ in range(2):
        run(["ip", "link", "set", l1[0], "down"])
        for sw in (a, b):
            wait_until(lambda s=sw: trunk_members(s), lambda t: t == [{"3"}], 20, 0.1, "the trunk on port 2 alone")
        run(["ip", "link", "set", l1[0], "up"])
        for sw in (a, b):
            wait_until(lambda s=sw: trunk_members(s), lambda t: t == [{"1", "3"}], 20, 0.1, "both members back")
        # b's information from a lasts three of a's hello times (6 s) at
        # most: the capture goes on until a's BPDUs on the LAG span them.
        cap = BpduCapture([l1[0], l2[0], l1[1], l2[1]])
        try:
            wait_until(lambda: [t for i, t, _ in cap.heard() if i in (l1[1], l2[1])],
                       lambda t: len(t) >= 2 and max(t) - min(t) >= 6.0, 60, 0.5, "a's BPDUs over three hello times")
        finally:
            heard = cap.stop()
        from_a = [f for i, _, f in heard if i in (l1[1], l2[1])]
        from_b = [f for i, _, f in heard if i in (l1[0], l2[0])]
        assert from_a and all(f & 0x0C == 0x0C for f in from_a), from_a
        assert not [f for f in from_b if f & 0x0C == 0x0C], f"b offered its own information on the LAG: {from_b}"
        assert tree_states(b, mode).get("1") == "forward"
