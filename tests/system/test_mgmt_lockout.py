"""A client without the password on the management network: it must not keep
an operator from another address out of Telnet, SSH or the web, and
guessing passwords must be slow.

The attacker binds 127.0.0.2 (or other addresses of 127/8), the operator
127.0.0.1; host mode listens on 127.0.0.1. The flood is the one measured
against the switch: Telnet connections sending a NUL byte every 20 s,
silent SSH and HTTP connections and trickled TLS ClientHellos, each renewed
as soon as the switch closes it (reconnect_flood.py)."""

import os
import socket
import ssl
import subprocess
import sys
import threading
import time

import pexpect

from conftest import SHELL_PROMPT, binary_item_text, read_nvram, wait_until, write_nvram
from test_ssh import ssh_spawn

ATTACKER = "127.0.0.2"
OPERATOR = "127.0.0.1"
FLOOD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reconnect_flood.py")
LOGIN_FORM = b"username=admin&password=%s&rtime=3594000000.5"
WRONG_LOGIN = "Usu\xe1rio ou senha incorretos!".encode("latin-1")


def http_port(sw):
    return 80 + sw.port_offset


def https_port(sw):
    return 443 + sw.port_offset


def ssh_port(sw):
    return 22 + sw.port_offset


def connect_from(source, port, timeout=10):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect((OPERATOR, port))
    return s


def read_until_closed(s, timeout=20):
    """Everything until the switch closes; None when it stays open."""
    s.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data
            data += chunk
    except (ConnectionResetError, ssl.SSLError):
        return data
    except socket.timeout:
        return None


def tls_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def web_login(port, password=b"", source=OPERATOR, tls=False, timeout=20):
    """One login.cgi POST; the whole reply (b"" when the switch closed at
    once)."""
    body = LOGIN_FORM % password
    request = (b"POST /login.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               b"Content-Length: %d\r\n\r\n" % len(body)) + body
    s = connect_from(source, port, timeout)
    if tls:
        s = tls_context().wrap_socket(s)
    with s:
        s.sendall(request)
        return read_until_closed(s, timeout) or b""


def https_switch(switch_factory, state_dir, **items):
    """A switch with the HTTPS mode on (and the given stored items)."""
    sw = switch_factory(state=state_dir)
    assert sw.stop() == 0
    nv = read_nvram(state_dir)
    nv["httpd"] = "3"
    nv.update(items)
    write_nvram(state_dir, nv)
    sw = switch_factory(state=state_dir)
    wait_until(lambda: https_answers(sw), timeout=60, what="the TLS port")
    return sw


def https_answers(sw):
    try:
        return web_login(https_port(sw), tls=True, timeout=5).startswith(b"HTTP/1.0 302")
    except (OSError, ssl.SSLError):
        return False


def start_flood(sw, seconds, *groups, source=ATTACKER):
    return subprocess.Popen([sys.executable, FLOOD, source, OPERATOR, str(seconds)] + list(groups),
                            stdout=subprocess.PIPE, text=True)


# ---- the operator's logins, each given 20 s ----------------------------------------------

def telnet_probe(sw):
    try:
        s = connect_from(OPERATOR, sw.telnet_port, 20)
    except OSError:
        return False
    with s:
        deadline = time.time() + 20
        got = b""
        for prompt, answer in ((b"Login: ", b"admin\r"), (b"Password: ", b"\r"), (b"COMMAND> ", b"logout\r")):
            while prompt not in got:
                left = deadline - time.time()
                if left <= 0:
                    return False
                s.settimeout(left)
                try:
                    chunk = s.recv(4096)
                except OSError:
                    return False
                if not chunk:
                    return False
                got += chunk
            s.sendall(answer)
            got = b""
        return True


def ssh_probe(sw):
    t = ssh_spawn(sw, extra=("-o", "ConnectTimeout=20"))
    try:
        t.expect("password: ", timeout=20)
        t.send("\r")
        t.expect_exact(SHELL_PROMPT, timeout=20)
        t.send("logout\r")
        return True
    except pexpect.ExceptionPexpect:
        return False
    finally:
        t.close(force=True)


def https_probe(sw):
    try:
        return web_login(https_port(sw), tls=True, timeout=20).startswith(b"HTTP/1.0 302 Found")
    except (OSError, ssl.SSLError):
        return False


def test_reconnecting_flood_from_one_address_keeps_no_operator_out(switch_factory, state_dir):
    sw = https_switch(switch_factory, state_dir)
    seconds = 50
    flood = start_flood(sw, seconds, f"telnet:{sw.telnet_port}:20", f"silent:{ssh_port(sw)}:12",
                        f"silent:{http_port(sw)}:24", f"tls:{https_port(sw)}:16")
    results = {"telnet": [], "ssh": [], "https": []}
    try:
        time.sleep(3)  # the flood holds what it can get
        end = time.time() + seconds - 8
        while time.time() < end:
            for name, probe in (("telnet", telnet_probe), ("ssh", ssh_probe), ("https", https_probe)):
                start = time.time()
                ok = probe(sw)
                results[name].append(ok and time.time() - start <= 20)
    finally:
        out, _ = flood.communicate(timeout=seconds + 30)
    print("flood:", out.strip(), "operator's logins:", {k: f"{sum(v)}/{len(v)}" for k, v in results.items()})
    # The flood really renewed its connections all along.
    assert int(out.split()[-1]) > 1000, out
    for name, tries in results.items():
        assert len(tries) >= 3, results
        assert sum(tries) * 3 >= len(tries) * 2, f"{name}: {results}"
