"""The address table, port security and static multicast between real
hosts, in lab mode: hosts in namespaces on ports 1-3, the switch driven
through its console. Learned addresses are listed on their ports and age
out; a static entry survives ageing, "save" and a restart; a locked port
passes only its secure address and owns it in the table; what the port
security commands accept is what "save" and a restart keep; a static
multicast group reaches only its members; "clear config" brings the factory
settings back."""

import re
import struct
import subprocess
import sys
import time

from conftest import WireListener, binary_item_text, read_nvram, wait_until, write_nvram
from test_vlan import ADDR, NET, TOP, configure, enter, mac_of, reaches, running_config

ROW = re.compile(r"^\s*\d+\s+([0-9a-f-]{17})\s+(\d+)\s+(\S+)\s+(Static|Dynamic)\s*$", re.M)
STATIC_MAC = "02-00-00-00-00-99"


def three_hosts(hosts):
    made = []
    for i in range(1, 4):
        h = hosts("l%d" % i)
        h.exec(["ip", "addr", "add", NET % i, "dev", h.host_if])
        made.append(h)
    return made


def table(sw):
    """{mac: (vid, port word, status)} of "show switch mac-table all"."""
    out = sw.command("show switch mac-table all", prompt=TOP)
    return {m: (int(v), p, s) for m, v, p, s in ROW.findall(out)}


def dashed(mac):
    return mac.replace(":", "-").lower()


def test_learning_ageing_and_a_static_entry_across_a_restart(lab_switch, hosts):
    hs = three_hosts(hosts)
    wiring = [(i + 1, h) for i, h in enumerate(hs)]
    sw = lab_switch(wiring)
    enter(sw)
    out = configure(sw, ["bridge aging-time 10", "static-address add %s vid 1 port 3" % STATIC_MAC,
                         "static-address add 01-00-5e-00-00-01 vid 1 port 3",
                         "static-address add 02:00:00:00:00:98 vid 99 port 3"])
    assert "Warning :Multicast MAC address can't be added!" in out
    assert "Warning :VLAN ID is not existent!" in out
    wait_until(lambda: reaches(hs[0], 2) and reaches(hs[1], 3), what="the hosts reaching each other", timeout=20)
    learned = table(sw)
    for i, h in enumerate(hs):
        assert learned.get(dashed(mac_of(h))) == (1, str(i + 1), "Dynamic"), learned
    assert learned[STATIC_MAC.lower()] == (1, "3", "Static")
    by_port = sw.command("show switch mac-table port 2", prompt=TOP)
    assert "count of l2addrs with port id 2 is 1" in by_port and dashed(mac_of(hs[1])) in by_port

    # The hosts fall silent: their addresses age out, the static one stays.
    for h in hs:
        h.exec(["ip", "neigh", "flush", "dev", h.host_if], check=False)
    wait_until(lambda: table(sw), lambda t: not any(dashed(mac_of(h)) in t for h in hs), timeout=45,
               what="the learned addresses ageing out")
    assert table(sw)[STATIC_MAC.lower()] == (1, "3", "Static")
    assert sw.command("show switch age-time", prompt=TOP) == "switch aging-time is 10 seconds\n"
    assert sw.command("save", prompt=TOP) == ""
    text = running_config(sw)
    assert "bridge aging-time 10\n" in text and "static-address add 02-00-00-00-00-99 vid 1 port 3\n" in text
    assert sw.stop() == 0

    sw2 = lab_switch(wiring)
    enter(sw2)
    assert table(sw2)[STATIC_MAC.lower()] == (1, "3", "Static")
    assert running_config(sw2) == text


def test_port_security_passes_only_the_secure_address(lab_switch, hosts):
    hs = three_hosts(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    wait_until(lambda: reaches(hs[1], 1), what="host 2 reaching host 1", timeout=20)
    out = configure(sw, ["interface 2", "port-security lock-mode static", "port-security add 02:00:00:00:00:42",
                         "exit"])
    assert "Warning" not in out
    sw.command("clear arl dynamic", prompt=TOP)
    for h in hs:
        h.exec(["ip", "neigh", "flush", "dev", h.host_if], check=False)
    assert not reaches(hs[1], 1)
    assert not reaches(hs[1], 3)
    assert reaches(hs[0], 3)
    # Host 2's own address made secure: it gets through again.
    configure(sw, ["interface 2", "port-security add %s" % mac_of(hs[1]), "exit"])
    wait_until(lambda: reaches(hs[1], 1), what="host 2 reaching host 1 with its secure address", timeout=20)
    text = running_config(sw)
    assert ("interface 2\n port-security add %s\n port-security add 02:00:00:00:00:42\n"
            " port-security lock-mode static\n" % mac_of(hs[1]).upper()) in text, text

    # The secure address is in the address table on its port: frames to it
    # reach host 2 only, even after host 3 sent one with that source.
    secure = mac_of(hs[1])
    wait_until(lambda: table(sw).get(dashed(secure), (0, ""))[1] == "2", timeout=20,
               what="the secure address in the table on port 2")
    # Only the test frames: the hosts' own ARP traffic is no matter here.
    owner, other = capture_start(hs[1], secure, 0x88b5), capture_start(hs[2], secure, 0x88b5)
    hs[2].scapy("sendp(Ether(dst='ff:ff:ff:ff:ff:ff', src=%r, type=0x88b5)/Raw(bytes(50)), iface=IFACE)" % secure)
    hs[0].scapy("sendp([Ether(dst=%r, src=%r, type=0x88b5)/Raw(bytes(50))] * 5, iface=IFACE, inter=0.2)"
                % (secure, mac_of(hs[0])))
    # Once the owner has them all, a copy to host 3 would have come too.
    got_owner = owner.wait_from(mac_of(hs[0]), 5)
    got_other = other.stop()
    owner.stop()
    assert got_owner.count(mac_of(hs[0])) >= 5, got_owner
    assert got_other == [], got_other
    assert table(sw)[dashed(secure)][1] == "2"


FULL = "Adicao de Endereco MAC Estatico Seguro  : Adicao de Endereco MAC Estatico Seguro esta cheio"


def secure_lines(text, port):
    """The addresses of the "port-security add" lines of the port's
    interface block (the paging's blank lines may split it)."""
    block = re.search(r"^interface %s\n(.*?)^!$" % port, text, re.M | re.S)
    return [] if block is None else re.findall(r"^ port-security add (\S+)$", block.group(1), re.M)


def test_secure_addresses_stop_at_what_a_restart_keeps(switch_factory):
    """A port takes 24 secure addresses: the 25th is refused like a full
    table, and save and a restart keep all that was accepted."""
    sw = switch_factory()
    enter(sw)
    macs = ["02:00:00:00:01:%02X" % i for i in range(1, 26)]
    out = configure(sw, ["interface 3"] + ["port-security add %s" % m for m in macs] + ["exit"])
    assert out.count(FULL) == 1, out
    text = running_config(sw)
    assert secure_lines(text, 3) == macs[23::-1], text
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0

    again = switch_factory()
    enter(again)
    assert running_config(again) == text
    # The port is still full after the restart.
    out = configure(again, ["interface 3", "port-security add 02:00:00:00:02:01", "exit"])
    assert FULL in out, out


UDP_ECHO = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("", 7007))
s.settimeout(float(sys.argv[1]))
try:
    while True:
        data, peer = s.recvfrom(100)
        s.sendto(data, peer)
except socket.timeout:
    pass
"""

UDP_ASK = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.5)
for _ in range(8):
    s.sendto(b"lock", (sys.argv[1], 7007))
    try:
        s.recvfrom(100)
        sys.exit(0)
    except socket.timeout:
        pass
sys.exit(1)
"""


def udp_reaches(a, b, b_index):
    """Whether a UDP datagram from host a gets its echo from host b."""
    echo = subprocess.Popen(["ip", "netns", "exec", b.ns, sys.executable, "-c", UDP_ECHO, "6"])
    try:
        time.sleep(0.3)
        return a.exec([sys.executable, "-c", UDP_ASK, ADDR % b_index], check=False).returncode == 0
    finally:
        echo.wait(timeout=15)


def test_port_all_lock_mode_is_the_same_after_a_restart(lab_switch, hosts):
    """"port-all portsec-lockmode static" locks the ports whose lock mode is
    kept (1-24), before and after save and a restart: hosts on g1 and g2
    keep talking, a host on port 2 is locked out."""
    made = []
    for i in range(1, 4):
        h = hosts("g%d" % i)
        h.exec(["ip", "addr", "add", NET % i, "dev", h.host_if])
        made.append(h)
    g1, g2, p2 = made
    wiring = [(25, g1), (26, g2), (2, p2)]
    sw = lab_switch(wiring)
    enter(sw)
    wait_until(lambda: udp_reaches(g1, g2, 2) and udp_reaches(p2, g1, 1), timeout=30,
               what="the three hosts reaching each other")
    out = configure(sw, ["port-all portsec-lockmode static"])
    assert "Warning" not in out and "falhou" not in out, out
    sw.command("clear arl dynamic", prompt=TOP)
    for h in made:
        h.exec(["ip", "neigh", "flush", "dev", h.host_if], check=False)
    seen = (udp_reaches(g1, g2, 2), udp_reaches(p2, g1, 1))
    text = running_config(sw)
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0

    again = lab_switch(wiring)
    enter(again)
    assert running_config(again) == text
    for h in made:
        h.exec(["ip", "neigh", "flush", "dev", h.host_if], check=False)
    assert seen == (True, False)
    wait_until(lambda: udp_reaches(g1, g2, 2), timeout=30, what="g1 reaching g2 after the restart")
    assert not udp_reaches(p2, g1, 1)
    assert "interface 2\n port-security lock-mode static\n" in text, text
    assert "interface g1" not in text and "interface g2" not in text, text


def frames_to(mac, sender, receivers):
    """How many of 20 test frames that sender sends to mac each receiver
    gets."""
    caps = [capture_start(h, mac, 0x88b5) for h in receivers]
    sender.scapy("sendp([Ether(dst=%r, src=%r, type=0x88b5)/Raw(bytes(50))] * 20, iface=IFACE, inter=0.05)"
                 % (mac, mac_of(sender)))
    # The first receiver is the one they are for: once it has all of them,
    # a copy to another one would have come too.
    caps[0].wait_from(mac_of(sender), 20)
    return [len(c.stop()) for c in caps]


def test_secure_address_is_static_before_the_host_speaks_and_after_ageing(lab_switch, hosts):
    hs = three_hosts(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    secure = mac_of(hs[1])
    out = configure(sw, ["bridge aging-time 10", "interface 2", "port-security lock-mode static",
                         "port-security add %s" % secure, "exit"])
    assert "Warning" not in out
    # Host 2 has sent nothing yet (no IPv6 on the test wires, no ping).
    assert table(sw)[dashed(secure)] == (1, "2", "Static")
    assert frames_to(secure, hs[0], [hs[1], hs[2]]) == [20, 0]

    hs[1].scapy("sendp(Ether(dst='ff:ff:ff:ff:ff:ff', src=%r, type=0x88b5)/Raw(bytes(50)), iface=IFACE)" % secure)
    time.sleep(15)  # past the ageing time
    assert table(sw)[dashed(secure)] == (1, "2", "Static")
    assert frames_to(secure, hs[0], [hs[1], hs[2]]) == [20, 0]

    # Deleted, the address is gone from the table.
    configure(sw, ["interface 2", "port-security delete %s" % secure, "exit"])
    assert dashed(secure) not in table(sw)


class Capture:
    """The sources of the frames a host receives for mac (of one EtherType
    when given), from the moment capture_start returns."""

    def __init__(self, host, mac, ethertype=None):
        self.mac, self.ethertype = mac.lower(), ethertype
        self.listener = WireListener(host)

    def _sources(self, frames):
        return [src for dst, src, kind in frames
                if dst == self.mac and (self.ethertype is None or kind == self.ethertype)]

    def wait_from(self, source, count, timeout=120):
        """Waits until count frames from source have come; every source so far."""
        return self._sources(self.listener.wait(lambda f: self._sources(f).count(source.lower()) >= count,
                                                timeout, f"{count} frames from {source} to {self.mac}"))

    def stop(self):
        """Ends the capture; the source of every frame it saw."""
        return self._sources(self.listener.stop())


def capture_start(host, mac, ethertype=None):
    return Capture(host, mac, ethertype)


def test_static_multicast_group_reaches_only_its_members(lab_switch, hosts, state_dir):
    hs = three_hosts(hosts)
    wiring = [(i + 1, h) for i, h in enumerate(hs)]
    first = lab_switch(wiring)
    first.stop()
    group = bytes.fromhex("01005e010203")
    rec = struct.pack("<H", 0) + struct.pack("<IIH", 0, 0, 1) + group + bytes([0x02, 0, 0, 0])  # port 2
    rec += bytes(2562 - len(rec))
    nv = read_nvram(state_dir)
    nv["mcast"] = binary_item_text(2, rec)
    write_nvram(state_dir, nv)
    sw = lab_switch(wiring)
    enter(sw)
    listing = sw.command("show switch mcast-table", prompt=TOP)
    assert "01:00:5E:01:02:03" in listing and listing.rstrip().endswith("2"), listing

    member, other = capture_start(hs[1], "01:00:5e:01:02:03"), capture_start(hs[2], "01:00:5e:01:02:03")
    hs[0].scapy("sendp([Ether(dst='01:00:5e:01:02:03', src=%r)/IP(src=%r, dst='239.1.2.3')/UDP(dport=5000)"
                "/Raw(b'group')] * 5, iface=IFACE, inter=0.2)" % (mac_of(hs[0]), ADDR % 1))
    # Once the member has them all, a copy to the other host would have come too.
    member.wait_from(mac_of(hs[0]), 5)
    got_other = other.stop()
    got_member = member.stop()
    assert len(got_member) == 5, got_member
    assert got_other == [], got_other


def test_clear_config_restores_factory_settings_but_the_management_items(lab_switch, hosts, state_dir):
    hs = three_hosts(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    configure(sw, ["bridge aging-time 20", "static-address add %s vid 1 port 3" % STATIC_MAC,
                   "interface 4", "port-security lock-mode static", "exit"])
    assert sw.command("save", prompt=TOP) == ""
    before = read_nvram(state_dir)
    sw.send_line("clear config")
    sw.wait_for(re.escape("Keep current IP address? Y/N"))
    sw.console.send("y")
    sw.wait_for("result=OK")
    sw.wait_for(TOP)
    assert sw.command("show switch age-time", prompt=TOP) == "switch aging-time is 300 seconds\n"
    assert STATIC_MAC.lower() not in table(sw)
    assert sw.command("save", prompt=TOP) == ""
    after = read_nvram(state_dir)
    for item in ("et0config", "et1config"):
        assert after.get(item) == before.get(item), item
    assert after["aging"] != before["aging"]
    assert sw.stop() == 0
    sw2 = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw2)
    text = running_config(sw2)
    assert "bridge aging-time" not in text and "static-address" not in text and "port-security" not in text, text


def test_vlan_violation_is_forwarded_but_learned_only_in_bypass_mode(lab_switch, hosts):
    """Host 3 is outside VLAN 10 and sends frames tagged with it: "vlan
    ingress forward" switches them to the VLAN's members without learning
    their source; "bypass" learns it as well."""
    hs = three_hosts(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    configure(sw, ["vlan add number 10", "vlan port ports port-configure 10 tagged 2"])
    source = "02:00:00:00:0a:0a"

    def send_from_outside():
        member = capture_start(hs[1], "ff:ff:ff:ff:ff:ff")
        hs[2].scapy("sendp([Ether(dst='ff:ff:ff:ff:ff:ff', src=%r)/Dot1Q(vlan=10)/Raw(bytes(50))] * 3, "
                    "iface=IFACE, inter=0.2)" % source)
        member.wait_from(source, 3)
        return member.stop().count(source)

    configure(sw, ["vlan ingress forward"])
    assert send_from_outside() == 3
    assert dashed(source) not in table(sw)
    configure(sw, ["vlan ingress bypass"])
    assert send_from_outside() == 3
    assert table(sw)[dashed(source)] == (10, "3", "Dynamic")


def test_show_by_mac_pages_on_rows_printed(lab_switch, hosts):
    """With more than a page of addresses in the table, one address is one
    row and no "More" prompt."""
    hs = three_hosts(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    hs[0].scapy("sendp([Ether(dst='ff:ff:ff:ff:ff:ff', src='02:00:00:00:01:%02x' % i)/Raw(bytes(50)) "
                "for i in range(60)], iface=IFACE)")
    last = "02:00:00:00:01:3b"
    # Each row of a listing ends with the entry's status.
    wait_until(lambda: sw.command("show switch mac %s" % last, prompt=TOP), lambda out: "Dynamic" in out,
               timeout=20, what="the last source in the table")
    out = sw.command("show switch mac %s" % last, prompt=TOP)
    assert out.count("Dynamic") == 1 and "More" not in out, out
    out = sw.command("show switch mac-table port 2", prompt=TOP)
    assert "More" not in out, out
