"""The RMON commands on the console: events and alarms with every refusal,
deletes, the "show rmon" listings, the running-configuration lines kept
over "save" and a restart, the per-port statistics switch ("rmon-counter",
"port-all rmon-counter") and "clear counters"; an alarm made on the console
fires when real traffic from a host namespace crosses its threshold; the
listings agree with what an SNMP manager reads of the same rows."""

import os
import re
import subprocess
import time

import pytest

from conftest import wait_until
from test_vlan import TOP, configure, enter, running_config
from test_web_config import BAD_FORMAT, upload
from test_web_login import Browser, web_base

ENV = dict(os.environ, MIBS="", MIBDIRS="")
COMMUNITY = "rmon-rw"
ALARM_TABLE = "1.3.6.1.2.1.16.3.1.1"
EVENT_TABLE = "1.3.6.1.2.1.16.9.1.1"
ETHER_STATS = "1.3.6.1.2.1.16.1.1.1"
WRONG_IF = "Warning: WRONG interface number entered!"


def show(sw, what):
    return sw.command(f"show {what}", prompt=TOP).replace("\r\n", "\n")


def rmon_lines(text):
    return [line for line in text.split("\n") if line.startswith("rmon ")]


def event(index, kind=4, community="pub", owner="op", desc="port event"):
    return f"rmon event index {index} event_type {kind} community {community} owner {owner} desc {desc}"


def alarm(index, iface="1", counter=2, interval=10, sample="delta", start="rising", rising=100, falling=10,
          reindex=1, feindex=0, owner="op"):
    return (f"rmon alarm index {index} interval {interval} interface {iface} counter {counter} sample_type {sample} "
            f"start_type {start} rthreshold {rising} fthreshold {falling} reindex {reindex} feindex {feindex} "
            f"owner {owner}")


def listed(text):
    """The indexes of an index list."""
    body = text.split("index numbers:\n", 1)[1]
    return [w for w in body.split("\n") if w.strip()]


def test_refusals_listings_and_deletes(switch_factory):
    sw = switch_factory()
    enter(sw)
    cases = [
        (event(1), ""),
        (event(1, desc="again"), "Warning: Index collision, please select another one!"),
        (event(2, kind=2, desc="two words here"), ""),
        (event(0), "% Error: Parameter out of range"),
        (event(65536), "% Error: Parameter out of range"),
        (event(3, kind=5), "% Error: Parameter out of range"),
        (event(3, owner="o" * 21), "% Error: Incorrect length of parameter"),
        # The probe keeps printable ASCII only: the refused text leaves no row.
        (event(3, desc="caf\xe9"), "error!"),
        (alarm(1, iface="0"), WRONG_IF),
        (alarm(1, iface="25"), WRONG_IF),
        (alarm(1, iface="g3"), WRONG_IF),
        (alarm(1, iface="1x"), WRONG_IF),
        (alarm(1, iface="G1"), WRONG_IF),
        (alarm(1, interval=3601), "% Error: Parameter out of range"),
        (alarm(0), "% Error: Parameter out of range"),
        (alarm(65536), "% Error: Parameter out of range"),
        (alarm(1, reindex=7), "Warning: Event index 7 does not exist!"),
        (alarm(1, feindex=3), "Warning: Event index 3 does not exist!"),
        (alarm(1, iface="05", counter=17, reindex=2, feindex=1), ""),
        (alarm(2, iface="g2", sample="absolute", start="all", rising=65535, falling=0, reindex=0), ""),
        (alarm(1, iface="3"), "Warning: Alarm index collision, please select another one!"),
        ("rmon del alarm index 9", "Warning: Alarm index 9 does not exist!"),
        ("rmon del event index 9", "Warning: Event index 9 does not exist!"),
        ("rmon alarm index 4", "% Error: Invalid command input"),
    ]
    for line, answer in cases:
        out = configure(sw, [line])
        assert out.strip() == answer, (line, out)

    assert listed(show(sw, "rmon event")) == ["1", "2"]
    assert listed(show(sw, "rmon alarm")) == ["1", "2"]
    assert configure(sw, [event(3)]).strip() == ""
    detail = show(sw, "rmon alarm index 1")
    assert detail.split("\n")[:12] == [
        "Index:              1",
        "Interval:           10",
        "Variable:           Pkts1024to1518Octects.5",
        "Sample_type:        Delta",
        "Value:              0",
        "Startup Alarm:      Rising",
        "Rthreshold:         100",
        "Fthreshold:         10",
        "Risingeventindex:   2",
        "Fallingeventindex:  1",
        "Owner:              op",
        "",
    ], detail
    assert "Variable:           Octects.g2\n" in show(sw, "rmon alarm index 2")
    assert "Startup Alarm:      All\n" in show(sw, "rmon alarm index 2")
    ev = show(sw, "rmon event index 2")
    assert ev.split("\n")[:6] == [
        f"{label:<15}  {value}" for label, value in (
            ("Index:", 2), ("Description:", "two words here"), ("Event Type:", "Log"), ("Community:", "pub"),
            ("Last Time Sent:", "0D: 0H: 0M: 0S"), ("Owner:", "op"))], ev
    assert "Warning: Event index 5 does not exist!" in show(sw, "rmon event index 5")
    assert "Warning: Event index 5 does not exist!" in show(sw, "rmon eventlog event_index 5")
    log = show(sw, "rmon eventlog event_index 1")
    assert "LogIndex\tLogTime                \tLogDescription\n" + "-" * 54 + "\n" in log, log
    assert "Warning: Alarm index 3 does not exist!" in show(sw, "rmon alarm index 3")
    assert "Warning: History index 1 is disabled !" in show(sw, "rmon history index 1")
    assert "% Error: Parameter out of range" in show(sw, "rmon history index 53")
    assert " Warning: Invalid input, please input 1-24,g1-g2!" in show(sw, "rmon statistics 25")
    stats = show(sw, "rmon statistics g1")
    assert "\t\t\tSummary\t\t\t\t\t\tSummary\n" + "-" * 80 + " \n" in stats, stats
    assert re.search(r"DropEvents\t\t\d+\t\t\tMulticastPkts\t\t\d+\n", stats), stats
    assert re.search(r"1024-1518 BytePkts\t\d+\t\n", stats), stats

    # Deletes: an event that a valid alarm names stays, so that the alarm's
    # line reads back; once that alarm is gone the event goes too.
    assert configure(sw, ["rmon del event index 1"]).strip() == "Warning: Event index 1 is used by alarm index 1!"
    assert configure(sw, ["rmon del alarm index 2"]).strip() == ""
    assert listed(show(sw, "rmon event")) == ["1", "2", "3"]
    assert listed(show(sw, "rmon alarm")) == ["1"]
    assert configure(sw, ["rmon del alarm index 1", "rmon del event index 1"]).strip() == ""
    assert listed(show(sw, "rmon event")) == ["2", "3"]


def test_running_configuration_survives_save_and_restart(switch_factory):
    sw = switch_factory()
    enter(sw)
    setup = [event(9, desc="nine"), event(2, kind=3, community="traps", desc="two"),
             alarm(4, iface="05", reindex=9, feindex=2),
             alarm(2, iface="g1", counter=11, interval=60, sample="absolute", start="falling", reindex=0)]
    assert configure(sw, setup).strip() == ""
    assert configure(sw, ["interface 3", "rmon-counter enable", "exit"]).strip() == ""
    text = running_config(sw)
    assert rmon_lines(text) == [
        "rmon event index 2 event_type 3 community traps owner op desc two",
        "rmon event index 9 event_type 4 community pub owner op desc nine",
        "rmon alarm index 2 interval 60 interface g1 counter 11 sample_type absolute start_type falling "
        "rthreshold 100 fthreshold 10 reindex 0 feindex 0 owner op",
        "rmon alarm index 4 interval 10 interface 5 counter 2 sample_type delta start_type rising "
        "rthreshold 100 fthreshold 10 reindex 9 feindex 2 owner op",
    ], text
    assert re.search(r"\ninterface 3\n rmon-counter enable\n", text), text
    shows = [show(sw, w) for w in ("rmon event", "rmon alarm", "rmon alarm index 2", "rmon alarm index 4",
                                   "rmon event index 9")]
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0

    sw2 = switch_factory()
    enter(sw2)
    assert running_config(sw2) == text
    assert [show(sw2, w) for w in ("rmon event", "rmon alarm", "rmon alarm index 2", "rmon alarm index 4",
                                   "rmon event index 9")] == shows

    # Off again: no line, and the block goes with it.
    configure(sw2, ["interface 3", "rmon-counter disable", "exit"])
    assert "rmon-counter" not in running_config(sw2)
    configure(sw2, ["port-all rmon-counter enable"])
    text = running_config(sw2)
    assert text.count(" rmon-counter enable\n") == 26, text
    configure(sw2, ["port-all rmon-counter disable"])
    assert "rmon-counter" not in running_config(sw2)


# ---- with SNMP --------------------------------------------------------------------------


class Manager:
    def __init__(self, sw):
        self.target = f"127.0.0.1:{161 + sw.port_offset}"

    def set(self, *args, refused=False):
        res = subprocess.run(["snmpset", "-v2c", "-c", COMMUNITY, "-On", "-t", "2", "-r", "1", self.target,
                              *[str(a) for a in args]], capture_output=True, text=True, env=ENV, timeout=60)
        assert (res.returncode != 0) == refused, res.stdout + res.stderr
        return res.stdout + res.stderr

    def refused(self, *args):
        """The output of a SET that must be refused."""
        return self.set(*args, refused=True)

    def walk(self, oid):
        res = subprocess.run(["snmpwalk", "-v2c", "-c", COMMUNITY, "-On", "-t", "2", "-r", "1", self.target, oid],
                             capture_output=True, text=True, env=ENV, timeout=60)
        out = {}
        for line in res.stdout.splitlines():
            m = re.match(r"^\.?([\d.]+) = (?:([\w-]+): )?(.*)$", line)
            if m:
                out[m.group(1)] = m.group(3).strip('"')
        return out


def give_access(sw):
    configure(sw, ["snmp functionality enable", "snmp group add grw version 2 access rw",
                   "snmp user add mgr group grw version 2",
                   f"snmp community add {COMMUNITY} group grw mgmt-ip 127.0.0.1"])


def rmon_module(manager):
    """The agent answers (and holds the RMON tables)."""
    return wait_until(lambda: manager.walk(ETHER_STATS + ".1"), lambda v: v, 20, 0.5, "an SNMP answer")


def test_listings_agree_with_snmp(switch_factory):
    sw = switch_factory()
    enter(sw)
    give_access(sw)
    m = Manager(sw)
    rmon_module(m)
    configure(sw, [event(3, desc="three"), event(7, kind=1, community="c7", owner="me", desc="seven"),
                   alarm(5, iface="g2", counter=4, reindex=3, feindex=7)])
    events = m.walk(EVENT_TABLE)
    assert events.get(EVENT_TABLE + ".7.3") == "1" and events.get(EVENT_TABLE + ".7.7") == "1", events
    assert sorted(k.rsplit(".", 1)[1] for k in events if k.startswith(EVENT_TABLE + ".1.")) == ["3", "7"]
    detail = show(sw, "rmon event index 7")
    for column, label in ((2, "Description:"), (4, "Community:"), (6, "Owner:")):
        assert f"{label:<15}  {events[f'{EVENT_TABLE}.{column}.7']}\n" in detail, (label, detail, events)
    assert "Event Type:      None\n" in detail and events[EVENT_TABLE + ".3.7"] == "1"

    alarms = m.walk(ALARM_TABLE)
    a = show(sw, "rmon alarm index 5")
    assert alarms[ALARM_TABLE + ".3.5"].lstrip(".") == ETHER_STATS + ".6.26", alarms
    assert "Variable:           BroadcastPkts.g2\n" in a
    for column, label in ((2, "Interval:"), (7, "Rthreshold:"), (8, "Fthreshold:"), (9, "Risingeventindex:"),
                          (10, "Fallingeventindex:")):
        assert f"{label:<18}  {alarms[f'{ALARM_TABLE}.{column}.5']}\n" in a, (label, a, alarms)
    assert f"Owner:              {alarms[ALARM_TABLE + '.11.5']}\n" in a


def test_rows_made_by_snmp_survive_the_web_backup_and_restore(switch_factory):
    """Every event and alarm the commands can express is written, also after
    rows they cannot express (an empty community, a 33-character owner);
    an alarm whose event is gone (deleted through SNMP) or left out is left
    out too, so the text reads back without a refusal; a comment line names
    each row left out."""
    sw = switch_factory()
    enter(sw)
    give_access(sw)
    m = Manager(sw)
    rmon_module(m)

    def snmp_event(index, desc, community, owner):
        m.set(f"{EVENT_TABLE}.7.{index}", "i", 2)
        m.set(f"{EVENT_TABLE}.2.{index}", "s", desc, f"{EVENT_TABLE}.3.{index}", "i", 2,
              f"{EVENT_TABLE}.4.{index}", "s", community, f"{EVENT_TABLE}.6.{index}", "s", owner)
        m.set(f"{EVENT_TABLE}.7.{index}", "i", 1)

    snmp_event(5, "no community", "", "mgr")
    snmp_event(6, "long owner", "pub", "o" * 33)
    snmp_event(7, "seven by snmp", "pub", "mgr")
    snmp_event(8, "eight by snmp", "trap8", "mgr")
    assert configure(sw, [event(9), alarm(1, reindex=7, feindex=8), alarm(2, reindex=9),
                          alarm(3, reindex=6)]).strip() == ""
    # Event 9 stays while alarm 2 names it, for a manager as on the command
    # line. A manager can still make a valid alarm name an event that is not
    # there: alarm 2 then names event 10, and event 9 can go.
    assert "inconsistentValue" in m.refused(f"{EVENT_TABLE}.7.9", "i", 4)
    m.set(f"{ALARM_TABLE}.12.2", "i", 3)
    m.set(f"{ALARM_TABLE}.9.2", "i", 10, f"{ALARM_TABLE}.12.2", "i", 1)
    m.set(f"{EVENT_TABLE}.7.9", "i", 4)
    assert sorted(k.rsplit(".", 1)[1] for k in m.walk(EVENT_TABLE + ".7")) == ["5", "6", "7", "8"]
    kept = [
        "rmon event index 7 event_type 2 community pub owner mgr desc seven by snmp",
        "rmon event index 8 event_type 2 community trap8 owner mgr desc eight by snmp",
        "rmon alarm index 1 interval 10 interface 1 counter 2 sample_type delta start_type rising "
        "rthreshold 100 fthreshold 10 reindex 7 feindex 8 owner op",
    ]
    text = running_config(sw)
    assert rmon_lines(text) == kept, text
    assert "Error" not in text, text
    assert [line for line in text.split("\n") if line.startswith("! left out: rmon")] == [
        "! left out: rmon event index 5 (its type or texts do not fit the command)",
        "! left out: rmon event index 6 (its type or texts do not fit the command)",
        "! left out: rmon alarm index 2 (its event 10 does not exist)",
        "! left out: rmon alarm index 3 (its event 6 is left out)"], text

    b = Browser(web_base(sw))
    assert b.login()[0].endswith("302 Found")
    status, _, backup = b.request("/switch.cfg")
    assert status.endswith("200 OK") and rmon_lines(backup.replace("\r\n", "\n")) == kept, backup
    configure(sw, ["rmon del alarm index 1", "rmon del event index 7", "rmon del event index 8"])
    status, body = upload(b, "/restore.cgi", backup.encode("latin-1"))
    assert status.endswith("200 OK") and BAD_FORMAT not in body, body
    wait_until(lambda: rmon_lines(running_config(sw)), lambda lines: lines == kept, 20, 0.5,
               "the restored RMON rows")
    assert "Fallingeventindex:  8\n" in show(sw, "rmon alarm index 1")
    b.close()


def send_frames(host, count, size=1000):
    host.scapy(f"sendp([Ether(src='02:00:00:00:00:01', dst='ff:ff:ff:ff:ff:ff')/Raw(b'x' * {size})] * {count}, "
               f"iface=IFACE, inter=0.002)", timeout=120)


def test_alarm_made_on_the_console_fires_on_traffic(switch_factory, hosts):
    h1, h2 = hosts("ra"), hosts("rb")
    sw = switch_factory(ports=[(1, h1.sw_if), (2, h2.sw_if)])
    enter(sw)
    assert configure(sw, ["interface 1", "rmon-counter enable", "exit",
                          event(1, kind=2, desc="octets on port 1"),
                          alarm(1, iface="1", counter=2, interval=1, rising=20000, falling=100)]).strip() == ""
    log = show(sw, "rmon eventlog event_index 1")
    assert re.findall(r"^\d+ +\t", log, re.M) == [], log
    send_frames(h1, 100)
    log = wait_until(lambda: show(sw, "rmon eventlog event_index 1"), lambda t: re.search(r"^1 +\t", t, re.M),
                     30, 1, "a log row of event 1")
    row = re.search(r"^1 +\t(\d+)D:(\d\d)H:(\d\d)M:(\d\d)S\t\t(.+)$", log, re.M)
    assert row, log
    assert row.group(5).strip(), log
    ev = show(sw, "rmon event index 1")
    assert "Last Time Sent:  0D: 0H: 0M: 0S" not in ev, ev


def test_clear_counters_restarts_the_statistics(switch_factory, hosts):
    h1 = hosts("rc")
    sw = switch_factory(ports=[(1, h1.sw_if)])
    enter(sw)
    give_access(sw)
    m = Manager(sw)
    rmon_module(m)
    configure(sw, ["interface 1", "rmon-counter enable", "exit"])
    pkts = ETHER_STATS + ".5.1"
    send_frames(h1, 50, size=100)
    before = wait_until(lambda: int(m.walk(pkts).get(pkts, "0")), lambda v: v >= 50, 20, 0.5, "50 packets counted")
    assert sw.command("clear counters", prompt=TOP) == ""
    after = wait_until(lambda: int(m.walk(pkts).get(pkts, "0")), lambda v: v < before, 20, 0.5, "counters restarted")
    assert after < 50
    # Off: "clear counters" leaves the port alone and the row stays off.
    configure(sw, ["port-all rmon-counter disable"])
    assert sw.command("clear counters", prompt=TOP) == ""
    assert m.walk(ETHER_STATS + ".21.1").get(ETHER_STATS + ".21.1") != "1"


HISTORY_CONTROL = "1.3.6.1.2.1.16.2.1.1"
ETHER_HISTORY = "1.3.6.1.2.1.16.2.2.1"


def test_history_samples_agree_with_snmp(switch_factory, hosts):
    h1 = hosts("rh")
    sw = switch_factory(ports=[(1, h1.sw_if)])
    enter(sw)
    give_access(sw)
    m = Manager(sw)
    rmon_module(m)
    assert "Warning: History index 1 is disabled !" in show(sw, "rmon history index 1")
    configure(sw, ["interface 1", "rmon-counter enable", "exit"])
    target = m.target
    res = subprocess.run(["snmpset", "-v2c", "-c", COMMUNITY, "-On", "-t", "2", "-r", "1", target,
                          HISTORY_CONTROL + ".5.1", "i", "1", HISTORY_CONTROL + ".7.1", "i", "1"],
                         capture_output=True, text=True, env=ENV, timeout=60)
    assert res.returncode == 0, res.stdout + res.stderr
    assert listed(show(sw, "rmon history")) == ["1"]
    def samples():
        return len(re.findall(r"^\d+ ", show(sw, "rmon history index 1"), re.M))

    wait_until(samples, lambda n: n >= 1, 30, 0.5, "a first sample")
    send_frames(h1, 40, size=200)
    first = samples()
    wait_until(samples, lambda n: n >= first + 2, 30, 0.5, "two more samples")
    text = show(sw, "rmon history index 1")
    assert text.startswith("IDX     DE    OCT       PKT     BC     MC     CRC  UD   OV   FM  JB  COL  UT\n"
                           + "-" * 75 + "\n"), text
    shown = {}
    for line in text.split("\n")[2:]:
        if re.match(r"^\d+ ", line):
            words = line.split()
            shown[words[0]] = words
    walked = m.walk(ETHER_HISTORY)
    # Columns 2, 4..15 of each sample, in the order of the listing.
    columns = [2] + list(range(4, 16))
    common = [s for s in shown if f"{ETHER_HISTORY}.2.1.{s}" in walked]
    assert len(common) >= 3, (shown, walked)
    for s in common:
        assert shown[s] == [walked[f"{ETHER_HISTORY}.{c}.1.{s}"] for c in columns], (s, shown[s], walked)
    assert any(int(shown[s][3]) > 0 for s in common), shown  # the frames were counted
