"""The RMON MIB as a manager sees it: Debian's net-snmp tools against switchd
in host mode, two test hosts on ports 1 and 2 that send real frames, and
snmptrapd on the switch's trap port with a v1 and a v2c station. Walks are
checked for order by the tools themselves; an alarm made by snmpset on
port 1's octet counter logs and traps when the traffic crosses its
threshold; history buckets come at the configured interval; bad SETs are
refused with their error and leave nothing behind."""
import itertools
import re
import subprocess
import time

import pytest

from conftest import free_service_offset, wait_until
from test_rstp import configure
from test_snmp_agent import COMMUNITY, Agent, agent, wait_answering  # noqa: F401 (fixture)
from test_snmp_traps import TrapReceiver, udp_free
from test_vlan import configure as configure_lines, enter, running_config
from test_web_login import Browser, web_base

RMON = "1.3.6.1.2.1.16"
ES = RMON + ".1.1.1"        # etherStatsEntry
HC = RMON + ".2.1.1"        # historyControlEntry
EH = RMON + ".2.2.1"        # etherHistoryEntry
AL = RMON + ".3.1.1"        # alarmEntry
EV = RMON + ".9.1.1"        # eventEntry
LOG = RMON + ".9.2.1"       # logEntry
PORTS = 26
RISING_V2 = ".1.3.6.1.2.1.16.0.1"
V1_COMM = "rmon-v1"
V2_COMM = "rmon-v2"


@pytest.fixture
def rmon(switch_factory, hosts):
    """A switch with hosts on ports 1 and 2, SNMP access for COMMUNITY, a
    v1 and a v2c trap station on a receiver."""
    for _ in range(20):
        offset = free_service_offset()
        if udp_free(offset + 162):
            break
    rx = TrapReceiver(offset + 162)
    h1, h2 = hosts("r1"), hosts("r2")
    sw = switch_factory(ports=[(1, h1.sw_if), (2, h2.sw_if)], extra_args=["--service-port-offset", str(offset)])
    configure(sw, "snmp functionality enable",
              "snmp group add grw version 2 access rw",
              "snmp user add mgr group grw version 2",
              f"snmp community add {COMMUNITY} group grw mgmt-ip 127.0.0.1",
              f"snmp trapstation add 127.0.0.1 community {V1_COMM} type none trap-version 1",
              f"snmp trapstation add 127.0.0.1 community {V2_COMM} type none trap-version 2")
    agent = Agent(sw)
    wait_answering(agent)
    try:
        yield agent, rx, h1, h2
    finally:
        rx.stop()


def setv(agent, *args):
    """snmpset of (oid, type, value) triples; (exit code, output)."""
    return agent.set(*[str(a) for a in args])


def ok(agent, *args):
    code, out = setv(agent, *args)
    assert code == 0, out


def walk(agent, base):
    return agent.values("snmpwalk", base)


def rows(values, column):
    prefix = column + "."
    return {k[len(prefix):]: v for k, v in values.items() if k.startswith(prefix)}


def ticks(value):
    """Hundredths of a second of a TimeTicks answer: "(1149) 0:00:11.49"."""
    return int(re.match(r"\((\d+)\)", value).group(1))


def send_frames(host, count, size=1000):
    """count broadcast frames of size octets from the host's wire."""
    host.scapy("sendp([Ether(dst='ff:ff:ff:ff:ff:ff', src='02:00:00:00:39:01', type=0x88b5)/Raw(bytes(%d))]"
               " * %d, iface=IFACE, inter=0.001)" % (size - 14, count), timeout=60)


def test_walks_of_the_rmon_group_are_ordered_and_hold_the_start_up_rows(rmon):
    agent, _, _, _ = rmon
    walked = walk(agent, RMON)
    bulked = agent.values("snmpbulkwalk", "-Cr30", RMON)
    assert walked == bulked or set(walked) == set(bulked)
    assert len(rows(walked, ES + ".1")) == PORTS
    assert rows(walked, ES + ".1")["7"] == ("INTEGER", "7")
    assert rows(walked, ES + ".2")["7"] == ("OID", ".1.3.6.1.2.1.2.2.1.1.7")
    assert rows(walked, ES + ".20")["1"] == ("STRING", '"monitor"')
    assert set(v for v in rows(walked, ES + ".21").values()) == {("INTEGER", "3")}
    assert len(rows(walked, HC + ".1")) == 2 * PORTS
    assert rows(walked, HC + ".5")[str(PORTS + 1)] == ("INTEGER", "3600")
    assert rows(walked, HC + ".2")[str(PORTS + 3)] == ("OID", ".1.3.6.1.2.1.2.2.1.1.3")
    for table in (EH, AL, EV, LOG):
        assert not [k for k in walked if k.startswith(table + ".")], table
    # The whole of mib-2 in one ordered bulk walk, RMON among its neighbours.
    whole = agent.values("snmpbulkwalk", "-Cr50", "1.3.6.1.2.1")
    assert set(walked) <= set(whole)


def test_alarm_made_by_snmpset_logs_and_traps_when_traffic_crosses_it(rmon):
    agent, rx, h1, h2 = rmon
    ok(agent, ES + ".21.1", "i", 1)
    # Event 1 logs and traps to every station (empty community).
    ok(agent, EV + ".7.1", "i", 2, EV + ".2.1", "s", "octets over", EV + ".3.1", "i", 4, EV + ".6.1", "s", "mgr")
    ok(agent, EV + ".7.1", "i", 1)
    # Alarm 1: delta of etherStatsOctets.1 every second, rising at 20000.
    ok(agent, AL + ".12.1", "i", 2,
       AL + ".2.1", "i", 1, AL + ".3.1", "o", ES + ".4.1", AL + ".4.1", "i", 2, AL + ".6.1", "i", 1,
       AL + ".7.1", "i", 20000, AL + ".8.1", "i", 0, AL + ".9.1", "i", 1, AL + ".11.1", "s", "mgr")
    ok(agent, AL + ".12.1", "i", 1)
    assert agent.value(AL + ".12.1") == "1"
    time.sleep(2.5)
    assert not rows(walk(agent, LOG), LOG + ".4"), "quiet wire: no log yet"

    # 60 frames of 1000 octets a second from host 1 to host 2, for a few seconds.
    deadline = time.time() + 40
    while time.time() < deadline and not rows(walk(agent, LOG), LOG + ".4"):
        send_frames(h1, 60)
    logs = rows(walk(agent, LOG), LOG + ".4")
    assert logs, "no log entry after the traffic"
    first = logs["1.1"][1]
    m = re.search(r"Alarm\(#id=1\) rising event!\s+\[Variable=1\.3\.6\.1\.2\.1\.16\.1\.1\.1\.4\.1;\s+"
                  r"type=delta\(2\);\s+value=(\d+);\s+threshold=20000\]", first)
    assert m and int(m.group(1)) >= 20000, first
    assert int(agent.value(ES + ".4.1")) >= 60 * 1000
    assert ticks(agent.value(EV + ".5.1")) > 0  # eventLastTimeSent

    # snmptrapd prints the specific type as ".1".
    v1 = rx.wait(f"SNMP v1, community {V1_COMM}", "generic=6 specific=.1 enterprise=.1.3.6.1.2.1.16 ", timeout=30)
    assert ".1.3.6.1.2.1.16.3.1.1.1.1" in v1[0] and ".1.3.6.1.2.1.16.3.1.1.7.1" in v1[0], v1
    v2 = rx.wait(f"SNMP v2c, community {V2_COMM}", RISING_V2, timeout=30)
    assert ".1.3.6.1.2.1.1.3.0" in v2[0] and ".1.3.6.1.2.1.16.3.1.1.3.1" in v2[0], v2

    # invalid deletes the valid alarm.
    ok(agent, AL + ".12.1", "i", 4)
    assert not rows(walk(agent, AL), AL + ".1")


def test_history_buckets_come_at_the_configured_interval(rmon):
    agent, _, h1, _ = rmon
    ok(agent, ES + ".21.1", "i", 1)
    ok(agent, HC + ".5.1", "i", 2, HC + ".6.1", "s", "monitor-h")
    ok(agent, HC + ".7.1", "i", 1)
    send_frames(h1, 20)
    wait_until(lambda: rows(walk(agent, EH), EH + ".2"), lambda r: len(r) >= 3, timeout=20,
               what="three buckets of history row 1")
    buckets = walk(agent, EH)
    starts = sorted(ticks(v[1]) for v in rows(buckets, EH + ".3").values())
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    assert all(150 <= g <= 300 for g in gaps), starts  # 2 s in hundredths
    assert all(k.startswith("1.") for k in rows(buckets, EH + ".1")), buckets
    # Back underCreation: the buckets go with the sampling.
    ok(agent, HC + ".7.1", "i", 3)
    assert not rows(walk(agent, EH), EH + ".1")


BAD = [
    # (what, varbinds, error)
    ("alarm index 0", [(AL + ".12.0", "i", 2)], "wrongValue"),
    ("alarm index 65536", [(AL + ".12.65536", "i", 2)], "wrongValue"),
    ("event index 65536", [(EV + ".7.65536", "i", 2)], "wrongValue"),
    ("etherStats row beyond the ports", [(ES + ".21.27", "i", 2)], "resourceUnavailable"),
    ("historyControl row deleted", [(HC + ".7.1", "i", 4)], "resourceUnavailable"),
    ("status of a missing alarm", [(AL + ".12.9", "i", 1)], "noCreation"),
    ("status value 5", [(AL + ".12.2", "i", 5)], "wrongValue"),
    ("second createRequest", [(AL + ".12.2", "i", 2)], "wrongValue"),
    ("negative alarm interval", [(AL + ".2.2", "i", -1)], "wrongValue"),
    ("negative sample type", [(AL + ".4.2", "i", -1)], "wrongValue"),
    ("negative rising event", [(AL + ".9.2", "i", -1)], "wrongValue"),
    ("negative history interval", [(HC + ".5.1", "i", -30)], "wrongValue"),
    ("negative etherStats status", [(ES + ".21.1", "i", -1)], "wrongValue"),
    ("rising threshold beyond Integer32", [(AL + ".7.2", "i", 3000000000)], "wrongValue"),
    ("alarm interval as text", [(AL + ".2.2", "s", "10")], "wrongType"),
    ("alarm variable without a row", [(AL + ".3.2", "o", ES + ".4.99")], "wrongValue"),
    ("alarm variable outside RMON", [(AL + ".3.2", "o", "1.3.6.1.2.1.1.3.0")], "wrongValue"),
    ("alarm variable that is text", [(AL + ".3.2", "o", ES + ".20.1")], "wrongValue"),
    ("sample type 3", [(AL + ".4.2", "i", 3)], "wrongValue"),
    ("startup alarm 4", [(AL + ".6.2", "i", 4)], "wrongValue"),
    ("rising event 65536", [(AL + ".9.2", "i", 65536)], "wrongValue"),
    ("owner of 128 octets", [(AL + ".11.2", "s", "o" * 128)], "wrongLength"),
    ("owner of 600 octets", [(AL + ".11.2", "s", "o" * 600)], "wrongLength"),
    ("unprintable owner", [(AL + ".11.2", "x", "6d 01")], "wrongValue"),
    ("etherStats owner not monitor", [(ES + ".20.1", "s", "manager")], "wrongValue"),
    ("etherStats data source", [(ES + ".2.1", "o", "1.3.6.1.2.1.2.2.1.1.2")], "noAccess"),
    ("historyControl interval 0", [(HC + ".5.1", "i", 0)], "wrongValue"),
    ("historyControl interval 3601", [(HC + ".5.1", "i", 3601)], "wrongValue"),
    ("read-only counter", [(ES + ".5.1", "i", 5)], "notWritable"),
    ("read-only alarm value", [(AL + ".5.2", "i", 5)], "notWritable"),
    ("column of a missing row", [(AL + ".2.9", "i", 10)], "inconsistentName"),
    ("column of a valid event", [(EV + ".2.3", "s", "new")], "noCreation"),
    ("created, then refused in the same SET", [(AL + ".12.7", "i", 2), (AL + ".4.7", "i", 9)], "wrongValue"),
]


def test_bad_sets_are_refused_and_leave_nothing(rmon):
    agent, _, _, _ = rmon
    ok(agent, AL + ".12.2", "i", 2, AL + ".11.2", "s", "mgr")
    ok(agent, EV + ".7.3", "i", 2, EV + ".2.3", "s", "kept")
    ok(agent, EV + ".7.3", "i", 1)
    before = walk(agent, RMON)
    wrong = []
    for what, varbinds, error in BAD:
        code, out = setv(agent, *[x for vb in varbinds for x in vb])
        if code == 0 or error not in out:
            wrong.append(f"{what}: expected {error}, got {code}: {out.strip()}")
        if walk(agent, RMON) != before:
            wrong.append(f"{what}: the tables changed")
            before = walk(agent, RMON)
    assert not wrong, "\n".join(wrong)

    # Intervals beyond the deferred-call timer's range are taken, and the
    # alarm runs (its variable exists) without stopping anything.
    ok(agent, AL + ".2.2", "i", 2147483647, AL + ".3.2", "o", ES + ".5.1")
    ok(agent, AL + ".12.2", "i", 1)
    assert agent.value(AL + ".12.2") == "1"
    assert agent.value(AL + ".2.2") == "2147483647"


SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
IF_IN_OCTETS = "1.3.6.1.2.1.2.2.1.10"


def prepared_sender(host, count, size, src):
    """A scapy process on the host that has built count broadcast frames of
    size octets and sends them when told ("go"); wait for it with its
    wait_sent()."""
    proc = host.scapy_start(
        "import sys, time\n"
        f"frames = [Ether(dst='ff:ff:ff:ff:ff:ff', src='{src}', type=0x88b5)/Raw(bytes({size - 14}))] * {count}\n"
        "s = conf.L2socket(iface=IFACE)\n"
        "print('ready', flush=True)\n"
        "sys.stdin.readline()\n"
        "for f in frames:\n"
        "    s.send(f)\n"
        "    time.sleep(0.001)\n"
        "print('sent', flush=True)\n", stdin=subprocess.PIPE)
    assert proc.stdout.readline().strip() == "ready"

    def go():
        proc.stdin.write("go\n")
        proc.stdin.flush()

    def wait_sent():
        assert proc.stdout.readline().strip() == "sent"
        proc.wait(timeout=10)

    return go, wait_sent


def test_first_history_bucket_holds_the_traffic_since_activation(rmon):
    """Port 1's statistics row stays as the factory left it (not valid); 200
    broadcasts come in and 100 go out in the first interval of history row
    1 (5 s): the first bucket holds the 200 and starts at the activation."""
    agent, _, h1, h2 = rmon
    assert agent.value(ES + ".21.1") == "3"
    go1, sent1 = prepared_sender(h1, 200, 100, "02:00:00:00:39:01")
    go2, sent2 = prepared_sender(h2, 100, 300, "02:00:00:00:39:02")
    ok(agent, HC + ".5.1", "i", 5, HC + ".6.1", "s", "monitor-h")
    before = ticks(agent.value(SYS_UPTIME))
    ok(agent, HC + ".7.1", "i", 1)
    after = ticks(agent.value(SYS_UPTIME))
    go1()
    go2()
    sent1()
    sent2()
    buckets = wait_until(lambda: walk(agent, EH), lambda b: EH + ".3.1.2" in b, 20, 0.5, "two buckets")
    first = {c: buckets[f"{EH}.{c}.1.1"][1] for c in (5, 6, 7, 8)}
    assert (first[6], first[7], first[8]) == ("200", "200", "0"), first  # packets, broadcasts, multicasts
    assert first[5] == str(200 * 104), first  # octets with the CRC
    start1, start2 = ticks(buckets[EH + ".3.1.1"][1]), ticks(buckets[EH + ".3.1.2"][1])
    assert before <= start1 <= after, (before, start1, after)
    assert 450 <= start2 - start1 <= 550, (start1, start2)
    assert buckets[EH + ".6.1.2"][1] == "0"


def test_ether_stats_count_what_the_port_receives(rmon):
    """500 frames of 100 octets come in on port 1 while 300 of 300 octets
    from port 2 go out of it: every etherStats counter of port 1 grows by
    what came in only."""
    agent, _, h1, h2 = rmon
    ok(agent, ES + ".21.1", "i", 1)
    columns = {4: "octets", 5: "packets", 6: "broadcasts", 7: "multicasts", 14: "64", 15: "65-127",
               16: "128-255", 17: "256-511"}

    def read():
        got = agent.get(*[f"{ES}.{c}.1" for c in columns])
        return {name: int(got[f"{ES}.{c}.1"][1]) for c, name in columns.items()}

    time.sleep(1)
    start = read()
    go1, sent1 = prepared_sender(h1, 500, 100, "02:00:00:00:39:01")
    go2, sent2 = prepared_sender(h2, 300, 300, "02:00:00:00:39:02")
    go1()
    go2()
    sent1()
    sent2()
    wait_until(read, lambda v: v["packets"] - start["packets"] >= 500, 20, 0.5, "500 frames counted")
    time.sleep(1)
    grown = {k: v - start[k] for k, v in read().items()}
    assert grown == {"octets": 500 * 104, "packets": 500, "broadcasts": 500, "multicasts": 0, "64": 0,
                     "65-127": 500, "128-255": 0, "256-511": 0}, grown


def page_rows(b):
    _, _, body = b.request("/statist.htm")
    rows = re.findall(r'counters\.cgi\?port=(\d+)">[^<]*</a></td><td>([^<]*)</td><td>([^<]*)</td>', body)
    return {int(p): (int(tx), int(rx)) for p, tx, rx in rows}


def test_page_clear_beside_a_delta_alarm(rmon):
    """The statistics page's clear restarts what the page shows; an SNMP
    manager's counters go on, and a delta alarm on etherStatsPkts.1 neither
    logs nor traps; nor after "clear counters"."""
    agent, rx, h1, _ = rmon
    ok(agent, ES + ".21.1", "i", 1)
    ok(agent, EV + ".7.1", "i", 2, EV + ".2.1", "s", "packets", EV + ".3.1", "i", 4, EV + ".6.1", "s", "mgr")
    ok(agent, EV + ".7.1", "i", 1)
    ok(agent, AL + ".12.1", "i", 2,
       AL + ".2.1", "i", 1, AL + ".3.1", "o", ES + ".5.1", AL + ".4.1", "i", 2, AL + ".6.1", "i", 1,
       AL + ".7.1", "i", 1000, AL + ".8.1", "i", 0, AL + ".9.1", "i", 1, AL + ".11.1", "s", "mgr")
    ok(agent, AL + ".12.1", "i", 1)
    send_frames(h1, 300, size=100)
    counted = wait_until(lambda: agent.counter(ES + ".5.1"), lambda v: v >= 300, 20, 0.5, "300 frames counted")
    in_octets = agent.counter(IF_IN_OCTETS + ".1")
    b = Browser(web_base(agent.sw))
    assert b.login()[0].endswith("302 Found")
    assert page_rows(b)[1][1] >= 300
    status, _, _ = b.request("/clear_counter.cgi?port=all")
    assert status.endswith("200 OK")
    assert page_rows(b)[1][1] == 0
    seen = []
    for _ in range(8):  # four alarm samples and more
        seen.append((agent.counter(IF_IN_OCTETS + ".1"), agent.counter(ES + ".5.1")))
        time.sleep(0.5)
    assert all(o >= in_octets and p >= counted for o, p in seen), (in_octets, counted, seen)
    assert not rows(walk(agent, LOG), LOG + ".4"), "no log row"
    assert int(agent.value(AL + ".5.1")) < 1000
    assert not [t for t in rx.lines() if RISING_V2 in t or "enterprise=.1.3.6.1.2.1.16 " in t], rx.lines()
    b.close()

    # "clear counters" restarts the statistics rows: etherStatsPkts counts
    # from 0 again, which the alarm takes for no change either.
    assert agent.sw.command("clear counters", prompt="Switch# ") == ""
    time.sleep(3.5)
    assert agent.counter(IF_IN_OCTETS + ".1") >= in_octets
    assert int(agent.value(AL + ".5.1")) < 1000
    assert not rows(walk(agent, LOG), LOG + ".4"), "no log row"
    assert not [t for t in rx.lines() if RISING_V2 in t or "enterprise=.1.3.6.1.2.1.16 " in t], rx.lines()


# One SET makes a row and writes its other columns in any order; each
# (what, varbinds, error or None, {column instance: value} afterwards, rows
# that must not exist afterwards).
ONE_SET = [
    ("event, status first",
     [(EV + ".7.11", "i", 2), (EV + ".2.11", "s", "d11"), (EV + ".3.11", "i", 1)], None,
     {EV + ".7.11": "3", EV + ".2.11": '"d11"', EV + ".3.11": "1"}, []),
    ("event, status last",
     [(EV + ".2.12", "s", "d12"), (EV + ".3.12", "i", 1), (EV + ".7.12", "i", 2)], None,
     {EV + ".7.12": "3", EV + ".2.12": '"d12"', EV + ".3.12": "1"}, []),
    ("event, status between",
     [(EV + ".2.13", "s", "d13"), (EV + ".7.13", "i", 2), (EV + ".6.13", "s", "o13")], None,
     {EV + ".7.13": "3", EV + ".2.13": '"d13"', EV + ".6.13": '"o13"'}, []),
    ("alarm, status first",
     [(AL + ".12.11", "i", 2), (AL + ".11.11", "s", "x"), (AL + ".2.11", "i", 7)], None,
     {AL + ".12.11": "3", AL + ".11.11": '"x"', AL + ".2.11": "7"}, []),
    ("alarm, status last",
     [(AL + ".11.12", "s", "x"), (AL + ".2.12", "i", 7), (AL + ".12.12", "i", 2)], None,
     {AL + ".12.12": "3", AL + ".11.12": '"x"', AL + ".2.12": "7"}, []),
    ("column of a missing row without createRequest",
     [(AL + ".11.13", "s", "x")], "inconsistentName", {}, [AL + ".12.13"]),
    ("created, a column refused before the status",
     [(AL + ".4.14", "i", 9), (AL + ".12.14", "i", 2)], "wrongValue", {}, [AL + ".12.14"]),
    ("created, a column refused after the status",
     [(AL + ".12.15", "i", 2), (AL + ".4.15", "i", 9)], "wrongValue", {}, [AL + ".12.15"]),
    ("created, a column of another missing row",
     [(AL + ".11.17", "s", "x"), (AL + ".12.16", "i", 2)], "inconsistentName", {},
     [AL + ".12.16", AL + ".12.17"]),
    ("created, an event column of the alarm's index",
     [(EV + ".2.18", "s", "x"), (AL + ".12.18", "i", 2)], "inconsistentName", {},
     [AL + ".12.18", EV + ".7.18"]),
]


def make_valid_alarm(agent, index, event):
    """A valid alarm on etherStatsPkts.1 whose rising event is event."""
    ok(agent, ES + ".21.1", "i", 1)
    ok(agent, AL + ".12.%d" % index, "i", 2, AL + ".3.%d" % index, "o", ES + ".5.1",
       AL + ".2.%d" % index, "i", 5, AL + ".7.%d" % index, "i", 1000000, AL + ".9.%d" % index, "i", event)
    ok(agent, AL + ".12.%d" % index, "i", 1)


def make_event(agent, index, valid=True):
    ok(agent, EV + ".2.%d" % index, "s", "e%d" % index, EV + ".7.%d" % index, "i", 2)
    if valid:
        ok(agent, EV + ".7.%d" % index, "i", 1)


def test_one_set_makes_a_row_in_any_order_and_invalid_deletes_it(agent):
    wrong = []
    for what, varbinds, error, after, absent in ONE_SET:
        code, out = setv(agent, *[x for vb in varbinds for x in vb])
        if (code == 0) != (error is None) or (error and error not in out):
            wrong.append(f"{what}: expected {error or 'noError'}, got {code}: {out.strip()}")
        got = agent.get(*after) if after else {}
        for name, value in after.items():
            if got.get(name, ("", None))[1] != value:
                wrong.append(f"{what}: {name} reads {got.get(name)}, not {value}")
        for name in absent:
            if "No Such Instance" not in agent.tool("snmpget", name).stdout:
                wrong.append(f"{what}: {name} exists")
    assert not wrong, "\n".join(wrong)

    # invalid deletes an alarm or event row, valid or underCreation; an event
    # that a valid alarm names stays unless the same SET stops or deletes the alarm.
    make_event(agent, 21)
    make_event(agent, 22)
    make_valid_alarm(agent, 21, 21)
    make_valid_alarm(agent, 22, 22)
    code, out = setv(agent, EV + ".7.21", "i", 4)
    assert code != 0 and "inconsistentValue" in out, out
    assert agent.value(EV + ".7.21") == "1"
    for varbinds in ([(AL + ".12.21", "i", 4), (EV + ".7.21", "i", 4)],
                     [(EV + ".7.22", "i", 4), (AL + ".12.22", "i", 4)],  # the event first
                     [(AL + ".12.11", "i", 4)],                          # underCreation
                     [(EV + ".7.11", "i", 4)]):
        ok(agent, *[x for vb in varbinds for x in vb])
        for name, _, _ in varbinds:
            assert "No Such Instance" in agent.tool("snmpget", name).stdout, name
    make_event(agent, 23)
    ok(agent, EV + ".7.23", "i", 4)  # valid, named by no alarm
    assert not rows(walk(agent, EV), EV + ".7").get("23")
    # Nor when the same SET stops the alarm that names it.
    make_event(agent, 24)
    make_valid_alarm(agent, 24, 24)
    ok(agent, EV + ".7.24", "i", 4, AL + ".12.24", "i", 3)
    assert not rows(walk(agent, EV), EV + ".7").get("24")
    assert agent.value(AL + ".12.24") == "3"
    # The fixed rows stay.
    for name in (ES + ".21.1", HC + ".7.1"):
        code, out = setv(agent, name, "i", 4)
        assert code != 0 and "resourceUnavailable" in out, out
    assert agent.value(ES + ".21.1") == "1"


def test_factory_defaults_restart_the_displays_not_the_counters(rmon):
    """"clear config" restores the factory settings without a restart: the
    statistics page counts from 0 again, while every Counter32 of the port
    that a manager reads goes on from where it was."""
    agent, _, h1, _ = rmon
    send_frames(h1, 300, size=100)
    wait_until(lambda: agent.counter(IF_IN_OCTETS + ".1"), lambda v: v >= 30000, 20, 0.5, "300 frames counted")
    counters = ["1.3.6.1.2.1.2.2.1.%d.1" % c for c in (10, 11, 12, 16, 17, 18)]
    before = {name: int(value) for name, (_, value) in agent.get(*counters).items()}
    b = Browser(web_base(agent.sw))
    assert b.login()[0].endswith("302 Found")
    assert page_rows(b)[1][1] >= 300
    b.close()

    sw = agent.sw
    sw.send_line("clear config")
    sw.wait_for(re.escape("Keep current IP address? Y/N"))
    sw.console.send("y")
    sw.wait_for("result=OK")
    sw.wait_for("Switch# ")
    configure(sw, "snmp functionality enable",
              "snmp group add grw version 2 access rw",
              "snmp user add mgr group grw version 2",
              f"snmp community add {COMMUNITY} group grw mgmt-ip 127.0.0.1", first=False)
    wait_answering(agent)
    after = {name: int(value) for name, (_, value) in agent.get(*counters).items()}
    assert set(after) == set(before)
    assert all(after[n] >= before[n] for n in before), (before, after)
    b = Browser(web_base(sw))
    assert b.login()[0].endswith("302 Found")
    assert page_rows(b)[1][1] < 300
    b.close()


# A row's status written twice, or a create with a trailing valid, as one
# snmpset; every order of the varbinds gives one answer, and a refused SET
# leaves no row. (what, the varbinds of index i, the answer or None when the
# SET is taken)
TWICE = [
    ("alarm createRequest twice", lambda i: [(f"{AL}.12.{i}", "i", 2), (f"{AL}.12.{i}", "i", 2)], "wrongValue"),
    ("event createRequest twice", lambda i: [(f"{EV}.7.{i}", "i", 2), (f"{EV}.7.{i}", "i", 2)], "wrongValue"),
    ("alarm owner, createRequest, valid",
     lambda i: [(f"{AL}.11.{i}", "s", "x"), (f"{AL}.12.{i}", "i", 2), (f"{AL}.12.{i}", "i", 1)], None),
    ("event owner, createRequest, valid",
     lambda i: [(f"{EV}.6.{i}", "s", "x"), (f"{EV}.7.{i}", "i", 2), (f"{EV}.7.{i}", "i", 1)], None),
    ("alarm with its columns, createRequest, valid",
     lambda i: [(f"{AL}.3.{i}", "o", ES + ".5.1"), (f"{AL}.2.{i}", "i", 5), (f"{AL}.12.{i}", "i", 2),
                (f"{AL}.12.{i}", "i", 1)], None),
    ("event createRequest, valid, a refused type",
     lambda i: [(f"{EV}.3.{i}", "i", 9), (f"{EV}.7.{i}", "i", 2), (f"{EV}.7.{i}", "i", 1)], "wrongValue"),
]


def orders(binds):
    """The distinct orders of the varbinds."""
    seen = []
    for order in itertools.permutations(binds):
        if list(order) not in seen:
            seen.append(list(order))
    return seen


def rmon_lines(sw, index):
    """The running-configuration lines that name an alarm or event index."""
    text = running_config(sw)
    return [line for line in text.splitlines() if re.search(rf"\b(alarm|event) index {index}\b", line)]


def test_a_status_written_twice_gives_one_answer_in_any_order_and_a_refusal_leaves_no_row(
        agent, switch_factory):
    sw = agent.sw
    ok(agent, ES + ".21.1", "i", 1)
    wrong, refused, taken = [], [], []
    index = 70
    for what, binds, error in TWICE:
        for order in orders(binds(0)):
            index += 1
            named = [(o[:o.rindex(".")] + f".{index}", t, v) for o, t, v in order]
            status = named[0][0].startswith(AL) and f"{AL}.12.{index}" or f"{EV}.7.{index}"
            code, out = setv(agent, *[x for vb in named for x in vb])
            got = None if code == 0 else re.search(r"Reason: (\w+)", out)
            got = got.group(1) if got else (None if code == 0 else out.strip())
            if got != error:
                wrong.append(f"{what} {[o for o, _, _ in named]}: {got or 'noError'}, not {error or 'noError'}")
            (refused if code != 0 else taken).append((status, index))
    assert not wrong, "\n".join(wrong)

    def left(a, s):
        walked = {**walk(a, AL + ".12"), **walk(a, EV + ".7")}
        out = [f"{status} in the walk" for status, _ in refused if status in walked]
        out += [f"{status} missing from the walk" for status, _ in taken if status not in walked]
        for _, i in refused:
            out += rmon_lines(s, i)
        return out

    assert left(agent, sw) == []
    assert sw.command("save", prompt="Switch# ") == ""
    assert sw.stop() == 0
    again = switch_factory()
    enter(again)
    a2 = Agent(again)
    wait_answering(a2)
    assert left(a2, again) == []


def test_an_event_a_valid_alarm_names_is_not_set_under_creation(agent):
    sw = agent.sw
    # Rows the command language carries, made on the console.
    assert configure_lines(sw, [
        "rmon event index 31 event_type 2 community pub owner op desc e31",
        "rmon alarm index 31 interval 10 interface 5 counter 2 sample_type delta start_type rising "
        "rthreshold 100 fthreshold 10 reindex 31 feindex 0 owner op"]).strip() == ""
    assert agent.value(AL + ".12.31") == "1"
    before = rmon_lines(sw, 31)
    assert any(line.startswith("rmon event index 31") for line in before), before
    code, out = setv(agent, EV + ".7.31", "i", 3)
    assert code != 0 and "inconsistentValue" in out, out
    assert agent.value(EV + ".7.31") == "1"
    assert rmon_lines(sw, 31) == before
    assert "does not exist" not in sw.command("show rmon event index 31", prompt="Switch# ")
    # Stopped with the alarm that names it, in either order.
    ok(agent, AL + ".12.31", "i", 3, EV + ".7.31", "i", 3)
    assert agent.value(EV + ".7.31") == "3"
    make_event(agent, 32)
    make_valid_alarm(agent, 32, 32)
    ok(agent, EV + ".7.32", "i", 3, AL + ".12.32", "i", 3)
    assert agent.value(EV + ".7.32") == "3"
