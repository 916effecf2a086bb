"""The switch's clock against real time servers, in lab mode: chrony in a
test host's namespace serves its time; the switch, with SNTP enabled from
the command line, follows it in the configured zone, reports a silent server
and asks again three minutes later; a scapy forger's replies that do not
answer the switch's request never move the clock."""

import calendar
import os
import re
import shutil
import subprocess
import tempfile
import time

import pytest

from conftest import HOST_FACTORY_NET, wait_until
from test_console import enter_configuration_language

CONFIG_PROMPT = "Switch(Config)# "
GLOBAL_PROMPT = "Switch# "
NTP_ADDRESS = HOST_FACTORY_NET.split("/")[0]
FORGER_NET = "10.0.0.11/24"
FORGER_ADDRESS = FORGER_NET.split("/")[0]
# A source on the switch's network that is no host of the test.
STRAY_ADDRESS = "10.0.0.12"
CLOCK = r"(\w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4})"
# 1 January 2030 and 2035 00:00:00 UTC: the forger's good and forged times.
GOOD_TIME = 1893456000
FORGED_TIME = 2051222400


def clock_value(text):
    return calendar.timegm(time.strptime(text, "%a %b %d %H:%M:%S %Y"))


def show_sntp(sw):
    return sw.command("show sntp", prompt=GLOBAL_PROMPT)


def local_time(out):
    return clock_value(re.search(r" Local time  :\t" + CLOCK, out).group(1))


def configure(sw, *lines):
    """Runs lines in the "configure" mode; returns what each printed."""
    sw.command("configuration", prompt=CONFIG_PROMPT)
    said = [sw.command(line, prompt=CONFIG_PROMPT) for line in lines]
    sw.command("exit", prompt=GLOBAL_PROMPT)
    return said


def requery(sw):
    """Switching SNTP off and on makes the next periodic check ask at once."""
    configure(sw, "sntp localtime enable", "sntp server enable")


def wait_status(sw, label, timeout):
    return wait_until(lambda: show_sntp(sw), lambda out: label in out, timeout, 1.0, f'"{label}" in show sntp')


PROBE = r"""
import socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.5)
s.sendto(b'\x23' + bytes(39) + struct.pack('>II', int(time.time()) + 2208988800, 7), ('127.0.0.1', 123))
data = s.recv(100)
sys.exit(0 if len(data) >= 48 and data[0] & 7 == 4 and 1 <= data[1] <= 15 else 1)
"""


@pytest.fixture
def chrony():
    """Starts chronyd in a host's namespace as a local stratum-8 server that
    never touches the host clock (-x), with its configuration, pid file and
    command socket in a temporary directory; start(host) returns a handle
    whose stop() ends it."""
    assert shutil.which("chronyd"), "the chrony package is missing (scripts/deps.sh test installs it)"
    work = tempfile.mkdtemp(prefix="chrony-")
    procs = []

    class Server:
        def __init__(self, host):
            d = tempfile.mkdtemp(dir=work)
            conf = os.path.join(d, "chrony.conf")
            with open(conf, "w") as f:
                f.write(f"local stratum 8\nallow\nport 123\ncmdport 0\nbindcmdaddress {d}/chronyd.sock\n"
                        f"pidfile {d}/chronyd.pid\ndriftfile {d}/drift\n")
            self.log = open(os.path.join(d, "log"), "wb")
            self.proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "chronyd", "-x", "-d", "-u", "root",
                                          "-f", conf], stdout=self.log, stderr=subprocess.STDOUT)
            procs.append(self)
            wait_until(lambda: host.exec(["/usr/bin/python3", "-c", PROBE], check=False).returncode,
                       lambda rc: rc == 0, 15, 0.3, "an answer from chronyd")

        def stop(self):
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            self.log.close()

    yield Server
    for s in procs:
        s.stop()
    shutil.rmtree(work, ignore_errors=True)


@pytest.mark.long
def test_clock_follows_chrony_and_retries_a_silent_server(lab_switch, hosts, chrony):
    h = hosts("ntp")
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    server = chrony(h)
    sw = lab_switch([(1, h)])
    sw.login()
    enter_configuration_language(sw)

    out = show_sntp(sw)
    assert re.search(r" Local time  :\tMon Jan 01 00:0\d:\d\d 2007\n", out), out
    assert "Time  zone  :\t(GMT-03:00) Bras\xedlia  \n" in out
    assert out.endswith("\n SNTP server is not enabled! \n")

    said = configure(sw, "sntp server ipaddr " + NTP_ADDRESS, "sntp timezone 21", "sntp daylight enable",
                     "sntp server enable", "sntp server ipaddr " + NTP_ADDRESS, "sntp server polling 0")
    assert said == ["Please enable the sntp funtion in advance! \n", "", "", "Sntp server  is enabled! \n", "", ""]

    # The first query goes out within 30 seconds of enabling.
    wait_status(sw, "Last connected OK at", 45)
    before = time.time()
    out = show_sntp(sw)
    after = time.time()
    # Local time: UTC - 3 hours + 1 hour of daylight saving, in whole seconds.
    # The switch's clock counts whole seconds, from a point within the
    # second that no query can see, so it may read up to a second ahead
    # of the host's: a second of slack above, as below.
    utc = local_time(out) + 3 * 3600 - 3600
    assert int(before) - 1 <= utc <= after + 1, (utc, before, after)
    assert "Time  zone  :\t(GMT-03:00) Buenos Aires, Georgetown  \n" in out
    assert "Daylightsave:\tEnabled\n" in out
    assert f"  Server ip  :\t{NTP_ADDRESS} \n  Polling    :\t10 minutes \n" in out
    running = sw.command("show running-config", prompt=GLOBAL_PROMPT)
    assert ("!\nsntp daylight enable\n!\nsntp server enable\n!\nsntp server ipaddr 10.0.0.10\n!\n"
            "sntp server polling 0\n!\nsntp timezone 21\n!\n") in running

    # The server goes silent: the next query times out after 5 seconds...
    server.stop()
    asked = time.time()
    requery(sw)
    out = wait_status(sw, "Last connected status Failed at  : \t", 50)
    failed = time.time()
    failed_at = clock_value(re.search(r"Failed at  : \t" + CLOCK, out).group(1)) + 3 * 3600 - 3600
    assert int(asked) - 1 <= failed_at <= failed + 1, (asked, failed_at, failed)
    # The page was read after the failure and before it was seen here.
    assert failed_at <= local_time(out) + 3 * 3600 - 3600 <= failed + 1, (failed_at, out, failed)

    # ...and the switch asks again three minutes later, not after the
    # 10-minute interval.
    # Bounded by the wait's deadline, well before the 10 minutes; from below
    # by the figure (a busy machine only makes it later).
    chrony(h)
    wait_status(sw, "Last connected OK at", 420)
    assert time.time() - failed >= 170


FORGER = r"""
import struct, sys
sent = 0

def ts(unix, frac=0):
    return struct.pack('>II', (unix + 2208988800) & 0xffffffff, frac)

def reply(originate, seconds, head=0x24, stratum=2):
    return bytes([head, stratum, 0, 0]) + bytes(20) + originate + ts(seconds) + ts(seconds)

def answer(p):
    global sent
    req = bytes(p[UDP].payload)
    if len(req) < 48:
        return
    switch, port = p[IP].src, p[UDP].sport
    originate = req[40:48]
    wrong = originate[:7] + bytes([originate[7] ^ 1])
    def to_switch(payload, src=OWN, sport=123):
        send(IP(src=src, dst=switch) / UDP(sport=sport, dport=port) / Raw(payload))
    # Well formed, from the right address and port, but not an answer to
    # this request; then the other kinds of forgery and stray datagrams.
    to_switch(reply(wrong, FORGED))
    to_switch(reply(originate, FORGED, head=0x23))
    to_switch(reply(originate, FORGED, stratum=0))
    to_switch(reply(originate, FORGED)[:47])
    to_switch(reply(originate, FORGED), sport=124)
    to_switch(reply(originate, FORGED), src=STRAY)
    if sent == 0:
        # The first request also gets its real answer, after the forgeries.
        time.sleep(0.3)
        to_switch(reply(originate, GOOD))
    sent += 1
    print('answered', sent, flush=True)

import time
sniffer = AsyncSniffer(iface=IFACE, store=False, prn=answer,
                       lfilter=lambda p: p.haslayer(UDP) and p[UDP].dport == 123 and p.haslayer(IP) and p[IP].dst == OWN)
sniffer.start()
time.sleep(1.0)
print('ready', flush=True)
time.sleep(300)
"""


def test_forged_replies_never_move_the_clock(lab_switch, hosts):
    f = hosts("frg")
    f.exec(["ip", "addr", "add", FORGER_NET, "dev", f.host_if])
    sw = lab_switch([(2, f)])
    sw.login()
    enter_configuration_language(sw)

    script = (f"OWN = {FORGER_ADDRESS!r}\nSTRAY = {STRAY_ADDRESS!r}\nGOOD = {GOOD_TIME}\nFORGED = {FORGED_TIME}\n"
              + FORGER)
    forger = f.scapy_start(script)
    try:
        assert forger.stdout.readline().strip() == "ready"
        configure(sw, "sntp timezone 27", "sntp server enable", "sntp server ipaddr " + FORGER_ADDRESS)

        # The forgeries came first and were passed over; the answer set the
        # clock (zone offset 0).
        assert forger.stdout.readline().strip() == "answered 1"
        out = wait_status(sw, "Last connected OK at", 45)
        assert GOOD_TIME - 1 <= local_time(out) <= GOOD_TIME + 60, out

        # Forgeries alone: the wait runs out and the clock goes on from the
        # answer's time.
        requery(sw)
        assert forger.stdout.readline().strip() == "answered 2"
        out = wait_status(sw, "Last connected status Failed at", 30)
        assert GOOD_TIME - 1 <= local_time(out) <= GOOD_TIME + 120, out
    finally:
        forger.terminate()
        forger.wait(timeout=10)
