"""A restore is all or nothing. The per-line test is generated from a full
backup: for each of its lines, the backup with that line broken is restored
through the web page and must leave the running configuration, an SNMP walk
and the NVRAM exactly as they were, while the log names the line; the
unbroken backup restored onto a factory switch reproduces the source switch,
walk and all. An older backup restored onto a changed switch takes back the
SNMP access added since. Generated VLAN and LAG configurations each restore
onto a factory switch."""

import difflib
import os
import pathlib
import random
import re
import subprocess
import time
import warnings

import pytest

from conftest import binary_item_text, nvram_path, read_nvram, wait_until, write_nvram
from test_backup_text import snmp
from test_web_pvlan import pvlan_record
from test_settings_kept import ANSWERS, CASES_RSTP, LEFT_OUT, diff, type_cases
from test_vlan import TOP, configure, enter
from test_web_config import upload
from test_web_login import Browser, web_base

WALK_ROOT = ".1.3.6.1"


def walk(sw, community="private"):
    r = subprocess.run(["snmpbulkwalk", "-v2c", "-c", community, "-On", "-Cr50", "-t", "5", "-r", "1",
                        f"127.0.0.1:{161 + sw.port_offset}", WALK_ROOT],
                       capture_output=True, text=True, env={"MIBS": ""}, timeout=600)
    assert r.returncode == 0 and r.stdout.count("\n") > 1000, r.stdout[-300:] + r.stderr
    return r.stdout


def nvram_bytes(sw):
    with open(nvram_path(sw.state_dir), "rb") as f:
        return f.read()


# Every command group of the settings test, with the settings it gives every
# port given to a few (each port's block would repeat them 26 times), the
# management access list left out (it would shut out this test's web and
# SNMP clients on loopback), and a LAG that leaves VLAN 1 for VLAN 60.
SKIPPED = ("network protocol dhcp", "mgmt-accesslist", "port-all", "vlan port all port-configure 30")
FULL = [c for c in CASES_RSTP if not any(k in c for k in SKIPPED)]
FULL[FULL.index("vlan ingress drop"):0] = ["vlan port ports port-configure 30 tagged 1-4,11-12"]
FULL += [
    "interface 3: vlan pvid 30", "interface 2: speed 10fd",
    "interface 2: flow-control enable", "interface 2: rate-limit egress 2048",
    "interface 13: storm-control all-cast 1024", "interface 2: storm-control broadcast 1024",
    "vlan add number 60", "vlan lag vlan 60 tagged lags lag1", "vlan lag vlan 1 exclude lags lag1",
    "network parms 10.0.0.77 255.255.255.0 10.0.0.1",
]


# What moves on its own: counters and times.
VOLATILE = re.compile(r"^(\S+ = (Counter32|Counter64|Timeticks): "
                      r"|\.1\.3\.6\.1\.2\.1\.6\.9\.0 = "  # tcpCurrEstab: the test's own web connections
                      r"|\.1\.3\.6\.1\.6\.3\.10\.2\.1\.3\.0 = )")  # snmpEngineTime


def steady_walk(sw):
    """The walk without its counters and times, nor the advertisement of a
    port that does not auto-negotiate: with auto-negotiation off it is no
    setting, and the chip keeps whatever the commands last left there."""
    lines = [line for line in walk(sw).splitlines() if not VOLATILE.match(line)]
    forced = {m.group(1) for m in (re.match(r"\.1\.3\.6\.1\.2\.1\.26\.5\.1\.1\.1\.(\S+) = INTEGER: 2$", line)
                                   for line in lines) if m}
    return [line for line in lines
            if not any(line.startswith(f".1.3.6.1.2.1.26.5.1.1.10.{port} = ") for port in forced)]


OWN_MAC = (re.compile(r"02 10 18( [0-9A-F]{2}){3}"), re.compile(r"\.2\.16\.24(\.\d+){3}\b"))


def same_switch(lines):
    """A walk with the switch's own addresses (each switch has its own MAC)
    written alike, to hold one switch's against another's."""
    return [OWN_MAC[1].sub(".2.16.24.x.x.x", OWN_MAC[0].sub("02 10 18 xx xx xx", line)) for line in lines]


def state(sw, b):
    """The running configuration (the web's backup of it), the walk and the
    NVRAM's bytes."""
    status, _, text = b.request("/switch.cfg")
    assert status.endswith("200 OK"), status
    return text.replace("\r\n", "\n"), steady_walk(sw), nvram_bytes(sw)


def command_lines(text):
    """The indexes of the lines that are commands (not "!" comments)."""
    return [i for i, line in enumerate(text.split("\n")) if line.strip() and not line.lstrip().startswith("!")]


def broken(text, i):
    lines = text.split("\n")
    indent = len(lines[i]) - len(lines[i].lstrip())
    lines[i] = lines[i][:indent] + "xyzzy " + lines[i][indent:]
    return "\n".join(lines)


def test_a_backup_with_any_line_broken_changes_nothing(switch_factory):
    """The settings test's full backup with lines broken in turn (a sample
    drawn from RESTORE_SEED, printed; RESTORE_ALL_LINES=1 breaks every one)."""
    seed = int(os.environ.get("RESTORE_SEED", random.randrange(1 << 32)))
    print(f"seed {seed} (RESTORE_SEED={seed} replays it)")
    sw = switch_factory()
    enter(sw)
    assert type_cases(sw, FULL) == []
    assert sw.command("save", prompt=TOP) == ""
    b = logged_in(sw)
    before = state(sw, b)
    text = before[0]
    lines = text.split("\n")
    for i in sampled_lines(text, random.Random(f"full/{seed}/lines")):
        restore(b, broken(text, i))
        # A line that others need brings their refusals too; the first is
        # named, by its first word (the tree took none of it).
        sw.wait_for(r"Restore settings: \d+ line\(s\) refused, settings kept " + re.escape(f"(line {i + 1}: xyzzy)"),
                    timeout=120)
        page = b.request("/admin_saveconf_k37.htm")[2]
        assert f"a primeira na linha {i + 1}: xyzzy (" in page and "anterior mantida" in page, (i, page[-600:])
        after = as_before(sw, b, before, f"line {i + 1} ({lines[i]})")
        assert after[0] == before[0], (i, lines[i], diff(before[0], after[0]))
        assert after[1] == before[1], (i, lines[i], "\n".join(difflib.unified_diff(before[1], after[1], lineterm="")))
        assert after[2] == before[2], (i, lines[i], "the NVRAM changed")
    b.close()


def as_before(sw, b, before, what, timeout=30):
    """The state once it is before again, or the last one read after timeout
    seconds. A state that came back only on a later read is no setting lost,
    but the put-back is complete by its log line: that goes to the run's
    warnings summary, with what differed at first."""
    deadline = time.time() + timeout
    first = None
    while True:
        after = state(sw, b)
        if after == before or time.time() > deadline:
            if first is not None and after == before:
                parts = [name for name, x, y in zip(("running text", "walk", "NVRAM"), before, first) if x != y]
                warnings.warn(f"{what}: the state was as before only on a later read; at first the {', '.join(parts)} "
                              f"differed")
            return after
        first = first if first is not None else after
        time.sleep(1)


def restore(b, text):
    status, body = upload(b, "/restore.cgi", text.encode("latin-1"))
    assert status.endswith("200 OK"), body


def logged_in(sw):
    b = Browser(web_base(sw))
    wait_until(lambda: b.login()[0], lambda s: s.endswith("302 Found"), 60, 0.5, "the web login")
    return b


def wait_taken(sw, b, text, what):
    """Waits for the restore of text to be taken: the page says so and the
    running configuration is text (but for its "! left out" lines)."""
    wait_until(lambda: b.request("/admin_saveconf_k37.htm")[2], lambda page: "Configura\xe7\xe3o restaurada e salva" in page,
               120, 0.5, f"{what}: the restore taken")
    expected = LEFT_OUT.sub("", text)
    shown = state(sw, b)[0]
    assert LEFT_OUT.sub("", shown) == expected, f"{what}:\n{diff(expected, shown)}"


def onto_factory(switch_factory, tmp_path, text, source_walk, what):
    """A factory switch that took text; its walk must be source_walk."""
    other = tmp_path / "factory"
    other.mkdir()
    fresh = switch_factory(state=str(other))
    b = logged_in(fresh)
    restore(b, text)
    wait_taken(fresh, b, text, what)
    b.close()
    source_walk, restored_walk = same_switch(source_walk), same_switch(steady_walk(fresh))
    assert restored_walk == source_walk, "\n".join(difflib.unified_diff(source_walk, restored_walk, lineterm=""))
    return fresh


def test_the_unbroken_backup_reproduces_the_source_switch(switch_factory, tmp_path):
    sw = switch_factory()
    enter(sw)
    assert type_cases(sw, FULL) == []
    assert sw.command("save", prompt=TOP) == ""
    b = logged_in(sw)
    text, source_walk, _ = state(sw, b)
    b.close()
    fresh = onto_factory(switch_factory, tmp_path, text, source_walk, "onto a factory switch")
    # Saved as it runs: the restarted switch runs the same text.
    assert fresh.stop() == 0
    again = switch_factory(state=fresh.state_dir)
    b = logged_in(again)
    assert state(again, b)[0] == text
    b.close()


OLDER = ["vlan add number 10", "vlan port ports port-configure 10 untagged 3-4",
         "snmp group add rw version 2 access rw", "snmp user add rwu group rw version 2",
         "snmp community add private group rw mgmt-ip 0.0.0.0",
         "rmon event index 1 event_type 2 community private owner op desc kept"]
ADDED = ["vlan add number 20", "snmp group add rw2 version 2 access rw", "snmp user add rwu2 group rw2 version 2",
         "snmp community add newrw group rw2 mgmt-ip 0.0.0.0",
         "rmon event index 2 event_type 2 community newrw owner op desc added"]


def test_an_older_backup_takes_back_the_snmp_access_added_since(switch_factory):
    sw = switch_factory()
    enter(sw)
    assert "Warning" not in configure(sw, OLDER)
    b = logged_in(sw)
    older, older_walk, _ = state(sw, b)
    assert "Warning" not in configure(sw, ADDED)
    code, out = snmpget(sw, "newrw")
    assert code == 0, out
    restore(b, older)
    wait_taken(sw, b, older, "the older backup")
    code, out = snmpget(sw, "newrw")
    assert code != 0 and "Timeout" in out, out
    assert snmpget(sw, "private")[0] == 0
    now = state(sw, b)
    assert now[0] == older
    # Everything the backup held, SNMP rows and RMON events included, and no more.
    assert now[1] == older_walk, "\n".join(difflib.unified_diff(older_walk, now[1], lineterm=""))
    b.close()


def snmpget(sw, community):
    r = subprocess.run(["snmpget", "-v2c", "-c", community, "-On", "-t", "1", "-r", "0",
                        f"127.0.0.1:{161 + sw.port_offset}", "1.3.6.1.2.1.1.5.0"],
                       capture_output=True, text=True, env={"MIBS": ""}, timeout=60)
    return r.returncode, r.stdout + r.stderr


# The community the walks use; a factory switch has none.
SNMP_ACCESS = ["snmp group add rw version 2 access rw", "snmp user add rwu group rw version 2",
               "snmp community add private group rw mgmt-ip 0.0.0.0"]

# The backup of issue-style LAG exclusions: the LAG leaves VLAN 1 once it is
# in VLAN 60, its ports only through the LAG.
LAG_OUT_OF_VLAN1 = ["link-aggregation addport lag 1 port 14-15", "vlan add number 60",
                    "vlan lag vlan 60 tagged lags lag1", "vlan lag vlan 1 exclude lags lag1"]


def generated(seed):
    """A configuration of VLANs, LAGs, memberships, PVIDs, VLAN 1 exclusions
    and the management VLAN and address, drawn from seed; lines the switch
    refuses are simply not part of it."""
    rnd = random.Random(seed)
    vids = sorted(rnd.sample(range(2, 4095), rnd.randint(2, 6)))
    ports = list(range(1, 25))

    def some_ports():
        picked = sorted(rnd.sample(ports, rnd.randint(1, 5)))
        return ",".join(str(p) for p in picked)

    lines = [f"vlan add number {v}" for v in vids]
    lags = []
    for k in range(1, rnd.randint(1, 3) + 1):
        first = rnd.choice(range(1, 23))
        lines.append(f"link-aggregation addport lag {k} port {first}-{first + 1}")
        lags.append(k)
    for _ in range(rnd.randint(3, 8)):
        lines.append(f"vlan port ports port-configure {rnd.choice(vids)} {rnd.choice(['tagged', 'untagged'])} "
                     f"{some_ports()}")
    for k in lags:
        lines.append(f"vlan lag vlan {rnd.choice(vids)} {rnd.choice(['tagged', 'untagged'])} lags lag{k}")
    for _ in range(rnd.randint(1, 4)):
        lines.append(f"vlan port ports pvid {rnd.choice(vids)} {some_ports()}")
    lines.append(f"vlan port ports port-configure 1 exclude {some_ports()}")
    for k in lags:
        if rnd.random() < 0.7:
            lines.append(f"vlan lag vlan 1 exclude lags lag{k}")
    lines.append(f"network mgmt-vlan {rnd.choice(vids + [1])}")
    lines.append(f"network parms 192.0.2.{rnd.randint(2, 250)} 255.255.255.0 192.0.2.1")
    return lines


@pytest.mark.parametrize("seed", ["issue", 1, 2, 3, 4])
def test_every_configuration_taken_restores_onto_a_factory_switch(seed, switch_factory, tmp_path):
    sw = switch_factory()
    enter(sw)
    lines = LAG_OUT_OF_VLAN1 if seed == "issue" else generated(seed)
    assert "Warning" not in configure(sw, SNMP_ACCESS)
    out = configure(sw, lines)
    if seed == "issue":
        assert not ANSWERS.sub("", out).strip(), out
    b = logged_in(sw)
    text, source_walk, _ = state(sw, b)
    # Onto itself and onto a factory switch.
    restore(b, text)
    wait_taken(sw, b, text, "onto itself")
    b.close()
    onto_factory(switch_factory, tmp_path, text, source_walk,
                 f"configuration {seed} onto a factory switch:\n" + "\n".join(lines))


# Settings no line carries, made over SNMP: hello time 4 s, STP-compatible
# version, port 5's default priority 3, port 4 taking tagged frames only.
LEFT_OUT_SETS = ["1.3.6.1.2.1.17.2.13.0", "i", "400", "1.3.6.1.2.1.17.2.16.0", "i", "0",
                 "1.3.6.1.2.1.17.6.1.2.1.1.1.5", "i", "3", "1.3.6.1.2.1.17.7.1.4.5.1.2.4", "i", "2"]


# Lines broken before the command tree reaches their secret, and what of
# each the log and the page name.
BROKEN_SECRETS = [("usernam admin password Zq7secret1", "usernam"),
                  ("snmp communit add Zq7secret2 group rw mgmt-ip 0.0.0.0", "snmp"),
                  ("radius-server ip 192.0.2.1 udpport 1812 ky Zq7secret3", "radius-server ip 192.0.2.1 udpport"),
                  ("tacplus add server 192.0.2.1 priority 1 key Zq7secret4 port 49 timout 15",
                   "tacplus add server 192.0.2.1 priority 1 key")]


def test_a_broken_secret_line_is_named_without_its_secret(switch_factory):
    sw = switch_factory()
    enter(sw)
    b = logged_in(sw)
    for line, named in BROKEN_SECRETS:
        restore(b, f"!\nssh enable\n!\n{line}\n")
        sw.wait_for(re.escape(f"1 line(s) refused, settings kept (line 4: {named})"), timeout=60)
        console = sw.console.before + sw.console.after
        page = wait_until(lambda: b.request("/admin_saveconf_k37.htm")[2], lambda p: f"linha 4: {named} (" in p,
                          60, 0.5, "the restore's outcome")
        assert f"a primeira na linha 4: {named} (" in page, page[-600:]
        assert "Zq7" not in console and "Zq7" not in page, line
    # Nor in the event log kept in memory or on flash.
    sw.console.send("show logging memory-log\r")
    shown = ""
    while sw.console.expect([r"--- More <space> --\s+or \(q\)uit ---", re.escape(TOP)], timeout=30) == 0:
        shown += sw.console.before
        sw.console.send(" ")
    shown += sw.console.before
    assert "Restore settings" in shown and "Zq7" not in shown
    for path in pathlib.Path(sw.state_dir).rglob("*"):
        assert not path.is_file() or b"Zq7" not in path.read_bytes(), path
    b.close()


def test_a_refused_foreign_text_leaves_the_switch_as_it_was(switch_factory):
    """A text from another switch (another address, SNMP access, RMON
    events, a static address) with its last line refused: the address, the
    SNMP and RMON rows and the settings no line carries are as before."""
    sw = switch_factory()
    enter(sw)
    # The bridge hello time is set while RSTP runs.
    assert "Warning" not in configure(sw, SNMP_ACCESS + ["spanning-tree forceversion 8021w"])
    for at in range(0, len(LEFT_OUT_SETS), 3):
        code, out = snmp("snmpset", sw, *LEFT_OUT_SETS[at:at + 3])
        assert code == 0, out
    assert sw.command("save", prompt=TOP) == ""
    b = logged_in(sw)
    before = state(sw, b)
    foreign = "\n".join(["!", *OLDER[:2], *ADDED, "network parms 10.0.0.77 255.255.255.0 10.0.0.1",
                         "static-address add 00-10-18-00-00-77 vid 1 port 5", "xyzzy", ""])
    restore(b, foreign)
    sw.wait_for(re.escape(f"line(s) refused, settings kept (line {foreign.split(chr(10)).index('xyzzy') + 1}: xyzzy)"),
                timeout=60)
    after = state(sw, b)
    assert after[0] == before[0], diff(before[0], after[0])
    assert after[1] == before[1], "\n".join(difflib.unified_diff(before[1], after[1], lineterm=""))
    assert after[2] == before[2]
    assert snmpget(sw, "newrw")[0] != 0
    b.close()


# ---- generated backups: every item away from its factory value -------------------------------

ITEM_TABLE = pathlib.Path(__file__).resolve().parents[2] / "app" / "config_items.cpp"


def item_rows():
    """(name, carried) of each row of the firmware's item table: a carried
    item is put back to its factory default by a load, which the text's
    lines then set; a kept one no load touches."""
    rows = re.findall(r'\{"(\w+)", 0x[0-9a-fA-F]+, \w+, \w+, \w+, (kCarried|kKept)\}', ITEM_TABLE.read_text())
    assert len(rows) > 40, ITEM_TABLE
    return [(name, kind == "kCarried") for name, kind in rows]


# The rates a port's limit takes.
RATES = [64 * k for k in range(1, 29)] + [1024 * k for k in range(2, 101)]


def port_list(ports):
    return ",".join(str(p) for p in sorted(ports))


class Generated:
    """A configuration drawn from a seed: lines typed in the "configure"
    mode (the settings test's notation), forms posted on the web and SNMP
    SETs for what no line carries, and the NVRAM items to preset before
    the start."""

    def __init__(self, mode, seed):
        self.mode, self.seed = mode, seed
        self.rnd = random.Random(f"{mode}/{seed}")
        self.lines, self.forms, self.sets, self.nvram = [], [], [], {}
        self.free = self.rnd.sample(range(2, 25), 23)

    def ports(self, n):
        """n ports no other setting of the configuration takes."""
        return [self.free.pop() for _ in range(n)]

    def any_ports(self, n):
        """n ports whatever else they take."""
        return self.rnd.sample(range(1, 25), n)

    def typed(self, *lines):
        self.lines += lines


def spanning_tree_rstp(g, rnd):
    forward = rnd.randint(10, 30)
    age = rnd.choice([a for a in range(6, min(40, 2 * (forward - 1)) + 1) if a != 20])
    # A hello time the max age allows (it needs 2 * (hello + 1) at most).
    g.hello = rnd.choice([h for h in range(1, 11) if 2 * (h + 1) <= age])
    p = g.any_ports(4)
    g.typed("spanning-tree forceversion 8021w",
            f"spanning-tree max-age {age}" if age <= 20 else f"spanning-tree forward-time {forward}",
            f"spanning-tree forward-time {forward}" if age <= 20 else f"spanning-tree max-age {age}",
            f"spanning-tree priority {4096 * rnd.choice([0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 15])}",
            f"interface {p[0]}: spanning-tree cost {rnd.randint(1, 200000000)}",
            f"interface {p[1]}: spanning-tree priority {16 * rnd.choice([0, 1, 2, 3, 4, 5, 6, 7, 9])}",
            f"spanning-tree port edge enable ports {p[1]}",
            f"spanning-tree port force-p2plink {rnd.choice(['enable', 'disable'])} ports {p[2]}",
            f"spanning-tree port root-guard enable ports {p[3]}",
            f"interface {p[0]}: spanning-tree participation disable")


def spanning_tree_mstp(g, rnd, vids):
    forward = rnd.randint(16, 30)
    age = rnd.choice([a for a in range(6, min(40, 2 * (forward - 1)) + 1) if a != 20])
    msti = rnd.randint(1, 15)
    p = g.any_ports(3)
    g.typed("spanning-tree forceversion 8021s",
            f"spanning-tree configuration name r{rnd.randint(0, 9999)}",
            f"spanning-tree configuration revision {rnd.randint(1, 65535)}",
            f"spanning-tree max-hops {rnd.choice([h for h in range(6, 41) if h != 20])}",
            # The forward delay first: the max age it allows is checked against it.
            f"spanning-tree forward-time {forward}",
            f"spanning-tree max-age {age}",
            f"spanning-tree mst instance add vlan {vids[0]},{vids[1]} mstpid {msti}",
            f"spanning-tree mst bridgepri {msti} {4096 * rnd.randint(0, 15)}",
            f"spanning-tree mst bridgepri 0 {4096 * rnd.choice([0, 1, 2, 3, 4, 5, 6, 7, 9, 10])}",
            f"spanning-tree mst cost {msti} {rnd.randint(1, 200000000)} ports {p[0]}",
            f"spanning-tree mst priority {msti} {16 * rnd.choice([0, 1, 2, 3, 4, 5, 6, 7, 9])} ports {p[0]}",
            f"spanning-tree mst cost 0 {rnd.randint(1, 200000000)} ports {p[1]}",
            f"spanning-tree port edge enable ports {p[2]}",
            f"spanning-tree port force-p2plink disable ports {p[1]}",
            f"spanning-tree port migration-check enable ports {p[0]}")


def generated_backup(mode, seed):
    """Every item the text carries set away from its factory value with the
    spanning tree in mode ("rstp", "mstp"), values and ports drawn from seed;
    and, through SNMP and the web, settings no line carries."""
    g = Generated(mode, seed)
    rnd = g.rnd
    vids = sorted(rnd.sample(range(2, 4000), 3))
    host = lambda: f"192.0.2.{rnd.randint(2, 250)}"  # noqa: E731
    word = lambda n=6: "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rnd.randint(1, n)))  # noqa: E731
    # The access this test's clients need first: the walks' community, and
    # the management address list that lets loopback in.
    g.typed(*SNMP_ACCESS, "mgmt-accesslist ipaddr 127.0.0.1", f"mgmt-accesslist ipaddr {host()}",
            "mgmt-accesslist enable")
    g.typed(f"network sysinfo sysname {word(12)}", f"network sysinfo syslocate {word(8)} {word(8)}",
            f"network sysinfo syscontact {word(10)}", f"network admin-timeout {rnd.randint(1800, 3600)}")
    # VLANs, memberships, PVIDs, and a LAG in one of them.
    lag, tagged, untagged = g.ports(2), g.ports(2), g.ports(1)
    mgmt = rnd.choice(vids)
    g.typed(*(f"vlan add number {v}" for v in vids),
            f"vlan port ports port-configure {vids[0]} tagged {port_list(tagged)}",
            f"vlan port ports port-configure {vids[1]} untagged {port_list(untagged)}",
            f"interface {untagged[0]}: vlan pvid {vids[1]}",
            f"vlan port ports protected enable {port_list(tagged)}",
            f"interface {tagged[0]}: vlan dropnq enable",
            "vlan ingress drop",
            f"network mgmt-vlan {mgmt}",
            f"link-aggregation addport lag 1 port {port_list(lag)}",
            f"interface {lag[0]}: lacp priority {rnd.randint(1, 65535)}",
            f"lacp-syspri system-priority {rnd.randint(1, 65535)}",
            f"vlan lag vlan {vids[2]} tagged lags lag1")
    if mode == "rstp":
        spanning_tree_rstp(g, rnd)
    else:
        spanning_tree_mstp(g, rnd, vids)
    server = "s" + word(8)
    speed, sec, dot1x, mirror, mac = g.ports(5)
    rate, storm, qos, igmp, gvrp = g.any_ports(5)
    g.typed(f"interface {speed}: speed {rnd.choice(['10fd', '10hd', '100hd'])}",
            f"interface {speed}: flow-control enable",
            f"interface {rate}: rate-limit {rnd.choice(['ingress', 'egress'])} {rnd.choice(RATES)}",
            f"interface {storm}: storm-control {rnd.choice(['broadcast', 'all-cast', 'broadcast-unknown'])} "
            f"{rnd.choice([64, 256, 1024, 10240, 65536, 102400])}",
            f"interface {speed}: admin-mode disable",
            "interface g2: auto-negotiate disable",
            f"interface {sec}: port-security lock-mode dynamic max-entries {rnd.randint(1, 24)}",
            f"interface {mac}: port-security lock-mode static",
            f"interface {mac}: port-security add 00-10-18-00-{rnd.randint(0, 255):02x}-{rnd.randint(0, 255):02x}",
            f"static-address add 00-10-18-01-{rnd.randint(0, 255):02x}-{rnd.randint(0, 255):02x} vid 1 port {speed}",
            f"bridge aging-time {rnd.choice([t for t in range(10, 100000, 7) if t != 300])}",
            "monitor enable",
            # The source any port but the destination (which no other setting takes).
            f"monitor des {mirror} probetype {rnd.choice(['bidirection', 'ingress', 'egress'])} "
            f"src {rate if rate != mirror else rate % 24 + 1}",
            # Each map under its mode, then either mode.
            f"qos cos priority {rnd.randint(0, 7)} queue {rnd.randint(1, 4)}",
            "qos qos-advanced dscp",
            f"qos dscp {rnd.randint(0, 63)} queue {rnd.randint(1, 4)}",
            "qos qos-advanced ip_precedence",
            f"qos ip-precedence {rnd.randint(0, 7)} queue {rnd.randint(1, 4)}",
            f"qos qos-advanced {rnd.choice(['dscp', 'ip_precedence'])}",
            f"qos wrr weight {rnd.randint(1, 15)} queue {rnd.randint(1, 4)}",
            f"interface {qos}: qos port-based status enable",
            f"interface {qos}: rmon-counter enable",
            "dot1x enable",
            f"dot1x port-control enable port {dot1x}",
            f"radius-server ip {host()} udpport {rnd.randint(1, 65535)} key {word(10)}",
            "set igmp enable",
            f"set igmp last-memberquery {rnd.randint(2, 200)}",
            f"set igmp robustness {rnd.randint(3, 20)}",
            f"set igmp router-port ports {igmp}",
            f"set igmp-querier enable",
            f"set static-mcast name {word(8)} add vid 1 mac 01-00-5e-00-{rnd.randint(0, 127):02x}-"
            f"{rnd.randint(0, 255):02x} member port {igmp}",
            "gvrp enable",
            f"gvrp port_enable {gvrp}",
            f"sntp timezone {rnd.choice([z for z in range(1, 60) if z != 20])}",
            f"sntp daylight enable",
            "sntp server enable",
            f"sntp server ipaddr {host()}",
            f"tacplus add server {host()} priority 1 key {word(10)} port 49 timeout {rnd.randint(1, 30)}",
            "ssh disable",
            "https enable",
            f"snmp group add {word(8)} version 2 access {rnd.choice(['ro', 'rw'])}",
            f"snmp trapstation add {host()} community private type both trap-version 2",
            f"snmp engine-id hex_string 800007e5{rnd.randint(0, 0xffff):04x}",
            f"rmon event index {rnd.randint(1, 60)} event_type {rnd.randint(1, 4)} community {word(8)} owner {word(8)} "
            f"desc {word(10)}",
            f"log log-server name {server} add ipaddr {host()} port {rnd.randint(1, 65535)} facility "
            f"{rnd.randint(16, 23)}",
            f"log logging-target server name {server} enable log-level {rnd.choice(['error', 'warning', 'info'])}",
            # Levels other than each target's factory one.
            f"log logging-target memory {rnd.choice(['disable log-level error', 'enable log-level debug'])}",
            f"log logging-target flash {rnd.choice(['enable log-level info', 'enable log-level debug'])}",
            "network dhcp-relay mode enable",
            f"network dhcp-relay server {host()}",
            # Any VLAN but the management one.
            f"network dhcp-relay vlan {rnd.choice([v for v in vids if v != mgmt])} add",
            f"network parms 10.0.0.{rnd.randint(27, 250)} 255.255.255.0 10.0.0.1",
            # The console last: it may then leave out the events that follow.
            f"log logging-target console {rnd.choice(['disable log-level warning', 'enable log-level info'])}")
    # A static trunk (the web's trunk page: no line carries it) of two
    # ports left in VLAN 1 alone.
    trunk = g.ports(2)
    g.forms.append(("/trunk.cgi", f"trunk_criteria={rnd.randint(1, 3)}&tgmember1=0, 0, 0, 0&"
                                  f"tgmember2={trunk[0]}, {trunk[1]}"))
    # Settings only SNMP makes: RSTP's hello time and 802.1D compatibility,
    # each port's default priority, a port that takes tagged frames only.
    if mode == "rstp":
        g.sets += [("1.3.6.1.2.1.17.2.13.0", "i", str(100 * g.hello))] if g.hello != 2 else []
        g.sets += [("1.3.6.1.2.1.17.2.16.0", "i", "0")] if rnd.random() < 0.5 else []
    for p in g.any_ports(2):
        g.sets.append((f"1.3.6.1.2.1.17.6.1.2.1.1.1.{p}", "i", str(rnd.randint(1, 7))))
    g.sets.append((f"1.3.6.1.2.1.17.7.1.4.5.1.2.{g.any_ports(1)[0]}", "i", "2"))
    return g


def generated_port_based(seed):
    """Port-based VLAN groups (no line carries that mode: the NVRAM holds
    them from the start) drawn from seed, and a few lines."""
    g = Generated("port-based", seed)
    rnd = g.rnd
    groups, left = [], list(range(1, 27))
    rnd.shuffle(left)
    for k in range(rnd.randint(2, 5)):
        members = sorted(left[:rnd.randint(1, 6)]) if k else sorted(set(left[:rnd.randint(4, 8)]) | {1})
        left = [p for p in left if p not in members] or left
        groups.append(("".join(rnd.choice("abcdefgh") for _ in range(rnd.randint(1, 8))), members))
    g.nvram["pvlan"] = binary_item_text(2, pvlan_record(groups))
    g.typed(*SNMP_ACCESS, f"network sysinfo sysname g{rnd.randint(0, 9999)}", "ssh disable",
            f"bridge aging-time {rnd.choice([t for t in range(10, 100000, 7) if t != 300])}",
            f"network admin-timeout {rnd.randint(1800, 3600)}")
    return g


# What no configuration of the mode can move from its factory value: each
# spanning tree mode keeps the other's items at their defaults (leaving a
# mode resets them), and port-based VLAN groups exclude the 802.1Q VLANs.
UNMOVED = {"rstp": {"pvlan", "mstp", "mstp_extend"}, "mstp": {"pvlan", "rstpconf"}}


def apply_generated(switch_factory, g, what):
    """A switch that runs g, saved: (the switch, a logged-in browser)."""
    sw = switch_factory()
    # A first start writes every item: the factory values.
    factory = read_nvram(sw.state_dir)
    if g.nvram:
        assert sw.stop() == 0
        write_nvram(sw.state_dir, {**factory, **g.nvram})
        sw = switch_factory(state=sw.state_dir)
    enter(sw)
    refused = type_cases(sw, g.lines)
    assert refused == [], f"{what}: {refused}"
    b = logged_in(sw)
    for path, form in g.forms:
        status, _, body = b.request(path, form)
        assert status.endswith("200 OK") and "ERRO" not in body, (what, path, form, body[-400:])
    for oid, kind, value in g.sets:
        code, out = snmp("snmpset", sw, oid, kind, value)
        assert code == 0, (what, oid, value, out)
    # The console may show events after the prompt: the NVRAM says it saved.
    sw.send_line("save")
    wait_until(lambda: read_nvram(sw.state_dir), lambda nv: nv != factory, 60, 0.5, f"{what}: the save")
    sw.console.expect_exact(TOP, timeout=60)
    saved = read_nvram(sw.state_dir)
    rows = item_rows()
    unmoved = {name for name, carried in rows if carried and saved.get(name) == factory.get(name)}
    if g.mode in UNMOVED:
        assert unmoved == UNMOVED[g.mode], f"{what}: items the text carries left at factory: {sorted(unmoved)}"
    else:
        assert "pvlan" not in unmoved, what
    return sw, b


# How many kinds of line one run breaks (of some 25 in a generated backup).
KINDS_SAMPLED = 6


def sampled_lines(text, rnd):
    """The command lines whose breaking the end-to-end tests try: every one
    with RESTORE_ALL_LINES=1, the ones RESTORE_LINES names (numbers from 1,
    comma separated), else the first, the last, one line of each of a few
    kinds (its first word, or its interface block's) and a few more, drawn
    from rnd. The put-back of every line broken of such generated backups is
    proven in one process by the unit test tests/config_restore."""
    lines = text.split("\n")
    numbered = command_lines(text)
    if os.environ.get("RESTORE_ALL_LINES") == "1":
        return numbered
    if os.environ.get("RESTORE_LINES"):
        return [int(n) - 1 for n in os.environ["RESTORE_LINES"].split(",")]
    kinds = {}
    for i in numbered:
        word = lines[i].split()[0]
        kinds.setdefault("interface" if lines[i][0].isspace() else word, []).append(i)
    picked = {numbered[0], numbered[-1], *rnd.sample(numbered, min(2, len(numbered)))}
    groups = [kinds[k] for k in sorted(kinds)]
    picked |= {rnd.choice(group) for group in rnd.sample(groups, min(KINDS_SAMPLED, len(groups)))}
    return sorted(picked)


@pytest.mark.parametrize("mode", ["rstp", "mstp", "port-based"])
def test_a_generated_backup_with_any_line_broken_changes_nothing(mode, switch_factory):
    """A configuration drawn from a seed (RESTORE_SEED replays one), every
    item the text carries away from its factory value and more that no line
    carries, in each spanning tree mode and in port-based VLAN mode; its
    backup restored with lines broken in turn (the sample of sampled_lines)
    leaves the running text, the walk and the NVRAM as they were."""
    seed = int(os.environ.get("RESTORE_SEED", random.randrange(1 << 32)))
    what = f"{mode} seed {seed} (RESTORE_SEED={seed} replays it)"
    g = generated_port_based(seed) if mode == "port-based" else generated_backup(mode, seed)
    sw, b = apply_generated(switch_factory, g, what)
    before = state(sw, b)
    text = before[0]
    lines = text.split("\n")
    for i in sampled_lines(text, random.Random(f"{what}/lines")):
        restore(b, broken(text, i))
        wait_until(lambda: b.request("/admin_saveconf_k37.htm")[2],
                   lambda page, n=i + 1: f"a primeira na linha {n}: xyzzy (" in page, 120, 0.2,
                   f"{what}: the restore with line {i + 1} broken refused")
        after = as_before(sw, b, before, f"{what}, line {i + 1} ({lines[i]})")
        assert after[0] == before[0], (what, i + 1, lines[i], diff(before[0], after[0]))
        assert after[1] == before[1], (what, i + 1, lines[i],
                                       "\n".join(difflib.unified_diff(before[1], after[1], lineterm="")))
        assert after[2] == before[2], (what, i + 1, lines[i], "the NVRAM changed")
    b.close()
