"""Traps as a trap receiver sees them: snmptrapd listens on the switch's
trap port (162 plus the service offset, on 127.0.0.1), two trap stations on
that host with their own communities and filters, a port whose link a test
host takes up and down through a real veth pair."""
import os
import socket
import subprocess
import tempfile
import time

import pytest

from conftest import SHELL_PROMPT, command, free_service_offset, login, stop_processes, tshark_ready, wait_until
from test_ssh import configure
from test_web_login import Browser

V1_START = "SNMP v1, community tcboot "
V2_LINK = "SNMP v2c, community tclink "
COLD_START_V2 = ".1.3.6.1.6.3.1.1.5.1"
LINK_DOWN_V2 = ".1.3.6.1.6.3.1.1.5.3"
LINK_UP_V2 = ".1.3.6.1.6.3.1.1.5.4"
AUTH_FAIL_V2 = ".1.3.6.1.6.3.1.1.5.5"
ENTERPRISE = ".1.3.6.1.4.1.2021.250.255"


def udp_free(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


class TrapReceiver:
    """snmptrapd in the foreground with a configuration file of its own: no
    authorisation, one line per trap (v1: the generic and specific numbers
    and the enterprise; v2: the variables), with the community it came with."""

    def __init__(self, port):
        self.dir = tempfile.mkdtemp(prefix="snmptrapd-")
        conf = os.path.join(self.dir, "snmptrapd.conf")
        with open(conf, "w") as f:
            f.write("disableAuthorization yes\n")
            f.write("format1 V1 %P generic=%w specific=%q enterprise=%N vars=%V|%v\\n\n")
            f.write("format2 V2 %P vars=%V|%v\\n\n")
        self.log = os.path.join(self.dir, "out.log")
        env = dict(os.environ, MIBS="", MIBDIRS="")
        self.proc = subprocess.Popen(
            ["snmptrapd", "-f", "-Lo", "-n", "-On", "-C", "-c", conf, "--doNotRetainNotificationLogs=yes",
             f"udp:127.0.0.1:{port}"],
            stdout=open(self.log, "w"), stderr=subprocess.STDOUT, env=env)
        wait_until(lambda: open(self.log).read(), lambda t: "NET-SNMP version" in t, timeout=10,
                   what="snmptrapd running")

    def lines(self):
        with open(self.log, encoding="latin-1") as f:
            return [line.strip() for line in f if line.startswith(("V1 ", "V2 "))]

    def wait(self, *needles, timeout=20):
        deadline = time.time() + timeout
        while True:
            got = [line for line in self.lines() if all(n in line for n in needles)]
            if got:
                return got
            if time.time() > deadline:
                pytest.fail(f"no trap with {needles} after {timeout} s; received:\n" + "\n".join(self.lines()))
            time.sleep(0.1)

    def stop(self):
        stop_processes([self.proc])


@pytest.fixture
def trap_switch(switch_factory, hosts):
    """A switch on a free offset whose trap port is free too, a receiver on
    it, and a test host on port 2 with its end of the wire down."""
    for _ in range(20):
        offset = free_service_offset()
        if udp_free(offset + 162):
            break
    receiver = TrapReceiver(offset + 162)
    h = hosts("tr")
    h.exec(["ip", "link", "set", h.host_if, "down"])
    sw = switch_factory(ports=[(2, h.sw_if)], extra_args=["--service-port-offset", str(offset)])
    sw.login()
    try:
        yield sw, receiver, h, offset
    finally:
        receiver.stop()


def snmpget(offset, community):
    return subprocess.run(["snmpget", "-v2c", "-c", community, "-On", "-t", "1", "-r", "0",
                           f"127.0.0.1:{offset + 161}", "1.3.6.1.2.1.1.3.0"],
                          capture_output=True, text=True, env=dict(os.environ, MIBS=""))


def test_start_link_and_auth_traps_follow_each_stations_filters(trap_switch):
    sw, rx, h, offset = trap_switch
    outs = configure(sw,
                     "snmp group add g2 version 2 access rw",
                     "snmp user add u2 group g2 version 2",
                     "snmp community add public group g2 mgmt-ip 0.0.0.0",
                     "snmp trapstation add 127.0.0.1 community tcboot type bootup trap-version 1",
                     "snmp trapstation add 127.0.0.1 community tclink type linkchange trap-version 2")
    assert not any("Warning" in o for o in outs), outs
    # The community reaches the agent exactly; a longer or shorter one does not.
    ok = snmpget(offset, "public")
    assert ok.returncode == 0 and "1.3.6.1.2.1.1.3.0" in ok.stdout, ok.stdout + ok.stderr
    for bad in ("publi", "publicx"):
        assert snmpget(offset, bad).returncode != 0
    # A read-write community writes the MIB but cannot give itself access:
    # the agent's own USM and VACM tables are outside its write view.
    env = dict(os.environ, MIBS="")
    target = f"127.0.0.1:{offset + 161}"
    named = subprocess.run(["snmpset", "-v2c", "-c", "public", "-t", "2", "-r", "0", target,
                            "1.3.6.1.2.1.1.5.0", "s", "trapsw"], capture_output=True, text=True, env=env)
    assert named.returncode == 0, named.stdout + named.stderr
    vacm = subprocess.run(["snmpset", "-v2c", "-c", "public", "-t", "2", "-r", "0", target,
                           "1.3.6.1.6.3.16.1.2.1.5.2.1.120", "i", "4"], capture_output=True, text=True, env=env)
    assert vacm.returncode != 0 and "noAccess" in vacm.stdout + vacm.stderr, vacm.stdout + vacm.stderr

    # Both bad communities were authentication failures: every station gets
    # them, with the product's enterprise (v1) and the generic identity (v2).
    rx.wait(V1_START, "generic=4", ENTERPRISE)
    rx.wait(V2_LINK, AUTH_FAIL_V2)

    # The first link-up: the start trap (cold: the process was started, not
    # restarted) 6 s later to the boot-up station only, the link trap 7 s
    # later to the link-change station only.
    h.exec(["ip", "link", "set", h.host_if, "up"])
    rx.wait(V1_START, "generic=0", ENTERPRISE, timeout=30)
    up = rx.wait(V2_LINK, LINK_UP_V2, timeout=30)
    assert ".1.3.6.1.2.1.2.2.1.1.2 = INTEGER: 2" in up[0] or ".1.3.6.1.2.1.2.2.1.1.2 = 2" in up[0], up
    h.exec(["ip", "link", "set", h.host_if, "down"])
    rx.wait(V2_LINK, LINK_DOWN_V2, timeout=20)

    lines = rx.lines()
    assert not [l for l in lines if V1_START in l and ("generic=2" in l or "generic=3" in l)], lines
    assert not [l for l in lines if V2_LINK in l and COLD_START_V2 in l], lines
    assert len([l for l in lines if "generic=0" in l]) == 1, lines


def test_failed_web_login_sends_authentication_failure(trap_switch):
    sw, rx, h, offset = trap_switch
    configure(sw,
              "snmp trapstation add 127.0.0.1 community tclink type linkchange trap-version 2")
    # tshark decodes what goes on the wire to the trap port.
    port = offset + 162
    pcap = os.path.join(rx.dir, "traps.pcap")
    cap = tshark_ready(subprocess.Popen(["tshark", "-q", "-n", "-i", "lo", "-f", f"udp dst port {port}", "-w", pcap],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))

    def decoded():
        return subprocess.run(["tshark", "-n", "-r", pcap, "-d", f"udp.port=={port},snmp", "-T", "fields", "-e",
                               "snmp.community", "-e", "snmp.value.oid"], capture_output=True, text=True,
                              timeout=60).stdout

    def has_trap(text):
        rows = [line.split("\t") for line in text.splitlines()]
        return any(r[0] == "tclink" and "1.3.6.1.6.3.1.1.5.5" in r[1] for r in rows if len(r) == 2)

    b = Browser(f"http://127.0.0.1:{offset + 80}")
    b.login(password="wrong")
    rx.wait(V2_LINK, AUTH_FAIL_V2)
    # Further failures of the same burst send no more.
    b.login(password="wrong")
    b.login(password="wrong")
    time.sleep(2)
    assert len([l for l in rx.lines() if AUTH_FAIL_V2 in l]) == 1, rx.lines()
    # dumpcap writes the file as it goes: read it until the trap is in.
    try:
        wait_until(decoded, has_trap, timeout=60, interval=0.5, what="the trap decoded from the wire")
    finally:
        stop_processes([cap])

    # Notifications off: a failed login sends nothing.
    configure(sw, "snmp notify disable")
    before = len(rx.lines())
    b.login(password="wrong")
    time.sleep(2)
    assert len(rx.lines()) == before, rx.lines()


def test_restarted_firmware_sends_warm_start(switch_factory, hosts, monkeypatch):
    """The board's warm-start mark (what a board reset leaves for the restarted
    process) turns the start trap into warmStart; the station is stored in
    the "snmp" item, so it is there from the start."""
    for _ in range(20):
        offset = free_service_offset()
        if udp_free(offset + 162):
            break
    h = hosts("tw")
    h.exec(["ip", "link", "set", h.host_if, "down"])
    args = ["--service-port-offset", str(offset)]
    sw = switch_factory(ports=[(2, h.sw_if)], extra_args=list(args))
    sw.login()
    configure(sw, "snmp trapstation add 127.0.0.1 community tcboot type bootup trap-version 1")
    sw.send_line("enable")
    login(sw.console, prompt="Switch# ")
    assert command(sw.console, "save", prompt="Switch# ") == ""
    sw.send_line("exit")
    sw.console.expect_exact(SHELL_PROMPT)
    sw.stop()
    rx = TrapReceiver(offset + 162)
    try:
        monkeypatch.setenv("SWITCHD_WARM_START", "1")
        switch_factory(ports=[(2, h.sw_if)], extra_args=list(args))
        h.exec(["ip", "link", "set", h.host_if, "up"])
        rx.wait(V1_START, "generic=1", ENTERPRISE, timeout=30)
        assert not [l for l in rx.lines() if "generic=0" in l], rx.lines()
    finally:
        rx.stop()


def snmpget_v3(offset, oid, user="u3", phrase="authpass1"):
    return subprocess.run(["snmpget", "-v3", "-u", user, "-l", "authNoPriv", "-a", "MD5", "-A", phrase, "-On",
                           "-t", "2", "-r", "0", f"127.0.0.1:{offset + 161}", oid],
                          capture_output=True, text=True, env=dict(os.environ, MIBS=""))


def test_v3_user_follows_an_engine_id_change(switch_factory):
    """The user's key is localised to the engine ID: after the change the
    user was created again, and answers under the new ID."""
    sw = switch_factory()
    sw.login()
    outs = configure(sw,
                     "snmp group add g3 version 3 v3-auth yes access ro",
                     "snmp user add u3 group g3 version 3 md5 key authpass1")
    assert not any("Warning" in o for o in outs), outs
    engine = "1.3.6.1.6.3.10.2.1.1.0"
    first = snmpget_v3(sw.port_offset, engine)
    assert first.returncode == 0 and "80 00 07 E5 04" in first.stdout.upper(), first.stdout + first.stderr
    assert snmpget_v3(sw.port_offset, engine, phrase="wrongpass1").returncode != 0

    configure(sw, "snmp engine-id hex_string 0a0b0c")
    again = snmpget_v3(sw.port_offset, engine)
    assert again.returncode == 0, again.stdout + again.stderr
    assert "80 00 07 E5 04 0A 0B 0C" in again.stdout.upper(), again.stdout
