"""RSTP against real peers over real wires: two switchd in a ring, a Linux
kernel bridge running 802.1D STP, Open vSwitch's userspace RSTP, and
tshark's dissection of the BPDUs the switch sends."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import uuid

import pytest

from conftest import ping, run, wait_until

CONFIG = "Switch(Config)# "


# ---- helpers -------------------------------------------------------------------

def configure(sw, *lines, first=True):
    """Runs configuration-language lines on the switch's console (logging in
    first when first is set); returns their output joined."""
    if first:
        sw.login()
        sw.send_line("enable")
        sw.login(prompt="Switch# ")
    sw.command("configuration", prompt=CONFIG)
    out = "".join(sw.command(line, prompt=CONFIG) for line in lines)
    sw.command("exit", prompt="Switch# ")
    return out


def show(sw, line):
    return sw.command(line, prompt="Switch# ")


def port_states(sw):
    """{port label: chip spanning-tree state} from the control socket."""
    ok, lines = sw.ctl("show ports")
    assert ok, lines
    states = {}
    for line in lines:
        m = re.match(r"^(\S+) chip \d+: .* stp=(\w+)", line)
        if m:
            states[m.group(1)] = m.group(2)
    return states


def link_up(sw, port):
    ok, lines = sw.ctl("show ports")
    return any(re.match(rf"^{port} chip \d+: en\s+up", l) for l in lines)


class Wires:
    """veth pairs whose both ends stay in the test's namespace (a wire
    between two switches, or to a bridge moved elsewhere later)."""

    def __init__(self):
        self.made = []

    def pair(self, tag):
        uid = uuid.uuid4().hex[:6]
        a, b = f"r{tag[:3]}a{uid}", f"r{tag[:3]}b{uid}"
        run(["ip", "link", "add", a, "type", "veth", "peer", "name", b])
        for ifname in (a, b):
            run(["ip", "link", "set", ifname, "up"])
            run(["sysctl", "-q", "-w", f"net.ipv6.conf.{ifname}.disable_ipv6=1"], check=False)
            run(["ethtool", "-K", ifname, "tx", "off", "tso", "off", "gso", "off"], check=False)
        self.made.append(a)
        return a, b

    def destroy(self):
        for a in self.made:
            run(["ip", "link", "del", a], check=False)


@pytest.fixture
def wires():
    w = Wires()
    yield w
    w.destroy()


def host_addr(host, cidr):
    host.exec(["ip", "addr", "add", cidr, "dev", host.host_if])
    host.exec(["ethtool", "-K", host.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)


def longest_ping_gap(host, address, cut, seconds=4.0, interval=0.05):
    """Pings from the host for the given time, calling cut() one second in;
    returns the longest run of missing replies in seconds (replies that
    never came count up to the end)."""
    count = int(seconds / interval)
    proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "ping", "-n", "-i", str(interval), "-c", str(count),
                             "-W", "1", address], stdout=subprocess.PIPE, text=True)
    time.sleep(1.0)
    cut()
    out, _ = proc.communicate(timeout=seconds + 30)
    seqs = sorted({int(m) for m in re.findall(r"icmp_seq=(\d+) ttl=", out)})
    assert seqs, out
    gaps = [b - a - 1 for a, b in zip([0] + seqs, seqs + [count + 1])]
    return max(gaps) * interval


# ---- two switches in a ring ---------------------------------------------------------

def test_two_switches_in_a_ring(switch_factory, hosts, wires, state_dir):
    w1 = wires.pair("one")
    w2 = wires.pair("two")
    ha, hb = hosts("ra"), hosts("rb")
    host_addr(ha, "198.51.100.1/24")
    host_addr(hb, "198.51.100.2/24")
    s1 = switch_factory(ports=[(1, w1[0]), (2, w2[0]), (3, ha.sw_if)])
    s2 = switch_factory(ports=[(1, w1[1]), (2, w2[1]), (3, hb.sw_if)], state=tempfile.mkdtemp(prefix="switchd-state-"))
    # Short bridge times on the root: a designated port facing an alternate
    # one gets no agreement and waits twice the forward delay.
    configure(s1, "spanning-tree forceversion 8021w", "spanning-tree priority 4096", "spanning-tree max-age 6",
              "spanning-tree forward-time 4", "spanning-tree port edge enable ports 3")
    configure(s2, "spanning-tree forceversion 8021w", "spanning-tree port edge enable ports 3")

    # s1 is the root; s2 keeps one of its two ring ports discarding.
    wait_until(lambda: (port_states(s1), port_states(s2)),
               lambda st: sorted((st[1]["1"], st[1]["2"])) == ["block", "forward"] and
               st[0]["1"] == st[0]["2"] == "forward", 20, what="one blocked ring port, on s2")
    status = show(s2, "show spanning-tree status")
    assert re.search(r"Priority     :\t4096\t\t32768 \n", status), status
    assert "Designated Root Bridge :  4096 \n" in status

    # One broadcast crosses the ring once, not for ever.
    sniff = hb.scapy_start(
        "import time\n"
        "t = AsyncSniffer(iface=IFACE, store=True, lfilter=lambda p: b'rstp-storm-probe' in bytes(p))\n"
        "t.start(); time.sleep(1.0); print('ready', flush=True); time.sleep(3); t.stop()\n"
        "print('COPIES', len(t.results))\n")
    assert sniff.stdout.readline().strip() == "ready"
    ha.scapy("sendp(Ether(dst='ff:ff:ff:ff:ff:ff')/IP(src='198.51.100.1', dst='198.51.100.255')/UDP(sport=9, dport=9)/"
             "Raw(b'rstp-storm-probe'), iface=IFACE)")
    out, _ = sniff.communicate(timeout=30)
    copies = int(re.search(r"COPIES (\d+)", out).group(1))
    assert copies == 1, out

    # Cutting the forwarding ring link moves the traffic to the other one.
    wait_until(lambda: ping(ha, "198.51.100.2", 1), lambda r: r.returncode == 0, 10, 0.2, "a first answer")
    st2 = port_states(s2)
    cut_port, wire, other_port = ("1", w1, "2") if st2["1"] == "forward" else ("2", w2, "1")
    gap = longest_ping_gap(ha, "198.51.100.2", lambda: run(["ip", "link", "set", wire[0], "down"]))
    assert port_states(s2)[other_port] == "forward"
    assert gap <= 1.0, gap
