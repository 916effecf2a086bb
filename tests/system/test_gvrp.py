"""GVRP between two switchd and scapy peers: a host behind switch A declares
VLAN 20, A registers it and declares it to switch B, tagged frames cross
both switches once a host behind B declares it too, and the registrations
lapse after the leave timers once the first host goes silent. The peers'
PDUs are built here from the GARP and GVRP frame layout (802.3 length, LLC
42 42 03, protocol id 1, one message of attribute type 1), not by the
switch's codec; tshark dissects what the switches send."""

import os
import re
import subprocess
import tempfile
import time
import uuid

import pytest

from conftest import run, tshark_ready, wait_ping, wait_until
from test_rstp import CONFIG, Wires, configure
from test_vlan import running_config

GVRP_MAC = "01:80:c2:00:00:21"
# GARP attribute events.
LEAVE_ALL, JOIN_EMPTY, JOIN_IN, LEAVE_EMPTY = 0, 1, 2, 3


@pytest.fixture
def wires():
    w = Wires()
    yield w
    w.destroy()


def peer_script(declare_seconds, vid, mac, leave_all=True):
    """A scapy GVRP participant: JoinIn for the VLAN every half second for
    the given time (None: until a line comes on its input), then
    (optionally) a LeaveAll, then silence."""
    return f"""
import select, struct, sys, time
def pdu(attrs):
    body = b''.join(struct.pack('!BBH', 4, ev, v) if ev else struct.pack('!BB', 2, 0) for ev, v in attrs)
    # protocol id, message (attribute type, attribute list, end mark), end mark
    return struct.pack('!H', 1) + b'\\x01' + body + b'\\x00' + b'\\x00'
def frame(attrs):
    p = pdu(attrs)
    f = Dot3(dst={GVRP_MAC!r}, src={mac!r}, len=3 + len(p)) / LLC(dsap=0x42, ssap=0x42, ctrl=3) / Raw(p)
    return f / Padding(b'\\x00' * max(0, 60 - len(f)))
seconds = {declare_seconds!r}
end = None if seconds is None else time.time() + seconds
print('started', flush=True)
while (time.time() < end) if end is not None else not select.select([sys.stdin], [], [], 0)[0]:
    sendp(frame([({JOIN_IN}, {vid})]), iface=IFACE)
    time.sleep(0.5)
if {leave_all!r}:
    sendp(frame([({LEAVE_ALL}, 0)]), iface=IFACE)
print('done', flush=True)
"""


def port_status(sw, port):
    return configure(sw, f"gvrp port_status {port}", first=False)


def wait_status(sw, port, present, timeout):
    line = f"Port {port} belongs to VLAN 20(dynamic)"
    wait_until(lambda: port_status(sw, port), lambda out: (line in out) == present, timeout, 0.5,
               f"{line!r} {'shown' if present else 'gone'}")


def start_capture(ifname, ns=None):
    path = tempfile.NamedTemporaryFile(prefix="gvrp-ts-", suffix=".pcap", delete=False).name
    cmd = ["tcpdump", "--immediate-mode", "-q", "-U", "-i", ifname, "-w", path, f"ether dst {GVRP_MAC}"]
    if ns:
        cmd = ["ip", "netns", "exec", ns] + cmd
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return tshark_ready(proc, says="listening on"), path


def stop_capture(proc):
    proc.terminate()
    proc.wait(timeout=10)


def tshark_gvrp(path):
    verbose = subprocess.run(["tshark", "-r", path, "-V"], check=True, capture_output=True, text=True,
                             timeout=120).stdout
    sources = subprocess.run(["tshark", "-r", path, "-T", "fields", "-e", "eth.src"], check=True,
                             capture_output=True, text=True, timeout=120).stdout.split()
    return verbose, sources


def test_two_switches_register_propagate_and_lapse(switch_factory, hosts, wires, state_dir):
    link = wires.pair("gv")
    ha, hb = hosts("ga"), hosts("gb")
    for h in (ha, hb):
        h.exec(["ethtool", "-K", h.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)
    a = switch_factory(ports=[(1, link[0]), (3, ha.sw_if)])
    b = switch_factory(ports=[(1, link[1]), (3, hb.sw_if)], state=tempfile.mkdtemp(prefix="switchd-state-"))
    captures = [start_capture(ha.host_if, ha.ns), start_capture(link[0])]
    try:
        for sw in (a, b):
            out = configure(sw, "gvrp port_enable 1,3")
            assert "Warning  : GVRP has disabled!." in out
            configure(sw, "gvrp enable", "gvrp port_enable 1,3", first=False)

        # A registers VLAN 20 on port 3 and declares it to B on port 1.
        mac_a = "02:00:5e:10:00:01"
        # Each peer declares until told to stop: on a busy machine the scapy
        # processes below take many seconds to start.
        peer_a = ha.scapy_start(peer_script(None, 20, mac_a), stdin=subprocess.PIPE)
        assert peer_a.stdout.readline().strip() == "started"
        wait_status(a, 3, True, 10)
        wait_status(b, 1, True, 10)
        assert "Port 1 belongs to VLAN 20" not in port_status(a, 1)
        ok, lines = a.ctl("show vlan")
        assert ok, lines

        # A host behind B declares VLAN 20 too: tagged frames cross both switches.
        peer_b = hb.scapy_start(peer_script(None, 20, "02:00:5e:10:00:02", leave_all=False), stdin=subprocess.PIPE)
        assert peer_b.stdout.readline().strip() == "started"
        wait_status(b, 3, True, 10)
        wait_status(a, 1, True, 10)
        sniff = hb.scapy_start(
            # The sender is a scapy process of its own, slow to start on a
            # busy machine: the sniffer is told when it has sent, then waits
            # for the probe up to 10 s, then a little more for a copy that
            # should not come.
            "import sys, time\nfound = []\n"
            "t = AsyncSniffer(iface=IFACE, store=False, lfilter=lambda p: b'gvrp-vlan20-probe' in bytes(p),\n"
            "                 prn=lambda p: found.append(p[Dot1Q].vlan if Dot1Q in p else 0))\n"
            "t.start(); time.sleep(1.0); print('ready', flush=True)\n"
            "sys.stdin.readline()\n"
            "end = time.time() + 10\nwhile not found and time.time() < end: time.sleep(0.1)\n"
            "time.sleep(1.0); t.stop()\nprint('TAGS', found)\n", stdin=subprocess.PIPE)
        assert sniff.stdout.readline().strip() == "ready"
        ha.scapy("sendp(Ether(src='02:00:5e:10:00:01', dst='ff:ff:ff:ff:ff:ff')/Dot1Q(vlan=20)/"
                 "IP(src='198.51.100.1', dst='198.51.100.255')/UDP(sport=9, dport=9)/Raw(b'gvrp-vlan20-probe'),"
                 " iface=IFACE)")
        out, _ = sniff.communicate(input="sent\n", timeout=60)
        assert re.search(r"TAGS \[20\]", out), out

        # Host A sends a LeaveAll and goes silent: its registration lapses on
        # A after the leave timers, and A withdraws its declaration from B.
        peer_a.communicate(input="stop\n", timeout=60)
        wait_status(a, 3, False, 15)
        peer_b.communicate(input="stop\n", timeout=60)
        wait_status(b, 1, False, 15)
    finally:
        for proc, _ in captures:
            stop_capture(proc)
    try:
        for (_, path), who in zip(captures, ("host side of A", "link A-B")):
            verbose, sources = tshark_gvrp(path)
            assert "GARP VLAN Registration Protocol" in verbose, who
            assert "Malformed" not in verbose and "Expert Info (Error" not in verbose, verbose
            # Frames from the switches themselves were captured, not only the peers'.
            assert len({s for s in sources if not s.startswith("02:00:5e:10")}) >= 1, (who, sources)
    finally:
        for _, path in captures:
            os.unlink(path)


def test_running_configuration_and_restart(switch_factory, state_dir):
    sw = switch_factory()
    out = configure(sw, "gvrp enable", "gvrp port_enable 1-4", "gvrp port_status 2")
    assert "GVRP is DISABLED" not in out, out
    text = sw.command("show running-config", prompt="Switch# ")
    assert "gvrp enable\n" in text and "gvrp port_enable 1-4\n" in text, text
    out = configure(sw, "gvrp port_status 5", first=False)
    assert "GVRP is DISABLED on port 5." in out, out
    assert sw.command("save", prompt="Switch# ") == ""
    sw.stop()
    again = switch_factory()
    again.login()
    again.send_line("enable")
    again.login(prompt="Switch# ")
    text = again.command("show running-config", prompt="Switch# ")
    assert "gvrp port_enable 1-4" in text, text
    configure(again, "gvrp disable", first=False)
    text = again.command("show running-config", prompt="Switch# ")
    assert "gvrp" not in text, text


def gvrp_attributes(frame):
    """(event, vid) of each VLAN attribute of a GVRP frame; LeaveAll as
    (LEAVE_ALL, 0)."""
    out, at = [], 14 + 3 + 2  # 802.3 header, LLC, protocol id
    while at < len(frame) and frame[at] != 0:
        at += 1  # attribute type
        while at + 2 <= len(frame) and frame[at] != 0:
            length, event = frame[at], frame[at + 1]
            vid = int.from_bytes(frame[at + 2:at + 4], "big") if length >= 4 else 0
            out.append((event, vid))
            at += max(length, 2)
        at += 1  # end of the attribute list
    return out


def pcap_frames_timed(path):
    import struct
    with open(path, "rb") as f:
        data = f.read()
    frames, pos = [], 24
    while pos + 16 <= len(data):
        sec, usec, incl, _ = struct.unpack_from("<IIII", data, pos)
        if pos + 16 + incl > len(data):
            break
        frames.append((sec + usec * 1e-6, data[pos + 16:pos + 16 + incl]))
        pos += 16 + incl
    return frames


def test_deregistration_takes_the_leave_time(switch_factory, hosts):
    """A scapy participant on port 3 declares VLAN 20 and then sends a
    LeaveEmpty: the switch's registrar lapses after LeaveTime (600 ms with
    802.1D's timers) and the switch withdraws VLAN 20 on port 1 at its next
    join timer. Generously bounded: well under the seconds of four 1.5 s
    leave periods."""
    ha, hb = hosts("gl"), hosts("go")
    sw = switch_factory(ports=[(1, hb.sw_if), (3, ha.sw_if)])
    cap, path = start_capture(hb.host_if, hb.ns)
    try:
        configure(sw, "gvrp enable", "gvrp port_enable 1,3")
        mac = "02:00:5e:10:00:03"
        script = peer_script(4, 20, mac, leave_all=False) + f"""
sendp(frame([({LEAVE_EMPTY}, 20)]), iface=IFACE)
print('left', time.time(), flush=True)
"""
        peer = ha.scapy_start(script)
        assert peer.stdout.readline().strip() == "started"
        wait_status(sw, 3, True, 10)
        out, _ = peer.communicate(timeout=30)
        left = float(re.search(r"left ([0-9.]+)", out).group(1))
        wait_status(sw, 3, False, 10)
        time.sleep(1)
    finally:
        stop_capture(cap)
    try:
        frames = pcap_frames_timed(path)
        joins = [t for t, f in frames if (JOIN_EMPTY, 20) in gvrp_attributes(f) or (JOIN_IN, 20) in gvrp_attributes(f)]
        assert joins, "the switch never declared VLAN 20 on port 1"
        leaves = [t for t, f in frames if t >= left and
                  any(ev in (LEAVE_EMPTY, 4) and vid == 20 for ev, vid in gvrp_attributes(f))]
        assert leaves, [(t - left, gvrp_attributes(f)) for t, f in frames]
        print("deregistration and withdrawal after %.2f s" % (leaves[0] - left))
        assert leaves[0] - left < 3.0, leaves[0] - left
    finally:
        os.unlink(path)


def test_port_back_in_vlan1_after_a_lapse_gets_pvid_1(switch_factory, hosts):
    """A scapy peer on port 2 declares VLANs 30, 31 and 40; the operator
    takes port 2 out of VLAN 1, so its PVID moves to 40. When the peer goes
    silent the VLANs lapse, port 2 is back in VLAN 1 untagged, and its PVID
    is 1 again: its untagged traffic reaches the host on port 3."""
    h2, h3 = hosts("gp2"), hosts("gp3")
    for h, i in ((h2, 2), (h3, 3)):
        h.exec(["ip", "addr", "add", "198.51.100.%d/24" % i, "dev", h.host_if])
        h.exec(["ethtool", "-K", h.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)
    sw = switch_factory(ports=[(2, h2.sw_if), (3, h3.sw_if)])
    configure(sw, "gvrp enable", "gvrp port_enable 2")
    wait_ping(h2, "198.51.100.3", timeout=20)
    mac = "02:00:5e:10:00:22"
    script = peer_script(0, 0, mac, leave_all=False) + f"""
end = time.time() + 20
while time.time() < end:
    sendp(frame([({JOIN_IN}, 30), ({JOIN_IN}, 31), ({JOIN_IN}, 40)]), iface=IFACE)
    time.sleep(0.5)
print('silent', flush=True)
"""
    peer = h2.scapy_start(script)
    assert peer.stdout.readline().strip() == "started"
    for vid in (30, 31, 40):
        line = f"Port 2 belongs to VLAN {vid}(dynamic)"
        wait_until(lambda: port_status(sw, 2), lambda out: line in out, 10, 0.5, f"{line!r} shown")
    configure(sw, "vlan port ports port-configure 1 exclude 2", first=False)
    text = running_config(sw)
    assert "interface 2\n vlan pvid 40\n" in text, text

    peer.communicate(timeout=60)
    wait_until(lambda: port_status(sw, 2), lambda out: "(dynamic)" not in out, 30, 0.5, "the VLANs lapsed")
    text = running_config(sw)
    assert "vlan pvid" not in text and "port-configure 1 exclude" not in text, text
    wait_ping(h2, "198.51.100.3", timeout=20)
