"""IGMP snooping between real hosts, in lab mode: three hosts on ports 1-3
of VLAN 1 join through real sockets (IP_ADD_MEMBERSHIP), speaking IGMPv2
(force_igmp_version=2) or the kernel's default IGMPv3. Snooping learns the
members from their reports, the chip then forwards the group only to them,
a leave takes the port out, and the switch's querier sends well-formed
general queries at its interval, asks the port of a leave for other members
and stays silent while another querier queries."""

import shutil
import signal
import struct
import subprocess
import time

from conftest import WireListener, tshark_ready, wait_until
from test_vlan import ADDR, NET, TOP, configure, enter, mac_of

GROUP = "239.1.1.1"
GROUP_MAC = "01:00:5e:01:01:01"

# A member: joins the group on the host's address, counts datagrams until
# "leave" arrives on standard input (the socket's close sends the leave).
MEMBER = r"""
import select, socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 5000))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton(sys.argv[1]) + socket.inet_aton(sys.argv[2]))
print("joined", flush=True)
count = 0
while True:
    r, _, _ = select.select([s, sys.stdin], [], [])
    if s in r:
        s.recv(2048)
        count += 1
        print("got %d" % count, flush=True)
    if sys.stdin in r:
        sys.stdin.readline()
        break
s.setsockopt(socket.IPPROTO_IP, socket.IP_DROP_MEMBERSHIP,
             socket.inet_aton(sys.argv[1]) + socket.inet_aton(sys.argv[2]))
s.close()
print("left", flush=True)
"""


def hosts_v2(hosts, version=2):
    made = []
    for i in range(1, 4):
        h = hosts("g%d" % i)
        h.exec(["ip", "addr", "add", NET % i, "dev", h.host_if])
        h.exec(["sysctl", "-q", "-w", "net.ipv4.conf.%s.force_igmp_version=%d" % (h.host_if, version)])
        made.append(h)
    return made


def join(host, index):
    p = subprocess.Popen(["ip", "netns", "exec", host.ns, "/usr/bin/python3", "-c", MEMBER, GROUP, ADDR % index],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert p.stdout.readline().strip() == "joined"
    return p


def leave(member):
    member.stdin.write("leave\n")
    member.stdin.flush()
    out, _ = member.communicate(timeout=10)
    return out


def send(host, count=5, inter=0.2):
    host.scapy("sendp([Ether(dst=%r, src=%r)/IP(src=%r, dst=%r, ttl=4)/UDP(sport=5000, dport=5000)"
               "/Raw(b'group')] * %d, iface=IFACE, inter=%r)" % (GROUP_MAC, mac_of(host), ADDR % 1, GROUP, count,
                                                                  inter), timeout=120 + count * inter)


def igmp_message(kind, group, max_resp=0):
    """An 8-byte IGMPv2 message with its checksum."""
    body = struct.pack("!BBH4s", kind, max_resp, 0, bytes(int(x) for x in group.split(".")))
    return body[:2] + struct.pack("!H", checksum(body)) + body[4:]


def send_igmp(host, src, dst, dst_mac, message):
    """One IGMP message from the host, with the Router Alert option."""
    host.scapy("sendp(Ether(dst=%r, src=%r)/IP(src=%r, dst=%r, ttl=1, proto=2, options=[IPOption_Router_Alert()])"
               "/Raw(%r), iface=IFACE)" % (dst_mac, mac_of(host), src, dst, message))


def capture_running(host, bpf, where):
    """tshark on the host's wire until capture_stop (at most 120 s), started
    however slowly tshark starts; the pcap file's path."""
    path = str(where / ("%s-%d.pcap" % (host.ns, time.monotonic_ns())))
    proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "tshark", "-q", "-n", "-i", host.host_if, "-a",
                             "duration:120", "-f", bpf, "-F", "pcap", "-w", path],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    tshark_ready(proc)
    return proc, path


def capture_stop(proc):
    proc.send_signal(signal.SIGINT)
    proc.communicate(timeout=30)


def group_received(sender, hosts, action, least):
    """How many of the sender's datagrams to the group each host's wire
    received while action sent them. The listeners are bound before action
    runs and stop once every host that least names (by index) has at least
    its count: the switch passes a frame to all the ports it goes to at
    once, so a host with none by then was passed none."""
    src = mac_of(sender)
    listeners = [WireListener(h) for h in hosts]

    def counts(frames_of):
        return [sum(1 for dst, s, _ in frames_of(l) if dst == GROUP_MAC and s == src) for l in listeners]

    try:
        action()
        wait_until(lambda: counts(WireListener.frames), lambda c: all(c[i] >= n for i, n in least.items()),
                   30, 0.05, "the group's datagrams at its members")
    finally:
        got = counts(WireListener.stop)
    return got


def enable_querier(sw, host, where, lines):
    """Configures lines, which turn the querier on, and returns once the
    host has the switch's first general query (15 s after): from then on
    the switch is the querier."""
    proc, path = capture_running(host, "igmp", where)
    out = configure(sw, lines)
    assert "Warning" not in out, out
    wait_until(lambda: general_queries(pcap_frames(path)), bool, 60, 0.5, "the switch's first general query")
    capture_stop(proc)


def general_queries(frames):
    """The general queries (to 224.0.0.1) among a capture's frames."""
    return [(t, f) for t, f in frames if len(f) >= 42 and f[12:14] == b"\x08\x00" and f[23] == 2 and f[34] == 0x11
            and f[30:34] == bytes([224, 0, 0, 1])]


def pcap_frames(path):
    """(time, bytes) of every frame of a pcap file."""
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    scale = 1e-9 if magic == 0xa1b23c4d else 1e-6
    out, off = [], 24
    while off + 16 <= len(data):
        sec, frac, incl, _ = struct.unpack("<IIII", data[off:off + 16])
        out.append((sec + frac * scale, data[off + 16:off + 16 + incl]))
        off += 16 + incl
    return out


def checksum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack("!%dH" % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xffff) + (s >> 16)
    return ~s & 0xffff


def groups(sw):
    return sw.command("show igmpsnooping groups", prompt=TOP)


def group_row(sw):
    for line in groups(sw).splitlines():
        parts = line.split("\t")
        if len(parts) == 4 and parts[1].strip() == GROUP:
            return parts[3].strip()
    return None


def test_snooping_steers_a_group_to_its_members(lab_switch, hosts, tmp_path):
    assert shutil.which("tshark"), "the tshark package is missing (scripts/deps.sh test installs it)"
    hs = hosts_v2(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    queries, qpath = capture_running(hs[0], "igmp", tmp_path)
    out = configure(sw, ["set igmp query-interval 10", "set igmp enable", "set igmp-querier enable"])
    assert "Warning" not in out, out
    member2 = join(hs[1], 2)
    wait_until(lambda: group_row(sw), lambda r: r == "2", timeout=30, what="the group on port 2")

    # The group reaches its member only.
    assert group_received(hs[0], [hs[1], hs[2]], lambda: send(hs[0]), {0: 5})[1] == 0

    # Host 3 joins and host 2 leaves: after the leave handling the group
    # goes to port 3 only.
    member3 = join(hs[2], 3)
    wait_until(lambda: group_row(sw), lambda r: r == "2 ,3", timeout=30, what="the group on ports 2 and 3")
    out2 = leave(member2)
    assert "got 5" in out2, out2
    wait_until(lambda: group_row(sw), lambda r: r == "3", timeout=30, what="port 2 leaving the group")
    assert group_received(hs[0], [hs[2], hs[1]], lambda: send(hs[0]), {0: 5})[1] == 0
    out3 = leave(member3)
    assert "got 5" in out3, out3

    # The querier: the first general query 15 s after enabling, then every
    # 10 s; 60-byte frames, TTL 1, valid checksums.
    wait_until(lambda: general_queries(pcap_frames(qpath)), lambda g: len(g) >= 3, 60, 0.5,
               "the switch's first three general queries")
    capture_stop(queries)
    general = general_queries(pcap_frames(qpath))
    assert len(general) >= 2, len(general)
    for _, f in general:
        assert len(f) == 60 and f[22] == 1
        assert checksum(f[14:34]) == 0 and checksum(f[34:42]) == 0
        assert f[0:6] == bytes.fromhex("01005e000001")
        # Max Resp Time: the 10 s query response interval in tenths (RFC 2236).
        assert f[35] == 100, f[35]
    gaps = [b[0] - a[0] for a, b in zip(general, general[1:])]
    assert all(8.5 <= g <= 11.5 for g in gaps), gaps


def test_an_igmpv3_host_gets_its_group(lab_switch, hosts):
    """Hosts with the kernel's default IGMPv3: the join (a version 3 report,
    CHANGE_TO_EXCLUDE {}) brings the group to the member only, the leave
    (CHANGE_TO_INCLUDE {}) takes it away."""
    hs = hosts_v2(hosts, version=0)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    out = configure(sw, ["set igmp enable"])
    assert "Warning" not in out, out
    member = join(hs[1], 2)
    wait_until(lambda: group_row(sw), lambda r: r == "2", timeout=30, what="the IGMPv3 member's port in the group")
    assert group_received(hs[0], [hs[1], hs[2]], lambda: send(hs[0], count=200, inter=0.02), {0: 190})[1] == 0
    out = leave(member)
    got = [int(line.split()[1]) for line in out.splitlines() if line.startswith("got ")]
    assert got and got[-1] >= 190, out
    wait_until(lambda: group_row(sw), lambda r: r is None, timeout=30, what="the IGMPv3 leave removing the group")


def test_querier_asks_the_leaving_port_for_other_members(lab_switch, hosts, tmp_path):
    """Two members behind port 2: one leaves (its leave is made with scapy,
    the other is the host's socket). The switch, as querier, sends
    group-specific queries to port 2; the remaining member answers and the
    group never leaves port 2."""
    hs = hosts_v2(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    enable_querier(sw, hs[1], tmp_path, ["set igmp enable", "set igmp-querier enable"])
    member = join(hs[1], 2)
    wait_until(lambda: group_row(sw), lambda r: r == "2", timeout=30, what="the group on port 2")
    proc, path = capture_running(hs[1], "igmp", tmp_path)
    left = time.time()
    send_igmp(hs[1], ADDR % 2, "224.0.0.2", "01:00:5e:00:00:02", igmp_message(0x17, GROUP))
    # The group stays on port 2 for 8 s after the leave, and at least 3 s
    # after the switch's first query for other members (its last member
    # query time is 2 s).
    while True:
        assert group_row(sw) == "2", "port 2 lost the group after another member's leave"
        asked = group_queries(path, GROUP)
        if asked and time.time() >= max(left + 8, asked[0] + 3):
            break
        assert time.time() < left + 60, "no group-specific query after the leave"
        time.sleep(0.3)
    capture_stop(proc)
    send(hs[0])
    out = leave(member)
    assert "got 5" in out, out


# Below the switch's own address (10.0.0.26 in lab mode): it wins the
# querier election (RFC 2236 3).
OTHER_QUERIER = "10.0.0.1"


def test_querier_stays_silent_while_another_querier_queries(lab_switch, hosts, tmp_path):
    """Another querier with a lower address on port 1 queries every 18 s: the
    switch (query interval 10, so an other querier present interval of
    2 x 10 + 10 / 2 = 25 s) sends no query of its own while it does."""
    hs = hosts_v2(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    # The other querier is up and the capture running before the switch
    # queries at all (scapy and tshark start slowly on a busy machine); its
    # first query goes out as soon as the switch's querier is on, well within
    # the switch's own first 15 s.
    peer = hs[0].scapy_start(
        "import sys, time\n"
        "print('ready', flush=True)\n"
        "sys.stdin.readline()\n"
        "for i in range(4):\n"
        "    if i:\n"
        "        time.sleep(18)\n"
        "    sendp(Ether(dst='01:00:5e:00:00:01', src=%r)/IP(src=%r, dst='224.0.0.1', ttl=1, proto=2)/Raw(%r),"
        " iface=IFACE)\n"
        "    print('query', flush=True)\n" % (mac_of(hs[0]), OTHER_QUERIER, igmp_message(0x11, "0.0.0.0", 100)),
        stdin=subprocess.PIPE)
    assert peer.stdout.readline().strip() == "ready"
    queries, qpath = capture_running(hs[2], "igmp", tmp_path)
    out = configure(sw, ["set igmp query-interval 10", "set igmp enable", "set igmp-querier enable"])
    assert "Warning" not in out, out
    peer.stdin.write("go\n")
    peer.stdin.flush()
    assert peer.stdout.readline().strip() == "query"
    peer_mac = bytes.fromhex(mac_of(hs[0]).replace(":", ""))
    # The last query is 54 s after the first; the switch may query again
    # 25 s after it, so the capture ends before that.
    assert peer.wait(timeout=120) == 0
    wait_until(lambda: pcap_frames(qpath), lambda fs: sum(1 for _, f in fs if f[6:12] == peer_mac) >= 4,
               timeout=20, what="the other querier's 4 queries in the capture")
    capture_stop(queries)
    frames = pcap_frames(qpath)
    own = [f for _, f in frames
           if len(f) >= 42 and f[12:14] == b"\x08\x00" and f[23] == 2 and f[34] == 0x11 and f[6:12] != peer_mac]
    assert own == [], ["%.1f %s" % (t, f[6:12].hex()) for t, f in frames]


def group_queries(path, group):
    """Times of the group-specific queries for group in a capture."""
    want = bytes(int(x) for x in group.split("."))
    return [t for t, f in pcap_frames(path)
            if len(f) >= 42 and f[12:14] == b"\x08\x00" and f[23] == 2 and f[34] == 0x11 and f[38:42] == want]


def test_group_specific_queries_keep_the_last_member_query_interval(lab_switch, hosts, tmp_path):
    """A member behind port 2 leaves and nobody answers: the switch, as
    querier, asks twice (the last member query count), one last member
    query interval (1 s) apart, wherever the leave falls in the switch's
    one-second tick; then the group leaves the port. Twice, at different
    moments."""
    hs = hosts_v2(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    enable_querier(sw, hs[1], tmp_path, ["set igmp enable", "set igmp-querier enable"])
    report = igmp_message(0x16, GROUP)
    gaps = []
    for delay in (0.3, 0.75):
        send_igmp(hs[1], ADDR % 2, GROUP, GROUP_MAC, report)
        wait_until(lambda: group_row(sw), lambda r: r == "2", timeout=30, what="the group on port 2")
        proc, path = capture_running(hs[1], "igmp", tmp_path)
        time.sleep(delay)
        send_igmp(hs[1], ADDR % 2, "224.0.0.2", "01:00:5e:00:00:02", igmp_message(0x17, GROUP))
        wait_until(lambda: group_row(sw), lambda r: r is None, timeout=10, what="the group leaving port 2")
        capture_stop(proc)
        times = group_queries(path, GROUP)
        assert len(times) == 2, times
        gaps.append(times[1] - times[0])
    assert all(0.8 <= g <= 1.25 for g in gaps), gaps


def test_router_port_set_at_run_time_applies_at_once(lab_switch, hosts):
    """Traffic to a group nobody joined floods while there is no router
    port; a static router port typed at run time takes it at once (a
    bystander gets none), and taking the router port away floods again."""
    hs = hosts_v2(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    assert "Warning" not in configure(sw, ["set igmp enable"])

    def received(least):
        # The sender is up before the listeners start (scapy starts slowly
        # on a busy machine), and sends once both listen.
        sender = hs[0].scapy_start(
            "import sys\nframes = [Ether(dst=%r, src=%r)/IP(src=%r, dst=%r, ttl=4)/UDP(sport=5000, dport=5000)"
            "/Raw(b'group')] * 20\nprint('ready', flush=True)\nsys.stdin.readline()\n"
            "sendp(frames, iface=IFACE, inter=0.05)\n" % (GROUP_MAC, mac_of(hs[0]), ADDR % 1, GROUP),
            stdin=subprocess.PIPE)
        assert sender.stdout.readline().strip() == "ready"

        def go():
            sender.stdin.write("go\n")
            sender.stdin.flush()
            assert sender.wait(timeout=30) == 0

        return group_received(hs[0], hs[1:], go, least)

    flooded = received({0: 15, 1: 15})
    assert min(flooded) >= 15, flooded
    assert "Warning" not in configure(sw, ["set igmp router-port ports 2"])
    to_router = received({0: 15})
    assert to_router[0] >= 15 and to_router[1] == 0, to_router
    assert "Warning" not in configure(sw, ["interface 2", "set igmp-router-port disable", "exit"])
    flooded = received({0: 15, 1: 15})
    assert min(flooded) >= 15, flooded
