"""The SNMP agent as a manager sees it: Debian's net-snmp tools (numeric
object identifiers, no MIB files) against switchd in host mode, with access
configured on the console as an operator would. Walk order is checked by the
tools themselves ("OID not increasing" fails the walk)."""

import os
import re
import socket
import subprocess
import tempfile
import time

import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, SWITCHD, read_nvram, tshark_ready, wait_ping, wait_until
from test_rstp import configure

COMMUNITY = "bench-rw"
SYSTEM = "1.3.6.1.2.1.1"
SYS_DESCR = SYSTEM + ".1.0"
SYS_UPTIME = SYSTEM + ".3.0"
SYS_CONTACT = SYSTEM + ".4.0"
SYS_NAME = SYSTEM + ".5.0"
SYS_LOCATION = SYSTEM + ".6.0"
INTERFACES = "1.3.6.1.2.1.2"
IF_NUMBER = INTERFACES + ".1.0"
IF_ADMIN = INTERFACES + ".2.1.7"
IP = "1.3.6.1.2.1.4"
IP_FORWARDING = IP + ".1.0"
IP_TTL = IP + ".2.0"
SNMP = "1.3.6.1.2.1.11"
IN_PKTS = SNMP + ".1.0"
IN_BAD_VERSIONS = SNMP + ".3.0"
IN_BAD_COMMUNITY = SNMP + ".4.0"
IN_ASN_ERRS = SNMP + ".6.0"
AUTH_TRAPS = SNMP + ".30.0"
PORTS = 26
ENV = dict(os.environ, MIBS="", MIBDIRS="")
# The manager that sends a run of requests from one process (built beside
# switchd from snmp_requests.cpp).
SNMP_REQUESTS = os.environ.get("SNMP_REQUESTS", os.path.join(os.path.dirname(SWITCHD), "snmp_requests"))


class Agent:
    def __init__(self, sw):
        self.sw = sw
        self.port = 161 + sw.port_offset
        self.target = f"127.0.0.1:{self.port}"

    def tool(self, name, *args, community=COMMUNITY, version="2c", check=True):
        cmd = [name, f"-v{version}", "-c", community, "-On", "-t", "2", "-r", "1", self.target] + list(args)
        res = subprocess.run(cmd, capture_output=True, text=True, env=ENV, timeout=60)
        if check and res.returncode != 0:
            raise AssertionError(f"{' '.join(cmd)}: {res.returncode}\n{res.stdout}\n{res.stderr}")
        return res

    def values(self, name, *args, **kw):
        """{oid: (type, value)} of a tool's output."""
        out = {}
        for line in self.tool(name, *args, **kw).stdout.splitlines():
            m = re.match(r"^\.?([\d.]+) = (?:([\w-]+): )?(.*)$", line)
            if m:
                out[m.group(1)] = (m.group(2) or "", m.group(3))
        return out

    def get(self, *oids, **kw):
        return self.values("snmpget", *oids, **kw)

    def value(self, oid):
        return self.get(oid)[oid][1]

    def counter(self, oid):
        return int(self.value(oid))

    def set(self, *args, check=False):
        """snmpset; returns (exit code, output)."""
        res = self.tool("snmpset", *args, check=check)
        return res.returncode, res.stdout + res.stderr


class Requests:
    """Requests one after another from one manager process and session:
    net-snmp's library as its snmpget and snmpset use it (their value
    notation, printed varbinds and error names; -t and -r as Agent.tool's),
    for runs of thousands, where a tool's start per request would cost far
    more than the agent's answer."""

    def __init__(self, agent, community=COMMUNITY, timeout=2, retries=1):
        assert os.access(SNMP_REQUESTS, os.X_OK), f"{SNMP_REQUESTS} is missing (ninja -C build-test snmp_requests)"
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([SNMP_REQUESTS, community, agent.target, str(timeout), str(retries)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors, env=ENV)

    def ask(self, *fields):
        """(status, text): the answer's error status by name ("noError",
        "commitFailed", ...; "failed" for no answer, the text then says why)
        and what the tool prints on stdout for it (snmpget's varbind lines)."""
        assert all("\t" not in f and "\n" not in f for f in fields), fields
        self.proc.stdin.write(("\t".join(fields) + "\n").encode())
        self.proc.stdin.flush()
        head = self.proc.stdout.readline().decode()
        assert head.endswith("\n"), f"snmp_requests ended: {self.stderr()}"
        status, size = head.rstrip("\n").split("\t")
        return status, self.proc.stdout.read(int(size)).decode()

    def get(self, oid):
        return self.ask("get", oid)

    def set(self, oid, kind, value):
        return self.ask("set", oid, kind, value)

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def close(self):
        self.proc.stdin.close()
        rc = self.proc.wait(timeout=60)
        self.proc.stdout.close()
        assert rc == 0, f"snmp_requests: {rc}\n{self.stderr()}"
        self.errors.close()

    def __enter__(self):
        return self

    def __exit__(self, kind, *_):
        if kind is None:
            self.close()
        else:
            self.proc.kill()
            self.proc.wait()


def give_access(sw, station="127.0.0.1"):
    configure(sw, "snmp functionality enable",
              "snmp group add grw version 2 access rw",
              "snmp user add mgr group grw version 2",
              f"snmp community add {COMMUNITY} group grw mgmt-ip {station}")


def wait_answering(agent, timeout=20):
    end = time.time() + timeout
    while True:
        res = agent.tool("snmpget", SYS_UPTIME, check=False)
        if res.returncode == 0:
            return
        if time.time() > end:
            raise AssertionError(f"the agent does not answer: {res.stdout}{res.stderr}")
        time.sleep(0.3)


@pytest.fixture
def agent(switch_factory):
    sw = switch_factory()
    give_access(sw)
    a = Agent(sw)
    wait_answering(a)
    return a


def text(v):
    return v[1].strip('"')


# ---- reads -----------------------------------------------------------------------

def test_walks_of_system_interfaces_snmp_and_ip(agent):
    system = agent.values("snmpwalk", SYSTEM)
    assert text(system[SYS_DESCR]) != ""
    assert system[SYSTEM + ".2.0"][0] == "OID"
    assert system[SYSTEM + ".7.0"] == ("INTEGER", "7")
    assert any(k.startswith(SYSTEM + ".9.1.") for k in system), "sysORTable is served"
    assert "The MIB module for SNMPv2 entities" in " ".join(v[1] for v in system.values())

    walked = agent.values("snmpwalk", INTERFACES)
    bulked = agent.values("snmpbulkwalk", "-Cr25", INTERFACES)
    assert walked[IF_NUMBER] == ("INTEGER", str(PORTS))
    assert list(walked) == list(bulked), "GETNEXT and GETBULK walk the same objects"
    for column in range(1, 23):
        rows = [k for k in walked if k.startswith(f"{INTERFACES}.2.1.{column}.")]
        assert rows == [f"{INTERFACES}.2.1.{column}.{p}" for p in range(1, PORTS + 1)], column
    assert text(walked[f"{INTERFACES}.2.1.2.1"]).endswith(", Port #1")
    assert walked[f"{INTERFACES}.2.1.22.1"] == ("OID", ".0.0")

    snmp = agent.values("snmpwalk", SNMP)
    assert int(snmp[IN_PKTS][1]) > 0
    assert AUTH_TRAPS in snmp and snmp[AUTH_TRAPS][1] in ("1", "2")
    assert SNMP + ".7.0" not in snmp and SNMP + ".23.0" not in snmp

    ip = agent.values("snmpwalk", IP)
    assert ip[IP_FORWARDING][1] in ("1", "2")
    assert 1 <= int(ip[IP_TTL][1]) <= 255
    assert any(k.startswith(IP + ".20.1.") for k in ip), "ipAddrTable is there too"


def test_getbulk_with_huge_repetitions_and_bad_packets_leave_the_agent_answering(agent):
    before = agent.get(IN_PKTS, IN_BAD_VERSIONS, IN_BAD_COMMUNITY, IN_ASN_ERRS)
    huge = agent.tool("snmpbulkget", "-Cn0", "-Cr1000000", INTERFACES, check=False)
    assert huge.returncode == 0, huge.stderr
    assert huge.stdout.count("\n") > 10

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    bad = [
        b"",
        b"\xff" * 40,
        b"\x30\x03\x02\x01",                       # truncated
        b"\x30\x84\xff\xff\xff\xff\x02\x01\x01",   # length far past the datagram
        b"\x30\x82" + b"\x00" * 3000,
        get_request(5, COMMUNITY),                 # unknown version
        get_request(1, "no-such-community"),       # v2c, unknown community
    ]
    for packet in bad:
        s.sendto(packet, ("127.0.0.1", agent.port))
    s.close()
    time.sleep(0.5)
    after = agent.get(IN_PKTS, IN_BAD_VERSIONS, IN_BAD_COMMUNITY, IN_ASN_ERRS)
    count = lambda d, k: int(d[k][1])
    assert count(after, IN_PKTS) >= count(before, IN_PKTS) + len(bad) - 1
    assert count(after, IN_BAD_VERSIONS) == count(before, IN_BAD_VERSIONS) + 1
    assert count(after, IN_BAD_COMMUNITY) == count(before, IN_BAD_COMMUNITY) + 1
    assert count(after, IN_ASN_ERRS) >= count(before, IN_ASN_ERRS) + 3
    assert text(agent.get(SYS_DESCR)[SYS_DESCR]) != ""
    assert agent.sw.sanitizer_report() is None


def test_tshark_decodes_the_pdus(agent):
    cap = subprocess.Popen(["tshark", "-l", "-n", "-i", "lo", "-f", f"udp port {agent.port}",
                            "-d", f"udp.port=={agent.port},snmp", "-a", "duration:120", "-c", "4",
                            "-T", "fields", "-e", "snmp.community", "-e", "snmp.name"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        tshark_ready(cap)
        agent.get(SYS_NAME)
        agent.tool("snmpgetnext", IF_NUMBER)
        # Done at the fourth PDU.
        out, _ = cap.communicate(timeout=150)
    finally:
        if cap.poll() is None:
            cap.kill()
            cap.wait()
    lines = [l for l in out.splitlines() if l.strip()]
    assert len(lines) == 4, out
    assert all(l.split("\t")[0] == COMMUNITY for l in lines), out
    assert lines[1].split("\t")[1] == SYS_NAME
    assert lines[3].split("\t")[1] == f"{INTERFACES}.2.1.1.1"


# ---- writes ----------------------------------------------------------------------

def test_system_texts_and_ip_settings_survive_a_restart(switch_factory, state_dir):
    sw = switch_factory()
    give_access(sw)
    a = Agent(sw)
    wait_answering(a)
    rc, out = a.set(SYS_NAME, "s", "core-sw-7", SYS_LOCATION, "s", "Rack 4, row B", SYS_CONTACT, "s",
                    "noc@example.net", IP_TTL, "i", "100")
    assert rc == 0, out
    # The switch's own settings, not the host stack's: each write reads back.
    for forwarding in ("2", "1"):
        rc, out = a.set(IP_FORWARDING, "i", forwarding)
        assert rc == 0, out
        assert a.value(IP_FORWARDING) == forwarding
    rc, out = a.set(AUTH_TRAPS, "i", "2")
    assert rc == 0, out
    sw.stop()

    again = switch_factory(state=state_dir)
    b = Agent(again)
    wait_answering(b)
    got = b.get(SYS_NAME, SYS_LOCATION, SYS_CONTACT, IP_TTL, IP_FORWARDING, AUTH_TRAPS)
    assert text(got[SYS_NAME]) == "core-sw-7"
    assert text(got[SYS_LOCATION]) == "Rack 4, row B"
    assert text(got[SYS_CONTACT]) == "noc@example.net"
    assert got[IP_TTL][1] == "100"
    assert got[IP_FORWARDING][1] == "1"
    assert got[AUTH_TRAPS][1] == "2"


@pytest.mark.parametrize("args, reason", [
    ((SYS_NAME, "i", "5"), "wrongType"),
    ((SYS_NAME, "s", "x" * 256), "wrongLength"),
    ((SYS_NAME, "x", "41 09 42"), "wrongValue"),          # a tab
    ((SYS_LOCATION, "x", "41 e9 42"), "wrongValue"),      # not ASCII
    ((SYS_DESCR, "s", "mine"), "notWritable"),
    ((SYS_UPTIME, "t", "5"), "notWritable"),
    ((f"{IF_ADMIN}.3", "s", "up"), "wrongType"),
    ((f"{IF_ADMIN}.3", "i", "0"), "wrongValue"),
    ((f"{IF_ADMIN}.3", "i", "3"), "wrongValue"),          # testing: the ports have no test mode
    ((f"{IF_ADMIN}.3", "i", "4"), "wrongValue"),
    ((f"{IF_ADMIN}.{PORTS + 1}", "i", "2"), "(notWritable|noCreation|noAccess)"),
    ((f"{INTERFACES}.2.1.8.3", "i", "2"), "notWritable"),
    ((IP_TTL, "i", "0"), "wrongValue"),
    ((IP_TTL, "i", "256"), "wrongValue"),
    ((IP_TTL, "u", "64"), "wrongType"),
    ((IP_FORWARDING, "i", "3"), "wrongValue"),
    ((AUTH_TRAPS, "i", "0"), "wrongValue"),
])
def test_bad_sets_are_refused_with_their_error(agent, state_dir, args, reason):
    before = agent.get(SYS_NAME, SYS_LOCATION, f"{IF_ADMIN}.3", IP_TTL, IP_FORWARDING, AUTH_TRAPS)
    nvram = read_nvram(state_dir)
    rc, out = agent.set(*args)
    assert rc != 0
    assert re.search(f"Reason: {reason}", out), out
    assert agent.get(*before.keys()) == before
    assert read_nvram(state_dir) == nvram


def test_multi_varbind_set_with_one_bad_varbind_changes_nothing(agent):
    before = agent.get(SYS_NAME, SYS_LOCATION, f"{IF_ADMIN}.3", f"{IF_ADMIN}.5", IP_TTL)
    assert before[f"{IF_ADMIN}.3"][1] == "1"
    for bad in ((IP_TTL, "i", "0"), (SYS_CONTACT, "x", "00"), (SYS_DESCR, "s", "x")):
        rc, out = agent.set(SYS_LOCATION, "s", "moved", f"{IF_ADMIN}.3", "i", "2", SYS_NAME, "s", "renamed",
                            *bad, f"{IF_ADMIN}.5", "i", "2")
        assert rc != 0 and "Error in packet" in out, out
        assert agent.get(*before.keys()) == before, bad

    # The same SET without the bad varbind takes every change.
    rc, out = agent.set(SYS_LOCATION, "s", "moved", f"{IF_ADMIN}.3", "i", "2", SYS_NAME, "s", "renamed")
    assert rc == 0, out
    after = agent.get(SYS_NAME, SYS_LOCATION, f"{IF_ADMIN}.3")
    assert text(after[SYS_NAME]) == "renamed" and text(after[SYS_LOCATION]) == "moved"
    assert after[f"{IF_ADMIN}.3"][1] == "2"
    rc, out = agent.set(f"{IF_ADMIN}.3", "i", "1")
    assert rc == 0, out
    assert agent.value(f"{IF_ADMIN}.3") == "1"


def test_v1_sets_answer_the_v1_errors(agent):
    configure(agent.sw, "snmp group add gv1 version 1 access rw",
              "snmp user add mgr1 group gv1 version 1",
              "snmp community add v1-rw group gv1 mgmt-ip 127.0.0.1", first=False)
    res = agent.tool("snmpget", SYS_NAME, version="1", community="v1-rw", check=False)
    assert res.returncode == 0, res.stderr
    for args, reason in (((SYS_NAME, "i", "5"), "badValue"),
                         ((SYS_NAME, "x", "41 09 42"), "badValue"),
                         ((SYS_DESCR, "s", "mine"), "noSuchName"),
                         ((IP_TTL, "i", "0"), "badValue")):
        res = agent.tool("snmpset", *args, version="1", community="v1-rw", check=False)
        assert res.returncode != 0 and f"Reason: ({reason})" in res.stdout + res.stderr, res.stdout + res.stderr
    res = agent.tool("snmpset", SYS_NAME, "s", "via-v1", version="1", community="v1-rw", check=False)
    assert res.returncode == 0, res.stderr
    assert text(agent.get(SYS_NAME)[SYS_NAME]) == "via-v1"


def test_reads_need_a_configured_community(agent):
    res = agent.tool("snmpget", SYS_UPTIME, community="public", check=False)
    assert res.returncode != 0 and "Timeout" in (res.stdout + res.stderr)


def test_lab_mode_answers_on_udp_161_behind_a_front_port(lab_switch, hosts):
    h = hosts()
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    sw = lab_switch([(1, h)])
    wait_ping(h, FACTORY_ADDRESS)
    give_access(sw, station=HOST_FACTORY_NET.split("/")[0])

    def snmpget(oid):
        return h.exec(["env", "MIBS=", "MIBDIRS=", "snmpget", "-v2c", "-c", COMMUNITY, "-On", "-t", "1", "-r", "0",
                       f"{FACTORY_ADDRESS}:161", oid], check=False)

    res = wait_until(lambda: snmpget(IF_NUMBER), lambda r: r.returncode == 0, 20, 0.5, "an SNMP answer")
    assert f"INTEGER: {PORTS}" in res.stdout


# ---- helpers ---------------------------------------------------------------------

def ber(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + head + body


def ber_int(v):
    return ber(0x02, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True))


def ber_oid(text):
    parts = [int(p) for p in text.split(".")]
    body = bytes([parts[0] * 40 + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        body += bytes(chunk)
    return ber(0x06, body)


def get_request(version, community, oid=SYS_UPTIME, request_id=4242):
    varbind = ber(0x30, ber_oid(oid) + b"\x05\x00")
    pdu = ber(0xA0, ber_int(request_id) + ber_int(0) + ber_int(0) + ber(0x30, varbind))
    return ber(0x30, ber_int(version) + ber(0x04, community.encode()) + pdu)
