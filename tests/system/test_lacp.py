"""Link aggregation with real peers: Open vSwitch in userspace as the LACP
partner behind two switch ports, two switch ports cabled to each other,
and tshark reading the switch's LACPDUs."""

import os
import re
import subprocess
import tempfile
import time
import types
import uuid

import pytest
from conftest import BOOT_DONE, read_nvram, run, stop_processes, tshark_ready, wait_ping, wait_until
from test_console import enter_configuration_language
from test_trunk_proto import offloads_off, ovs_peer, udp_count, udp_send  # noqa: F401 (fixture)

CONFIG = "Switch(Config)# "


def make_lag(sw, ports):
    sw.login()
    enter_configuration_language(sw)
    sw.command("configuration", prompt=CONFIG)
    out = sw.command(f"link-aggregation addport lag 1 port {ports}", prompt=CONFIG)
    sw.command("exit", prompt="Switch# ")
    return out


def switch_mac(state_dir):
    return read_nvram(state_dir)["et1macaddr"].lower().replace("-", ":")


def members(lacp_show):
    """member name -> its block of "ovs-appctl lacp/show"."""
    out = {}
    for block in re.split(r"\n(?=\s*(?:member|slave): )", lacp_show):
        m = re.match(r"\s*(?:member|slave): (\S+):", block)
        if m:
            out[m.group(1)] = block
    return out


def negotiated(lacp_show, mac, names):
    if "negotiated" not in lacp_show:
        return False
    blocks = members(lacp_show)
    for name in names:
        b = blocks.get(name, "")
        if "current" not in b.split("\n")[0] or f"partner sys_id: {mac}" not in b:
            return False
        partner = re.search(r"partner state:([^\n]*)", b)
        actor = re.search(r"actor state:([^\n]*)", b)
        for state in (partner, actor):
            if not state or "collecting" not in state.group(1) or "distributing" not in state.group(1):
                return False
    return True


def capture(ifname, seconds, ns=None):
    """Starts tshark on an interface (in a namespace when given); returns
    (process, capture file)."""
    path = os.path.join(tempfile.mkdtemp(prefix="swt-tshark-"), "cap.pcapng")
    cmd = ["tshark", "-q", "-i", ifname, "-a", f"duration:{seconds}", "-f", "ether proto 0x8809", "-w", path]
    if ns:
        cmd = ["ip", "netns", "exec", ns] + cmd
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    tshark_ready(proc)
    return proc, path


def dissect(path, fields):
    out = run(["tshark", "-r", path, "-Y", "lacp", "-T", "fields"] + sum([["-e", f] for f in fields], [])).stdout
    return [line.split("\t") for line in out.splitlines() if line]


def malformed(path):
    return run(["tshark", "-r", path, "-Y", "_ws.malformed || _ws.expert.severity >= error"]).stdout.strip()


def ovs_lag_beside_host(switch_factory, state_dir, hosts, ovs_peer, tag):
    """A host (198.51.100.1) on port 3 and an Open vSwitch LACP bond (fast,
    198.51.100.2) on ports 1-2, LAG 1 not made yet; returns (host, peer,
    second wire, ovs, switch, the switch's MAC)."""
    h = hosts(tag + "h")
    offloads_off(h, h.host_if)
    h.exec(["ip", "addr", "add", "198.51.100.1/24", "dev", h.host_if])
    peer, second, ovs = ovs_peer(tag)
    ovs.vsctl("set", "port", "bond0", "lacp=active", "other_config:lacp-time=fast")
    sw = switch_factory(ports=[(1, peer.sw_if), (2, second.sw_if), (3, h.sw_if)])
    return h, peer, second, ovs, sw, switch_mac(state_dir)


def udp_through(src, dst, ifs, address, port, count):
    """UDP datagrams from src to an address of dst that arrive on dst's
    interfaces (the first one's count)."""
    rx = udp_count(dst, port, 4, ifs)
    udp_send(src, address, port, count)
    out, _ = rx.communicate(timeout=30)
    return int(out.split()[0])


def test_open_vswitch_partner_negotiates_a_lag_that_carries_traffic(switch_factory, state_dir, hosts, ovs_peer):
    h1, peer, second, ovs, sw, mac = ovs_lag_beside_host(switch_factory, state_dir, hosts, ovs_peer, "lp")
    tshark, path = capture(peer.host_if, 8, ns=peer.ns)

    assert make_lag(sw, "1-2") == ""
    start = time.time()
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
               lambda out: negotiated(out, mac, [peer.host_if, second.host_if]), timeout=20,
               what="the bond negotiated with the switch")
    # The first LACPDU waits 2 s after LACP starts and the aggregate 2 s
    # more before it collects and distributes: about 4 s on a quiet machine
    # (the timers themselves are the unit tests' on the manual clock).
    print(f"negotiated after {time.time() - start:.1f} s")

    wait_ping(h1, "198.51.100.2", timeout=20)
    assert udp_through(h1, peer, ["br0"], "198.51.100.2", 40100, 30) == 30

    show = sw.command("show lag all", prompt="Switch# ")
    assert re.search(r"^01   1,2\s+\d+Mbps/Full\s+LACP\s+1,2\r?$", show, re.M), show

    # One member cut: the other carries the traffic.
    run(["ip", "link", "set", second.sw_if, "down"])
    wait_ping(h1, "198.51.100.2", timeout=20)
    assert udp_through(h1, peer, ["br0"], "198.51.100.2", 40101, 30) == 30

    tshark.wait(timeout=30)
    assert malformed(path) == ""
    rows = dissect(path, ["lacp.actor.sysid", "lacp.actor.port", "lacp.partner.sysid"])
    from_switch = [r for r in rows if r[0].lower() == mac]
    assert from_switch, rows
    assert {r[1] for r in from_switch} == {"1"}


def test_two_switch_ports_cabled_together_never_aggregate(switch_factory, state_dir):
    uid = uuid.uuid4().hex[:6]
    a, b = f"swla{uid}", f"swlb{uid}"
    run(["ip", "link", "add", a, "type", "veth", "peer", "name", b])
    try:
        # The two ports form a forwarding loop: nothing but the switch's own
        # frames may travel on it.
        for ifname in (a, b):
            run(["sysctl", "-q", "-w", f"net.ipv6.conf.{ifname}.disable_ipv6=1"], check=False)
            run(["ip", "link", "set", ifname, "up"])
        sw = switch_factory(ports=[(1, a), (2, b)])
        mac = switch_mac(state_dir)
        tshark, path = capture(a, 10)
        make_lag(sw, "1-2")
        tshark.wait(timeout=30)
        # Each port hears the other: the partner is this very switch.
        rows = dissect(path, ["lacp.actor.sysid", "lacp.actor.port", "lacp.partner.sysid", "lacp.partner.port"])
        assert {r[1] for r in rows} == {"1", "2"}, rows
        assert any(r[2].lower() == mac and r[3] in ("1", "2") for r in rows), rows
        assert malformed(path) == ""
        ok, lines = sw.ctl("show trunk")
        assert ok, lines
        # User ports 1 and 2 are logical ports 1 and 3: never one trunk.
        for line in lines:
            m = re.search(r"members (\S+)", line)
            if m:
                assert not {"1", "3"} <= set(m.group(1).split(",")), lines
        # "clear lacp" puts the factory settings back: LACP off everywhere.
        assert sw.command("clear lacp", prompt="Switch# ") == ""
        assert "01   DOWN" in sw.command("show lag all", prompt="Switch# ")
        wait_until(lambda: sw.ctl("show trunk")[1], lambda lines: not any("members" in l for l in lines),
                   what="the LACP trunks gone")
    finally:
        run(["ip", "link", "del", a], check=False)


def trunk_members(sw):
    """Chip ports of each hardware trunk, as the chip model holds them."""
    ok, lines = sw.ctl("show trunk")
    assert ok, lines
    return trunk_members_of(lines)


def trunk_members_of(lines):
    out = []
    for line in lines:
        m = re.search(r"members (\S+)", line)
        if m and m.group(1) != "-":
            out.append(set(m.group(1).split(",")))
    return out


def lag_with_ovs(switch_factory, state_dir, ovs_peer, tag, lacp_time="fast", timeout=40):
    """Two switch ports (labels 1, 2: chip ports 1, 3) in LAG 1 with an Open
    vSwitch bond; returns once both members collect and distribute."""
    peer, second, ovs = ovs_peer(tag)
    ovs.vsctl("set", "port", "bond0", "lacp=active", f"other_config:lacp-time={lacp_time}")
    sw = switch_factory(ports=[(1, peer.sw_if), (2, second.sw_if)])
    mac = switch_mac(state_dir)
    assert make_lag(sw, "1-2") == ""
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
               lambda out: negotiated(out, mac, [peer.host_if, second.host_if]), timeout=timeout,
               what="the bond negotiated with the switch")
    wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], timeout=20, what="one trunk of both ports")
    return sw, mac, peer, second, ovs


def test_a_cut_member_leaves_the_hardware_trunk_and_returns_through_lacp(switch_factory, state_dir, ovs_peer):
    # The ports were up when switchd started: their first link-down must
    # still reach link aggregation.
    sw, mac, peer, second, ovs = lag_with_ovs(switch_factory, state_dir, ovs_peer, "lc")
    run(["ip", "link", "set", second.sw_if, "down"])
    wait_until(lambda: trunk_members(sw), lambda t: t == [{"1"}], timeout=20, what="the cut member out of the trunk")
    run(["ip", "link", "set", second.sw_if, "up"])
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
               lambda out: negotiated(out, mac, [peer.host_if, second.host_if]), timeout=40,
               what="the member negotiated again")
    wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], timeout=20, what="the member back in the trunk")


def test_neither_member_withdraws_from_the_bond_when_one_comes_back(switch_factory, state_dir, ovs_peer):
    # tshark on the Open vSwitch side: once a port's LACPDUs say collecting
    # and distributing, none of its later ones says less, neither on the
    # member that stays nor on the one that comes back.
    sw, mac, peer, second, ovs = lag_with_ovs(switch_factory, state_dir, ovs_peer, "rj")
    caps = {name: capture(name, 15, ns=peer.ns) for name in (peer.host_if, second.host_if)}
    run(["ip", "link", "set", second.sw_if, "down"])
    wait_until(lambda: trunk_members(sw), lambda t: t == [{"1"}], timeout=20, what="the cut member out of the trunk")
    time.sleep(0.5)
    back = time.time()
    run(["ip", "link", "set", second.sw_if, "up"])
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
               lambda out: negotiated(out, mac, [peer.host_if, second.host_if]), timeout=40,
               what="the member negotiated again")
    wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], timeout=20, what="the member back in the trunk")
    for proc, _ in caps.values():
        proc.wait(timeout=60)

    def states(name, after=0.0):
        rows = dissect(caps[name][1], ["frame.time_epoch", "lacp.actor.sysid", "lacp.actor.state"])
        return [int(r[2], 16) & 0x30 == 0x30 for r in rows if r[1].lower() == mac and float(r[0]) > after]

    stayed = states(peer.host_if)
    assert stayed and all(stayed), stayed
    rejoined = states(second.host_if, after=back)
    assert True in rejoined, rejoined
    assert all(rejoined[rejoined.index(True):]), rejoined


def capture_udp(ns, ifname, port, seconds):
    """tshark on an interface of a namespace for UDP to a port; returns
    (process, capture file)."""
    path = os.path.join(tempfile.mkdtemp(prefix="swt-tshark-"), "udp.pcapng")
    cmd = ["ip", "netns", "exec", ns, "tshark", "-q", "-i", ifname, "-a", f"duration:{seconds}",
           "-f", f"udp dst port {port}", "-w", path]
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    tshark_ready(proc)
    return proc, path


def frames_in(path):
    return len([l for l in run(["tshark", "-r", path, "-T", "fields", "-e", "frame.number"]).stdout.splitlines() if l])


def test_a_member_its_partner_keeps_out_of_the_bond_carries_no_data(switch_factory, state_dir, hosts, ovs_peer):
    # User port 2 runs at 10 Mb/s, so the switch gives it an operational
    # key of its own: Open vSwitch keeps one of its two members out of the
    # bond (never in sync), and that member must not see the broadcasts
    # that the switch floods.
    h1, peer, second, ovs, sw, _ = ovs_lag_beside_host(switch_factory, state_dir, hosts, ovs_peer, "lg")
    assert sw.ctl("link 2 auto speed 10")[0]
    assert make_lag(sw, "1-2") == ""

    def gates(lines):
        off = [l.split()[-1] for l in lines if l.startswith("distribution off")]
        return trunk_members_of(lines), off

    # One member collects and distributes in a trunk of its own, the other
    # waits closed (chip ports 1 and 3).
    members, off = wait_until(lambda: gates(sw.ctl("show trunk")[1]),
                              lambda g: len(g[0]) == 1 and len(g[1]) == 1 and {*g[0][0], g[1][0]} == {"1", "3"},
                              timeout=40, what="one member distributing, the other closed")
    carrying = peer.host_if if members[0] == {"1"} else second.host_if
    closed = second.host_if if carrying == peer.host_if else peer.host_if

    # Both captures run until well after the last frame, however slowly
    # the second one started.
    caps = {name: capture_udp(peer.ns, name, 40200, 120) for name in (carrying, closed)}
    udp_send(h1, "198.51.100.255", 40200, 20)
    time.sleep(3)
    for proc, _ in caps.values():
        proc.terminate()
        proc.wait(timeout=30)
    assert frames_in(caps[carrying][1]) == 20
    assert frames_in(caps[closed][1]) == 0


def test_both_members_attach_together_with_a_slow_timeout_partner(switch_factory, state_dir, ovs_peer):
    # Open vSwitch sends every 30 s with the long timeout: both members must
    # be up well before its next LACPDU (about 4 s after LACP starts).
    lag_with_ovs(switch_factory, state_dir, ovs_peer, "ls", lacp_time="slow", timeout=20)


MARKER_SCRIPT = r"""
def marker(tid, tlv=1, length=16, term=b"\x00\x00"):
    body = bytes([2, 1, tlv, length]) + b"\x00\x07" + bytes.fromhex("525400000009") + tid.to_bytes(4, "big")
    body += b"\x00\x00" + term + bytes(90)
    return Ether(dst="01:80:c2:00:00:02", src="52:54:00:00:00:09", type=0x8809) / Raw(body)

frames = []
for i in range(20):
    frames.append(marker(1000 + i))                       # well formed
    frames.append(marker(2000 + i, length=20))             # wrong information length
    frames.append(marker(3000 + i, tlv=3))                 # unknown TLV type
    frames.append(marker(4000 + i, term=b"\x05\x02"))      # no terminator
for f in frames:
    sendp(f, iface=IFACE)
    time.sleep(0.02)
"""


def test_markers_get_whole_well_formed_responses_and_malformed_ones_none(switch_factory, state_dir, hosts):
    h = hosts("mk")
    sw = switch_factory(ports=[(1, h.sw_if)])
    mac = switch_mac(state_dir)
    wait_until(lambda: sw.ctl("show trunk")[0], what="the switch answering its control socket")
    path = os.path.join(tempfile.mkdtemp(prefix="swt-tshark-"), "cap.pcapng")
    cmd = ["ip", "netns", "exec", h.ns, "tshark", "-q", "-i", h.host_if,
           "-f", f"ether proto 0x8809 and ether src {mac}", "-w", path]
    tshark = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def responses():
        out = run(["tshark", "-r", path, "-Y", "slow.subtype == 2", "-T", "fields", "-e", "frame.len",
                   "-e", "marker.tlvType", "-e", "marker.requesterTransId"], check=False).stdout
        return [line.split("\t") for line in out.splitlines() if line]
    try:
        tshark_ready(tshark)
        h.scapy(MARKER_SCRIPT, timeout=120)
        # The responses to the 20 well-formed markers, then a second for any
        # answer to the malformed ones sent last, which should not come.
        wait_until(responses, lambda rows: len(rows) >= 20, 30, 0.5, "the 20 marker responses")
        time.sleep(1)
    finally:
        stop_processes([tshark])
    assert malformed(path) == ""
    rows = responses()
    # One response per well-formed marker, 124 bytes, with its transaction id.
    assert sorted(int(r[2], 0) for r in rows) == list(range(1000, 1020)), rows
    assert {(r[0], r[1]) for r in rows} == {("124", "0x02,0x00")}, rows


# A scripted LACP partner on the long timeout behind the wires it is given:
# it speaks only when what it would say changes or the switch's view of it
# is wrong (and every 30 s), as 802.1AX's transmit machine does. A link it
# hears a switch on is attached at once ("eager") or once the switch's
# LACPDUs name it ("named"), and collects and distributes once the switch
# says it is in sync too.
SLOW_PARTNER = r"""
import struct, sys, time
SYS = bytes.fromhex("52540000000a")
ACT, AGG, SYNC, CD = 0x01, 0x04, 0x08, 0x30
eager = sys.argv[1] == "eager"
ifaces = sys.argv[2:]
socks = {i: conf.L2socket(iface=i) for i in ifaces}
ports = {i: {"num": n + 1, "state": ACT | AGG, "heard": bytes(15), "sent": 0.0} for n, i in enumerate(ifaces)}

def mine(p):
    return struct.pack("!H6sHHHB", 0x8000, SYS, 7, 0x80, p["num"], p["state"])

def send(i):
    p = ports[i]
    body = bytes([1, 1, 1, 20]) + mine(p) + bytes(3) + bytes([2, 20]) + p["heard"] + bytes(3)
    body += bytes([3, 16]) + struct.pack("!H", 0) + bytes(12) + bytes(52)
    socks[i].send(Ether(dst="01:80:c2:00:00:02", src="52:54:00:00:00:0a", type=0x8809) / Raw(body))
    p["sent"] = time.time()

def heard(pkt):
    i = pkt.sniffed_on
    f = bytes(pkt)
    if len(f) < 60 or f[12:14] != b"\x88\x09" or f[14] != 1 or f[6:12] == SYS:
        return
    p = ports[i]
    actor, view = f[18:33], f[38:53]
    state = ACT | AGG
    if actor[14] & AGG and (eager or view[:14] == mine(p)[:14]):
        state |= SYNC
        if actor[14] & SYNC:
            state |= CD
    changed = state != p["state"] or actor != p["heard"]
    p["state"], p["heard"] = state, actor
    wrong = view[:14] != mine(p)[:14] or (view[14] ^ state) & 0x0f
    if changed or wrong:
        send(i)

print("ready", flush=True)
while True:
    sniff(iface=ifaces, prn=heard, store=False, timeout=1)
    for i, p in ports.items():
        if time.time() - p["sent"] >= 30:
            send(i)
"""

PARTNER_MAC = "52:54:00:00:00:0a"


@pytest.mark.solo
@pytest.mark.parametrize("attach", ["eager", "named"])
def test_a_member_rejoining_a_slow_partner_collects_and_distributes_at_once(switch_factory, state_dir, hosts, attach):
    h = hosts("ls")
    uid = uuid.uuid4().hex[:6]
    second = types.SimpleNamespace(sw_if=f"sls{uid}", host_if=f"hls{uid}")
    run(["ip", "link", "add", second.sw_if, "type", "veth", "peer", "name", second.host_if])
    partner = None
    try:
        run(["ip", "link", "set", second.host_if, "netns", h.ns])
        run(["ip", "link", "set", second.sw_if, "up"])
        h.exec(["ip", "link", "set", second.host_if, "up"])
        sw = switch_factory(ports=[(1, h.sw_if), (2, second.sw_if)])
        mac = switch_mac(state_dir)
        prog = "from scapy.all import *\nconf.verb = 0\n" + SLOW_PARTNER
        partner = subprocess.Popen(["ip", "netns", "exec", h.ns, "/usr/bin/python3", "-c", prog, attach, h.host_if,
                                    second.host_if], stdout=subprocess.PIPE, text=True)
        assert partner.stdout.readline().strip() == "ready"
        assert make_lag(sw, "1-2") == ""
        wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], timeout=30, what="one trunk of both ports")

        fields = ["frame.time_epoch", "lacp.actor.sysid", "lacp.actor.key", "lacp.actor.port",
                  "lacp.actor.state", "lacp.partner.sysid", "lacp.partner.key", "lacp.partner.port",
                  "lacp.partner.state"]
        for attempt in range(2):
            tshark, path = capture(second.host_if, 9, ns=h.ns)
            run(["ip", "link", "set", second.sw_if, "down"])
            wait_until(lambda: trunk_members(sw), lambda t: t == [{"1"}], timeout=20,
                       what="the cut member out of the trunk")
            time.sleep(0.5)
            back = time.time()
            run(["ip", "link", "set", second.sw_if, "up"])
            wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], timeout=20,
                       what="the member back in the trunk")
            tshark.wait(timeout=30)
            rows = [r for r in dissect(path, fields) if float(r[0]) >= back]
            ours = [r for r in rows if r[1].lower() == mac]
            theirs = [r for r in rows if r[1].lower() == PARTNER_MAC]
            seen = [(round(float(r[0]) - back, 4), "switch" if r in ours else "partner", r[4], r[8]) for r in rows]
            # No LACPDU repeats the one before it within the second: each
            # says something new, or is the periodic one (about a second
            # after the one before).
            for a, b in zip(ours, ours[1:]):
                assert a[1:] != b[1:] or float(b[0]) - float(a[0]) >= 0.85, seen
            # Collecting and distributing follows the partner's word that it
            # is in sync at once, not a second later.
            in_sync = next(float(r[0]) for r in theirs if int(r[4], 16) & 0x08)
            cd = next(float(r[0]) for r in ours if int(r[4], 16) & 0x30 == 0x30)
            assert cd - in_sync < 0.3, (attempt, cd - in_sync, seen)
    finally:
        if partner:
            partner.kill()
            partner.wait()
        run(["ip", "link", "del", second.sw_if], check=False)


def test_a_trunk_shortage_at_start_up_keeps_lacp_on_and_the_saved_setting(switch_factory, state_dir, ovs_peer):
    """LAG 1 = ports 1-4 cabled to two Open vSwitch partners (ports 1-2 and
    3-4), LAG 2 = ports 6-7 to a third: three Fast Ethernet aggregators for
    the chip's two Fast Ethernet trunks. Saved and started again, all three
    negotiate at once; the one that gets no trunk waits unselected with LACP
    still on, and a save keeps the stored LACP settings as they were."""
    peers = []
    for tag in ("la", "lb", "lc"):
        peer, second, ovs = ovs_peer(tag)
        ovs.vsctl("set", "port", "bond0", "lacp=active", "other_config:lacp-time=fast")
        peers.append((peer, second, ovs))
    wiring = [(1, peers[0][0].sw_if), (2, peers[0][1].sw_if), (3, peers[1][0].sw_if), (4, peers[1][1].sw_if),
              (6, peers[2][0].sw_if), (7, peers[2][1].sw_if)]
    sw = switch_factory(ports=wiring)
    assert make_lag(sw, "1-4") == ""
    sw.command("configuration", prompt=CONFIG)
    assert sw.command("link-aggregation addport lag 2 port 6-7", prompt=CONFIG) == ""
    sw.command("exit", prompt="Switch# ")
    wait_until(lambda: trunk_members(sw), lambda t: len(t) == 2, timeout=60, what="two trunks")
    assert sw.command("save", prompt="Switch# ") == ""
    stored = read_nvram(state_dir)["lacp"]
    assert sw.stop() == 0

    sw = switch_factory(ports=wiring)
    sw.login()
    enter_configuration_language(sw)
    wait_until(lambda: trunk_members(sw), lambda t: len(t) == 2, timeout=60, what="two trunks after the restart")
    # The aggregator left without a trunk: LACP on, its partner still heard.
    time.sleep(3)
    assert len(trunk_members(sw)) == 2
    lag = sw.command("show lag all", prompt="Switch# ")
    assert sw.command("save", prompt="Switch# ") == ""
    assert read_nvram(state_dir)["lacp"] == stored, lag
    # Whether this start had a trunk creation fail (three aggregators at
    # once) or held the third back at selection depends on timing; both
    # must keep the setting.
    seen = flash_log_has(state_dir, b"Criacao de grupo de troncos falhou")
    print("a trunk creation failed at start-up: %s\n%s" % (seen, lag))


def flash_log_has(state_dir, text):
    flash = os.path.join(state_dir, "flash")
    return any(text in open(os.path.join(flash, n), "rb").read() for n in os.listdir(flash))


FAILED_CREATION = "Criacao de grupo de troncos falhou"


def without_events(text):
    """A command's output without the event lines the console shows."""
    return "\n".join(line for line in text.split("\n") if not line.lstrip().startswith("*** "))


def test_a_trunk_creation_that_fails_at_start_up_keeps_lacp_on_and_the_saved_setting(switch_factory, state_dir,
                                                                                    ovs_peer):
    """The chip refuses the trunk creations of a start-up (a fault of the
    simulated kit, armed before the firmware starts): the LAG's ports keep
    LACP on and wait, a save keeps the stored setting, and once the chip
    creates trunks again the ports join without anyone's help."""
    sw, mac, peer, second, ovs = lag_with_ovs(switch_factory, state_dir, ovs_peer, "lf")
    assert sw.command("save", prompt="Switch# ") == ""
    stored = read_nvram(state_dir)["lacp"]
    lag = sw.command("show lag all", prompt="Switch# ")
    assert sw.stop() == 0

    sw = switch_factory(ports=[(1, peer.sw_if), (2, second.sw_if)], boot=False)
    assert sw.ctl("fault trunk-create 1000", timeout=30)[0]
    sw.wait_for(BOOT_DONE, 60)
    if FAILED_CREATION not in sw.console.before:
        sw.wait_for(FAILED_CREATION, 60)
    assert trunk_members(sw) == []
    sw.send_line("")  # the login prompt again: the first went by with the start's output
    sw.login()
    enter_configuration_language(sw)
    # LACP still on both ports, waiting: the LAG shows as before, and the
    # partner still hears LACPDUs from both.
    assert without_events(sw.command("show lag all", prompt="Switch# ")) == lag
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
               lambda out: all(f"partner sys_id: {mac}" in members(out).get(n, "")
                               for n in (peer.host_if, second.host_if)),
               timeout=20, what="the switch's LACPDUs on both members")
    assert without_events(sw.command("save", prompt="Switch# ")) == ""
    assert read_nvram(state_dir)["lacp"] == stored
    assert trunk_members(sw) == []

    # The chip creates trunks again: the ports join at their next LACPDU.
    assert sw.ctl("fault trunk-create 0")[0]
    wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], timeout=30, what="the LAG's trunk")
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
               lambda out: negotiated(out, mac, [peer.host_if, second.host_if]), timeout=40,
               what="the bond negotiated with the switch")
    assert without_events(sw.command("save", prompt="Switch# ")) == ""
    assert read_nvram(state_dir)["lacp"] == stored
    assert sw.stop() == 0

    # And the next start aggregates as before.
    sw = switch_factory(ports=[(1, peer.sw_if), (2, second.sw_if)])
    wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], timeout=60, what="the LAG's trunk after a restart")
