"""Frames cross a real wire: a veth pair with one end in a test host's
namespace and the other attached to a front port of switchd."""

import re

from conftest import wait_until

SRC = "02:00:00:00:00:01"
LLDP_DST = "01:80:c2:00:00:0e"


def ctl_lines(sw, command):
    ok, lines = sw.ctl(command)
    assert ok, lines
    return lines


def wait_rx(sw, pattern, timeout=10):
    def matching(lines):
        return [line for line in lines if re.search(pattern, line)]

    lines = wait_until(lambda: ctl_lines(sw, "rx show"), matching, timeout,
                       what=f"frame matching {pattern!r} at the CPU")
    return matching(lines)[0]


def wait_wire(sw, port, *states):
    """Waits until "wire list" shows the port on an interface in every one
    of the given states."""
    wait_until(lambda: ctl_lines(sw, "wire list"),
               lambda lines: any(l.startswith(f"{port} if ") and all(w in l for w in states) for l in lines),
               what=f"port {port} {' '.join(states)}")


def test_frame_from_host_reaches_receive_callback_tagged(switch_factory, hosts):
    h = hosts("p1")
    sw = switch_factory(ports=[(1, h.sw_if)])
    assert sw.ctl("rx start")[0]
    # A frame to the LLDP address is trapped to the CPU; it arrives tagged
    # with the port's VLAN (1).
    h.scapy(f"sendp(Ether(dst='{LLDP_DST}', src='{SRC}', type=0x88cc)/Raw(b'hello-cpu'*4), iface=IFACE)")
    line = wait_rx(sw, r"^port 1 vlan 1 ")
    frame = line.split()[-1]
    assert frame.startswith("0180c200000e020000000001" + "8100" + "0001" + "88cc")
    assert "68656c6c6f2d637075" in frame  # "hello-cpu"


def test_frame_from_kit_leaves_on_veth(switch_factory, hosts):
    h = hosts("p2")
    sw = switch_factory(ports=[(2, h.sw_if)])
    wait_wire(sw, 2, "link up")
    script = (
        "t = AsyncSniffer(iface=IFACE, store=True, lfilter=lambda p: p.haslayer(Raw) and b'from-kit' in bytes(p[Raw]))\n"
        "t.start()\n"
        "import time; time.sleep(1.0)\n"
        "open('/dev/stdout','w').write('ready\\n')\n"
        "time.sleep(4)\n"
        "t.stop()\n"
        "for p in t.results: print('GOT', bytes(p).hex())\n"
    )
    proc = h.scapy_start(script)
    assert proc.stdout.readline().strip() == "ready"
    frame = "ffffffffffff" + "020000000002" + "88b5" + b"from-kit".hex() + "00" * 40
    ok, lines = sw.ctl("tx 2 " + frame)
    assert ok, lines
    out, _ = proc.communicate(timeout=30)
    got = [l.split()[1] for l in out.splitlines() if l.startswith("GOT")]
    assert got, out
    assert got[0].startswith(frame[:40])


def test_vanished_interface_takes_link_down(switch_factory, hosts):
    h = hosts("p3")
    sw = switch_factory(ports=[(3, h.sw_if)])
    wait_wire(sw, 3, "link up")
    h.destroy()
    wait_wire(sw, 3, "absent", "link down")
    assert sw.ctl("ping")[0]


BURST_ETHERTYPE = 0x88b5
RECEIVER = """
import socket, struct, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(%d))
s.setsockopt(socket.SOL_SOCKET, 33, 1 << 22)  # SO_RCVBUFFORCE
s.bind((IFACE, 0))
s.settimeout(0.5)
print('ready', flush=True)
seqs, idle, deadline = [], 0, time.time() + 60
while idle < 6 and time.time() < deadline:
    try:
        data = s.recv(2048)
    except socket.timeout:
        idle += 1 if seqs else 0  # a slow sender's start is not the end of its bursts
        continue
    idle = 0
    if data[12:14] == b'\\x88\\xb5' and data[14:18] == b'seq:':
        seqs.append(int(data[18:24]))
print('SEQS', ' '.join(map(str, seqs)), flush=True)
""" % BURST_ETHERTYPE


def test_bursts_cross_the_switch_whole_and_in_order(switch_factory, hosts):
    """Frames that reach a port back to back are read, switched and sent
    out in batches: every one must arrive, in the order sent, on every port
    it is for, tags put back as they came (a tagged frame of VLAN 1 leaves
    untagged)."""
    a, b, c = hosts("ba"), hosts("bb"), hosts("bc")
    sw = switch_factory(ports=[(4, a.sw_if), (5, b.sw_if), (6, c.sw_if)])
    for port in (4, 5, 6):
        wait_wire(sw, port, "link up")
    mac_a, mac_b = "02:00:00:00:0a:01", "02:00:00:00:0b:01"
    # The switch learns host B's address, so that frames to it go to port 5 only.
    b.scapy(f"sendp(Ether(dst='ff:ff:ff:ff:ff:ff', src='{mac_b}', type=0x88b6)/Raw(b'x'*46), iface=IFACE)")
    wait_until(lambda: ctl_lines(sw, "show l2"), lambda lines: any("02:00:00:00:0b:01" in l.lower() for l in lines),
               what="host B's address learned")
    receivers = [h.scapy_start(RECEIVER) for h in (b, c)]
    for r in receivers:
        assert r.stdout.readline().strip() == "ready"
    bursts, per_burst = 20, 32
    sender = f"""
import socket, struct, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((IFACE, 0))
a = bytes.fromhex('{mac_a.replace(':', '')}')
b = bytes.fromhex('{mac_b.replace(':', '')}')
seq = 0
for burst in range({bursts}):
    for i in range({per_burst}):
        body = struct.pack('!H', {BURST_ETHERTYPE}) + b'seq:%06d' % seq + bytes(40)
        if seq % 2 == 0:
            s.send(b'\\xff' * 6 + a + body)                 # broadcast: ports 5 and 6
        elif seq % 4 == 1:
            s.send(b + a + b'\\x81\\x00\\x00\\x01' + body)  # tagged, VLAN 1: port 5
        else:
            s.send(b + a + body)                           # port 5
        seq += 1
    time.sleep(0.02)
"""
    a.scapy(sender, timeout=60)
    outs = [r.communicate(timeout=90)[0] for r in receivers]
    got = [[int(x) for x in next(l for l in out.splitlines() if l.startswith("SEQS")).split()[1:]]
           for out in outs]
    total = bursts * per_burst
    assert got[0] == list(range(total)), outs[0][:500]
    assert got[1] == list(range(0, total, 2)), outs[1][:500]
