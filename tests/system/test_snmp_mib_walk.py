"""The whole tree as a MIB-aware manager sees it: pysnmp walks everything
the agent answers and checks each value against the standard MIB modules
that Debian's python3-pysnmp4-mibs ships compiled: its type, its range and
size, and the index its instance name encodes. What the switch answers
differently on purpose is named below with the reason; anything else
found is a fault.

Not covered, for want of a compiled module: the LLDP MIB and its 802.1,
802.3 and MED extensions and the 802.1X PAE MIB (1.0.8802.1.1), and the
802.3ad LAG MIB (1.2.840.10006.300.43); their subtrees are walked for
order only."""

import pytest

from pysnmp.hlapi import (CommunityData, ContextData, ObjectIdentity, ObjectType, SnmpEngine, UdpTransportTarget,
                          bulkCmd, nextCmd)
from pysnmp.proto import rfc1902, rfc1905
from pysnmp.smi import builder, view
from pysnmp.smi.error import SmiError
from pyasn1.error import PyAsn1Error
from pyasn1.type import univ

from conftest import wait_until
from test_rstp import configure
from test_snmp_agent import COMMUNITY, agent  # noqa: F401 (fixture)

# The compiled modules give BITS types a named-bits keyword that this
# pyasn1 no longer takes; the names do not matter for these checks.
_bits_subtype = rfc1902.Bits.subtype


def _bits_subtype_compat(self, *args, **kwargs):
    named = kwargs.pop("namedValues", None)
    t = _bits_subtype(self, *args, **kwargs)
    if named is not None:
        t.namedValues = named
    return t


rfc1902.Bits.subtype = _bits_subtype_compat

MODULES = ("SNMPv2-MIB", "IF-MIB", "RFC1213-MIB", "IP-MIB", "TCP-MIB", "UDP-MIB", "EtherLike-MIB", "MAU-MIB",
           "ENTITY-MIB", "BRIDGE-MIB", "P-BRIDGE-MIB", "Q-BRIDGE-MIB", "RSTP-MIB", "RMON-MIB", "RMON2-MIB",
           "RADIUS-AUTH-CLIENT-MIB", "RADIUS-ACC-CLIENT-MIB", "SNMP-FRAMEWORK-MIB", "SNMP-MPD-MIB",
           "SNMP-USER-BASED-SM-MIB", "SNMP-VIEW-BASED-ACM-MIB")
UNCOVERED = ((1, 0, 8802, 1, 1), (1, 2, 840, 10006, 300, 43))

# What the switch answers apart from the standard, as its design says, by
# object: the kinds of deviation, and why.
ALLOWED = {
    **{f"ENTITY-MIB::{c}": {"index": "one physical entity at instance 0, not entPhysicalIndex 1"}
       for c in ("entPhysicalVendorType", "entPhysicalContainedIn", "entPhysicalClass", "entPhysicalParentRelPos",
                 "entPhysicalHardwareRev", "entPhysicalSoftwareRev", "entPhysicalSerialNum")},
    **{f"MAU-MIB::{c}": {"index": "indexed by the port alone, without ifMauIndex"}
       for c in ("ifMauType", "ifMauMediaAvailable", "ifMauTypeList", "ifMauDefaultType", "ifMauAutoNegSupported",
                 "ifMauTypeListBits", "ifMauAutoNegAdminStatus", "ifMauAutoNegCapability",
                 "ifMauAutoNegCapabilityBits", "ifMauAutoNegCapAdvertisedBits")},
    "P-BRIDGE-MIB::dot1dTrafficClassPriority": {"access": "an index served as a readable column"},
    **{f"Q-BRIDGE-MIB::{c}": {"access": "an index served as a readable column"}
       for c in ("dot1qFdbId", "dot1qTpFdbAddress", "dot1qStaticUnicastAddress", "dot1qStaticUnicastReceivePort",
                 "dot1qStaticMulticastAddress", "dot1qStaticMulticastReceivePort", "dot1qTpGroupAddress")},
    "Q-BRIDGE-MIB::dot1qNextFreeLocalVlanIndex": {
        "range": "the lowest VLAN id from 2 that is not configured, not a local index from 4096"},
    "RADIUS-AUTH-CLIENT-MIB::radiusAuthServerIndex": {"access": "answered like radiusAccServerIndex"},
}

# Objects of the switch that the compiled modules lack (they predate
# them), checked here: their type and values.
EXTRA = {
    (1, 3, 6, 1, 2, 1, 17, 2, 18, 0): ("RSTP-MIB::dot1dStpPathCostDefault", univ.Integer, {1, 2}),
}


@pytest.fixture(scope="module")
def mibs():
    b = builder.MibBuilder()
    b.loadModules(*MODULES)
    return b, view.MibViewController(b)


def walk(port):
    """Every (oid tuple, value) the agent answers, in order, with GETBULK."""
    out = []
    for err_ind, err_status, _, binds in bulkCmd(
            SnmpEngine(), CommunityData(COMMUNITY), UdpTransportTarget(("127.0.0.1", port), timeout=3, retries=2),
            ContextData(), 0, 40, ObjectType(ObjectIdentity("1.0")), lexicographicMode=True, lookupMib=False):
        assert err_ind is None and not err_status, (err_ind, err_status)
        for name, value in binds:
            if isinstance(value, rfc1905.EndOfMibView):
                return out
            out.append((tuple(name), value))
    return out


def covered(oid):
    return not any(oid[:len(p)] == p for p in UNCOVERED)


def fixed_length(syntax):
    """The size of an OCTET STRING type of one size (MacAddress), else None."""
    if getattr(syntax, "isFixedLength", None) and syntax.isFixedLength():
        return syntax.getFixedLength()
    sizes = [c for c in syntax.subtypeSpec if type(c).__name__ == "ValueSizeConstraint"]
    if sizes and all(c.start == c.stop == sizes[-1].start for c in sizes[-1:]):
        return sizes[-1].start
    return None


def index_values(b, row, suffix):
    """Decodes an instance name's index sub-identifiers with the row's index
    objects, each value checked against its type; ValueError when they do
    not make exactly its index."""
    rest = list(suffix)
    for implied, mod, sym in row.getIndexNames():
        col, = b.importSymbols(mod, sym)
        syntax = col.getSyntax()
        if isinstance(syntax, univ.Choice):  # NetworkAddress: an IpAddress
            syntax = rfc1902.IpAddress()
        if isinstance(syntax, univ.OctetString) and not isinstance(syntax, rfc1902.IpAddress):
            size = fixed_length(syntax)
            if size is None:
                size = len(rest) if implied else (rest.pop(0) if rest else -1)
            if size < 0 or size > len(rest) or any(x > 255 for x in rest[:size]):
                raise ValueError(f"{sym}: {size} octets")
            syntax.clone(bytes(rest[:size]))
            del rest[:size]
        elif isinstance(syntax, rfc1902.IpAddress):
            if len(rest) < 4 or any(x > 255 for x in rest[:4]):
                raise ValueError(f"{sym}: an address")
            syntax.clone(bytes(rest[:4]))
            del rest[:4]
        elif isinstance(syntax, univ.ObjectIdentifier):
            size = len(rest) if implied else (rest.pop(0) if rest else -1)
            if size < 0 or size > len(rest):
                raise ValueError(f"{sym}: {size} sub-identifiers")
            syntax.clone(tuple(rest[:size]))
            del rest[:size]
        else:
            if not rest:
                raise ValueError(f"{sym}: missing")
            syntax.clone(rest.pop(0))
    if rest:
        raise ValueError(f"{len(rest)} sub-identifiers too many")


NO_ACCESS = ("noaccess", "notaccessible", "not-accessible", "notifyonly", "accessible-for-notify")


def check(b, mv, oid, value):
    """(object name, what is wrong) for one varbind; None when it is right."""
    if oid in EXTRA:
        name, kind, values = EXTRA[oid]
        if not isinstance(value, kind) or value.tagSet != kind.tagSet or int(value) not in values:
            return (name, f"type or range: {value.prettyPrint()}")
        return None
    try:
        mod, sym, suffix = mv.getNodeLocation(oid)
    except SmiError:
        return ("?", "unknown: no object of the MIB modules")
    node, = b.importSymbols(mod, sym)
    kind = type(node).__name__
    name = f"{mod}::{sym}"
    if kind == "MibScalar":
        if tuple(suffix) != (0,):
            return (name, f"index: scalar instance {tuple(suffix)}")
    elif kind == "MibTableColumn":
        row_mod, row_sym, _ = mv.getNodeLocation(node.name[:-1])
        row, = b.importSymbols(row_mod, row_sym)
        try:
            index_values(b, row, tuple(suffix))
        except (PyAsn1Error, ValueError) as e:
            return (name, f"index: {tuple(suffix)} ({str(e).splitlines()[0][:60]})")
    else:
        return (name, f"unknown: not an object of the modules ({kind})")
    if node.getMaxAccess() in NO_ACCESS:
        return (name, "access: not accessible in the MIB")
    syntax = node.getSyntax()
    # NetworkAddress is a CHOICE whose one alternative is IpAddress.
    if isinstance(syntax, univ.Choice):
        syntax = rfc1902.IpAddress()
    if value.tagSet != syntax.tagSet:
        return (name, f"type: {type(value).__name__}, the MIB says {type(syntax).__name__}")
    try:
        if isinstance(value, univ.ObjectIdentifier):
            syntax.clone(tuple(value))
        elif isinstance(value, univ.OctetString):
            syntax.clone(value.asOctets())
        else:
            syntax.clone(int(value))
    except (PyAsn1Error, ValueError) as e:
        return (name, f"range: {value.prettyPrint()[:40]} ({str(e).splitlines()[0][:60]})")
    return None


REACHED = ("BRIDGE-MIB::dot1dStpPortPathCost", "BRIDGE-MIB::dot1dStpBridgeMaxAge", "RSTP-MIB::dot1dStpVersion",
           "RSTP-MIB::dot1dStpPortOperEdgePort", "BRIDGE-MIB::dot1dStaticStatus", "Q-BRIDGE-MIB::dot1qTpGroupLearnt",
           "Q-BRIDGE-MIB::dot1qStaticMulticastStatus", "Q-BRIDGE-MIB::dot1qPortGvrpStatus",
           "Q-BRIDGE-MIB::dot1qVlanStaticRowStatus", "Q-BRIDGE-MIB::dot1qForwardAllStaticPorts",
           "RMON-MIB::alarmValue", "RMON-MIB::eventLastTimeSent", "RMON-MIB::logDescription",
           "RMON-MIB::historyControlStatus", "IF-MIB::ifLastChange", "EtherLike-MIB::dot3StatsDuplexStatus",
           "MAU-MIB::ifMauType", "RMON2-MIB::probeDownloadAction", "SNMPv2-MIB::sysORDescr")


def object_name(mv, oid):
    try:
        mod, sym, _ = mv.getNodeLocation(oid)
    except SmiError:
        return "?"
    return f"{mod}::{sym}"


def setup_rows(agent):
    """Rows of the tables that are empty at factory settings: a VLAN, a
    static multicast group, a static address, GVRP on some ports, the
    spanning tree running, and an RMON event, an alarm that fires it and
    its log."""
    configure(agent.sw, "vlan add number 12", "set static-mcast name g1 add vid 1 mac 01-00-5e-00-00-42 member port 5-6",
              "gvrp enable", "gvrp port_enable 1-4", "spanning-tree forceversion 8021w", first=False)
    rmon = "1.3.6.1.2.1.16"
    event, alarm = rmon + ".9.1.1", rmon + ".3.1.1"
    steps = [
        (f"{event}.7.1", "i", "2"),
        (f"{event}.2.1", "s", "walk", f"{event}.3.1", "i", "2", f"{event}.6.1", "s", "mgr"),
        (f"{event}.7.1", "i", "1"),
        (f"{alarm}.12.1", "i", "2"),
        (f"{alarm}.2.1", "i", "1", f"{alarm}.3.1", "o", rmon + ".1.1.1.1.1", f"{alarm}.4.1", "i", "1",
         f"{alarm}.6.1", "i", "1", f"{alarm}.7.1", "i", "1", f"{alarm}.8.1", "i", "0", f"{alarm}.9.1", "i", "1",
         f"{alarm}.11.1", "s", "mgr"),
        (f"{alarm}.12.1", "i", "1"),
        ("1.3.6.1.2.1.17.5.1.1.4.2.0.0.0.0.99.3", "i", "3"),
    ]
    for args in steps:
        rc, out = agent.set(*args)
        assert rc == 0, (args, out)
    # The alarm samples etherStatsIndex.1 (1) every second: its first sample
    # crosses the rising threshold and the event logs it.
    wait_until(lambda: agent.values("snmpwalk", rmon + ".9.2"), lambda v: rmon + ".9.2.1.4.1.1" in v, timeout=15,
               what="an RMON log row")


@pytest.mark.parametrize("rows", [False, True], ids=["factory", "rows"])
def test_every_value_has_the_type_range_and_index_of_its_mib(agent, mibs, rows):
    b, mv = mibs
    if rows:
        setup_rows(agent)
    walked = walk(agent.port)
    names = [o for o, _ in walked]
    assert all(a < b for a, b in zip(names, names[1:])), "walk order"
    found = {}
    seen = set()
    for oid, value in walked:
        if not covered(oid):
            continue
        bad = check(b, mv, oid, value)
        seen.add(object_name(mv, oid))
        if bad is None:
            continue
        name, what = bad
        kind = what.split(":")[0]
        if kind in ALLOWED.get(name, {}):
            continue
        found.setdefault((name, kind), []).append(".".join(map(str, oid)) + " " + what)
    # The walk reached the rows made above and the spanning tree's values.
    if rows:
        assert set(REACHED) <= seen, set(REACHED) - seen
    report = "\n".join(f"{k[0]}: {v[0]} ({len(v)} values)" for k, v in sorted(found.items()))
    assert not found, f"{len(walked)} values walked, deviations:\n{report}"


def test_a_manager_that_resolves_values_walks_the_entity_mib_through(agent):
    """pysnmp resolving names and values against ENTITY-MIB, as a manager's
    browser does: the walk ends at the table's end, not at a value its
    type cannot hold."""
    got = {}
    for err_ind, err_status, _, binds in nextCmd(
            SnmpEngine(), CommunityData(COMMUNITY), UdpTransportTarget(("127.0.0.1", agent.port), timeout=3, retries=1),
            ContextData(), ObjectType(ObjectIdentity("ENTITY-MIB", "entPhysicalTable")), lexicographicMode=False):
        assert err_ind is None and not err_status, (err_ind, err_status)
        for name, value in binds:
            got[name.prettyPrint()] = value.prettyPrint()
    assert got["ENTITY-MIB::entPhysicalVendorType.0"] == "SNMPv2-SMI::zeroDotZero", got
    assert "ENTITY-MIB::entPhysicalSerialNum.0" in got, got
