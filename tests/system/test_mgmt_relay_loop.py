"""Loop detection, the DHCP relay with option 82 and the management network
commands against real peers: a port whose host end sends every frame
straight back (tc mirred) is disabled and comes back after the recovery
time; dnsmasq behind port 1 in the management VLAN gives a client behind
port 5 in VLAN 10 (busybox udhcpc) a lease through the relay, with option
82 seen at the server and not at the client, and no other host of the
relay VLANs sees the answers; over Telnet the switch moves
to a new address and its access list refuses other hosts."""

import shutil
import struct
import subprocess
import time

import pexpect
from scapy.all import BOOTP, DHCP, rdpcap

from conftest import (FACTORY_ADDRESS, HOST_FACTORY_NET, SHELL_PROMPT, binary_item_text, command, read_nvram,
                      tshark_ready, wait_ping, write_nvram)
from test_telnet import telnet_login
from test_vlan import TOP, configure, enter, running_config

SWITCH = "192.0.2.26"
SERVER = "192.0.2.1"


def with_loop_detect(state_dir, recovery):
    nv = read_nvram(state_dir)
    nv["loop_detect"] = binary_item_text(1, bytes([1]) + struct.pack("<H", recovery))
    write_nvram(state_dir, nv)


def test_looped_port_is_disabled_and_recovers(switch_factory, hosts, state_dir):
    h = hosts("lp")
    # The host end sends every frame it gets straight back: a looped cable
    # below an unmanaged switch.
    h.exec(["tc", "qdisc", "add", "dev", h.host_if, "handle", "ffff:", "ingress"])
    h.exec(["tc", "filter", "add", "dev", h.host_if, "parent", "ffff:", "protocol", "all", "u32", "match", "u32",
            "0", "0", "action", "mirred", "egress", "redirect", "dev", h.host_if])
    first = switch_factory()
    first.stop()
    with_loop_detect(state_dir, 6)
    sw = switch_factory(ports=[(7, h.sw_if)])
    sw.wait_for("Warning: Port 7 occur self loop!", timeout=20)
    first_seen = time.monotonic()
    # Back after the 6 s recovery time (checked every 2 s) and looped again.
    sw.wait_for("Warning: Port 7 occur self loop!", timeout=20)
    assert time.monotonic() - first_seen >= 5


def tshark_to_file(host, path, duration):
    return subprocess.Popen(
        ["ip", "netns", "exec", host.ns, "tshark", "-n", "-i", host.host_if, "-a", f"duration:{duration}",
         "-f", "udp port 67 or udp port 68", "-w", path],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def dhcp_options(path):
    """(message type, {option name: value}) of each DHCP message in a capture."""
    out = []
    for p in rdpcap(path):
        if p.haslayer(DHCP):
            opts = {o[0]: o[1:] for o in p[DHCP].options if isinstance(o, tuple)}
            out.append((opts.get("message-type", (None,))[0], opts, p[BOOTP]))
    return out


def test_dhcp_relay_option82_with_dnsmasq_and_udhcpc(lab_switch, hosts, tmp_path):
    assert shutil.which("busybox"), "the busybox package is missing (scripts/deps.sh test installs it)"
    server, client = hosts("srv"), hosts("cli")
    # Another host in the client's VLAN and one in a second relay VLAN: the
    # server's answers are for the client's port only.
    neighbour, other = hosts("nbr"), hosts("oth")
    server.exec(["ip", "addr", "add", SERVER + "/24", "dev", server.host_if])
    sw = lab_switch([(1, server), (5, client), (6, neighbour), (7, other)])
    enter(sw)
    out = configure(sw, [
        "vlan add number 10",
        "vlan add number 20",
        "vlan port ports port-configure 10 untagged 5-6",
        "vlan port ports port-configure 20 untagged 7",
        "vlan port ports pvid 10 5",
        "vlan port ports pvid 10 6",
        "vlan port ports pvid 20 7",
        "vlan port ports port-configure 1 exclude 5-7",
        f"network parms {SWITCH} 255.255.255.0 0.0.0.0",
        "network dhcp-relay server " + SERVER,  # refused: the relay is off
        "network dhcp-relay mode enable",
        "network dhcp-relay server " + SERVER,
        "network dhcp-relay vlan 1 add",
        "network dhcp-relay vlan 10 add",
        "network dhcp-relay vlan 20 add",
    ])
    assert out.count("Warning") == 2, out
    assert "Warning : DHCP relay is not enabled!" in out
    assert "Warning : Management vlan can not be add!" in out
    wait_ping(server, SWITCH, timeout=20)

    leases = tmp_path / "leases"
    dnsmasq = subprocess.Popen(
        ["ip", "netns", "exec", server.ns, "dnsmasq", "--no-daemon", "--port=0", "--no-resolv", "--no-hosts",
         "--bind-interfaces", "--interface=" + server.host_if, "--dhcp-leasefile=" + str(leases),
         "--pid-file=" + str(tmp_path / "dnsmasq.pid"),
         # Clients on port 5 of VLAN 10 (circuit id) get the VLAN-10 range.
         "--dhcp-circuitid=set:v10,00:04:00:0a:01:05",
         "--dhcp-range=tag:v10,192.0.2.100,192.0.2.109,255.255.255.0,2m",
         "--dhcp-range=tag:!v10,192.0.2.200,192.0.2.209,255.255.255.0,2m"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    at_server = str(tmp_path / "server.pcap")
    at_client = str(tmp_path / "client.pcap")
    at_neighbour = str(tmp_path / "neighbour.pcap")
    at_other = str(tmp_path / "other.pcap")
    # Each capture lasts a minute from its own start: the exchange below
    # takes seconds once the last of them has started.
    caps = [tshark_to_file(server, at_server, 60), tshark_to_file(client, at_client, 60),
            tshark_to_file(neighbour, at_neighbour, 60), tshark_to_file(other, at_other, 60)]
    try:
        for c in caps:
            tshark_ready(c)
        script = tmp_path / "udhcpc.sh"
        script.write_text('#!/bin/sh\n[ "$1" = bound ] && echo "lease $ip" > %s\nexit 0\n' % (tmp_path / "got"))
        script.chmod(0o755)
        r = client.exec(["busybox", "udhcpc", "-f", "-q", "-n", "-t", "6", "-T", "2", "-i", client.host_if,
                         "-s", str(script)], check=False, timeout=60)
        got = (tmp_path / "got").read_text().split() if (tmp_path / "got").exists() else []
        assert got and got[0] == "lease", r.stdout + r.stderr
        assert got[1].startswith("192.0.2.10"), got
    finally:
        for c in caps:
            c.communicate(timeout=120)
        dnsmasq.terminate()
        dnsmasq.wait(timeout=10)

    seen = dhcp_options(at_server)
    requests = [(t, o, b) for t, o, b in seen if t in (1, 3)]
    assert requests, seen
    for _, opts, bootp in requests:
        assert bootp.giaddr == SWITCH
        agent = bytes(opts["relay_agent_information"][0])
        mac = bytes.fromhex(bootp.chaddr[:6].hex())
        assert agent == bytes([1, 6, 0, 4, 0, 10, 1, 5, 2, 8, 0, 6]) + mac, agent.hex()
    answers = [(t, o) for t, o, _ in dhcp_options(at_client) if t in (2, 5)]
    assert answers
    assert all("relay_agent_information" not in o for _, o in answers)
    for path in (at_neighbour, at_other):
        assert [t for t, _, _ in dhcp_options(path) if t in (2, 5)] == [], path


def test_relay_vlan_given_with_the_relay_off_is_kept_through_a_restart(switch_factory):
    """`network dhcp-relay vlan 10 add` with the relay off is taken and shown;
    after save and a restart it is still there (and the relay still off),
    and turning the relay on keeps it."""
    sw = switch_factory()
    enter(sw)
    out = configure(sw, ["vlan add number 10", "network dhcp-relay vlan 10 add"])
    assert "Warning" not in out, out
    text = running_config(sw)
    assert "network dhcp-relay vlan 10 add\n" in text and "dhcp-relay mode" not in text, text
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0

    sw = switch_factory()
    enter(sw)
    after = running_config(sw)
    assert "network dhcp-relay vlan 10 add\n" in after and "dhcp-relay mode" not in after, after
    configure(sw, ["network dhcp-relay mode enable"])
    text = running_config(sw)
    assert "network dhcp-relay mode enable\n" in text and "network dhcp-relay vlan 10 add\n" in text, text


def telnet_enable(t):
    """From the "COMMAND>" shell of a Telnet session into the configuration
    language, logging in again with the factory account."""
    t.expect_exact(SHELL_PROMPT)
    t.send("enable\r")
    t.expect("Username:")
    t.send("admin\r")
    t.expect("Password:")
    t.send("\r")
    t.expect_exact(TOP)


def test_network_commands_over_telnet_and_the_access_list(lab_switch, hosts):
    a, b = hosts("ta"), hosts("tb")
    a.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", a.host_if])
    a.exec(["ip", "addr", "add", "192.0.2.10/24", "dev", a.host_if])
    b.exec(["ip", "addr", "add", "192.0.2.11/24", "dev", b.host_if])
    sw = lab_switch([(1, a), (2, b)])
    wait_ping(a, FACTORY_ADDRESS)
    t = telnet_login(sw, host=a)
    telnet_enable(t)
    for line in ["configuration", "network parms 10.1.1.1 255.255.255.0 10.2.0.1",
                 "network parms 192.0.2.0 255.255.255.0 0.0.0.0", "network admin-timeout 600"]:
        t.send(line + "\r")
        t.expect(r"Switch(\(Config\))?# ")
    t.send(f"network parms {SWITCH} 255.255.255.0 0.0.0.0\r")
    t.expect([pexpect.EOF, pexpect.TIMEOUT], timeout=5)
    t.close()
    wait_ping(a, SWITCH, timeout=20)

    t = telnet_login(sw, host=a, address=SWITCH)
    telnet_enable(t)
    t.send("show network\r")
    t.expect_exact(TOP)
    shown = t.before.replace("\r\n", "\n")
    assert f"\tIP: {SWITCH}\n" in shown and "\tSTATIC\n" in shown, shown
    t.send("configuration\r")
    t.expect_exact("Switch(Config)# ")
    t.send("mgmt-accesslist enable\r")
    t.expect_exact("Switch(Config)# ")
    assert "Warning : Can't be enabled when management access list is empty." in t.before
    for line in ["mgmt-accesslist ipaddr 192.0.2.10", "mgmt-accesslist enable"]:
        t.send(line + "\r")
        t.expect_exact("Switch(Config)# ")
    t.send("exit\r")
    t.expect_exact(TOP)
    t.send("show switch admin-time\r")
    t.expect_exact(TOP)
    assert "switch web-time is 600 seconds" in t.before

    # Host b is not in the list: its connection is closed before a login.
    wait_ping(b, SWITCH)
    refused = pexpect.spawn("ip", ["netns", "exec", b.ns, "telnet", SWITCH], encoding="latin-1", timeout=15)
    assert refused.expect(["Login: ", pexpect.EOF]) == 1
    t2 = telnet_login(sw, host=a, address=SWITCH)
    t2.expect_exact(SHELL_PROMPT)
    t2.send("logout\r")
    t2.expect(pexpect.EOF)
