#!/usr/bin/python3
"""What one large SNMP SET costs the switch, for two builds of switchd in one
run (an older one beside the one under test): a SET of 100 and of 2,000
varbinds (per-port settings, taken in turn), timed from the request to its
answer, beside a GET of sysUpTime.0 sent while the SET is being served; and,
in a run of its own under strace, the NVRAM writes, renames and fsyncs the
SET makes. Prints figures only; asserts nothing.

    bench/snmp/set_saves.py OLD_SWITCHD NEW_SWITCHD

Each switch runs in host mode on 127.0.0.1 with a state directory of its
own; both run for the whole bench and take their SETs in rotated rounds
(the old one first in one round, the new one in the next), so that a change
of the machine's load meets both. Every SET, the traced ones too, gives
each object it names the value the switch does not hold (read from the
switch first), so that a build that saves only on change is measured
saving; a traced SET's values are read back and counted. Environment:
ROUNDS (3), timings as min / median / max. Needs net-snmp's tools and
strace (scripts/deps.sh test)."""

import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/system"))

import conftest  # noqa: E402
from test_snmp_agent import COMMUNITY, SYS_UPTIME, Agent, give_access, wait_answering  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "3"))
PORTS = 26
# (column, the two values a SET takes in turn) of per-port settings the
# switch saves when a SET takes them.
COLUMNS = [
    ("1.3.6.1.2.1.31.1.1.1.14", ("2", "1")),        # ifLinkUpDownTrapEnable
    ("1.3.6.1.2.1.17.7.1.4.5.1.2", ("2", "1")),     # dot1qPortAcceptableFrameTypes
    ("1.3.6.1.2.1.17.6.1.2.1.1.1", ("3", "0")),     # dot1dPortDefaultUserPriority
    ("1.3.6.1.2.1.10.7.10.1.1", ("1", "4")),        # dot3PauseAdminMode
]


def objects(count):
    """The OIDs of a SET of count varbinds, the per-port settings in turn
    (a SET of more than the 104 settings names each more than once), and
    the two values each takes."""
    out = []
    for i in range(count):
        column, values = COLUMNS[i % len(COLUMNS)]
        port = 1 + (i // len(COLUMNS)) % PORTS
        out.append((f"{column}.{port}", values))
    return out


def held(agent, oids):
    """{oid: the value the switch holds}, read 26 at a time."""
    oids = list(dict.fromkeys(oids))
    out = {}
    for at in range(0, len(oids), PORTS):
        for oid, (_, text) in agent.get(*oids[at:at + PORTS]).items():
            m = re.search(r"(-?\d+)\)?$", text)
            out[oid] = m.group(1) if m else text
    return out


def varbinds(count, holds):
    """(OID, value) pairs: each object, every time it is named, the one of
    its two values the switch does not hold (holds, updated by the caller
    once the SET is taken)."""
    return [(oid, int(values[1] if holds.get(oid) == values[0] else values[0])) for oid, values in objects(count)]


def message(pdu_kind, binds):
    """An encoded SNMPv2c request of the community with (OID, value or
    None) varbinds."""
    from pyasn1.codec.ber import encoder
    from pysnmp.proto import api
    p = api.protoModules[api.protoVersion2c]
    pdu = pdu_kind(p)
    p.apiPDU.setDefaults(pdu)
    p.apiPDU.setVarBinds(pdu, [(oid, p.Integer(v) if v is not None else p.Null("")) for oid, v in binds])
    msg = p.Message()
    p.apiMessage.setDefaults(msg)
    p.apiMessage.setCommunity(msg, COMMUNITY)
    p.apiMessage.setPDU(msg, pdu)
    return encoder.encode(msg)


def error_status(data):
    from pyasn1.codec.ber import decoder
    from pysnmp.proto import api
    p = api.protoModules[api.protoVersion2c]
    msg, _ = decoder.decode(data, asn1Spec=p.Message())
    return int(p.apiPDU.getErrorStatus(p.apiMessage.getPDU(msg)))


def send(agent, data):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(120)
    s.sendto(data, ("127.0.0.1", agent.port))
    return s, time.monotonic()


def answered(sock, sent):
    """(seconds from the send to the answer, its error status)."""
    data = sock.recv(65535)
    took = time.monotonic() - sent
    sock.close()
    return took, error_status(data)


def timed_set(agent, binds):
    """(seconds of the SET, seconds of a GET sent 10 ms after it, answers):
    both requests are encoded first, so the GET leaves while the agent
    serves the SET (net-snmp's snmpset takes at most 128 varbinds)."""
    set_msg = message(lambda p: p.SetRequestPDU(), binds)
    get_msg = message(lambda p: p.GetRequestPDU(), [(SYS_UPTIME, None)])
    set_sock, set_sent = send(agent, set_msg)
    time.sleep(0.01)
    get_sock, get_sent = send(agent, get_msg)
    get_s, get_err = answered(get_sock, get_sent)
    set_s, set_err = answered(set_sock, set_sent)
    return set_s, get_s, set_err == 0 and get_err == 0 or f"error status {set_err}, {get_err}"


def syscalls(sw, agent, binds):
    """NVRAM writes, renames and fsyncs of one SET, from strace; and its
    answer's error status."""
    out = tempfile.mktemp(prefix="strace-")
    tracer = subprocess.Popen(["strace", "-f", "-y", "-p", str(sw.console.pid), "-o", out,
                               "-e", "trace=write,rename,renameat,renameat2,fsync,fdatasync"],
                              stderr=subprocess.PIPE, text=True)
    # Attached once it says so for the process.
    deadline = time.time() + 60
    said = ""
    while "attached" not in said and time.time() < deadline:
        said += tracer.stderr.readline()
    _, status = answered(*send(agent, message(lambda p: p.SetRequestPDU(), binds)))
    tracer.send_signal(signal.SIGINT)
    tracer.wait(timeout=60)
    with open(out) as f:
        lines = f.read().splitlines()
    os.unlink(out)
    nvram = [line for line in lines if "nvram.bin" in line]
    # The NVRAM file's fsyncs and its directory's.
    synced = re.compile(r"\bf(data)?sync\(\d+<" + re.escape(sw.state_dir) + r"(/nvram\.bin[^>]*)?>\)")
    return (sum(1 for line in nvram if re.search(r"\bwrite\(", line)),
            sum(1 for line in nvram if "rename" in line),
            sum(1 for line in lines if synced.search(line)), status)


class Build:
    """One build's switch, running for the whole bench, and its figures."""

    def __init__(self, label, switchd):
        self.label = label
        conftest.SWITCHD = switchd
        self.state = tempfile.mkdtemp(prefix="switchd-state-")
        self.sw = conftest.Switch(self.state)
        give_access(self.sw)
        self.agent = Agent(self.sw)
        wait_answering(self.agent)
        self.holds = held(self.agent, [oid for oid, _ in objects(len(COLUMNS) * PORTS)])
        self.sets = {}
        self.gets = {}
        self.failed = {}

    def timed(self, count):
        if count in self.failed:
            return
        binds = varbinds(count, self.holds)
        set_s, get_s, ok = timed_set(self.agent, binds)
        if ok is not True:
            self.failed[count] = ok
            return
        self.holds.update((oid, str(v)) for oid, v in binds)
        self.sets.setdefault(count, []).append(set_s)
        self.gets.setdefault(count, []).append(get_s)

    def traced(self, count):
        binds = varbinds(count, self.holds)
        writes, renames, fsyncs, status = syscalls(self.sw, self.agent, binds)
        want = dict(binds)
        now = held(self.agent, list(want))
        changed = sum(1 for oid, v in want.items() if now.get(oid) == str(v) and self.holds.get(oid) != str(v))
        self.holds.update(now)
        return (f"NVRAM writes {writes}, renames {renames}, fsyncs {fsyncs} (error status {status}; "
                f"{changed} of {len(want)} objects changed)")

    def stop(self):
        self.sw.stop()
        self.sw.cleanup()
        subprocess.run(["rm", "-rf", self.state], check=False)


def spread(values):
    return f"{min(values):.3f} / {statistics.median(values):.3f} / {max(values):.3f}"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open("/proc/loadavg") as f:
        print("load:", f.read().split()[0])
    builds = []
    try:
        for label, path in (("old", sys.argv[1]), ("new", sys.argv[2])):
            builds.append(Build(label, os.path.abspath(path)))
        counts = (100, 2000)
        for r in range(ROUNDS):
            # Round by round the other build goes first.
            for b in builds[r % 2:] + builds[:r % 2]:
                for count in counts:
                    b.timed(count)
        traces = {}
        for i, count in enumerate(counts):
            for b in builds[i % 2:] + builds[:i % 2]:
                traces[b.label, count] = b.traced(count)
        for b in builds:
            for count in counts:
                if count in b.failed:
                    print(f"{b.label}: {count} varbinds: {b.failed[count]}")
                if b.sets.get(count):
                    print(f"{b.label}: SET of {count} varbinds {spread(b.sets[count])} s, GET meanwhile "
                          f"{spread(b.gets[count])} s; {traces[b.label, count]}")
    finally:
        for b in builds:
            b.stop()


if __name__ == "__main__":
    main()
