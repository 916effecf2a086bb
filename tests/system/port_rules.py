"""Which frames a switch's settings let cross between its ports, and hosts
that count the frames that do cross, from before the switch starts.

`Probe` opens a raw socket on every host interface (in the host's network
namespace, from this process) and runs two threads: one sends, every PACE
seconds from each host, a numbered broadcast, a numbered unicast to the
next host and a numbered broadcast from a source address of its own that
nobody made secure; the other records every probe that arrives. Frames
carry their sender, number, kind and the time they were sent.

`Settings` holds what the switch was told (VLANs and PVIDs, 802.1X, MAC
guard, port security, link aggregation, spanning tree) and decides from
that alone whether a probe may cross from one port to another; `crossings`
lists the probes that crossed where the settings forbid it, arrived twice,
or came back to their sender."""

import ctypes
import os
import select
import socket
import struct
import threading
import time

ETH_P_ALL = 0x0003
PROBE_TYPE = 0x88B5  # IEEE local experimental
MAGIC = b"PRUL"
PACE = 0.02
PACKET_OUTGOING = 4
CLONE_NEWNET = 0x40000000

_libc = ctypes.CDLL("libc.so.6", use_errno=True)


def netns_socket(ns, ifname):
    """A raw socket on ifname inside the network namespace ns, usable from
    this process (only the calling thread enters the namespace, and only
    while the socket is made)."""
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    target = os.open(f"/var/run/netns/{ns}", os.O_RDONLY)
    try:
        if _libc.setns(target, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), f"setns {ns}")
        try:
            s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
            s.bind((ifname, 0))
        finally:
            if _libc.setns(own, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back")
    finally:
        os.close(own)
        os.close(target)
    s.setblocking(False)
    return s


def mac_text(b):
    return ":".join("%02x" % x for x in b)


def mac_bytes(text):
    return bytes(int(x, 16) for x in text.replace("-", ":").split(":"))


class ProbeHost:
    """A host of the probe: its name, its MAC (set on every interface), the
    address it sends from when it forges one, and its interfaces as
    (namespace, interface, user port)."""

    def __init__(self, name, mac, spoof, ifaces):
        self.name = name
        self.mac = mac
        self.spoof = spoof
        self.ifaces = ifaces

    @property
    def ports(self):
        return [p for _, _, p in self.ifaces]


class Probe:
    """Sends and records probes between hosts; records are tuples
    (received at, receiver, user port it came in on, sender, kind, number,
    source MAC, sent at)."""

    def __init__(self, hosts, pace=PACE):
        self.hosts = hosts
        self.by_name = {h.name: h for h in hosts}
        self.pace = pace
        self.socks = []  # (socket, host, user port)
        for h in hosts:
            for ns, ifname, port in h.ifaces:
                self.socks.append((netns_socket(ns, ifname), h, port))
        self.records = []
        self.sent = 0
        self.markers = 0
        self.lock = threading.Lock()
        self.send_lock = threading.Lock()  # held by the sender for a round, by a barrier throughout
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self._send, daemon=True),
                        threading.Thread(target=self._receive, daemon=True)]

    def start(self):
        for t in self.threads:
            t.start()
        return self

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join(30)
        self._drain()
        for s, _, _ in self.socks:
            s.close()

    def barrier(self, rx_count, ports):
        """Returns once the switch has taken in every probe sent so far on
        the wires of these user ports: sending stops, each wire gets one
        marker (a broadcast from its host's own address), and the wait ends
        when the switch's count of frames received on each port
        (rx_count(port)) has grown past its marker."""
        with self.send_lock:
            before = {p: rx_count(p) for p in ports}
            for s, h, p in self.socks:
                if p in ports:
                    self.markers += 1
                    s.send(self._frame(b"\xff" * 6, h.mac, h.name, ord("M"), self.markers))
            deadline = time.time() + 60
            for p in ports:
                while rx_count(p) <= before[p]:
                    assert time.time() < deadline, f"port {p} took in no frame for 60 s"
                    time.sleep(0.02)

    def since(self, t):
        with self.lock:
            return [r for r in self.records if r[7] >= t]

    def _frame(self, dst, src, sender, kind, seq):
        body = MAGIC + struct.pack("!16sBId", sender.encode(), kind, seq, time.time())
        return dst + src + struct.pack("!H", PROBE_TYPE) + body + bytes(64 - 14 - len(body))

    def _send(self):
        names = [h.name for h in self.hosts]
        seq = 0
        next_at = time.monotonic()
        while not self.stopping.is_set():
            seq += 1
            with self.send_lock:
                self._round(names, seq)
            next_at += self.pace
            self.stopping.wait(max(0.0, next_at - time.monotonic()))

    def _round(self, names, seq):
        """One round: each host sends on one of its wires (in turn) to
        everyone, to the next host in turn, and to everyone from its forged
        address."""
        for i, h in enumerate(self.hosts):
            own = [s for s, hh, _ in self.socks if hh is h]
            s = own[seq % len(own)]
            target = self.by_name[names[(i + 1 + seq % max(1, len(names) - 1)) % len(names)]]
            for dst, src, kind in ((b"\xff" * 6, h.mac, ord("B")), (target.mac, h.mac, ord("U")),
                                   (b"\xff" * 6, h.spoof, ord("S"))):
                try:
                    s.send(self._frame(dst, src, h.name, kind, seq))
                    self.sent += 1
                except OSError:
                    pass

    def _read(self, s, h, port):
        while True:
            try:
                data, addr = s.recvfrom(2048)
            except OSError:  # nothing more queued (or the wire went)
                return
            if addr[2] == PACKET_OUTGOING or len(data) < 47 or data[12:14] != struct.pack("!H", PROBE_TYPE):
                continue
            if data[14:18] != MAGIC:
                continue
            sender, kind, seq, sent = struct.unpack("!16sBId", data[18:47])
            rec = (time.time(), h.name, port, sender.rstrip(b"\0").decode(), chr(kind), seq, mac_text(data[6:12]),
                   sent)
            with self.lock:
                self.records.append(rec)

    def _drain(self):
        for s, h, p in self.socks:
            self._read(s, h, p)

    def _receive(self):
        fds = {s.fileno(): (s, h, p) for s, h, p in self.socks}
        poller = select.poll()
        for fd in fds:
            poller.register(fd, select.POLLIN)
        while not self.stopping.is_set():
            for fd, _ in poller.poll(100):
                self._read(*fds[fd])


class Settings:
    """What the switch holds. ports: user port -> dict with "pvid" (the
    port's only VLAN, untagged), "dot1x" (802.1X enabled on it), "guard"
    (MAC guard), "lock" (port security: None, "static" or "dynamic"),
    "secure" (its port-security addresses), "edge" (a spanning-tree edge
    port), "down" (administratively down). dot1x_on: 802.1X switched on for
    the switch. guard_entries:
    MAC guard's secure addresses as (mac, vid, user port). lags: sets of
    user ports. stp: None, "rstp" or "mstp"."""

    def __init__(self, ports, dot1x_on=False, guard_entries=(), lags=(), stp=None):
        self.ports = ports
        self.dot1x_on = dot1x_on
        self.guard_entries = set(guard_entries)
        self.lags = [set(l) for l in lags]
        self.stp = stp

    def copy(self):
        return Settings({p: dict(v, secure=set(v["secure"])) for p, v in self.ports.items()}, self.dot1x_on,
                        self.guard_entries, self.lags, self.stp)

    def lag_of(self, port):
        for l in self.lags:
            if port in l:
                return l
        return {port}

    def controlled(self, port):
        """802.1X holds the port: it passes only EAPOL (no supplicant here
        ever authenticates)."""
        return self.dot1x_on and self.ports[port]["dot1x"]

    def source_ok(self, port, mac):
        """Whether the port takes frames from this source: a guarded or
        statically locked port only from its secure addresses."""
        p = self.ports[port]
        if not p["guard"] and p["lock"] != "static":
            return True
        return mac in p["secure"] or (mac, p["pvid"], port) in self.guard_entries

    def forbids(self, src_port, mac, dst_port):
        """What forbids a frame from mac, coming in on src_port, to leave by
        dst_port ("trunk", "down", "VLAN", "802.1X", "spanning tree",
        "source"); None when nothing does."""
        if self.lag_of(src_port) == self.lag_of(dst_port):
            return "trunk"
        if self.ports[src_port].get("down") or self.ports[dst_port].get("down"):
            return "down"
        if self.ports[src_port]["pvid"] != self.ports[dst_port]["pvid"]:
            return "VLAN"
        if self.controlled(src_port) or self.controlled(dst_port):
            return "802.1X"
        if self.stp and not (self.ports[src_port]["edge"] and self.ports[dst_port]["edge"]):
            return "spanning tree"
        return None if self.source_ok(src_port, mac) else "source"

    def passes(self, src_port, mac, dst_port):
        return self.forbids(src_port, mac, dst_port) is None


def crossings(records, settings, hosts):
    """The probes that crossed where the settings forbid: (why, record)."""
    return judged(records, [(float("-inf"), float("-inf"), settings)], hosts)


def judged(records, timeline, hosts):
    """The probes that crossed where the settings in force forbid, over a
    run whose settings change: timeline lists (began, ended, settings) of
    each change, the first with the settings from the start (began and
    ended -inf). A probe is judged by every settings in force from when it
    was sent (the old and the new ones while a change is under way) to when
    it arrived, and is counted only when all of them forbid it."""
    by_name = {h.name: h for h in hosts}
    out = []
    copies = {}
    for r in records:
        received, receiver, in_port, sender, kind, seq, src, sent = r
        key = (receiver, sender, kind, seq)
        copies[key] = copies.get(key, 0) + 1
        if receiver == sender:
            out.append(("came back to its sender", r))
            continue
        if copies[key] == 2:
            out.append(("arrived twice", r))
            continue
        lo = max(k for k, (_, ended, _) in enumerate(timeline) if ended <= sent or k == 0)
        hi = max(k for k, (began, _, _) in enumerate(timeline) if began < received or k == 0)
        why = [s.forbids(p, src, in_port) for _, _, s in timeline[lo:hi + 1] for p in by_name[sender].ports]
        if all(why):
            out.append((f"crossed what the settings forbid ({why[-1]})", r))
    return out
