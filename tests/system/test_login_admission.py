"""Who gets a place among the management logins while a client without the
password holds what it can (the reconnecting flood of test_mgmt_lockout.py
from several addresses of 127/8): an operator who logged in before gets
every window he opens and the whole login time, also after a restart;
newcomers get every free place; one address's password checks stay a
delay apart. The operator is 127.0.0.1 (host mode listens there)."""

import socket
import ssl
import threading
import time

import pexpect
import pytest

from conftest import SHELL_PROMPT, wait_until
from test_mgmt_lockout import (ATTACKER, OPERATOR, connect_from, http_port, https_port, https_switch, ssh_port,
                               start_flood, telnet_attempt, tls_context)
from test_ssh import CLIENT_OPTIONS as SSH_OPTIONS
from test_telnet import read_until_closed

FLOOD_GROUPS = lambda sw: (f"telnet:{sw.telnet_port}:20", f"silent:{ssh_port(sw)}:12",  # noqa: E731
                           f"silent:{http_port(sw)}:24", f"tls:{https_port(sw)}:16")


def ssh_from(sw, source, timeout=20):
    argv = ["ssh", "-T", *SSH_OPTIONS, "-o", f"ConnectTimeout={timeout}", "-b", source, "-p", str(ssh_port(sw)),
            "admin@127.0.0.1"]
    return pexpect.spawn("/bin/sh", ["-c", 'stty raw -echo; exec "$@"', "sh"] + argv, encoding="latin-1",
                         timeout=timeout)


def ssh_window(sw, source=OPERATOR, password_at=0.0, timeout=20):
    """An SSH login from source with the password typed password_at seconds
    after the start: the open session, or None."""
    start = time.time()
    t = ssh_from(sw, source, timeout)
    try:
        t.expect("password: ", timeout=timeout)
        time.sleep(max(0.0, start + password_at - time.time()))
        t.send("\r")
        t.expect_exact(SHELL_PROMPT, timeout=timeout)
        return t
    except pexpect.ExceptionPexpect:
        t.close(force=True)
        return None


def close_window(t):
    if t is not None:
        try:
            t.send("logout\r")
        except OSError:
            pass
        t.close(force=True)


def https_get(port, results, key):
    """One GET of the operator's browser: whether an HTTP answer came."""
    try:
        s = tls_context().wrap_socket(connect_from(OPERATOR, port, 20))
        with s:
            s.sendall(b"GET /login_win.htm HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
            results[key] = (read_until_closed(s, 20) or b"").startswith(b"HTTP/1.0 ")
    except (OSError, ssl.SSLError):
        results[key] = False


def four_gets(sw):
    results = {}
    threads = [threading.Thread(target=https_get, args=(https_port(sw), results, i)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(results.values())


@pytest.mark.parametrize("sources", ["127.0.0.2,127.0.0.3", "127.0.0.2-250"], ids=["two", "many"])
def test_known_operator_gets_every_window_under_the_flood(switch_factory, state_dir, sources):
    """The flood from two addresses and from 249: the operator, who logged in
    before, gets all four of his browser's parallel HTTPS requests answered
    and a second SSH window beside the first, round after round."""
    sw = https_switch(switch_factory, state_dir)
    flood = start_flood(sw, 45, *FLOOD_GROUPS(sw), source=sources)
    rounds = []
    try:
        time.sleep(3)  # the flood holds what it can get
        end = time.time() + 33
        while time.time() < end:
            gets = four_gets(sw)
            first = ssh_window(sw)
            second = ssh_window(sw) if first is not None else None
            rounds.append((gets, first is not None, second is not None))
            close_window(second)
            close_window(first)
    finally:
        out, _ = flood.communicate(timeout=90)
    print("flood:", out.strip(), "rounds (answered GETs of 4, first SSH, second SSH):", rounds)
    assert int(out.split()[-1]) > 500, out
    assert len(rounds) >= 2, rounds
    assert sum(r[0] == 4 for r in rounds) * 3 >= len(rounds) * 2, rounds
    assert sum(r[2] for r in rounds) * 3 >= len(rounds) * 2, rounds


def test_known_operator_keeps_the_whole_login_time_under_the_flood(switch_factory, state_dir):
    """Under the flood from two addresses, the operator who logged in before
    types his password 12 s after connecting, past the 10 s the flood's own
    connections get: Telnet and SSH both let him in."""
    sw = https_switch(switch_factory, state_dir)
    flood = start_flood(sw, 60, *FLOOD_GROUPS(sw), source="127.0.0.2,127.0.0.3")
    try:
        time.sleep(3)
        s = connect_from(OPERATOR, sw.telnet_port, 30)
        with s:
            opened = time.time()
            got = b""
            while b"Login: " not in got:
                chunk = s.recv(4096)
                assert chunk, got
                got += chunk
            s.sendall(b"admin\r")
            time.sleep(max(0.0, opened + 12 - time.time()))
            s.sendall(b"\r")
            assert b"COMMAND> " in (read_until(s, b"COMMAND> ", 20)), "Telnet cut the operator"
            s.sendall(b"logout\r")
        t = ssh_window(sw, password_at=12, timeout=30)
        assert t is not None, "SSH cut the operator"
        close_window(t)
    finally:
        flood.communicate(timeout=90)


def read_until(s, want, timeout):
    got = b""
    deadline = time.time() + timeout
    while want not in got and time.time() < deadline:
        s.settimeout(max(0.1, deadline - time.time()))
        try:
            chunk = s.recv(4096)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    return got


def test_first_time_operator_gets_into_ssh_under_the_flood(switch_factory):
    """Silent SSH connections from two addresses, each renewed at once: an
    operator whose address never logged in gets in within 20 s, in most
    tries."""
    sw = switch_factory()
    flood = start_flood(sw, 45, f"silent:{ssh_port(sw)}:12", source="127.0.0.2,127.0.0.3")
    tries = []
    try:
        time.sleep(3)
        end = time.time() + 33
        while time.time() < end:
            start = time.time()
            t = ssh_window(sw, source="127.0.0.9")
            tries.append(t is not None and time.time() - start <= 20)
            close_window(t)
    finally:
        out, _ = flood.communicate(timeout=90)
    print("flood:", out.strip(), "first-time SSH logins:", tries)
    assert len(tries) >= 2 and sum(tries) * 3 >= len(tries) * 2, tries


def test_known_addresses_hold_across_a_restart(switch_factory, state_dir):
    """The operator logs in once over Telnet; after a restart, three silent
    SSH connections from three addresses fill every place (none of them
    holds two, so no newcomer could take one): the operator takes the
    oldest at once, and an address that never logged in does not."""
    sw = switch_factory(state=state_dir)
    took, got = telnet_attempt(sw, OPERATOR, b"")
    assert b"COMMAND> " in got
    assert sw.stop() == 0
    sw = switch_factory(state=state_dir)
    wait_until(lambda: ssh_port_open(sw), timeout=60, what="the SSH port")
    silent = []
    try:
        for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4"):
            silent.append(connect_from(source, ssh_port(sw)))
            assert silent[-1].recv(100).startswith(b"SSH-2.0-")
        stranger = connect_from("127.0.0.9", ssh_port(sw))
        with stranger:
            assert read_until_closed(stranger, 5) == b""
        start = time.time()
        t = ssh_window(sw)
        assert t is not None and time.time() - start < 10
        close_window(t)
        assert read_until_closed(silent[0], 5) is not None
    finally:
        for s in silent:
            s.close()


def ssh_port_open(sw):
    try:
        with socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=2) as s:
            s.settimeout(5)
            return s.recv(100).startswith(b"SSH-2.0-")
    except OSError:
        return False


def test_three_newcomers_log_into_ssh_together(switch_factory):
    """Three operators from three new addresses connect to SSH at the same
    moment, three rounds: all three get in each time."""
    sw = switch_factory()
    wait_until(lambda: ssh_port_open(sw), timeout=60, what="the SSH port")
    for round_ in range(3):
        windows = {}

        def login(i):
            windows[i] = ssh_window(sw, source=f"127.0.{3 + round_}.{10 + i}")

        threads = [threading.Thread(target=login, args=(i,)) for i in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        got = sum(w is not None for w in windows.values())
        for w in windows.values():
            close_window(w)
        assert got == 3, f"round {round_}: {got} of 3"
        # The sessions end before the next round counts places.
        wait_until(lambda: all_places_free(sw), timeout=30, what="the SSH places")


def all_places_free(sw):
    """Three connections held at once from three addresses are each answered
    by the server: no place is held any more."""
    held = []
    try:
        for i in range(3):
            held.append(connect_from(f"127.0.9.{1 + i}", ssh_port(sw), 5))
        return all(s.recv(100).startswith(b"SSH-2.0-") for s in held)
    except OSError:
        return False
    finally:
        for s in held:
            s.close()


def test_turns_given_back_leave_one_addresses_checks_apart(switch_factory):
    """An address that failed four times (its next check waits 2 s) sends
    four passwords on four Telnet connections, one after the other, and
    leaves with the first before its turn; a fifth sent then is answered a
    turn after the fourth, not together with it."""
    sw = switch_factory()
    for _ in range(4):
        took, got = telnet_attempt(sw, ATTACKER, b"wrong")
        assert b"Login incorrect!" in got
    conns = []
    for _ in range(5):
        s = connect_from(ATTACKER, sw.telnet_port, 40)
        assert b"Login: " in read_until(s, b"Login: ", 20)
        s.sendall(b"admin\r")
        assert b"Password: " in read_until(s, b"Password: ", 20)
        conns.append(s)
    try:
        for s in conns[:4]:
            s.sendall(b"wrong\r")
            time.sleep(0.1)
        conns[0].close()
        time.sleep(0.5)  # its turn goes back
        conns[4].sendall(b"wrong\r")
        answered = {}

        def answer(i):
            got = read_until(conns[i], b"Login incorrect!", 40)
            answered[i] = time.time() if b"Login incorrect!" in got else None

        readers = [threading.Thread(target=answer, args=(i,)) for i in range(1, 5)]
        for t in readers:
            t.start()
        for t in readers:
            t.join()
    finally:
        for s in conns:
            s.close()
    times = sorted(v for v in answered.values() if v is not None)
    assert len(times) == 4, answered
    gaps = [b - a for a, b in zip(times, times[1:])]
    print("answers apart (s):", [round(g, 2) for g in gaps])
    assert min(gaps) >= 1.0, gaps
