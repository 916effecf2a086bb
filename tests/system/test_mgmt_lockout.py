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
import pytest

import login_floods
from conftest import SHELL_PROMPT, binary_item_text, read_nvram, wait_until, write_nvram
from test_eventlog import first_boot
from test_ssh import CLIENT_OPTIONS as SSH_OPTIONS, ssh_spawn
from test_telnet import read_until_closed

ATTACKER = "127.0.0.2"
OPERATOR = "127.0.0.1"
FLOOD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reconnect_flood.py")
GUESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "guess_flood.py")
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
    return login_floods.telnet_login(sw.telnet_port, OPERATOR, 20)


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


def operator_under_flood(sw, sources, seconds):
    """The reconnecting flood (20 Telnet, 12 silent SSH, 24 silent HTTP, 16
    trickled HTTPS) from sources for seconds, while the operator logs in on
    Telnet, SSH and HTTPS in turn: (the flood's last line, per service
    whether each try got in within 20 s)."""
    flood = start_flood(sw, seconds, f"telnet:{sw.telnet_port}:20", f"silent:{ssh_port(sw)}:12",
                        f"silent:{http_port(sw)}:24", f"tls:{https_port(sw)}:16", source=sources)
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
    return out.strip(), results


@pytest.mark.parametrize("sources", [ATTACKER, "127.0.0.2,127.0.0.3", "127.0.0.2-5"], ids=["one", "two", "four"])
def test_reconnecting_flood_keeps_no_known_operator_out(switch_factory, state_dir, sources):
    """The flood from one address, from two in turn and from four: the
    operator, who has logged in before (https_switch's wait for the TLS
    port), logs in on Telnet, SSH and HTTPS within 20 s in most tries."""
    sw = https_switch(switch_factory, state_dir)
    out, results = operator_under_flood(sw, sources, 50)
    print("flood:", out, "operator's logins:", {k: f"{sum(v)}/{len(v)}" for k, v in results.items()})
    # The flood really renewed its connections all along.
    assert int(out.split()[-1]) > 1000, out
    for name, tries in results.items():
        assert len(tries) >= 3, results
        assert sum(tries) * 3 >= len(tries) * 2, f"{name}: {results}"


def test_trickled_headers_and_client_hellos_lose_their_slots(switch_factory, state_dir):
    """31 connections from four addresses fill every slot open to addresses
    that never logged in, half trickling a header line every 5 s on HTTP,
    half a ClientHello byte every 5 s on HTTPS: each is closed at most about
    10 s after its accept (5 s while the slots are more than half full), and
    the operator logs in."""
    sw = https_switch(switch_factory, state_dir)
    hello = tls_client_hello()
    conns = []
    for i in range(31):
        tls = i >= 16
        s = connect_from(f"127.0.7.{1 + i // 8}", https_port(sw) if tls else http_port(sw))
        s.setblocking(False)
        conns.append({"sock": s, "tls": tls, "step": 0, "closed": None, "opened": time.time()})
    start = time.time()
    try:
        while time.time() - start < 20 and not all(c["closed"] for c in conns):
            for c in conns:
                if c["closed"]:
                    continue
                try:
                    if c["sock"].recv(4096) == b"":
                        c["closed"] = time.time() - start
                        continue
                except BlockingIOError:
                    pass
                except OSError:
                    c["closed"] = time.time() - start
                    continue
                if time.time() - start >= 5 * c["step"]:
                    piece = (hello[c["step"]:c["step"] + 1] if c["tls"] else
                             b"GET / HTTP/1.0\r\n" if c["step"] == 0 else b"X-Slow: %d\r\n" % c["step"])
                    c["step"] += 1
                    try:
                        c["sock"].send(piece)
                    except OSError:
                        c["closed"] = time.time() - start
            time.sleep(0.1)
        # Each lived 5 to 10 s from its connect, whatever it sent.
        lived = sorted((start + c["closed"] - c["opened"]) if c["closed"] else 99 for c in conns)
        assert lived[0] >= 4.5 and lived[-1] <= 13, lived
        assert https_probe(sw)
        s = connect_from(OPERATOR, http_port(sw))
        with s:
            s.sendall(b"GET / HTTP/1.0\r\n\r\n")
            assert (read_until_closed(s, 10) or b"").startswith(b"HTTP/1.0 302 Found")  # to HTTPS
    finally:
        for c in conns:
            c["sock"].close()


def tls_client_hello():
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    obj = tls_context().wrap_bio(incoming, outgoing, server_hostname="switch")
    try:
        obj.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def test_access_list_closes_unlisted_web_clients_at_accept(switch_factory, state_dir):
    """With the access list on, an unlisted address that floods the web port
    is closed at accept, before it takes a slot: the listed operator logs in
    every time."""
    slot = b"127.0.0.1".ljust(16, b"\0")
    sw = switch_factory(state=state_dir)
    assert sw.stop() == 0
    nv = read_nvram(state_dir)
    nv["ipaccesslist"] = binary_item_text(2, slot + bytes(112))
    nv["ipaccessifenabled"] = binary_item_text(2, (1).to_bytes(4, "little"))
    write_nvram(state_dir, nv)
    sw = switch_factory(state=state_dir)
    wait_until(lambda: web_login(http_port(sw), timeout=5).startswith(b"HTTP/1.0 302"), timeout=60,
               what="the web server")
    s = connect_from(ATTACKER, http_port(sw))
    with s:
        s.sendall(b"GET / HTTP/1.0\r\n\r\n")
        assert read_until_closed(s, 5) == b""
    flood = start_flood(sw, 20, f"silent:{http_port(sw)}:40")
    try:
        time.sleep(2)
        ok = [web_login(http_port(sw), timeout=10).startswith(b"HTTP/1.0 302 Found") for _ in range(10)]
    finally:
        out, _ = flood.communicate(timeout=60)
    assert all(ok), (ok, out)


def timed_web_login(port, password, source, results, key):
    start = time.time()
    reply = web_login(port, password, source=source, timeout=30)
    results[key] = (time.time() - start, reply)


def test_web_guessing_is_slowed_for_its_address_only(switch_factory):
    """Wrong web passwords from one address: three are answered at once,
    then each waits twice as long as the one before; meanwhile the right
    password from another address is taken at once, and the guesser's own
    right password after its wait."""
    sw = switch_factory()
    port = http_port(sw)
    wait_until(lambda: web_login(port, timeout=5).startswith(b"HTTP/1.0 302"), timeout=60, what="the web server")
    took = []
    for _ in range(6):
        start = time.time()
        reply = web_login(port, b"wrong", source=ATTACKER, timeout=30)
        took.append(time.time() - start)
        assert WRONG_LOGIN in reply
    # A busy machine lengthens every answer: the waits are bounded from
    # below, and "at once" is told from them by comparison (the sixth
    # waited 4 s, far more than any of the first three).
    for got, want in zip(took[3:], (1, 2, 4)):
        assert got >= want - 0.2, took
    assert max(took[:3]) + 2 < took[5], took
    results = {}
    guesser = threading.Thread(target=timed_web_login, args=(port, b"wrong", ATTACKER, results, "guess"))
    guesser.start()
    time.sleep(0.5)
    assert web_login(port).startswith(b"HTTP/1.0 302 Found")
    assert guesser.is_alive(), "the operator's login was answered only after the guesser's 8 s wait"
    guesser.join()
    guessed = time.time()
    assert results["guess"][0] >= 7.5 and WRONG_LOGIN in results["guess"][1], results
    # The next turn lies 16 s on, past a request's 10 s: the login is
    # answered without waiting for it (within the request's time) and
    # checks nothing; one sent later waits for it.
    reply = web_login(port, b"", source=ATTACKER, timeout=9)
    assert b"Muitas tentativas de acesso" in reply, reply[-300:]
    time.sleep(8)
    assert web_login(port, b"", source=ATTACKER).startswith(b"HTTP/1.0 302 Found")
    assert time.time() - guessed >= 15


def telnet_attempt(sw, source, password):
    """One Telnet login; (seconds from the password to the answer, answer)."""
    s = connect_from(source, sw.telnet_port, 30)
    with s:
        got = b""
        for prompt, answer in ((b"Login: ", b"admin\r"), (b"Password: ", password + b"\r")):
            while prompt not in got:
                got += s.recv(4096)
            s.sendall(answer)
            got = b""
        start = time.time()
        while b"COMMAND> " not in got and b"Login incorrect!" not in got:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
        return time.time() - start, got


def test_terminal_guessing_is_slowed_on_telnet_and_ssh_alike(switch_factory):
    """Three wrong Telnet passwords from one address; its next attempts, on
    SSH as on Telnet, wait; the operator's Telnet login from another
    address does not."""
    sw = switch_factory()
    firsts = []
    for _ in range(3):
        took, got = telnet_attempt(sw, ATTACKER, b"wrong")
        assert b"Login incorrect!" in got
        firsts.append(took)
    third = time.time()
    # SSH from the same address: its first password is answered 1 s after
    # the third failure, the next 2 s after the fourth.
    t = pexpect.spawn("/bin/sh", ["-c", 'stty raw -echo; exec "$@"', "sh", "ssh", "-T", "-b", ATTACKER,
                                  *SSH_OPTIONS, "-p", str(ssh_port(sw)), "admin@127.0.0.1"],
                      encoding="latin-1", timeout=30)
    try:
        t.expect("password: ")
        t.send("wrong\r")
        t.expect("password: ")
        fourth = time.time()
        t.send("wrong\r")
        t.expect("password: ")
        waits = [fourth - third, time.time() - fourth]
        # From below only: a busy machine lengthens them. The first three
        # were answered at once: well before a wait of 2 s.
        assert waits[0] >= 0.9 and waits[1] >= 1.8, waits
        assert max(firsts) + 1 < waits[1], (firsts, waits)
    finally:
        t.close(force=True)
    operator, got = telnet_attempt(sw, OPERATOR, b"")
    assert b"COMMAND> " in got
    took, got = telnet_attempt(sw, ATTACKER, b"wrong")
    assert b"Login incorrect!" in got and took >= 3, took
    # The operator's address waited for none of it.
    assert operator + 2 < took, (operator, took)


def test_silent_ssh_from_two_addresses_keeps_no_known_operator_out(switch_factory):
    """Three silent SSH connections from two addresses, never renewed, fill
    the three places: the operator, who has logged in before (over Telnet),
    takes the place of the oldest at once."""
    sw = switch_factory()
    took, got = telnet_attempt(sw, OPERATOR, b"")
    assert b"COMMAND> " in got
    silent = []
    for source in (ATTACKER, ATTACKER, "127.0.0.3"):
        silent.append(connect_from(source, ssh_port(sw)))
        assert silent[-1].recv(100).startswith(b"SSH-2.0-")
    try:
        start = time.time()
        assert ssh_probe(sw)
        assert time.time() - start < 10
        assert read_until_closed(silent[0], 5) is not None
    finally:
        for s in silent:
            s.close()


def test_guesses_from_many_addresses_in_turn_are_slowed_for_all(switch_factory):
    """300 addresses guess web passwords in turn, sixteen at a time: past the
    switch-wide budget the switch checks fewer than two a second, answers
    every guess (nothing is closed empty), and the operator, who has logged
    in before, logs in at once meanwhile."""
    sw = switch_factory()
    port = http_port(sw)
    wait_until(lambda: web_login(port, timeout=5).startswith(b"HTTP/1.0 302"), timeout=60, what="the web server")
    seconds = 30
    guesser = subprocess.Popen([sys.executable, GUESS, "127.0.0.2-250,127.0.1.1-51", OPERATOR, str(port),
                                str(seconds)], stdout=subprocess.PIPE, text=True)
    try:
        time.sleep(8)
        start = time.time()
        # Within the request's time (a place in the switch-wide queue, two
        # seconds a slot behind some 300 guesses, would be far later).
        assert web_login(port, timeout=9).startswith(b"HTTP/1.0 302 Found")
        operator = time.time() - start
    finally:
        out, _ = guesser.communicate(timeout=seconds + 60)
    figures = dict(zip(out.split()[::2], out.split()[1::2]))
    print("guesses:", out.strip(), "operator's login:", f"{operator:.1f} s")
    assert int(figures["closed"]) == 0 and int(figures["other"]) == 0, out
    assert int(figures["checked"]) / float(figures["seconds"]) < 2, out


def test_abandoned_telnet_attempts_give_their_turns_and_places_back(switch_factory, state_dir):
    """An address that failed three times leaves eight Telnet connections
    while they wait for their turns: after the login grace time (here the
    session time-out of 10 s) its right password is checked at once, not
    after the turns of the connections that left."""
    nv = first_boot(switch_factory, state_dir)
    nv["timeout"] = binary_item_text(1, (10).to_bytes(4, "little"))
    write_nvram(state_dir, nv)
    sw = switch_factory()
    for _ in range(3):
        took, got = telnet_attempt(sw, ATTACKER, b"wrong")
        assert b"Login incorrect!" in got
    time.sleep(2)  # the refused sessions end
    for _ in range(8):
        s = connect_from(ATTACKER, sw.telnet_port)
        got = b""
        for prompt in (b"Login: ", b"Password: "):
            while prompt not in got:
                chunk = s.recv(100)
                assert chunk, got
                got += chunk
            if prompt == b"Login: ":
                s.sendall(b"admin\rwrong\r")
        s.close()
    time.sleep(10)
    # Checked within the login's 10 s: after the turns of the eight that
    # left it would come far later, and the grace time would end it first.
    took, got = telnet_attempt(sw, ATTACKER, b"")
    assert b"COMMAND> " in got, (took, got)
