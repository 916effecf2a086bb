"""The bridge MIB (1.3.6.1.2.1.17) as a manager sees it with Debian's
net-snmp tools: the forwarding database against the CLI's address table
with real hosts in namespaces (lab mode), walks while addresses come and age
out, static entries made by SET, the spanning-tree objects against the show
commands with an Open vSwitch RSTP peer, and SETs the MIB refuses. The tools
check the walk order themselves ("OID not increasing" fails a walk)."""

import re
import subprocess
import time

import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, wait_ping, wait_until
from test_l2 import dashed, table, three_hosts
from test_rstp import configure as rstp_configure
from test_rstp import host_addr, port_states, show, two_port_namespace
from test_snmp_agent import COMMUNITY, ENV, Agent, give_access, wait_answering
from test_vlan import ADDR, TOP, mac_of, reaches

BRIDGE = "1.3.6.1.2.1.17"
NUM_PORTS = BRIDGE + ".1.2.0"
STP = BRIDGE + ".2"
STP_PRIORITY = STP + ".2.0"
STP_ROOT = STP + ".5.0"
STP_ROOT_PORT = STP + ".7.0"
STP_MAX_AGE = STP + ".12.0"
STP_VERSION = STP + ".16.0"
STP_PORT_STATE = STP + ".15.1.3"
STP_PORT_PRIORITY = STP + ".15.1.2"
TP_AGING = BRIDGE + ".4.2.0"
FDB = BRIDGE + ".4.3"
FDB_PORT = FDB + ".1.2"
FDB_STATUS = FDB + ".1.3"
STATIC = BRIDGE + ".5.1.1"
STATIC_ADDRESS = STATIC + ".1"
STATIC_PORT = STATIC + ".2"
STATIC_ALLOWED = STATIC + ".3"
STATIC_STATUS = STATIC + ".4"
GARP_LEAVE_ALL = BRIDGE + ".6.1.3.1.1.3"
NUM_CLASSES = BRIDGE + ".6.1.2.1.1.2"
TRAFFIC_CLASS = BRIDGE + ".6.1.2.3.1.2"
PORTS = 26


def mac_oid(mac):
    return ".".join(str(int(b, 16)) for b in re.split("[:-]", mac))


def oid_mac(suffix):
    return "-".join("%02x" % int(x) for x in suffix.split("."))


def fdb(agent, bulk=False):
    """{mac: (port, status)} of a walk of dot1dTpFdbTable."""
    tool = ("snmpbulkwalk", "-Cr20") if bulk else ("snmpwalk",)
    values = agent.values(*tool, FDB)
    ports = {oid_mac(k[len(FDB_PORT) + 1:]): int(v[1]) for k, v in values.items() if k.startswith(FDB_PORT + ".")}
    states = {oid_mac(k[len(FDB_STATUS) + 1:]): int(v[1]) for k, v in values.items()
              if k.startswith(FDB_STATUS + ".")}
    assert set(ports) == set(states)
    return {m: (ports[m], states[m]) for m in ports}


def statics(agent):
    """{(mac, port): status} of a walk of dot1dStaticTable."""
    out = {}
    for k, v in agent.values("snmpwalk", STATIC_STATUS).items():
        parts = k[len(STATIC_STATUS) + 1:].split(".")
        out[(oid_mac(".".join(parts[:6])), int(parts[6]))] = int(v[1])
    return out


def error_of(out):
    m = re.search(r"Reason: (\w+)", out)
    return m.group(1) if m else None


class LabAgent(Agent):
    """The agent of a switch in lab mode, asked from a host on a front port
    (the management address is in the host's second network)."""

    def __init__(self, sw, host):
        super().__init__(sw)
        self.host = host
        self.target = f"{FACTORY_ADDRESS}:161"

    def tool(self, name, *args, community=COMMUNITY, version="2c", check=True):
        cmd = ["env", "MIBS=", "MIBDIRS=", name, f"-v{version}", "-c", community, "-On", "-t", "2", "-r", "1",
               self.target] + list(args)
        res = self.host.exec(cmd, check=False, timeout=60)
        if check and res.returncode != 0:
            raise AssertionError(f"{' '.join(cmd)}: {res.returncode}\n{res.stdout}\n{res.stderr}")
        return res


@pytest.fixture
def agent(switch_factory):
    sw = switch_factory()
    give_access(sw)
    a = Agent(sw)
    wait_answering(a)
    return a


# ---- the whole subtree -----------------------------------------------------------

def test_walk_of_the_bridge_subtree_is_ordered_and_complete(agent):
    walked = agent.values("snmpwalk", BRIDGE)
    bulked = agent.values("snmpbulkwalk", "-Cr30", BRIDGE)
    assert list(walked) == list(bulked), "GETNEXT and GETBULK walk the same objects"
    assert walked[NUM_PORTS] == ("INTEGER", str(PORTS))
    assert walked[BRIDGE + ".1.3.0"] == ("INTEGER", "2")
    assert len(walked[BRIDGE + ".1.1.0"][1].split()) == 6, "dot1dBaseBridgeAddress: 6 octets"
    # The port tables have the rows 1..N in every column (those of the
    # spanning tree only while it runs).
    for column in (BRIDGE + ".1.4.1.1", BRIDGE + ".1.4.1.5", STP + ".15.1.1", BRIDGE + ".4.4.1.2",
                   BRIDGE + ".6.1.1.4.1.1", GARP_LEAVE_ALL, BRIDGE + ".6.1.4.1.1.3", NUM_CLASSES):
        rows = [k for k in walked if k.startswith(column + ".")]
        assert rows == [f"{column}.{p}" for p in range(1, PORTS + 1)], column
    # The traffic class table: (port, priority), one mapping shown under every port.
    classes = [k for k in walked if k.startswith(TRAFFIC_CLASS + ".")]
    assert classes == [f"{TRAFFIC_CLASS}.{p}.{q}" for p in range(1, PORTS + 1) for q in range(8)]
    for q in range(8):
        assert len({walked[f"{TRAFFIC_CLASS}.{p}.{q}"] for p in range(1, PORTS + 1)}) == 1
    # One-octet capabilities, 6-octet last PDU origin, the circuit 0.0.
    assert walked[BRIDGE + ".6.1.1.1.0"][0] == "STRING" or len(walked[BRIDGE + ".6.1.1.1.0"][1].split()) == 1
    assert walked[BRIDGE + ".6.1.1.4.1.1.1"] == ("Hex-STRING", "07 ")
    assert len(walked[BRIDGE + ".6.1.4.1.1.3.1"][1].split()) == 6
    assert walked[BRIDGE + ".1.4.1.3.1"] == ("OID", ".0.0")
    assert walked[STP_ROOT][0] == "Hex-STRING" and len(walked[STP_ROOT][1].split()) == 8
    # GETNEXT from a column's name alone, and from port N to the next column.
    nxt = agent.values("snmpgetnext", BRIDGE + ".1.4.1.1", f"{BRIDGE}.1.4.1.1.{PORTS}", f"{FDB}.1.1.255")
    assert f"{BRIDGE}.1.4.1.1.1" in nxt and f"{BRIDGE}.1.4.1.2.1" in nxt
    # GETs past the tables find nothing.
    past = agent.tool("snmpget", f"{BRIDGE}.1.4.1.1.{PORTS + 1}", f"{BRIDGE}.1.4.1.1.0", f"{TRAFFIC_CLASS}.1.8",
                      f"{FDB_PORT}.1.2.3", f"{STATIC_STATUS}.1.2.3.4.5.6.7").stdout
    assert past.count("No Such Instance") == 5, past
    assert agent.sw.sanitizer_report() is None


# ---- SETs the MIB refuses -----------------------------------------------------------

def test_bad_sets_get_the_mibs_errors_and_change_nothing(agent):
    watched = [TP_AGING, f"{NUM_CLASSES}.1", f"{TRAFFIC_CLASS}.1.0", f"{GARP_LEAVE_ALL}.1", STP_VERSION,
               f"{BRIDGE}.6.1.2.1.1.1.2"]
    before = agent.get(*watched)
    static_before = statics(agent)
    mac = "2.0.0.0.0.77"
    cases = [
        ((f"{NUM_CLASSES}.1", "i", "3"), "wrongValue"),
        ((f"{NUM_CLASSES}.1", "s", "4"), "wrongType"),
        ((f"{TRAFFIC_CLASS}.1.0", "i", "8"), "wrongValue"),
        ((f"{TRAFFIC_CLASS}.1.0", "i", "-1"), "wrongValue"),
        ((f"{GARP_LEAVE_ALL}.1", "i", "0"), "wrongValue"),
        ((f"{GARP_LEAVE_ALL}.1", "i", "1001"), "wrongValue"),
        ((f"{GARP_LEAVE_ALL}.1", "s", "x"), "wrongType"),
        ((f"{BRIDGE}.6.1.2.1.1.1.2", "i", "8"), "wrongValue"),
        ((STP_PRIORITY, "i", "4097"), "wrongValue"),
        ((STP_PRIORITY, "i", "65536"), "wrongValue"),
        ((STP_MAX_AGE, "i", "2050"), "wrongValue"),
        ((f"{STP_PORT_PRIORITY}.1", "i", "130"), "wrongValue"),
        ((STP_VERSION, "i", "1"), "wrongValue"),
        ((STP_VERSION, "u", "2"), "wrongType"),
        ((TP_AGING, "i", "9"), "wrongValue"),
        ((TP_AGING, "i", "1000001"), "wrongValue"),
        ((TP_AGING, "x", "0a"), "wrongType"),
        ((f"{STATIC_ADDRESS}.{mac}.3", "x", "0200000000"), "wrongLength"),
        ((f"{STATIC_ADDRESS}.{mac}.3", "i", "5"), "wrongType"),
        ((f"{STATIC_PORT}.{mac}.3", "i", "27"), "wrongValue"),
        ((f"{STATIC_ALLOWED}.{mac}.3", "x", "ffffff"), "wrongLength"),
        ((f"{STATIC_ALLOWED}.{mac}.3", "x", "ffff0000"), "wrongValue"),
        ((f"{STATIC_STATUS}.{mac}.3", "i", "6"), "wrongValue"),
        ((f"{STATIC_STATUS}.{mac}.0", "i", "3"), "noCreation"),
        ((f"{STATIC_STATUS}.2.0.0.0.256.77.3", "i", "3"), "noCreation"),
        ((f"{STATIC_STATUS}.{mac}", "i", "3"), "noCreation"),
        ((f"{BRIDGE}.1.2.0", "i", "3"), "notWritable"),
        ((f"{STP_PORT_PRIORITY}.{PORTS + 1}", "i", "128"), "notWritable"),
        # The switch keeps these: another value is refused.
        ((BRIDGE + ".6.1.1.3.0", "i", "1"), "inconsistentValue"),
        ((f"{GARP_LEAVE_ALL}.1", "i", "500"), "inconsistentValue"),
        # A good varbind beside a bad one changes nothing either.
        ((TP_AGING, "i", "77", f"{NUM_CLASSES}.1", "i", "3"), "wrongValue"),
        # Two new static rows in one PDU.
        ((f"{STATIC_STATUS}.{mac}.3", "i", "3", f"{STATIC_STATUS}.2.0.0.0.0.78.3", "i", "3"), "inconsistentName"),
    ]
    for args, want in cases:
        rc, out = agent.set(*args)
        assert rc != 0 and error_of(out) == want, (args, out)
    assert agent.get(*watched) == before
    assert statics(agent) == static_before
    stderr = agent.sw.stderr_text()
    assert "write to dot1dGarp not ASN_INTEGER\n" in stderr
    assert "write to dot1dGarp: bad value\n" in stderr
    assert "write to dot1dStatic: bad length\n" in stderr
    assert "write to dot1dPriority: bad value\n" in stderr

    # The values the MIB takes.
    rc, out = agent.set(f"{NUM_CLASSES}.1", "i", "4", TP_AGING, "i", "1000000")
    assert rc == 0, out
    assert agent.get(f"{NUM_CLASSES}.2")[f"{NUM_CLASSES}.2"][1] == "4", "one setting for the whole switch"
    rc, out = agent.set(f"{TRAFFIC_CLASS}.3.7", "i", "3", TP_AGING, "i", "10")
    assert rc == 0, out
    assert agent.get(f"{TRAFFIC_CLASS}.1.7")[f"{TRAFFIC_CLASS}.1.7"][1] == "3"
    assert agent.get(TP_AGING)[TP_AGING][1] == "10"
    rc, out = agent.set(f"{TRAFFIC_CLASS}.3.7", "i", "4")
    assert error_of(out) == "wrongValue", out
    assert agent.sw.sanitizer_report() is None


# ---- static entries ------------------------------------------------------------------

def test_static_entries_made_by_snmp_show_in_the_cli_and_survive_a_restart(switch_factory, state_dir):
    sw = switch_factory()
    give_access(sw)
    a = Agent(sw)
    wait_answering(a)
    m1, m2 = "02:00:00:00:00:51", "02:00:00:00:00:52"
    # A new row in one SET; another over three varbinds of the same
    # instance. The receive port is the instance's index: another value
    # would not read back under that name, and is refused.
    rc, out = a.set(f"{STATIC_STATUS}.{mac_oid(m1)}.3", "i", "3")
    assert rc == 0, out
    rc, out = a.set(f"{STATIC_PORT}.{mac_oid(m2)}.4", "i", "9", f"{STATIC_STATUS}.{mac_oid(m2)}.4", "i", "3")
    assert error_of(out) == "inconsistentValue", out
    rc, out = a.set(f"{STATIC_ALLOWED}.{mac_oid(m2)}.9", "x", "ffffffc0", f"{STATIC_PORT}.{mac_oid(m2)}.9", "i", "9",
                    f"{STATIC_STATUS}.{mac_oid(m2)}.9", "i", "3")
    assert rc == 0, out
    shown = table(sw)
    assert shown[dashed(m1)] == (1, "3", "Static"), shown
    assert shown[dashed(m2)] == (1, "9", "Static"), shown
    assert statics(a)[(dashed(m1), 3)] == 3
    assert fdb(a)[dashed(m2)] == (9, 5)

    # A refused commit (deleting an address that is not there) frees the
    # pending row: the next row goes through.
    rc, out = a.set(f"{STATIC_STATUS}.2.0.0.0.0.53.5", "i", "2")
    assert error_of(out) == "commitFailed", out
    rc, out = a.set(f"{STATIC_STATUS}.2.0.0.0.0.54.5", "i", "3")
    assert rc == 0, out
    rc, out = a.set(f"{STATIC_STATUS}.2.0.0.0.0.54.5", "i", "2")
    assert rc == 0, out
    assert "02-00-00-00-00-54" not in table(sw)
    assert sw.stop() == 0

    again = switch_factory(state=state_dir)
    # Access is given again (it was not saved); the entries come from the
    # address table's own item, saved by the SETs.
    give_access(again)
    b = Agent(again)
    wait_answering(b)
    shown = table(again)
    assert shown[dashed(m1)] == (1, "3", "Static") and shown[dashed(m2)] == (1, "9", "Static"), shown
    assert (dashed(m1), 3) in statics(b) and (dashed(m2), 9) in statics(b)
    # Deleted by SET: gone from the CLI.
    rc, out = b.set(f"{STATIC_STATUS}.{mac_oid(m1)}.3", "i", "2")
    assert rc == 0, out
    assert dashed(m1) not in table(again)
    assert (dashed(m1), 3) not in statics(b)
    assert again.sanitizer_report() is None


# ---- the forwarding database with real hosts ----------------------------------------

def test_forwarding_database_lists_the_hosts_and_walks_stay_ordered_as_they_age_out(lab_switch, hosts):
    hs = three_hosts(hosts)
    hs[0].exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", hs[0].host_if])
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    wait_ping(hs[0], FACTORY_ADDRESS)
    give_access(sw, station=HOST_FACTORY_NET.split("/")[0])
    a = LabAgent(sw, hs[0])
    wait_answering(a)
    rc, out = a.set(TP_AGING, "i", "10")
    assert rc == 0, out
    wait_until(lambda: reaches(hs[0], 2) and reaches(hs[1], 3) and reaches(hs[2], 1), timeout=20,
               what="the hosts reaching each other")
    cli = table(sw)
    got = fdb(a)
    for i, h in enumerate(hs):
        assert got[dashed(mac_of(h))] == (i + 1, 3), got
    # Every unicast entry of the CLI's table is there, on the same port.
    for mac, (_, port, status) in cli.items():
        if int(mac[:2], 16) & 1:
            continue
        want = (int(port) if port.isdigit() else 0, 5 if status == "Static" else 3)
        assert got.get(mac) == want, (mac, cli, got)
    assert fdb(a, bulk=True) == got

    # Many addresses appear behind port 1 and age out while managers walk.
    sender = hs[0].scapy_start(
        "import time\n"
        "frames = [Ether(src='02:aa:00:00:%02x:%02x' % (i // 256, i % 256), dst='ff:ff:ff:ff:ff:ff')"
        "/IP(src='198.51.100.1', dst='198.51.100.250')/UDP(dport=9) for i in range(300)]\n"
        "for _ in range(3):\n"
        "    sendp(frames, iface=IFACE)\n"
        "    time.sleep(1)\n"
        "print('done', flush=True)\n")
    try:
        deadline = time.time() + 40
        seen_many = False
        walks = 0
        while time.time() < deadline:
            for tool in (("snmpwalk",), ("snmpbulkwalk", "-Cr25")):
                res = a.tool(*tool, FDB, check=False)
                assert res.returncode == 0 and "not increasing" not in res.stderr, res.stderr
                walks += 1
                count = res.stdout.count(FDB_PORT + ".2.170.")
                seen_many = seen_many or count >= 200
            if seen_many and sender.poll() is not None and FDB_PORT + ".2.170." not in a.tool("snmpwalk", FDB_PORT).stdout:
                break
        assert seen_many, "the sent addresses were listed"
        assert FDB_PORT + ".2.170." not in a.tool("snmpwalk", FDB_PORT).stdout, "they aged out"
    finally:
        if sender.poll() is None:
            sender.kill()
        sender.wait()
    assert walks > 4
    assert sw.sanitizer_report() is None


# ---- spanning tree with an Open vSwitch RSTP peer -------------------------------------

@pytest.fixture
def ovs_factory():
    from conftest import Ovs
    made = []

    def make(ns):
        o = Ovs(ns)
        made.append(o)
        return o

    yield make
    for o in made:
        o.stop()


def bridge_id(hexstr):
    """(priority, mac) of a BridgeId answer."""
    octets = hexstr.split()
    return int(octets[0] + octets[1], 16), "-".join(octets[2:8]).lower()


def test_spanning_tree_objects_match_the_show_commands_and_a_priority_set_moves_the_root(
        switch_factory, hosts, ovs_factory):
    o, o2 = two_port_namespace(hosts, "sd")
    ovs = ovs_factory(o.ns)
    ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
              "other_config:rstp-priority=8192", "other_config:rstp-max-age=6",
              "other_config:rstp-forward-delay=4")
    ovs.vsctl("add-port", "br0", o.host_if, "--", "add-port", "br0", o2.host_if)
    o.exec(["ip", "link", "set", "br0", "up"])
    sw = switch_factory(ports=[(1, o.sw_if), (2, o2.sw_if)])
    give_access(sw)
    rstp_configure(sw, "spanning-tree forceversion 8021w", first=False)
    a = Agent(sw)
    wait_answering(a)

    wait_until(lambda: port_states(sw), lambda st: sorted((st["1"], st["2"])) == ["block", "forward"], 30, 0.5,
               "one discarding switch port")
    status = show(sw, "show spanning-tree status")
    assert "Designated Root Bridge :  8192 \n" in status, status
    values = a.get(STP_ROOT, STP_PRIORITY, STP_VERSION, STP_ROOT_PORT, STP + ".8.0", STP + ".11.0",
                   f"{STP_PORT_STATE}.1", f"{STP_PORT_STATE}.2", f"{STP_PORT_STATE}.3")
    prio, _ = bridge_id(values[STP_ROOT][1])
    assert prio == 8192
    assert values[STP_PRIORITY][1] == "32768"
    assert values[STP_VERSION][1] == "2"
    assert values[STP + ".8.0"][1] == "600" and values[STP + ".11.0"][1] == "400", values
    states = port_states(sw)
    snmp_state = {"forward": "5", "block": "2"}
    for port in ("1", "2"):
        assert values[f"{STP_PORT_STATE}.{port}"][1] == snmp_state[states[port]], (values, states)
    forwarding = "1" if states["1"] == "forward" else "2"
    assert int(values[STP_ROOT_PORT][1]) == int(forwarding), values
    assert re.search(r"Priority\s*:\s*32768", status) or "32768" in status, status

    # A better priority by SET: the switch becomes the root.
    rc, out = a.set(STP_PRIORITY, "i", "4096")
    assert rc == 0, out
    shown = wait_until(lambda: show(sw, "show spanning-tree status"),
                       lambda s: "Designated Root Bridge :  4096 \n" in s, 20, 0.5, "the switch as root")
    wait_until(lambda: ovs.appctl("rstp/show", "br0").stdout, lambda s: "This bridge is the root" not in s, 20, 0.5,
               "Open vSwitch giving up the root")
    prio, _ = bridge_id(a.get(STP_ROOT)[STP_ROOT][1])
    assert prio == 4096 and a.get(STP_PRIORITY)[STP_PRIORITY][1] == "4096"
    assert a.get(STP_ROOT_PORT)[STP_ROOT_PORT][1] == "0", shown
    assert "spanning-tree priority 4096" in show(sw, "show running-config")
    assert sw.sanitizer_report() is None
