#!/usr/bin/python3
"""What one large SNMP SET costs the switch, for two builds of switchd in one
run (an older one beside the one under test): a SET of 100 and of 2,000
varbinds (per-port settings, taken in turn), timed from the request to its
answer, beside a GET of sysUpTime.0 sent while the SET is being served; and,
in a run of its own under strace, the NVRAM writes, renames and fsyncs the
SET makes. Prints figures only; asserts nothing.

    bench/snmp/set_saves.py OLD_SWITCHD NEW_SWITCHD

Each switch runs in host mode on 127.0.0.1 with a state directory of its
own. Environment: ROUNDS (3), timings as min / median / max. Needs
net-snmp's tools and strace (scripts/deps.sh test)."""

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


def varbinds(count, turn):
    """(OID, value) pairs, the per-port settings in turn."""
    out = []
    for i in range(count):
        column, values = COLUMNS[i % len(COLUMNS)]
        port = 1 + (i // len(COLUMNS)) % PORTS
        out.append((f"{column}.{port}", int(values[(turn + i // (len(COLUMNS) * PORTS)) % 2])))
    return out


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


def timed_set(agent, count, turn):
    """(seconds of the SET, seconds of a GET sent 10 ms after it, answers):
    both requests are encoded first, so the GET leaves while the agent
    serves the SET (net-snmp's snmpset takes at most 128 varbinds)."""
    set_msg = message(lambda p: p.SetRequestPDU(), varbinds(count, turn))
    get_msg = message(lambda p: p.GetRequestPDU(), [(SYS_UPTIME, None)])
    set_sock, set_sent = send(agent, set_msg)
    time.sleep(0.01)
    get_sock, get_sent = send(agent, get_msg)
    get_s, get_err = answered(get_sock, get_sent)
    set_s, set_err = answered(set_sock, set_sent)
    return set_s, get_s, set_err == 0 and get_err == 0 or f"error status {set_err}, {get_err}"


def syscalls(sw, agent, count):
    """NVRAM writes, renames and fsyncs of one SET, from strace."""
    out = tempfile.mktemp(prefix="strace-")
    tracer = subprocess.Popen(["strace", "-f", "-y", "-p", str(sw.console.pid), "-o", out,
                               "-e", "trace=write,rename,renameat,renameat2,fsync,fdatasync"],
                              stderr=subprocess.PIPE, text=True)
    # Attached once it says so for the process.
    deadline = time.time() + 60
    said = ""
    while "attached" not in said and time.time() < deadline:
        said += tracer.stderr.readline()
    answered(*send(agent, message(lambda p: p.SetRequestPDU(), varbinds(count, 2))))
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
            sum(1 for line in lines if synced.search(line)))


def figures(label, switchd):
    conftest.SWITCHD = switchd
    state = tempfile.mkdtemp(prefix="switchd-state-")
    sw = conftest.Switch(state)
    try:
        give_access(sw)
        agent = Agent(sw)
        wait_answering(agent)
        for count in (100, 2000):
            sets, gets = [], []
            for r in range(ROUNDS):
                set_s, get_s, ok = timed_set(agent, count, r)
                if ok is not True:
                    print(f"{label}: {count} varbinds: {ok}")
                    break
                sets.append(set_s)
                gets.append(get_s)
            writes, renames, fsyncs = syscalls(sw, agent, count)
            if sets:
                print(f"{label}: SET of {count} varbinds {min(sets):.3f} / {statistics.median(sets):.3f} / "
                      f"{max(sets):.3f} s, GET meanwhile {min(gets):.3f} / {statistics.median(gets):.3f} / "
                      f"{max(gets):.3f} s; NVRAM writes {writes}, renames {renames}, fsyncs {fsyncs}")
    finally:
        sw.stop()
        sw.cleanup()
        subprocess.run(["rm", "-rf", state], check=False)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open("/proc/loadavg") as f:
        print("load:", f.read().split()[0])
    for label, path in (("old", sys.argv[1]), ("new", sys.argv[2])):
        figures(label, os.path.abspath(path))


if __name__ == "__main__":
    main()
