"""SETs as managers send them, with pysnmp beside net-snmp's tools: a
multi-varbind SET with one varbind the switch refuses changes nothing,
whatever the modules of the others and in either order (the objects read
back as before and NVRAM is as it was); GVRP's status objects read what
the protocol runs and refuse what they cannot carry out; the port-list
columns the switch keeps nothing for take only the empty list they read;
and values the bridge MIBs read as their types say."""

import contextlib
import re

from pysnmp.hlapi import (CommunityData, ContextData, Integer32, ObjectIdentity, ObjectType, OctetString, SnmpEngine,
                          UdpTransportTarget, Unsigned32, setCmd)
from pysnmp.proto.rfc1902 import ObjectName

from conftest import read_nvram, wait_until
from test_rstp import configure, show
from test_snmp_agent import COMMUNITY, SYS_LOCATION, Agent, agent, give_access, wait_answering  # noqa: F401
from test_web_login import logged_in
from test_web_trunk import NONE, post, trunk_learned
from test_snmp_dot1q import (EGRESS, FORBIDDEN, FWD_ALL_STATIC, GVRP_STATUS, PVID, QBRIDGE, ROW_STATUS, UNTAGGED,
                             VLAN, vlans)

BRIDGE = "1.3.6.1.2.1.17"
MAX_AGE = BRIDGE + ".2.12.0"
PATH_COST = BRIDGE + ".2.15.1.5"
ADMIN_PATH_COST = BRIDGE + ".2.19.1.6"
AGING = BRIDGE + ".4.2.0"
STATIC_STATUS = BRIDGE + ".5.1.1.4"
USER_PRIORITY = BRIDGE + ".6.1.2.1.1.1"
FWD_UNREG_FORBIDDEN = QBRIDGE + ".1.2.5.1.3"
GROUP_EGRESS = QBRIDGE + ".1.2.3.1.2"
GROUP_LEARNT = QBRIDGE + ".1.2.3.1.3"
UNICAST_STATUS = QBRIDGE + ".1.3.1.1.4"
MCAST = QBRIDGE + ".1.3.2.1"
NEXT_FREE = VLAN + ".4.0"
INGRESS, PORT_GVRP = (f"{VLAN}.5.1.{c}" for c in (3, 4))
RMON = "1.3.6.1.2.1.16"
ALARM = RMON + ".3.1.1"
ETHER_OWNER = RMON + ".1.1.1.20"
LINK_TRAP = "1.3.6.1.2.1.31.1.1.1.14"
GROUP = "1.1.0.94.0.0.66"  # VLAN 1, 01-00-5e-00-00-42
PORTS = 26


def pset(agent, *binds):
    """One SET with pysnmp: binds of (oid, net-snmp type letter, value); the
    error status's name ("noError" when it was taken). A SET with one of
    REFUSED has the chip fail once."""
    kinds = {"i": lambda v: Integer32(int(v)), "u": lambda v: Unsigned32(int(v)), "s": OctetString,
             "x": lambda v: OctetString(hexValue=v), "o": ObjectName}
    objects = [ObjectType(ObjectIdentity(oid), kinds[kind](value)) for oid, kind, value in binds]
    with chip_failing(agent, any(b in REFUSED for b in binds)):
        err_ind, err_status, _, _ = next(setCmd(
            SnmpEngine(), CommunityData(COMMUNITY),
            UdpTransportTarget(("127.0.0.1", agent.port), timeout=3, retries=1),
            ContextData(), *objects, lookupMib=False))
    assert err_ind is None, err_ind
    return err_status.prettyPrint() if err_status else "noError"


@contextlib.contextmanager
def chip_failing(agent, failing=True):
    """The chip refuses the next port priority set while the block runs:
    a varbind refused in ACTION, after every check passed."""
    if failing:
        assert agent.sw.ctl("fault port-priority 1")[0]
    try:
        yield
    finally:
        if failing:
            assert agent.sw.ctl("fault port-priority 0")[0]


def reads(agent, oids):
    """The values net-snmp's snmpget reads, missing instances included."""
    out = {}
    for i in range(0, len(oids), 20):
        res = agent.tool("snmpget", *oids[i:i + 20], check=False)
        for line in res.stdout.splitlines():
            m = re.match(r"^\.?([\d.]+) = (.*)$", line)
            if m:
                out[m.group(1)] = m.group(2)
    assert len(out) == len(oids), res.stdout + res.stderr
    return out


def mac(tail):
    return f"2.0.0.0.0.{tail}"


# Varbinds that change something, by module, and the objects that show it.
# Each group goes in one SET with a varbind the switch refuses.
GROUPS = [
    ("system", [(SYS_LOCATION, "s", "halfdone")], [SYS_LOCATION]),
    ("dot1d ageing and priority", [(AGING, "i", "100"), (f"{USER_PRIORITY}.2", "i", "5")],
     [AGING, f"{USER_PRIORITY}.2"]),
    ("ifx link traps", [(f"{LINK_TRAP}.3", "i", "2")], [f"{LINK_TRAP}.3"]),
    ("new static address", [(f"{STATIC_STATUS}.{mac(98)}.3", "i", "3")], [f"{STATIC_STATUS}.{mac(98)}.3"]),
    ("new VLAN", [(f"{EGRESS}.30", "x", "60000000"), (f"{ROW_STATUS}.30", "i", "4")], [f"{ROW_STATUS}.30"]),
    ("VLAN ports, PVIDs", [(f"{EGRESS}.10", "x", "04000000"), (f"{UNTAGGED}.10", "x", "04000000")],
     [f"{EGRESS}.10", f"{PVID}.5"]),
    ("VLAN destroyed", [(f"{ROW_STATUS}.5", "i", "6")], [f"{ROW_STATUS}.5"]),
    ("static unicast status", [(f"{UNICAST_STATUS}.1.{mac(97)}.3", "i", "2")], [f"{UNICAST_STATUS}.1.{mac(97)}.3"]),
    ("multicast ports", [(f"{MCAST}.3.{GROUP}.0", "x", "0f000000")], [f"{MCAST}.3.{GROUP}.0"]),
    ("RMON columns", [(f"{ALARM}.2.5", "i", "30"), (f"{ALARM}.11.5", "s", "other"),
                      (f"{ETHER_OWNER}.4", "s", "monitor4")],
     [f"{ALARM}.2.5", f"{ALARM}.11.5", f"{ETHER_OWNER}.4"]),
    ("RMON status", [(f"{ALARM}.12.5", "i", "1")], [f"{ALARM}.12.5"]),
    ("multicast entry deleted", [(f"{MCAST}.5.{GROUP}.0", "i", "2")], [f"{MCAST}.5.{GROUP}.0"]),
]
# Varbinds refused in ACTION, after every check passed: pset has the chip
# refuse the port's priority.
REFUSED = [(f"{USER_PRIORITY}.{port}", "i", "6") for port in (1, 7, 26)]


def test_a_set_with_one_refused_varbind_changes_nothing_in_any_module_and_order(agent, state_dir):
    sw = agent.sw
    configure(sw, "vlan add number 5", "vlan add number 10", "vlan port ports port-configure 10 untagged 5-6",
              "vlan port ports pvid 10 5", "set static-mcast name g1 add vid 1 mac 01-00-5e-00-00-42 member port 5-6",
              first=False)
    assert sw.command("save", prompt="Switch# ") == ""
    for binds in [[(f"{STATIC_STATUS}.{mac(97)}.3", "i", "3")], [(SYS_LOCATION, "s", "before")],
                  [(f"{ALARM}.12.5", "i", "2")],
                  [(f"{ALARM}.3.5", "o", RMON + ".1.1.1.5.1"), (f"{ALARM}.11.5", "s", "mgr")]]:
        assert pset(agent, *binds) == "noError", binds
    # Each varbind refused alone.
    for refused in REFUSED:
        assert pset(agent, refused) == "commitFailed", refused

    for i, (what, good, watched) in enumerate(GROUPS):
        refused = REFUSED[i % len(REFUSED)]
        before, nvram, vids = reads(agent, watched), read_nvram(state_dir), vlans(sw)
        for binds in (good + [refused], [refused] + good):
            assert pset(agent, *binds) == "commitFailed", (what, binds)
            assert reads(agent, watched) == before, (what, binds)
            assert read_nvram(state_dir) == nvram, (what, binds)
            assert vlans(sw) == vids, (what, binds)
        # Alone, the same varbinds are taken. Not all of them are saved
        # (RMON rows, priorities): the next group starts from NVRAM that
        # holds everything.
        assert pset(agent, *good) == "noError", what
        after = reads(agent, watched)
        assert all(after[o] != before[o] for o in watched), (what, before, after)
        assert sw.command("save", prompt="Switch# ") == ""
    assert vlans(sw) == [1, 10, 30]
    assert sw.sanitizer_report() is None


def test_gvrp_status_reads_the_protocol_and_refuses_writes_it_cannot_carry_out(agent):
    sw = agent.sw
    ports = [f"{PORT_GVRP}.{p}" for p in (1, 4, 5)]
    assert reads(agent, [GVRP_STATUS] + ports) == {o: "INTEGER: 2" for o in [GVRP_STATUS] + ports}
    configure(sw, "gvrp enable", "gvrp port_enable 1-4", first=False)
    assert reads(agent, [GVRP_STATUS] + ports) == {GVRP_STATUS: "INTEGER: 1", ports[0]: "INTEGER: 1",
                                                   ports[1]: "INTEGER: 1", ports[2]: "INTEGER: 2"}
    cases = [
        ((GVRP_STATUS, "i", "2"), "notWritable"),
        ((GVRP_STATUS, "i", "1"), "notWritable"),
        ((f"{PORT_GVRP}.1", "i", "2"), "inconsistentValue"),
        ((f"{PORT_GVRP}.5", "i", "1"), "inconsistentValue"),
        ((f"{PORT_GVRP}.5", "i", "3"), "wrongValue"),
        ((f"{PORT_GVRP}.1", "i", "1"), "noError"),  # the value it has
    ]
    for bind, want in cases:
        assert pset(agent, bind) == want, bind
    assert reads(agent, ports)[ports[0]] == "INTEGER: 1" and reads(agent, ports)[ports[2]] == "INTEGER: 2"
    assert "GVRP is DISABLED on port 5." in configure(sw, "gvrp port_status 5", first=False)


def test_port_list_columns_with_nothing_to_store_take_only_the_empty_list(agent):
    configure(agent.sw, "set static-mcast name g1 add vid 1 mac 01-00-5e-00-00-42 member port 5-6", first=False)
    columns = [f"{FWD_ALL_STATIC}.1", f"{FWD_UNREG_FORBIDDEN}.1", f"{MCAST}.4.{GROUP}.0", f"{FORBIDDEN}.1"]
    before = reads(agent, columns)
    for oid in columns:
        assert before[oid] == 'Hex-STRING: 00 00 00 00 ', oid
        assert pset(agent, (oid, "x", "00000000")) == "noError", oid
        assert pset(agent, (oid, "x", "00000080")) == "inconsistentValue", oid
        assert pset(agent, (oid, "x", "0000000000")) == "wrongLength", oid
    # A list shorter than the ports names no port either.
    assert pset(agent, (f"{FWD_ALL_STATIC}.1", "x", "00")) == "noError"
    assert pset(agent, (f"{FWD_ALL_STATIC}.1", "x", "80")) == "inconsistentValue"
    assert reads(agent, columns) == before
    # The group's ports are static: none of them was learnt.
    group = reads(agent, [f"{GROUP_EGRESS}.{GROUP}", f"{GROUP_LEARNT}.{GROUP}"])
    assert group == {f"{GROUP_EGRESS}.{GROUP}": "Hex-STRING: 0C 00 00 00 ",
                     f"{GROUP_LEARNT}.{GROUP}": "Hex-STRING: 00 00 00 00 "}


def test_bridge_values_have_their_types(agent):
    sw = agent.sw
    filtering = [f"{INGRESS}.{p}" for p in range(1, PORTS + 1)]
    assert set(reads(agent, filtering).values()) == {"INTEGER: 2"}, "TruthValue false: no ingress filter set"
    configure(sw, "vlan ingress drop", first=False)
    assert set(reads(agent, filtering).values()) == {"INTEGER: 1"}
    assert reads(agent, [NEXT_FREE]) == {NEXT_FREE: "INTEGER: 2"}

    # The spanning tree off: its port costs have no value; on: a cost above
    # 65535 reads 65535, and writes of 1..65535 are taken.
    assert "No Such Instance" in reads(agent, [f"{PATH_COST}.1"])[f"{PATH_COST}.1"]
    configure(sw, "spanning-tree forceversion 8021w", first=False)
    assert reads(agent, [f"{PATH_COST}.1", f"{PATH_COST}.25"]) == {f"{PATH_COST}.1": "INTEGER: 65535",
                                                                   f"{PATH_COST}.25": "INTEGER: 20000"}
    for cost in ("65535", "1"):
        assert pset(agent, (f"{PATH_COST}.2", "i", cost)) == "noError", cost
        assert reads(agent, [f"{PATH_COST}.2", f"{ADMIN_PATH_COST}.2"]) == {
            f"{PATH_COST}.2": f"INTEGER: {cost}", f"{ADMIN_PATH_COST}.2": f"INTEGER: {cost}"}
    assert pset(agent, (f"{PATH_COST}.2", "i", "65536")) == "wrongValue"
    # A cost taken back by UNDO is the configured one again, not the one in use.
    assert pset(agent, (f"{ADMIN_PATH_COST}.3", "i", "0")) == "noError"
    assert pset(agent, (f"{PATH_COST}.3", "i", "500"), REFUSED[0]) == "commitFailed"
    assert reads(agent, [f"{ADMIN_PATH_COST}.3"]) == {f"{ADMIN_PATH_COST}.3": "INTEGER: 0"}


def test_admin_path_cost_takes_the_range_the_command_line_takes(agent, state_dir, switch_factory):
    """RSTP-MIB's 0..200000000 (0 automatic), as the command line and the
    engine take it: what is taken is saved as the command line's own, what
    is refused leaves the cost and NVRAM as they were."""
    sw = agent.sw
    configure(sw, "spanning-tree forceversion 8021w", "spanning-tree port cost 300000 ports 4", first=False)
    assert show(sw, "save") == ""
    cost = f"{ADMIN_PATH_COST}.4"
    assert reads(agent, [cost]) == {cost: "INTEGER: 300000"}
    for value in ("200000", "0", "200000000"):
        before = read_nvram(state_dir)
        assert pset(agent, (cost, "i", value)) == "noError", value
        assert reads(agent, [cost]) == {cost: f"INTEGER: {value}"}
        assert read_nvram(state_dir) != before, value
    nvram = read_nvram(state_dir)
    for value in ("200000001", "2147483647", "-1"):
        assert pset(agent, (cost, "i", value)) == "wrongValue", value
    assert reads(agent, [cost, f"{PATH_COST}.4"]) == {cost: "INTEGER: 200000000", f"{PATH_COST}.4": "INTEGER: 65535"}
    assert read_nvram(state_dir) == nvram
    sw.stop()
    again = switch_factory()
    configure(again)
    assert "interface 4\n spanning-tree cost 200000000\n" in show(again, "show running-config")


HELLO = BRIDGE + ".2.13.0"
FWD_DELAY = BRIDGE + ".2.14.0"
IF_ADMIN = "1.3.6.1.2.1.2.2.1.7"
ALARM_INTERVAL, ALARM_VARIABLE, ALARM_OWNER, ALARM_STATUS = (f"{ALARM}.{c}" for c in (2, 3, 11, 12))


def refused_everywhere(agent, state_dir, good, refused, watched):
    """good with the refused varbind first, in the middle and last: the SETs
    that did not answer commitFailed or left the watched objects or NVRAM
    otherwise than they found them."""
    wrong = []
    for cut in sorted({0, len(good) // 2, len(good)}):
        binds = good[:cut] + [refused] + good[cut:]
        before, nvram = reads(agent, watched), read_nvram(state_dir)
        status = pset(agent, *binds)
        after = reads(agent, watched)
        if status != "commitFailed" or after != before or read_nvram(state_dir) != nvram:
            nv = "same" if read_nvram(state_dir) == nvram else "changed"
            wrong.append(f"{binds}: {status}, {before} -> {after}, NVRAM {nv}")
    return wrong


def new_alarm(agent, index):
    """An alarm row underCreation on etherStatsPkts.1."""
    assert pset(agent, (f"{ALARM_STATUS}.{index}", "i", "2"),
                (f"{ALARM_VARIABLE}.{index}", "o", RMON + ".1.1.1.5.1")) == "noError"


def test_a_refused_set_puts_back_a_setting_that_several_varbinds_wrote(agent, state_dir):
    sw = agent.sw
    new_alarm(agent, 5)
    assert sw.command("save", prompt="Switch# ") == ""
    # net-snmp's snmpset, as a manager types it: port 1's priority is
    # refused after sysLocation was written twice.
    before, nvram = reads(agent, [SYS_LOCATION]), read_nvram(state_dir)
    with chip_failing(agent):
        code, out = agent.set(SYS_LOCATION, "s", "AAA", SYS_LOCATION, "s", "BBB", *REFUSED[0])
    assert code != 0 and "commitFailed" in out, out
    wrong = [] if reads(agent, [SYS_LOCATION]) == before and read_nvram(state_dir) == nvram else [
        f"snmpset: {reads(agent, [SYS_LOCATION])}"]

    refused = REFUSED[0]
    twice = [
        ([(SYS_LOCATION, "s", "AAA"), (SYS_LOCATION, "s", "BBB")], [SYS_LOCATION]),
        ([(f"{IF_ADMIN}.5", "i", "2"), (f"{IF_ADMIN}.5", "i", "1")], [f"{IF_ADMIN}.5"]),
        ([(f"{IF_ADMIN}.6", "i", "1"), (f"{IF_ADMIN}.6", "i", "2")], [f"{IF_ADMIN}.6"]),
        ([(AGING, "i", "100"), (AGING, "i", "200"), (AGING, "i", "300")], [AGING]),
        ([(f"{ALARM_INTERVAL}.5", "i", "30"), (f"{ALARM_INTERVAL}.5", "i", "40")], [f"{ALARM_INTERVAL}.5"]),
    ]
    for good, watched in twice:
        wrong += refused_everywhere(agent, state_dir, good, refused, watched)

    # Two objects of one setting: a port's path cost and its configured cost.
    configure(sw, "spanning-tree forceversion 8021w", first=False)
    assert sw.command("save", prompt="Switch# ") == ""
    costs = [f"{PATH_COST}.3", f"{ADMIN_PATH_COST}.3"]
    assert reads(agent, costs) == {costs[0]: "INTEGER: 65535", costs[1]: "INTEGER: 0"}
    refused = REFUSED[0]
    for good in ([(costs[0], "i", "500"), (costs[1], "i", "700")], [(costs[1], "i", "700"), (costs[0], "i", "500")]):
        wrong += refused_everywhere(agent, state_dir, good, refused, costs)
    # Coupled values come back in an order that each step allows.
    times = [MAX_AGE, HELLO, FWD_DELAY]
    for good in ([(FWD_DELAY, "i", "3000"), (MAX_AGE, "i", "4000")],
                 [(MAX_AGE, "i", "600"), (HELLO, "i", "200"), (FWD_DELAY, "i", "400")]):
        wrong += refused_everywhere(agent, state_dir, good, refused, times)
    assert not wrong, "\n".join(wrong)
    assert sw.sanitizer_report() is None


def test_a_set_of_coupled_values_takes_them_whatever_their_order(agent, state_dir):
    sw = agent.sw
    configure(sw, "spanning-tree forceversion 8021w", first=False)
    times = [MAX_AGE, HELLO, FWD_DELAY]
    start = {MAX_AGE: "INTEGER: 2000", HELLO: "INTEGER: 200", FWD_DELAY: "INTEGER: 1500"}
    assert reads(agent, times) == start
    # Each change alone breaks 2 x (hello + 1) <= max age <= 2 x (delay - 1)
    # against the values in use; together they keep it.
    changes = [
        [(MAX_AGE, "i", "4000"), (FWD_DELAY, "i", "3000")],
        [(MAX_AGE, "i", "600"), (FWD_DELAY, "i", "400")],
        [(HELLO, "i", "1000"), (MAX_AGE, "i", "2200"), (FWD_DELAY, "i", "1200")],
    ]
    wrong = []
    for change in changes:
        want = dict(start, **{o: f"INTEGER: {v}" for o, _, v in change})
        back = [(o, "i", start[o].split()[1]) for o, _, _ in change]
        # There and back, each in both orders.
        for binds, result in ((change, want), (back, start), (change[::-1], want), (back[::-1], start)):
            status = pset(agent, *binds)
            if status != "noError" or reads(agent, times) != result:
                wrong.append(f"{binds}: {status}, {reads(agent, times)}")
                for _ in range(len(binds)):  # one at a time, in an order each allows
                    for o, kind, v in binds:
                        pset(agent, (o, kind, v))
                assert reads(agent, times) == result
    # A set the relation refuses is refused in the checks, in every order,
    # and changes nothing.
    bad = [(MAX_AGE, "i", "4000"), (HELLO, "i", "1000")]
    for binds in (bad, bad[::-1], bad[:1], bad[1:]):
        assert pset(agent, *binds) == "inconsistentValue", binds
        assert reads(agent, times) == start

    # An RMON row made valid in the SET that writes its other columns.
    for index, binds in ((6, [(f"{ALARM_OWNER}.6", "s", "m6"), (f"{ALARM_STATUS}.6", "i", "1")]),
                         (7, [(f"{ALARM_STATUS}.7", "i", "1"), (f"{ALARM_OWNER}.7", "s", "m7")])):
        new_alarm(agent, index)
        status = pset(agent, *binds)
        got = reads(agent, [f"{ALARM_STATUS}.{index}", f"{ALARM_OWNER}.{index}"])
        if status != "noError" or got != {f"{ALARM_STATUS}.{index}": "INTEGER: 1",
                                          f"{ALARM_OWNER}.{index}": f'STRING: "m{index}"'}:
            wrong.append(f"{binds}: {status}, {got}")
    # ... and left as it was when another varbind is refused.
    new_alarm(agent, 8)
    wrong += refused_everywhere(agent, state_dir, [(f"{ALARM_STATUS}.8", "i", "1"), (f"{ALARM_OWNER}.8", "s", "m8")],
                                REFUSED[0], [f"{ALARM_STATUS}.8", f"{ALARM_OWNER}.8"])
    assert not wrong, "\n".join(wrong)
    assert sw.sanitizer_report() is None


def test_a_refused_set_puts_a_trunk_learned_address_back_on_its_trunk(switch_factory, hosts, state_dir):
    h1 = hosts("su")
    sw = switch_factory(ports=[(1, h1.sw_if)])
    give_access(sw)
    agent = Agent(sw)
    wait_answering(agent)
    post(logged_in(sw), 3, "1, 2", NONE, NONE)
    h1.scapy("sendp(Ether(src='02:00:00:00:aa:01', dst='ff:ff:ff:ff:ff:ff')/Raw(b'x' * 60), iface=IFACE)",
             timeout=60)
    learned = wait_until(lambda: trunk_learned(sw), lambda lines: lines, 15, 0.2, "the address learned on trunk 1")
    assert "02:00:00:00:aa:01" in learned[0].lower() and " trunk 0 " in learned[0], learned
    nvram = read_nvram(state_dir)
    address = "2.0.0.0.170.1"
    # Each write applies (the address leaves the trunk, or goes) before
    # port 1's ingress filter is refused; UNDO puts the entry back whole.
    writes = [(f"{STATIC_STATUS}.{address}.3", "i", status) for status in ("2", "3")]
    port = reads(agent, [f"{BRIDGE}.4.3.1.2.{address}"])[f"{BRIDGE}.4.3.1.2.{address}"].split()[1]
    writes += [(f"{UNICAST_STATUS}.1.{address}.{port}", "i", status) for status in ("2", "4", "5")]
    wrong = []
    for bind in writes:
        for binds in ([bind, REFUSED[0]], [REFUSED[0], bind]):
            status = pset(agent, *binds)
            now = trunk_learned(sw)
            if status != "commitFailed" or now != learned or read_nvram(state_dir) != nvram:
                _, table = sw.ctl("show l2")
                wrong.append(f"{binds}: {status}, {[line for line in table if 'aa:01' in line]}")
                # Learned on the trunk again, for the next write.
                pset(agent, (f"{STATIC_STATUS}.{address}.3", "i", "2"))
                h1.scapy("sendp(Ether(src='02:00:00:00:aa:01', dst='ff:ff:ff:ff:ff:ff')/Raw(b'x' * 60), iface=IFACE)",
                         timeout=60)
                wait_until(lambda: trunk_learned(sw), lambda lines: lines == learned, 15, 0.2, "learned again")
                nvram = read_nvram(state_dir)
    assert not wrong, "\n".join(wrong)
    assert sw.sanitizer_report() is None
