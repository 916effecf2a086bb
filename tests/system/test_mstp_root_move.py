"""Root moves between two switchd, a host on port 5 of each: joined by
three single links (MSTP), or by a LAG and a single link (MSTP and RSTP);
the root of every tree (the CIST and MSTI 1, which holds VLAN 1) moved
back and forth by bridge priorities. Watched all along from the chips'
tables (no tree forwards on two links at both ends) and from the wire (a
numbered broadcast from one host reaches the other at most once and never
goes round back to its sender); after each move the broadcasts flow again
well within a forward delay."""

import re
import select
import subprocess
import tempfile
import threading
import time

import pytest

from conftest import wait_until
from test_lacp import make_lag, trunk_members
from test_mstp import roles
from test_rstp import configure, show, wires  # noqa: F401 (fixture)

# The links between the switches: {name: the front ports of each end}.
SINGLE = {"1": ("1",), "2": ("2",), "3": ("3",)}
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
# A move around a LAG member's cut and return may wait besides for LACP to
# take the member back (its fast periodic time is 1 s); still below the
# forward delay.
MEMBER_RETURN = 1.0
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
            data, addr = s.recvfrom(2048)
        except BlockingIOError:
            break
        if addr[2] == socket.PACKET_OUTGOING or data[14:18] != b"i86a":
            continue
        n = struct.unpack("!I", data[18:22])[0]
        copies[n] = copies.get(n, 0) + 1
        if not first:
            print("first", flush=True)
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

    def wait_first(self, timeout=20):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        assert ready and self.proc.stdout.readline().strip() == "first", "no broadcast reached the host"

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

    def __init__(self, sws, trees, links):
        self.sws = sws
        self.links = links
        self.chips = [chip_of(sw) for sw in sws]
        self.groups = [dict(zip(trees, stg_ids(sw))) for sw in sws]
        self.trees = trees
        self.loops = []
        self.reads = 0
        self._last = []
        self._stop = threading.Event()
        self._thread = None

    def forwarding(self, i, states):
        """{tree: set of links forwarding} for switch i (a LAG when any of
        its members does)."""
        out = {}
        for tree in self.trees:
            group = states.get(self.groups[i][tree], {})
            out[tree] = {name for name, ports in self.links.items()
                         if any(group.get(self.chips[i][p]) == "forward" for p in ports)}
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


WATCH = 3.0  # the tables and the wire watched this long after each move


class Rig:
    """Switches A and B joined by three single links (lag=False) or by a
    LAG of ports 1-2 and a single link on port 3 (lag=True), running
    `protocol`; A the root of every tree. Host A sends numbered broadcasts
    to host B; the tables are read all along."""

    def __init__(self, switch_factory, hosts, wires, lag=False, protocol="8021s"):
        self.wires = [wires.pair(f"rm{l}") for l in ("1", "2", "3")]
        self.links = {"lag": ("1", "2"), "3": ("3",)} if lag else SINGLE
        self.mstp = protocol == "8021s"
        self.ha, self.hb = hosts("rma"), hosts("rmb")
        for h in (self.ha, self.hb):
            h.exec(["ethtool", "-K", h.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)
        self.a = switch_factory(ports=[(i + 1, w[0]) for i, w in enumerate(self.wires)] +
                                [(int(HOST_PORT), self.ha.sw_if)])
        self.b = switch_factory(ports=[(i + 1, w[1]) for i, w in enumerate(self.wires)] +
                                [(int(HOST_PORT), self.hb.sw_if)], state=tempfile.mkdtemp(prefix="switchd-state-"))
        for sw in (self.a, self.b):
            if lag:
                assert make_lag(sw, "1-2") == ""
            lines = REGION if self.mstp else (f"spanning-tree forceversion {protocol}",) + REGION[3:]
            assert configure(sw, *lines, first=not lag) == ""
        self.priority(self.a, 0)
        if lag:
            for sw in (self.a, self.b):
                chips = chip_of(sw)
                wait_until(lambda: trunk_members(sw), lambda t: t == [{chips["1"], chips["2"]}], 40, 0.2,
                           "both members in the trunk")
        self.tables = Tables((self.a, self.b), ("cist", "msti1") if self.mstp else ("cist",), self.links)
        self.moves = []
        self.cut_moves = set()  # indexes of the moves around a member's cut
        self.settled(self.a, self.b, timeout=40)
        # The LAG, the better path, carries every tree before the first move.
        best = next(iter(self.links))
        wait_until(self.tables.open_links, lambda o: all(links == {best} for links in o.values()), 40, 0.2,
                   f"each tree on link {best}")
        self.rx_b, self.rx_a = Receiver(self.hb), Receiver(self.ha)
        self.sender = subprocess.Popen(["ip", "netns", "exec", self.ha.ns, "/usr/bin/python3", "-c", _SENDER,
                                        self.ha.host_if, str(INTERVAL)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       text=True)
        assert self.sender.stdout.readline().strip() == "ready"
        self.rx_b.wait_first()
        self.tables.start()

    def priority(self, sw, prio):
        """The switch's bridge priority in every tree."""
        lines = ((f"spanning-tree mst bridgepri 0 {prio}", f"spanning-tree mst bridgepri 1 {prio}") if self.mstp
                 else (f"spanning-tree priority {prio}",))
        assert configure(sw, *lines, first=False) == ""

    def spanning(self):
        opened = self.tables.open_links()
        return all(len(links) == 1 for links in opened.values()), opened

    def root_ports(self, sw, tree):
        if self.mstp:
            return [p for p, (role, _) in roles(sw, tree).items() if role == "Root"]
        rows = (show(sw, f"show spanning-tree interface port {p}").split("\n") for p in ("1", "2", "3"))
        return [f[0] for lines in rows for f in (l.split() for l in lines) if len(f) > 2 and f[-1] == "Root"]

    def settled(self, root, other, timeout=20):
        """Each tree spans the two switches, with its root on `root`."""
        wait_until(self.spanning, lambda r: r[0], timeout, 0.1, f"one open link in each tree after move {len(self.moves)}")
        for tree in range(len(self.tables.trees)):
            wait_until(lambda: (self.root_ports(root, tree), self.root_ports(other, tree)),
                       lambda r: not r[0] and r[1], timeout, 0.2, f"the root of tree {tree} on its switch")

    def move(self, new_root, old_root, new_prio=0, old_prio=32768, between=None):
        """The new root takes new_prio, then the old root old_prio (either
        may be None); between() runs in between."""
        self.moves.append(time.time())
        if new_root is not None:
            self.priority(new_root, new_prio)
        if between is not None:
            between()
        if old_root is not None:
            self.priority(old_root, old_prio)

    def finish(self):
        """Stops the run; (table loops, most copies of a broadcast at B, most
        copies of one back at A, each move's longest gap at B)."""
        self.tables.stop()
        self.sender.communicate("", timeout=30)
        at_b, at_a = self.rx_b.stop(), self.rx_a.stop()
        copies = max(c for c, _ in at_b.values())
        stamps = sorted(t for _, t in at_b.values())
        ends = self.moves[1:] + [float("inf")]
        per_move = [max([y - x for x, y in zip(stamps, stamps[1:]) if m < y <= e] or [0.0]) - INTERVAL
                    for m, e in zip(self.moves, ends)]
        longest = max(per_move)
        looped = {sum(1 for m in self.moves if m <= t0) for t0, _, _, _ in self.tables.loops}
        figures = (f"{len(self.moves)} moves, loops seen in the tables in {len(looped)} of them; "
                   f"{self.tables.reads} table reads, {len(self.tables.loops)} loop reads, {max(at_b) + 1} broadcasts "
                   f"sent, {len(at_b)} received at B, most copies {copies}, {len(at_a)} came back to A, "
                   f"longest gap {longest:.2f} s; per move " + " ".join(f"{g:.2f}" for g in per_move))
        print(figures)
        for n, (c, t) in sorted(at_a.items())[:10]:
            print(f"broadcast {n} back at A {c} times, in move {sum(1 for m in self.moves if m <= t)}, "
                  f"{t - max([m for m in self.moves if m <= t] or [t]):.3f} s into it")
        return self.tables.loops, copies, max([c for c, _ in at_a.values()] or [0]), per_move

    def swap(self, i, cut=None):
        """Move i of the root between A and B (to B for even i), watched a
        while; cut: a wire end taken down before the move and up again
        between the new root's change and the old root's."""
        new, old = (self.b, self.a) if i % 2 == 0 else (self.a, self.b)
        if cut is not None:
            self.cut_moves.add(len(self.moves))
            subprocess.run(["ip", "link", "set", cut, "down"], check=True)
        self.move(new, old, between=None if cut is None else
                  lambda: subprocess.run(["ip", "link", "set", cut, "up"], check=True))
        self.settled(new, old)
        time.sleep(WATCH)

    def abort(self):
        self.tables.stop()
        for p in (self.sender, self.rx_a.proc, self.rx_b.proc):
            p.kill()
            p.wait()

    def check(self):
        loops, copies, echoes, per_move = self.finish()
        assert loops == [], loops[:10]
        # A loop multiplies a broadcast. One copy back at the sender is a
        # frame already on a wire while a port changed hands (the switches
        # queue frames and BPDUs apart), not one going round.
        assert copies == 1 and echoes <= 1, (copies, echoes)
        late = [(i + 1, round(g, 2)) for i, g in enumerate(per_move)
                if g > RETURN_BOUND + (MEMBER_RETURN if i in self.cut_moves else 0.0)]
        assert not late, late


def test_root_moves_leave_no_loop_and_wait_no_forward_delay(switch_factory, hosts, wires):
    rig = Rig(switch_factory, hosts, wires)
    try:
        # Both switches change: the new root takes 0, then the old root
        # goes to 32768.
        for i in range(8):
            rig.swap(i)
        # Only A changes: B holds 4096, A goes from 0 to 32768 and back.
        rig.priority(rig.b, 4096)
        rig.settled(rig.a, rig.b)
        for i in range(6):
            rig.move(None, rig.a, old_prio=32768 if i % 2 == 0 else 0)
            rig.settled(rig.b, rig.a) if i % 2 == 0 else rig.settled(rig.a, rig.b)
            time.sleep(WATCH)
    except BaseException:
        rig.abort()
        raise
    rig.check()


@pytest.mark.parametrize("protocol", ["8021s", "8021w"], ids=["mstp", "rstp"])
def test_root_moves_over_a_lag_and_a_link_around_a_member_cut(switch_factory, hosts, wires, protocol):
    rig = Rig(switch_factory, hosts, wires, lag=True, protocol=protocol)
    try:
        for i in range(4):
            rig.swap(i)
        # A's end of the LAG's lowest member down before the move and up
        # during it.
        for i in range(4):
            rig.swap(i, cut=rig.wires[0][0])
    except BaseException:
        rig.abort()
        raise
    rig.check()
