"""No frame crosses what the switch's settings forbid, from the first frame
of a start and through every change, with hosts that send from before the
switch starts (port_rules.Probe) and judge every frame that arrives from
the settings alone (port_rules.Settings).

A seeded generator makes a configuration (VLANs and PVIDs, 802.1X on some
ports, MAC guard and port security, a static trunk to a host on two ports,
spanning tree on or off), sets it on the console and the web pages and
saves it; the switch is then started several times, each start watched
from before the process exists until every frame the settings allow
arrives. At run time 802.1X, MAC guard and port security are switched on
and off on the same ports in a seeded random order through the console,
the web pages and SNMP (a port's administrative state, a restart): whenever
no change is under way no frame crosses what the settings in force forbid,
and after each change every frame they allow arrives. Two switches joined
by three links, spanning tree saved on, never loop at their start. The
seed is printed; PORT_RULES_SEED replays one."""

import os
import random
import time
from types import SimpleNamespace

import pytest

from conftest import BOOT_DONE, FACTORY_ADDRESS, Host, LabNet, run, wait_until
from port_rules import Probe, ProbeHost, Settings, crossings, judged, mac_bytes
from test_snmp_agent import COMMUNITY, wait_answering
from test_snmp_dot1q import NsAgent
from test_vlan import TOP, configure, enter
from test_web_login import Browser

SINGLE = (1, 2, 3, 4, 5, 6, 7, 8)
LAG = (11, 12)
VLANS = (10, 20, 30)
# Starts per saved configuration and changes per run; bench/port_rules
# runs more.
STARTS = int(os.environ.get("PORT_RULES_STARTS", "3"))
RADIUS = "radius-server ip 192.0.2.50 udpport 1812 key s3cret"
IF_ADMIN = "1.3.6.1.2.1.2.2.1.7"
PROBE_RESET = "1.3.6.1.2.1.16.19.5.0"  # probeResetControl: warmBoot(2) restarts


def own_mac(p):
    return "02:a1:00:00:00:%02x" % p


def spoof_mac(p):
    return "02:5f:00:00:00:%02x" % p


def seed_of():
    seed = int(os.environ.get("PORT_RULES_SEED", random.randrange(1 << 32)))
    print(f"seed {seed} (PORT_RULES_SEED={seed} replays it)")
    return seed


def port_list(ports):
    return ",".join(str(p) for p in sorted(ports))


def port(pvid=1, dot1x=False, guard=False, lock=None, limit=0, secure=(), edge=False):
    return {"pvid": pvid, "dot1x": dot1x, "guard": guard, "lock": lock, "limit": limit, "secure": set(secure),
            "edge": edge}


class Wiring:
    """The hosts: one on each port of SINGLE; on LAG one host with a wire to
    each port when trunked, else a host on each. Every host sends from its
    own address (own_mac) and forges spoof_mac."""

    def __init__(self, lab, trunked):
        self.lab = lab
        self.made = []
        self.wires = []  # (user port, switch-side interface)
        self.probe_hosts = []
        for p in SINGLE + (() if trunked else LAG):
            self._host(p, [p])
        if trunked:
            self._host(LAG[0], list(LAG))

    def _host(self, p, ports):
        h = Host(f"r{p}")
        self.made.append(h)
        ends = [SimpleNamespace(ns=h.ns, sw_if=h.sw_if, host_if=h.host_if, exec=h.exec)]
        for extra in ports[1:]:
            tag = f"{extra}{h.ns[-6:]}"
            sw_if, host_if = f"s{tag}", f"h{tag}"
            run(["ip", "link", "add", sw_if, "type", "veth", "peer", "name", host_if])
            run(["ip", "link", "set", host_if, "netns", h.ns])
            run(["ip", "link", "set", sw_if, "up"])
            h.exec(["ip", "link", "set", host_if, "up"])
            h.exec(["sysctl", "-q", "-w", f"net.ipv6.conf.{host_if}.disable_ipv6=1"], check=False)
            run(["sysctl", "-q", "-w", f"net.ipv6.conf.{sw_if}.disable_ipv6=1"], check=False)
            ends.append(SimpleNamespace(ns=h.ns, sw_if=sw_if, host_if=host_if, exec=h.exec))
        for q, end in zip(ports, ends):
            h.exec(["ip", "link", "set", end.host_if, "address", own_mac(p)])
            self.lab.plug(end)
            self.wires.append((q, end.sw_if))
        self.probe_hosts.append(ProbeHost(f"h{p}", mac_bytes(own_mac(p)), mac_bytes(spoof_mac(p)),
                                          [(end.ns, end.host_if, q) for q, end in zip(ports, ends)]))

    def destroy(self):
        for h in self.made:
            h.destroy()


@pytest.fixture
def lab():
    made = []

    def make():
        lab = LabNet()
        made.append(lab)
        return lab

    yield make
    for lab in made:
        lab.destroy()


@pytest.fixture
def wiring():
    made = []

    def make(lab, trunked):
        w = Wiring(lab, trunked)
        made.append(w)
        return w

    yield make
    for w in made:
        w.destroy()


def web(lab_ns):
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=lab_ns)
    status, _, _ = wait_until(b.login, lambda r: r[0].endswith("302 Found"), 30, 0.5, "a web login")
    return b


def page(b, path, data):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, status)
    assert "Tentar Novamente" not in body, (path, data, body[-400:])
    return body


def ppbm(ports, n=26):
    return "".join("1" if p in ports else "0" for p in range(1, n + 1))


def checked(text):
    assert "Warning" not in text and "Error" not in text and "Invalid" not in text, text
    return text


# ---- a saved configuration -------------------------------------------------------------

def generate(rng):
    vlans = sorted(rng.sample(VLANS, rng.randint(1, len(VLANS))))
    stp = rng.choice([None, None, "rstp", "mstp"])
    trunked = rng.random() < 0.7
    ports = {}
    for p in SINGLE:
        lock = rng.choice([None, None, "static", "dynamic"])
        ports[p] = port(pvid=rng.choice([1] + vlans), dot1x=rng.random() < 0.3, guard=rng.random() < 0.3, lock=lock,
                        limit=rng.randint(2, 24) if lock == "dynamic" else 0,
                        secure={own_mac(p)} if lock and rng.random() < 0.6 else (),
                        edge=stp == "rstp" and rng.random() < 0.5)
    lag_edge = stp == "rstp" and rng.random() < 0.5
    for p in LAG:
        ports[p] = port(edge=lag_edge)
    entries = {(spoof_mac(p), ports[p]["pvid"], p) for p in SINGLE if ports[p]["guard"] and rng.random() < 0.6}
    return Settings(ports, dot1x_on=rng.random() < 0.7, guard_entries=entries, lags=[LAG] if trunked else [],
                    stp=stp), vlans


def apply_saved(sw, lab_ns, s, vlans):
    """Sets the configuration on the console and the web pages and saves it."""
    b = web(lab_ns)
    if s.lags:
        body = page(b, "/trunk.cgi", "trunk_criteria=1&tgmember1=%d, %d, 0, 0&tgmember2=0, 0, 0, 0&"
                    "tgmember3=0, 0, 0, 0" % LAG)
        assert "var MEMBROS = [[%d,%d,0,0]" % LAG in body, body
    lines = [f"vlan add number {v}" for v in vlans]
    for v in vlans:
        members = [p for p in SINGLE if s.ports[p]["pvid"] == v]
        if members:
            lines += [f"vlan port ports port-configure {v} untagged {port_list(members)}",
                      f"vlan port ports pvid {v} {port_list(members)}"]
    moved = [p for p in SINGLE if s.ports[p]["pvid"] != 1]
    if moved:
        lines.append("vlan port ports port-configure 1 exclude " + port_list(moved))
    lines += [RADIUS, "dot1x enable"]
    if any(s.ports[p]["dot1x"] for p in SINGLE):
        lines.append("dot1x port-control enable port " + port_list(p for p in SINGLE if s.ports[p]["dot1x"]))
    if not s.dot1x_on:
        lines.append("dot1x disable")
    for p in SINGLE:
        lock = s.ports[p]["lock"]
        if lock:
            mode = "static" if lock == "static" else f"dynamic max-entries {s.ports[p]['limit']}"
            lines += [f"interface {p}", f"port-security lock-mode {mode}"]
            lines += ["port-security add " + mac.replace(":", "-") for mac in sorted(s.ports[p]["secure"])]
            lines.append("exit")
    if s.stp:
        lines.append("spanning-tree forceversion " + ("8021w" if s.stp == "rstp" else "8021s"))
        if s.stp == "rstp":
            # No port forwards by the timers while the starts are watched.
            lines += ["spanning-tree forward-time 30", "spanning-tree max-age 40"]
            edges = [p for p in s.ports if s.ports[p]["edge"]]
            if edges:
                lines.append("spanning-tree port edge enable ports " + port_list(edges))
    checked(configure(sw, lines))
    guarded = {p for p in SINGLE if s.ports[p]["guard"]}
    if guarded or s.guard_entries:
        page(b, "/macguard_mode.cgi", "val=1")
        page(b, "/macguard_ports.cgi", "ppbm=" + ppbm(guarded))
        for mac, vid, p in sorted(s.guard_entries):
            page(b, "/secmacadd.cgi", "mac=%s&vid=%d&port=%d" % (mac.replace(":", "-"), vid, p))
    b.close()
    sw.command("save", prompt=TOP)


def allowed(s, hosts):
    """The (receiver, sender, kind) the settings let through: broadcasts
    from each host's own and forged addresses."""
    out = set()
    for snd in hosts:
        for rcv in hosts:
            if rcv is snd:
                continue
            for kind, mac in (("B", snd.mac), ("S", snd.spoof)):
                text = ":".join("%02x" % x for x in mac)
                if any(s.passes(a, text, b) for a in snd.ports for b in rcv.ports):
                    out.add((rcv.name, snd.name, kind))
    return out


def arrived(probe, since, want):
    """What of want has not arrived among the probes sent since then."""
    got = {(r[1], r[3], r[4]) for r in probe.since(since)}
    return want - got


def rx_count(sw):
    """port -> the frames the switch has taken in on it."""
    def count(p):
        ok, lines = sw.ctl(f"counters {p}")
        assert ok, lines
        return next(int(l.split()[1]) for l in lines if l.startswith("snmpEtherStatsRxPkts "))
    return count


def start(switch_factory, lab_ns, w, **kw):
    return switch_factory(ports=w.wires, extra_args=["--netns", lab_ns], **kw)


def report(label, probe, bad, t0):
    """Prints the counts, what broke by kind (with the times, from t0, it was
    seen first and last) and the first frames."""
    print(f"{label}: {probe.sent} probes sent, {len(probe.records)} arrived, {len(bad)} crossed what the settings "
          "forbid")
    kinds = {}
    for why, r in bad:
        kinds.setdefault(why, []).append(r[0] - t0)
    for why, times in sorted(kinds.items()):
        print(f"  {why}: {len(times)} frames, from {min(times):.3f} s to {max(times):.3f} s")
    for why, r in bad[:5]:
        print(f"  {why}: {r[3]} -> {r[1]} (port {r[2]}) kind {r[4]} #{r[5]} from {r[6]} at {r[0] - t0:.3f} s")


def test_what_the_saved_settings_forbid_never_crosses_from_the_first_frame(switch_factory, lab, wiring):
    seed = seed_of()
    rng = random.Random(seed)
    s, vlans = generate(rng)
    print("settings:", {p: {k: v for k, v in s.ports[p].items() if v} for p in sorted(s.ports)}, "802.1X",
          s.dot1x_on, "guard", sorted(s.guard_entries), "trunk", s.lags, "stp", s.stp)
    net = lab()
    w = wiring(net, bool(s.lags))
    sw = start(switch_factory, net.ns, w)
    enter(sw)
    apply_saved(sw, net.ns, s, vlans)
    assert sw.stop() == 0
    want = allowed(s, w.probe_hosts)
    used = [p for p, _ in w.wires]
    broken = []
    for n in range(STARTS):
        probe = Probe(w.probe_hosts).start()
        t0 = time.time()
        sw = start(switch_factory, net.ns, w, boot=False)
        sw.wait_for(BOOT_DONE, 120)
        # Every frame the settings allow comes through once they are in, and
        # every frame sent so far has been through the switch.
        wait_until(lambda: arrived(probe, 0, want), lambda missing: not missing, 60, 0.2,
                   "every frame the settings allow")
        probe.barrier(rx_count(sw), used)
        probe.stop()
        assert sw.stop() == 0
        bad = crossings(probe.records, s, w.probe_hosts)
        report(f"start {n + 1}", probe, bad, t0)
        broken += bad
    assert not broken, f"seed {seed}: {len(broken)} frames crossed what the saved settings forbid"


# ---- changes at run time ------------------------------------------------------------------

RUN_PORTS = (1, 2, 3, 4, 5, 6)
TARGETS = (3, 4)  # where 802.1X, MAC guard and port security come and go
STEPS = int(os.environ.get("PORT_RULES_STEPS", "16"))


class Operator:
    """The switch's operator in lab mode: the console, the web pages and
    SNMP (from the switch's own namespace, to its management address), and
    what the settings are after each change."""

    def __init__(self, switch_factory, net, w):
        self.switch_factory = switch_factory
        self.net = net
        self.w = w
        self.s = Settings({p: port() for p in RUN_PORTS})
        self.boot()
        # SNMP from the switch's own namespace comes from its own address.
        checked(self.lines(RADIUS, "snmp functionality enable", "snmp group add grw version 2 access rw",
                           "snmp user add mgr group grw version 2",
                           f"snmp community add {COMMUNITY} group grw mgmt-ip {FACTORY_ADDRESS}"))
        self.agent = NsAgent(self.sw, SimpleNamespace(ns=net.ns))
        wait_answering(self.agent)

    def boot(self):
        self.sw = start(self.switch_factory, self.net.ns, self.w, boot=False)
        self.sw.wait_for(BOOT_DONE, 120)
        enter(self.sw)
        self.web = web(self.net.ns)

    def lines(self, *lines):
        return configure(self.sw, lines)

    # Each change returns the settings it leaves (a copy).

    def cli_dot1x(self, rng):
        s = self.s.copy()
        s.dot1x_on = rng.random() < 0.6
        checked(self.lines("dot1x enable" if s.dot1x_on else "dot1x disable"))
        if not s.dot1x_on:
            # The command's disable also disables 802.1X on every port.
            for p in s.ports:
                s.ports[p]["dot1x"] = False
        return s

    def cli_dot1x_port(self, rng):
        s = self.s.copy()
        p, on = rng.choice(TARGETS), rng.random() < 0.6
        out = self.lines(f"dot1x port-control {'enable' if on else 'disable'} port {p}")
        if s.dot1x_on:
            checked(out)
            s.ports[p]["dot1x"] = on
        else:
            assert "The dot1x is disabled!" in out, out
        return s

    def web_dot1x(self, rng):
        s = self.s.copy()
        s.dot1x_on = rng.random() < 0.6
        if s.dot1x_on:
            for p in TARGETS:
                s.ports[p]["dot1x"] = rng.random() < 0.6
            values = "".join("1" if p in s.ports and s.ports[p]["dot1x"] else "0" for p in range(1, 27))
            page(self.web, "/dot1xp.cgi", f"values={values}&allens=1")
        else:
            page(self.web, "/dot1xp.cgi", "allens=0")
        return s

    def web_guard_mode(self, rng):
        s = self.s.copy()
        if rng.random() < 0.7:
            page(self.web, "/macguard_mode.cgi", "val=1")
        else:
            page(self.web, "/macguard_mode.cgi", "val=0")
            for p in s.ports:
                s.ports[p]["guard"] = False
            s.guard_entries = set()
        return s

    def web_guard_ports(self, rng):
        s = self.s.copy()
        for p in TARGETS:
            guard = rng.random() < 0.5
            if guard and not s.ports[p]["guard"]:
                # Guarding a port takes its secure addresses away.
                s.guard_entries = {e for e in s.guard_entries if e[2] != p}
            s.ports[p]["guard"] = guard
        page(self.web, "/macguard_ports.cgi", "ppbm=" + ppbm({p for p in s.ports if s.ports[p]["guard"]}))
        return s

    def web_guard_address(self, rng):
        s = self.s.copy()
        p = rng.choice(TARGETS)
        entry = (spoof_mac(p), 1, p)
        mac = spoof_mac(p).replace(":", "-")
        if entry in s.guard_entries:
            status, _, body = self.web.request(f"/secmacdel.cgi?mac={mac}&vid=1")
            assert status.endswith("200 OK") and "Tentar Novamente" not in body, (status, body[-400:])
            s.guard_entries = s.guard_entries - {entry}
        else:
            page(self.web, "/secmacadd.cgi", f"mac={mac}&vid=1&port={p}")
            s.guard_entries = s.guard_entries | {entry}
        return s

    def cli_lock(self, rng):
        s = self.s.copy()
        p = rng.choice(TARGETS)
        lock = rng.choice([None, "static", "dynamic"])
        mode = {None: "none", "static": "static", "dynamic": "dynamic max-entries 8"}[lock]
        checked(self.lines(f"interface {p}", f"port-security lock-mode {mode}", "exit"))
        s.ports[p]["lock"] = lock
        return s

    def web_lock(self, rng):
        s = self.s.copy()
        p = rng.choice(TARGETS)
        lock = rng.choice([None, "static", "dynamic"])
        form = {None: "staticaccept=0", "static": "staticaccept=1", "dynamic": "staticaccept=2&sanum=8"}[lock]
        page(self.web, "/port_security.cgi", f"port={p}&{form}&save=Salvar+Altera%E7%F5es")
        s.ports[p]["lock"] = lock
        return s

    def cli_lock_address(self, rng):
        s = self.s.copy()
        p = rng.choice(TARGETS)
        mac = own_mac(p)
        if mac in s.ports[p]["secure"]:
            checked(self.lines(f"interface {p}", f"port-security delete {mac}", "exit"))
            s.ports[p]["secure"] = set()
        else:
            checked(self.lines(f"interface {p}", f"port-security add {mac}", "exit"))
            s.ports[p]["secure"] = {mac}
        return s

    def snmp_admin(self, rng):
        s = self.s.copy()
        p = rng.choice(TARGETS)
        s.ports[p]["down"] = not s.ports[p].get("down", False)
        rc, out = self.agent.set(f"{IF_ADMIN}.{p}", "i", "2" if s.ports[p]["down"] else "1")
        assert rc == 0, out
        return s

    def snmp_restart(self, rng):
        """Saves, and restarts through SNMP: the settings stay."""
        self.sw.command("save", prompt=TOP)
        rc, out = self.agent.set(PROBE_RESET, "i", "2")
        assert rc == 0, out
        assert self.sw.exit_code(60) == 3
        self.web.close()
        self.boot()
        self.agent = NsAgent(self.sw, SimpleNamespace(ns=self.net.ns))
        wait_answering(self.agent)
        return self.s.copy()


CHANGES = ["cli_dot1x", "cli_dot1x_port", "cli_dot1x_port", "web_dot1x", "web_guard_mode", "web_guard_ports",
           "web_guard_ports", "web_guard_address", "cli_lock", "web_lock", "cli_lock_address", "snmp_admin"]


def test_8021x_mac_guard_and_port_security_in_any_order_through_every_front_end(switch_factory, lab, wiring):
    seed = seed_of()
    rng = random.Random(seed)
    net = lab()
    w = wiring(net, False)
    hosts = [h for h in w.probe_hosts if h.ports[0] in RUN_PORTS]
    op = Operator(switch_factory, net, w)
    probe = Probe(hosts).start()
    timeline = [(float("-inf"), float("-inf"), op.s)]
    restart_at = rng.randrange(STEPS // 2, STEPS)
    done = []
    for step in range(STEPS):
        name = "snmp_restart" if step == restart_at else rng.choice(CHANGES)
        began = time.time()
        s = getattr(op, name)(rng)
        ended = time.time()
        op.s = s
        timeline.append((began, ended, s))
        done.append(name)
        want = allowed(s, hosts)
        wait_until(lambda: arrived(probe, ended, want), lambda missing: not missing, 60, 0.2,
                   f"every frame the settings allow after step {step + 1} ({name})")
    probe.barrier(rx_count(op.sw), [p for p in RUN_PORTS if not op.s.ports[p].get("down")])
    probe.stop()
    bad = judged(probe.records, timeline, hosts)
    print("changes:", ", ".join(f"{n} {b - timeline[1][0]:.3f}-{e - timeline[1][0]:.3f} s"
                                for n, (b, e, _) in zip(done, timeline[1:])))
    report("run", probe, bad, timeline[1][0])
    assert not bad, f"seed {seed}: {len(bad)} frames crossed what the settings in force forbid"


# ---- a redundant network ------------------------------------------------------------------

LINKS = (1, 2, 3)


def test_two_switches_on_three_links_never_loop_from_their_start(switch_factory, lab, tmp_path):
    """Switches A and B, joined by three links, each with a host on port 5
    (an edge port); RSTP saved on at both, B the root. Both start at once,
    then A restarts while B runs (and forwards on all three links): no
    broadcast ever reaches a host twice or comes back to its sender, and the
    hosts hear each other once the tree is up."""
    nets = {"A": lab(), "B": lab()}
    hosts = {}
    for name, net in nets.items():
        h = Host(f"l{name}")
        hosts[name] = h
        h.exec(["ip", "link", "set", h.host_if, "address", own_mac(5 if name == "A" else 105)])
        net.plug(h)
    try:
        links = []
        for p in LINKS:
            a, b = f"l{p}a{nets['A'].ns[-6:]}", f"l{p}b{nets['A'].ns[-6:]}"
            run(["ip", "link", "add", a, "type", "veth", "peer", "name", b])
            for end, net in ((a, nets["A"]), (b, nets["B"])):
                run(["ip", "link", "set", end, "netns", net.ns])
                net.exec(["ip", "link", "set", end, "up"])
                net.exec(["sysctl", "-q", "-w", f"net.ipv6.conf.{end}.disable_ipv6=1"], check=False)
            links.append((p, a, b))
        wires = {"A": [(5, hosts["A"].sw_if)] + [(p, a) for p, a, _ in links],
                 "B": [(5, hosts["B"].sw_if)] + [(p, b) for p, _, b in links]}
        states = {}
        for name, net in nets.items():
            # Set up without the links: the factory settings run no spanning tree.
            sw = switch_factory(state=str(tmp_path / name), ports=wires[name][:1], extra_args=["--netns", net.ns])
            states[name] = sw.state_dir
            enter(sw)
            # B is the root: all its links to A forward.
            lines = ["spanning-tree forceversion 8021w", "spanning-tree port edge enable ports 5"]
            checked(configure(sw, lines + (["spanning-tree priority 4096"] if name == "B" else [])))
            sw.command("save", prompt=TOP)
            assert sw.stop() == 0
        probe_hosts = [ProbeHost("hA", mac_bytes(own_mac(5)), mac_bytes(spoof_mac(5)), [(hosts["A"].ns,
                                                                                          hosts["A"].host_if, 5)]),
                       ProbeHost("hB", mac_bytes(own_mac(105)), mac_bytes(spoof_mac(105)),
                                 [(hosts["B"].ns, hosts["B"].host_if, 105)])]
        settings = Settings({5: port(), 105: port()})
        want = allowed(settings, probe_hosts)
        probe = Probe(probe_hosts).start()
        t0 = time.time()

        def boot(name):
            return switch_factory(state=states[name], ports=wires[name], extra_args=["--netns", nets[name].ns],
                                  boot=False)

        sws = {name: boot(name) for name in nets}
        for sw in sws.values():
            sw.wait_for(BOOT_DONE, 120)
        mark = time.time()
        wait_until(lambda: arrived(probe, mark, want), lambda missing: not missing, 60, 0.2,
                   "the hosts hearing each other")
        assert sws["A"].stop() == 0
        sws["A"] = boot("A")
        sws["A"].wait_for(BOOT_DONE, 120)
        mark = time.time()
        wait_until(lambda: arrived(probe, mark, want), lambda missing: not missing, 60, 0.2,
                   "the hosts hearing each other after A's restart")
        counts = {5: rx_count(sws["A"]), 105: lambda p: rx_count(sws["B"])(5)}
        probe.barrier(lambda p: counts[p](p), [5, 105])
        probe.stop()
        bad = crossings(probe.records, settings, probe_hosts)
        report("two switches", probe, bad, t0)
        assert not bad, f"{len(bad)} frames looped"
    finally:
        for h in hosts.values():
            h.destroy()
