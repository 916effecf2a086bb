"""A network of switchd in lab mode, driven by a seeded stream of random
events and watched all the time from the chips' tables and the wire; shared
by the short system test (test_net_random.py) and the long bench
(bench/net_random/run.py).

Topology: switches A and B joined by a two-member LACP LAG (ports 1-2) and
a single link (port 3); with three switches, B-C and C-A single links (B:4-
C:1, C:2-A:4), with four a chain B-C-D-A (B:4-C:1, C:2-D:1, D:2-A:4). A host
on port 5 of each switch; a Linux bridge with the kernel's STP on A:8 and
B:8; an Open vSwitch LACP bond with a host behind it on A:6-7; a scripted
LACP partner (out-of-sync bursts, priority changes) on B:6-7. With three
switches or more, an Open vSwitch bridge with RSTP joins the last switch's
port 8 to the Linux bridge: the switches (one MSTP region) are closed into a
ring through two bridges that follow the standards as written. RSTP, or
MSTP with VLAN 1 (the hosts' traffic) in MSTI 1 and VLAN 20 in MSTI 2. Max
age 6 s, forward delay 4 s on every bridge.

The ring (ring=True) is that ring alone: the switches in a chain of single
links (A:2-B:1, B:2-C:1, ...), closed through the RSTP bridge on the last
switch's port 8 and the Linux bridge on A:8; hosts on port 5, no LAG. With
standard=True (the control) the ring's switches are Open vSwitch RSTP
bridges too, on the same wires and timers: what the same seed does to
bridges that follow the standards as written.

Invariants:
(a) no loop: in every tree the forwarding links between the bridges never
    close a cycle (members of one hardware trunk at both ends count as one
    link; seen in two table reads in a row, as the reads of the bridges
    are not taken at one instant), and no numbered broadcast reaches a host
    more than once, but for a frame in flight: one extra copy that comes
    back within IN_FLIGHT of being sent (a frame the old tree let out just
    before a switchover, back through a port the new tree opened; silicon
    moves frames in microseconds, this lab in a millisecond or more a hop).
    A second extra copy, or one that comes later, is a loop. The run
    counts the copies in flight;
(b) after each event, hosts joined by links that are up hear each other's
    unicast again within RECOVERY_BOUND;
(c) once the hosts hear each other again, no host address sits on a port or
    trunk that does not forward in its tree (still so a second later), other
    than the port the host hangs on;
(d) a LAG member whose partner's LACPDUs say in sync and collecting is in
    the chip's trunk with its distribution on within STRANDED_BOUND (a
    partner that changed its identity is a new one, which 802.1AX attaches
    only after its 2 s aggregate wait: the second counts from then; so is
    an aggregate that forms anew, a member coming back while no other
    member of its LAG distributes: its wait starts at the partner's first
    LACPDU after the wire came up). A member is stranded over the bound
    when two reads of its switch's table more than STRANDED_BOUND apart
    found it so (the reads' own times: a busy machine takes a second or
    more to read every bridge); the report lists the LACPDUs on its wire
    since the event.
A broken invariant names the event it began in; a seed replays its run with
the same version of this module.
"""

import collections
import random
import re
import shutil
import subprocess
import tempfile
import threading
import time
import uuid

import pexpect

from conftest import NAMESPACE_PREFIX, Ovs, Switch, run
from test_rstp import configure

MAX_AGE, FWD_DELAY = 6, 4
# The worst a change may cost: a port that learns by timers (two forward
# delays) after information ages out (max age), plus a LAG that forms again
# (LACP's 2 s wait-while and a second of LACPDUs) and the watchers' own
# reading cadence.
RECOVERY_BOUND = MAX_AGE + 2 * FWD_DELAY + 3 + 2
STRANDED_BOUND = 1.0
# The longest a broadcast spends between its sender and a host here: five
# hops of a millisecond or more each, with room for a busy machine.
IN_FLIGHT = 0.1
UDP_PORT = 40400
NET = "198.51.100"
ACT, TMO, AGG, SYNC, COL, DIST = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20

# A scripted LACP partner on the long timeout behind the wires it is given:
# it is in sync on every link whose switch end aggregates, collects and
# distributes once the switch is in sync, and speaks on a change or every
# 30 s. Lines on its input: "burst GAP_MS" sends out-of-sync LACPDUs on all
# links GAP_MS apart, then in-sync ones GAP_MS apart; "prio N" changes its
# system priority. Each command is answered "done".
LACP_PARTNER = r"""
import select, struct, sys, time
from scapy.all import conf, Ether, Raw
conf.verb = 0
SYS = bytes.fromhex(sys.argv[1].replace(":", ""))
ifaces = sys.argv[2:]
ACT, AGG, SYNC, CD = 0x01, 0x04, 0x08, 0x30
socks = {i: conf.L2socket(iface=i) for i in ifaces}
ports = {i: {"num": n + 1, "state": ACT | AGG, "heard": bytes(15), "sent": 0.0} for n, i in enumerate(ifaces)}
prio = [0x8000]

def mine(p, state):
    return struct.pack("!H6sHHHB", prio[0], SYS, 7, 0x80, p["num"], state)

def send(i, state=None):
    p = ports[i]
    body = bytes([1, 1, 1, 20]) + mine(p, p["state"] if state is None else state) + bytes(3)
    body += bytes([2, 20]) + p["heard"] + bytes(3) + bytes([3, 16]) + bytes(14) + bytes(52)
    socks[i].send(Ether(dst="01:80:c2:00:00:02", src=SYS, type=0x8809) / Raw(body))
    p["sent"] = time.time()

def heard(i, f):
    if len(f) < 60 or f[12:14] != b"\x88\x09" or f[14] != 1 or f[6:12] == SYS:
        return
    p = ports[i]
    actor, view = f[18:33], f[38:53]
    state = ACT | AGG
    if actor[14] & AGG:
        state |= SYNC
        if actor[14] & SYNC:
            state |= CD
    changed = state != p["state"] or actor != p["heard"]
    p["state"], p["heard"] = state, actor
    if changed or view[:14] != mine(p, state)[:14] or (view[14] ^ state) & 0x0f:
        send(i)

print("ready", flush=True)
fds = {s.fileno(): i for i, s in socks.items()}
while True:
    r, _, _ = select.select(list(fds) + [sys.stdin], [], [], 1.0)
    for fd in r:
        if fd is sys.stdin:
            words = sys.stdin.readline().split()
            if not words:
                sys.exit(0)
            if words[0] == "burst":
                gap = float(words[1]) / 1000
                for state in (ACT | AGG, None):
                    for i in ifaces:
                        send(i, state)
                        time.sleep(gap)
            elif words[0] == "prio":
                prio[0] = int(words[1])
                for i in ifaces:
                    send(i)
            print("done", flush=True)
        else:
            i = fds[fd]
            pkt = socks[i].recv()
            if pkt is not None:
                heard(i, bytes(pkt))
    for i, p in ports.items():
        if time.time() - p["sent"] >= 30:
            send(i)
"""

# Each host sends, every 50 ms, a numbered broadcast and a numbered unicast
# to every other host, and prints what it receives: "time kind source seq".
AGENT = r"""
import socket, sys, threading, time
me, ifname, peers = sys.argv[1], sys.argv[2], sys.argv[3:]
rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
rx.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, ifname.encode())
rx.bind(("", %d))
tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
tx.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
tx.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, ifname.encode())

def send():
    seq = 0
    while True:
        seq += 1
        for kind, dst in [("B", "%s.255")] + [("U", p) for p in peers]:
            try:
                # A broadcast says when it left, for the in-flight rule.
                tx.sendto(("%%s %%s %%d %%.4f" %% (kind, me, seq, time.time())).encode(), (dst, %d))
            except OSError:
                pass
        time.sleep(0.05)

threading.Thread(target=send, daemon=True).start()
out = sys.stdout
while True:
    data = rx.recv(256)
    out.write("%%.3f %%s\n" %% (time.time(), data.decode(errors="replace")))
    out.flush()
""" % (UDP_PORT, NET, UDP_PORT)


class Namespace:
    def __init__(self, tag):
        self.ns = f"{NAMESPACE_PREFIX}-{tag}-{uuid.uuid4().hex[:6]}"
        run(["ip", "netns", "add", self.ns])
        self.exec(["ip", "link", "set", "lo", "up"])

    def exec(self, cmd, check=True, **kw):
        return run(["ip", "netns", "exec", self.ns] + cmd, check=check, **kw)

    def destroy(self):
        run(["ip", "netns", "del", self.ns], check=False)


class Net:
    """The switches, wires, hosts and peers of one run; stop() ends all."""

    def __init__(self, switches=2, mode="8021w", log=print, ring=False, standard=False):
        assert ring or not standard, "only the ring has a control of standard bridges"
        self.log = log
        self.mode = mode
        self.ring = ring
        self.standard = standard
        self.names = "ABCD"[:switches]
        self.procs = []
        self.spaces = []
        self.switches = {}
        self.ovs = None
        self.partner = None
        self.events = []      # (time, number, text) of the events so far
        self.up = {}          # lab-side wire end -> up (absent: up)
        self.up_since = {}    # lab-side wire end -> when it last came up
        self.last_heard = {}  # (host, from host) -> when its latest unicast came
        self.heard_log = []   # (time, host, from host) of every unicast
        self.extra_copies = []  # (time, host, from host, seq, seconds since sent) of broadcasts heard again
        self.lab = Namespace("lab")
        self.spaces.append(self.lab)
        self.uid = uid = uuid.uuid4().hex[:5]
        # (switch, label) -> lab-side interface; wires between switches
        self.ports = {n: [] for n in self.names}
        self.links = []  # dicts: a, pa, b, pb, ifs (the two lab ends), lag (name or None)
        self.lags = {}   # name -> list of links (switch-switch) or of (switch, label, ifname) members
        self.peer_members = []  # (switch, label, ifname, partner name): LACP members towards peers

        def wire(a, pa, b, pb, lag=None):
            ia, ib = f"w{a}{pa}{b}{pb}{uid}", f"w{b}{pb}{a}{pa}{uid}"
            self.lab.exec(["ip", "link", "add", ia, "type", "veth", "peer", "name", ib])
            for i in (ia, ib):
                self._up(self.lab, i)
            self.ports[a].append((pa, ia))
            self.ports[b].append((pb, ib))
            link = {"a": a, "pa": pa, "b": b, "pb": pb, "ifs": (ia, ib), "lag": lag}
            self.links.append(link)
            if lag:
                self.lags.setdefault(lag, []).append(link)

        if ring:
            for x, y in zip(self.names, self.names[1:]):
                wire(x, 2, y, 1)
        else:
            wire("A", 1, "B", 1, "AB")
            wire("A", 2, "B", 2, "AB")
            wire("A", 3, "B", 3)
        if switches >= 3 and not ring:
            chain = self.names[1:] + "A"
            for x, y in zip(chain, chain[1:]):
                wire(x, 4 if x == "B" else 2, y, 4 if y == "A" else 1)

        # Hosts on port 5, then the peers' namespaces.
        self.hosts = {}  # name -> (namespace, ifname, address)
        for n, name in enumerate(self.names):
            h = Namespace("h" + name.lower())
            self.spaces.append(h)
            hi, si = f"h{name}{uid}", f"s{name}5{uid}"
            self._pair(h, hi, si)
            self.ports[name].append((5, si))
            self.hosts[name] = (h, hi, f"{NET}.{10 + n}")
            h.exec(["ip", "addr", "add", f"{NET}.{10 + n}/24", "dev", hi])

        # A Linux bridge with the kernel's 802.1D STP on A:8 and B:8, on the
        # same timers (centiseconds here).
        k = Namespace("kb")
        self.spaces.append(k)
        self.kernel = k
        k.exec(["ip", "link", "add", "br0", "type", "bridge", "stp_state", "1", "priority", "32768",
                "forward_delay", str(FWD_DELAY * 100), "hello_time", "200", "max_age", str(MAX_AGE * 100)])
        k.exec(["sysctl", "-q", "-w", "net.ipv6.conf.br0.disable_ipv6=1"], check=False)
        for name in "A" if ring else "AB":
            ki, si = f"k{name}{uid}", f"s{name}8{uid}"
            self._pair(k, ki, si)
            k.exec(["ip", "link", "set", ki, "master", "br0"])
            self.ports[name].append((8, si))
            self.links.append({"a": name, "pa": 8, "b": "K", "pb": ki, "ifs": (si, ki), "lag": None})
        k.exec(["ip", "link", "set", "br0", "up"])

        if standard:
            # Open vSwitch runs in the lab namespace, where the bridges that
            # stand for the switches find their wires.
            o = self.lab
        else:
            o = Namespace("ov")
            self.spaces.append(o)
        self.ovs = Ovs(o.ns)
        if not ring:
            members = self._peer_wires(o, "A", "o", "ovs")
            for hi in members:
                o.exec(["sysctl", "-q", "-w", f"net.ipv4.conf.{hi}.arp_ignore=8"])
            self.ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev")
            self.ovs.vsctl("add-bond", "br0", "bond0", *members, "bond_mode=balance-slb", "lacp=active",
                           "other_config:lacp-time=fast")
            o.exec(["ip", "addr", "add", f"{NET}.20/24", "dev", "br0"])
            o.exec(["ip", "link", "set", "br0", "up"])
            o.exec(["ethtool", "-K", "br0", "tx", "off", "tso", "off", "gso", "off"], check=False)
            self.hosts["O"] = (o, "br0", f"{NET}.20")

        # With three switches or more: an Open vSwitch bridge with RSTP (R,
        # br1 beside the bond's bridge) between the last switch's port 8 and
        # the Linux bridge, on the same timers.
        self.rstp = None
        if switches >= 3:
            last = self.names[-1]
            self.ovs.vsctl("add-br", "br1", "--", "set", "bridge", "br1", "datapath_type=netdev",
                           "rstp_enable=true", "other_config:rstp-priority=32768",
                           f"other_config:rstp-max-age={MAX_AGE}", f"other_config:rstp-forward-delay={FWD_DELAY}")
            ri, si = f"r{last}{uid}", f"s{last}8{uid}"
            self._pair(o, ri, si)
            self.ports[last].append((8, si))
            rk, kr = f"rk{uid}", f"kr{uid}"
            run(["ip", "link", "add", rk, "type", "veth", "peer", "name", kr])
            run(["ip", "link", "set", rk, "netns", o.ns])
            run(["ip", "link", "set", kr, "netns", k.ns])
            self._up(o, rk)
            self._up(k, kr)
            k.exec(["ip", "link", "set", kr, "master", "br0"])
            for i in (ri, rk):
                self.ovs.vsctl("add-port", "br1", i)
            self.links.append({"a": last, "pa": 8, "b": "R", "pb": ri, "ifs": (si, ri), "lag": None})
            self.links.append({"a": "R", "pa": rk, "b": "K", "pb": kr, "ifs": (rk, kr), "lag": None})
            self.rstp = "br1"

        if not ring:
            p = Namespace("lp")
            self.spaces.append(p)
            pifs = self._peer_wires(p, "B", "p", "partner")
            self.partner_mac = "52:54:00:00:86:0c"
            self.partner = subprocess.Popen(["ip", "netns", "exec", p.ns, "/usr/bin/python3", "-c", LACP_PARTNER,
                                             self.partner_mac] + pifs, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, text=True)
            self.procs.append(self.partner)
            assert self.partner.stdout.readline().strip() == "ready"

        self.chip = {}  # (switch, label) -> chip port
        if standard:
            self._standard_bridges()
            self._start_agents()
            return
        for name in self.names:
            state = tempfile.mkdtemp(prefix="switchd-state-")
            sw = Switch(state, ports=self.ports[name], extra_args=["--netns", self.lab.ns])
            sw.state_dir_made = state
            self.switches[name] = sw
        self.mac = {}
        for name, sw in self.switches.items():
            ok, lines = sw.ctl("show ports")
            for line in lines:
                m = re.match(r"^(\d+) chip (\d+):", line)
                if m:
                    self.chip[(name, int(m.group(1)))] = int(m.group(2))
        self._configure()
        self._start_agents()

    # ---- plumbing ------------------------------------------------------------------

    def _up(self, space, ifname):
        space.exec(["ip", "link", "set", ifname, "up"])
        space.exec(["sysctl", "-q", "-w", f"net.ipv6.conf.{ifname}.disable_ipv6=1"], check=False)
        space.exec(["ethtool", "-K", ifname, "tx", "off", "tso", "off", "gso", "off", "gro", "off"], check=False)

    def _peer_wires(self, space, switch, tag, who):
        """Wires from the switch's ports 6 and 7 into a peer's space (its LAG
        2); returns the peer's ends."""
        ends = []
        for label in (6, 7):
            hi, si = f"{tag}{label}{self.uid}", f"s{switch}{label}{self.uid}"
            self._pair(space, hi, si)
            self.ports[switch].append((label, si))
            self.peer_members.append((switch, label, si, who))
            ends.append(hi)
        return ends

    def _pair(self, space, host_if, sw_if):
        """A veth pair: host_if in the space, sw_if in the lab namespace."""
        run(["ip", "link", "add", host_if, "type", "veth", "peer", "name", sw_if])
        run(["ip", "link", "set", host_if, "netns", space.ns])
        run(["ip", "link", "set", sw_if, "netns", self.lab.ns])
        self._up(space, host_if)
        self._up(self.lab, sw_if)

    def _standard_bridges(self):
        """The control: an Open vSwitch RSTP bridge br<name> for each switch,
        on its wires (hosts on edge ports), the ring's timers."""
        self.trees = {}
        for name in self.names:
            br = f"br{name}"
            self.ovs.vsctl("add-br", br, "--", "set", "bridge", br, "datapath_type=netdev", "rstp_enable=true",
                           "other_config:rstp-priority=32768", f"other_config:rstp-max-age={MAX_AGE}",
                           f"other_config:rstp-forward-delay={FWD_DELAY}")
            for label, ifname in self.ports[name]:
                self.ovs.vsctl("add-port", br, ifname)
                if label == 5:
                    self.ovs.vsctl("set", "port", ifname, "other_config:rstp-port-admin-edge=true")

    def config(self, name, *lines):
        sw = self.switches[name]
        first = not getattr(sw, "enabled", False)
        sw.enabled = True
        try:
            return configure(sw, *lines, first=first)
        except pexpect.TIMEOUT:
            # The console's idle time-out left the privileged mode.
            sw.send_line("enable")
            sw.login(prompt="Switch# ")
            return configure(sw, *lines, first=False)

    def _configure(self):
        for name in self.names:
            lines = []
            if name in "AB" and not self.ring:
                lines += ["link-aggregation addport lag 1 port 1-2", "link-aggregation addport lag 2 port 6-7"]
            lines += ["vlan add number 20", f"spanning-tree forceversion {self.mode}",
                      f"spanning-tree max-age {MAX_AGE}", f"spanning-tree forward-time {FWD_DELAY}",
                      "spanning-tree port edge enable ports 5"]
            if self.mode == "8021s":
                lines += ["spanning-tree configuration name lab", "spanning-tree configuration revision 1",
                          "spanning-tree mst instance add vlan 1 mstpid 1",
                          "spanning-tree mst instance add vlan 20 mstpid 2"]
            out = self.config(name, *lines)
            assert "rror" not in out and "nvalid" not in out, (name, out)
        self.trees = {}

    def _start_agents(self):
        self.rx = []  # (time, kind, src, seq)
        self.rx_lock = threading.Lock()
        addrs = {n: a for n, (_, _, a) in self.hosts.items()}
        macs = {}
        for n, (space, ifname, _) in self.hosts.items():
            macs[n] = space.exec(["cat", f"/sys/class/net/{ifname}/address"]).stdout.strip()
        for n, (space, ifname, addr) in self.hosts.items():
            for m, a in addrs.items():
                if m != n:
                    space.exec(["ip", "neigh", "replace", a, "lladdr", macs[m], "dev", ifname, "nud", "permanent"])
            proc = subprocess.Popen(["ip", "netns", "exec", space.ns, "/usr/bin/python3", "-c", AGENT, n, ifname] +
                                    [a for m, a in addrs.items() if m != n], stdout=subprocess.PIPE, text=True)
            self.procs.append(proc)
            threading.Thread(target=self._read_agent, args=(n, proc), daemon=True).start()
        self.host_macs = {macs[n].lower(): n for n in macs}

    def _read_agent(self, me, proc):
        copies = {}  # (source, seq) -> how often this host heard the broadcast
        for line in proc.stdout:
            f = line.split()
            if len(f) not in (4, 5):
                continue
            t, kind, src, seq = float(f[0]), f[1], f[2], int(f[3])
            with self.rx_lock:
                if kind == "B":
                    n = copies[(src, seq)] = copies.get((src, seq), 0) + 1
                    if n > 1:
                        # Sorted out at the end (copies_beyond_flight): a
                        # third copy makes the second one a loop's too.
                        age = t - float(f[4]) if len(f) == 5 else float("inf")
                        self.extra_copies.append((t, me, src, seq, round(age, 4)))
                else:
                    self.last_heard[(me, src)] = t
                    self.heard_log.append((t, me, src))

    def copies_beyond_flight(self):
        """The extra broadcast copies, sorted: (copies in flight, loop
        copies). A broadcast a host heard twice, the second time within
        IN_FLIGHT of its sending, was in flight; every other extra copy is a
        loop's."""
        with self.rx_lock:
            extra = list(self.extra_copies)
        per = {}
        for c in extra:
            per.setdefault(c[1:4], []).append(c)
        flight, loop = [], []
        for copies in per.values():
            (flight if len(copies) == 1 and copies[0][4] <= IN_FLIGHT else loop).extend(copies)
        return sorted(flight), sorted(loop)

    # ---- state of the network ------------------------------------------------------

    def event_at(self, t):
        """The event in progress at a moment, as text."""
        past = [e for e in self.events if e[0] <= t]
        return f"event {past[-1][1]} ({past[-1][2]}), {t - past[-1][0]:.2f} s after it" if past else "the start"

    def link_up(self, link):
        return all(self.up.get(i, True) for i in link["ifs"])

    def set_wire(self, ifname, up):
        # Up from before the command: a partner's first LACPDU can come
        # before the command returns, and would not count as after it.
        at = time.time()
        self.lab.exec(["ip", "link", "set", ifname, "up" if up else "down"])
        self.up[ifname] = up
        if up:
            self.up_since[ifname] = at

    def connected_pairs(self):
        """Host pairs joined by links that are up (hosts hang on their own
        switch; O on A through the bond while a member is up)."""
        parent = {n: n for n in self.bridges()}

        def find(x):
            while parent[x] != x:
                x = parent[x]
            return x

        for link in self.links:
            if self.link_up(link):
                parent[find(link["a"])] = find(link["b"])
        where = {n: n for n in self.names}
        hosts = list(self.names)
        if any(self.up.get(i, True) for s, _, i, who in self.peer_members if who == "ovs"):
            where["O"] = "A"
            hosts.append("O")
        return [(x, y) for x in hosts for y in hosts if x != y and find(where[x]) == find(where[y])]

    def bridges(self):
        """Our switches and the standard bridges: K, the Linux bridge, and R,
        Open vSwitch's RSTP bridge, where there is one."""
        return list(self.names) + ["K"] + (["R"] if self.rstp else [])

    def rstp_states(self, bridge):
        """{port: state} of an Open vSwitch RSTP bridge, "forward" for forwarding."""
        shown = self.ovs.appctl("rstp/show", bridge).stdout
        return {m.group(1): "forward" if m.group(2) == "Forwarding" else m.group(2).lower()
                for m in re.finditer(r"^\s+(\S+)\s+\S+\s+(Forwarding|Discarding|Learning|Disabled)\b",
                                     shown, re.M)}

    def read_tables(self):
        out = {}
        if self.standard:
            for name in self.names:
                out[name] = self.rstp_states(f"br{name}")
        for name, sw in self.switches.items():
            ok1, stg = sw.ctl("show stg")
            ok2, trunk = sw.ctl("show trunk")
            ok3, vlans = sw.ctl("show vlan")
            # The tree of each VLAN (MSTP gives an instance's VLANs its own group).
            self.trees[name] = {int(m.group(1)): int(m.group(2))
                                for m in (re.match(r"^vlan\s+(\d+) stg\s+(\d+)", l) for l in vlans) if m}
            states = {}
            for line in stg:
                m = re.match(r"^stg\s+(\d+) (.*)", line)
                if m:
                    states[int(m.group(1))] = {int(p): s for p, s in
                                               (x.split(":") for x in m.group(2).split())}
            trunks, off = {}, set()
            for line in trunk:
                m = re.match(r"^trunk (\d+) psc \d+ members (\S+)", line)
                if m and m.group(2) != "-":
                    for p in m.group(2).split(","):
                        trunks[int(p)] = int(m.group(1))
                m = re.match(r"^distribution off (\S+)", line)
                if m:
                    off = {int(p) for p in m.group(1).split(",")}
            # When this switch's trunks were read: a busy machine reads the
            # switches one after another over a second or more.
            out[name] = {"stg": states, "trunk": trunks, "off": off, "at": time.time()}
        ifs = [l["pb"] for l in self.links if l["b"] == "K"]
        states = self.kernel.exec(["sh", "-c", "for i in " + " ".join(ifs) +
                                   "; do cat /sys/class/net/$i/brport/state; done"], check=False).stdout.split()
        # BR_STATE_FORWARDING is 3.
        out["K"] = {i: "forward" if st == "3" else st for i, st in zip(ifs, states)}
        if self.rstp:
            out["R"] = self.rstp_states(self.rstp)
        return out

    def cycles(self, tables):
        """Trees (by VLAN) whose forwarding links close a cycle."""
        bad = []
        for vlan in (1, 20):
            parent = {n: n for n in self.bridges()}

            def find(x):
                while parent[x] != x:
                    x = parent[x]
                return x

            edges = set()
            for link in self.links:
                if not self.link_up(link):
                    continue
                ends = []
                for sw, label in ((link["a"], link["pa"]), (link["b"], link["pb"])):
                    if sw not in self.switches:
                        # A standard bridge: its port by interface name.
                        if sw in self.names:
                            label = dict(self.ports[sw])[label]
                        if tables[sw].get(label) != "forward":
                            break
                        ends.append((sw, ("p", label)))
                        continue
                    t = tables[sw]
                    chip = self.chip[(sw, label)]
                    stg = self.trees[sw].get(vlan)
                    if t["stg"].get(stg, {}).get(chip) != "forward":
                        break
                    ends.append((sw, ("t", t["trunk"][chip]) if chip in t["trunk"] else ("p", chip)))
                else:
                    edges.add(tuple(sorted(ends)))
            for (x, _), (y, _) in edges:
                if find(x) == find(y):
                    bad.append(vlan)
                    break
                parent[find(x)] = find(y)
        return bad

    def stale_addresses(self, tables):
        """Host addresses on a port or trunk that does not forward VLAN 1.
        The port a host hangs on is its address's right place even while
        it does not forward (a designated port that syncs towards a bond
        that sends no BPDUs waits two forward delays): that is a gap for
        (b), not a stale address. A port that learns (the state before
        forwarding, a forward delay long towards an 802.1D bridge) takes
        addresses by design: they are in their place there too."""
        home = {(n, n): {self.chip[(n, 5)]} for n in self.switches}
        home[("A", "O")] = {self.chip[(s, label)] for s, label, _, who in self.peer_members if who == "ovs"}
        bad = []
        for name, sw in self.switches.items():
            ok, lines = sw.ctl("show l2")
            t = tables[name]
            stg = t["stg"].get(self.trees[name].get(1), {})
            for line in lines:
                m = re.match(r"^(\S+) vlan\s+1 (port|trunk)\s+(\d+)", line)
                if not m or m.group(1).lower() not in self.host_macs:
                    continue
                if m.group(2) == "port":
                    ports = [int(m.group(3))]
                else:
                    ports = [p for p, tid in t["trunk"].items() if tid == int(m.group(3))]
                if set(ports) & home.get((name, self.host_macs[m.group(1).lower()]), set()):
                    continue
                if not ports or not any(stg.get(p) in ("forward", "learn") for p in ports):
                    # With the ports' labels and states, for the report.
                    labels = sorted(label for (sw, label), chip in self.chip.items() if sw == name and chip in ports)
                    bad.append((name, self.host_macs[m.group(1).lower()], m.group(2), int(m.group(3)),
                                f"ports {labels} {[stg.get(p, '-') for p in ports]}"))
        return bad


class LacpWatch:
    """The LACPDUs on every LAG member's wire, sniffed at the switch's end in
    the lab namespace: the latest actor state each side sent."""

    # Raw packet sockets, one per wire: a wire cut and restored reports
    # "network is down" once and then goes on.
    SCRIPT = r"""
import select, socket, sys, time
socks = {}
for i in sys.argv[1:]:
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x8809))
    s.bind((i, 0x8809))
    socks[s.fileno()] = (s, i)
print("ready", flush=True)
while True:
    r, _, _ = select.select(list(socks), [], [], 1.0)
    for fd in r:
        s, i = socks[fd]
        try:
            f = s.recv(256)
        except OSError:
            continue
        if len(f) >= 60 and f[12:14] == b"\x88\x09" and f[14] == 1:
            print("%.3f %s %s %s %02x" % (time.time(), i, f[20:26].hex(), f[18:32].hex(), f[32]), flush=True)
"""

    def __init__(self, net):
        self.net = net
        self.latest = {}  # (ifname, sender system id) -> (time, state)
        self.times = {}   # (ifname, sender system id) -> arrival times of the last minute
        self.identity = {}  # (ifname, sender system id) -> (its actor identity, since when)
        self.history = collections.deque(maxlen=20000)  # (time, ifname, sender system id, state)
        ifs = []
        for link in net.links:
            if link["lag"]:
                ifs += list(link["ifs"])
        ifs += [i for _, _, i, _ in net.peer_members]
        self.proc = subprocess.Popen(["ip", "netns", "exec", net.lab.ns, "/usr/bin/python3", "-c", self.SCRIPT] + ifs,
                                     stdout=subprocess.PIPE, text=True)
        net.procs.append(self.proc)
        assert self.proc.stdout.readline().strip() == "ready"
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            f = line.split()
            if len(f) == 5:
                key, t = (f[1], f[2]), float(f[0])
                with self.lock:
                    self.latest[key] = (t, int(f[4], 16))
                    self.history.append((t, f[1], f[2], int(f[4], 16)))
                    times = self.times.setdefault(key, [])
                    times.append(t)
                    del times[:sum(1 for x in times if x < t - 60)]
                    if self.identity.get(key, ("",))[0] != f[3]:
                        self.identity[key] = (f[3], t)

    def members(self):
        """(switch, label, partner's wire end, the wire's two ends, its LAG)."""
        out = []
        for link in self.net.links:
            if link["lag"]:
                out.append((link["a"], link["pa"], link["ifs"][0], link["ifs"], link["lag"]))
                out.append((link["b"], link["pb"], link["ifs"][1], link["ifs"], link["lag"]))
        for sw, label, ifname, who in self.net.peer_members:
            out.append((sw, label, ifname, (ifname,), who))
        return out

    def partner_in_sync(self, sw_mac_hex, ifs, now, anew=False):
        """Since when the partner's LACPDUs on the member's wire say in sync
        and collecting (None when its latest does not, came before the wire
        last came up, or is no longer current: 3 of its periods). A partner
        that changed its identity (priority, system, key, port) is a new
        partner, which 802.1AX selects again and attaches only after the
        aggregate wait time (2 s): the clock starts then. The same wait
        holds for an aggregate formed anew (anew): from the partner's first
        LACPDU after the wire came up, when the member selects."""
        since = max([self.net.up_since.get(i, 0.0) for i in ifs])
        with self.lock:
            rows = [(t, st, k) for k, (t, st) in self.latest.items() if k[0] in ifs and k[1] != sw_mac_hex and t > since]
            if not rows:
                return None
            t, st, key = max(rows)
            new_partner = self.identity[key][1] + 2.0
            if anew:
                first = min((x for x in self.times.get(key, []) if x > since), default=None)
                if first is not None:
                    new_partner = max(new_partner, first + 2.0)
        period = 1.0 if st & TMO else 30.0
        if st & (SYNC | COL) != SYNC | COL or now - t >= 3 * period:
            return None
        return max(new_partner, since)

    def timeline(self, ifs, sw_mac_hex, since, until):
        """The LACPDUs on a member's wires between two moments, for a
        report: seconds from `since`, sender (the switch or its partner)
        and actor state."""
        with self.lock:
            rows = [r for r in self.history if r[1] in ifs and since <= r[0] <= until]
        return " ".join(f"{t - since:+.2f} {'sw' if who == sw_mac_hex else 'partner'} {st:02x}"
                        for t, _, who, st in rows)


class Watcher:
    """Reads the chips' tables in a loop and keeps the invariants' figures."""

    def __init__(self, net, lacp):
        self.net, self.lacp = net, lacp
        self.stop_ = threading.Event()
        self.loops = []      # (time, vlans) seen in two reads in a row
        self.stranded = {}   # member -> (first, latest) read that found it stranded
        self.longest_stranded = 0.0
        self.stranded_events = []
        self.came_up = {}    # member -> (when its wire last came up, whether its aggregate formed anew then)
        self.prev_cycle = []
        self.failed = None   # what stopped the readings before the end
        self.lock = threading.Lock()
        self.macs = {}
        for name, sw in net.switches.items():
            self.macs[name] = self._sysid(sw)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    @staticmethod
    def _sysid(sw):
        from conftest import read_nvram
        return read_nvram(sw.state_dir_made)["et1macaddr"].lower().replace("-", "").replace(":", "")

    def _run(self):
        while not self.stop_.is_set():
            try:
                tables = self.net.read_tables()
            except Exception as e:  # a switch going away at the end, or one that crashed
                if not self.stop_.is_set():
                    self.failed = repr(e)
                return
            now = time.time()
            cyc = self.net.cycles(tables)
            with self.lock:
                both = sorted(set(cyc) & set(self.prev_cycle))
                if both:
                    self.loops.append((now, both))
                self.prev_cycle = cyc
                members = self.lacp.members()
                dist = {}
                for sw, label, _, _, _ in members:
                    chip, t = self.net.chip[(sw, label)], tables[sw]
                    dist[(sw, label)] = chip in t["trunk"] and chip not in t["off"]
                starts = {}
                for sw, label, _, ifs, lag in members:
                    key = (sw, label)
                    up = all(self.net.up.get(i, True) for i in ifs)
                    # A member whose wire came up while no other member of its
                    # LAG distributed (the first read after it) forms the
                    # aggregate anew.
                    up_at = max([self.net.up_since.get(i, 0.0) for i in ifs])
                    if self.came_up.get(key, (None,))[0] != up_at:
                        self.came_up[key] = (up_at, not any(
                            dist[(s2, l2)] for s2, l2, _, _, g2 in members if s2 == sw and g2 == lag and l2 != label))
                    starts[key] = self.lacp.partner_in_sync(self.macs[sw], ifs, now, self.came_up[key][1]) if up else None
                for sw, label, _, ifs, lag in members:
                    key = (sw, label)
                    start = starts[key]
                    # An aggregate being formed (anew, or for a new partner:
                    # no other member of it distributes) is ready once every
                    # member that selected it meanwhile has waited its 2 s
                    # (802.1AX's Ready): one whose partner spoke later holds
                    # the others.
                    forming = not any(dist[(s2, l2)] for s2, l2, _, _, g2 in members
                                      if s2 == sw and g2 == lag and l2 != label)
                    if start is not None and forming:
                        for s2, l2, _, _, g2 in members:
                            other = starts[(s2, l2)]
                            if (s2 == sw and g2 == lag and l2 != label and other is not None
                                    and other - 2.0 < start):
                                start = max(start, other)
                    # A span runs between the reads of the switch's own
                    # table that found the member stranded, so a slow round
                    # of reads does not lengthen it; the figure counts each
                    # span as the list does.
                    at = tables[sw]["at"]
                    wanted = start is not None and start <= at
                    distributing = dist[key]
                    if wanted and not distributing:
                        since = self.stranded.get(key, (at, at))[0]
                        self.stranded[key] = (since, at)
                        self.longest_stranded = max(self.longest_stranded, at - since)
                    elif key in self.stranded:
                        since, last = self.stranded.pop(key)
                        span = last - since
                        self.longest_stranded = max(self.longest_stranded, span)
                        if span > STRANDED_BOUND:
                            # With the LACPDUs on its wire from the event on.
                            ifs = next(m[3] for m in members if (m[0], m[1]) == key)
                            t_ev = max([e[0] for e in self.net.events if e[0] <= since], default=since)
                            self.stranded_events.append(
                                (key, span, self.net.event_at(since) + "; LACPDUs: "
                                 + self.lacp.timeline(ifs, self.macs[key[0]], t_ev, now)))
            time.sleep(0.2)

    def stop(self):
        self.stop_.set()
        self.thread.join(timeout=30)
        with self.lock:
            for key, (since, last) in self.stranded.items():
                self.longest_stranded = max(self.longest_stranded, last - since)
                if last - since > STRANDED_BOUND:
                    self.stranded_events.append((key, last - since, self.net.event_at(since)))


# ---- events -------------------------------------------------------------------------

def make_events(rng, net):
    """Event kinds for this network: (name, weight, action(rng) -> text)."""
    mst = net.mode == "8021s"

    def bridge_prio(rng):
        sw = rng.choice(net.names)
        pri = rng.choice([0, 4096, 8192, 32768, 61440])
        if mst:
            msti = rng.choice([0, 1, 2])
            line = f"spanning-tree mst bridgepri {msti} {pri}"
        else:
            line = f"spanning-tree priority {pri}"
        net.config(sw, line)
        return f"{sw}: {line}"

    ours = [link for link in net.links if link["a"] in net.names]

    def port_prio(rng):
        link = rng.choice(ours)
        sw, label = rng.choice([(s, p) for s, p in ((link["a"], link["pa"]), (link["b"], link["pb"]))
                                if s in net.names])
        pri = rng.choice([0, 64, 128, 240])
        line = (f"spanning-tree mst priority {rng.choice([0, 1, 2])} {pri} ports {label}" if mst
                else f"spanning-tree port priority {pri} ports {label}")
        net.config(sw, line)
        return f"{sw}: {line}"

    def path_cost(rng):
        link = rng.choice(ours)
        sw = rng.choice([s for s in (link["a"], link["b"]) if s in net.names])
        labels = "1-2" if link["lag"] else str(link["pa"] if sw == link["a"] else link["pb"])
        cost = rng.choice([1, 2000, 20000, 200000, 2000000])
        line = (f"spanning-tree mst cost {rng.choice([0, 1, 2])} {cost} ports {labels}" if mst
                else f"spanning-tree port cost {cost} ports {labels}")
        net.config(sw, line)
        return f"{sw}: {line}"

    def cut_or_restore(rng):
        wires = [l["ifs"][0] for l in ours] + [i for _, _, i, _ in net.peer_members]
        ifname = rng.choice(wires)
        up = not net.up.get(ifname, True)
        net.set_wire(ifname, up)
        return f"{'restore' if up else 'cut'} {ifname}"

    def restore_all(rng):
        down = [i for i, u in net.up.items() if not u]
        for i in down:
            net.set_wire(i, True)
        return "restore " + (",".join(down) or "nothing")

    def lacp_prio(rng):
        pri = rng.choice([1, 100, 32768, 65535])
        who = rng.choice(["ovs", "partner", "switch"])
        if who == "ovs":
            net.ovs.vsctl("set", "port", "bond0", f"other_config:lacp-system-priority={pri}")
        elif who == "partner":
            net.partner_command(f"prio {pri}")
        else:
            sw = rng.choice(net.names)
            net.config(sw, f"lacp-syspri system-priority {pri}")
            who = sw
        return f"{who}: LACP system priority {pri}"

    def lacp_time(rng):
        t = rng.choice(["fast", "slow"])
        net.ovs.vsctl("set", "port", "bond0", f"other_config:lacp-time={t}")
        return f"ovs: lacp-time {t}"

    def kernel_prio(rng):
        pri = rng.choice([0, 4096, 32768, 61440])
        net.kernel.exec(["ip", "link", "set", "br0", "type", "bridge", "priority", str(pri)])
        return f"kernel bridge: priority {pri}"

    def rstp_prio(rng):
        pri = rng.choice([0, 4096, 32768, 61440])
        net.ovs.vsctl("set", "bridge", net.rstp, f"other_config:rstp-priority={pri}")
        return f"RSTP bridge: priority {pri}"

    def set_priority(who, pri):
        if who == "K":
            net.kernel.exec(["ip", "link", "set", "br0", "type", "bridge", "priority", str(pri)])
        elif who == "R":
            net.ovs.vsctl("set", "bridge", net.rstp, f"other_config:rstp-priority={pri}")
        elif net.standard:
            net.ovs.vsctl("set", "bridge", f"br{who}", f"other_config:rstp-priority={pri}")
        elif mst:
            net.config(who, f"spanning-tree mst bridgepri 0 {pri}", f"spanning-tree mst bridgepri 1 {pri}")
        else:
            net.config(who, f"spanning-tree priority {pri}")

    def priority_burst(rng):
        # Changes 0.3-2 s apart, each before the one before it has settled:
        # a bridge that gave up the root still hears its old priority
        # relayed back by the others (CIST and MSTI 1 on our switches).
        said = []
        for i in range(rng.randint(3, 8)):
            if i:
                time.sleep(rng.uniform(0.3, 2.0))
            who, pri = rng.choice(net.bridges()), rng.choice([0, 4096, 8192, 32768, 61440])
            set_priority(who, pri)
            said.append(f"{who} {pri}")
        return "priority burst: " + ", ".join(said)

    def burst(rng):
        gap = rng.choice([1, 3, 5])
        net.partner_command(f"burst {gap}")
        return f"partner: out-of-sync then in-sync burst, {gap} ms apart"

    kinds = [("bridge priority", 3, bridge_prio), ("port priority", 2, port_prio), ("path cost", 3, path_cost),
             ("cut/restore", 5, cut_or_restore), ("restore all", 1, restore_all), ("kernel bridge priority", 1, kernel_prio)]
    if not net.ring:
        kinds += [("LACP priority", 2, lacp_prio), ("LACP timeout", 1, lacp_time), ("out-of-sync burst", 2, burst)]
    if net.rstp:
        kinds += [("RSTP bridge priority", 1, rstp_prio), ("priority burst", 3, priority_burst)]
    return kinds


def _partner_command(self, line):
    self.partner.stdin.write(line + "\n")
    self.partner.stdin.flush()
    assert self.partner.stdout.readline().strip() == "done"


Net.partner_command = _partner_command


def _stop(self):
    for p in self.procs:
        p.kill()
        p.wait()
    for sw in self.switches.values():
        sw.stop()
        sw.cleanup()
        shutil.rmtree(sw.state_dir_made, ignore_errors=True)
    if self.ovs:
        self.ovs.stop()
    for s in self.spaces:
        s.destroy()


Net.stop = _stop


def sanitizer_reports(net):
    return [r for r in (sw.sanitizer_report() for sw in net.switches.values()) if r]


def run_random(seed, events, switches=2, mode="8021w", log=print, only=None, ring=False, standard=False):
    """Runs the network (or the ring alone) through `events` random events
    from the seed; returns the figures (events, loops, broadcast copies
    beyond the in-flight rule, copies in flight, longest gap, longest
    stranded member, and the invariants broken with their events)."""
    rng = random.Random(seed)
    log(f"seed {seed}: {switches} {'standard RSTP bridges' if standard else 'switches'}"
        f"{' in the ring' if ring else ''}, {'MSTP' if mode == '8021s' and not standard else 'RSTP'}, {events} events")
    net = Net(switches, mode, log, ring=ring, standard=standard)
    broken = []
    longest_gap = 0.0
    try:
        lacp = LacpWatch(net)
        start = time.time()
        settle = _settle(net, start, 90)
        if settle is None:
            broken.append(("b", "the network never settled at start", net.connected_pairs()))
            return _figures(seed, 0, net, None, longest_gap, broken, log)
        log(f"settled in {settle:.1f} s")
        watch = Watcher(net, lacp)
        kinds = [k for k in make_events(rng, net) if only is None or k[0] in only]
        for n in range(1, events + 1):
            name, _, act = rng.choices(kinds, weights=[w for _, w, _ in kinds])[0]
            t0 = time.time()
            what = act(rng)
            net.events.append((t0, n, what))
            took = _settle(net, t0, RECOVERY_BOUND)
            gap = _longest_gap(net, t0, time.time())
            longest_gap = max(longest_gap, gap)
            if took is None:
                missing = [p for p in net.connected_pairs() if net.last_heard.get(p, 0) <= t0]
                broken.append(("b", f"event {n} ({what}): no unicast within {RECOVERY_BOUND} s", missing))
                log(f"{n:4d} {what}: NOT RECOVERED within {RECOVERY_BOUND} s: {missing}")
                log(_diagnosis(net, lacp))
                # Give the network its time back, so one fault is not counted again for every later event;
                # a network that stays broken ends the run.
                if _settle(net, time.time(), RECOVERY_BOUND) is None and len(broken) >= 3 and all(
                        b[0] == "b" for b in broken[-3:]):
                    log("the network stays broken: the run ends here")
                    events = n
                    break
                continue
            stale = _stale(net)
            if stale:
                broken.append(("c", f"event {n} ({what})", stale))
            with watch.lock:
                looped = [v for t, v in watch.loops if t >= t0]
            log(f"{n:4d} {what}: recovered in {took:.2f} s, gap {gap:.2f} s" + (f", STALE {stale}" if stale else "")
                + (f", LOOP in VLANs {looped[0]}" if looped else ""))
            # The next event follows the settled state a random moment later.
            time.sleep(rng.uniform(0.0, 1.5))
        watch.stop()
        gone = [name for name, sw in net.switches.items() if not sw.console.isalive()]
        if gone:
            broken.append(("crash", "switches that ended during the run", gone))
        return _figures(seed, events, net, watch, longest_gap, broken, log)
    finally:
        reports = sanitizer_reports(net)
        net.stop()
        if reports:
            raise AssertionError("sanitizer report:\n" + "\n".join(reports))


def _diagnosis(net, lacp):
    """The wires, the chips' trunks and VLAN 1 port states, and the LACPDUs
    last heard, for a report."""
    tables = net.read_tables()
    lines = ["    wires down: " + (", ".join(i for i, u in net.up.items() if not u) or "none")]
    for name in net.names:
        t = tables[name]
        if name not in net.switches:
            lines.append(f"    {name}: {t}")
            continue
        stg = t["stg"].get(net.trees[name].get(1), {})
        ports = {label: net.chip[(name, label)] for label in sorted({p for p, _ in net.ports[name]})}
        lines.append(f"    {name}: " + " ".join(
            f"{label}:{stg.get(chip, '?')}" + (f"/t{t['trunk'][chip]}" if chip in t["trunk"] else "")
            + ("/off" if chip in t["off"] else "") for label, chip in ports.items()))
    lines.append(f"    kernel bridge: {tables['K']}")
    for name, sw in net.switches.items():
        lines.append(f"    {name} show trunk: " + "; ".join(sw.ctl("show trunk")[1]))
    for name, sw in net.switches.items():
        lines.append(f"    {name} spanning tree:\n" + _engine_view(net, name))
    with lacp.lock:
        lines.append("    LACPDUs: " + ", ".join(f"{i} {sysid[-4:]} {st:02x} {time.time() - t:.1f} s ago"
                                             for (i, sysid), (t, st) in sorted(lacp.latest.items())))
    return "\n".join(lines)


def _engine_view(net, name):
    """What the switch's spanning tree holds for its ports, as its console
    shows it (each page answered), or why it could not be read."""
    sw = net.switches[name]
    more = "--- Press <space> to continue, <q> to quit ---"
    line = ("show spanning-tree mst instance 0 all" if net.mode == "8021s"
            else "show spanning-tree interface all")
    try:
        sw.privileged_again()
        sw.console.send(line + "\r")
        out = ""
        while True:
            at = sw.console.expect_exact(["Switch# ", more], timeout=20)
            out += sw.console.before
            if at == 0:
                break
            sw.console.send(" ")
        return "\n".join("      " + l for l in out.replace("\r\n", "\n").splitlines() if l.strip())
    except (pexpect.TIMEOUT, pexpect.EOF) as e:
        return f"      (not read: {type(e).__name__})"


def _settle(net, t0, bound):
    """Seconds from t0 until every connected host pair heard each other after t0; None past the bound."""
    deadline = t0 + bound
    while time.time() < deadline:
        pairs = net.connected_pairs()
        with net.rx_lock:
            heard = [net.last_heard.get(p, 0.0) for p in pairs]
        if all(h > t0 for h in heard):
            return (max(heard) if heard else time.time()) - t0
        time.sleep(0.05)
    return None


def _longest_gap(net, t0, end):
    """The longest silence between connected hosts from a second before the
    event to its end, from the receive times (a pair silent since before the
    event counts from the event)."""
    with net.rx_lock:
        log = [(t, me, src) for t, me, src in net.heard_log if t >= t0 - 1.0]
        del net.heard_log[:max(0, len(net.heard_log) - 20000)]
    gaps = 0.0
    for pair in net.connected_pairs():
        times = sorted(t for t, me, src in log if (me, src) == pair and t <= end)
        edges = (times if times and times[0] < t0 else [t0] + times) + [end]
        gaps = max(gaps, max(b - a for a, b in zip(edges, edges[1:])))
    return max(gaps - 0.05, 0.0)


def _stale(net):
    """Stale addresses that are still there a second later (the tables of
    one switch are read one after another, not at one instant)."""
    first = net.stale_addresses(net.read_tables())
    if not first:
        return []
    time.sleep(1.0)
    again = net.stale_addresses(net.read_tables())
    return [s for s in again if s[:4] in {f[:4] for f in first}]


def _figures(seed, events, net, watch, longest_gap, broken, log):
    loops = list(watch.loops) if watch else []
    stranded = list(watch.stranded_events) if watch else []
    in_flight, loop_copies = net.copies_beyond_flight()
    per_broadcast = collections.Counter(c[1:4] for c in loop_copies)
    fig = {
        "seed": seed,
        "events": events,
        # Cycles seen less than 2 s apart are one loop.
        "loops": sum(1 for i, (t, _) in enumerate(loops) if i == 0 or t - loops[i - 1][0] > 2.0),
        "broadcast duplicates": len(loop_copies),
        "in-flight copies": len(in_flight),
        "longest gap": round(longest_gap, 2),
        "longest stranded member": round(watch.longest_stranded, 2) if watch else 0.0,
        "broken": broken + [("a", "table", f"forwarding cycle in VLANs {v} at {net.event_at(t)}") for t, v in loops]
        + ([("a", "wire", f"{len(loop_copies)} broadcast copies beyond one in flight, of "
             f"{len(per_broadcast)} broadcasts at a host, at most {max(per_broadcast.values())} extra of one, "
             f"from {net.event_at(loop_copies[0][0])}, first {loop_copies[:4]}")]
           if loop_copies else [])
        + ([("a", "watcher", f"the tables could not be read: {watch.failed}")] if watch and watch.failed else [])
        + [("d", "stranded", f"member {k} stranded {s:.2f} s from {e}") for k, s, e in stranded],
    }
    log(f"seed {seed}: events {fig['events']}, loops {fig['loops']}, broadcast duplicates "
        f"{fig['broadcast duplicates']}, in-flight copies {fig['in-flight copies']} {in_flight[:5]}, "
        f"longest gap {fig['longest gap']} s, longest stranded member {fig['longest stranded member']} s")
    for b in fig["broken"]:
        log(f"  broken ({b[0]}): {b[1:]}")
    return fig
