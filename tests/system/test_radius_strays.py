"""Datagrams that are not the RADIUS server's answer never decide a login:
a server of the test's own (stray_radius.py, in the server namespace behind
port 1) sends, before each true answer, a signed Access-Reject from a second
UDP port of its address and an Access-Reject with a wrong Response
Authenticator. The switch drops both and waits for the true answer; with
none, the exchange goes on only at the server's time-out (3 s, 10 tries).
Shown for a Telnet login through RADIUS and for a wpa_supplicant (wired
driver, EAP-MD5) behind port 5."""

import json
import os
import shutil
import subprocess
import tempfile

import pexpect
import pytest

from conftest import FACTORY_ADDRESS, SHELL_PROMPT, stop_processes, wait_ping, wait_until
from test_dot1x import SECRET, SERVER, auth_mode, enable_port5, supplicant, wired_net  # noqa: F401 (fixture)
from test_ssh import configure
from test_telnet import telnet_login

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture
def stray_server():
    work = tempfile.mkdtemp(prefix="stray-radius-")
    procs = []

    class Server:
        def __init__(self, host, kinds, answer_copy, users):
            self.log = os.path.join(work, "requests-%d.log" % len(procs))
            self.proc = subprocess.Popen(
                ["ip", "netns", "exec", host.ns, "/usr/bin/python3", os.path.join(HERE, "stray_radius.py"), SECRET,
                 SERVER, self.log, kinds, str(answer_copy)] + ["%s:%s" % u for u in users.items()],
                stdout=subprocess.PIPE, text=True)
            procs.append(self.proc)
            assert self.proc.stdout.readline().strip() == "ready"

        def requests(self):
            if not os.path.exists(self.log):
                return []
            with open(self.log) as f:
                return [json.loads(l) for l in f if l.strip()]

        def stop(self):
            stop_processes([self.proc])

    yield Server
    stop_processes(procs)
    shutil.rmtree(work, ignore_errors=True)


def copies_by_request(requests):
    """How many times each request went out, in order."""
    counts = {}
    for r in requests:
        key = (r["id"], r["authenticator"])
        counts[key] = max(counts.get(key, 0), r["copy"])
    return list(counts.values())


def shell_through(server, sw, srv, password):
    """A Telnet login from the server's host that reaches the shell; the
    requests the server saw for it."""
    t = telnet_login(sw, password=password, host=srv)
    t.expect_exact(SHELL_PROMPT, timeout=60)
    t.send("logout\r")
    t.expect(pexpect.EOF)
    server.stop()
    return server.requests()


def test_telnet_login_is_decided_by_the_true_answer(lab_switch, hosts, stray_server):
    sw, srv, _supp, _peer = wired_net(lab_switch, hosts)
    sw.login()
    outs = configure(sw, "auth-type authlocalandradius")
    assert not any("WARNING" in o for o in outs), outs
    wait_ping(srv, FACTORY_ADDRESS)

    # The strays come first on every copy; the true answer only on the
    # retransmission, which the switch sends at its time-out: both EAP rounds
    # (identity, MD5 response) go out exactly twice, and the server's
    # password gets in.
    requests = shell_through(stray_server(srv, "port,auth", 2, {"admin": "rad-pw-1"}), sw, srv, "rad-pw-1")
    assert [r["eap_type"] for r in requests if r["answered"]] == [1, 4], requests
    assert copies_by_request(requests) == [2, 2], requests

    # No true answer at all: the login waits for the round's time-out and
    # then falls back to the local account (empty password). The strays
    # bring no retransmission: at most one per 3 s time-out within the 7 s
    # round, where each stray used to spend a try (10 at once).
    requests = shell_through(stray_server(srv, "port,auth", 0, {"admin": "rad-pw-1"}), sw, srv, "")
    assert requests and len(copies_by_request(requests)) == 1, requests
    assert len(requests) <= 3, requests


def test_supplicant_is_decided_by_the_true_answer(lab_switch, hosts, supplicant, stray_server):
    sw, srv, supp, _peer = wired_net(lab_switch, hosts)
    server = stray_server(srv, "port,auth", 2, {"alice": "wonderland"})
    enable_port5(sw)
    s = supplicant(supp, "alice", "wonderland")
    wait_until(s.status, lambda st: st.get("suppPortStatus") == "Authorized", 90, 0.5, "the supplicant authorised")
    wait_until(lambda: auth_mode(sw, 5), lambda m: m == 0xa4, 10, 0.2, "the port authorised in the chip")
    requests = server.requests()
    # Each request's first copy got only strays: it went out again at the
    # time-out, once, and the true answer to that copy decided.
    answered = [r for r in requests if r["answered"]]
    assert [r["eap_type"] for r in answered][-2:] == [1, 4], requests
    assert all(r["copy"] == 2 for r in answered), requests
    assert all(c <= 2 for c in copies_by_request(requests)), requests
