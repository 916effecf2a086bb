"""Host mode's default ports in the stock browsers: none of the service ports
is one that browsers refuse to open (the "bad ports" of the Fetch standard,
which Chromium and Firefox both keep), nor is any web port the tests draw
for their own switches; and the default web address opens in headless
Chromium and in headless Firefox. The switch runs in a network namespace of
its own, so its default ports are always free there."""

import os
import re
import subprocess
import tempfile
import uuid

import pytest

from conftest import NAMESPACE_PREFIX, SERVICE_TCP_PORTS, _offset_range, run, stop_processes

# The ports browsers refuse (Fetch standard, "bad port"; Chromium's
# kRestrictedPorts and Firefox's gBadPortList hold the same numbers).
BAD_PORTS = {
    1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69, 77, 79, 87, 95, 101, 102, 103, 104,
    109, 110, 111, 113, 115, 117, 119, 123, 135, 137, 139, 143, 161, 179, 389, 427, 465, 512, 513, 514, 515,
    526, 530, 531, 532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990, 993, 995, 1719, 1720, 1723, 2049,
    3659, 4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
}
# Every port host mode moves: the TCP services, SNMP, the traps' destination,
# the SSDP port.
HOST_MODE_PORTS = SERVICE_TCP_PORTS + (161, 162, 1900)
LOGIN_TITLE = "Acesso ao Switch"


@pytest.fixture
def own_namespace():
    ns = f"{NAMESPACE_PREFIX}-web-{uuid.uuid4().hex[:6]}"
    run(["ip", "netns", "add", ns])
    run(["ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up"])
    yield ns
    run(["ip", "netns", "del", ns], check=False)


def default_offset(sw):
    """The offset the switch took: its SSH server names its port at start."""
    m = re.search(r"Server listening on 127\.0\.0\.1 port (\d+)", sw.console.before)
    assert m, sw.console.before
    return int(m.group(1)) - 22


def requests_seen(ns, port, browse):
    """The HTTP request lines that reached port while browse() ran."""
    capture = os.path.join(tempfile.mkdtemp(prefix="switchd-web-"), "web.pcap")
    # Immediate mode: without it the kernel hands packets over in blocks
    # about a second late, and a browser that is done sooner ends the
    # capture before its requests were read.
    dump = subprocess.Popen(["ip", "netns", "exec", ns, "tcpdump", "-i", "lo", "--immediate-mode", "-U", "-w", capture,
                             f"tcp dst port {port}"], stderr=subprocess.PIPE, text=True)
    try:
        assert "listening on" in dump.stderr.readline()
        browse()
    finally:
        stop_processes([dump])
    out = run(["tcpdump", "-A", "-r", capture], check=False).stdout
    return re.findall(r"(?:GET|POST) \S+ HTTP/1\.1", out)


def test_default_ports_are_none_browsers_refuse(switch_factory, own_namespace):
    sw = switch_factory(default_offset=True, netns=own_namespace)
    offset = default_offset(sw)
    refused = sorted(p + offset for p in HOST_MODE_PORTS if p + offset in BAD_PORTS)
    assert not refused, f"default offset {offset}: browsers refuse {refused}"
    # The tests' own switches: every offset a worker draws puts the web
    # ports above the last refused port.
    low, _ = _offset_range()
    assert low + 80 > max(BAD_PORTS)

    url = f"http://127.0.0.1:{80 + offset}/"
    home = tempfile.mkdtemp(prefix="switchd-browser-")
    chromium = subprocess.run(["ip", "netns", "exec", own_namespace, "chromium", "--headless=new", "--no-sandbox",
                               "--disable-gpu", "--no-first-run", f"--user-data-dir={home}/chromium", "--dump-dom",
                               url], capture_output=True, text=True, timeout=180)
    assert f"<title>{LOGIN_TITLE}</title>" in chromium.stdout, chromium.stderr[-2000:]

    # Firefox refuses a bad port silently: no request, no screenshot.
    shot = os.path.join(home, "firefox.png")
    profile = os.path.join(home, "firefox")
    os.mkdir(profile)
    firefox = ["ip", "netns", "exec", own_namespace, "env", f"HOME={home}", "firefox-esr", "--headless",
               "--no-remote", "--profile", profile, "--screenshot", shot, url]
    seen = requests_seen(own_namespace, 80 + offset,
                         lambda: subprocess.run(firefox, capture_output=True, timeout=180))
    assert "GET / HTTP/1.1" in seen, seen
    assert os.path.getsize(shot) > 0
    run(["rm", "-rf", home], check=False)
