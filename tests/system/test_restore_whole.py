"""A restore is all or nothing. The per-line test is generated from a full
backup: for each of its lines, the backup with that line broken is restored
through the web page and must leave the running configuration, an SNMP walk
and the NVRAM exactly as they were, while the log names the line; the
unbroken backup restored onto a factory switch reproduces the source switch,
walk and all. An older backup restored onto a changed switch takes back the
SNMP access added since. Generated VLAN and LAG configurations each restore
onto a factory switch."""

import difflib
import pathlib
import random
import re
import subprocess
import time
import warnings

import pytest

from conftest import nvram_path, wait_until
from test_backup_text import snmp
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


@pytest.mark.long
def test_a_backup_with_any_line_broken_changes_nothing(switch_factory):
    sw = switch_factory()
    enter(sw)
    assert type_cases(sw, FULL) == []
    assert sw.command("save", prompt=TOP) == ""
    b = logged_in(sw)
    before = state(sw, b)
    text = before[0]
    lines = text.split("\n")
    for i in command_lines(text):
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


def generated_mstp(seed):
    """Cases that set every item the text carries away from its factory
    value, with MSTP running: the settings test's other groups as the full
    backup above has them, and MSTP's region, times, instances and port
    values drawn from seed."""
    rnd = random.Random(seed)
    vids = sorted(rnd.sample(range(2, 4000), 3))
    forward = rnd.randint(16, 30)
    msti = rnd.randint(1, 15)
    ports = rnd.sample(range(2, 13), 3)
    mstp = [
        "spanning-tree forceversion 8021s",
        *(f"vlan add number {v}" for v in vids),
        f"spanning-tree configuration name r{rnd.randint(0, 9999)}",
        f"spanning-tree configuration revision {rnd.randint(1, 65535)}",
        f"spanning-tree max-hops {rnd.choice([h for h in range(6, 41) if h != 20])}",
        # The forward delay first: the max age it allows is checked against it.
        f"spanning-tree forward-time {forward}",
        f"spanning-tree max-age {rnd.choice([a for a in range(6, min(40, 2 * (forward - 1)) + 1) if a != 20])}",
        f"spanning-tree mst instance add vlan {vids[0]},{vids[1]} mstpid {msti}",
        f"spanning-tree mst bridgepri {msti} {4096 * rnd.randint(0, 15)}",
        f"spanning-tree mst bridgepri 0 {4096 * rnd.choice([0, 1, 2, 3, 4, 5, 6, 7, 9, 10])}",
        f"spanning-tree mst cost {msti} {rnd.randint(1, 200000000)} ports {ports[0]}",
        f"spanning-tree mst priority {msti} {16 * rnd.choice([0, 1, 2, 3, 4, 5, 6, 7, 9])} ports {ports[0]}",
        f"spanning-tree mst cost 0 {rnd.randint(1, 200000000)} ports {ports[1]}",
        f"spanning-tree port edge enable ports {ports[2]}",
        f"spanning-tree port force-p2plink disable ports {ports[1]}",
        f"spanning-tree port migration-check enable ports {ports[0]}",
    ]
    others = [c for c in FULL if "spanning-tree" not in c]
    return [f"network sysinfo sysname gen{seed}"] + mstp + [c for c in others if "sysname" not in c]


@pytest.mark.long
@pytest.mark.parametrize("seed", [7])
def test_a_generated_mstp_backup_with_any_line_broken_changes_nothing(seed, switch_factory):
    """The per-line test above over a backup whose settings (MSTP's region,
    times and instances among them, which two items keep) are drawn from a
    seed: every line broken in turn, the running text, the walk and the
    NVRAM as before."""
    sw = switch_factory()
    enter(sw)
    cases = generated_mstp(seed)
    assert type_cases(sw, cases) == [], cases
    assert sw.command("save", prompt=TOP) == ""
    b = logged_in(sw)
    before = state(sw, b)
    text = before[0]
    assert "spanning-tree forward-time" in text and "spanning-tree mst instance" in text, text
    lines = text.split("\n")
    for i in command_lines(text):
        restore(b, broken(text, i))
        sw.wait_for(r"Restore settings: \d+ line\(s\) refused, settings kept " + re.escape(f"(line {i + 1}: xyzzy)"),
                    timeout=120)
        after = as_before(sw, b, before, f"seed {seed} line {i + 1} ({lines[i]})")
        assert after[0] == before[0], (seed, i, lines[i], diff(before[0], after[0]))
        assert after[1] == before[1], (seed, i, lines[i],
                                       "\n".join(difflib.unified_diff(before[1], after[1], lineterm="")))
        assert after[2] == before[2], (seed, i, lines[i], "the NVRAM changed")
    b.close()
