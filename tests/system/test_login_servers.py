"""Logins checked by a TACACS+ server: the small RFC 8907 server of
tacacs_server.py (checked here against Debian's Authen::TacacsPlus client)
on loopback, the switch told about it with the configuration commands;
Telnet and SSH logins with the server's password and a wrong one, and with
the server stopped the fall-back to the local account."""

import os
import shutil
import subprocess
import tempfile
import threading
import time

import pexpect

from conftest import FACTORY_ADDRESS, SHELL_PROMPT, tshark_ready, wait_ping, wait_until
from tacacs_server import TacacsServer
from test_dot1x import freeradius, wired_net  # noqa: F401 (fixture)
from test_ssh import configure, ssh_login
from test_telnet import telnet_login

KEY = "k3y-tac"
PASSWORD = "tac-pw-1"


def perl_login(server, user, password):
    script = ('my $t = Authen::TacacsPlus->new(Host => "127.0.0.1", Key => $ARGV[0], Port => $ARGV[1], '
              'Timeout => 5) or die; print $t->authen($ARGV[2], $ARGV[3]) ? "PASS" : "FAIL"; $t->close();')
    out = subprocess.run(["perl", "-MAuthen::TacacsPlus", "-e", script, KEY, str(server.port), user, password],
                         capture_output=True, text=True, timeout=30)
    return out.stdout


def refused(t):
    """The Telnet session ends without a shell."""
    t.expect(pexpect.EOF)
    assert SHELL_PROMPT not in t.before


def test_server_answers_the_stock_client():
    srv = TacacsServer(KEY, "admin", PASSWORD)
    try:
        assert perl_login(srv, "admin", PASSWORD) == "PASS"
        assert perl_login(srv, "admin", "nope") == "FAIL"
    finally:
        srv.stop()


def test_telnet_and_ssh_logins_through_tacacs(switch_factory):
    srv = TacacsServer(KEY, "admin", PASSWORD)
    try:
        sw = switch_factory()
        sw.login()
        outs = configure(sw, f"tacplus add server 127.0.0.1 priority 1 key {KEY} port {srv.port} timeout 5",
                         "auth-type authlocalandtacplus")
        assert not any("WARNING" in o for o in outs), outs

        # The first exchange captured on loopback and decoded by tshark with
        # the key.
        assert shutil.which("tshark"), "tshark is missing (scripts/deps.sh test installs it)"
        work = tempfile.mkdtemp(prefix="tacplus-")
        capture = os.path.join(work, "tacplus.pcap")
        cap = subprocess.Popen(["tshark", "-q", "-i", "lo", "-f", f"tcp port {srv.port}", "-w", capture],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            tshark_ready(cap)
            t = telnet_login(sw, password=PASSWORD)
            t.expect_exact(SHELL_PROMPT)
            t.send("logout\r")
            t.expect(pexpect.EOF)
            # dumpcap writes the file as it goes: read it until the
            # server's last answer is in.
            decoded = wait_until(lambda: subprocess.run(
                ["tshark", "-r", capture, "-o", "tacplus.key:" + KEY, "-d", f"tcp.port=={srv.port},tacplus",
                 "-V", "-Y", "tacplus"], capture_output=True, text=True, timeout=60).stdout,
                lambda d: "Authentication Passed" in d, timeout=60, interval=0.5,
                what="the server's answer in the capture")
        finally:
            cap.terminate()
            cap.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
        assert "tty10" in decoded and "admin" in decoded, decoded[-3000:]
        assert "Status: 0x01 (Authentication Passed)" in decoded or "Authentication Passed" in decoded, decoded[-3000:]
        refused(telnet_login(sw, password="wrong"))

        t = ssh_login(sw, password=PASSWORD)
        t.expect_exact(SHELL_PROMPT)
        t.send("logout\r")
        t.expect(pexpect.EOF)
        t = ssh_login(sw, password="wrong")
        t.expect("password: ")
        t.close()

        users = [(u, ok) for u, ok, _ in srv.logins]
        assert users[:2] == [("admin", True), ("admin", False)], srv.logins
        start = srv.logins[0][2]
        assert start["port"] == "tty10" and start["type"] == 1 and start["flags"] == 0, start
        # Without a key in the process listing or on the console.
        assert KEY not in sw.stderr_text()
    finally:
        srv.stop()

    # The server is gone: the local account (empty password) decides.
    t = telnet_login(sw, password="")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)
    refused(telnet_login(sw, password=PASSWORD))


def test_silent_tacacs_server_gives_way_at_its_time_out(switch_factory):
    """A server that accepts and stays silent (or trickles a byte now and
    then) holds a login no longer than its time-out: then the next server
    answers, and with none left the local account decides."""
    for pace in ("silent", 2):
        silent = TacacsServer(KEY, "admin", PASSWORD, pace=pace)
        good = TacacsServer(KEY, "admin", PASSWORD, address="127.0.0.2")
        try:
            sw = switch_factory()
            sw.login()
            outs = configure(sw, f"tacplus add server 127.0.0.1 priority 1 key {KEY} port {silent.port} timeout 3",
                             f"tacplus add server 127.0.0.2 priority 2 key {KEY} port {good.port} timeout 3",
                             "auth-type authlocalandtacplus")
            assert not any("WARNING" in o for o in outs), outs
            t = telnet_login(sw, password=PASSWORD)
            # Far below the minutes a read-by-read wait took.
            t.expect_exact(SHELL_PROMPT, timeout=60)
            t.send("logout\r")
            t.expect(pexpect.EOF)
            assert silent.logins and [(u, ok) for u, ok, _ in good.logins] == [("admin", True)]

            # The second server is gone too: the fall-back to the local account.
            good.stop()
            t = telnet_login(sw, password="")
            t.expect_exact(SHELL_PROMPT, timeout=60)
            t.send("logout\r")
            t.expect(pexpect.EOF)
            sw.stop()
        finally:
            silent.stop()
            good.stop()


def test_telnet_login_through_freeradius(lab_switch, hosts, freeradius):
    """The login method RADIUS then local: freeradius (EAP-MD5) in a server
    namespace behind port 1 accepts its password; a wrong one is refused;
    with freeradius stopped the local account decides."""
    sw, srv, _supp, _peer = wired_net(lab_switch, hosts)
    log = freeradius(srv, {"admin": "rad-pw-1"})
    sw.login()
    outs = configure(sw, "auth-type authlocalandradius")
    assert not any("WARNING" in o for o in outs), outs
    wait_ping(srv, FACTORY_ADDRESS)

    t = telnet_login(sw, password="rad-pw-1", host=srv)
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)
    refused(telnet_login(sw, password="wrong", host=srv))
    text = open(log).read()
    assert "Sent Access-Accept" in text and "Sent Access-Reject" in text, text[-3000:]
    assert "rad-pw-1" not in sw.stderr_text()


SILENT_RADIUS = r"""
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 1812))
print("ready", flush=True)
while True:
    data, peer = s.recvfrom(4096)
    print("request from", peer[1], flush=True)
"""


def test_concurrent_radius_logins_wait_side_by_side(lab_switch, hosts):
    """RADIUS then local, the server silent: the console and four Telnet
    logins at once each wait for their own answer (one round, about 7 s) and
    then fall back to the local account, instead of queueing one behind the
    other (five rounds)."""
    sw, srv, _supp, _peer = wired_net(lab_switch, hosts)
    silent = subprocess.Popen(["ip", "netns", "exec", srv.ns, "/usr/bin/python3", "-c", SILENT_RADIUS],
                              stdout=subprocess.PIPE, text=True)
    try:
        assert silent.stdout.readline().strip() == "ready"
        sw.login()
        outs = configure(sw, "auth-type authlocalandradius")
        assert not any("WARNING" in o for o in outs), outs
        wait_ping(srv, FACTORY_ADDRESS)
        sw.send_line("logout")
        sw.console.expect_exact("Username: ")

        start = time.time()
        sessions = [telnet_login(sw, password="", host=srv) for _ in range(4)]
        sw.send_line("admin")
        sw.console.expect_exact("Password: ")
        sw.send_line("")
        # When each is in, from the start.
        done = {}

        def wait_in(i, session):
            session.expect_exact(SHELL_PROMPT, timeout=90)
            done[i] = time.time() - start
        waiters = [threading.Thread(target=wait_in, args=(i, t)) for i, t in enumerate(sessions + [sw.console])]
        for w in waiters:
            w.start()
        for w in waiters:
            w.join()
        assert len(done) == len(waiters), done
        # Side by side the last is in about when the first is (one round);
        # queued one behind the other it took five rounds. Compared with the
        # first, not with a figure: a busy machine lengthens every round.
        assert max(done.values()) < 2.5 * min(done.values()), done
        for t in sessions:
            t.send("logout\r")
            t.expect(pexpect.EOF)
    finally:
        silent.kill()
        silent.wait()
