"""The LLDP-MIB (1.0.8802.1.1.2) as a manager sees it, with lldpd peers in
host namespaces on several front ports: the remote tables show what each
lldpd says about itself, the local data what lldpd sees of the switch, a
TLV turned off by SNMP leaves lldpd's view and stays off after a restart,
a silent neighbour ages out, walks keep their order and bad SETs change
nothing."""

import json
import re

import pytest

from conftest import binary_item_text, read_nvram, run, stop_processes, wait_until, write_nvram
from test_lldp import FIRMWARE_VERSION, lldp_record, mac_text, port_mac, start_lldpd
from test_snmp_agent import Agent, give_access, wait_answering

LLDP = "1.0.8802.1.1.2"
CONFIG = LLDP + ".1.1"
TX_INTERVAL = CONFIG + ".1.0"
TX_HOLD = CONFIG + ".2.0"
REINIT = CONFIG + ".3.0"
TX_DELAY = CONFIG + ".4.0"
NOTIFY_INTERVAL = CONFIG + ".5.0"
ADMIN = CONFIG + ".6.1.2"
PORT_NOTIFY = CONFIG + ".6.1.3"
TLVS = CONFIG + ".6.1.4"
MAN_PORTS = CONFIG + ".7.1.1.1"
LOCAL = LLDP + ".1.3"
REM = LLDP + ".1.4.1.1"
REM_MAN = LLDP + ".1.4.2.1"
SYSNAME = "lldp-mib-sw"
PORTS = 26

# lldpd's id kinds as LLDP-MIB subtypes.
CHASSIS_SUBTYPE = {"mac": 4, "ip": 5, "ifname": 6, "local": 7}
PORT_SUBTYPE = {"mac": 3, "ip": 4, "ifname": 5, "local": 7}


class Peer:
    """lldpd in a host's namespace, with its own name, address and ids."""

    def __init__(self, host, name, address, chassis=None, port_local=None):
        self.host = host
        host.exec(["ip", "addr", "add", f"{address}/24", "dev", host.host_if])
        self.dir, self.sock, self.log, self.proc = start_lldpd(host)
        self.cli("configure", "system", "hostname", name)
        self.cli("configure", "system", "description", f"lab peer {name}")
        self.cli("configure", "system", "ip", "management", "pattern", address)
        if chassis:
            self.cli("configure", "system", "chassisid", chassis)
        if port_local:
            self.cli("configure", "lldp", "portidsubtype", "local", port_local)
        self.cli("configure", "lldp", "tx-interval", "1")

    def cli(self, *args, fmt=None):
        cmd = ["lldpcli", "-u", self.sock] + (["-f", fmt] if fmt else []) + list(args)
        return self.host.exec(cmd, check=False).stdout

    def own(self):
        """What the daemon says of itself on its one interface."""
        iface = json.loads(self.cli("show", "interfaces", fmt="json"))["lldp"]["interface"]
        port = next(iter(iface.values())) if isinstance(iface, dict) else iface[0]
        name, chassis = next(iter(port["chassis"].items()))
        ips = chassis.get("mgmt-ip", [])
        return {
            "name": name,
            "descr": chassis["descr"],
            "chassis": chassis["id"],
            "port": port["port"]["id"],
            "port_descr": port["port"].get("descr", ""),
            "mgmt_ip": [ips] if isinstance(ips, str) else ips,
        }

    def neighbors(self):
        return self.cli("show", "neighbors", "details")

    def stop(self, kill=False):
        if self.proc.poll() is None:
            if kill:
                # No shutdown LLDPDU: the switch must age the entry out.
                self.proc.kill()
                self.proc.wait(timeout=10)
            else:
                stop_processes([self.proc], timeout=10)
        self.log.close()
        run(["rm", "-rf", self.dir], check=False)


def lldp_item(ports):
    """Sending and receiving with every basic TLV on the given ports."""
    return lldp_record({p: (1, 3, 0x0F, 0x0F, 0x0F, 0x1F) for p in ports})


def walk(agent, oid, bulk=False):
    """{oid: (type, value)} with octet strings in hex."""
    return agent.values("snmpbulkwalk" if bulk else "snmpwalk", "-Ox", oid)


def octets(value):
    v = value[1].strip('"')
    return bytes.fromhex(v.replace(" ", "").replace("\n", "")) if value[0] == "Hex-STRING" else v.encode("latin-1")


def id_bytes(kind, text):
    """An lldpd id as the TLV carries it."""
    if kind == "mac":
        return bytes(int(x, 16) for x in text.split(":"))
    if kind == "ip":
        return bytes([1]) + bytes(int(x) for x in text.split("."))
    return text.encode()


@pytest.fixture
def lab(switch_factory, state_dir, hosts):
    """A switch with lldpd peers on ports 2, 5 and 9: peer A with the
    default MAC ids, peer B with a local chassis id and its interface name
    as port id, peer C with a local port id."""
    write_nvram(state_dir, {"firmware_version": FIRMWARE_VERSION})
    assert switch_factory().stop() == 0
    nv = read_nvram(state_dir)
    nv["sysname"] = SYSNAME
    nv["LLDP"] = binary_item_text(1, lldp_item([2, 5, 9]))
    write_nvram(state_dir, nv)

    spec = {2: ("peer-a", "192.0.2.11", None, None),
            5: ("peer-b", "192.0.2.12", "peer-b-chassis", None),
            9: ("peer-c", "192.0.2.13", None, "slot1-port7")}
    hs = {p: hosts(f"l{p}") for p in spec}
    peers = {}
    try:
        for p, (name, addr, chassis, port_local) in spec.items():
            peers[p] = Peer(hs[p], name, addr, chassis, port_local)
        peers[5].cli("configure", "lldp", "portidsubtype", "ifname")

        def start():
            sw = switch_factory(ports=[(p, h.sw_if) for p, h in hs.items()])
            give_access(sw)
            a = Agent(sw)
            wait_answering(a)
            return sw, a

        sw, agent = start()
        mac = [int(x, 16) for x in re.split("[:-]", nv["et1macaddr"])]
        yield {"sw": sw, "agent": agent, "peers": peers, "mac": mac, "start": start}
    finally:
        for peer in peers.values():
            peer.stop()


def rem_rows(agent):
    """{user port: {column: value}} of lldpRemTable."""
    rows = {}
    for oid, value in walk(agent, REM).items():
        col, mark, port, index = (int(x) for x in oid[len(REM) + 1:].split("."))
        assert index == 1
        rows.setdefault(port, {})[col] = value
        rows[port]["mark"] = mark
    return rows


def test_remote_tables_show_what_each_peer_says_of_itself(lab):
    agent, peers = lab["agent"], lab["peers"]
    rows = wait_until(lambda: rem_rows(agent), lambda r: set(r) == set(peers) and all(9 in x for x in r.values()),
                      timeout=40, what="every peer in lldpRemTable")
    for port, peer in peers.items():
        own = peer.own()
        row = rows[port]
        assert int(row[2][1]) == port and int(row[3][1]) == 1
        assert int(row[4][1]) == CHASSIS_SUBTYPE[own["chassis"]["type"]], (port, own)
        assert octets(row[5]) == id_bytes(own["chassis"]["type"], own["chassis"]["value"]), (port, own)
        assert int(row[6][1]) == PORT_SUBTYPE[own["port"]["type"]], (port, own)
        assert octets(row[7]) == id_bytes(own["port"]["type"], own["port"]["value"]), (port, own)
        assert octets(row[8]).decode() == own["port_descr"]
        assert octets(row[9]).decode() == own["name"]
        assert octets(row[10]).decode() == own["descr"]
        # lldpd's station capability (bit 7 of the BITS: the octet's low bit).
        assert len(octets(row[11])) == 1 and len(octets(row[12])) == 1
        assert octets(row[12])[0] & 0x01

    # Every subtype differs somewhere: mac/mac, local/ifname, mac/local.
    assert {int(rows[p][4][1]) for p in peers} == {4, 7}
    assert {int(rows[p][6][1]) for p in peers} == {3, 5, 7}

    # The management addresses: subtype 1 (IPv4) and the address octets in the index.
    man = walk(agent, REM_MAN)
    for port, peer in peers.items():
        for ip in peer.own()["mgmt_ip"]:
            index = f"0.{port}.1.1." + ip
            assert octets(man[f"{REM_MAN}.2.{index}"]) == bytes(int(x) for x in ip.split("."))
            assert man[f"{REM_MAN}.1.{index}"][1] == "1"
            assert man[f"{REM_MAN}.3.{index}"][1] in ("2", "3")
    # An instance of another time mark does not exist.
    res = agent.tool("snmpget", f"{REM}.9.5.2.1", check=False)
    assert "No Such Instance" in res.stdout or "No Such Object" in res.stdout, res.stdout


def test_local_data_matches_what_lldpd_sees_of_the_switch(lab):
    agent, mac, peer = lab["agent"], lab["mac"], lab["peers"][5]
    details = wait_until(peer.neighbors, lambda t: "SysName" in t, timeout=40, what="the switch at lldpd")
    loc = walk(agent, LOCAL)
    assert loc[f"{LOCAL}.1.0"][1] == "4"
    assert octets(loc[f"{LOCAL}.2.0"]) == bytes(mac)
    assert re.search(rf"ChassisID:\s+mac {mac_text(mac)}", details)
    assert octets(loc[f"{LOCAL}.3.0"]).decode() == SYSNAME
    assert re.search(rf"SysName:\s+{SYSNAME}", details)
    descr = octets(loc[f"{LOCAL}.4.0"]).decode()
    assert re.search(rf"SysDescr:\s+{re.escape(descr)}", details), (descr, details)
    assert len(octets(loc[f"{LOCAL}.5.0"])) == 1 and octets(loc[f"{LOCAL}.6.0"])[0] & 0x20  # bridge
    # Port 5's row of lldpLocPortTable.
    assert loc[f"{LOCAL}.7.1.1.5"][1] == "5"
    assert loc[f"{LOCAL}.7.1.2.5"][1] == "3"
    assert octets(loc[f"{LOCAL}.7.1.3.5"]) == bytes(port_mac(mac, 5))
    assert re.search(rf"PortID:\s+mac {mac_text(port_mac(mac, 5))}", details)
    pdesc = octets(loc[f"{LOCAL}.7.1.4.5"]).decode()
    assert re.search(rf"PortDescr:\s+{re.escape(pdesc)}", details)
    # The management address: subtype 1 and its octets in the index.
    mgmt = re.search(r"MgmtIP:\s+([\d.]+)", details).group(1)
    assert octets(loc[f"{LOCAL}.8.1.2.1.{mgmt}"]) == bytes(int(x) for x in mgmt.split("."))
    assert loc[f"{LOCAL}.8.1.3.1.{mgmt}"][1] == "5"  # subtype and address octets
    # Every port has its row; the port list of lldpConfigManAddrTable is 4 octets.
    assert sum(1 for k in loc if k.startswith(f"{LOCAL}.7.1.1.")) == PORTS
    assert len(octets(agent.get(MAN_PORTS)[MAN_PORTS])) == 4


def test_tlv_turned_off_leaves_lldpds_view_and_stays_off(lab, switch_factory, state_dir):
    agent, peer = lab["agent"], lab["peers"][2]
    wait_until(peer.neighbors, lambda t: "PortDescr" in t and "SysName" in t, timeout=40, what="the switch at lldpd")
    now = agent.get(f"{TLVS}.2")[f"{TLVS}.2"]
    assert octets(now) == b"\xf0"
    # Read-modify-write: portDesc (the first bit) off.
    rc, out = agent.set(f"{TLVS}.2", "x", f"{octets(now)[0] & 0x7f:02x}")
    assert rc == 0, out
    wait_until(peer.neighbors, lambda t: "SysName" in t and "PortDescr" not in t, timeout=20,
               what="the port description gone at lldpd")
    # Ports send only while their management-address flag is set: port 9
    # (peer C) stops sending, ports 2 and 5 keep theirs.
    assert octets(agent.get(MAN_PORTS)[MAN_PORTS]) == b"\x48\x80\x00\x00"
    rc, out = agent.set(f"{MAN_PORTS}", "x", "48 00 00 00")
    assert rc == 0, out
    lab["sw"].stop()

    _, again = lab["start"]()
    assert octets(again.get(f"{TLVS}.2")[f"{TLVS}.2"]) == b"\x70"
    assert octets(again.get(MAN_PORTS)[MAN_PORTS]) == b"\x48\x00\x00\x00"
    assert octets(again.get(f"{TLVS}.5")[f"{TLVS}.5"]) == b"\xf0"
    tx = f"{LLDP}.1.2.6.1.2"
    wait_until(lambda: again.get(f"{tx}.2")[f"{tx}.2"][1], lambda v: int(v) >= 2, timeout=75,
               what="LLDPDUs sent on port 2 after the restart")
    details = peer.neighbors()
    assert "SysName" in details and "MgmtIP" in details and "PortDescr" not in details, details
    assert again.get(f"{tx}.9")[f"{tx}.9"][1] == "0"


def test_silent_neighbour_ages_out_and_walks_stay_ordered(lab):
    agent, peers = lab["agent"], lab["peers"]
    wait_until(lambda: rem_rows(agent), lambda r: set(r) == set(peers), timeout=40, what="every peer")
    for bulk in (False, True):
        res = agent.tool("snmpbulkwalk" if bulk else "snmpwalk", LLDP, check=False)
        assert res.returncode == 0 and "not increasing" not in res.stdout + res.stderr, res.stdout + res.stderr
    inserts = int(agent.get(LLDP + ".1.2.2.0")[LLDP + ".1.2.2.0"][1])
    assert inserts >= 3
    peers[9].stop(kill=True)
    rows = wait_until(lambda: rem_rows(agent), lambda r: set(r) == {2, 5}, timeout=30, what="peer C aged out")
    assert 9 not in rows
    assert not any(".0.9.1." in k for k in walk(agent, REM_MAN))
    stats = agent.get(LLDP + ".1.2.3.0", LLDP + ".1.2.5.0", LLDP + ".1.2.7.1.7.9")
    # The engine counts the expiry among the deletes.
    assert int(stats[LLDP + ".1.2.3.0"][1]) + int(stats[LLDP + ".1.2.5.0"][1]) >= 1, stats


BAD_SETS = [
    ((TX_INTERVAL, "i", "4"), "wrongValue"),
    ((TX_INTERVAL, "i", "32769"), "wrongValue"),
    ((TX_INTERVAL, "i", "30000"), "inconsistentValue"),   # 30000 x 4 reaches 65536
    ((TX_INTERVAL, "s", "30"), "wrongType"),
    ((TX_HOLD, "i", "11"), "wrongValue"),
    ((REINIT, "i", "0"), "wrongValue"),
    ((TX_DELAY, "i", "8193"), "wrongValue"),
    ((NOTIFY_INTERVAL, "i", "4"), "wrongValue"),
    ((f"{ADMIN}.3", "i", "5"), "wrongValue"),
    ((f"{ADMIN}.{PORTS + 1}", "i", "1"), "(noCreation|notWritable)"),
    ((f"{PORT_NOTIFY}.3", "i", "0"), "wrongValue"),
    ((f"{TLVS}.3", "x", "f0 00"), "wrongLength"),
    ((f"{TLVS}.3", "i", "1"), "wrongType"),
    ((MAN_PORTS, "x", "ff ff ff"), "wrongLength"),
    ((MAN_PORTS, "x", "ff ff ff c0 00"), "wrongLength"),
    ((MAN_PORTS, "i", "1"), "wrongType"),
    ((f"{LOCAL}.3.0", "s", "mine"), "notWritable"),
    ((f"{LLDP}.1.2.2.0", "u", "5"), "notWritable"),
]


def config_snapshot(agent):
    return agent.get(TX_INTERVAL, TX_HOLD, REINIT, TX_DELAY, NOTIFY_INTERVAL, f"{ADMIN}.3", f"{PORT_NOTIFY}.3",
                     f"{TLVS}.3", MAN_PORTS)


def test_bad_sets_change_nothing(lab):
    agent = lab["agent"]
    before = config_snapshot(agent)
    for args, reason in BAD_SETS:
        rc, out = agent.set(*args)
        assert rc != 0 and re.search(f"Reason: {reason}", out), (args, out)
        assert config_snapshot(agent) == before, args
    # One bad varbind among good ones: none of them is kept.
    rc, out = agent.set(f"{ADMIN}.3", "i", "1", f"{TLVS}.3", "x", "00", TX_INTERVAL, "i", "20", TX_HOLD, "i",
                        "11")
    assert rc != 0, out
    assert config_snapshot(agent) == before
    # A pair that breaks the timers' relation is refused before anything is tried.
    rc, out = agent.set(TX_INTERVAL, "i", "10000", TX_HOLD, "i", "10")
    assert rc != 0 and "inconsistentValue" in out, out
    assert config_snapshot(agent) == before
    # The good ones alone are taken.
    rc, out = agent.set(f"{ADMIN}.3", "i", "1", TX_INTERVAL, "i", "20")
    assert rc == 0, out
    got = agent.get(f"{ADMIN}.3", TX_INTERVAL)
    assert got[f"{ADMIN}.3"][1] == "1" and got[TX_INTERVAL][1] == "20"


def test_linked_timers_are_taken_in_either_order(switch_factory, state_dir):
    """txDelay x msgTxInterval and hold x interval in one snmpset: each pair
    is checked on the values the SET leaves, so both orders give one answer,
    and what is taken is kept over a restart."""
    write_nvram(state_dir, {"firmware_version": FIRMWARE_VERSION})
    assert switch_factory().stop() == 0
    nv = read_nvram(state_dir)
    nv["LLDP"] = binary_item_text(1, lldp_item([]))  # interval 5, hold 4, txDelay 1
    write_nvram(state_dir, nv)

    def start():
        sw = switch_factory()
        give_access(sw)
        a = Agent(sw)
        wait_answering(a)
        return sw, a

    sw, agent = start()
    timers = (TX_INTERVAL, TX_HOLD, TX_DELAY)

    def now(a):
        got = a.get(*timers)
        return tuple(int(got[o][1]) for o in timers)

    assert now(agent) == (5, 4, 1)
    # (varbinds, the timers afterwards); each pair alone, in one order, would
    # be refused against the value it replaces.
    steps = [
        ([(TX_DELAY, "10"), (TX_INTERVAL, "40")], (40, 4, 10)),
        ([(TX_INTERVAL, "5"), (TX_DELAY, "1")], (5, 4, 1)),
        ([(TX_HOLD, "3"), (TX_INTERVAL, "20000")], (20000, 3, 1)),
        ([(TX_INTERVAL, "5"), (TX_HOLD, "4")], (5, 4, 1)),
    ]
    wrong = []
    for binds, want in steps:
        for order in (binds, binds[::-1]):
            rc, out = agent.set(*[x for o, v in order for x in (o, "i", v)])
            if rc != 0 or now(agent) != want:
                wrong.append(f"{order}: {rc} {out.strip()} -> {now(agent)}")
            # Back to the start in the SET that undoes it, whatever it left.
            start_binds = [(o, "i", str(v)) for o, v in zip(timers, (5, 4, 1))]
            agent.set(*[x for b in start_binds for x in b])
            if now(agent) != (5, 4, 1):
                wrong.append(f"back from {order}: {now(agent)}")
    # A pair the relations refuse is refused in both orders and changes nothing.
    for order in ([(TX_DELAY, "10"), (TX_INTERVAL, "39")], [(TX_INTERVAL, "39"), (TX_DELAY, "10")],
                  [(TX_HOLD, "4"), (TX_INTERVAL, "20000")], [(TX_INTERVAL, "20000"), (TX_HOLD, "4")]):
        rc, out = agent.set(*[x for o, v in order for x in (o, "i", v)])
        if rc == 0 or "inconsistentValue" not in out or now(agent) != (5, 4, 1):
            wrong.append(f"{order}: {rc} {out.strip()} -> {now(agent)}")
    assert not wrong, "\n".join(wrong)

    # The last ones taken stay over a restart.
    rc, out = agent.set(TX_DELAY, "i", "10", TX_INTERVAL, "i", "40")
    assert rc == 0, out
    sw.stop()
    _, again = start()
    assert now(again) == (40, 4, 10)
