"""Spanning tree over a LAG: ports 1-2 run LACP to an Open vSwitch bond (a
peer without spanning tree), RSTP or MSTP runs on the switch, and a host
sits on port 3. A member's link going or coming back changes the trunk's
members, never the LAG's place in the spanning tree: the traffic goes on
as it does with spanning tree off."""

import re
import signal
import subprocess
import threading
import time

import pytest

from conftest import wait_ping, wait_until
from test_lacp import make_lag, negotiated, switch_mac, trunk_members
from test_rstp import configure, port_states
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
