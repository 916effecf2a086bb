"""Rate limiting, storm control, port mirroring and MAC guard between real
hosts, in lab mode: hosts in namespaces on ports 1-3, the switch configured
through its console (MAC guard through its stored record, as it has no
command). Floods come from a raw-socket sender built by the tests and from
iperf3; the receiving hosts count what the switch let through; tshark
watches the mirror destination."""

import contextlib
import json
import os
import select
import shutil
import struct
import subprocess
import time

import pytest

from conftest import LabNet, binary_item_text, read_nvram, tshark_ready, wait_until, write_nvram
from test_vlan import configure, enter, mac_of

NET = "198.51.100.%d/24"
ADDR = "198.51.100.%d"
MARK = 0x88B5  # local experimental ethertype of the test frames


def three_hosts(hosts):
    made = []
    for i in range(1, 4):
        h = hosts("r%d" % i)
        h.exec(["ip", "addr", "add", NET % i, "dev", h.host_if])
        made.append(h)
    return made


def count_start(host):
    """scapy on the host's wire, counting the test frames it receives until
    count_end(). Returns once it listens, however slowly a busy machine
    started it."""
    counter = host.scapy_start(
        "import sys\ns = AsyncSniffer(iface=IFACE, store=True, lfilter=lambda p: p.type == %d,\n"
        "                 started_callback=lambda: print('listening', flush=True))\n"
        "s.start()\n"
        "sys.stdin.readline()\n"
        "print(len(s.stop()))\n" % MARK, stdin=subprocess.PIPE)
    ready, _, _ = select.select([counter.stdout], [], [], 60)
    assert ready and counter.stdout.readline().strip() == "listening", "the frame counter did not start"
    return counter


def count_end(counter, settle=1.0):
    """The test frames counted, settle seconds after the last one was sent."""
    time.sleep(settle)
    out, _ = counter.communicate("\n", timeout=30)
    return int(out.strip())


LIMIT = 1024  # kbit/s

# Counts what an interface receives, from the kernel's counters, in a window
# that opens `warm` seconds after the flood's first frame arrived (or 2 s
# after a line on stdin, if none came): the seconds, bytes and frames of the
# window. Counted from the first arrival, a limit's full bucket at the
# flood's start stays out of the window also when a busy switch starts
# forwarding late.
WINDOW_COUNTER = """
import sys, time
def read():
    base = '/sys/class/net/%s/statistics/'
    nbytes = int(open(base + 'rx_bytes').read())
    frames = int(open(base + 'rx_packets').read())
    return time.monotonic(), nbytes, frames
print('ready', flush=True)
start = read()
sys.stdin.readline()
deadline = time.monotonic() + 2
while read()[2] == start[2] and time.monotonic() < deadline:
    time.sleep(0.005)
time.sleep(%f)
a = read()
time.sleep(%f)
b = read()
print(b[0] - a[0], b[1] - a[1], b[2] - a[2])
"""


def passed_rate(flood_sender, sender, receiver, size, pace=None, warm=0.7, window=2.0):
    """Floods broadcast frames of `size` bytes (without FCS) from the sender,
    as fast as it goes or at `pace` frames a second, and counts what the
    receiver's end of its wire gets in `window` seconds, from `warm` seconds
    after the flood's first frame arrived (the flood runs through the whole
    window). Returns the
    kbit/s received on the wire (with FCS, preamble and gap) and the frames
    a second sent."""
    counter = subprocess.Popen(
        ["ip", "netns", "exec", receiver.ns, "/usr/bin/python3", "-c",
         WINDOW_COUNTER % (receiver.host_if, warm, window)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        ready, _, _ = select.select([counter.stdout], [], [], 60)
        assert ready and counter.stdout.readline().strip() == "ready", "the counter did not start"
        cmd = ["ip", "netns", "exec", sender.ns, flood_sender, sender.host_if, "ff:ff:ff:ff:ff:ff", str(size),
               str(warm + window + 3.0)] + ([str(pace)] if pace else [])
        flood = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        counter.stdin.write("go\n")
        counter.stdin.flush()
        sent, took = flood.communicate(timeout=warm + window + 60)[0].split()
        seconds, nbytes, frames = counter.communicate(timeout=60)[0].split()
    finally:
        counter.kill()
        counter.wait()
    assert flood.returncode == 0
    return (int(nbytes) + 24 * int(frames)) * 8 / float(seconds) / 1000, int(sent) / float(took)


@contextlib.contextmanager
def tbf_bridge(hosts, tags):
    """A Linux bridge between two new hosts (sender, receiver); set_tbf(rate,
    queue) puts a tbf of that rate and queue (tc words) on its port toward
    the receiver,
    counting FCS, preamble and gap as the switch does, with a bucket as
    deep (0.4 s of the rate)."""
    sender, receiver = hosts(tags[0]), hosts(tags[1])
    bridge = LabNet()
    try:
        for h in (sender, receiver):
            bridge.plug(h)
        bridge.exec(["ip", "link", "add", "br0", "type", "bridge"])
        for h in (sender, receiver):
            bridge.exec(["ip", "link", "set", h.sw_if, "master", "br0"])
        bridge.exec(["ip", "link", "set", "br0", "up"])

        def set_tbf(rate, queue):
            bridge.exec(["tc", "qdisc", "replace", "dev", receiver.sw_if, "root", "tbf", "rate", "%dkbit" % rate,
                         "burst", str(rate * 1000 * 4 // 10 // 8)] + list(queue) + ["overhead", "24"])
        yield sender, receiver, set_tbf
    finally:
        bridge.destroy()


def tbf_rate(flood_sender, hosts, size, pace):
    """The reference: the same flood and counting through a Linux bridge
    with a tbf of the limit toward the receiver."""
    with tbf_bridge(hosts, ("ta", "tb")) as (sender, receiver, set_tbf):
        set_tbf(LIMIT, ["latency", "400ms"])
        return passed_rate(flood_sender, sender, receiver, size, pace)


@pytest.mark.solo
@pytest.mark.parametrize("size,pace", [(60, None), (1514, None), (60, 5000), (1514, 5000)],
                         ids=["64B-fast", "1518B-fast", "64B-5kfps", "1518B-5kfps"])
def test_flood_passes_the_set_rate(lab_switch, hosts, flood_sender, size, pace):
    """Storm control and the ingress and egress rate limits pass their rate
    within 5 % of a broadcast flood of small or full-size frames, from a
    fast raw sender (frames a microsecond or two apart) or a paced one, as a
    Linux tbf does with the same sender and counting. Without a limit the
    same flood passes far above the rate."""
    h1, h2 = hosts("p1"), hosts("p2")
    sw = lab_switch([(1, h1), (2, h2)])
    enter(sw)
    def within(kbit):
        return abs(kbit - LIMIT) <= 0.05 * LIMIT

    def limited_rate():
        # A switch starved of the CPU for longer than its bucket holds (a
        # busy machine) passes less: such a window is measured once more.
        # More than the rate is never an accident.
        first = passed_rate(flood_sender, h1, h2, size, pace)
        return first if first[0] >= 0.95 * LIMIT else passed_rate(flood_sender, h1, h2, size, pace)

    got = {}
    configure(sw, ["interface 1", "storm-control broadcast %d" % LIMIT, "exit"])
    got["storm control"] = limited_rate()
    configure(sw, ["interface 1", "storm-control disabled", "rate-limit ingress %d" % LIMIT, "exit"])
    got["ingress limit"] = limited_rate()
    configure(sw, ["interface 1", "rate-limit ingress 0", "exit",
                   "interface 2", "rate-limit egress %d" % LIMIT, "exit"])
    got["egress limit"] = limited_rate()
    configure(sw, ["interface 2", "rate-limit egress 0", "exit"])
    got["no limit"] = passed_rate(flood_sender, h1, h2, size, pace, window=1.0)
    got["tbf"] = tbf_rate(flood_sender, hosts, size, pace)
    print("%d-byte frames: " % (size + 4) + "; ".join(
        "%s %.0f kbit/s of %.0f frames/s" % (k, kbit, fps) for k, (kbit, fps) in got.items()))
    if pace is None:
        # The flood must come fast for the test to mean anything.
        assert got["storm control"][1] > 50000, got
    assert within(got["tbf"][0]), ("the reference is off: a busy machine?", got)
    for what in ("storm control", "ingress limit", "egress limit"):
        assert within(got[what][0]), (what, got)
    assert got["no limit"][0] > 3 * LIMIT, got


def received(host):
    return int(host.exec(["cat", "/sys/class/net/%s/statistics/rx_packets" % host.host_if]).stdout)


def burst_passed(flood_sender, sender, receiver, frames=1500, pace=10000):
    """A burst of `frames` 64-byte broadcast frames at `pace` frames a second
    from the sender; the frames of it that reached the receiver, counted
    once none has come for a second (a busy switch may still be forwarding
    the burst well after it was sent)."""
    before = received(receiver)
    sender.exec([flood_sender, sender.host_if, "ff:ff:ff:ff:ff:ff", "60", str(frames / pace), str(pace)],
                timeout=60)
    last = [None]

    def settled():
        now, was = received(receiver), last[0]
        last[0] = now
        return now == was
    wait_until(settled, timeout=30, interval=1.0, what="the burst forwarded")
    return last[0] - before


@pytest.mark.solo
def test_first_burst_after_a_limit_is_set_passes_the_bucket(lab_switch, hosts, flood_sender):
    """A limit just set (or changed) starts with a full bucket, as a tbf of
    the same rate and depth: the first burst after `storm-control broadcast`
    or `rate-limit ingress` passes what a tbf passes, within 15 %."""
    h1, h2 = hosts("b1"), hosts("b2")
    # Nothing but the bursts enters port 1: a stray frame between a setting
    # and its burst would find the bucket first.
    for h in (h1, h2):
        h.exec(["sysctl", "-q", "-w", "net.ipv6.conf.%s.disable_ipv6=1" % h.host_if])
    sw = lab_switch([(1, h1), (2, h2)])
    enter(sw)
    wait_until(lambda: burst_passed(flood_sender, h1, h2, frames=200), lambda n: n >= 100, 30, 0.5,
               "frames crossing the switch")
    cases = [
        ("storm control", ["storm-control broadcast %d" % LIMIT], LIMIT, ["storm-control disabled"]),
        ("ingress limit", ["rate-limit ingress %d" % LIMIT], LIMIT, ["rate-limit ingress 0"]),
        # Changed after its bucket was emptied: full again at the new rate.
        ("ingress limit changed", ["rate-limit ingress %d" % LIMIT, "rate-limit ingress %d" % (LIMIT // 2)],
         LIMIT // 2, ["rate-limit ingress 0"]),
    ]

    def first_burst(lines, undo):
        configure(sw, ["interface 1"] + lines[:1] + ["exit"])
        if len(lines) > 1:
            burst_passed(flood_sender, h1, h2)
            configure(sw, ["interface 1"] + lines[1:] + ["exit"])
        n = burst_passed(flood_sender, h1, h2)
        configure(sw, ["interface 1"] + undo + ["exit"])
        return n

    got = {what: first_burst(lines, undo) for what, lines, _, undo in cases}

    # The reference: a tbf of the same rate, depth and counting with a queue
    # of about ten frames, so that it drops what its bucket cannot take at
    # once, as a policer does (its usual queue would pass as many again).
    ref = {}
    with tbf_bridge(hosts, ("bta", "btb")) as (ta, tb, set_tbf):
        for rate in (LIMIT, LIMIT // 2):
            set_tbf(rate, ["limit", "1000"])
            ref[rate] = burst_passed(flood_sender, ta, tb)
    print("first burst of 1500 64-byte frames: %s; tbf %s" % (got, ref))
    for what, lines, rate, undo in cases:
        # A switch starved of the CPU (a busy machine) loses frames before
        # its policer: such a burst is tried once more. More than the
        # reference is never an accident.
        if got[what] < 0.85 * ref[rate]:
            got[what] = first_burst(lines, undo)
        assert abs(got[what] - ref[rate]) <= 0.15 * ref[rate], (what, got, ref)


def iperf3_end(client, server_addr, port, *args):
    """The "end" section of an iperf3 run; a run the server refused (still
    busy with the one before: "error" in the report) is tried again."""
    for attempt in range(3):
        out = client.exec(["iperf3", "-c", server_addr, "-p", str(port), "-J"] + list(args), check=False, timeout=90)
        report = json.loads(out.stdout)
        if "error" not in report or attempt == 2:
            return report["end"]
        time.sleep(1)


@pytest.mark.solo
def test_ingress_rate_limit_gives_tcp_and_udp_the_rate(lab_switch, hosts):
    """A TCP sender backs off at every drop: the policer's bucket must hold
    enough for it to reach the rate, as UDP does, from the lowest rate up."""
    assert shutil.which("iperf3"), "the iperf3 package is missing (scripts/deps.sh test installs it)"
    h1, h2, h3 = three_hosts(hosts)
    sw = lab_switch([(1, h1), (2, h2), (3, h3)])
    enter(sw)
    port = 5201
    server = subprocess.Popen(["ip", "netns", "exec", h2.ns, "iperf3", "-s", "-p", str(port)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = {}
    try:
        wait_until(lambda: h1.exec(["ping", "-c", "1", "-W", "1", ADDR % 2], check=False).returncode == 0,
                   what="host 1 reaching host 2", timeout=20)
        time.sleep(0.5)
        free = iperf3_end(h1, ADDR % 2, port, "-t", "3")["sum_received"]["bits_per_second"]
        for rate in (10240, 64):
            configure(sw, ["interface 1", "rate-limit ingress %d" % rate, "exit"])
            tcp = iperf3_end(h1, ADDR % 2, port, "-t", "8")["sum_received"]["bits_per_second"]
            udp = iperf3_end(h1, ADDR % 2, port, "-t", "8", "-u", "-b", str(2 * rate * 1000), "-l", "1400")["sum"]
            got[rate] = (tcp, (udp["packets"] - udp["lost_packets"]) * 1400 * 8 / udp["seconds"])
    finally:
        server.kill()
        server.wait()
    # The path must carry well above the limit for the test to mean anything.
    assert free > 2 * 10240 * 1000, free
    # What iperf3 counts is payload: about 94 % of the bits on the wire.
    for rate, (tcp, udp) in got.items():
        assert 0.85 * rate * 1000 <= tcp <= 1.1 * rate * 1000, got
        assert 0.85 * rate * 1000 <= udp <= 1.1 * rate * 1000, got


def tshark_count_start(host, seconds):
    return subprocess.Popen(
        ["ip", "netns", "exec", host.ns, "tshark", "-l", "-n", "-i", host.host_if, "-a", "duration:%d" % seconds,
         "-f", "ether proto 0x%04x" % MARK, "-T", "fields", "-e", "frame.len", "-e", "eth.src", "-e", "data.data"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def mirrored_numbers(host, send, expected, settle=2.0, limit=60):
    """The numbers of the marked frames host receives while send() runs and
    after: read until as many as expected have come, then settle seconds
    more for any extra copy (or limit seconds in all). The capture is
    running before anything is sent, however slowly a busy machine starts
    it."""
    capture = tshark_ready(tshark_count_start(host, limit))
    data = b""
    try:
        send()
        fd = capture.stdout.fileno()
        deadline = time.time() + limit
        end = deadline
        while time.time() < end:
            ready, _, _ = select.select([fd], [], [], end - time.time())
            if not ready:
                break
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            data += chunk
            if end == deadline and data.count(b"\n") >= expected:
                end = min(deadline, time.time() + settle)
    finally:
        capture.terminate()
        capture.communicate(timeout=20)
    lines = [line.split("\t") for line in data.decode().splitlines() if line.strip()]
    return sorted(int(f[2][:8], 16) for f in lines)


def send_numbered(host, dst, first, count):
    host.scapy(
        "for i in range(%d, %d):\n"
        "    sendp(Ether(dst=%r, src=%r, type=%d)/Raw(struct.pack('>I', i) + bytes(60)), iface=IFACE)\n"
        % (first, first + count, dst, mac_of(host), MARK), timeout=60)


def test_mirror_destination_sees_each_frame_of_the_source_once(lab_switch, hosts):
    assert shutil.which("tshark"), "the tshark package is missing (scripts/deps.sh test installs it)"
    h1, h2, h3 = three_hosts(hosts)
    sw = lab_switch([(1, h1), (2, h2), (3, h3)])
    enter(sw)
    out = configure(sw, ["monitor enable", "monitor des 3 probetype bidirection src 1"])
    assert "Warning" not in out and "Can't" not in out, out
    # Both hosts known to the switch: their frames to each other are unicast
    # to one port, so host 3 gets only the copies.
    send_numbered(h1, mac_of(h2), 0, 1)
    send_numbered(h2, mac_of(h1), 0, 1)
    time.sleep(1)
    def send():
        send_numbered(h1, mac_of(h2), 100, 20)  # port 1 ingress
        send_numbered(h2, mac_of(h1), 200, 10)  # port 1 egress
    numbers = mirrored_numbers(h3, send, 30)
    assert numbers == list(range(100, 120)) + list(range(200, 210)), numbers

    # Both ports mirrored: a frame that comes in on one and leaves by the
    # other is still copied once.
    out = configure(sw, ["monitor des 3 probetype bidirection src 1-2"])
    assert "Warning" not in out and "Can't" not in out, out
    def send_both():
        send_numbered(h1, mac_of(h2), 300, 20)
        send_numbered(h2, mac_of(h1), 400, 10)
    numbers = mirrored_numbers(h3, send_both, 30)
    assert numbers == list(range(300, 320)) + list(range(400, 410)), numbers


def macguard_record(secure_mac, vid, lport, guarded_ports):
    """The "macguard" record: one secure entry, the guarded ports, maximum
    64, enabled."""
    rec = bytes.fromhex(secure_mac.replace(":", "")) + struct.pack("<HB", vid, lport)
    rec += bytes(64 * 9 - len(rec))
    rec += bytes(ord("1") if p in guarded_ports else ord("0") for p in range(1, 27))
    rec += bytes([64, 1, 1])
    return rec


def test_macguard_port_passes_only_its_secure_source(lab_switch, hosts, state_dir):
    h1, h2, h3 = three_hosts(hosts)
    wiring = [(1, h1), (2, h2), (3, h3)]
    first = lab_switch(wiring)
    first.stop()
    nv = read_nvram(state_dir)
    # User port 1 is logical port 1 on this board.
    nv["macguard"] = binary_item_text(3, macguard_record(mac_of(h1), 1, 1, {1}))
    write_nvram(state_dir, nv)
    lab_switch(wiring)
    counter = count_start(h2)
    send_numbered(h1, "ff:ff:ff:ff:ff:ff", 0, 5)  # the secure source
    h1.scapy(
        "for i in range(5):\n"
        "    sendp(Ether(dst='ff:ff:ff:ff:ff:ff', src='02:00:00:aa:bb:cc', type=%d)/Raw(bytes(64)), iface=IFACE)\n"
        % MARK)
    got = count_end(counter)
    assert got == 5, got
