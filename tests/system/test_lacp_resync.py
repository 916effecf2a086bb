"""LAG members that their partner takes out of sync and back, or that see
the trunk rewritten around them, collect and distribute again: a scripted
partner's out-of-sync then in-sync bursts, and an Open vSwitch bond after
timeout and system priority changes, with a member then cut."""

import re
import subprocess
import time
import uuid

from conftest import run, wait_ping, wait_until
from netrand import LACP_PARTNER
from test_lacp import make_lag, negotiated, ovs_lag_beside_host, trunk_members_of, udp_through
from test_rstp import configure
from test_trunk_proto import ovs_peer  # noqa: F401 (fixture)

BOTH = [{"1", "3"}]  # labels 1 and 2 are chip ports 1 and 3


def distributing(sw):
    """The chip's trunks, and whether every member's distribution is on."""
    ok, lines = sw.ctl("show trunk")
    assert ok, lines
    # An empty trunk left in the chip counts as one, with no members.
    trunks = trunk_members_of(lines) + [set() for line in lines if re.search(r"members -(\s|$)", line)]
    off = set()
    for line in lines:
        if line.startswith("distribution off "):
            off = set(line.split()[2].split(","))
    return trunks, not any(t & off for t in trunks)


def rejoined(sw, ovs, mac, members, trunks, timeout, what):
    """Waits for the bond's members to negotiate again and the switch's
    trunks to be exactly `trunks`, each member distributing."""
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout, lambda out: negotiated(out, mac, members), 40, 0.1,
               f"the bond negotiated again after {what}")
    wait_until(lambda: distributing(sw), lambda d: d == (trunks, True), timeout, 0.1, f"{trunks} after {what}")


def test_members_rejoin_after_out_of_sync_then_in_sync_bursts(switch_factory, state_dir, hosts):
    h = hosts("rs")
    uid = uuid.uuid4().hex[:6]
    second = (f"srs{uid}", f"hrs{uid}")
    run(["ip", "link", "add", second[0], "type", "veth", "peer", "name", second[1]])
    partner = None
    try:
        run(["ip", "link", "set", second[1], "netns", h.ns])
        run(["ip", "link", "set", second[0], "up"])
        h.exec(["ip", "link", "set", second[1], "up"])
        sw = switch_factory(ports=[(1, h.sw_if), (2, second[0])])
        partner = subprocess.Popen(["ip", "netns", "exec", h.ns, "/usr/bin/python3", "-c", LACP_PARTNER,
                                    "52:54:00:00:86:0b", h.host_if, second[1]],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert partner.stdout.readline().strip() == "ready"
        assert make_lag(sw, "1-2") == ""
        wait_until(lambda: distributing(sw), lambda d: d == (BOTH, True), 30, 0.1, "one trunk of both ports")
        # A partner on the long timeout speaks again only 30 s later: a
        # member left out now would stay out.
        for gap_ms in (1, 3, 5, 3, 1, 5, 3):
            partner.stdin.write(f"burst {gap_ms}\n")
            partner.stdin.flush()
            assert partner.stdout.readline().strip() == "done"
            sent = time.time()
            wait_until(lambda: distributing(sw), lambda d: d == (BOTH, True), 10, 0.05,
                       f"both members back in the trunk after a {gap_ms} ms burst")
            print(f"burst {gap_ms} ms: both members distribute {time.time() - sent:.2f} s after it")
    finally:
        if partner:
            partner.kill()
            partner.wait()
        run(["ip", "link", "del", second[0]], check=False)


def test_an_open_vswitch_bond_carries_traffic_after_timeout_and_priority_changes(switch_factory, state_dir, hosts,
                                                                                ovs_peer):
    h, peer, second, ovs, sw, mac = ovs_lag_beside_host(switch_factory, state_dir, hosts, ovs_peer, "ro")
    assert make_lag(sw, "1-2") == ""
    both = [peer.host_if, second.host_if]
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout, lambda out: negotiated(out, mac, both), 40, 0.2,
               "the bond negotiated")
    for priority in (100, 32768, 100, 200):
        ovs.vsctl("set", "port", "bond0", "other_config:lacp-time=fast")
        time.sleep(0.5)
        ovs.vsctl("set", "port", "bond0", "other_config:lacp-time=slow")
        configure(sw, f"lacp-syspri system-priority {priority}", first=False)
        rejoined(sw, ovs, mac, both, BOTH, 10, f"system priority {priority}")
    # The other member cut: the one left carries the traffic alone.
    run(["ip", "link", "set", peer.sw_if, "down"])
    wait_until(lambda: distributing(sw), lambda d: d == ([{"3"}], True), 10, 0.1, "the member left alone")
    wait_ping(peer, "198.51.100.1", timeout=20)
    assert udp_through(peer, h, [h.host_if], "198.51.100.1", 40310, 20) == 20
    # The bond's own priority changes with that member still cut, at once
    # or apart, in rounds one after the other: each change makes the partner
    # a new one, which the member left alone joins after the 2 s aggregate
    # wait, alone in one trunk and no empty one left behind; the cut member
    # comes back into the same trunk.
    for gap in (0, 0.3, 1.0, 0):
        for priority in (100, 32768, 100, 200):
            ovs.vsctl("set", "port", "bond0", f"other_config:lacp-system-priority={priority}")
            time.sleep(gap)
        rejoined(sw, ovs, mac, [second.host_if], [{"3"}], 5, f"the bond's priority changes {gap} s apart")
        ovs.vsctl("set", "port", "bond0", "other_config:lacp-system-priority=32768")
        run(["ip", "link", "set", peer.sw_if, "up"])
        wait_until(lambda: distributing(sw), lambda d: d == (BOTH, True), 20, 0.1,
                   f"both members in one trunk after the round {gap} s apart")
        run(["ip", "link", "set", peer.sw_if, "down"])
        wait_until(lambda: distributing(sw), lambda d: d == ([{"3"}], True), 10, 0.1, "the member left alone")
    wait_ping(peer, "198.51.100.1", timeout=20)
    assert udp_through(peer, h, [h.host_if], "198.51.100.1", 40311, 20) == 20
    run(["ip", "link", "set", peer.sw_if, "up"])
    wait_until(lambda: distributing(sw), lambda d: d == (BOTH, True), 20, 0.1, "both members back in one trunk")
    assert udp_through(peer, h, [h.host_if], "198.51.100.1", 40312, 20) == 20
