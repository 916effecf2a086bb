"""The Q-bridge MIB as a manager sees it with Debian's net-snmp tools:
learned addresses of real hosts in dot1qTpFdbTable (compared with the
console's address table), a VLAN created, populated and destroyed by
snmpset (a name it could not keep refused) that carries tagged frames while it exists, the one row in creation
that never blocks another VLAN's SET, walks that stay in order while VLANs
come and go, and SETs that fail with the MIB's errors and change nothing."""

import re
import subprocess
import threading
import time

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, wait_ping, wait_until
from test_l2 import dashed, table
from test_rstp import configure
from test_snmp_agent import COMMUNITY, ENV, Agent, give_access, wait_answering
from test_vlan import ADDR, NET, mac_of, reaches
from test_web_pvlan import preset

QBRIDGE = "1.3.6.1.2.1.17.7"
BASE = QBRIDGE + ".1.1"
TP_FDB = QBRIDGE + ".1.2.2.1"
FWD_ALL_STATIC = QBRIDGE + ".1.2.4.1.2"
VLAN = QBRIDGE + ".1.4"
STATIC = VLAN + ".3.1"
NAME, EGRESS, FORBIDDEN, UNTAGGED, ROW_STATUS = (f"{STATIC}.{c}" for c in range(1, 6))
PVID = VLAN + ".5.1.1"
CONSTRAINT_SET_DEFAULT = VLAN + ".9.0"
GVRP_STATUS = BASE + ".5.0"


class NsAgent(Agent):
    """The tools run in a host's namespace and reach the switch's own
    address behind a front port (lab mode)."""

    def __init__(self, sw, host):
        super().__init__(sw)
        self.host = host
        self.target = f"{FACTORY_ADDRESS}:161"

    def tool(self, name, *args, community=COMMUNITY, version="2c", check=True):
        cmd = ["ip", "netns", "exec", self.host.ns, name, f"-v{version}", "-c", community, "-On", "-t", "2",
               "-r", "1", self.target] + list(args)
        res = subprocess.run(cmd, capture_output=True, text=True, env=ENV, timeout=60)
        if check and res.returncode != 0:
            raise AssertionError(f"{' '.join(cmd)}: {res.returncode}\n{res.stdout}\n{res.stderr}")
        return res


def lab_agent(lab_switch, hosts, count):
    """count hosts on ports 1.. in lab mode; host 1 is also the manager."""
    hs = []
    for i in range(1, count + 1):
        h = hosts("q%d" % i)
        h.exec(["ip", "addr", "add", NET % i, "dev", h.host_if])
        hs.append(h)
    hs[0].exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", hs[0].host_if])
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    wait_ping(hs[0], FACTORY_ADDRESS)
    give_access(sw, station=HOST_FACTORY_NET.split("/")[0])
    agent = NsAgent(sw, hs[0])
    wait_answering(agent)
    return sw, hs, agent


def host_agent(switch_factory):
    sw = switch_factory()
    give_access(sw)
    agent = Agent(sw)
    wait_answering(agent)
    return sw, agent


def mac_index(oid, prefix):
    """The address of a dot1qTpFdbTable instance (fdb 1, six octets)."""
    sub = [int(x) for x in oid[len(prefix) + 1:].split(".")]
    assert sub[0] == 1 and len(sub) == 7, oid
    return "-".join("%02x" % b for b in sub[1:])


def vlans(sw):
    ok, lines = sw.ctl("show vlan")
    assert ok, lines
    return [int(m.group(1)) for m in (re.match(r"vlan +(\d+) ", l) for l in lines) if m]


def octets(v):
    """The bytes of a Hex-STRING or STRING answer."""
    kind, text = v
    if kind == "Hex-STRING":
        return bytes.fromhex(text.replace(" ", ""))
    return text.strip('"').encode("latin-1")


def error_of(out):
    m = re.search(r"Reason: \(?(\w+)", out)
    return m.group(1) if m else out


# ---- the learned addresses ------------------------------------------------------------

def test_tp_fdb_table_lists_the_hosts_on_their_ports_as_the_console_does(lab_switch, hosts):
    sw, hs, agent = lab_agent(lab_switch, hosts, 3)
    wait_until(lambda: reaches(hs[0], 2) and reaches(hs[1], 3) and reaches(hs[2], 1),
               what="the hosts reaching each other", timeout=20)
    ports = {mac_index(k, TP_FDB + ".2"): int(v[1]) for k, v in agent.values("snmpwalk", TP_FDB + ".2").items()}
    console = table(sw)
    for i, h in enumerate(hs):
        mac = dashed(mac_of(h))
        assert console[mac][1] == str(i + 1), console
        assert ports.get(mac) == i + 1, ports
    walked = agent.values("snmpbulkwalk", "-Cr10", TP_FDB)
    for i, h in enumerate(hs):
        mac = dashed(mac_of(h))
        index = "1." + ".".join(str(int(b, 16)) for b in mac.split("-"))
        assert octets(walked[f"{TP_FDB}.1.{index}"]).hex("-") == mac
        assert walked[f"{TP_FDB}.3.{index}"] == ("INTEGER", "3"), "learned"
    # Every unicast address of the console's table (learned and static) is
    # a row, and no group address is.
    unicast = {m for m in console if not int(m[:2], 16) & 1}
    assert unicast <= set(ports), (unicast, ports)
    count = agent.values("snmpget", QBRIDGE + ".1.2.1.1.2.1")
    assert int(count[QBRIDGE + ".1.2.1.1.2.1"][1]) >= 3


# ---- a VLAN's life by SNMP ---------------------------------------------------------

def tagged_echo(sender, sender_index, target, target_index, vid):
    """The sender sends an ICMP echo in a frame tagged with vid; the VLAN id
    of the reply's tag, "none" for an untagged reply, or "silent"."""
    target.exec(["ip", "neigh", "replace", ADDR % sender_index, "lladdr", mac_of(sender), "dev", target.host_if])
    script = (
        "p = Ether(dst=%r, src=%r)/Dot1Q(vlan=%d)/IP(src=%r, dst=%r)/ICMP(id=0x4343, seq=1)\n"
        "s = AsyncSniffer(iface=IFACE, count=1, timeout=6,\n"
        "                 lfilter=lambda x: x.haslayer(ICMP) and x[ICMP].type == 0 and x[ICMP].id == 0x4343)\n"
        "s.start()\n"
        "time.sleep(0.5)\n"
        "for _ in range(3):\n"
        "    sendp(p, iface=IFACE)\n"
        "    time.sleep(0.3)\n"
        "s.join()\n"
        "r = s.results[0] if s.results else None\n"
        "print('silent' if r is None else (r[Dot1Q].vlan if r.haslayer(Dot1Q) else 'none'))\n"
    ) % (mac_of(target), mac_of(sender), vid, ADDR % sender_index, ADDR % target_index)
    return sender.scapy(script, timeout=60).stdout.strip()


def test_vlan_made_populated_and_destroyed_by_snmpset(lab_switch, hosts):
    sw, hs, agent = lab_agent(lab_switch, hosts, 3)
    h2, h3 = hs[1], hs[2]
    assert 30 not in vlans(sw)
    assert tagged_echo(h3, 3, h2, 2, 30) == "silent"

    # Ports 2 (untagged) and 3 (tagged): 0x60 and 0x40 in the first octet;
    # the row status comes last in the request.
    rc, out = agent.set(f"{NAME}.30", "s", "", f"{EGRESS}.30", "x", "60000000",
                        f"{UNTAGGED}.30", "x", "40000000", f"{ROW_STATUS}.30", "i", "4")
    assert rc == 0, out
    assert 30 in vlans(sw)
    row = agent.values("snmpwalk", STATIC)
    assert octets(row[f"{NAME}.30"]) == b""
    assert octets(row[f"{EGRESS}.30"]) == bytes.fromhex("60000000")
    assert octets(row[f"{UNTAGGED}.30"]) == bytes.fromhex("40000000")
    assert row[f"{ROW_STATUS}.30"] == ("INTEGER", "1")
    rc, out = agent.set(f"{PVID}.2", "u", "30")
    assert rc == 0, out
    assert agent.value(f"{PVID}.2") == "30"

    # The stored VLAN settings carry no name: one the switch would forget at
    # its next start is refused, at creation as on an existing VLAN.
    rc, out = agent.set(f"{NAME}.30", "s", "v30")
    assert rc != 0 and error_of(out) == "inconsistentValue", out
    assert octets(agent.get(f"{NAME}.30")[f"{NAME}.30"]) == b""
    rc, out = agent.set(f"{NAME}.31", "s", "v31", f"{ROW_STATUS}.31", "i", "4")
    assert rc != 0 and error_of(out) == "inconsistentValue", out
    assert 31 not in vlans(sw)

    assert tagged_echo(h3, 3, h2, 2, 30) == "30"

    rc, out = agent.set(f"{ROW_STATUS}.30", "i", "6")
    assert rc == 0, out
    assert 30 not in vlans(sw)
    assert f"{ROW_STATUS}.30" not in agent.values("snmpwalk", STATIC)
    assert tagged_echo(h3, 3, h2, 2, 30) == "silent"


# ---- the row in creation ----------------------------------------------------------------

def test_a_row_left_in_creation_does_not_block_another_vlan(switch_factory):
    sw, agent = host_agent(switch_factory)
    rc, out = agent.set(f"{EGRESS}.200", "x", "c0000000")
    assert rc == 0, out
    assert 200 not in vlans(sw)
    row = agent.values("snmpwalk", STATIC)
    assert row[f"{ROW_STATUS}.200"] == ("INTEGER", "3"), "notReady"
    assert octets(row[f"{EGRESS}.200"]) == bytes.fromhex("c0000000")

    # Another VLAN made in one request, and an existing one changed.
    rc, out = agent.set(f"{EGRESS}.300", "x", "c0000000", f"{ROW_STATUS}.300", "i", "4")
    assert rc == 0, out
    rc, out = agent.set(f"{EGRESS}.300", "x", "e0000000")
    assert rc == 0, out
    assert 300 in vlans(sw)
    # Only a second row left in creation waits.
    rc, out = agent.set(f"{EGRESS}.301", "x", "80000000")
    assert rc != 0 and error_of(out) == "resourceUnavailable", out
    # Two new rows in one request: refused, nothing kept.
    rc, out = agent.set(f"{EGRESS}.400", "x", "80000000", f"{EGRESS}.401", "x", "80000000", f"{ROW_STATUS}.400", "i", "4",
                        f"{ROW_STATUS}.401", "i", "4")
    assert rc != 0 and error_of(out) == "inconsistentName", out
    assert not {400, 401} & set(vlans(sw))

    # createAndWait, then active, finishes the held row.
    rc, out = agent.set(f"{UNTAGGED}.200", "x", "40000000", f"{ROW_STATUS}.200", "i", "5")
    assert rc == 0, out
    assert agent.value(f"{ROW_STATUS}.200") == "3", "notReady: createAndWait is no state a row reads"
    rc, out = agent.set(f"{ROW_STATUS}.200", "i", "1")
    assert rc == 0, out
    assert 200 in vlans(sw)
    row = agent.values("snmpwalk", STATIC)
    assert octets(row[f"{EGRESS}.200"]) == bytes.fromhex("c0000000"), "held from the first SET"
    assert octets(row[f"{UNTAGGED}.200"]) == bytes.fromhex("40000000")
    assert agent.value(f"{ROW_STATUS}.200") == "1"
    # The place is free again.
    rc, out = agent.set(f"{EGRESS}.301", "x", "80000000")
    assert rc == 0, out
    rc, out = agent.set(f"{ROW_STATUS}.301", "i", "6")
    assert rc == 0, out
    assert f"{ROW_STATUS}.301" not in agent.values("snmpwalk", STATIC)


# ---- walks ------------------------------------------------------------------------------

def test_walks_stay_in_order_while_vlans_come_and_go(switch_factory):
    sw, agent = host_agent(switch_factory)
    configure(sw, "vlan add number 5", "vlan add number 4000", "vlan add number 12", first=False)
    walked = agent.values("snmpwalk", QBRIDGE)
    bulked = agent.values("snmpbulkwalk", "-Cr17", QBRIDGE)
    assert list(walked) == list(bulked)
    assert [k for k in walked if k.startswith(ROW_STATUS + ".")] == [f"{ROW_STATUS}.{v}" for v in (1, 5, 12, 4000)]
    assert walked[BASE + ".2.0"] == ("INTEGER", "4094")
    assert walked[BASE + ".4.0"][1] == "4"
    assert walked[VLAN + ".4.0"][1] == "2", "dot1qNextFreeLocalVlanIndex"
    assert [k for k in walked if k.startswith(PVID + ".")] == [f"{PVID}.{p}" for p in range(1, 27)]
    assert [k for k in walked if k.startswith(QBRIDGE + ".1.2.4.1.1.")] == \
        [f"{QBRIDGE}.1.2.4.1.1.{v}" for v in (1, 5, 12, 4000)]
    assert octets(walked[f"{EGRESS}.1"]) == bytes.fromhex("ffffffc0"), "26 ports, the low bits clear"

    # GETNEXT from odd places answers a greater name.
    for start in (STATIC, f"{ROW_STATUS}.4094", f"{NAME}.5.7.7", f"{TP_FDB}.1.1.255", VLAN + ".6.1.1.26.4000",
                  QBRIDGE + ".1.2.1.1.1.0.9", QBRIDGE + ".1.1.5.0.1"):
        res = agent.tool("snmpgetnext", start, check=False)
        m = re.match(r"^\.?([\d.]+) = ", res.stdout)
        assert m, res.stdout + res.stderr
        got = [int(x) for x in m.group(1).split(".")]
        assert got > [int(x) for x in start.split(".")], (start, m.group(1))

    # Walks while the console adds and deletes VLANs: the tools' order check
    # holds every time.
    stop = threading.Event()
    errors = []

    def churn():
        try:
            configure(sw, *[f"vlan add number {100 + i}" for i in range(8)], first=False)
            n = 0
            while not stop.is_set() and n < 20:
                configure(sw, f"vlan delete number {100 + n % 8}", f"vlan add number {100 + n % 8}",
                          first=False)
                n += 1
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    t = threading.Thread(target=churn)
    t.start()
    try:
        for _ in range(6):
            agent.tool("snmpwalk", QBRIDGE)
            agent.tool("snmpbulkwalk", "-Cr7", VLAN)
    finally:
        stop.set()
        t.join(timeout=120)
    assert not errors, errors


# ---- refused SETs -----------------------------------------------------------------------

BAD_SETS = [
    ((f"{NAME}.10", "s", "x" * 33), "wrongLength"),
    ((f"{NAME}.10", "s", "nine-long"), "wrongLength"),
    ((f"{NAME}.10", "i", "1"), "wrongType"),
    ((f"{EGRESS}.10", "x", "0000000000"), "wrongLength"),
    ((f"{UNTAGGED}.10", "i", "5"), "wrongType"),
    ((f"{ROW_STATUS}.10", "i", "7"), "wrongValue"),
    ((f"{ROW_STATUS}.10", "i", "0"), "wrongValue"),
    ((f"{ROW_STATUS}.10", "s", "4"), "wrongType"),
    ((f"{ROW_STATUS}.1", "i", "1"), "wrongValue"),
    ((f"{ROW_STATUS}.1", "i", "4"), "wrongValue"),
    ((f"{ROW_STATUS}.0", "i", "4"), "noCreation"),
    ((f"{ROW_STATUS}.4095", "i", "4"), "noCreation"),
    ((f"{ROW_STATUS}.10.1", "i", "4"), "noCreation"),
    ((f"{UNTAGGED}.10", "x", "40000000", f"{ROW_STATUS}.10", "i", "4"), "inconsistentValue"),
    ((f"{PVID}.1", "i", "1"), "wrongType"),
    ((f"{PVID}.1", "u", "4095"), "wrongValue"),
    ((f"{PVID}.1", "u", "77"), "inconsistentValue"),
    ((f"{PVID}.27", "u", "1"), "notWritable"),
    ((VLAN + ".5.1.2.1", "i", "3"), "wrongValue"),
    ((GVRP_STATUS, "i", "1"), "notWritable"),
    ((GVRP_STATUS, "i", "3"), "wrongValue"),
    ((CONSTRAINT_SET_DEFAULT, "i", "1"), "notWritable"),
    ((f"{FWD_ALL_STATIC}.1", "x", "0000000000"), "wrongLength"),
    ((f"{FWD_ALL_STATIC}.1", "x", "0080"), "inconsistentValue"),
    ((f"{FORBIDDEN}.1", "x", "80000000"), "inconsistentValue"),
    ((VLAN + ".5.1.4.1", "i", "1"), "inconsistentValue"),
    ((f"{FWD_ALL_STATIC}.1", "i", "0"), "wrongType"),
    ((QBRIDGE + ".1.3.1.1.4.1.2.0.0.0.0.1.1", "i", "2"), "notWritable"),
    # A good column beside a bad one: nothing of the request is applied.
    ((f"{UNTAGGED}.1", "x", "00000000", f"{PVID}.2", "u", "4095"), "wrongValue"),
    # A name the stored settings could not keep.
    ((f"{NAME}.1", "s", "keep"), "inconsistentValue"),
    ((f"{EGRESS}.11", "x", "80000000", f"{ROW_STATUS}.11", "i", "4", f"{PVID}.3", "i", "1"), "wrongType"),
]


def settings(agent):
    """The walk of the Q-bridge tree less the learned addresses and their
    count, which move with the traffic."""
    learned = (QBRIDGE + ".1.2.1.1.2.", TP_FDB + ".")
    return {k: v for k, v in agent.values("snmpwalk", QBRIDGE).items() if not k.startswith(learned)}


def test_bad_sets_get_the_mibs_errors_and_change_nothing(switch_factory):
    sw, agent = host_agent(switch_factory)
    before = settings(agent)
    for args, error in BAD_SETS:
        rc, out = agent.set(*args)
        assert rc != 0 and error_of(out) == error, (args, out)
    assert settings(agent) == before
    assert vlans(sw) == [1]
    # The empty forward-all list it reads is taken and changes nothing.
    rc, out = agent.set(f"{FWD_ALL_STATIC}.1", "x", "00000000")
    assert rc == 0, out
    assert settings(agent) == before


def test_port_based_mode_hides_the_q_bridge_tables(switch_factory, state_dir):
    preset(switch_factory, state_dir, [("Default", list(range(1, 27)))])
    sw, agent = host_agent(switch_factory)
    walked = agent.values("snmpwalk", QBRIDGE)
    assert list(walked) == [VLAN + ".1.0", VLAN + ".4.0", VLAN + ".9.0", VLAN + ".10.0"], list(walked)
    res = agent.tool("snmpget", f"{ROW_STATUS}.1", check=False)
    assert "No Such" in res.stdout, res.stdout
    rc, out = agent.set(f"{NAME}.40", "s", "x", f"{ROW_STATUS}.40", "i", "4")
    assert rc != 0, out
