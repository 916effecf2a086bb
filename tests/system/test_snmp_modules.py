"""The small MIB modules as a manager sees them: EtherLike, address
translation, EGP, the RMON2 probe configuration, the physical entity, ifXTable,
the RADIUS client tables and the 802.1X session table, read with Debian's
net-snmp tools against switchd in host mode and compared with the console.
Walk order is checked by the tools themselves (snmpwalk fails on an object
identifier that does not increase)."""

import re

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, wait_ping, wait_until
from test_rstp import configure, show
from test_snmp_agent import COMMUNITY, agent, give_access, text  # noqa: F401 (fixture)

MIB2 = "1.3.6.1.2.1"
DOT3 = MIB2 + ".10.7"
DOT3_STATS = DOT3 + ".2.1"
DOT3_COLL = DOT3 + ".5.1.3"
DOT3_CONTROL = DOT3 + ".9.1"
PAUSE_ADMIN = DOT3 + ".10.1.1"
PAUSE_OPER = DOT3 + ".10.1.2"
AT = MIB2 + ".3"
EGP = MIB2 + ".8"
PROBE = MIB2 + ".16.19"
ENTITY = MIB2 + ".47.1.1.1.1"
IFX = MIB2 + ".31.1.1.1"
IF_IN_BROADCAST = IFX + ".3"
LINK_TRAP = IFX + ".14"
RADIUS_AUTH = MIB2 + ".67.1.2.1.1.3.1"
RADIUS_ACC = MIB2 + ".67.2.2.1.1.3.1"
DOT1X = "1.0.8802.1.1.1.1.2.4.1"
PORTS = 26
SUBTREES = [DOT3, AT, EGP, PROBE, ENTITY, MIB2 + ".31.1", MIB2 + ".67", "1.0.8802.1.1.1.1.2.4"]


def rows(walked, column):
    return [k[len(column) + 1:] for k in walked if k.startswith(column + ".")]


def show_paged(sw, line):
    """What a show command printed, paging through with the space bar."""
    sw.send_line(line)
    out = ""
    while True:
        m = sw.wait_for(r"Switch# |--- Press <space> to continue, <q> to quit ---")
        out += sw.console.before.replace("\r\n", "\n")
        if m.group(0) == "Switch# ":
            return out
        sw.console.send(" ")


def port_rows(sw):
    """{port: (link, speed/duplex)} of "show port all"."""
    out = show_paged(sw, "show port all")
    found = {}
    for m in re.finditer(r"^(\d+|[Gg]\d)\t(Up|Down)\t\t(?:Enable|Disable)\t\t(\S+ \S+|  --)\t", out, re.M):
        name = m.group(1)
        port = int(name) if name.isdigit() else 24 + int(name[1:])
        found[port] = (m.group(2), m.group(3))
    return found


def test_every_subtree_and_the_whole_mib2_walk_in_order(agent):
    # snmpwalk exits non-zero on "OID not increasing"; GETBULK walks the same.
    whole = agent.values("snmpwalk", MIB2)
    for tree in SUBTREES:
        walked = agent.values("snmpwalk", tree)
        bulked = agent.values("snmpbulkwalk", "-Cr30", tree)
        assert list(walked) == list(bulked), tree
        assert walked and (not tree.startswith(MIB2) or all(k in whole for k in walked)), tree

    ports = [str(p) for p in range(1, PORTS + 1)]
    stats = agent.values("snmpwalk", DOT3_STATS)
    for column in (1, 2, 11, 13, 16, 17, 18, 19, 20, 21):
        assert rows(stats, f"{DOT3_STATS}.{column}") == ports, column
    for column in (12, 14, 15):
        assert rows(stats, f"{DOT3_STATS}.{column}") == [], column
    assert stats[f"{DOT3_STATS}.1.7"] == ("INTEGER", "7")
    assert stats[f"{DOT3_STATS}.17.1"] == ("OID", ".1.3.6.1.4.1.4413.0")
    coll = agent.values("snmpwalk", DOT3 + ".5")
    assert list(coll) == [f"{DOT3_COLL}.{p}.1" for p in ports]
    control = agent.values("snmpwalk", DOT3_CONTROL)
    assert rows(control, f"{DOT3_CONTROL}.1") == ports and rows(control, f"{DOT3_CONTROL}.2") == ports

    at = agent.values("snmpwalk", AT)
    assert rows(at, AT + ".1.1.1") == [f"{i}.10.10.10.10" for i in range(1, 6)]
    assert at[AT + ".1.1.1.3.10.10.10.10"] == ("INTEGER", "3")
    assert len({v for k, v in at.items() if k.startswith(AT + ".1.1.2.")}) == 1

    egp = agent.values("snmpwalk", EGP)
    assert list(egp) == [f"{EGP}.{c}.0" for c in (1, 2, 3, 4, 6)], "no EGP neighbours"

    probe = agent.values("snmpwalk", PROBE)
    assert list(probe) == [f"{PROBE}.{c}.0" for c in (2, 5, 6, 7, 8, 9)], "no trap destinations"
    assert text(probe[PROBE + ".2.0"]) != ""
    assert probe[PROBE + ".5.0"] == ("INTEGER", "1")
    assert probe[PROBE + ".7.0"] == ("IpAddress", "0.0.0.0")
    assert probe[PROBE + ".9.0"] == ("INTEGER", "2")
    # A scalar answers only at instance 0.
    res = agent.tool("snmpget", PROBE + ".5.1", check=False)
    assert "No Such Instance" in res.stdout + res.stderr, res.stdout

    entity = agent.values("snmpwalk", ENTITY)
    assert list(entity) == [f"{ENTITY}.{c}.0" for c in (3, 4, 5, 6, 8, 10, 11)]
    assert entity[ENTITY + ".5.0"] == ("INTEGER", "1")
    assert entity[ENTITY + ".6.0"] == ("INTEGER", "-1")
    assert text(entity[ENTITY + ".8.0"]) == "Hardware rev."
    assert text(entity[ENTITY + ".10.0"]) == text(probe[PROBE + ".2.0"]), "the firmware version"
    res = agent.tool("snmpget", ENTITY + ".5.1", check=False)
    assert "No Such" in res.stdout + res.stderr, res.stdout

    ifx = agent.values("snmpwalk", MIB2 + ".31.1")
    assert list(ifx) == [f"{IF_IN_BROADCAST}.{p}" for p in ports] + [f"{LINK_TRAP}.{p}" for p in ports]
    assert {v for k, v in ifx.items() if k.startswith(LINK_TRAP)} <= {("INTEGER", "1"), ("INTEGER", "2")}


def test_etherlike_and_ifx_follow_the_ports(agent):
    sw = agent.sw
    shown = port_rows(sw)
    assert len(shown) == PORTS, shown
    stats = agent.values("snmpwalk", DOT3_STATS)
    for port, (link, mode) in shown.items():
        duplex = stats[f"{DOT3_STATS}.19.{port}"][1]
        if link == "Up":
            assert duplex == ("3" if mode.endswith("Full") else "2"), (port, mode)
            speed = int(mode.split("Mbps")[0])
            assert stats[f"{DOT3_STATS}.20.{port}"][1] == ("2" if speed < 1000 else "1"), port
    # The broadcast counter of a port never runs behind what it showed.
    first = agent.counter(f"{IF_IN_BROADCAST}.1")
    assert agent.counter(f"{IF_IN_BROADCAST}.1") >= first


def test_linked_port_in_lab_mode(lab_switch, hosts):
    """A port wired to a host: its EtherLike duplex and rate-control ability
    follow "show port", and broadcasts the host sends count in
    ifInBroadcastPkts."""
    h = hosts()
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    sw = lab_switch([(1, h)])
    wait_ping(h, FACTORY_ADDRESS)
    give_access(sw, station=HOST_FACTORY_NET.split("/")[0])

    def get(*oids):
        res = h.exec(["env", "MIBS=", "MIBDIRS=", "snmpget", "-v2c", "-c", COMMUNITY, "-On", "-Oqv", "-t", "2", "-r",
                      "1", f"{FACTORY_ADDRESS}:161"] + list(oids), check=False)
        assert res.returncode == 0, res.stdout + res.stderr
        return res.stdout.split()

    wait_until(lambda: h.exec(["env", "MIBS=", "snmpget", "-v2c", "-c", COMMUNITY, "-t", "1", "-r", "0",
                               f"{FACTORY_ADDRESS}:161", IF_IN_BROADCAST + ".1"], check=False),
               lambda r: r.returncode == 0, 20, 0.5, "an SNMP answer")
    link, mode = port_rows(sw)[1]
    assert link == "Up", mode
    duplex, ability, index = get(f"{DOT3_STATS}.19.1", f"{DOT3_STATS}.20.1", f"{DOT3_STATS}.1.1")
    assert index == "1"
    assert duplex == ("3" if mode.endswith("Full") else "2"), mode
    assert ability == ("2" if int(mode.split("Mbps")[0]) < 1000 else "1"), mode

    before = int(get(IF_IN_BROADCAST + ".1")[0])
    h.exec(["ping", "-b", "-c", "5", "-i", "0.2", "-W", "1", "10.0.0.255"], check=False)
    after = wait_until(lambda: int(get(IF_IN_BROADCAST + ".1")[0]), lambda v: v >= before + 5, 10, 0.5,
                       "the broadcasts counted")
    assert after >= before + 5


def test_radius_client_tables_show_the_configured_server(agent):
    sw = agent.sw
    auth = agent.values("snmpwalk", RADIUS_AUTH)
    assert rows(auth, RADIUS_AUTH + ".1") == ["1", "2"]
    assert auth[RADIUS_AUTH + ".2.1"] == ("IpAddress", "0.0.0.0")
    assert auth[RADIUS_AUTH + ".3.1"] == ("INTEGER", "1812")

    configure(sw, "radius-server ip 192.0.2.11 udpport 1700 key modules-secret", first=False)
    auth = agent.values("snmpwalk", RADIUS_AUTH)
    assert auth[RADIUS_AUTH + ".1.1"] == ("INTEGER", "1")
    assert auth[RADIUS_AUTH + ".2.1"] == ("IpAddress", "192.0.2.11")
    assert auth[RADIUS_AUTH + ".3.1"] == ("INTEGER", "1700")
    assert auth[RADIUS_AUTH + ".2.2"] == ("IpAddress", "0.0.0.0")
    assert "modules-secret" not in str(agent.values("snmpwalk", MIB2 + ".67"))
    # No accounting servers: the walk passes over the table to what follows.
    assert all(k == MIB2 + ".67.2" for k in agent.values("snmpwalk", MIB2 + ".67.2"))
    nxt = agent.values("snmpgetnext", RADIUS_ACC)
    assert list(nxt) and not list(nxt)[0].startswith(MIB2 + ".67.2."), nxt
    # The index column refuses writes like the others.
    rc, out = agent.set(RADIUS_AUTH + ".1.1", "i", "5")
    assert rc != 0 and "notWritable" in out, out


def test_dot1x_sessions_match_show_dot1x(agent):
    sw = agent.sw
    configure(sw, "dot1x enable", "dot1x port-control enable port 5", first=False)
    out = show_paged(sw, "show dot1x statistics")
    shown = {}
    for m in re.finditer(r"^ (\d+|g\d)\t\d+\t+\d+\t+\s*-?\d+\t\s*(-?\d+)\t+\s*(\S+)", out, re.M):
        shown[m.group(1)] = (m.group(2), m.group(3))
    assert "5" in shown, out
    walked = agent.values("snmpwalk", DOT1X)
    ports = [str(p) for p in range(1, PORTS + 1)]
    assert rows(walked, DOT1X + ".8") == ports and rows(walked, DOT1X + ".9") == ports
    cause, user = shown["5"]
    assert walked[f"{DOT1X}.8.5"][1] == cause
    assert text(walked[f"{DOT1X}.9.5"]) == ("" if user == "N/A" else user)


def test_writes_reach_the_switch_and_bad_writes_change_nothing(agent):
    sw = agent.sw
    # dot3PauseAdminMode: the pause mode of the port and its flow-control setting.
    rc, out = agent.set(f"{PAUSE_ADMIN}.3", "i", "4")
    assert rc == 0, out
    assert agent.value(f"{PAUSE_OPER}.3") == "4"
    assert agent.value(f"{PAUSE_ADMIN}.3") == "4"
    block = re.search(r"^interface 3\n((?: .*\n)*)", show(sw, "show running-config"), re.M)
    assert block and "flow-control" in block.group(1), block
    rc, out = agent.set(f"{PAUSE_ADMIN}.3", "i", "1")
    assert rc == 0, out
    assert agent.value(f"{PAUSE_OPER}.3") == "1"

    rc, out = agent.set(f"{LINK_TRAP}.5", "i", "2")
    assert rc == 0, out
    assert agent.value(f"{LINK_TRAP}.5") == "2"
    assert agent.value(f"{LINK_TRAP}.6") == "1"

    # The serial number and the probe's download settings are kept nowhere
    # (a value written would be gone at the next start): they take only
    # what they read.
    rc, out = agent.set(ENTITY + ".11.0", "s", "Serial num.")
    assert rc == 0, out
    rc, out = agent.set(PROBE + ".6.0", "s", "", PROBE + ".7.0", "a", "0.0.0.0", PROBE + ".8.0", "i", "1")
    assert rc == 0, out

    watched = [f"{PAUSE_ADMIN}.3", f"{LINK_TRAP}.5", ENTITY + ".11.0", PROBE + ".5.0", PROBE + ".6.0",
               PROBE + ".7.0", PROBE + ".8.0"]
    before = agent.get(*watched)
    bad = [
        ((f"{PAUSE_ADMIN}.3", "i", "5"), "wrongValue"),
        ((f"{PAUSE_ADMIN}.3", "i", "0"), "wrongValue"),
        ((f"{PAUSE_ADMIN}.3", "s", "4"), "wrongType"),
        ((f"{PAUSE_OPER}.3", "i", "4"), "notWritable"),
        ((f"{LINK_TRAP}.5", "i", "3"), "wrongValue"),
        ((f"{LINK_TRAP}.5", "u", "1"), "wrongType"),
        ((f"{LINK_TRAP}.{PORTS + 1}", "i", "1"), "(notWritable|noCreation|noAccess)"),
        ((ENTITY + ".11.0", "s", "S" * 33), "wrongLength"),
        ((ENTITY + ".11.0", "x", "41 00 42"), "wrongValue"),
        ((ENTITY + ".11.0", "i", "7"), "wrongType"),
        ((ENTITY + ".11.0", "s", "SN-4780-0042"), "inconsistentValue"),
        ((f"{PAUSE_ADMIN}.3", "i", "2"), "wrongValue"),  # flow control is both ways or none
        ((PROBE + ".6.0", "s", "images/switch.bin"), "inconsistentValue"),
        ((PROBE + ".7.0", "a", "192.0.2.5"), "inconsistentValue"),
        ((PROBE + ".8.0", "i", "2"), "inconsistentValue"),
        ((ENTITY + ".5.0", "i", "3"), "notWritable"),
        ((PROBE + ".5.0", "i", "4"), "wrongValue"),
        ((PROBE + ".5.0", "i", "0"), "wrongValue"),
        ((PROBE + ".6.0", "s", "x" * 128), "wrongLength"),
        ((PROBE + ".6.0", "x", "66 0a 67"), "wrongValue"),
        ((PROBE + ".7.0", "s", "192.0.2.9"), "wrongType"),
        ((PROBE + ".8.0", "i", "4"), "wrongValue"),
        ((PROBE + ".9.0", "i", "1"), "notWritable"),
        ((PROBE + ".13.1.2.1", "s", "public"), "(notWritable|noCreation|noAccess)"),
        ((AT + ".1.1.2.1.10.10.10.10", "x", "00 11 22 33 44 55"), "notWritable"),
        ((AT + ".1.1.2.1.10.10.10.10", "x", "00"), "wrongLength"),
        ((AT + ".1.1.3.1.10.10.10.10", "u", "5"), "wrongType"),
        ((AT + ".1.1.1.1.10.10.10.10", "i", "2"), "notWritable"),
    ]
    for args, reason in bad:
        rc, out = agent.set(*args)
        assert rc != 0 and re.search(f"Reason: {reason}", out), (args, out)
    # One bad varbind among good ones: none of them is applied.
    rc, out = agent.set(f"{PAUSE_ADMIN}.3", "i", "4", f"{LINK_TRAP}.5", "i", "1", ENTITY + ".11.0", "s",
                        "Serial num.", PROBE + ".6.0", "s", "", PROBE + ".8.0", "i", "9")
    assert rc != 0 and "wrongValue" in out, out
    assert agent.get(*watched) == before
