"""UPnP announcement over SSDP, in lab mode: a test host behind front port 1
discovers the switch with gssdp-discover and nmap's upnp-info, fetches the
device descriptions from the advertised location, sees the TTL and copy
count on the wire, the bye-bye before an address change, and keeps getting
answers after a flood of bad searches; searches claiming a source off the
management network get nothing, and a burst of searches from one host gets
a bounded number of answers without delaying another host's. Beside other
programs the switch answers on the loopback address, from the port it was
asked on."""

import re
import shutil
import socket
import struct
import subprocess
import threading
import time
from types import SimpleNamespace

import pytest

from conftest import (FACTORY_ADDRESS, HOST_FACTORY_NET, binary_item_text, read_nvram, stop_processes, tshark_ready,
                      wait_ping, wait_until, write_nvram)
from test_web_login import Browser
from test_web_system import page, setip_form

UDN = "uuid:Upnp-SW-1234567890001"
LOCATION = f"http://{FACTORY_ADDRESS}:80/l2devicedesc.xml"


def upnp_record(state=1, expiry=1800, ttl=4, copies=2):
    return struct.pack("<IIII", state, expiry, ttl, copies) + b"\0\0"


def boot_with_upnp(lab_switch, host, gateway=None, more_hosts=(), **record):
    """Boots once on the factory defaults (the store writes every item), then
    again with UPnP on as a saved configuration would leave it (and the
    management gateway given)."""
    wiring = [(1, host)] + [(2 + k, h) for k, h in enumerate(more_hosts)]
    first = lab_switch(wiring)
    first.stop()
    nv = read_nvram(first.state_dir)
    nv["upnp"] = binary_item_text(1, upnp_record(**record))
    if gateway:
        nv["et1config"] = f"{FACTORY_ADDRESS} 255.255.255.0 {gateway}"
        nv["et1config_ver"] = "1"
    write_nvram(first.state_dir, nv)
    return lab_switch(wiring)


@pytest.fixture
def upnp_host(hosts):
    h = hosts("upnp")
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    # Multicast from the host goes out on its wire.
    h.exec(["ip", "route", "add", "239.0.0.0/8", "dev", h.host_if])
    return h


@pytest.fixture
def capture():
    """SSDP on a host's wire (or the UDP of a capture filter), read as it
    comes: start(host) -> stop, where stop() ends the capture and gives
    [(time, src, ttl, text, dst)], stop.rows() gives them so far and
    stop.wait(done, timeout, what) waits until done(rows) holds."""
    assert shutil.which("tshark"), "tshark is missing (scripts/deps.sh test installs it)"
    procs = []

    def start(host, udp_filter="udp port 1900"):
        p = subprocess.Popen(["ip", "netns", "exec", host.ns, "tshark", "-l", "-n", "-i", host.host_if, "-f",
                              udp_filter, "-T", "fields", "-E", "separator=|", "-e", "frame.time_relative", "-e",
                              "ip.src", "-e", "ip.ttl", "-e", "udp.payload", "-e", "ip.dst"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, encoding="latin-1")
        procs.append(p)
        tshark_ready(p)
        rows = []

        def read():
            for line in p.stdout:
                t, src, ttl, payload, dst = line.rstrip("\n").split("|")
                if not ttl:
                    continue  # not IPv4
                rows.append((float(t), src, int(ttl),
                             bytes.fromhex(payload.replace(":", "")).decode("latin-1"), dst))

        reader = threading.Thread(target=read, daemon=True)
        reader.start()

        def stop():
            time.sleep(1)
            stop_processes([p], timeout=30)
            reader.join(30)
            return list(rows)

        stop.rows = lambda: list(rows)
        stop.wait = lambda done, timeout=120, what="the awaited frames": wait_until(stop.rows, done, timeout, 0.1,
                                                                                    what)
        return stop

    yield start
    stop_processes(procs)


def header(text, name):
    m = re.search(r"^%s:[ \t]*(.*?)\r$" % name, text, re.M | re.I)
    return m.group(1) if m else None


def notifies(rows, nts, src=FACTORY_ADDRESS):
    return [r for r in rows if r[1] == src and r[3].startswith("NOTIFY * HTTP/1.1") and header(r[3], "NTS") == nts]


def discover(host, target="upnp:rootdevice"):
    return host.exec(["gssdp-discover", "-i", host.host_if, "-t", target, "-n", "4"], check=False).stdout


def search(sock, target, dest=(FACTORY_ADDRESS, 1900)):
    sock.sendto(("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
                 f"ST: {target}\r\n\r\n").encode(), dest)


def host_python(host, script, timeout=60):
    return host.exec(["/usr/bin/python3", "-c", script], timeout=timeout).stdout


def test_discovery_finds_the_switch_and_its_descriptions(lab_switch, upnp_host):
    assert shutil.which("gssdp-discover"), "gupnp-tools is missing (scripts/deps.sh test installs it)"
    sw = boot_with_upnp(lab_switch, upnp_host)
    wait_ping(upnp_host, FACTORY_ADDRESS)
    found = wait_until(lambda: discover(upnp_host), lambda out: UDN in out, 30, 0.5, "gssdp-discover to find it")
    locations = set(re.findall(r"Location:\s*(\S+)", found))
    assert locations == {LOCATION}, found
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=upnp_host.ns)
    try:
        for url in (LOCATION, f"http://{FACTORY_ADDRESS}:80/swcontrolscpd.xml"):
            out = upnp_host.exec(["curl", "-s", "-f", url]).stdout
            assert "urn:schemas-upnp-org:" in out, url
        desc = upnp_host.exec(["curl", "-s", "-f", LOCATION]).stdout
        assert f"<UDN>{UDN}</UDN>" in desc
        # Each target gets only its own entry; unknown ones get nothing.
        for target in ("upnp:rootdevice", UDN, "urn:schemas-upnp-org:device:switchdevice:1",
                       "urn:schemas-upnp-org:service:switchcontrol:1"):
            out = discover(upnp_host, target)
            assert f"USN:      {UDN}" in out or UDN in out, (target, out)
        assert UDN not in discover(upnp_host, "urn:example:device:nothing:1")
    finally:
        b.close()
    # nmap's upnp-info searches from a socket connected to port 1900: it hears
    # only an answer from that port.
    assert shutil.which("nmap"), "nmap is missing (scripts/deps.sh test installs it)"
    # (Without override=false the script never fetches the description.)
    out = upnp_host.exec(["nmap", "-v", "-n", "-Pn", "-sU", "-p", "1900", "--script", "upnp-info",
                          "--script-args", "upnp-info.override=false", FACTORY_ADDRESS], timeout=120).stdout
    assert "Server: Linux/2.6 UPnP/1.0 switchd/1.0" in out, out
    assert f"Location: {LOCATION}" in out and "Name:  Switch " in out, out
    assert sw.stop() == 0


FLOOD = r'''
import socket, os, random, time
dest = ("%s", 1900)
bad = [b"", b"\0" * 3000, b"M-SEARCH * HTTP/1.1\r\n" + b"X: " + b"a" * 1400 + b"\r\n\r\n",
       b"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nST: " + b"s" * 1000 + b"\r\n\r\n",
       b"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: 99999999999\r\nST: ssdp:all\r\n\r\n",
       b"M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nST: upnp:rootdevice\r\nMAN: \"ssdp:discover\"\r\n\r\n",
       b"M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nST:\r\n\r\n",
       b"M-SEARCH * HTTP/1.1\nMAN\nST ssdp:all\n\n", b"NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\n\r\n",
       b"M-SEARCH * HTTP/1.1\r\n" + b":\r\n" * 700]
socks = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(40)]
rnd = random.Random(7)
for k in range(600):
    s = socks[k %% len(socks)]
    msg = bad[k %% len(bad)] if k %% 3 else bytes(rnd.getrandbits(8) for _ in range(rnd.randrange(1, 1500)))
    s.sendto(msg, dest)
    s.sendto(msg, ("239.255.255.250", 1900))
print("sent")
'''


ANSWERS = r'''
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.5)
got = []
for _ in range(10):
    s.sendto(b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: upnp:rootdevice\r\n\r\n", ("%s", 1900))
    end = time.time() + 3
    while time.time() < end:
        try:
            got.append(s.recv(2048).decode("latin-1"))
        except socket.timeout:
            if got:
                break
    if got:
        break
for g in got:
    print(g + "\n====")
'''


def test_bad_and_huge_searches_from_many_senders_leave_it_answering(lab_switch, upnp_host):
    sw = boot_with_upnp(lab_switch, upnp_host, copies=1)
    wait_ping(upnp_host, FACTORY_ADDRESS)
    wait_until(lambda: discover(upnp_host), lambda out: UDN in out, 30, 0.5, "gssdp-discover to find it")
    assert "sent" in host_python(upnp_host, FLOOD % FACTORY_ADDRESS)
    # Still answering a proper search afterwards, by unicast to the asker, and
    # once per copy: the device library's own listener stays silent.
    answers = host_python(upnp_host, ANSWERS % FACTORY_ADDRESS).split("\n====\n")[:-1]
    assert len(answers) == 1, answers
    answer = answers[0]
    assert answer.startswith("HTTP/1.1 200 OK"), answer
    assert header(answer.replace("\n", "\r\n").replace("\r\r", "\r"), "LOCATION") == LOCATION, answer
    assert sw.stop() == 0


def copies_by_usn(rows):
    """{USN: [times]} of the given notifications."""
    times = {}
    for t, _, _, text, _ in rows:
        times.setdefault(header(text, "USN"), []).append(t)
    return times


def test_ttl_copies_and_byebye_before_an_address_change(lab_switch, upnp_host, capture, state_dir):
    stop = capture(upnp_host)
    sw = boot_with_upnp(lab_switch, upnp_host, ttl=7, copies=3)
    # The announcements where the switch's own stack hands them to its
    # management interface, before the switching model carries them to the
    # port (which, on a busy machine, delays one copy more than the next).
    stop_own = capture(SimpleNamespace(ns=lab_switch.lab.ns, host_if="eth1"))
    wait_ping(upnp_host, FACTORY_ADDRESS)
    wait_until(lambda: discover(upnp_host), lambda out: UDN in out, 30, 0.5, "gssdp-discover to find it")
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=upnp_host.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        page(b, "/setip.cgi", setip_form(ip="10.0.0.77", netmask="255.255.255.0", gateway="10.0.0.1"))
    finally:
        b.close()
    wait_ping(upnp_host, "10.0.0.77")
    # The first announcements give the device's messages; at the new address
    # each of them comes three times.
    usns = set(copies_by_usn(notifies(stop.rows(), "ssdp:alive")))
    assert usns, stop.rows()

    def all_moved(rows):
        moved = copies_by_usn(notifies(rows, "ssdp:alive", src="10.0.0.77"))
        return set(moved) == usns and all(len(t) >= 3 for t in moved.values())

    stop.wait(all_moved, what="three copies of each announcement from the new address on the host's wire")
    stop_own.wait(all_moved, what="three copies of each announcement from the new address")
    rows = stop()
    own = stop_own()
    alive = notifies(rows, "ssdp:alive")
    # Every multicast announcement carries the TTL; each message goes out three
    # times, 100 ms apart.
    assert {r[2] for r in alive} == {7}
    first = copies_by_usn(alive)
    for usn, times in first.items():
        assert len(times[:3]) == 3, (usn, times)
    # The spacing as the switch sends them: copies sent together would stand
    # within a few milliseconds.
    for usn, times in copies_by_usn(notifies(own, "ssdp:alive", src="10.0.0.77")).items():
        burst = times[:3]
        assert burst[-1] - burst[0] >= 0.15, (usn, times)
    assert {header(r[3], "LOCATION") for r in alive} == {LOCATION}
    # Before the address moves: bye-bye for every entry, from the old address;
    # afterwards the device announces itself at the new one.
    bye = notifies(rows, "ssdp:byebye")
    assert {header(r[3], "USN") for r in bye} == set(first), bye
    moved = notifies(rows, "ssdp:alive", src="10.0.0.77")
    assert moved and {header(r[3], "LOCATION") for r in moved} == {"http://10.0.0.77:80/l2devicedesc.xml"}
    assert min(r[0] for r in moved) > max(r[0] for r in bye)
    # The setting survives: the item is still on with its values.
    assert read_nvram(sw.state_dir)["upnp"] == binary_item_text(1, upnp_record(ttl=7, copies=3))
    assert sw.stop() == 0


def test_turning_it_off_says_byebye_and_ends_the_answers(lab_switch, upnp_host, capture):
    """The factory defaults without the address (the restore page) turn UPnP
    off: the device leaves with its bye-bye, at the address it keeps, and
    searches go unanswered afterwards."""
    stop = capture(upnp_host)
    sw = boot_with_upnp(lab_switch, upnp_host, copies=1)
    wait_ping(upnp_host, FACTORY_ADDRESS)
    wait_until(lambda: discover(upnp_host), lambda out: UDN in out, 30, 0.5, "gssdp-discover to find it")
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=upnp_host.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        b.request("/restored.cgi", "val=2")
    finally:
        b.close()
    wait_until(lambda: host_python(upnp_host, ANSWERS.replace("range(10)", "range(1)") % FACTORY_ADDRESS),
               lambda out: out == "", 30, 0.5, "searches to go unanswered")
    time.sleep(1)
    rows = stop()
    bye = notifies(rows, "ssdp:byebye")
    assert {header(r[3], "USN") for r in bye} == {header(r[3], "USN") for r in notifies(rows, "ssdp:alive")}, rows
    wait_ping(upnp_host, FACTORY_ADDRESS)
    assert sw.stop() == 0


SEARCH_ALL = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
              "ST: ssdp:all\r\n\r\n")
VICTIM = "192.0.2.99"

SPOOFED = r"""
mac = getmacbyip(%r)
for k in range(5):
    sendp(Ether(dst=mac) / IP(src=%r, dst=%r) / UDP(sport=40000 + k, dport=1900) / Raw(load=%r), iface=IFACE)
"""


def test_searches_claiming_a_source_off_the_network_get_nothing(lab_switch, upnp_host, capture):
    """Five searches for everything that claim a third host off the
    management network as their source: the switch could reach it through
    its gateway (the test host), yet sends it nothing, while the test host's
    own search is answered."""
    # Any UDP: an answer may come from any port.
    stop = capture(upnp_host, "udp")
    sw = boot_with_upnp(lab_switch, upnp_host, gateway="10.0.0.10", copies=3)
    wait_ping(upnp_host, FACTORY_ADDRESS)
    wait_until(lambda: discover(upnp_host), lambda out: UDN in out, 30, 0.5, "gssdp-discover to find it")
    upnp_host.scapy(SPOOFED % (FACTORY_ADDRESS, VICTIM, FACTORY_ADDRESS, SEARCH_ALL))
    assert host_python(upnp_host, ANSWERS % FACTORY_ADDRESS).startswith("HTTP/1.1 200 OK")
    time.sleep(1)
    rows = stop()
    assert [r for r in rows if r[1] == VICTIM], "the spoofed searches did not reach the wire"
    assert not [r for r in rows if r[4] == VICTIM], rows
    assert [r for r in rows if r[1] == FACTORY_ADDRESS and r[4] == "10.0.0.10" and r[3].startswith("HTTP/1.1 200")]
    assert sw.stop() == 0


BURST = r"""
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
start = time.time()
for _ in range(2000):
    s.sendto(%r, (%r, 1900))
print("sent", flush=True)
s.settimeout(0.2)
got = 0
end = time.time() + 4
while time.time() < end:
    try:
        s.recv(2048)
        got += 1
    except socket.timeout:
        pass
print(got, time.time() - start, flush=True)
"""

FIRST_ANSWER = r"""
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1.0)
start = time.time()
s.sendto(b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: upnp:rootdevice\r\n\r\n", (%r, 1900))
try:
    s.recv(2048)
    print(time.time() - start)
except socket.timeout:
    print("none")
"""


def test_a_burst_of_searches_gets_few_answers_and_delays_no_other_host(lab_switch, upnp_host, hosts):
    """One host sends 2,000 searches for everything at once; another host's
    search sent right after is answered within its MX of one second, and the
    first host gets the answers of a few searches a second, not 2,000."""
    other = hosts("upnpb")
    other.exec(["ip", "addr", "add", "10.0.0.11/24", "dev", other.host_if])
    sw = boot_with_upnp(lab_switch, upnp_host, more_hosts=[other], copies=1)
    wait_ping(upnp_host, FACTORY_ADDRESS)
    wait_ping(other, FACTORY_ADDRESS)
    wait_until(lambda: discover(upnp_host), lambda out: UDN in out, 30, 0.5, "gssdp-discover to find it")
    time.sleep(3)  # the discovery's searches have had their answers
    flood = subprocess.Popen(["ip", "netns", "exec", upnp_host.ns, "/usr/bin/python3", "-c",
                              BURST % (SEARCH_ALL.encode(), FACTORY_ADDRESS)], stdout=subprocess.PIPE, text=True)
    try:
        assert flood.stdout.readline().strip() == "sent"
        delay = host_python(other, FIRST_ANSWER % FACTORY_ADDRESS).strip()
        got, elapsed = flood.stdout.readline().split()
    finally:
        stop_processes([flood])
    assert delay != "none" and float(delay) < 1.0, delay
    # Four entries per answer: a burst of four searches, then two a second.
    searches = int(got) / 4
    assert 4 <= searches <= 4 + 2 * float(elapsed) + 1, (got, elapsed)
    assert sw.stop() == 0


def test_beside_other_programs_it_answers_on_loopback_from_the_port_asked(switch_factory):
    """Host mode: a search to the loopback address at the offset port, from a
    socket connected to that port, gets its answer back through it."""
    first = switch_factory()
    first.stop()
    nv = read_nvram(first.state_dir)
    nv["upnp"] = binary_item_text(1, upnp_record(copies=1))
    write_nvram(first.state_dir, nv)
    sw = switch_factory()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    with s:
        s.connect(("127.0.0.1", 1900 + sw.port_offset))
        s.settimeout(0.5)

        def ask():
            s.send(SEARCH_ALL.encode())
            try:
                return s.recv(2048).decode("latin-1")
            except (socket.timeout, ConnectionRefusedError):
                return ""
        answer = wait_until(ask, lambda a: a.startswith("HTTP/1.1 200 OK"), 30, 0.5, "an answer on loopback")
    assert header(answer, "LOCATION") == f"http://127.0.0.1:{80 + sw.port_offset}/l2devicedesc.xml", answer
    assert sw.stop() == 0


FORGED_FLOOD = r"""
import sys, time
dst = %r
mac = "01:00:5e:7f:ff:fa" if dst == "239.255.255.250" else getmacbyip(dst)
searches = [Ether(dst=mac) / IP(src="10.0.0.%%d" %% (100 + k), dst=dst) / UDP(sport=40000 + k, dport=1900) /
            Raw(load=%r) for k in range(150)]
sock = conf.L2socket(iface=IFACE)
print("flooding", flush=True)
start = time.time()
sent = 0
while True:
    # Forty a second from 10.0.0.100-249 in turn.
    sock.send(searches[sent %% len(searches)])
    sent += 1
    time.sleep(max(0.0, start + sent / 40.0 - time.time()))
"""

CONTROL_POINTS = r"""
import socket, time
answered = 0
for k in range(10):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("10.0.0.%%d" %% (11 + k), 0))
    s.sendto(b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: upnp:rootdevice\r\n\r\n", (%r, 1900))
    # MX 1: the answer is due within a second of the search, as the test
    # reads on the switch's own interface; the control point listens longer,
    # so that a busy machine's scheduling of this program loses no answer.
    s.settimeout(3.0)
    try:
        answered += s.recv(2048).startswith(b"HTTP/1.1 200 OK")
    except socket.timeout:
        pass
    s.close()
print(answered)
"""


@pytest.mark.parametrize("forged_to", [FACTORY_ADDRESS, "239.255.255.250"])
def test_a_forged_flood_of_searches_leaves_control_points_their_answers(lab_switch, upnp_host, capture, forged_to):
    """Forty forged searches a second from 150 addresses of the management
    network, to the switch or to the multicast group, spend twice the answers
    the switch gives in all; ten control points, each searching once, still
    get their answers within MX 1, since a source not heard from lately goes
    ahead of those that searched a moment ago. The answer's delay is taken
    where the switch's own stack meets its management interface, from the
    search coming in to the answer going out."""
    points = [f"10.0.0.{11 + k}" for k in range(10)]
    for address in points:
        upnp_host.exec(["ip", "addr", "add", f"{address}/24", "dev", upnp_host.host_if])
    sw = boot_with_upnp(lab_switch, upnp_host, copies=1)
    own = capture(SimpleNamespace(ns=lab_switch.lab.ns, host_if="eth1"),
                  "udp port 1900 and (" + " or ".join(f"host {a}" for a in points) + ")")
    wait_ping(upnp_host, FACTORY_ADDRESS)
    wait_until(lambda: discover(upnp_host), lambda out: UDN in out, 30, 0.5, "gssdp-discover to find it")
    flood = upnp_host.scapy_start(FORGED_FLOOD % (forged_to, SEARCH_ALL))
    try:
        assert flood.stdout.readline().strip() == "flooding"
        # Every forged source has had its turn once (150 at 20 a second).
        time.sleep(10)
        answered = int(host_python(upnp_host, CONTROL_POINTS % FACTORY_ADDRESS).strip())
        assert flood.poll() is None, "the flood ended early"
    finally:
        stop_processes([flood])
    print(f"control points answered during the flood to {forged_to}: {answered}/10")
    assert answered == 10

    def delays(rows):
        """{control point: seconds from its search to its answer}."""
        searched = {r[1]: r[0] for r in rows if r[1] in points and r[3].startswith("M-SEARCH")}
        return {r[4]: r[0] - searched[r[4]] for r in rows
                if r[1] == FACTORY_ADDRESS and r[4] in searched and r[3].startswith("HTTP/1.1 200 OK")}

    own.wait(lambda rows: len(delays(rows)) == len(points), what="every answer on the switch's interface")
    took = delays(own())
    print("answered after (s):", sorted(round(t, 3) for t in took.values()))
    assert all(0 <= t < 1.0 for t in took.values()), took
    # The answers to the forged sources, waiting for ARP that never comes,
    # left room for every other answer: none was refused by the socket.
    assert "SendTo Failed" not in sw.stderr_text()
    assert sw.stop() == 0


NAMED_SERVICES = {("tcp", 22), ("tcp", 23), ("tcp", 80), ("tcp", 443), ("udp", 161), ("udp", 1900)}


def test_nothing_of_it_listens_on_the_management_network_but_its_services(lab_switch, upnp_host):
    """With UPnP on, the switch's sockets on the management address (or any
    address) are its named services alone; the device library's own HTTP
    server is on the loopback address, out of the network's reach."""
    sw = boot_with_upnp(lab_switch, upnp_host)
    wait_ping(upnp_host, FACTORY_ADDRESS)
    wait_until(lambda: discover(upnp_host), lambda out: UDN in out, 30, 0.5, "gssdp-discover to find it")
    listing = lab_switch.lab.exec(["ss", "-H", "-tulnp"]).stdout
    mine = [line.split() for line in listing.splitlines() if f"pid={sw.console.pid}," in line]
    print("\n".join(" ".join(fields[:1] + fields[4:5]) for fields in mine))
    # The management interface carries IPv4 only: the namespace's one IPv6
    # address is the loopback's, so an IPv6 wildcard reaches only that.
    v6 = lab_switch.lab.exec(["ip", "-6", "-o", "addr"]).stdout
    assert set(re.findall(r"inet6 (\S+)/", v6)) <= {"::1"}, v6
    loopback = []
    for fields in mine:
        address, _, port = fields[4].rpartition(":")
        if address in ("0.0.0.0", FACTORY_ADDRESS, "*"):
            assert (fields[0], int(port)) in NAMED_SERVICES, fields
        elif address == "[::]":
            continue
        else:
            assert address in ("127.0.0.1", "[::1]"), fields
            loopback.append((fields[0], int(port)))
    assert {("tcp", 23), ("tcp", 22), ("tcp", 80), ("udp", 161), ("udp", 1900)} <= {
        (f[0], int(f[4].rpartition(":")[2])) for f in mine}, listing
    # The library runs, its server on the loopback address (49152 and up).
    assert [p for proto, p in loopback if proto == "tcp" and p >= 49152], listing
    # From the wire: refused there.
    out = upnp_host.exec(["curl", "-s", "-m", "5", "-o", "/dev/null", "-w", "%{http_code}",
                          f"http://{FACTORY_ADDRESS}:49152/"], check=False)
    assert out.returncode == 7 and out.stdout == "000", out
    assert sw.stop() == 0
