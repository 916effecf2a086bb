"""The protocol support layer's frames on a real wire, and a stored trunk
restored at boot that carries traffic to a static bond of Open vSwitch."""

import struct
import subprocess
import time
import types
import uuid

import pytest

from conftest import Ovs, binary_item_text, read_nvram, run, wait_ping, wait_until, write_nvram

def offloads_off(host, ifname):
    host.exec(["ethtool", "-K", ifname, "tx", "off", "tso", "off", "gso", "off", "gro", "off"], check=False)


def sniff_start(host, lfilter, seconds, bpf=None):
    """Captures on the host's wire until sniffed() is called, then for
    `seconds` more, so a slow start of another capture never shortens it."""
    script = (
        "import sys, threading, time\n"
        "up = threading.Event()\n"
        f"t = AsyncSniffer(iface=IFACE, store=True, filter={bpf!r}, lfilter=lambda p: {lfilter},\n"
        "                  started_callback=up.set)\n"
        "t.start()\n"
        # Ready only once the capture socket is open, however loaded the machine.
        "up.wait(30); time.sleep(0.2)\n"
        "open('/dev/stdout','w').write('ready\\n')\n"
        "sys.stdin.readline()\n"
        f"time.sleep({seconds})\n"
        "t.stop()\n"
        "for p in t.results: print('GOT', bytes(p).hex())\n"
    )
    proc = host.scapy_start(script, stdin=subprocess.PIPE)
    assert proc.stdout.readline().strip() == "ready"
    return proc


def sniffed(proc):
    out, _ = proc.communicate(input="stop\n", timeout=60)
    return [line.split()[1] for line in out.splitlines() if line.startswith("GOT")]


def test_llc_frame_leaves_one_port_byte_for_byte(switch_factory, hosts):
    h1, h2 = hosts("l1"), hosts("l2")
    sw = switch_factory(ports=[(1, h1.sw_if), (2, h2.sw_if)])
    for port in (1, 2):
        wait_until(lambda: sw.ctl("wire list")[1],
                   lambda lines, p=port: any(l.startswith(f"{p} if ") and "link up" in l for l in lines),
                   what=f"port {port} link up")
    # What the platform layer builds for a 35-byte BPDU: 802.3 length 38,
    # DSAP = SSAP = 0x42, UI, the payload, zero padding to 60 bytes (the 4
    # bytes of FCS room never reach the wire).
    payload = bytes(range(0xa0, 0xa0 + 35))
    frame = (bytes.fromhex("0180c2000000") + bytes.fromhex("021018000001") + struct.pack(">H", 38)
             + b"\x42\x42\x03" + payload)
    frame += b"\0" * (60 - len(frame))
    match = "bytes(p)[:6] == bytes.fromhex('0180c2000000')"
    p1 = sniff_start(h1, match, 3)
    p2 = sniff_start(h2, match, 3)
    ok, lines = sw.ctl("tx 1 " + frame.hex())
    assert ok, lines
    got1, got2 = sniffed(p1), sniffed(p2)
    assert got1 == [frame.hex()]
    assert got2 == []


class OvsBond(Ovs):
    """Open vSwitch in userspace inside a namespace: bridge br0 (netdev
    datapath) with a static balance-slb bond of two veth ends and an
    internal port with a test address."""

    def __init__(self, ns, members, address):
        super().__init__(ns)
        self.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev")
        self.vsctl("add-bond", "br0", "bond0", *members, "bond_mode=balance-slb", "lacp=off")
        run(["ip", "netns", "exec", ns, "ip", "addr", "add", address, "dev", "br0"])
        run(["ip", "netns", "exec", ns, "ip", "link", "set", "br0", "up"])
        run(["ip", "netns", "exec", ns, "ethtool", "-K", "br0", "tx", "off", "tso", "off", "gso", "off"],
            check=False)


@pytest.fixture
def ovs_peer(hosts):
    """A peer namespace with two wires (a, b) for the switch, running OVS."""
    made = []

    def make(tag="ov"):
        h = hosts(tag)
        uid = uuid.uuid4().hex[:6]
        second = types.SimpleNamespace(sw_if=f"s{tag[:3]}{uid}", host_if=f"h{tag[:3]}{uid}")
        run(["ip", "link", "add", second.sw_if, "type", "veth", "peer", "name", second.host_if])
        run(["ip", "link", "set", second.host_if, "netns", h.ns])
        run(["ip", "link", "set", second.sw_if, "up"])
        h.exec(["ip", "link", "set", second.host_if, "up"])
        h.exec(["sysctl", "-q", "-w", f"net.ipv6.conf.{second.host_if}.disable_ipv6=1"], check=False)
        for ifname in (h.host_if, second.host_if):
            offloads_off(h, ifname)
            # Bond members are OVS ports: the namespace's own stack must not
            # answer ARP on them for the bridge's address.
            h.exec(["sysctl", "-q", "-w", f"net.ipv4.conf.{ifname}.arp_ignore=8"])
        ovs = OvsBond(h.ns, [h.host_if, second.host_if], "198.51.100.2/24")
        made.append((ovs, second))
        return h, second, ovs

    yield make
    for ovs, second in made:
        ovs.stop()
        run(["ip", "link", "del", second.sw_if], check=False)


def udp_count(host, port, seconds, devices):
    """Counts UDP datagrams to a port per interface inside the host's
    namespace; the output is one count per device, in order."""
    script = (
        "import select, socket, time\n"
        f"devs = {list(devices)!r}\n"
        "socks = []\n"
        "for d in devs:\n"
        "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
        "    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, d.encode())\n"
        f"    s.bind(('', {port}))\n"
        "    socks.append(s)\n"
        "print('ready', flush=True)\n"
        "counts = [0] * len(socks)\n"
        f"end = time.time() + {seconds}\n"
        "while time.time() < end:\n"
        "    r, _, _ = select.select(socks, [], [], 0.2)\n"
        "    for s in r:\n"
        "        s.recv(2048); counts[socks.index(s)] += 1\n"
        "print(' '.join(map(str, counts)))\n"
    )
    proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "/usr/bin/python3", "-c", script],
                            stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "ready"
    return proc


def udp_send(host, address, port, count):
    script = (
        "import socket, time\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
        f"for i in range({count}):\n"
        f"    s.sendto(b'trunk-%d' % i, ('{address}', {port})); time.sleep(0.01)\n"
    )
    host.exec(["/usr/bin/python3", "-c", script])


def test_stored_trunk_is_restored_and_carries_traffic_to_a_static_bond(switch_factory, state_dir, hosts,
                                                                         ovs_peer):
    # A first boot writes every item; then the "trunk" record gets trunk 0 =
    # user ports 3 and 4 (logical ports 5 and 7 on this board).
    sw = switch_factory()
    sw.stop()
    nv = read_nvram(state_dir)
    assert "trunk" in nv
    record = struct.pack("<II8I", 0, 2, 5, 7, 0, 0, 0, 0, 0, 0) + bytes(80)
    nv["trunk"] = binary_item_text(1, record)
    write_nvram(state_dir, nv)

    h1 = hosts("t1")
    offloads_off(h1, h1.host_if)
    h1.exec(["ip", "addr", "add", "198.51.100.1/24", "dev", h1.host_if])
    peer, second, ovs = ovs_peer()
    sw = switch_factory(ports=[(1, h1.sw_if), (3, peer.sw_if), (4, second.sw_if)])

    ok, lines = sw.ctl("show trunk")
    assert ok, lines
    assert lines == ["trunk 0 psc 0 members 5,7"]
    # The boot loaded the record rather than falling back to defaults.
    assert read_nvram(state_dir)["trunk"] == nv["trunk"]

    # The switch keeps one flow on one member; balance-slb takes broadcasts
    # only on its active member, so that is made the member h1's broadcasts
    # use.
    rx = udp_count(peer, 40002, 3, [peer.host_if, second.host_if])
    udp_send(h1, "198.51.100.255", 40002, 3)
    out, _ = rx.communicate(timeout=30)
    on_a, on_b = map(int, out.split())
    assert sorted((on_a, on_b)) == [0, 3], out
    ovs.appctl("bond/set-active-member", "bond0", peer.host_if if on_a else second.host_if)

    wait_ping(h1, "198.51.100.2", timeout=30)
    # The bridge's stack gets every datagram once; a broadcast crosses the
    # trunk on one member only (the namespace's stack also sees what
    # arrives on each member).
    for address in ("198.51.100.2", "198.51.100.255"):
        rx = udp_count(peer, 40000, 6, ["br0", peer.host_if, second.host_if])
        udp_send(h1, address, 40000, 40)
        out, _ = rx.communicate(timeout=30)
        on_bridge, on_a, on_b = map(int, out.split())
        assert on_bridge == 40, (address, out, ovs.appctl("bond/show").stdout)
        if address.endswith(".255"):
            assert on_a + on_b == 40, out

    # Nothing that left port 1 comes back to it through the bond.
    loop = sniff_start(h1, "b'trunk-' in bytes(p)", 3, bpf="inbound")
    udp_send(h1, "198.51.100.255", 40001, 20)
    assert sniffed(loop) == []
