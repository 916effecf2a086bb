"""MSTP against real peers over real wires: three switchd in one region in a
ring, a bridge of another region, Open vSwitch's RSTP at a region boundary,
tshark's dissection of the MST BPDUs, and the settings across a restart."""

import hashlib
import hmac
import os
import re
import subprocess
import struct
import tempfile
import threading
import time

from conftest import ping, read_nvram, run, tshark_ready, wait_until
from test_rstp import (bpdus_in, capture_bpdus, configure, host_addr, longest_ping_gap,  # noqa: F401
                       ovs_factory, port_states, show, two_port_namespace, wires)
from test_vlan import running_config

REGION = ("spanning-tree forceversion 8021s", "vlan add number 10", "vlan add number 20",
          "spanning-tree configuration name lab", "spanning-tree configuration revision 3",
          "spanning-tree mst instance add vlan 10 mstpid 1", "spanning-tree mst instance add vlan 20 mstpid 2")


def roles(sw, msti):
    """{port: (role, state)} of an MST instance, from the console."""
    out = show(sw, f"show spanning-tree mst instance {msti} all")
    rows = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 8 and f[0] == str(msti):
            rows[f[1]] = (f[7], f[6])
    return rows


def diag(sw, line):
    """Runs the "mstp" diagnostic command in the kit's shell (entered from
    the console on the first call; the test uses no CLI command after)."""
    if not getattr(sw, "in_kit_shell", False):
        sw.send_line("exit")
        sw.wait_for("COMMAND> ")
        sw.send_line("bcm")
        sw.wait_for("BCM.0> ")
        sw.in_kit_shell = True
    return sw.command(line, prompt="BCM.0> ")


def digest(sw):
    out = diag(sw, "mstp showregi")
    return re.search(r"config digest: 0x([0-9A-F]{32})", out).group(1)


def test_three_switches_in_one_region(switch_factory, wires, state_dir):
    ab, bc, ca = wires.pair("ab"), wires.pair("bc"), wires.pair("ca")
    a = switch_factory(ports=[(1, ab[0]), (2, ca[1])])
    b = switch_factory(ports=[(1, ab[1]), (2, bc[0])], state=tempfile.mkdtemp(prefix="switchd-state-"))
    c = switch_factory(ports=[(1, bc[1]), (2, ca[0])], state=tempfile.mkdtemp(prefix="switchd-state-"))
    # CIST root a; MSTI 1 root b; MSTI 2 root c (MSTI priorities start at
    # 4096).
    configure(a, *REGION, "spanning-tree mst bridgepri 0 4096")
    configure(b, *REGION, "spanning-tree mst bridgepri 1 0")
    configure(c, *REGION, "spanning-tree mst bridgepri 2 0")

    # Each instance blocks one port of the ring, each a different one.
    def blocked(msti):
        out = {}
        for name, sw in (("a", a), ("b", b), ("c", c)):
            for port, (role, state) in roles(sw, msti).items():
                if port in ("1", "2") and state != "Forwarding":
                    out[name + port] = role
        return out

    # Each tree blocks one port of the link that does not touch its root;
    # which end depends on the switches' MAC addresses.
    want = {0: ("b2", "c1"), 1: ("c2", "a2"), 2: ("a1", "b1")}
    for msti, ends in want.items():
        wait_until(lambda m=msti: blocked(m), lambda got, e=ends: len(got) == 1 and list(got)[0] in e and
                   list(got.values()) == ["Alternate"], 40, 1.0, f"MSTI {msti} blocking")
    assert roles(b, 0)["1"][0] == "Root"
    assert roles(a, 1)["1"][0] == "Root" and roles(a, 2)["2"][0] == "Root"
    summary = show(a, "show spanning-tree mst summary")
    assert "VLAN numbers    :\t 10, \n" in summary, summary
    # One region: equal digests. The regional roots send MaxHops (7); one
    # hop on, the received information keeps 6.
    d = {digest(sw) for sw in (a, b, c)}
    assert len(d) == 1, d
    pp = diag(b, "mstp showpp 1 0")
    assert "Root port" in pp, pp


def test_other_region_makes_boundary_ports(switch_factory, wires):
    ab = wires.pair("rg")
    a = switch_factory(ports=[(1, ab[0])])
    b = switch_factory(ports=[(1, ab[1])], state=tempfile.mkdtemp(prefix="switchd-state-"))
    configure(a, *REGION, "spanning-tree mst bridgepri 0 4096")
    configure(b, *REGION[:3], "spanning-tree configuration name other",
              "spanning-tree mst instance add vlan 10 mstpid 1")
    # b's port towards a is the CIST root port and, at the boundary, the
    # Master port of its MSTI.
    wait_until(lambda: roles(b, 1).get("1"), lambda r: r == ("Master", "Forwarding"), 40, 1.0, "a Master port")
    assert roles(b, 0)["1"][0] == "Root"


def test_open_vswitch_rstp_at_the_boundary(switch_factory, hosts, ovs_factory):
    o, _ = two_port_namespace(hosts, "mo")
    ovs = ovs_factory(o.ns)
    ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
              "other_config:rstp-priority=4096")
    ovs.vsctl("add-port", "br0", o.host_if)
    o.exec(["ip", "link", "set", "br0", "up"])
    sw = switch_factory(ports=[(1, o.sw_if)])
    configure(sw, *REGION)
    # Both agree that Open vSwitch (4096) is the CIST root; the switch's
    # port towards it is its root port, speaking RST BPDUs.
    wait_until(lambda: roles(sw, 0).get("1"), lambda r: r == ("Root", "Forwarding"), 40, 1.0, "the root port")
    shown = ovs.appctl("rstp/show", "br0").stdout
    assert "This bridge is the root" in shown, shown
    out = diag(sw, "mstp showbp 0")
    assert "Designated root priority: 4096" in out, out


def test_tshark_dissects_the_mst_bpdus(switch_factory, hosts):
    h = hosts("mt")
    sw = switch_factory(ports=[(4, h.sw_if)])
    configure(sw, *REGION)
    path = capture_bpdus(h, 5)
    try:
        fields = ("frame.len", "stp.version", "mstp.config_name", "mstp.config_digest", "mstp.version_3_length",
                  "mstp.msti.msti_id", "mstp.msti.remaining_hops", "mstp.cist_remaining_hops")
        cmd = ["tshark", "-r", path, "-T", "fields", "-E", "separator=|", "-E", "occurrence=a"]
        for f in fields:
            cmd += ["-e", f]
        out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=120).stdout
        verbose = subprocess.run(["tshark", "-r", path, "-V"], check=True, capture_output=True, text=True,
                                 timeout=120).stdout
    finally:
        os.unlink(path)
    rows = [dict(zip(fields, line.split("|"))) for line in out.splitlines() if line]
    assert rows, "no BPDU captured"
    assert "Malformed" not in verbose and "Expert Info (Error" not in verbose, verbose
    for r in rows:
        # 17 header bytes and 102 + 2 x 16 BPDU bytes.
        assert r["frame.len"] == str(17 + 134), r
        assert r["stp.version"] == "3", r
        assert r["mstp.config_name"] == "lab", r
        assert r["mstp.version_3_length"] == "96", r
        assert len(r["mstp.config_digest"].replace(":", "")) == 32, r
        assert r["mstp.msti.msti_id"] == "1,2", r
        assert r["mstp.msti.remaining_hops"] == "7,7", r
        assert r["mstp.cist_remaining_hops"] == "7", r


def test_settings_survive_a_restart(switch_factory):
    sw = switch_factory()
    configure(sw, *REGION, "spanning-tree max-hops 12", "spanning-tree mst bridgepri 1 8192",
              "spanning-tree mst cost 2 5000 ports 3-4", "spanning-tree mst priority 0 64 ports 5",
              "spanning-tree port edge enable ports 6")
    before = running_config(sw)
    assert show(sw, "save") == ""
    sw.stop()
    again = switch_factory()
    again.login()
    again.send_line("enable")
    again.login(prompt="Switch# ")
    config = running_config(again)
    for line in ("spanning-tree forceversion 8021s\n", "spanning-tree configuration name lab\n",
                 "spanning-tree configuration revision 3\n", "spanning-tree max-hops 12\n",
                 "spanning-tree mst instance add vlan 10 mstpid 1\n", "spanning-tree mst instance add vlan 20 mstpid 2\n",
                 "spanning-tree mst bridgepri 1 8192\n", "spanning-tree mst cost 2 5000 ports 3-4\n",
                 "spanning-tree mst priority 0 64 ports 5\n", "spanning-tree port edge enable ports 6\n"):
        assert line in before, before
        assert line in config, config


def test_bad_vlan_lists_and_instances(switch_factory):
    sw = switch_factory()
    out = configure(sw, "spanning-tree forceversion 8021s",
                    "spanning-tree mst instance add vlan 1,,2 mstpid 5",
                    "spanning-tree mst instance add vlan 1 -5 mstpid 5",
                    "spanning-tree mst instance add vlan 1;2 mstpid 5",
                    "spanning-tree mst instance add vlan 7 mstpid 5",
                    "spanning-tree mst priority 0 100 ports 1")
    assert "Error, please double check VLAN list!" in out, out
    # "1 -5" is two words for the command line: refused before the handler.
    assert "% Error: Invalid command input" in out, out
    assert "Sorry, only numbers, ',' and '-' are allowed in VLAN list!" in out, out
    assert "Warning :  Vlan id 7 is not existed !" in out, out
    assert "Warning  : priority must be multiple of 16!" in out, out
    summary = show(sw, "show spanning-tree mst summary")
    assert summary.count("Instance        :") == 1, summary


# ---- crafted BPDUs from a plain host (scapy) -----------------------------------------

# An RST BPDU (802.1D-2004 9.3.3) from a bridge claiming to be the root with
# the given priority: Designated role, learning and forwarding, times 20/2/15 s.
SEND_BPDUS = """
import struct, time
def bpdu(version, priority, mac):
    ident = struct.pack('!H', priority) + bytes.fromhex(mac.replace(':', ''))
    return (struct.pack('!HBBB', 0, version, 2, 0x3C) + ident + struct.pack('!I', 0) + ident +
            struct.pack('!HHHHH', 0x8001, 0, 20 << 8, 2 << 8, 15 << 8) + b'\\x00')
def frame(llc, payload):
    return Dot3(dst='01:80:c2:00:00:00', src=MAC) / LLC(dsap=llc[0], ssap=llc[1], ctrl=llc[2]) / Raw(payload)
end = time.time() + SECONDS
while time.time() < end:
    sendp(FRAMES, iface=IFACE)
    time.sleep(1)
"""


def send_bpdus(host, frames, seconds):
    """Sends the frames (a scapy expression over frame() and bpdu()) from the
    host once a second for the given time; returns the running process."""
    script = f"MAC = '02:5c:00:00:00:01'\nSECONDS = {seconds}\n" + SEND_BPDUS.replace("FRAMES", frames)
    return subprocess.Popen(host._scapy_command(script), stdout=subprocess.DEVNULL)


def cist_root_priority(sw):
    return int(re.search(r"Designated root priority: (\d+)", diag(sw, "mstp showbp 0")).group(1))


def test_crafted_bpdus_wrong_llc_and_later_versions(switch_factory, hosts):
    h = hosts("mc")
    sw = switch_factory(ports=[(1, h.sw_if)])
    configure(sw, *REGION)
    # Ports without a link discard in the chip from the start.
    states = port_states(sw)
    assert states["2"] == states["G1"] == "block", states
    assert cist_root_priority(sw) == 32768
    # Superior BPDUs behind an LLC header that is not the spanning tree's
    # (SNAP, another DSAP, another control) are no BPDUs: the root stays.
    bad = ("[frame(l, bpdu(2, 0, '02:5c:00:00:00:01')) for l in "
           "((0xAA, 0xAA, 0x03), (0x43, 0x42, 0x03), (0x42, 0x42, 0x13))]")
    send_bpdus(h, bad, 6).wait(timeout=60)
    assert cist_root_priority(sw) == 32768
    # A BPDU of a later protocol version (4) is read by its length, as an
    # RST BPDU here (802.1Q 14.4): its root is taken.
    later = send_bpdus(h, "frame((0x42, 0x42, 0x03), bpdu(4, 4096, '02:5c:00:00:00:01'))", 30)
    try:
        wait_until(lambda: cist_root_priority(sw), lambda p: p == 4096, 20, 1.0, "the version 4 BPDU's root")
    finally:
        later.kill()
        later.wait(timeout=30)


# ---- a Linux kernel bridge running 802.1D STP as the root ------------------------------

def test_kernel_bridge_root_topology_change_ends(switch_factory, hosts):
    k = hosts("mk")
    sw = switch_factory(ports=[(1, k.sw_if)])
    configure(sw, *REGION)
    # The kernel bridge is the root (4096); its second port is a wire that
    # stays inside its namespace, to make a topology change of its own.
    k.exec(["ip", "link", "add", "br0", "type", "bridge", "stp_state", "1", "priority", "4096",
            "forward_delay", "400", "hello_time", "200", "max_age", "600"])
    k.exec(["ip", "link", "add", "kx0", "type", "veth", "peer", "name", "kx1"])
    for ifname in (k.host_if, "kx0"):
        k.exec(["ip", "link", "set", ifname, "master", "br0"])
    for ifname in ("kx0", "kx1", "br0"):
        k.exec(["ip", "link", "set", ifname, "up"])

    def kernel(name):
        return k.exec(["cat", f"/sys/class/net/br0/bridge/{name}"]).stdout.strip()

    wait_until(lambda: roles(sw, 0).get("1"), lambda r: r == ("Root", "Forwarding"), 40, 1.0, "the root port")
    assert cist_root_priority(sw) == 4096
    # Both kernel ports forwarding: the change their forwarding made is the
    # kernel's first one.
    wait_until(lambda: re.findall(r"state (\w+)", k.exec(["bridge", "link", "show"]).stdout),
               lambda st: st == ["forwarding", "forwarding"], 40, 0.5, "both kernel ports forwarding")

    def change_ends():
        # The kernel's change period (Max Age + Forward Delay, 10 s) ends,
        # and nothing from the switch starts it again for a while.
        wait_until(lambda: kernel("topology_change"), lambda v: v == "0", 60, 0.5, "the kernel's change ended")
        for _ in range(12):
            assert kernel("topology_change") == "0", "the switch restarted the root's topology change"
            time.sleep(1)

    change_ends()
    # A change on the kernel's side (kx0 comes back and forwards again after
    # 2 x 4 s): its TC flag reaches the switch, which propagates it but
    # answers no TCN, so the change ends again.
    k.exec(["ip", "link", "set", "kx1", "down"])
    time.sleep(1)
    k.exec(["ip", "link", "set", "kx1", "up"])
    wait_until(lambda: kernel("topology_change"), lambda v: v == "1", 30, 0.5, "the kernel's own change")
    change_ends()


def test_a_kernel_bridge_that_gives_up_the_root_never_takes_its_old_name_back(switch_factory, hosts, wires):
    """A kernel bridge K, the root, on a's and b's port 2; a and b, one
    region, joined by port 1. K goes from priority 0 to 61440, worse than the
    region: a and b hear it under its new priority and never offer its old
    name back, which K would take (it takes the best root it hears, even one
    with its own address) and relay round itself and the region until its
    message age ran out, its port to the region learning meanwhile."""
    k, k2 = two_port_namespace(hosts, "kg")
    ab = wires.pair("ab")
    a = switch_factory(ports=[(1, ab[0]), (2, k.sw_if)])
    b = switch_factory(ports=[(1, ab[1]), (2, k2.sw_if)], state=tempfile.mkdtemp(prefix="switchd-state-"))
    for sw in (a, b):
        configure(sw, *REGION, "spanning-tree max-age 6", "spanning-tree forward-time 4")
    k.exec(["ip", "link", "add", "br0", "type", "bridge", "stp_state", "1", "priority", "0",
            "forward_delay", "400", "hello_time", "200", "max_age", "600"])
    for ifname in (k.host_if, k2.host_if):
        k.exec(["ip", "link", "set", ifname, "master", "br0"])
    k.exec(["ip", "link", "set", "br0", "up"])
    k_mac = k.exec(["cat", "/sys/class/net/br0/address"]).stdout.strip().replace(":", "")

    def kernel_root():
        return k.exec(["cat", "/sys/class/net/br0/bridge/root_id"]).stdout.strip()

    for sw in (a, b):
        wait_until(lambda: cist_root_priority(sw), lambda p: p == 0, 40, 0.5, "K the root of the region")
    capture = tempfile.NamedTemporaryFile(prefix="mstp-kg-", suffix=".pcap", delete=False).name
    dumps = [subprocess.Popen(["ip", "netns", "exec", k.ns, "tcpdump", "--immediate-mode", "-q", "-U", "-Q", "out",
                               "-i", ifname, "-w", f"{capture}.{i}", "ether dst 01:80:c2:00:00:00"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
             for i, ifname in enumerate((k.host_if, k2.host_if))]
    try:
        for d in dumps:
            tshark_ready(d, says="listening on")
        k.exec(["ip", "link", "set", "br0", "type", "bridge", "priority", "61440"])
        # The region (a, priority 32768 and the lower address) is K's root,
        # and stays so for two max ages.
        wait_until(kernel_root, lambda r: r.startswith("8000."), 30, 0.1, "the region as K's root")
        for _ in range(120):
            root = kernel_root()
            assert root.startswith("8000."), root
            time.sleep(0.1)
    finally:
        for d in dumps:
            d.terminate()
            d.wait()
    old_name = bytes.fromhex("0000" + k_mac)
    relayed = []
    for i in range(2):
        given_up = False
        for src, bpdu in bpdus_in(f"{capture}.{i}"):
            if len(bpdu) < 35 or bpdu[3] != 0:
                continue
            given_up = given_up or bpdu[17:19] == b"\xf0\x00"
            if given_up and bpdu[5:13] == old_name:
                relayed.append((i, bpdu[5:35].hex()))
        os.unlink(f"{capture}.{i}")
    assert relayed == [], relayed


# ---- a restored link -------------------------------------------------------------------

def test_restored_link_agrees_at_once(switch_factory, hosts, wires, state_dir):
    w1, w2 = wires.pair("m1"), wires.pair("m2")
    ha, hb = hosts("ma"), hosts("mb")
    host_addr(ha, "198.51.100.1/24")
    host_addr(hb, "198.51.100.2/24")
    s1 = switch_factory(ports=[(1, w1[0]), (2, w2[0]), (3, ha.sw_if)])
    s2 = switch_factory(ports=[(1, w1[1]), (2, w2[1]), (3, hb.sw_if)], state=tempfile.mkdtemp(prefix="switchd-state-"))
    configure(s1, *REGION, "spanning-tree mst bridgepri 0 4096", "spanning-tree port edge enable ports 3")
    configure(s2, *REGION, "spanning-tree port edge enable ports 3")
    # s1 is the root; s2's root port is port 1, port 2 its alternate.
    wait_until(lambda: roles(s2, 0), lambda r: r.get("1") == ("Root", "Forwarding") and
               r.get("2", ("", ""))[0] == "Alternate", 40, 1.0, "s2's root and alternate ports")
    wait_until(lambda: ping(ha, "198.51.100.2", 1), lambda r: r.returncode == 0, 15, 0.3, "an answer across")
    run(["ip", "link", "set", w1[0], "down"])
    wait_until(lambda: roles(s2, 0).get("2"), lambda r: r == ("Root", "Forwarding"), 20, 0.5, "the alternate taking over")
    wait_until(lambda: ping(ha, "198.51.100.2", 1), lambda r: r.returncode == 0, 15, 0.3, "an answer over port 2")
    # The link comes back and is the better one again: s1's designated port
    # proposes and s2 agrees at once, not at the next hello (2 s).
    gap = longest_ping_gap(ha, "198.51.100.2", lambda: run(["ip", "link", "set", w1[0], "up"]), seconds=6)
    wait_until(lambda: roles(s2, 0), lambda r: r.get("1") == ("Root", "Forwarding") and
               r.get("2", ("", ""))[0] == "Alternate", 20, 0.5, "port 1 the root port again")
    assert gap <= 1.0, gap


def test_alternate_port_agrees_with_open_vswitch(switch_factory, hosts, ovs_factory):
    o, o2 = two_port_namespace(hosts, "ma")
    ovs = ovs_factory(o.ns)
    # Open vSwitch is the root with a long forward delay (twice it is 60 s).
    ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
              "other_config:rstp-priority=4096", "other_config:rstp-max-age=40",
              "other_config:rstp-forward-delay=30")
    ovs.vsctl("add-port", "br0", o.host_if, "--", "add-port", "br0", o2.host_if)
    o.exec(["ip", "link", "set", "br0", "up"])
    sw = switch_factory(ports=[(1, o.sw_if), (2, o2.sw_if)])
    configure(sw, *REGION)
    # One switch port is the root port, the other the alternate (which one
    # follows Open vSwitch's port numbers). The alternate answers the
    # designated port's proposal with an agreement, so that port forwards
    # long before its forward delay runs out.
    r = wait_until(lambda: roles(sw, 0), lambda r: sorted((r.get("1", ("", ""))[0], r.get("2", ("", ""))[0])) ==
                   ["Alternate", "Root"], 40, 1.0, "the switch's root and alternate ports")
    alternate = "1" if r["1"][0] == "Alternate" else "2"
    wait_until(lambda: ovs.appctl("rstp/show", "br0").stdout, lambda s: s.count("Forwarding") == 2, 90, 0.5,
               "both Open vSwitch ports forwarding")
    # The alternate's link goes down and comes back: it is the alternate at
    # once, and Open vSwitch's port proposes again.
    wire = o.sw_if if alternate == "1" else o2.sw_if
    run(["ip", "link", "set", wire, "down"])
    wait_until(lambda: roles(sw, 0).get(alternate), lambda r: r[0] == "Disabled", 20, 0.5, "the link down")
    run(["ip", "link", "set", wire, "up"])
    shown = wait_until(lambda: ovs.appctl("rstp/show", "br0").stdout, lambda s: s.count("Forwarding") == 2, 30, 0.5,
                       "both Open vSwitch ports forwarding again")
    assert shown.count("Designated") == 2, shown
    assert roles(sw, 0)[alternate] == ("Alternate", "Discarding")


# ---- information without hops left ----------------------------------------------------

SENDER_MAC = "52:54:00:00:00:33"


def mst_bpdu(name, revision, digest_hex, hops):
    """A frame with an MST BPDU (802.1Q 14.3) of a bridge of the region that
    calls itself the CIST root (priority 4096), designated on its port 1,
    with the CIST remaining hops given and no MSTI messages."""
    me = struct.pack("!H", 0x1000) + bytes.fromhex(SENDER_MAC.replace(":", ""))
    bpdu = struct.pack("!HBBB", 0, 3, 2, 0x3C) + me + struct.pack("!I", 0) + me + struct.pack("!H", 0x8001)
    bpdu += struct.pack("!HHHH", 0, 20 * 256, 2 * 256, 15 * 256) + bytes([0]) + struct.pack("!H", 64)
    bpdu += bytes([0]) + name.encode().ljust(32, b"\0") + struct.pack("!H", revision) + bytes.fromhex(digest_hex)
    bpdu += struct.pack("!I", 0) + me + bytes([hops])
    assert len(bpdu) == 102
    header = bytes.fromhex("0180c2000000") + bytes.fromhex(SENDER_MAC.replace(":", ""))
    return header + struct.pack("!H", len(bpdu) + 3) + b"\x42\x42\x03" + bpdu


# Sends the frame `hello` every 2 s until a line comes on stdin, then the
# frame `last` once, and says when.
HELLO_THEN_LAST = r"""
import sys, threading
s = conf.L2socket(iface=IFACE)
told = threading.Event()
threading.Thread(target=lambda: (sys.stdin.readline(), told.set()), daemon=True).start()
print("ready", flush=True)
while not told.is_set():
    s.send(Raw(hello))
    told.wait(2)
s.send(Raw(last))
print("sent %.6f" % time.time(), flush=True)
sys.stdin.readline()
"""

# Prints each BPDU the host receives, with its time, as it comes.
BPDU_LISTENER = r"""
import sys
def show(p):
    print("%.6f %s" % (p.time, bytes(p).hex()), flush=True)
sniff(iface=IFACE, filter="ether dst 01:80:c2:00:00:00", prn=show, store=False,
      started_callback=lambda: print("ready", flush=True))
"""


def test_information_without_hops_left_ages_at_once(switch_factory, hosts, state_dir):
    """A same-region bridge is the CIST root through port 3; its last MST
    BPDU has no CIST hops left, then it falls silent. The switch drops that
    BPDU and its information ages then: it is its own root again within
    the information's age (3 hellos), and says so on port 4."""
    h3, h4 = hosts("mz"), hosts("mw")
    sw = switch_factory(ports=[(3, h3.sw_if), (4, h4.sw_if)])
    configure(sw, *REGION)
    own = "8000" + re.sub(r"[^0-9a-f]", "", read_nvram(state_dir)["et1macaddr"].lower())
    # The configuration digest of REGION (802.1Q 13.7): HMAC-MD5 of the MSTI
    # of each VID, with the standard's key.
    table = bytearray(2 * 4096)
    table[2 * 10 + 1], table[2 * 20 + 1] = 1, 2
    region = hmac.new(bytes.fromhex("13AC06A62E47FD51F95D2BA243CD0346"), bytes(table), hashlib.md5).hexdigest()
    frames = f"hello = {mst_bpdu('lab', 3, region, 20)!r}\nlast = {mst_bpdu('lab', 3, region, 0)!r}\n"
    sender = h3.scapy_start(frames + HELLO_THEN_LAST, stdin=subprocess.PIPE)
    listener = h4.scapy_start(BPDU_LISTENER)
    heard = []
    try:
        assert sender.stdout.readline().strip() == "ready"
        assert listener.stdout.readline().strip() == "ready"
        threading.Thread(target=lambda: [heard.append(line.split()) for line in listener.stdout], daemon=True).start()

        def named(after):
            """(root, CIST hops) of the MST BPDUs port 4 sent after a time."""
            out = []
            for stamp, frame in list(heard):
                bpdu = bytes.fromhex(frame)[17:]
                if float(stamp) > after and len(bpdu) >= 102 and bpdu[2] == 3:
                    out.append((bpdu[5:13].hex(), bpdu[101]))
            return out

        # The sender is the root through port 3, and port 4 hands its
        # information on with one hop less.
        wait_until(lambda: roles(sw, 0).get("3", ("", ""))[0], lambda r: r == "Root", 40, 0.5, "port 3 the root port")
        dead = "1000" + SENDER_MAC.replace(":", "")
        wait_until(lambda: named(0), lambda n: (dead, 19) in n, 20, 0.2, "the sender's information on port 4")
        sender.stdin.write("last\n")
        sender.stdin.flush()
        sent = float(sender.stdout.readline().split()[1])
        wait_until(lambda: roles(sw, 0).get("3", ("", ""))[0], lambda r: r == "Designated", 6, 0.1,
                   "port 3 no more the root port within 3 hellos")
        print("root port gone %.2f s after the BPDU without hops" % (time.time() - sent))
        # Out of port 4 the switch names itself the CIST root again, with its
        # own hops.
        wait_until(lambda: named(sent), lambda n: n and n[-1][0] == own and n[-1][1] != 19, 10, 0.2,
                   "a BPDU on port 4 naming the switch the root")
    finally:
        for p in (sender, listener):
            p.kill()
            p.wait()
