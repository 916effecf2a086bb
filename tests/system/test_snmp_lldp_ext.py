"""The LLDP extension MIBs (802.1, 802.3, LLDP-MED) as a manager sees them:
lldpd (Debian) in test hosts' namespaces on two front ports, the net-snmp
tools against the switch. The remote tables show what the peers' own lldpcli
says about themselves, the local data what lldpcli on the peer shows about
the switch; TLV selections set by snmpset reach the wire and survive a
restart; bad SETs change nothing; the tools' walks check the order."""

import re

from conftest import read_nvram, wait_until, write_nvram, binary_item_text
from test_lldp import FIRMWARE_VERSION, Lldpd, lldp_record
from test_snmp_agent import Agent, give_access, wait_answering

DOT1 = "1.0.8802.1.1.2.1.5.32962"
DOT3 = "1.0.8802.1.1.2.1.5.4623"
MED = "1.0.8802.1.1.2.1.5.10247"
PORTS = (3, 5)
ALL_TLVS = (1, 3, 0x0F, 0x0F, 0x0F, 0x1F)


def boot(switch_factory, state_dir, hosts_by_port):
    """A first boot saves every item; the next one sends LLDP with every TLV
    on the test ports and gives the manager access."""
    write_nvram(state_dir, {"firmware_version": FIRMWARE_VERSION})
    assert switch_factory().stop() == 0
    nv = read_nvram(state_dir)
    nv["LLDP"] = binary_item_text(1, lldp_record({p: ALL_TLVS for p in hosts_by_port}))
    write_nvram(state_dir, nv)
    return start(switch_factory, hosts_by_port)


def start(switch_factory, hosts_by_port):
    sw = switch_factory(ports=[(p, h.sw_if) for p, h in hosts_by_port.items()])
    give_access(sw)
    agent = Agent(sw)
    wait_answering(agent)
    return sw, agent


def walk(agent, base):
    """{oid: (type, value)} of an snmpwalk, which fails on an OID not increasing."""
    res = agent.tool("snmpwalk", base, check=False)
    assert res.returncode == 0 and "not increasing" not in res.stdout + res.stderr, res.stdout + res.stderr
    bulk = agent.tool("snmpbulkwalk", "-Cr7", base, check=False)
    assert bulk.returncode == 0 and "not increasing" not in bulk.stdout + bulk.stderr, bulk.stderr
    return {k: v for k, v in agent.values("snmpwalk", base).items() if not v[1].startswith("No Such")}


def hexval(v):
    """The octets of an OCTET STRING value in hexadecimal, as the tools
    show them whether they print it as text or as Hex-STRING."""
    if v[0] == "STRING":
        return " ".join(f"{ord(c):02X}" for c in v[1][1:-1])
    return v[1].replace('"', "").strip().upper()


def test_dot1_dot3_remote_and_local_data(switch_factory, state_dir, hosts):
    h3, h5 = hosts("lx3"), hosts("lx5")
    peers = {3: Lldpd(h3), 5: Lldpd(h5)}
    try:
        sw, agent = boot(switch_factory, state_dir, {3: h3, 5: h5})
        for p, peer in peers.items():
            wait_until(peer.neighbors, lambda t: "MFS" in t, timeout=40, what=f"the switch at lldpd on port {p}")
        wait_until(lambda: len(walk(agent, DOT3 + ".1.3.1.1.1")) == 2, timeout=40,
                   what="both peers in lldpXdot3RemPortTable")

        # The peers' own interfaces carry no VLAN (the test hosts have no
        # VLAN devices): their lldpcli shows none, and the remote 802.1
        # tables show none.
        for peer in peers.values():
            assert "VLAN:" not in peer.cli("show", "interfaces", "details")
        assert walk(agent, DOT1 + ".1.3") == {}

        # Remote MAC/PHY and frame size of each peer, as its lldpcli shows itself.
        rem = walk(agent, DOT3 + ".1.3")
        for p, peer in peers.items():
            own = peer.cli("show", "interfaces", "details")
            inst = f".0.{p}.1"
            m = re.search(r"PMD autoneg:\s+supported: (\w+), enabled: (\w+)", own)
            if m:
                yes = {"yes": "1", "no": "2"}
                assert rem[DOT3 + ".1.3.1.1.1" + inst][1] == yes[m.group(1)], (own, rem)
                assert rem[DOT3 + ".1.3.1.1.2" + inst][1] == yes[m.group(2)], (own, rem)
            # lldpd sends no maximum frame size of its own: no value there.
            m = re.search(r"MFS:\s+(\d+)", own)
            assert (DOT3 + ".1.3.4.1.1" + inst in rem) == bool(m), (own, rem)

        # Local data against what lldpd sees of the switch on port 3.
        seen = peers[3].neighbors()
        loc = walk(agent, DOT3 + ".1.2")
        assert re.search(r"MFS:\s+" + loc[DOT3 + ".1.2.4.1.1.3"][1] + r"\b", seen), (seen, loc)
        assert re.search(r"PMD autoneg:\s+supported: yes, enabled: yes", seen)
        assert loc[DOT3 + ".1.2.1.1.1.3"][1] == "1" and loc[DOT3 + ".1.2.1.1.2.3"][1] == "1"
        assert "100BaseTXFD" in seen and loc[DOT3 + ".1.2.1.1.4.3"][1] == "16"
        # Port 3's VLAN 1 and its name, as the peer sees them.
        vlans = walk(agent, DOT1 + ".1.2.3.1")
        assert vlans[DOT1 + ".1.2.3.1.1.3.1"][1] == "1", vlans
        name = vlans[DOT1 + ".1.2.3.1.2.3.1"][1].strip('"')
        assert re.search(r"VLAN:\s+1, pvid: yes " + re.escape(name) + r"\s*$", seen, re.M), (name, seen)
        assert walk(agent, DOT1 + ".1.2.1.1.1")[DOT1 + ".1.2.1.1.1.3"][1] == "1"  # PVID, "pvid: yes"

        # The 802.3 TLV selection of port 3: one BITS octet, every TLV on.
        sel = DOT3 + ".1.1.1.1.1.3"
        assert hexval(agent.get(sel)[sel]) == "F0"
        # Bad SETs change nothing.
        before = walk(agent, DOT3 + ".1.1") | walk(agent, DOT1 + ".1.1")
        for args in ([sel, "x", "F0000000"], [sel, "i", "1"], [sel, "x", "08"],
                     [DOT1 + ".1.1.2.1.1.3", "i", "3"], [DOT1 + ".1.1.2.1.1.3", "s", "x"],
                     [DOT1 + ".1.1.2.1.1.27", "i", "2"], [DOT3 + ".1.2.4.1.1.3", "i", "1500"]):
            rc, out = agent.set(*args)
            assert rc != 0, (args, out)
        assert walk(agent, DOT3 + ".1.1") | walk(agent, DOT1 + ".1.1") == before

        # Read-modify-write of what was read is accepted; MAC/PHY and MFS off.
        rc, out = agent.set(sel, "x", "F0")
        assert rc == 0, out
        rc, out = agent.set(sel, "x", "60")
        assert rc == 0, out
        wait_until(peers[3].neighbors, lambda t: "SysName" in t and "MFS" not in t and "PMD autoneg" not in t,
                   timeout=40, what="the 802.3 TLVs gone from lldpd's view")
        rc, out = agent.set(DOT1 + ".1.1.2.1.1.3", "i", "2")  # VLAN names of port 3 off
        assert rc == 0, out
        assert "MFS" in peers[5].neighbors()
    finally:
        for peer in peers.values():
            peer.stop()

    # The selection survives a restart and stays off the wire.
    sw.stop()
    peers = {3: Lldpd(h3)}
    try:
        sw, agent = start(switch_factory, {3: h3, 5: h5})
        assert hexval(agent.get(sel)[sel]) == "60"
        assert agent.get(DOT1 + ".1.1.2.1.1.3")[DOT1 + ".1.1.2.1.1.3"][1] == "2"
        seen = wait_until(peers[3].neighbors, lambda t: "SysName" in t, timeout=40, what="the switch again")
        assert "MFS" not in seen and "PMD autoneg" not in seen, seen
    finally:
        peers[3].stop()


def test_med_remote_and_local_data(switch_factory, state_dir, hosts):
    h3, h5 = hosts("lm3"), hosts("lm5")
    peers = {3: Lldpd(h3, med_class=1), 5: Lldpd(h5)}
    try:
        sw, agent = boot(switch_factory, state_dir, {3: h3, 5: h5})
        wait_until(peers[3].neighbors, lambda t: "LLDP-MED" in t and "Inventory" in t, timeout=40,
                   what="the switch's LLDP-MED TLVs at lldpd")
        wait_until(lambda: (MED + ".1.3.1.1.3.0.3.1") in walk(agent, MED + ".1.3.1"), timeout=40,
                   what="the LLDP-MED peer in lldpXMedRemCapabilitiesTable")
        rem = walk(agent, MED + ".1.3")
        inst = ".0.3.1"
        own = peers[3].cli("show", "interfaces", "details")
        # Device class I, the voice policy on VLAN 100, the civic location.
        assert rem[MED + ".1.3.1.1.3" + inst][1] == "1", rem
        assert "Class I" in own
        assert rem[MED + ".1.3.2.1.2" + inst + ".1"][1] == "100", rem
        assert rem[MED + ".1.3.2.1.4" + inst + ".1"][1] == "46", rem
        assert hexval(rem[MED + ".1.3.2.1.1" + inst + ".1"]) == "40 00", rem
        assert rem[MED + ".1.3.4.1.1" + inst + ".3"][1] == "3", rem  # civicAddress
        assert "Civic" in own
        caps = hexval(rem[MED + ".1.3.1.1.1" + inst])
        assert len(caps.split()) == 1 and int(caps, 16) & 0x80, caps  # capabilities(0) set
        # The peer without LLDP-MED has rows whose columns answer none.
        assert not any(".0.5.1" in k for k in rem), rem
        m = re.search(r"Software Revision:\s*(.+)", own)
        if m:
            assert rem[MED + ".1.3.3.1.3" + inst][1].strip('"') == m.group(1).strip(), (own, rem)

        # Local data against what lldpd sees of the switch.
        seen = peers[3].neighbors()
        loc = walk(agent, MED + ".1")
        assert loc[MED + ".1.1.1.0"][1] == "4"  # network connectivity
        assert "Network Connectivity Device" in seen
        assert loc[MED + ".1.2.7.0"][1].strip('"') in seen  # model name
        assert hexval(loc[MED + ".1.1.2.1.1.3"]) != "" and len(hexval(loc[MED + ".1.1.2.1.1.3"]).split()) == 1
        assert not any(k.startswith("1.0.8802.1.1.2.1.5.4795") for k in agent.values("snmpwalk", "1.0.8802.1.1.2.1.5"))

        # Bad SETs change nothing.
        fast = MED + ".1.1.3.0"
        tlvs = MED + ".1.1.2.1.2.3"
        before = walk(agent, MED + ".1.1")
        assert before[fast][1] == "3"
        for args in ([fast, "i", "5"], [fast, "u", "11"], [fast, "u", "0"], [tlvs, "x", "F800"],
                     [tlvs, "i", "1"], [tlvs, "x", "02"], [MED + ".1.1.2.1.3.3", "i", "0"],
                     [MED + ".1.2.9.1.2.3.0", "s", "x"]):
            rc, out = agent.set(*args)
            assert rc != 0, (args, out)
        assert walk(agent, MED + ".1.1") == before
        rc, out = agent.set(fast, "u", "5")
        assert rc == 0, out
        # Read-modify-write of the MED TLV selection, then all MED TLVs off.
        rc, out = agent.set(tlvs, "x", hexval(before[tlvs]).replace(" ", ""))
        assert rc == 0, out
        rc, out = agent.set(tlvs, "x", "00")
        assert rc == 0, out
        wait_until(peers[3].neighbors, lambda t: "SysName" in t and "LLDP-MED" not in t, timeout=40,
                   what="the LLDP-MED TLVs gone from lldpd's view")
    finally:
        for peer in peers.values():
            peer.stop()

    sw.stop()
    peers = {3: Lldpd(h3, med_class=1)}
    try:
        sw, agent = start(switch_factory, {3: h3, 5: h5})
        assert hexval(agent.get(tlvs)[tlvs]) == "00"
        assert agent.get(fast)[fast][1] == "5"
        seen = wait_until(peers[3].neighbors, lambda t: "SysName" in t, timeout=40, what="the switch again")
        assert "LLDP-MED" not in seen, seen
    finally:
        peers[3].stop()


def lldpdu(tlvs):
    """An LLDP frame of (type, value) TLVs, ended by the End TLV."""
    body = b"".join(bytes([(t << 1) | (len(v) >> 8), len(v) & 0xFF]) + v for t, v in tlvs) + b"\0\0"
    return bytes.fromhex("0180c200000e" "02aabbccdd04" "88cc") + body


def test_dot1_remote_data_of_a_crafted_peer(switch_factory, state_dir, hosts):
    """The test hosts have no VLAN devices, so lldpd sends no 802.1 TLVs: a
    peer built with scapy sends its port VLAN, a protocol VLAN and a VLAN
    name, and the remote 802.1 tables show them."""
    h = hosts("lx4")
    sw, agent = boot(switch_factory, state_dir, {4: h})
    dot1 = lambda sub, v: (127, bytes.fromhex("0080c2") + bytes([sub]) + v)  # noqa: E731
    frame = lldpdu([(1, bytes.fromhex("0402aabbccdd04")), (2, b"\x07p1"), (3, b"\x00\x78"),
                    dot1(1, b"\x00\x0a"),                      # port VLAN 10
                    dot1(2, b"\x06\x00\x14"),                  # protocol VLAN 20, supported and enabled
                    dot1(3, b"\x00\x0a\x05voice")])            # VLAN 10 is "voice"
    h.scapy(f"sendp(Raw(bytes.fromhex('{frame.hex()}')), iface=IFACE, count=3, inter=0.5)")
    rem = wait_until(lambda: walk(agent, DOT1 + ".1.3"), lambda r: len(r) >= 4, timeout=30,
                     what="the crafted peer in the remote 802.1 tables")

    def one(column, suffix=""):
        found = [v for k, v in rem.items() if k.startswith(DOT1 + ".1.3." + column + ".") and k.endswith(suffix)]
        assert len(found) == 1, (column, rem)
        return found[0][1]

    assert one("1.1.1", ".4.1") == "10"                       # lldpXdot1RemPortVlanId
    assert one("2.1.2", ".4.1.20") == "1"                     # protocol VLAN 20 supported
    assert one("2.1.3", ".4.1.20") == "1"                     # ... and enabled
    assert one("3.1.2", ".4.1.10").strip('"') == "voice"      # lldpXdot1RemVlanName
    sw.stop()


STATS_RX = "1.0.8802.1.1.2.1.2.7.1"
REM_SYSNAME = "1.0.8802.1.1.2.1.4.1.1.9"
REM_POWER = DOT3 + ".1.3.2.1"
# Power via MDI of a class 4 PD, supported and enabled, on the signal pairs;
# then the 802.3at octets (type 2 PD, PSE source, high priority, 25.0 W asked
# and given) and the 802.3bt ones.
POWER_BASE = bytes.fromhex("060105")
POWER_AT = bytes.fromhex("5100fa00fa")
POWER_BT = bytes.fromhex("00fa00fa00fa00fa" "1234" "05" "012c" "00" "000000")


def test_poe_plus_neighbours_are_kept(switch_factory, state_dir, hosts):
    """lldpd as a PoE+ powered device and crafted peers sending the 7-, 12-
    and 29-octet forms of the Power via MDI TLV are all neighbours, without
    a frame error, and the remote power table shows the first three fields."""
    forms = {4: POWER_BASE, 5: POWER_BASE + POWER_AT, 6: POWER_BASE + POWER_AT + POWER_BT}
    hs = {p: hosts(f"lp{p}") for p in (3, *forms)}
    pd = Lldpd(hs[3])
    try:
        pd.cli("configure", "system", "hostname", "poe-phone")
        pd.cli(*"configure dot3 power pd supported enabled powerpairs signal class class-4 type 2 source pse "
                   "priority high requested 25000 allocated 25000".split())
        sw, agent = boot(switch_factory, state_dir, hs)
        senders = []
        for p, power in forms.items():
            frame = lldpdu([(1, bytes.fromhex(f"0402aabbccdd{p:02x}")), (2, b"\x07p1"), (3, b"\x00\x78"),
                            (5, f"poe-{len(power) + 4}".encode()),
                            (127, bytes.fromhex("00120f02") + power)])
            senders.append(hs[p].scapy_start(f"sendp(Raw(bytes.fromhex('{frame.hex()}')), iface=IFACE, count=3, "
                                             "inter=0.5)"))
        for proc in senders:
            assert proc.wait(timeout=30) == 0
        names = wait_until(lambda: walk(agent, REM_SYSNAME), lambda r: len(r) == 4, timeout=40,
                           what="every PoE neighbour in lldpRemTable")
        by_port = {int(k.split(".")[-2]): v[1].strip('"') for k, v in names.items()}
        assert by_port == {3: "poe-phone", 4: "poe-7", 5: "poe-12", 6: "poe-29"}, names
        power = walk(agent, REM_POWER)
        for p in (3, *forms):
            col = lambda c: power[f"{REM_POWER}.{c}.0.{p}.1"][1]  # noqa: E731
            # PD class, MDI supported and enabled, the signal pairs, class 4.
            assert [col(c) for c in range(1, 7)] == ["2", "1", "1", "2", "1", "5"], (p, power)
            assert agent.get(f"{STATS_RX}.3.{p}")[f"{STATS_RX}.3.{p}"][1] == "0", p
        assert "MDI Power" in pd.cli("show", "interfaces", "details")
        sw.stop()
    finally:
        pd.stop()
