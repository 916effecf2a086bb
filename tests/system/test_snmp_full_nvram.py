"""Every writable object on an NVRAM that cannot take a change (the state
directory's file system full): each SET that would change a setting answers
commitFailed (or the object's own refusal) and changes nothing. The objects
are the switch's own: every instance a walk shows is set to values drawn
from a seed beside its own (columns of every table, EntryStatus and
RowStatus values of rows that exist among them), and rows are made anew in
every table that takes them. A SET answered noError must have changed
nothing; at the end the walk and the NVRAM file are as they were. The
library's own SNMP framework tables (1.3.6.1.6.3) are not the switch's
settings and are left out, and so is the probe's reset, which restarts it."""

import random
import re

import pytest

from conftest import read_nvram, wait_until
from test_restore_whole import VOLATILE, walk
from test_snmp_agent import SYS_UPTIME, Agent, Requests
from test_vlan import TOP, configure, enter

COMMUNITY = "private"
ACCESS = ["snmp group add rw version 2 access rw", "snmp user add rwu group rw version 2",
          "snmp community add private group rw mgmt-ip 0.0.0.0"]
# Rows of the tables that hold them, so that their columns and statuses are
# in the walk.
ROWS = ["vlan add number 20", "vlan port ports port-configure 20 untagged 5-6",
        "static-address add 00-10-18-00-00-01 vid 20 port 5",
        "set static-mcast name g1 add vid 20 mac 01-00-5e-00-00-42 member port 5",
        "rmon event index 1 event_type 2 community pub owner op desc rising",
        "rmon alarm index 3 interval 10 interface 1 counter 2 sample_type delta start_type rising rthreshold 100 "
        "fthreshold 10 reindex 1 feindex 1 owner op",
        "rmon event index 2 event_type 3 community pub owner op desc spare"]
# Rows made anew: RMON's four control tables (createRequest), a VLAN and
# the static unicast and multicast rows (createAndGo / their status). A VLAN
# row left in creation (createAndWait) is the agent's alone until it is made
# active: no setting, nothing to store.
NEW_ROWS = [("1.3.6.1.2.1.16.1.1.1.21.40", "i", 2), ("1.3.6.1.2.1.16.2.1.1.7.40", "i", 2),
            ("1.3.6.1.2.1.16.3.1.1.12.40", "i", 2), ("1.3.6.1.2.1.16.9.1.1.7.40", "i", 2),
            ("1.3.6.1.2.1.17.7.1.4.3.1.5.30", "i", 4),
            ("1.3.6.1.2.1.17.5.1.1.4.2.0.0.0.0.98.3", "i", 3),
            ("1.3.6.1.2.1.17.7.1.3.1.1.4.1.2.0.0.0.0.97.3", "i", 3),
            ("1.3.6.1.2.1.17.7.1.3.2.1.5.20.1.0.94.0.0.67.0", "i", 3)]
# Objects that act rather than keep a setting: probeResetControl restarts the
# switch.
ACTIONS = ("1.3.6.1.2.1.16.19.5.0",)
LINE = re.compile(r"^\.?([\d.]+) = (\w[\w ]*): ?(.*)$")


def pset(requests, oid, kind, text):
    """One SET; the error status's name (an answer is required)."""
    said, out = requests.set(oid, kind, text)
    assert said != "failed", (oid, kind, text, out)
    return said


# The status columns (EntryStatus, RowStatus, the static tables' status):
# every value is tried, the deletes among them.
STATUS_COLUMNS = ("1.3.6.1.2.1.16.1.1.1.21.", "1.3.6.1.2.1.16.2.1.1.7.", "1.3.6.1.2.1.16.3.1.1.12.",
                  "1.3.6.1.2.1.16.9.1.1.7.", "1.3.6.1.2.1.17.7.1.4.3.1.5.", "1.3.6.1.2.1.17.5.1.1.4.",
                  "1.3.6.1.2.1.17.7.1.3.1.1.4.", "1.3.6.1.2.1.17.7.1.3.2.1.5.")


def candidates(rnd, oid, kind, value):
    """Values of the instance's type other than its own, drawn from rnd."""
    if kind == "INTEGER" and oid.startswith(STATUS_COLUMNS):
        return [("i", str(x)) for x in range(1, 7) if str(x) != value.split("(")[-1].rstrip(")")]
    if kind == "INTEGER":
        v = int(re.match(r"-?\d+", value.split("(")[-1].rstrip(")")).group(0)) if re.search(r"-?\d", value) else 0
        pool = sorted({v + 1, v - 1, 1, 2, 3, 4, 6, rnd.randint(0, 100000)} - {v})
        return [("i", str(x)) for x in rnd.sample(pool, 3)]
    if kind in ("Gauge32", "Unsigned32"):
        v = int(value)
        return [("u", str(v + 1)), ("u", str(rnd.randint(0, 1000)))]
    if kind == "STRING":
        return [("s", f"x{rnd.randint(0, 99999)}"), ("s", "")]
    if kind == "Hex-STRING":
        n = max(1, len(value.split()))
        return [("x", "".join(f"{rnd.randint(0, 255):02x}" for _ in range(n)))]
    if kind == "OID":
        return [("o", "1.3.6.1.2.1.2.2.1.10.3")]
    if kind == "IpAddress":
        return [("a", f"192.0.2.{rnd.randint(1, 254)}")]
    return []


def steady(sw):
    return [line for line in walk(sw).splitlines() if not VOLATILE.match(line)]


@pytest.mark.long
def test_every_writable_object_on_a_full_nvram_changes_nothing(switch_factory, small_state_dir):
    sw = switch_factory(state=small_state_dir.path)
    enter(sw)
    assert "Warning" not in configure(sw, ACCESS + ROWS)
    assert sw.command("save", prompt=TOP) == ""
    agent = Agent(sw)
    wait_until(lambda: agent.tool("snmpget", SYS_UPTIME, community=COMMUNITY, check=False).returncode, lambda rc: rc == 0,
               30, 0.5, "the agent answering")
    before = steady(sw)
    nvram = read_nvram(sw.state_dir)
    small_state_dir.fill()
    rnd = random.Random(20260103)
    changed, answers = [], {}
    sets = []
    for line in before:
        m = LINE.match(line)
        if not m or m.group(1).startswith("1.3.6.1.6.3.") or m.group(1) in ACTIONS:
            continue
        sets += [(m.group(1), kind, text) for kind, text in candidates(rnd, m.group(1), m.group(2), m.group(3))]
    sets += [(oid, kind, str(v)) for oid, kind, v in NEW_ROWS]
    # One manager process for the whole run: thousands of tool starts
    # would cost many times the agent's answers.
    with Requests(agent, community=COMMUNITY) as requests:
        for oid, kind, text in sets:
            said = pset(requests, oid, kind, text)
            answers[said] = answers.get(said, 0) + 1
            if said == "noError":
                now = requests.get(oid)[1]
                was = [line for line in before if line.lstrip(".").startswith(oid + " = ")]
                if [line.strip() for line in now.splitlines()] != [w.strip() for w in was]:
                    changed.append((oid, kind, text, was, now.strip()))
    print(f"{len(sets)} SETs: {answers}")
    assert not changed, changed
    # Writable objects were reached (their refusal on this disk), and the
    # walk and the NVRAM file are as they were.
    assert answers.get("commitFailed", 0) > 50, answers
    after = steady(sw)
    assert after == before, [line for line in after if line not in before][:20]
    assert read_nvram(sw.state_dir) == nvram
