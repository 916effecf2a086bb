"""RSTP against real peers over real wires: two switchd in a ring, a Linux
kernel bridge running 802.1D STP, Open vSwitch's userspace RSTP, and
tshark's dissection of the BPDUs the switch sends."""

import os
import re
import subprocess
import tempfile
import time
import uuid

import pytest

from conftest import Ovs, ping, run, tshark_ready, wait_ping, wait_until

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


def ping_gap(host, address, action, seconds=4.0, interval=0.05, at=1.0):
    """Pings from the host for the given time, calling action() at seconds
    in. Returns (the longest time without a reply beyond the spacing, in
    seconds, from the receive timestamps of ping -D; replies lost). Replies
    that never came count up to the end of the run."""
    count = int(seconds / interval)
    start = time.time()
    proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "ping", "-D", "-n", "-i", str(interval), "-c",
                             str(count), "-W", "1", address], stdout=subprocess.PIPE, text=True)
    time.sleep(at)
    action()
    out, _ = proc.communicate(timeout=seconds * 4 + 30)
    end = time.time() - 1.0  # less the wait for the last reply
    replies = {int(seq): float(stamp)
               for stamp, seq in re.findall(r"^\[(\d+\.\d+)\].*icmp_seq=(\d+) ttl=", out, re.M)}
    assert replies, out
    edges = [start] + sorted(replies.values()) + ([end] if max(replies) < count else [])
    gap = max(b - a for a, b in zip(edges, edges[1:]))
    return max(gap - interval, 0.0), count - len(replies)


def longest_ping_gap(host, address, cut, seconds=4.0, interval=0.05):
    """The longest time without a reply while cut() runs one second into
    pinging for the given time."""
    return ping_gap(host, address, cut, seconds, interval)[0]


# ---- two switches in a ring ---------------------------------------------------------

def test_two_switches_in_a_ring(switch_factory, hosts, wires, state_dir):
    w1 = wires.pair("one")
    w2 = wires.pair("two")
    ha, hb = hosts("ra"), hosts("rb")
    host_addr(ha, "198.51.100.1/24")
    host_addr(hb, "198.51.100.2/24")
    s1 = switch_factory(ports=[(1, w1[0]), (2, w2[0]), (3, ha.sw_if)])
    s2 = switch_factory(ports=[(1, w1[1]), (2, w2[1]), (3, hb.sw_if)], state=tempfile.mkdtemp(prefix="switchd-state-"))
    # Short bridge times on the root.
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
        # The sender is a scapy process of its own, slow to start on a busy
        # machine: wait for the first copy up to 20 s, then for a storm.
        "import time\n"
        "t = AsyncSniffer(iface=IFACE, store=True, lfilter=lambda p: b'rstp-storm-probe' in bytes(p),\n"
        "                 started_callback=lambda: print('ready', flush=True))\n"
        "t.start()\nend = time.time() + 20\n"
        "while not t.results and time.time() < end: time.sleep(0.1)\n"
        "time.sleep(5); t.stop()\n"
        "print('COPIES', len(t.results))\n")
    assert sniff.stdout.readline().strip() == "ready"
    ha.scapy("sendp(Ether(dst='ff:ff:ff:ff:ff:ff')/IP(src='198.51.100.1', dst='198.51.100.255')/UDP(sport=9, dport=9)/"
             "Raw(b'rstp-storm-probe'), iface=IFACE)")
    out, _ = sniff.communicate(timeout=45)
    copies = int(re.search(r"COPIES (\d+)", out).group(1))
    assert copies == 1, out

    # Cutting the forwarding ring link moves the traffic to the other one.
    wait_until(lambda: ping(ha, "198.51.100.2", 1), lambda r: r.returncode == 0, 10, 0.2, "a first answer")
    st2 = port_states(s2)
    cut_port, wire, other_port = ("1", w1, "2") if st2["1"] == "forward" else ("2", w2, "1")
    gap = longest_ping_gap(ha, "198.51.100.2", lambda: run(["ip", "link", "set", wire[0], "down"]))
    assert port_states(s2)[other_port] == "forward"
    assert gap <= 1.0, gap


def test_settings_survive_a_restart(switch_factory):
    sw = switch_factory()
    configure(sw, "spanning-tree forceversion 8021w", "spanning-tree priority 8192",
              "spanning-tree port cost 5000 ports 4", "spanning-tree port edge enable ports 6")
    assert show(sw, "save") == ""
    sw.stop()
    again = switch_factory()
    again.login()
    again.send_line("enable")
    again.login(prompt="Switch# ")
    status = show(again, "show spanning-tree status")
    assert "RSTP Enable ! \n" in status and "\t8192 \n" in status, status
    config = show(again, "show running-config")
    for line in ("spanning-tree forceversion 8021w\n", "spanning-tree priority 8192\n",
                 "spanning-tree port edge enable ports 6\n", "interface 4\n spanning-tree cost 5000\n"):
        assert line in config, config


# ---- a Linux kernel bridge running 802.1D STP ---------------------------------------

def two_port_namespace(hosts, tag):
    """A namespace holding the host ends of two veth pairs (their switch
    ends stay outside for switchd)."""
    a, b = hosts(tag + "a"), hosts(tag + "b")
    b.exec(["ip", "link", "set", b.host_if, "netns", a.ns])
    a.exec(["ip", "link", "set", b.host_if, "up"])
    for ifname in (a.host_if, b.host_if):
        a.exec(["ethtool", "-K", ifname, "tx", "off", "tso", "off", "gso", "off"], check=False)
    return a, b


def bpdus_in(path):
    """(source MAC, BPDU bytes) of every STP frame of a capture file."""
    from scapy.all import rdpcap
    out = []
    for p in rdpcap(path):
        raw = bytes(p)
        if raw[:6] != bytes.fromhex("0180c2000000"):
            continue
        length = int.from_bytes(raw[12:14], "big")
        out.append((raw[6:12].hex(":"), raw[17:14 + length]))
    return out


def test_kernel_bridge_stp_peer(switch_factory, hosts):
    k, k2 = two_port_namespace(hosts, "kb")
    capture = tempfile.NamedTemporaryFile(prefix="rstp-kb-", suffix=".pcap", delete=False).name
    dumps = [subprocess.Popen(["ip", "netns", "exec", k.ns, "tcpdump", "--immediate-mode", "-q", "-U", "-i", ifname, "-w",
                               f"{capture}.{i}", "ether dst 01:80:c2:00:00:00"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
             for i, ifname in enumerate((k.host_if, k2.host_if))]
    # The kernel's TCN comes early: both captures run before anything starts.
    for d in dumps:
        tshark_ready(d, says="listening on")
    try:
        sw = switch_factory(ports=[(1, k.sw_if), (2, k2.sw_if)])
        configure(sw, "spanning-tree forceversion 8021w", "spanning-tree priority 4096", "spanning-tree max-age 6",
                  "spanning-tree forward-time 4")
        k.exec(["ip", "link", "add", "br0", "type", "bridge", "stp_state", "1", "priority", "32768",
                "forward_delay", "400", "hello_time", "200", "max_age", "600"])
        # A third port with no bridge behind it: the kernel is designated
        # there, and when it starts forwarding the kernel tells the root of
        # the topology change with a TCN on its root port, whatever the order
        # in which it heard the switch and its ports came up.
        k.exec(["ip", "link", "add", "kbtc0", "type", "veth", "peer", "name", "kbtc1"])
        for ifname in (k.host_if, k2.host_if, "kbtc0"):
            k.exec(["ip", "link", "set", ifname, "master", "br0"])
        for ifname in ("kbtc0", "kbtc1", "br0"):
            k.exec(["ip", "link", "set", ifname, "up"])

        def kernel_root():
            return k.exec(["cat", "/sys/class/net/br0/bridge/root_id"]).stdout.strip()

        # Both take the switch (priority 4096 = 0x1000) as the root.
        root = wait_until(kernel_root, lambda r: r.startswith("1000."), 20, 0.5, "the switch as the kernel's root")
        status = show(sw, "show spanning-tree status")
        assert "Designated Root Bridge :  4096 \n" in status, status
        out = show(sw, "show spanning-tree interface port 1")
        assert "Yes          200000" in out, out

        def kernel_state(ifname):
            return re.search(r"state (\w+)", k.exec(["bridge", "link", "show", "dev", ifname]).stdout).group(1)

        # The kernel keeps one of its two ports to the switch blocking, the
        # other forwards.
        wait_until(lambda: sorted(kernel_state(i) for i in (k.host_if, k2.host_if)),
                   lambda s: s == ["blocking", "forwarding"], 30, 0.5, "one blocking kernel port")
        wait_until(lambda: kernel_state("kbtc0"), lambda s: s == "forwarding", 30, 0.5,
                   "the kernel's third port forwarding")
        # The switch's designated ports get no agreement from a legacy
        # partner: they forward after twice the forward delay.
        wait_until(lambda: port_states(sw), lambda st: st["1"] == st["2"] == "forward", 20, 0.5,
                   "both switch ports forwarding")
        # The kernel's topology change was acknowledged: its flag drops.
        wait_until(lambda: k.exec(["cat", "/sys/class/net/br0/bridge/topology_change_detected"]).stdout.strip(),
                   lambda v: v == "0", 20, 0.5, "the kernel's topology change acknowledged")
        time.sleep(2)
    finally:
        for d in dumps:
            d.terminate()
            d.wait(timeout=10)
    frames = bpdus_in(f"{capture}.0") + bpdus_in(f"{capture}.1")
    for i in range(2):
        os.unlink(f"{capture}.{i}")
    os.unlink(capture)
    kernel_macs = {k.exec(["cat", f"/sys/class/net/{ifname}/address"]).stdout.strip() for ifname in ("br0", k.host_if, k2.host_if)}
    ours = [b for mac, b in frames if mac not in kernel_macs]
    theirs = [b for mac, b in frames if mac in kernel_macs]
    assert theirs and ours
    # The switch answered the legacy partner with configuration BPDUs, one of
    # them acknowledging the kernel's TCN.
    assert any(b[3] == 0x80 for b in theirs), "no TCN from the kernel"
    configs = [b for b in ours if len(b) >= 35 and b[2] == 0 and b[3] == 0]
    assert configs, [b.hex() for b in ours]
    assert any(b[4] & 0x80 for b in configs), "no TCN acknowledged"
    assert ours[-1][2] == 0 and ours[-1][3] == 0


# ---- Open vSwitch's userspace RSTP --------------------------------------------------

@pytest.fixture
def ovs_factory():
    made = []

    def make(ns):
        o = Ovs(ns)
        made.append(o)
        return o

    yield make
    for o in made:
        o.stop()


@pytest.mark.solo
def test_open_vswitch_rstp_peer(switch_factory, hosts, ovs_factory):
    o, o2 = two_port_namespace(hosts, "ov")
    ha = hosts("oh")
    host_addr(ha, "198.51.100.1/24")
    ovs = ovs_factory(o.ns)
    # Short times.
    ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
              "other_config:rstp-priority=4096", "other_config:rstp-max-age=6",
              "other_config:rstp-forward-delay=4")
    ovs.vsctl("add-port", "br0", o.host_if, "--", "add-port", "br0", o2.host_if)
    # The host behind Open vSwitch is its bridge port br0; the namespace's
    # kernel must not answer ARP through the bridge's member veths too.
    for ifname in ("all", o.host_if, o2.host_if):
        o.exec(["sysctl", "-q", "-w", f"net.ipv4.conf.{ifname}.arp_ignore=1"])
    o.exec(["ip", "addr", "add", "198.51.100.2/24", "dev", "br0"])
    o.exec(["ip", "link", "set", "br0", "up"])
    sw = switch_factory(ports=[(1, o.sw_if), (2, o2.sw_if), (3, ha.sw_if)])
    configure(sw, "spanning-tree forceversion 8021w", "spanning-tree port edge enable ports 3")

    # Open vSwitch (priority 4096) is the root for both; exactly one port
    # of the loop discards, on the switch.
    wait_until(lambda: port_states(sw), lambda st: sorted((st["1"], st["2"])) == ["block", "forward"], 20, 0.5,
               "one discarding switch port")
    shown = wait_until(lambda: ovs.appctl("rstp/show", "br0").stdout, lambda s: s.count("Forwarding") == 2, 20, 0.5,
                       "both Open vSwitch ports forwarding")
    assert "This bridge is the root" in shown, shown
    assert shown.count("Designated") == 2, shown
    status = show(sw, "show spanning-tree status")
    assert "Designated Root Bridge :  4096 \n" in status, status

    # Cutting the forwarding link moves the traffic within a second.
    wait_until(lambda: ping(ha, "198.51.100.2", 1), lambda r: r.returncode == 0, 15, 0.3, "an answer across")
    states = port_states(sw)
    forwarding = o if states["1"] == "forward" else o2
    other = "2" if forwarding is o else "1"
    gap = longest_ping_gap(ha, "198.51.100.2", lambda: run(["ip", "link", "set", forwarding.sw_if, "down"]), seconds=9)
    assert port_states(sw)[other] == "forward"
    assert gap <= 1.0, (gap, other)


# ---- tshark's reading of the switch's BPDUs ------------------------------------------

FIELDS = ("frame.len", "llc.dsap", "llc.ssap", "llc.control", "stp.protocol", "stp.version", "stp.type",
          "stp.flags", "stp.root.prio", "stp.root.cost", "stp.bridge.prio", "stp.port", "stp.msg_age",
          "stp.max_age", "stp.hello", "stp.forward", "stp.version_1_length", "_ws.expert.message")


def capture_bpdus(host, seconds):
    path = tempfile.NamedTemporaryFile(prefix="rstp-ts-", suffix=".pcap", delete=False).name
    host.exec(["timeout", str(seconds), "tcpdump", "--immediate-mode", "-q", "-U", "-i", host.host_if, "-w", path,
               "ether dst 01:80:c2:00:00:00"], check=False, timeout=seconds + 30)
    return path


def tshark_rows(path):
    cmd = ["tshark", "-r", path, "-T", "fields", "-E", "separator=|", "-E", "occurrence=a"]
    for f in FIELDS:
        cmd += ["-e", f]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=120).stdout
    verbose = subprocess.run(["tshark", "-r", path, "-V"], check=True, capture_output=True, text=True,
                             timeout=120).stdout
    return [dict(zip(FIELDS, line.split("|"))) for line in out.splitlines() if line], verbose


def test_tshark_dissects_the_bpdus(switch_factory, hosts):
    h = hosts("ts")
    sw = switch_factory(ports=[(4, h.sw_if)])
    configure(sw, "spanning-tree forceversion 8021w")
    path = capture_bpdus(h, 5)
    try:
        rows, verbose = tshark_rows(path)
    finally:
        os.unlink(path)
    assert rows, "no BPDU captured"
    assert "Malformed" not in verbose and "Expert Info (Error" not in verbose, verbose
    for r in rows:
        # 17 header bytes and 36 BPDU bytes, padded to the Ethernet minimum.
        assert r["frame.len"] == "60", r
        assert (r["llc.dsap"], r["llc.ssap"], r["llc.control"]) == ("0x42", "0x42", "0x0003"), r
        assert (r["stp.protocol"], r["stp.version"], r["stp.type"]) == ("0x0000", "2", "0x02"), r
        assert r["stp.root.prio"] == r["stp.bridge.prio"] == "32768", r
        assert (r["stp.root.cost"], r["stp.port"], r["stp.msg_age"]) == ("0", "0x8004", "0"), r
        assert (r["stp.max_age"], r["stp.hello"], r["stp.forward"]) == ("20", "2", "15"), r
        assert r["stp.version_1_length"] == "0", r
    # A designated port without a partner keeps proposing.
    flags = [int(r["stp.flags"], 16) for r in rows]
    assert all(f & 0x0C == 0x0C for f in flags), flags
    assert any(f & 0x02 for f in flags), flags

    # STP-compatible mode through the diagnostic shell's "rstp" command:
    # 35-byte configuration BPDUs of version 0.
    sw.send_line("exit")
    sw.wait_for("COMMAND> ")
    sw.send_line("bcm")
    sw.wait_for("BCM.0> ")
    assert "result=OK" in sw.command("rstp fvers 0", prompt="BCM.0> ")
    assert "Force Version:   stp" in sw.command("rstp root", prompt="BCM.0> ")
    path = capture_bpdus(h, 5)
    try:
        rows, verbose = tshark_rows(path)
    finally:
        os.unlink(path)
    assert rows and "Malformed" not in verbose, verbose
    for r in rows:
        assert r["frame.len"] == "60", r
        assert (r["stp.protocol"], r["stp.version"], r["stp.type"]) == ("0x0000", "0", "0x00"), r
        assert r["stp.version_1_length"] == "", r
        assert (r["stp.max_age"], r["stp.hello"], r["stp.forward"]) == ("20", "2", "15"), r


# ---- standard peers' view of topology changes, ages, link-down ports, root guard --------

def kernel_bridge(host, priority, *extra_ports):
    """A kernel bridge running 802.1D STP in the host's namespace, on its
    wire to the switch (and on the given extra interfaces), with short times."""
    host.exec(["ip", "link", "add", "br0", "type", "bridge", "stp_state", "1", "priority", str(priority),
               "forward_delay", "400", "hello_time", "100", "max_age", "600"])
    host.exec(["ethtool", "-K", host.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)
    for ifname in (host.host_if,) + extra_ports:
        host.exec(["ip", "link", "set", ifname, "master", "br0"])
    host.exec(["ip", "link", "set", "br0", "up"])


def kernel_value(host, name):
    return host.exec(["cat", f"/sys/class/net/br0/bridge/{name}"]).stdout.strip()


def kernel_states(host):
    return re.findall(r"state (\w+)", host.exec(["bridge", "link", "show"]).stdout)


def second_kernel_port(host):
    """A veth pair inside the namespace, one end on the bridge: a designated
    port whose move to forwarding the bridge reports with a TCN."""
    host.exec(["ip", "link", "add", "xa", "type", "veth", "peer", "name", "xb"])
    host.exec(["ip", "link", "set", "xb", "up"])
    host.exec(["ip", "link", "set", "xa", "up"])
    return "xa"


def test_legacy_root_change_period_ends_and_ages_are_one_second(switch_factory, hosts):
    """A kernel bridge root upstream, another kernel bridge below: the root's
    topology change ends (no TCN answers its TC flag), and the configuration
    BPDUs the switch sends downstream carry the root's age plus one second."""
    up, down = hosts("lu"), hosts("ld")
    kernel_bridge(up, 4096)
    kernel_bridge(down, 61440, second_kernel_port(down))
    sw = switch_factory(ports=[(1, up.sw_if), (2, down.sw_if)])
    configure(sw, "spanning-tree forceversion 8021w")
    wait_until(lambda: (port_states(sw), kernel_states(up), kernel_states(down)),
               lambda st: st[0]["1"] == st[0]["2"] == "forward" and st[1] == ["forwarding"] and
               st[2] == ["forwarding", "forwarding"], 90, 0.5, "every port forwarding")
    # The changes of coming up (ours, the lower bridge's) end within a
    # change period of the root (max age + forward delay = 10 s) each.
    wait_until(lambda: kernel_value(up, "topology_change"), lambda v: v == "0", 60, 0.5,
               "the root's topology change over")
    for _ in range(24):
        assert kernel_value(up, "topology_change") == "0"
        time.sleep(0.5)
    assert kernel_value(down, "topology_change_detected") == "0"

    path = capture_bpdus(down, 4)
    try:
        rows, verbose = tshark_rows(path)
    finally:
        os.unlink(path)
    assert "Malformed" not in verbose, verbose
    configs = [r for r in rows if r["stp.type"] == "0x00"]
    assert configs, rows
    assert {r["stp.msg_age"] for r in configs} == {"1"}, configs


def test_legacy_tcn_reaches_an_rstp_root_as_a_tc_flag(switch_factory, hosts, ovs_factory):
    """Open vSwitch RSTP root above, a kernel bridge below: the kernel's TCN
    is acknowledged on its link and goes up as the TC flag of RST BPDUs; the
    root's port never falls back to 802.1D."""
    o, down = hosts("tr"), hosts("td")
    ovs = ovs_factory(o.ns)
    ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
              "other_config:rstp-priority=4096")
    ovs.vsctl("add-port", "br0", o.host_if)
    o.exec(["ethtool", "-K", o.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)
    o.exec(["ip", "link", "set", "br0", "up"])
    capture = tempfile.NamedTemporaryFile(prefix="rstp-tr-", suffix=".pcap", delete=False).name
    dump = subprocess.Popen(["ip", "netns", "exec", o.ns, "tcpdump", "--immediate-mode", "-q", "-U", "-i", o.host_if, "-w", capture,
                             "ether dst 01:80:c2:00:00:00"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        sw = switch_factory(ports=[(1, o.sw_if), (2, down.sw_if)])
        configure(sw, "spanning-tree forceversion 8021w")
        wait_until(lambda: port_states(sw), lambda st: st["1"] == "forward", 20, 0.5, "the root port forwarding")
        kernel_bridge(down, 61440, second_kernel_port(down))
        # The kernel's designated port forwards after 2 x 4 s and it sends a TCN.
        wait_until(lambda: kernel_states(down), lambda s: s == ["forwarding", "forwarding"], 60, 0.5,
                   "the kernel bridge forwarding")
        wait_until(lambda: kernel_value(down, "topology_change_detected"), lambda v: v == "0", 30, 0.5,
                   "the kernel's TCN acknowledged")
        time.sleep(4)
        shown = ovs.appctl("rstp/show", "br0").stdout
    finally:
        dump.terminate()
        dump.wait(timeout=10)
    frames = bpdus_in(capture)
    os.unlink(capture)
    ovs_mac = o.exec(["cat", f"/sys/class/net/{o.host_if}/address"]).stdout.strip()
    ours = [b for mac, b in frames if mac != ovs_mac]
    theirs = [b for mac, b in frames if mac == ovs_mac]
    assert ours and theirs
    assert all(b[3] == 0x02 and b[2] == 2 for b in ours), [b.hex() for b in ours if b[3] != 0x02]
    assert any(b[4] & 0x01 for b in ours), "no TC flag towards the root"
    assert all(b[2] >= 2 for b in theirs), [b.hex() for b in theirs if b[2] < 2]
    assert "Forwarding" in shown, shown


def test_ports_without_link_discard_until_rstp_takes_them(switch_factory, hosts):
    """Ports whose link is down when RSTP starts discard; a loop cable
    plugged between two of them later does not storm."""
    h = hosts("lk")
    host_addr(h, "198.51.100.1/24")
    c, c2 = two_port_namespace(hosts, "lc")
    for ifname in (c.host_if, c2.host_if):
        c.exec(["ip", "link", "set", ifname, "down"])
    sw = switch_factory(ports=[(1, h.sw_if), (3, c.sw_if), (4, c2.sw_if)])
    configure(sw, "spanning-tree forceversion 8021w", "spanning-tree port edge enable ports 1")
    wait_until(lambda: port_states(sw), lambda st: st["3"] == st["4"] == "block", 10, 0.2,
               "link-down ports discarding")
    sniff = h.scapy_start(
        "import time\n"
        "t = AsyncSniffer(iface=IFACE, store=True, lfilter=lambda p: b'rstp-loop-probe' in bytes(p),\n"
        "                 started_callback=lambda: print('ready', flush=True))\n"
        "t.start()\nend = time.time() + 20\n"
        "while not t.results and time.time() < end: time.sleep(0.1)\n"
        "time.sleep(4); t.stop()\n"
        "print('COPIES', len(t.results))\n")
    assert sniff.stdout.readline().strip() == "ready"
    # The cable: a plain kernel bridge (no STP) joining the two wires.
    c.exec(["ip", "link", "add", "cable", "type", "bridge", "stp_state", "0", "forward_delay", "0"])
    for ifname in (c.host_if, c2.host_if):
        c.exec(["ip", "link", "set", ifname, "master", "cable"])
    c.exec(["ip", "link", "set", "cable", "up"])
    for ifname in (c.host_if, c2.host_if):
        c.exec(["ip", "link", "set", ifname, "up"])
    h.scapy("sendp(Ether(src='02:00:00:00:00:41', dst='ff:ff:ff:ff:ff:ff')/IP(src='198.51.100.1', "
            "dst='198.51.100.255')/UDP(sport=9, dport=9)/Raw(b'rstp-loop-probe'), iface=IFACE, count=40, "
            "inter=0.05)")
    out, _ = sniff.communicate(timeout=45)
    copies = int(re.search(r"COPIES (\d+)", out).group(1))
    # Each broadcast leaves the host once; what comes back is a loop.
    assert copies <= 40 + 2, out
    st = port_states(sw)
    assert sorted((st["3"], st["4"])) == ["block", "forward"], st


def test_root_guard_lets_go_when_the_superior_bpdus_stop(switch_factory, hosts, ovs_factory):
    o = hosts("rg")
    ovs = ovs_factory(o.ns)
    ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
              "other_config:rstp-priority=4096")
    ovs.vsctl("add-port", "br0", o.host_if)
    o.exec(["ethtool", "-K", o.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)
    o.exec(["ip", "link", "set", "br0", "up"])
    sw = switch_factory(ports=[(1, o.sw_if)])
    configure(sw, "spanning-tree forceversion 8021w", "spanning-tree port root-guard enable ports 1")
    wait_until(lambda: show(sw, "show spanning-tree interface port 1"), lambda s: "(root guard)" in s, 20, 0.5,
               "the port blocked by root guard")
    assert port_states(sw)["1"] == "block"
    status = show(sw, "show spanning-tree status")
    assert "Designated Root Bridge : 32768 \n" in status, status
    ovs.vsctl("set", "bridge", "br0", "rstp_enable=false")
    # Aged out after 3 x hello (6 s), then listening and learning (2 x 15 s).
    wait_until(lambda: port_states(sw), lambda st: st["1"] == "forward", 70, 0.5, "the guarded port forwarding")
    assert "(root guard)" not in show(sw, "show spanning-tree interface port 1")


def test_ring_of_three_switches_converges_by_agreement(switch_factory, hosts, wires):
    """Every ring link up when RSTP starts: the designated port facing the
    alternate one is given an agreement instead of waiting 2 x 15 s."""
    w = [wires.pair("ra3"), wires.pair("rb3"), wires.pair("rc3")]
    s1 = switch_factory(ports=[(1, w[0][0]), (2, w[2][1])])
    s2 = switch_factory(ports=[(1, w[0][1]), (2, w[1][0])], state=tempfile.mkdtemp(prefix="switchd-state-"))
    s3 = switch_factory(ports=[(1, w[1][1]), (2, w[2][0])], state=tempfile.mkdtemp(prefix="switchd-state-"))
    for sw, priority in ((s1, 4096), (s2, 8192), (s3, 12288)):
        configure(sw, "spanning-tree forceversion 8021w", f"spanning-tree priority {priority}")
    started = time.monotonic()

    def ring():
        return [port_states(sw)[p] for sw in (s1, s2, s3) for p in ("1", "2")]
    # s3 (highest priority value) blocks its port towards s2.
    final = ["forward", "forward", "forward", "forward", "block", "forward"]
    # Within 20 s, well before the 2 x 15 s of forward delays.
    wait_until(ring, lambda st: st == final, 20, 0.2, "the ring's final states")
    print(f"converged after {time.monotonic() - started:.1f} s")
    time.sleep(3)
    assert ring() == final


# ---- STP-compatible mode beside kernel bridges: ageing after a change ------------------

def chip_l2(sw):
    """(chip ageing time in seconds, {MAC: port label}) of the address table."""
    ok, lines = sw.ctl("show ports")
    assert ok, lines
    labels = {m.group(2): m.group(1) for m in (re.match(r"^(\S+) chip (\d+):", l) for l in lines) if m}
    ok, lines = sw.ctl("show l2")
    assert ok, lines
    age = int(re.search(r"age (\d+) s", " ".join(lines)).group(1))
    ports = {}
    for line in lines:
        m = re.search(r"(\S+) vlan\s+\d+ port\s+(\d+)", line)
        if m:
            ports[m.group(1).lower()] = labels.get(m.group(2))
    return age, ports


def kernel_port_state(host, ifname):
    m = re.search(rf"\b{ifname}\b.* state (\w+)", host.exec(["bridge", "link", "show", "dev", ifname]).stdout)
    return m.group(1) if m else None


def test_stp_compatible_mode_ages_a_moved_host_out_within_the_forward_delay(switch_factory, hosts):
    """The switch in STP-compatible mode in a triangle with two kernel
    bridges (b1 the root, forward delay 4 s); a silent host m behind b2 is
    pinged from a host on the switch. A change the switch is told of (b2
    reroutes through it) and one it detects (m moves onto a switch port)
    each leave its entry for m on the wrong port: rapid ageing by the root's
    forward delay must let the pings through within it."""
    b1, b2, h, m = hosts("sb1"), hosts("sb2"), hosts("sh"), hosts("sm")
    # b1 - b2 link, and m's first wire (to b2); m's second wire is m's own
    # veth to switch port 4, down until m moves.
    for (one, a), (other, b) in (((b1, "l3a"), (b2, "l3b")), ((m, "mvw"), (b2, "mvp"))):
        uid = uuid.uuid4().hex[:6]
        run(["ip", "link", "add", f"{a}{uid}", "type", "veth", "peer", "name", f"{b}{uid}"])
        for host, ifname in ((one, a), (other, b)):
            run(["ip", "link", "set", f"{ifname}{uid}", "netns", host.ns])
            host.exec(["ip", "link", "set", f"{ifname}{uid}", "name", ifname])
    mac = m.exec(["cat", f"/sys/class/net/{m.host_if}/address"]).stdout.strip()
    m.exec(["ip", "link", "set", "mvw", "address", mac])
    m.exec(["ip", "link", "set", m.host_if, "down"])
    for ns_host, ifname in ((b1, "l3a"), (b2, "l3b"), (b2, "mvp"), (m, "mvw")):
        ns_host.exec(["sysctl", "-q", "-w", f"net.ipv6.conf.{ifname}.disable_ipv6=1"], check=False)
        ns_host.exec(["ip", "link", "set", ifname, "up"])
    kernel_bridge(b1, 4096, "l3a")
    kernel_bridge(b2, 61440, "l3b", "mvp")
    # Equal costs everywhere: the switch (priority 8192) is designated on
    # its link to b2, whose root port is the b1 link.
    for host, ifname in ((b1, "l3a"), (b1, b1.host_if), (b2, "l3b"), (b2, b2.host_if), (b2, "mvp")):
        host.exec(["bridge", "link", "set", "dev", ifname, "cost", "100"])
    for ifname in (m.host_if, "mvw"):
        m.exec(["ip", "addr", "add", "198.51.100.2/24", "dev", ifname])
    host_addr(h, "198.51.100.1/24")
    hmac = h.exec(["cat", f"/sys/class/net/{h.host_if}/address"]).stdout.strip()
    # No ARP either way: m sends nothing but answers.
    h.exec(["ip", "neigh", "replace", "198.51.100.2", "lladdr", mac, "dev", h.host_if, "nud", "permanent"])
    for ifname in (m.host_if, "mvw"):
        m.exec(["ip", "neigh", "replace", "198.51.100.1", "lladdr", hmac, "dev", ifname, "nud", "permanent"])

    sw = switch_factory(ports=[(1, b1.sw_if), (2, b2.sw_if), (3, h.sw_if), (4, m.sw_if)])
    configure(sw, "spanning-tree forceversion 8021w", "spanning-tree priority 8192", "spanning-tree max-age 6",
              "spanning-tree forward-time 4", "spanning-tree port cost 100 ports 1-2")
    configured = chip_l2(sw)[0]
    sw.send_line("exit")
    sw.wait_for("COMMAND> ")
    sw.send_line("bcm")
    sw.wait_for("BCM.0> ")
    assert "result=OK" in sw.command("rstp fvers 0", prompt="BCM.0> ")

    wait_until(lambda: (port_states(sw), kernel_port_state(b2, b2.host_if)),
               lambda st: st[0]["1"] == st[0]["2"] == st[0]["3"] == "forward" and st[1] == "blocking", 60, 0.5,
               "the triangle settled, b2 blocking towards the switch")
    wait_ping(h, "198.51.100.2", timeout=20)
    assert chip_l2(sw)[1].get(mac) == "1"
    # Every change of coming up over: the chip ages by the saved time again.
    age0 = wait_until(lambda: chip_l2(sw)[0], lambda a: a == configured, 60, 0.5, "the ageing time back")

    # 1. Told: the b1 - b2 link goes, b2's port to the switch becomes its
    # root port and forwards after 2 x 4 s, and b2 sends a TCN.
    b1.exec(["ip", "link", "set", "l3a", "down"])
    wait_until(lambda: kernel_port_state(b2, b2.host_if), lambda s: s == "forwarding", 30, 0.2,
               "b2 forwarding towards the switch")
    start = time.monotonic()
    assert chip_l2(sw)[1].get(mac) in ("1", None)
    wait_ping(h, "198.51.100.2", timeout=5)
    told = time.monotonic() - start
    assert chip_l2(sw)[1].get(mac) == "2"
    assert chip_l2(sw)[0] == 4  # the root's forward delay, while the change runs
    wait_until(lambda: chip_l2(sw)[0], lambda a: a == age0, 60, 0.5, "the ageing time back after the change")

    # 2. Detected: m moves from b2 to switch port 4, which forwards after
    # 2 x 4 s: a change the switch sees itself.
    m.exec(["ip", "link", "set", "mvw", "down"])
    m.exec(["ip", "link", "set", m.host_if, "up"])
    m.exec(["ip", "addr", "replace", "198.51.100.2/24", "dev", m.host_if])
    m.exec(["ip", "neigh", "replace", "198.51.100.1", "lladdr", hmac, "dev", m.host_if, "nud", "permanent"])
    wait_until(lambda: port_states(sw).get("4"), lambda s: s == "forward", 30, 0.2, "switch port 4 forwarding")
    start = time.monotonic()
    wait_ping(h, "198.51.100.2", timeout=5)
    detected = time.monotonic() - start
    assert chip_l2(sw)[1].get(mac) == "4"
    assert told < 5 and detected < 5, (told, detected)


def test_bridge_times_typed_while_no_spanning_tree_runs_are_refused_aloud(switch_factory):
    sw = switch_factory()
    # Nothing would keep them: each line says so (and counts as refused
    # when a text is read back), as the port settings of either protocol do.
    out = configure(sw, "spanning-tree forward-time 20", "spanning-tree max-age 10")
    assert out.count("Warning : MSTP and RSTP are disabled!") == 2, out
    configure(sw, "spanning-tree forceversion 8021w", first=False)
    running = show(sw, "show running-config")
    assert "forward-time" not in running and "max-age" not in running, running
