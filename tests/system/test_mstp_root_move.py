"""MSTP root moves between two switchd joined by three single links, a host
on port 5 of each: the root of the CIST and of MSTI 1 (VLAN 1) moved back
and forth by bridge priorities. Watched all along from the chips' tables
(no tree forwards on two links at both ends) and from the wire (a numbered
broadcast from one host reaches the other at most once, and never comes
back); after each move the broadcasts flow again well within a forward
delay."""

import re
import subprocess
import tempfile
import threading
import time

from conftest import wait_until
from test_mstp import roles
from test_rstp import configure, wires  # noqa: F401 (fixture)

LINKS = ("1", "2", "3")
HOST_PORT = "5"
# Max age 6 and forward delay 4, as short as the CLI allows.
FORWARD_DELAY = 4.0
REGION = ("spanning-tree forceversion 8021s", "spanning-tree configuration name lab",
          "spanning-tree mst instance add vlan 1 mstpid 1", "spanning-tree max-age 6", "spanning-tree forward-time 4",
          f"spanning-tree port edge enable ports {HOST_PORT}")
# After a move the traffic waits for the handshake across a link, and at
# worst for the engine's one-second tick to release a BPDU the transmit hold
# count kept back: well below the forward delay, never a forward delay
# (4 s) or an age time. The rest is margin for a busy machine.
RETURN_BOUND = 2.0
ETHERTYPE = 0x88B5
MAGIC = b"i86a"
INTERVAL = 0.02

# Counts the numbered broadcasts a host receives (the first copy's time and
# the number of copies of each) until "stop" on stdin, then prints them.
_RECEIVER = r"""
import select, socket, struct, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x88B5))
s.bind((sys.argv[1], 0))
s.setblocking(False)
first, copies = {}, {}
print("ready", flush=True)
while True:
    r, _, _ = select.select([s, sys.stdin], [], [], 0.5)
    if sys.stdin in r:
        break
    while True:
        try:
            data = s.recv(2048)
        except BlockingIOError:
            break
        if data[14:18] != b"i86a":
            continue
        n = struct.unpack("!I", data[18:22])[0]
        copies[n] = copies.get(n, 0) + 1
        first.setdefault(n, time.time())
for n in sorted(first):
    print(n, copies[n], "%.4f" % first[n])
print("end", flush=True)
"""

# Sends numbered broadcasts every INTERVAL until stdin closes.
_SENDER = r"""
import select, socket, struct, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((sys.argv[1], 0))
src = open("/sys/class/net/%s/address" % sys.argv[1]).read().strip()
head = b"\xff" * 6 + bytes.fromhex(src.replace(":", "")) + struct.pack("!H", 0x88B5) + b"i86a"
n = 0
print("ready", flush=True)
while not select.select([sys.stdin], [], [], float(sys.argv[2]))[0]:
    s.send(head + struct.pack("!I", n) + b"\0" * 40)
    n += 1
"""


class Receiver:
    def __init__(self, host):
        self.proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "/usr/bin/python3", "-c", _RECEIVER,
                                      host.host_if], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().strip() == "ready"

    def stop(self):
        """{number: (copies, time of the first copy)}"""
        out, _ = self.proc.communicate("stop\n", timeout=60)
        got = {}
        for line in out.splitlines():
            f = line.split()
            if len(f) == 3:
                got[int(f[0])] = (int(f[1]), float(f[2]))
        assert out.rstrip().endswith("end"), out[-200:]
        return got


def chip_of(sw):
    """{front label: chip port}"""
    ok, lines = sw.ctl("show ports")
    assert ok, lines
    return {m.group(1): m.group(2) for m in (re.match(r"^(\S+) chip (\d+):", l) for l in lines) if m}


def stg_ids(sw):
    """(the default spanning-tree group, VLAN 1's group)"""
    ok, lines = sw.ctl("show vlan")
    assert ok, lines
    vlan1 = next(int(m.group(1)) for m in (re.match(r"^vlan\s+1 stg\s+(\d+)", l) for l in lines) if m)
    ok, lines = sw.ctl("show stg")
    assert ok, lines
    default = next(int(m.group(1)) for m in (re.match(r"^default stg (\d+)", l) for l in lines) if m)
    return default, vlan1


def stg_states(sw):
    """{group: {chip port: state}}"""
    ok, lines = sw.ctl("show stg")
    assert ok, lines
    out = {}
    for line in lines:
        m = re.match(r"^stg\s+(\d+) (.*)$", line)
        if m:
            out[int(m.group(1))] = dict(pair.split(":") for pair in m.group(2).split())
    return out


class Tables:
    """Reads both switches' spanning-tree tables in turn (A, B, A, B, ...)
    from a thread. A link of a tree counts as open when a switch forwards
    on it in two reads in a row and the other switch forwards on it in the
    read between: one switch's port cannot have blocked and come back in
    between, so both ends truly forwarded at once."""

    def __init__(self, sws, trees):
        self.sws = sws
        self.chips = [chip_of(sw) for sw in sws]
        self.groups = [dict(zip(trees, stg_ids(sw))) for sw in sws]
        self.trees = trees
        self.loops = []
        self.reads = 0
        self._last = []
        self._stop = threading.Event()
        self._thread = None

    def forwarding(self, i, states):
        """{tree: set of links forwarding} for switch i."""
        out = {}
        for tree in self.trees:
            group = states.get(self.groups[i][tree], {})
            out[tree] = {l for l in LINKS if group.get(self.chips[i][l]) == "forward"}
        return out

    def read(self, i):
        return time.time(), i, self.forwarding(i, stg_states(self.sws[i]))

    def open_links(self):
        """{tree: links open at both ends} now (B between two reads of A)."""
        a1, b, a2 = self.read(0), self.read(1), self.read(0)
        return {t: a1[2][t] & b[2][t] & a2[2][t] for t in self.trees}

    def _run(self):
        turn = 0
        while not self._stop.wait(0.005):
            self._last = (self._last + [self.read(turn)])[-3:]
            turn = 1 - turn
            self.reads += 1
            if len(self._last) < 3:
                continue
            (t0, _, x1), (_, _, y), (t2, _, x2) = self._last
            for tree in self.trees:
                both = x1[tree] & y[tree] & x2[tree]
                if len(both) > 1:
                    self.loops.append((round(t0, 3), round(t2, 3), tree, sorted(both)))

    def start(self):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=30)


def test_root_moves_leave_no_loop_and_wait_no_forward_delay(switch_factory, hosts, wires):
    w = [wires.pair(f"rm{i}") for i in LINKS]
    ha, hb = hosts("rma"), hosts("rmb")
    for h in (ha, hb):
        h.exec(["ethtool", "-K", h.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)
    a = switch_factory(ports=[(int(l), w[i][0]) for i, l in enumerate(LINKS)] + [(int(HOST_PORT), ha.sw_if)])
    b = switch_factory(ports=[(int(l), w[i][1]) for i, l in enumerate(LINKS)] + [(int(HOST_PORT), hb.sw_if)],
                       state=tempfile.mkdtemp(prefix="switchd-state-"))
    configure(a, *REGION, "spanning-tree mst bridgepri 0 0", "spanning-tree mst bridgepri 1 0")
    configure(b, *REGION)
    tables = Tables((a, b), ("cist", "msti1"))
    assert tables.groups[0]["cist"] != tables.groups[0]["msti1"], tables.groups

    def spanning():
        opened = tables.open_links()
        return all(len(links) == 1 for links in opened.values()), opened

    wait_until(spanning, lambda r: r[0], 40, 0.2, "one open link in each tree")

    rx_b, rx_a = Receiver(hb), Receiver(ha)
    sender = subprocess.Popen(["ip", "netns", "exec", ha.ns, "/usr/bin/python3", "-c", _SENDER, ha.host_if,
                               str(INTERVAL)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert sender.stdout.readline().strip() == "ready"
    time.sleep(1.0)  # a first second of broadcasts before the first move
    tables.start()

    def move(new_root, old_root, new_prio=0, old_prio=32768):
        for sw, prio in ((new_root, new_prio), (old_root, old_prio)):
            if sw is not None:
                assert configure(sw, f"spanning-tree mst bridgepri 0 {prio}", f"spanning-tree mst bridgepri 1 {prio}",
                                 first=False) == ""

    def settled(root, other):
        """Each tree spans the two switches with its root where wanted."""
        wait_until(spanning, lambda r: r[0], 20, 0.1, f"one open link in each tree after move {len(moves)}")
        for msti in (0, 1):
            wait_until(lambda: (roles(root, msti), roles(other, msti)),
                       lambda r: all(r[0][l][0] == "Designated" for l in LINKS) and
                       [l for l in LINKS if r[1][l][0] == "Root"] == ["1"], 20, 0.2, f"the root of tree {msti} moved")

    moves = []
    try:
        # Both switches change: the new root takes 0, then the old root
        # goes to 32768.
        for i in range(8):
            new, old = (b, a) if i % 2 == 0 else (a, b)
            moves.append(time.time())
            move(new, old)
            settled(new, old)
            time.sleep(3.0)  # the tables and the wire watched a while after each move
        # Only A changes: B holds 4096, A goes from 0 to 32768 and back.
        move(b, None, new_prio=4096)
        settled(a, b)
        for i in range(6):
            moves.append(time.time())
            move(None, a, old_prio=32768 if i % 2 == 0 else 0)
            settled(b, a) if i % 2 == 0 else settled(a, b)
            time.sleep(3.0)
    finally:
        tables.stop()
        sender.communicate("", timeout=30)
        at_b, at_a = rx_b.stop(), rx_a.stop()

    copies = max(c for c, _ in at_b.values())
    returned = {n: c for n, (c, _) in at_a.items()}
    stamps = sorted(t for _, t in at_b.values())
    # The longest time without a new broadcast at B from the first move on.
    gaps = [y - x for x, y in zip(stamps, stamps[1:]) if y > moves[0]]
    longest = max(gaps) - INTERVAL
    sent = max(at_b) + 1
    looped = {sum(1 for m in moves if m <= t0) for t0, _, _, _ in tables.loops}
    print(f"{len(moves)} moves, loops seen in the tables in {len(looped)} of them; "
          f"{tables.reads} table reads, {len(tables.loops)} loop reads, "
          f"{sent} broadcasts sent, {len(at_b)} received at B, most copies {copies}, "
          f"{len(returned)} came back to A, longest gap {longest:.2f} s")
    assert tables.loops == [], tables.loops[:10]
    assert copies == 1 and not returned, (copies, sorted(returned.items())[:10])
    assert longest <= RETURN_BOUND, longest
