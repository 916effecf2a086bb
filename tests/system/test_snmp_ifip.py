"""The interfaces and ip groups as a manager reads them: ifLastChange
carries the time of a real link cut, not of the walk that finds it; a port
that is administratively down is operationally down; the ip group shows the
switch's management interface alone, on the ifIndex after the front ports,
never the addresses or routes of the machine the switch runs on."""

import re
import subprocess
import time

from conftest import FACTORY_ADDRESS, wait_until
from test_mgmt_net import set_et1config
from test_rstp import CONFIG
from test_snmp_agent import Agent, give_access, wait_answering
from test_snmp_dot1q import lab_agent
from test_vlan import TOP
from test_web_login import browsers  # noqa: F401 (fixture)
from test_web_time_stats import web_login

PORTS = 26
MGMT_IFINDEX = str(PORTS + 1)
IF_ENTRY = "1.3.6.1.2.1.2.2.1"
IF_ADMIN, IF_OPER, IF_LAST_CHANGE = (f"{IF_ENTRY}.{c}" for c in (7, 8, 9))
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
IP = "1.3.6.1.2.1.4"
ADDR_ENTRY, ROUTE_ENTRY, MEDIA_ENTRY = (f"{IP}.{t}.1" for t in (20, 21, 22))


def ticks(v):
    """TimeTicks as the tools print them: "(123) 0:00:01.23"."""
    return int(re.match(r"\((\d+)\)", v[1]).group(1))


def table(walk, entry):
    """{(column, index): value} of a table's rows in a walk."""
    out = {}
    for oid, (_, value) in walk.items():
        if oid.startswith(entry + "."):
            column, _, index = oid[len(entry) + 1:].partition(".")
            out[(int(column), index)] = value
    return out


def test_link_cut_admin_down_and_the_ip_group_in_lab_mode(lab_switch, hosts):
    sw, (manager, far), agent = lab_agent(lab_switch, hosts, 2)
    oper = lambda port: agent.value(f"{IF_OPER}.{port}")
    deadline = time.time() + 20
    while oper(2) != "1":
        assert time.time() < deadline, "port 2 never came up"
        time.sleep(0.2)

    def uptime():
        return ticks(agent.get(SYS_UPTIME)[SYS_UPTIME])

    # A real cut of the wire, seconds before the walk. The switch notices a
    # carrier change when the kernel reports it, at the latest at its next
    # link scan, a quarter of a second on: ifLastChange lies between
    # sysUpTime before the cut and 25 hundredths after sysUpTime read once
    # the cut is made.
    before = uptime()
    far.exec(["ip", "link", "set", far.host_if, "down"])
    cut = uptime()
    wait_until(lambda: oper(2), lambda v: v == "2", 30, 0.2, "ifOperStatus down after the cut")
    seen = uptime()
    wait_until(uptime, lambda t: t >= seen + 400, 30, 0.5, "four seconds more")
    walked = agent.values("snmpwalk", IF_ENTRY)
    assert walked[f"{IF_OPER}.2"][1] == "2"
    assert before <= ticks(walked[f"{IF_LAST_CHANGE}.2"]) <= cut + 25, (before, walked[f"{IF_LAST_CHANGE}.2"], cut)
    # Later reads keep the time of the cut.
    assert agent.get(f"{IF_LAST_CHANGE}.2")[f"{IF_LAST_CHANGE}.2"] == walked[f"{IF_LAST_CHANGE}.2"]

    # Administratively down is operationally down, whatever the link.
    far.exec(["ip", "link", "set", far.host_if, "up"])
    deadline = time.time() + 20
    while oper(2) != "1":
        assert time.time() < deadline, "port 2 never came back"
        time.sleep(0.2)
    before = uptime()
    rc, out = agent.set(f"{IF_ADMIN}.2", "i", "2")
    assert rc == 0, out
    done = uptime()
    got = agent.get(f"{IF_ADMIN}.2", f"{IF_OPER}.2", f"{IF_LAST_CHANGE}.2")
    assert (got[f"{IF_ADMIN}.2"][1], got[f"{IF_OPER}.2"][1]) == ("2", "2")
    assert before <= ticks(got[f"{IF_LAST_CHANGE}.2"]) <= done, (before, got[f"{IF_LAST_CHANGE}.2"], done)
    rc, out = agent.set(f"{IF_ADMIN}.2", "i", "1")
    assert rc == 0, out
    wait_until(lambda: oper(2), lambda v: v == "1", 30, 0.2, "ifOperStatus up after admin up")

    # The namespace's stack is the switch's own, yet the management address
    # is on the management interface's index, not on a front port's.
    ip = agent.values("snmpwalk", IP)
    addrs = table(ip, ADDR_ENTRY)
    assert {index for _, index in addrs} == {FACTORY_ADDRESS}, addrs
    assert addrs[(2, FACTORY_ADDRESS)] == MGMT_IFINDEX
    assert addrs[(3, FACTORY_ADDRESS)] == "255.255.255.0"
    routes = table(ip, ROUTE_ENTRY)
    assert {index for _, index in routes} == {"10.0.0.0"}, routes
    assert routes[(2, "10.0.0.0")] == MGMT_IFINDEX

    # The switch listens in its own namespace only, where the management
    # address is the one address beside the loopback; UDP 161 is the
    # agent's one port.
    inside = sockets(agent.sw, ["ip", "netns", "exec", lab_switch.lab.ns])
    assert any(line.split()[4] == "0.0.0.0:161" for line in inside), inside
    assert not [line for line in inside if line.split()[4].endswith(":199")], inside
    assert {line.split()[4].rpartition(":")[0] for line in inside} <= {"0.0.0.0", "127.0.0.1", FACTORY_ADDRESS}
    assert not sockets(agent.sw, [])
    addresses = lab_switch.lab.exec(["ip", "-4", "-o", "addr"]).stdout
    assert set(re.findall(r"inet (\S+)/", addresses)) == {"127.0.0.1", FACTORY_ADDRESS}, addresses


def test_an_admin_change_from_the_command_line_or_the_web_is_timed_when_made(lab_switch, hosts, browsers):
    """Lab mode: port 2 is disabled and enabled again on the console and on
    the web page; ifLastChange, read seconds later, is the time of each
    change, not of the read."""
    sw, (manager, _), agent = lab_agent(lab_switch, hosts, 2)
    web = web_login(browsers, f"http://{FACTORY_ADDRESS}", netns=manager.ns)
    deadline = time.time() + 20
    while agent.value(f"{IF_OPER}.2") != "1":
        assert time.time() < deadline, "port 2 never came up"
        time.sleep(0.2)

    def console(mode):
        sw.command("configuration", prompt=CONFIG)
        sw.command("interface 2", prompt="Switch(Interface 2)# ")
        sw.command(f"admin-mode {mode}", prompt="Switch(Interface 2)# ")
        sw.command("exit", prompt=CONFIG)
        sw.command("exit", prompt="Switch# ")

    form = web.request("/setport.cgi?port=2")[2]
    fields = {k: int(v) for k, v in re.findall(r"var (\w+) = (-?\d+);", form)}

    def page(admin):
        status, _, _ = web.request("/portset.cgi", f"port=2&admin={admin}&autonego={fields['autonego']}"
                                                   f"&speed={fields['speed']}&flow_ctrl={fields['flowCtrl']}")
        assert status.endswith("200 OK"), status

    def uptime():
        return ticks(agent.get(SYS_UPTIME)[SYS_UPTIME])

    # (sysUpTime before the change, ifLastChange, sysUpTime once the change
    # is seen) for each change: the change's time lies between the two, and
    # the read of it comes seconds after both.
    times = {}
    for what, change, oper in [("console disable", lambda: console("disable"), "2"),
                               ("console enable", lambda: console("enable"), "1"),
                               ("page disable", lambda: page(0), "2"),
                               ("page enable", lambda: page(1), "1")]:
        before = uptime()
        change()
        wait_until(lambda: agent.value(f"{IF_OPER}.2"), lambda v: v == oper, 30, 0.2,
                   f"ifOperStatus {oper} after the {what}")
        seen = uptime()
        wait_until(uptime, lambda t: t >= seen + 500, 30, 0.5, "five seconds more")
        got = agent.get(f"{IF_OPER}.2", f"{IF_LAST_CHANGE}.2")
        assert got[f"{IF_OPER}.2"][1] == oper, what
        times[what] = (before, ticks(got[f"{IF_LAST_CHANGE}.2"]), seen)
    print("sysUpTime before, ifLastChange, sysUpTime seen:", times)
    assert all(before <= changed <= seen for before, changed, seen in times.values()), times


def sockets(sw, prefix):
    """ss's lines of the switch's TCP and UDP sockets (in a namespace)."""
    out = subprocess.run(prefix + ["ss", "-H", "-tulnp"], capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if f"pid={sw.console.pid}," in line]


def test_the_ip_group_shows_the_switchs_own_settings_and_none_of_the_host(switch_factory, state_dir):
    sw = switch_factory()
    give_access(sw)
    assert sw.command("save", prompt=TOP) == ""
    sw.stop()
    set_et1config(state_dir, "192.0.2.50 255.255.255.128 192.0.2.1")
    sw = switch_factory(state=state_dir)
    agent = Agent(sw)
    wait_answering(agent)

    ip = agent.values("snmpwalk", IP)
    addrs = table(ip, ADDR_ENTRY)
    assert addrs == {(1, "192.0.2.50"): "192.0.2.50", (2, "192.0.2.50"): MGMT_IFINDEX,
                     (3, "192.0.2.50"): "255.255.255.128", (4, "192.0.2.50"): "1", (5, "192.0.2.50"): "65535"}
    assert int(agent.value("1.3.6.1.2.1.2.1.0")) == PORTS, "ifTable has no row of that index"
    routes = table(ip, ROUTE_ENTRY)
    assert {index for _, index in routes} == {"0.0.0.0", "192.0.2.0"}, routes
    assert [routes[(c, "192.0.2.0")] for c in (2, 7, 8, 11)] == [MGMT_IFINDEX, "192.0.2.50", "3", "255.255.255.128"]
    assert [routes[(c, "0.0.0.0")] for c in (2, 7, 8, 11)] == [MGMT_IFINDEX, "192.0.2.1", "4", "0.0.0.0"]
    assert not table(ip, MEDIA_ENTRY), "the host's ARP cache is not the switch's"
    # None of the host's own addresses shows anywhere in the group.
    host = subprocess.run(["ip", "-4", "-o", "addr"], capture_output=True, text=True, check=True).stdout
    for address in re.findall(r"inet (\S+)/", host):
        assert not any(address in oid or address == v for oid, (_, v) in ip.items()), address
    # The tables describe; they take no writes (a route write must never
    # reach a stack).
    rc, out = agent.set(f"{ROUTE_ENTRY}.8.192.0.2.0", "i", "2")
    assert rc != 0 and "notWritable" in out, out
