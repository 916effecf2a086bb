"""The MAU and IEEE 802.3ad link-aggregation MIBs as a manager sees them:
Debian's net-snmp tools against switchd in host mode. ifMauTable and
ifMauAutoNegTable against the ports as the console shows them, writes that
reach the console and survive a restart, bad writes that change nothing, and
the aggregator tables against a LAG that Open vSwitch negotiated over LACP.
Walk order is checked by the tools themselves."""

import re

from test_lacp import lag_with_ovs
from test_rstp import configure, show
from test_snmp_agent import Agent, give_access, wait_answering
from test_trunk_proto import ovs_peer  # noqa: F401 (fixture)

MAU = "1.3.6.1.2.1.26"
MAU_TYPE = MAU + ".2.1.1.3"
MAU_MEDIA = MAU + ".2.1.1.5"
MAU_DEFAULT = MAU + ".2.1.1.11"
MAU_AN_SUPPORTED = MAU + ".2.1.1.12"
MAU_TYPE_BITS = MAU + ".2.1.1.13"
AN_ADMIN = MAU + ".5.1.1.1"
AN_CAP_BITS = MAU + ".5.1.1.9"
AN_ADVERTISED = MAU + ".5.1.1.10"
TYPES = ".1.3.6.1.2.1.26.4."
MAU_COLUMNS = [MAU + ".2.1.1." + str(c) for c in (3, 5, 10, 11, 12, 13)] + \
              [MAU + ".5.1.1." + str(c) for c in (1, 5, 9, 10)]
DOT3AD = "1.2.840.10006.300.43"
AGG_SYSTEM_ID = DOT3AD + ".1.1.1.1.4"
AGG_PORT_LIST = DOT3AD + ".1.1.2.1.1"
AGG_PORT_STATE = DOT3AD + ".1.2.1.1.20"
PORTS = 26
# The MAU type of each forced mode as the console prints it.
MODE_TYPE = {"10Mbps Half": 10, "10Mbps Full": 11, "100Mbps Half": 15, "100Mbps Full": 16,
             "1000Mbps Full": 22}


def start(switch_factory, **kw):
    sw = switch_factory(**kw)
    give_access(sw)
    a = Agent(sw)
    wait_answering(a)
    return sw, a


def port_row(sw, port):
    """(link, auto-negotiation, speed/duplex) of a port in "show port"."""
    out = show(sw, f"show port port-list {port}")
    m = re.search(rf"^{port}\t(Up|Down)\t\t(Enable|Disable)\t\t(\S+ \S+|  --)\t", out, re.M)
    assert m, out
    return m.groups()


def interface_block(sw, port):
    out = show(sw, "show running-config")
    m = re.search(rf"^interface {port}\n((?: .*\n)*)", out, re.M)
    return m.group(1) if m else ""


def octets(v):
    """The octets of an OCTET STRING value as the tools print it (hex, or
    the text itself when every octet is printable)."""
    kind, text = v
    if kind == "Hex-STRING":
        return bytes.fromhex(text)
    assert kind == "STRING", v
    return text[1:-1].encode("latin-1") if text.startswith('"') else text.encode("latin-1")


def walk_both(a, oid):
    walked = a.values("snmpwalk", oid)
    bulked = a.values("snmpbulkwalk", "-Cr20", oid)
    assert list(walked) == list(bulked), "GETNEXT and GETBULK walk the same objects"
    return walked


def test_mau_tables_match_the_ports_and_writes_reach_the_console_and_survive_a_restart(switch_factory,
                                                                                       state_dir):
    sw, a = start(switch_factory)
    assert sw.ctl("link 5 up speed 100 duplex full")[0]
    assert sw.ctl("link 6 up speed 10 duplex half")[0]
    mau = walk_both(a, MAU)
    for column in MAU_COLUMNS:
        rows = [k for k in mau if k.startswith(column + ".")]
        assert rows == [f"{column}.{p}" for p in range(1, PORTS + 1)], column
    assert a.tool("snmpgetnext", MAU_TYPE).stdout.startswith(f".{MAU_TYPE}.1 = OID:")

    for port in (5, 6):
        link, an, mode = port_row(sw, port)
        assert link == "Up"
        assert mau[f"{AN_ADMIN}.{port}"][1] == ("1" if an == "Enable" else "2")
        assert mau[f"{MAU_TYPE}.{port}"] == ("OID", f"{TYPES}{MODE_TYPE[mode]}"), (port, mode)
    assert mau[f"{MAU_MEDIA}.5"][1] == "4"
    assert mau[f"{MAU_AN_SUPPORTED}.5"][1] == "1"
    # Bit strings answer every octet, zero octets inside them included.
    assert mau[f"{AN_CAP_BITS}.1"] == ("Hex-STRING", "6C 01 ")
    assert len(mau[f"{MAU_TYPE_BITS}.1"][1].split()) == 6

    # Auto-negotiation off and 10 Mb/s half duplex, in one request.
    rc, out = a.set(f"{AN_ADMIN}.7", "i", "2", f"{MAU_DEFAULT}.7", "o", f"{TYPES}10")
    assert rc == 0, out
    assert port_row(sw, 7)[1] == "Disable"
    block = interface_block(sw, 7)
    assert " auto-negotiate disable\n" in block and " speed 10hd\n" in block, block
    got = a.get(f"{MAU_TYPE}.7", f"{MAU_DEFAULT}.7", f"{AN_ADMIN}.7")
    assert got[f"{MAU_TYPE}.7"] == ("OID", f"{TYPES}10")
    assert got[f"{MAU_DEFAULT}.7"] == ("OID", f"{TYPES}10")
    assert got[f"{AN_ADMIN}.7"][1] == "2"
    # With the link up the port runs the forced mode.
    assert sw.ctl("link 7 up")[0]
    assert port_row(sw, 7)[2] == "10Mbps Half"
    sw.stop()

    again, b = start(switch_factory, state=state_dir)
    got = b.get(f"{MAU_TYPE}.7", f"{MAU_DEFAULT}.7", f"{AN_ADMIN}.7", f"{AN_ADMIN}.8")
    assert got[f"{MAU_TYPE}.7"] == ("OID", f"{TYPES}10")
    assert got[f"{MAU_DEFAULT}.7"] == ("OID", f"{TYPES}10")
    assert got[f"{AN_ADMIN}.7"][1] == "2"
    assert got[f"{AN_ADMIN}.8"][1] == "1"
    assert port_row(again, 7)[1] == "Disable"

    # And back on: the console follows.
    rc, out = b.set(f"{AN_ADMIN}.7", "i", "1")
    assert rc == 0, out
    assert port_row(again, 7)[1] == "Enable"
    assert again.sanitizer_report() is None


BAD_SETS = [
    ((f"{AN_ADMIN}.3", "i", "3"), "wrongValue"),
    ((f"{AN_ADMIN}.3", "i", "0"), "wrongValue"),
    ((f"{AN_ADMIN}.3", "s", "1"), "wrongType"),
    ((f"{AN_ADMIN}.{PORTS + 1}", "i", "2"), "(notWritable|noCreation|noAccess)"),
    ((f"{AN_ADMIN}.0", "i", "2"), "(notWritable|noCreation|noAccess)"),
    ((f"{AN_ADVERTISED}.3", "i", "1"), "wrongType"),
    ((f"{AN_ADVERTISED}.3", "x", "6C0100"), "wrongLength"),
    ((f"{AN_ADVERTISED}.3", "x", ""), "wrongLength"),
    ((f"{MAU_DEFAULT}.3", "s", "x" * 200), "wrongType"),
    ((f"{MAU_DEFAULT}.3", "o", "1.3.6.1.2.1.26.4"), "wrongValue"),
    ((f"{MAU_DEFAULT}.3", "o", "1.3.6.1.2.1.26.4.16.1"), "wrongValue"),
    ((f"{MAU_DEFAULT}.3", "o", "1.3.6.1.2.1.25.4.16"), "wrongValue"),
    ((f"{MAU_DEFAULT}.3", "o", "1.3.6.1.2.1.26.4.0"), "wrongValue"),
    ((f"{MAU_DEFAULT}.3", "o", "1." + ".".join(["3"] * 120)), "wrongValue"),
    ((f"{MAU_DEFAULT}.3", "o", f"{TYPES}5"), "wrongValue"),        # a type the port lacks, refused in the checks
    ((f"{MAU_TYPE}.3", "o", f"{TYPES}16"), "notWritable"),
    # A port that runs no LACP has no aggregation-port row.
    ((f"{AGG_PORT_STATE}.3", "x", "05"), "(notWritable|noCreation|noAccess)"),
    ((f"{AGG_SYSTEM_ID}.1", "x", "000000000000"), "notWritable"),
]


def test_bad_sets_answer_their_error_and_change_nothing(switch_factory):
    sw, a = start(switch_factory)
    watched = [f"{AN_ADMIN}.3", f"{MAU_DEFAULT}.3", f"{AN_ADVERTISED}.3", f"{MAU_TYPE}.3"]
    before = a.get(*watched)
    for args, reason in BAD_SETS:
        rc, out = a.set(*args)
        assert rc != 0 and re.search(f"Reason: {reason}", out), (args, out)
        assert a.get(*watched) == before, args
        # A good write beside a bad one is not applied either.
        rc, out = a.set(f"{AN_ADMIN}.4", "i", "2", *args)
        assert rc != 0, (args, out)
        assert a.value(f"{AN_ADMIN}.4") == "1", args
    assert interface_block(sw, 4) == "" and interface_block(sw, 3) == ""
    assert sw.sanitizer_report() is None


def test_aggregator_tables_match_an_lacp_lag_with_open_vswitch(switch_factory, state_dir, ovs_peer):
    sw, mac, peer, second, ovs = lag_with_ovs(switch_factory, state_dir, ovs_peer, "ml")
    configure(sw, "snmp functionality enable",
              "snmp group add grw version 2 access rw",
              "snmp user add mgr group grw version 2",
              "snmp community add bench-rw group grw mgmt-ip 127.0.0.1", first=False)
    a = Agent(sw)
    wait_answering(a)
    agg = walk_both(a, DOT3AD)
    ids = {k: v for k, v in agg.items() if k.startswith(AGG_SYSTEM_ID + ".")}
    lists = {k: v for k, v in agg.items() if k.startswith(AGG_PORT_LIST + ".")}
    count = len(ids)
    assert count >= 1 and list(ids) == [f"{AGG_SYSTEM_ID}.{n}" for n in range(1, count + 1)]
    assert list(lists) == [f"{AGG_PORT_LIST}.{n}" for n in range(1, count + 1)]
    system_id = ":".join(f"{b:02x}" for b in octets(ids[f"{AGG_SYSTEM_ID}.1"]))
    assert system_id == mac, "the actor system is the switch the partner sees"
    # LAG 1 holds user ports 1 and 2: the two first bits of the list.
    assert octets(lists[f"{AGG_PORT_LIST}.1"]) == bytes([0xC0, 0, 0, 0])
    assert all(octets(v) == bytes(4) for k, v in lists.items() if k != f"{AGG_PORT_LIST}.1")
    # The walk ends after the last aggregator.
    nxt = a.tool("snmpgetnext", f"{AGG_SYSTEM_ID}.{count}").stdout
    assert nxt.startswith(f".{AGG_PORT_LIST}.1 ="), nxt

    states = {k: v for k, v in agg.items() if k.startswith(AGG_PORT_STATE + ".")}
    assert f"{AGG_PORT_STATE}.1" in states and f"{AGG_PORT_STATE}.2" in states
    for k, v in states.items():
        assert len(octets(v)) == 1, (k, v)
        # Aggregating (0x04), collecting (0x10) and distributing (0x20).
        assert octets(v)[0] & 0x34 == 0x34, (k, v)
    before = octets(states[f"{AGG_PORT_STATE}.1"])[0]
    for args, reason in [(("i", "256"), "wrongValue"), (("i", "-1"), "wrongValue"), (("x", "0505"), "wrongLength"),
                         (("x", ""), "wrongLength"), (("u", "5"), "wrongType")]:
        rc, out = a.set(f"{AGG_PORT_STATE}.1", *args)
        assert rc != 0 and re.search(f"Reason: {reason}", out), (args, out)
    assert a.get(f"{AGG_PORT_STATE}.1")[f"{AGG_PORT_STATE}.1"] == states[f"{AGG_PORT_STATE}.1"]
    # The timeout bit (0x02) is the one the port takes: short, then long.
    for bit in (0x02, 0x00):
        rc, out = a.set(f"{AGG_PORT_STATE}.1", "x", f"{(before & ~0x02) | bit:02X}")
        assert rc == 0, out
        now = octets(a.get(f"{AGG_PORT_STATE}.1")[f"{AGG_PORT_STATE}.1"])[0]
        assert now & 0x02 == bit, (bit, now)
    assert sw.sanitizer_report() is None
