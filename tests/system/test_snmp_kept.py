"""What a manager's SET is answered as taken, the switch keeps. No list of
objects: the whole tree is walked, and each writable column and scalar the
agent serves is tried with values that differ from the one it reads (from
its MIB where Debian's compiled modules have it, else from its type) until
one is taken. Every value answered noError must read back at once, after a
restart without `save` (it was in the NVRAM before its answer), after `save`
and a restart, and on factory switches that took the backup through the
restore page and by TFTP; there a difference is allowed only where a
"! left out" line of the backup names it. The values taken one by one are
also taken as one SET in any order, and kept by a switch killed at its
answer.

Beside it, with net-snmp's tools: one answer for every order of a SET, the
values the switch cannot keep refused, a SET of many varbinds saved in one
NVRAM write before its answer, a GETBULK of many repeaters answered for the
first ones, a restart answered before it begins, and spanning-tree objects
that are absent refused with the checks."""

import random
import re
import signal
import subprocess
import tempfile
import time

import pytest

from pysnmp.smi import builder, view
from pysnmp.smi.error import SmiError
from pyasn1.type import univ

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, read_nvram, wait_ping, wait_until
from test_backup_text import restore_on_fresh_switch, web_backup
from test_lldp import configure_lldp
from test_rstp import configure
from test_snmp_agent import COMMUNITY, ENV, Agent, agent, give_access, wait_answering  # noqa: F401 (fixture)
from test_snmp_mib_walk import MODULES, setup_rows
from test_transfer import enter_privileged, tftpd, write_file  # noqa: F401 (fixture)
from test_web_login import Browser

LINE = re.compile(r"^\.?([\d.]+) = (?:([\w-]+): )?(.*)$")
COUNTERS = ("Counter32", "Counter64")
# Values that are actions, not settings, and are never tried: they would
# restart the switch or wipe it.
NEVER = {"1.3.6.1.2.1.16.19.5.0": "probeResetControl: warmBoot and coldBoot restart the switch"}
# Row states that delete a row or make one, or that end with a reset or an
# ageing by their definition: tried on no row (a deleted row keeps nothing
# to compare, one deleted on reset is gone after the restart).
ROW_ACTIONS = {"destroy", "invalid", "createAndGo", "createAndWait", "createRequest", "deleteOnReset",
               "deleteOnTimeout"}
# What the text cannot carry, by object: the "! left out" line that must
# name it when a restored switch differs ({i}: the instance's last
# sub-identifier).
NOTES = [
    (r"1\.3\.6\.1\.2\.1\.11\.30\.0", "snmp authentication traps"),
    (r"1\.3\.6\.1\.2\.1\.31\.1\.1\.1\.14\.", "snmp link up/down traps on ports"),
    (r"1\.3\.6\.1\.2\.1\.4\.1\.0", "ip forwarding"),
    (r"1\.3\.6\.1\.2\.1\.4\.2\.0", "ip default TTL"),
    (r"1\.3\.6\.1\.2\.1\.16\.1\.1\.1\.20\.", "rmon statistics owner of ports"),
    (r"1\.3\.6\.1\.2\.1\.16\.2\.1\.1\.\d+\.", "rmon history control index {i} "),
    (r"1\.3\.6\.1\.2\.1\.16\.3\.1\.1\.\d+\.", "rmon alarm index {i} "),
    (r"1\.3\.6\.1\.2\.1\.16\.9\.1\.1\.\d+\.", "rmon event index {i} "),
    (r"1\.3\.6\.1\.2\.1\.17\.2\.13\.0", "spanning-tree hello time"),
    (r"1\.3\.6\.1\.2\.1\.17\.2\.16\.0", "spanning-tree version"),
    (r"1\.3\.6\.1\.2\.1\.17\.6\.1\.2\.1\.1\.1\.", "default priority"),
    (r"1\.3\.6\.1\.2\.1\.17\.6\.1\.2\.1\.1\.2\.", "traffic classes"),
    (r"1\.3\.6\.1\.2\.1\.17\.7\.1\.4\.5\.1\.2\.", "vlan acceptable frame types on ports"),
    (r"1\.0\.8802\.1\.1\.2\.", "lldp "),  # LLDP runs from its stored item alone (README)
]
# Objects whose value is an action of the moment and reads back as at rest.
ACTIONS = {
    "1.3.6.1.2.1.17.2.19.1.1": "dot1dStpPortProtocolMigration: true starts a migration check and reads false",
}


class Manager:
    """net-snmp's tools against one switch, from the test's namespace or a
    host's."""

    def __init__(self, target, netns=None):
        self.target = target
        self.prefix = ["ip", "netns", "exec", netns] if netns else []

    def run(self, tool, *args, timeout=120):
        cmd = self.prefix + [tool, "-v2c", "-c", COMMUNITY, "-On", "-Ox", "-t", "3", "-r", "2", self.target, *args]
        return subprocess.run(cmd, capture_output=True, text=True, env=ENV, timeout=timeout)

    def walk(self):
        """{oid: (type, value)} of the whole tree, in walk order."""
        res = self.run("snmpbulkwalk", "-Cr50", ".1", timeout=600)
        assert res.returncode == 0, res.stderr
        return parse(res.stdout)

    def get(self, oid):
        return parse(self.run("snmpget", oid).stdout).get(oid)

    def set(self, oid, kind, value):
        """The answer's error status: "noError", or its name."""
        res = self.run("snmpset", oid, kind, value)
        if res.returncode == 0:
            return "noError"
        m = re.search(r"Reason: (\w+)", res.stdout + res.stderr)
        return m.group(1) if m else (res.stdout + res.stderr).strip()


def parse(text):
    out = {}
    last = None
    for line in text.splitlines():
        m = LINE.match(line)
        if m:
            last = m.group(1)
            out[last] = (m.group(2) or "", m.group(3))
        elif last is not None:  # a long octet string goes on over lines
            kind, value = out[last]
            out[last] = (kind, value + " " + line)
    return out


def canon(kind, text):
    """A value as a comparable Python value."""
    text = text.strip()
    if text.startswith(("No Such ", "No more variables")):
        return None
    if kind in ("Hex-STRING", "STRING", ""):
        if kind == "STRING" or (kind == "" and text.startswith('"')):
            return bytes(text.strip('"'), "latin-1")
        return bytes.fromhex(text.replace(" ", ""))
    if kind == "Timeticks":
        return int(re.match(r"\((\d+)\)", text).group(1))
    if kind in ("INTEGER", "Gauge32", "Counter32", "Counter64", "Unsigned32"):
        return int(text.split("(")[-1].rstrip(")"))
    if kind == "OID":
        return text.lstrip(".")
    return text


# ---- values to try ------------------------------------------------------------

def mib_object(b, mv, oid):
    """(column or scalar OID, its name, its syntax) from the compiled
    modules; Nones for an object they lack."""
    try:
        mod, sym, _ = mv.getNodeLocation(tuple(int(x) for x in oid.split(".")))
        node, = b.importSymbols(mod, sym)
    except (SmiError, ValueError):
        return None, None, None
    if type(node).__name__ not in ("MibScalar", "MibTableColumn"):
        return None, None, None
    return ".".join(map(str, node.name)), sym, node.getSyntax()


def column_of(b, mv, oid):
    column, _, _ = mib_object(b, mv, oid)
    return column or oid.rsplit(".", 1)[0]


def switches_off(name):
    """Objects that take a port, a feature or a row out of service (whose
    other objects may then be absent): tried after the others."""
    return name is not None and re.search(r"(Enable|AdminStatus|Status)$", name) is not None


def integer_candidates(value, syntax):
    named = getattr(syntax, "namedValues", None) if syntax is not None else None
    if named:
        return [v for name, v in named.items() if v != value and name not in ROW_ACTIONS]
    low, high = -2 ** 31, 2 ** 31 - 1
    for c in getattr(syntax, "subtypeSpec", ()):
        if type(c).__name__ == "ValueRangeConstraint":
            low, high = max(low, c.start), min(high, c.stop)
    steps = [value + 1, value - 1, value + 16, value - 16, value + 100, value - 100, 1, 2, 3, low, high]
    return [v for v in dict.fromkeys(steps) if v != value and low <= v <= high][:7]


def candidates(kind, value, syntax):
    """(net-snmp type letter, value text, expected canonical value) to try."""
    v = canon(kind, value)
    if kind == "INTEGER":
        return [("i", str(c), c) for c in integer_candidates(v, syntax)]
    if kind in ("Gauge32", "Unsigned32"):
        return [("u", str(c), c) for c in dict.fromkeys([v + 1, max(v - 1, 0), 1, 2]) if c != v]
    if kind == "Timeticks":
        return [("t", str(v + 100), v + 100)]
    if kind in ("Hex-STRING", "STRING", ""):
        text = isinstance(syntax, univ.OctetString) and "DisplayString" in type(syntax).__name__ \
            or "OwnerString" in type(syntax).__name__ or "AdminString" in type(syntax).__name__
        tries = [b"t6b"] if text or (v and all(32 <= c < 127 for c in v)) else []
        if v:
            tries += [bytes([v[0] ^ 0x80]) + v[1:], v[:-1] + bytes([v[-1] ^ 0x01])]
        else:
            tries += [b"\x80", b"t6b"]
        return [("x", t.hex() or '""', t) for t in dict.fromkeys(tries) if t != v]
    if kind == "IpAddress":
        p = [int(x) for x in v.split(".")]
        new = ".".join(map(str, p[:3] + [(p[3] + 1) % 256]))
        return [("a", new, new)]
    if kind == "OID":
        head, _, last = v.rpartition(".")
        return [("o", f"{head}.{int(last) + d}", f"{head}.{int(last) + d}") for d in (1, -1) if int(last) + d >= 0]
    return []


# ---- the switches ---------------------------------------------------------------

def local(sw):
    return Manager(f"127.0.0.1:{161 + sw.port_offset}")


def answered_sets(manager, walked, b, mv):
    """Tries every writable column and scalar of a walk, at its first and
    last instance: {oid: value answered noError}, and the faults seen at
    once (a value taken that does not read back)."""
    firsts, lasts = {}, {}
    for oid, (kind, _) in walked.items():
        if kind in COUNTERS:
            continue
        col = column_of(b, mv, oid)
        firsts.setdefault(col, oid)
        lasts[col] = oid
    answered, faults, tried = {}, [], 0
    order = sorted(firsts, key=lambda col: switches_off(mib_object(b, mv, firsts[col])[1]))
    for col in order:
        for oid in dict.fromkeys([firsts[col], lasts[col]]):
            if oid in NEVER:
                continue
            kind, value = walked[oid]
            _, _, syntax = mib_object(b, mv, oid)
            for letter, text, want in candidates(kind, value, syntax):
                tried += 1
                status = manager.set(oid, letter, text)
                if status == "notWritable" or status == "noAccess":
                    break
                if status != "noError":
                    continue
                got = manager.get(oid)
                read = canon(*got) if got else None
                if read != want and not any(oid.startswith(a + ".") for a in ACTIONS):
                    faults.append(f"{oid}: answered noError for {text}, reads {got}")
                answered[oid] = read
                break
    return answered, faults, tried


def differences(expected, walked):
    out = {}
    for oid, want in expected.items():
        got = walked.get(oid)
        got = canon(*got) if got else None
        if got != want:
            out[oid] = (want, got)
    return out


def notes_of(backup):
    return [line[len("! left out: "):] for line in backup.split("\n") if line.startswith("! left out: ")]


def named(oid, notes):
    """Whether a "! left out" line names the object of oid."""
    for pattern, note in NOTES:
        if re.match(pattern, oid):
            want = note.format(i=oid.rsplit(".", 1)[1])
            return any(n.startswith(want) or want in n for n in notes)
    return False


def tftp_restored(lab_switch, hosts, tftpd, state, backup):  # noqa: F811
    """The walk of a factory switch (lab mode, on state) that took backup
    from a TFTP server, once it has applied the whole text."""
    h = hosts("kt")
    server = HOST_FACTORY_NET.split("/")[0]
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    sw = lab_switch([(13, h)], state=state)  # the SETs tried ports 1 and 26
    wait_ping(h, FACTORY_ADDRESS)
    root = tftpd(h, server)
    write_file(root, "kept.cfg", backup)
    enter_privileged(sw)
    sw.command(f"copy tftp {server} file kept.cfg nvram_config", prompt="Switch# ")
    web = Browser(f"http://{FACTORY_ADDRESS}", netns=h.ns)

    def shown():
        status, head, text = web.request("/switch.cfg")
        if not status.endswith("200 OK"):
            web.login()
        return status, text.replace("\r\n", "\n")

    wait_until(shown, lambda r: r[1] == re.sub(r"!\n! left out: [^\n]*\n", "", backup), 120, 0.5,
               "the whole backup applied")
    web.close()
    walked = Manager(f"{FACTORY_ADDRESS}:161", netns=h.ns).walk()
    sw.stop()
    return walked


def walked_kinds(walked, expected):
    return {o: walked[o][0] for o in expected if o in walked}


def bind_of(oid, kind, value):
    """(oid, net-snmp type letter, value text) that writes a canonical value
    back; None for one a SET cannot give (absent, an action)."""
    if value is None or any(oid.startswith(a + ".") for a in ACTIONS):
        return None
    if kind == "INTEGER":
        return (oid, "i", str(value))
    if kind in ("Gauge32", "Unsigned32"):
        return (oid, "u", str(value))
    if kind == "Timeticks":
        return (oid, "t", str(value))
    if kind in ("Hex-STRING", "STRING", ""):
        return (oid, "x", value.hex() or '""')
    if kind == "IpAddress":
        return (oid, "a", value)
    if kind == "OID":
        return (oid, "o", value)
    return None


def one_set_in_any_order(switch_factory, expected, kinds, seeds=(1, 2, 3)):  # noqa: F811
    """expected as one SET in seeded random orders, each on a factory switch
    set up as the walk test's was; the faults seen."""
    binds = [b for b in (bind_of(o, kinds.get(o), v) for o, v in expected.items()) if b is not None]
    faults = []
    for seed in seeds:
        state = tempfile.mkdtemp(prefix="switchd-order-")
        try:
            def start(**kwargs):
                return switch_factory(state=state, **kwargs)

            configure_lldp(start, state)
            sw = start()
            give_access(sw, station="0.0.0.0")
            setup_rows(Agent(sw))
            order = binds[:]
            random.Random(seed).shuffle(order)
            res = local(sw).run("snmpset", *[x for b in order for x in b])
            if seed == seeds[0]:
                sw.console.kill(signal.SIGKILL)  # at the answer
                sw.stop()
                sw = start()
                wait_answering(Agent(sw))
            if res.returncode != 0:
                faults.append(f"one SET of {len(order)} values, seed {seed}: {(res.stdout + res.stderr).strip()}")
            else:
                faults += [f"{o}: {w!r} set in one SET (seed {seed}), reads {g!r}" for o, (w, g) in
                           differences({o: expected[o] for o, _, _ in order}, local(sw).walk()).items()]
            sw.stop()
        finally:
            subprocess.run(["rm", "-rf", state], check=False)
    return faults


@pytest.mark.long
def test_every_set_a_manager_is_answered_as_taken_is_kept(switch_factory, state_dir, lab_switch, hosts, tftpd):  # noqa: F811
    b = builder.MibBuilder()
    b.loadModules(*MODULES)
    mv = view.MibViewController(b)

    configure_lldp(switch_factory, state_dir)  # LLDP runs: its objects are served
    sw = switch_factory()
    give_access(sw, station="0.0.0.0")
    setup_rows(Agent(sw))  # rows of the tables empty at the factory, the spanning tree on
    manager = local(sw)
    answered, faults, tried = answered_sets(manager, manager.walk(), b, mv)
    assert len(answered) > 40, (tried, answered)
    # Later SETs may change what an earlier one made (a port out of the
    # spanning tree has no spanning-tree values): the switch as they all
    # left it is what it must keep.
    taken = manager.walk()
    expected = {o: canon(*taken[o]) if o in taken else None for o in answered}

    # Every SET answered noError was in the NVRAM before its answer: a
    # restart without "save" keeps them all.
    sw.stop()
    again = switch_factory()
    faults += [f"{o}: {w!r} before a restart without save, {g!r} after" for o, (w, g) in
               differences(expected, local(again).walk()).items()]
    # The same values as one SET, in orders of their own, on factory
    # switches set up as this one was: one answer, noError, whatever the
    # order; the first time the switch is killed at the answer.
    faults += one_set_in_any_order(switch_factory, expected, walked_kinds(taken, expected))

    # The walks and SETs outlast the console's idle time-out on a busy
    # machine: log in (again) as far as needed.
    again.privileged_again()
    assert again.command("save", prompt="Switch# ") == ""
    backup = web_backup(again)
    again.stop()
    again = switch_factory()
    faults += [f"{o}: {w!r} before save and restart, {g!r} after" for o, (w, g) in
               differences(expected, local(again).walk()).items()]
    again.stop()

    notes = notes_of(backup)
    restored = []
    others = [tempfile.mkdtemp(prefix="switchd-state-") for _ in range(2)]
    try:
        sw2 = restore_on_fresh_switch(switch_factory, others[0], backup,
                                      re.sub(r"!\n! left out: [^\n]*\n", "", backup))
        restored.append(("the restore page", local(sw2).walk()))
        sw2.stop()
        restored.append(("TFTP", tftp_restored(lab_switch, hosts, tftpd, others[1], backup)))
    finally:
        subprocess.run(["rm", "-rf", *others], check=False)

    unnamed = {}
    for how, walked in restored:
        for oid, (want, got) in differences(expected, walked).items():
            if not named(oid, notes):
                unnamed.setdefault(oid, []).append(f"{how}: {want!r} -> {got!r}")
    report = "\n".join(faults + [f"{o}: {' / '.join(v)}" for o, v in unnamed.items()])
    assert not faults and not unnamed, f"{tried} tried, {len(answered)} taken; notes: {notes}\n{report}"


# ---- with net-snmp's tools ------------------------------------------------------

PVID = "1.3.6.1.2.1.17.7.1.4.5.1.1"
EGRESS = "1.3.6.1.2.1.17.7.1.4.3.1.2"
PAUSE = "1.3.6.1.2.1.10.7.10.1.1"
SERIAL = "1.3.6.1.2.1.47.1.1.1.1.11.0"
PROBE_RESET = "1.3.6.1.2.1.16.19.5.0"
MAX_AGE = "1.3.6.1.2.1.17.2.12.0"
PORT_PRIORITY = "1.3.6.1.2.1.17.2.15.1.2"
IF_INDEX = "1.3.6.1.2.1.2.2.1.1"


def answer(res):
    """(rc, output) of Agent.set: the error status's name, "noError" when taken."""
    rc, out = res
    if rc == 0:
        return "noError"
    m = re.search(r"Reason: (\w+)", out)
    return m.group(1) if m else out


def test_one_answer_for_every_order_and_what_is_taken_holds_after_a_restart(agent, switch_factory):
    sw = agent.sw
    configure(sw, "vlan add number 10", "vlan port ports port-configure 10 untagged 5-6", first=False)
    assert sw.command("save", prompt="Switch# ") == ""
    pvid5, port6_only = (f"{PVID}.5", "u", "10"), (f"{EGRESS}.10", "x", "04000000")
    # Port 5 takes VLAN 10 as its PVID and leaves it: refused in either
    # order, and nothing changes.
    for binds in ((*pvid5, *port6_only), (*port6_only, *pvid5)):
        assert answer(agent.set(*binds)) == "inconsistentValue", binds
        assert agent.value(f"{PVID}.5") == "1"
        assert agent.value(f"{EGRESS}.10").split()[0] == "0C"
    # Port 7 joins VLAN 10 and takes it as its PVID: taken in either order.
    pvid7, join7 = (f"{PVID}.7", "u", "10"), (f"{EGRESS}.10", "x", "0E000000")
    for binds in ((*pvid7, *join7), (*join7, *pvid7)):
        assert answer(agent.set(f"{PVID}.7", "u", "1", f"{EGRESS}.10", "x", "0C000000")) == "noError"
        assert answer(agent.set(*binds)) == "noError", binds
        assert agent.value(f"{PVID}.7") == "10"
    # Flow control is on or off: one direction alone is refused. The serial
    # number and the probe's download take only what they read.
    for binds, want in (((f"{PAUSE}.3", "i", "2"), "wrongValue"), ((f"{PAUSE}.3", "i", "3"), "wrongValue"),
                        ((f"{PAUSE}.3", "i", "4"), "noError"), ((SERIAL, "s", "SN-1"), "inconsistentValue"),
                        ((SERIAL, "s", "Serial num."), "noError"),
                        (("1.3.6.1.2.1.16.19.6.0", "s", "fw.bin"), "inconsistentValue"),
                        (("1.3.6.1.2.1.16.19.8.0", "i", "2"), "inconsistentValue")):
        assert answer(agent.set(*binds)) == want, binds
    sw.stop()
    again = Agent(switch_factory())
    wait_answering(again)
    got = again.get(f"{PVID}.7", f"{PAUSE}.3", SERIAL)
    assert [v for _, v in got.values()] == ["10", "4", '"Serial num."'], got


def test_a_set_of_many_varbinds_is_saved_in_one_nvram_write_before_its_answer(agent, switch_factory, state_dir):
    sw = agent.sw
    assert sw.command("save", prompt="Switch# ") == ""
    binds = []
    for port in range(1, 26):  # 100 varbinds
        binds += [f"1.3.6.1.2.1.2.2.1.7.{port}", "i", "2", f"1.3.6.1.2.1.17.7.1.4.5.1.2.{port}", "i", "2",
                  f"1.3.6.1.2.1.17.6.1.2.1.1.1.{port}", "i", "3", f"{PAUSE}.{port}", "i", "4"]
    trace = tempfile.mktemp(prefix="strace-")
    tracer = subprocess.Popen(["strace", "-f", "-y", "-p", str(sw.console.pid), "-o", trace,
                               "-e", "trace=rename,renameat,renameat2"], stderr=subprocess.PIPE, text=True)
    try:
        said = ""
        deadline = time.time() + 120
        while "attached" not in said and time.time() < deadline:
            said += tracer.stderr.readline()
        assert "attached" in said, said
        before = read_nvram(state_dir)
        assert answer(agent.set(*binds)) == "noError"
        # Saved when the answer came.
        assert read_nvram(state_dir)["portconf"] != before["portconf"]
    finally:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(timeout=60)
    with open(trace) as f:
        renames = [line for line in f if "nvram.bin" in line]
    subprocess.run(["rm", "-f", trace], check=False)
    assert len(renames) == 1, renames
    sw.stop()
    again = Agent(switch_factory())
    wait_answering(again)
    got = again.get(*binds[0::3][:20])
    assert [v for _, v in got.values()] == ["2", "2", "3", "4"] * 5, got


def test_getbulk_restart_and_absent_spanning_tree_answers(agent):
    # More repeaters than an answer carries: the first ones, once each,
    # never an empty success.
    oids = [f"{IF_INDEX}.{i % 26}" for i in range(400)]
    for non_repeaters, count, want in ((0, 100, 100), (0, 101, 100), (0, 200, 100), (0, 400, 100), (2, 150, 102)):
        res = agent.tool("snmpbulkget", f"-Cn{non_repeaters}", "-Cr1", *oids[:count])
        got = [line.split(" = ")[0].lstrip(".") for line in res.stdout.splitlines() if " = " in line]
        assert got == [f"{IF_INDEX}.{i % 26 + 1}" for i in range(want)], (count, res.stdout[-300:])
    # The spanning tree is off: its objects are absent, and a SET of one is
    # refused as absent before anything is applied.
    assert "No Such Instance" in agent.tool("snmpget", MAX_AGE).stdout
    for binds in ((MAX_AGE, "i", "2000"), (f"{PORT_PRIORITY}.3", "i", "144")):
        assert answer(agent.set(*binds)) == "inconsistentName", binds
    # A restart is answered before it begins.
    res = agent.set(PROBE_RESET, "i", "2")
    assert answer(res) == "noError", res
    assert agent.sw.exit_code(timeout=60) == 3  # the board reset (--no-reboot)


SYS_CONTACT = "1.3.6.1.2.1.1.4.0"
IF_ADMIN = "1.3.6.1.2.1.2.2.1.7"


def test_a_set_the_nvram_cannot_take_is_refused_and_changes_nothing(switch_factory, small_state_dir):
    # The state directory is a small file system, filled up while the
    # switch runs: the NVRAM's commit of a SET fails.
    state = small_state_dir.path
    sw = switch_factory(state=state)
    give_access(sw)
    agent = Agent(sw)
    wait_answering(agent)
    assert sw.command("save", prompt="Switch# ") == ""
    small_state_dir.fill()
    before = agent.get(SYS_CONTACT, f"{IF_ADMIN}.3")
    for binds in ((SYS_CONTACT, "s", "not kept"),
                  (f"{IF_ADMIN}.3", "i", "2", SYS_CONTACT, "s", "not kept either")):
        assert answer(agent.set(*binds)) == "commitFailed", binds
        assert agent.get(SYS_CONTACT, f"{IF_ADMIN}.3") == before, binds
    said = sw.command("save", prompt="Switch# ")
    assert "Save failed" in said, said
    # Room again: taken, and kept over a restart.
    small_state_dir.free()
    assert answer(agent.set(f"{IF_ADMIN}.3", "i", "2", SYS_CONTACT, "s", "kept")) == "noError"
    sw.stop()
    again = Agent(switch_factory(state=state))
    wait_answering(again)
    assert [v for _, v in again.get(SYS_CONTACT, f"{IF_ADMIN}.3").values()] == ['"kept"', "2"]
    again.sw.stop()


VIEW_STATUS = "1.3.6.1.6.3.16.1.5.2.1.6"  # vacmViewTreeFamilyStatus


def test_the_view_table_is_the_same_after_a_settings_change_and_after_a_restart(switch_factory):
    sw = switch_factory()
    give_access(sw)
    configure(sw, "snmp group add gro version 2 access ro", "snmp user add rou group gro version 2",
              "snmp community add ro1 group gro mgmt-ip 127.0.0.1", first=False)
    agent = Agent(sw)
    wait_answering(agent)
    changed = agent.values("snmpwalk", VIEW_STATUS, community="ro1")
    # The library's own views, "_all_" and "_none_", each once, beside ours.
    names = [bytes(int(x) for x in oid[len(VIEW_STATUS) + 1:].split(".")[1:6]) for oid in changed]
    assert names.count(b"_all_") == 3 and names.count(b"_none") == 3, changed
    assert sw.command("save", prompt="Switch# ") == ""
    sw.stop()
    again = Agent(switch_factory())
    wait_answering(again)
    assert again.values("snmpwalk", VIEW_STATUS, community="ro1") == changed


STP = "1.3.6.1.2.1.17.2"
PORT_ENABLE, PORT_PATH_COST = f"{STP}.15.1.4", f"{STP}.15.1.5"
ADMIN_EDGE, ADMIN_PATH_COST = f"{STP}.19.1.2", f"{STP}.19.1.6"
HELLO = f"{STP}.13.0"
NUM_CLASSES, CLASS = "1.3.6.1.2.1.17.6.1.2.1.1.2", "1.3.6.1.2.1.17.6.1.2.3.1.2"
INGRESS = "1.3.6.1.2.1.17.7.1.4.5.1.3"
MAU_DEFAULT = "1.3.6.1.2.1.26.2.1.1.11"


def test_what_the_switch_cannot_do_is_refused_in_the_checks_and_coupled_values_take_any_order(agent):
    sw = agent.sw
    configure(sw, "spanning-tree forceversion 8021w", first=False)
    watched = [f"{INGRESS}.3", f"{NUM_CLASSES}.3", f"{CLASS}.3.7", MAX_AGE, HELLO, f"{MAU_DEFAULT}.26",
               f"{PORT_ENABLE}.5", f"{ADMIN_PATH_COST}.5"]
    before = agent.get(*watched)
    for binds, want in (
            (((f"{INGRESS}.3", "i", "1"),), "inconsistentValue"),  # no ingress filter of a port on this chip
            (((f"{NUM_CLASSES}.3", "i", "8"),), "wrongValue"),  # four queues
            (((f"{NUM_CLASSES}.1", "i", "2"), (f"{NUM_CLASSES}.2", "i", "4")), "inconsistentValue"),  # one setting
            (((MAX_AGE, "i", "4000"),), "inconsistentValue"),  # 2 x (forward delay - 1) < max age
            (((HELLO, "i", "1000"),), "inconsistentValue"),  # 2 x (hello + 1) > max age
            (((f"{MAU_DEFAULT}.26", "o", "1.3.6.1.2.1.26.4.17"),), "wrongValue"),  # not a type of the port
            (((f"{CLASS}.3.7", "i", "3"), (f"{NUM_CLASSES}.3", "i", "2")), "wrongValue")):  # class 3 of 2
        for order in (binds, binds[::-1]):
            assert answer(agent.set(*[x for b in order for x in b])) == want, order
            assert agent.get(*watched) == before, order

    # Values that depend on each other, taken whatever their order.
    def one_set_both_ways(binds, start, reads):
        for order in (binds, binds[::-1]):
            for b in start:
                assert answer(agent.set(*b)) == "noError", b
            assert answer(agent.set(*[x for b in order for x in b])) == "noError", order
            assert {o: v for o, (_, v) in agent.get(*reads).items()} == reads, order

    # A port leaves the spanning tree after its other values are set.
    port5 = [(f"{ADMIN_PATH_COST}.5", "i", "700"), (f"{ADMIN_EDGE}.5", "i", "1"), (f"{PORT_PRIORITY}.5", "i", "32"),
             (f"{PORT_PATH_COST}.6", "i", "500")]
    one_set_both_ways(port5 + [(f"{PORT_ENABLE}.5", "i", "2")], [(f"{PORT_ENABLE}.5", "i", "1")],
                      {f"{PORT_ENABLE}.5": "2", f"{PORT_PATH_COST}.6": "500"})
    # The number of classes comes before the classes of the same SET.
    one_set_both_ways([(f"{NUM_CLASSES}.1", "i", "2"), (f"{CLASS}.1.7", "i", "1")], [(f"{NUM_CLASSES}.1", "i", "4")],
                      {f"{NUM_CLASSES}.9": "2", f"{CLASS}.9.7": "1"})
    one_set_both_ways([(f"{NUM_CLASSES}.1", "i", "4"), (f"{CLASS}.1.7", "i", "3")], [(f"{NUM_CLASSES}.1", "i", "1")],
                      {f"{NUM_CLASSES}.9": "4", f"{CLASS}.9.7": "3"})
