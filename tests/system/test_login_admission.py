"""Who gets a place among the management logins while a client without the
password holds what it can (the reconnecting flood of test_mgmt_lockout.py
from several addresses of 127/8): an operator who logged in before gets
every window he opens at once, sessions run back to back, and the whole
login time, also after a restart; addresses that once logged in cannot hold
SSH shut with connections that never finish their identification and key
exchange (silent or trickling); newcomers get every free place, and
a password that waits in the switch's own queue earns no penalty; one
address's password checks stay a delay apart; a factory reset forgets the
known addresses. The operator is 127.0.0.1 (host mode listens there).

The SSH sessions of the Go client (ssh_sessions_client.go, on Debian's
golang.org/x/crypto/ssh) are built once for the run, offline."""

import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

import pexpect
import pytest

from conftest import SHELL_PROMPT, binary_item_text, wait_until, write_nvram
from test_eventlog import first_boot
from test_mgmt_lockout import (ATTACKER, GUESS, OPERATOR, connect_from, http_port, https_port, https_switch,
                               ssh_port, start_flood, telnet_attempt, tls_context, web_login)
from test_ssh import CLIENT_OPTIONS as SSH_OPTIONS
from test_telnet import read_until_closed
from test_transfer import PRIV, enter_privileged
from test_web_login import Browser, web_base

HERE = os.path.dirname(os.path.abspath(__file__))
KNOWN_FILE = ("ramfs", "login_known_sources")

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
    # The flood renewed its 72 connections again and again.
    assert int(out.split()[-1]) > 4 * 72, out
    assert len(rounds) >= 2, rounds
    assert sum(r[0] == 4 for r in rounds) * 3 >= len(rounds) * 2, rounds
    assert sum(r[2] for r in rounds) * 3 >= len(rounds) * 2, rounds


def slow_telnet_login(sw, source, password_at=12):
    """A Telnet login from source whose password comes password_at s after
    its login prompt (past the 10 s the flood's own connections get): True
    when it gets in, False when the switch cut it first."""
    s = connect_from(source, sw.telnet_port, 30)
    with s:
        if b"Login: " not in read_until(s, b"Login: ", 30):
            return False
        opened = time.time()
        s.sendall(b"admin\r")
        time.sleep(max(0.0, opened + password_at - time.time()))
        try:
            s.sendall(b"\r")
        except OSError:
            return False
        if b"COMMAND> " not in read_until(s, b"COMMAND> ", 20):
            return False
        s.sendall(b"logout\r")
        return True


class CrowdedTelnet:
    """Nine addresses that logged in before each hold a Telnet connection
    before login and type a byte every 2 s: Telnet is more than half full
    for the minute of their login time, with no strike and no renewal."""

    ADDRESSES = [f"127.0.7.{n}" for n in range(1, 10)]

    def __init__(self, sw):
        for source in self.ADDRESSES:
            known_operator(sw, source)
        self.conns = [connect_from(source, sw.telnet_port, 30) for source in self.ADDRESSES]
        for s in self.conns:
            assert b"Login: " in read_until(s, b"Login: ", 30)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.talk, daemon=True)
        self.thread.start()

    def talk(self):
        while not self.stop.wait(2):
            for s in self.conns:
                try:
                    s.sendall(b"a")
                except OSError:
                    pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        for s in self.conns:
            s.close()


def test_known_operator_keeps_the_whole_login_time_under_the_flood(switch_factory, state_dir):
    """Under the flood from two addresses, the operator who logged in before
    types his password 12 s after connecting, past the 10 s the flood's own
    connections get: Telnet and SSH both let him in."""
    sw = https_switch(switch_factory, state_dir)
    flood = start_flood(sw, 60, *FLOOD_GROUPS(sw), source="127.0.0.2,127.0.0.3")
    try:
        time.sleep(3)
        assert slow_telnet_login(sw, OPERATOR), "Telnet cut the operator"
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
    """The operator logs in once over Telnet; after a restart, while Telnet
    is crowded, he still has the whole login time of an address that logged
    in before, and an address that never logged in has 10 s."""
    sw = switch_factory(state=state_dir)
    took, got = telnet_attempt(sw, OPERATOR, b"")
    assert b"COMMAND> " in got
    assert sw.stop() == 0
    sw = switch_factory(state=state_dir)
    with CrowdedTelnet(sw):
        assert slow_telnet_login(sw, OPERATOR), "the known address was forgotten"
        assert not slow_telnet_login(sw, "127.0.0.9"), "a stranger kept the whole login time"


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


# ---- the operator's windows and back-to-back sessions ----------------------------------

def build_go_client(out):
    """Builds the Go client into the directory out from Debian's sources,
    without the network; its path."""
    binary = os.path.join(out, "ssh_sessions_client")
    env = dict(os.environ, GO111MODULE="off", GOPATH="/usr/share/gocode", GOFLAGS="", GOPROXY="off",
               GOCACHE=os.path.join(out, "cache"))
    built = subprocess.run(["go", "build", "-o", binary, os.path.join(HERE, "ssh_sessions_client.go")], env=env,
                           capture_output=True, text=True, timeout=600)
    assert built.returncode == 0, built.stderr
    return binary


@pytest.fixture(scope="module")
def go_client():
    out = tempfile.mkdtemp(prefix="ssh-go-client-")
    yield build_go_client(out)
    subprocess.run(["rm", "-rf", out], check=False)


def go_sessions(go_client, sw, *args, source=OPERATOR, timeout=300):
    """Runs the Go client; its counts ({"in": N, "tried": N, ...}) and what
    it said of its failures."""
    run = subprocess.run([go_client, "-addr", f"127.0.0.1:{ssh_port(sw)}", "-source", source, *args],
                         capture_output=True, text=True, timeout=timeout)
    words = run.stdout.split()
    return dict(zip(words[::2], map(int, words[1::2]))), run.stderr


def known_operator(sw, source=OPERATOR):
    """The address logs in once over Telnet: it is known from then on."""
    took, got = telnet_attempt(sw, source, b"")
    assert b"COMMAND> " in got, got


def windows_in(windows, said=None):
    """Logs in each of the OpenSSH windows and closes them: how many got
    the prompt (what each of the others showed last goes to said)."""
    got = 0
    for t in windows:
        try:
            t.expect("password: ", timeout=30)
            t.send("\r")
            t.expect_exact(SHELL_PROMPT, timeout=30)
            got += 1
        except pexpect.ExceptionPexpect:
            if said is not None:
                said.append((t.before or "")[-200:])
    for t in windows:
        close_window(t)
    return got


def openssh_windows(sw):
    """Three OpenSSH windows from the operator's address started together:
    how many got the prompt."""
    return windows_in([ssh_from(sw, OPERATOR) for _ in range(3)])


def test_known_operator_opens_three_ssh_windows_at_one_instant(switch_factory, go_client):
    """The operator, who logged in before, opens as many SSH windows as the
    server has at the same instant: ten times with the Go client, three with
    OpenSSH; every window gets its prompt."""
    sw = switch_factory()
    known_operator(sw)
    wait_until(lambda: ssh_port_open(sw), timeout=60, what="the SSH port")
    for round_ in range(10):
        counts, said = go_sessions(go_client, sw, "-clients", "3", "-together")
        assert counts["in"] == 3, (round_, counts, said)
        wait_until(lambda: all_places_free(sw), timeout=30, what="the SSH places")
    for round_ in range(3):
        got = openssh_windows(sw)
        assert got == 3, f"OpenSSH round {round_}: {got} of 3"
        wait_until(lambda: all_places_free(sw), timeout=30, what="the SSH places")


def windows_taken(sw, source, n):
    """n SSH connections from source are established and the switch's
    listen queue is empty: it has taken them all."""
    port = ssh_port(sw)
    est = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{port} )", "dst", source],
                         capture_output=True, text=True).stdout.split("\n")
    queue = subprocess.run(["ss", "-Hltn", f"( sport = :{port} )"], capture_output=True, text=True).stdout.split()
    return len([line for line in est if line.strip()]) == n and bool(queue) and queue[1] == "0"


def test_known_operators_three_ssh_windows_wait_together_for_the_places(switch_factory):
    """The operator opens his three SSH windows at once while three
    sessions of other addresses still hold the places (they end a moment
    later): all three wait for the places, none is closed for another, and
    each gets its prompt."""
    sw = switch_factory()
    known_operator(sw)
    wait_until(lambda: ssh_port_open(sw), timeout=60, what="the SSH port")
    for round_ in range(3):
        held = [ssh_window(sw, f"127.0.9.{1 + i}") for i in range(3)]
        assert all(held), round_
        windows = [ssh_from(sw, OPERATOR) for _ in range(3)]
        # The windows are in line once the switch has taken their
        # connections (it sends them nothing until a place is theirs).
        # (A window the switch closed has ended its client.)
        wait_until(lambda: windows_taken(sw, OPERATOR, 3 - sum(not t.isalive() for t in windows)), timeout=30,
                   what="the three windows in line")
        for t in held:
            close_window(t)
        said = []
        got = windows_in(windows, said)
        assert got == 3, (round_, said)
        wait_until(lambda: all_places_free(sw), timeout=30, what="the SSH places")


@pytest.mark.parametrize("sources", [OPERATOR, "127.0.0.1,127.0.0.2,127.0.0.3"], ids=["one", "three"])
def test_back_to_back_ssh_sessions_get_in(switch_factory, go_client, sources):
    """Three Go clients, from the operator's address or from three that
    logged in before, each starting its next session as the last one ends,
    ten sessions each: none is refused at accept, every one gets its
    prompt."""
    sw = switch_factory()
    for source in sources.split(","):
        known_operator(sw, source)
    wait_until(lambda: ssh_port_open(sw), timeout=60, what="the SSH port")
    counts, said = go_sessions(go_client, sw, "-clients", "3", "-sessions", "10", source=sources)
    print("back-to-back SSH sessions:", counts)
    assert counts["in"] == 30 and counts["refused"] == 0, (counts, said)


def telnet_session(sw, source, timeout=30):
    """One Telnet login and logout: "in", "refused" (closed before the login
    prompt) or "failed"."""
    try:
        s = connect_from(source, sw.telnet_port, timeout)
    except OSError:
        return "refused"
    with s:
        got = b""
        for prompt, answer in ((b"Login: ", b"admin\r"), (b"Password: ", b"\r"), (b"COMMAND> ", b"logout\r")):
            got = read_until(s, prompt, timeout)
            if prompt not in got:
                return "refused" if prompt == b"Login: " and b"\xff" not in got else "failed"
            s.sendall(answer)
        return "in" if read_until_closed(s, timeout) is not None else "failed"


def test_known_operators_telnet_windows_and_back_to_back_sessions_get_in(switch_factory):
    """As many Telnet windows as the server has sessions, from the operator's
    address at once, each running three sessions back to back: all get in."""
    sw = switch_factory()
    known_operator(sw)
    results = []

    def client():
        for _ in range(3):
            results.append(telnet_session(sw, OPERATOR))

    threads = [threading.Thread(target=client) for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("Telnet sessions:", {k: results.count(k) for k in set(results)})
    assert results.count("in") == 48, results


# ---- known addresses are no licence to hold places --------------------------------------

TRICKLE_PATTERNS = {
    # One known address trickling identification lines on three connections.
    "one-known-trickling": ("127.0.0.2", "ident:3"),
    # Two known addresses, two such connections each.
    "two-known-trickling": ("127.0.0.2,127.0.0.3", "ident:4"),
    # Two known addresses holding silent connections.
    "two-known-silent": ("127.0.0.2,127.0.0.3", "silent:3"),
}


@pytest.mark.parametrize("pattern", TRICKLE_PATTERNS)
def test_known_addresses_renewing_ssh_connections_keep_no_one_out(switch_factory, pattern):
    """Addresses that once logged in hold SSH's places with connections that
    never finish their identification and key exchange, each renewed as
    soon as the switch closes it. For 90 s the known operator and operators
    from addresses that never logged in each try every 15 s, side by side:
    each of them gets in within 20 s every time."""
    sources, group = TRICKLE_PATTERNS[pattern]
    kind, count = group.split(":")
    sw = switch_factory()
    for source in [OPERATOR] + sources.split(","):
        known_operator(sw, source)
    wait_until(lambda: ssh_port_open(sw), timeout=60, what="the SSH port")
    flood = start_flood(sw, 100, f"{kind}:{ssh_port(sw)}:{count}", source=sources)
    tries = {"known": [], "first-time": []}

    def operator(who):
        start = time.time()
        n = 0
        while time.time() < start + 90:
            n += 1
            began = time.time()
            # A refused window is opened again at once, for up to 20 s.
            t = None
            while t is None and time.time() < began + 20:
                t = ssh_window(sw, source=OPERATOR if who == "known" else f"127.0.4.{n}",
                               timeout=max(1, int(began + 20 - time.time())))
            tries[who].append(round(time.time() - began, 1) if t is not None else None)
            close_window(t)
            time.sleep(max(0.0, began + 15 - time.time()))

    time.sleep(3)  # the flood holds what it can
    threads = [threading.Thread(target=operator, args=(who,)) for who in tries]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out, _ = flood.communicate(timeout=120)
    print(pattern, "flood:", out.strip(), "seconds to the prompt (None: not in):", tries)
    for who, got in tries.items():
        assert len(got) >= 5 and all(x is not None and x <= 20 for x in got), (who, got)


# ---- the switch's own queue -----------------------------------------------------------------

def switch_holds_connection_from(sw, source):
    """The switch still has an established SSH connection from source."""
    out = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{ssh_port(sw)} )", "dst", source],
                         capture_output=True, text=True).stdout
    return bool(out.strip())


def ssh_password_round(sw, source):
    """A first-time operator's SSH login with the right password: "in", "cut
    at N s" (the switch ended the connection without checking it), or
    "refused at accept"."""
    opened = time.time()
    t = ssh_from(sw, source, timeout=30)
    try:
        if t.expect(["password: ", pexpect.EOF], timeout=30) == 1:
            return f"refused at accept after {time.time() - opened:.2f} s"
        t.send("\r")
        if t.expect_exact([SHELL_PROMPT, "password: ", pexpect.EOF], timeout=30) == 0:
            return "in"
        # Unchecked, the password is asked again while the operator's
        # client waits on his keyboard, not on the connection: the switch
        # ends it when its login time has run out.
        wait_until(lambda: not switch_holds_connection_from(sw, source), timeout=30, interval=0.2,
                   what="the connection ended")
        return f"cut at {time.time() - opened:.1f} s"
    except pexpect.TIMEOUT:
        return f"timed out after {time.time() - opened:.1f} s: {t.before[-200:]!r}"
    finally:
        close_window(t)


def test_first_time_password_waiting_in_the_switchs_queue_earns_no_strike(switch_factory, state_dir):
    """While 300 addresses guess web passwords (the switch-wide budget is
    spent and the queue full), a first-time operator types the right SSH
    password, again and again, each time on a connection whose login time
    (the session time-out, 10 s) runs out while the password waits for its
    turn: his address is never refused at accept for that."""
    nv = first_boot(switch_factory, state_dir)
    nv["timeout"] = binary_item_text(1, (10).to_bytes(4, "little"))
    write_nvram(state_dir, nv)
    sw = switch_factory()
    port = http_port(sw)
    wait_until(lambda: web_login(port, timeout=5).startswith(b"HTTP/1.0 302"), timeout=60, what="the web server")
    wait_until(lambda: ssh_port_open(sw), timeout=60, what="the SSH port")
    guesser = subprocess.Popen([sys.executable, GUESS, "127.0.0.2-250,127.0.1.1-51", OPERATOR, str(port), "80"],
                               stdout=subprocess.PIPE, text=True)
    rounds = []
    try:
        time.sleep(8)  # past the switch-wide budget
        while len(rounds) < 5 and "in" not in rounds:
            rounds.append(ssh_password_round(sw, "127.0.5.1"))
            if not rounds[-1].startswith("cut"):
                break
    finally:
        out, _ = guesser.communicate(timeout=150)
    print("guesses:", out.strip(), "first-time operator's rounds:", rounds)
    assert not any(r.startswith("refused") for r in rounds), rounds
    # The queue did hold the password to the end of its time (else the test
    # showed nothing).
    assert sum(r.startswith("cut") for r in rounds) >= 3 or "in" in rounds, rounds


# ---- a factory reset ------------------------------------------------------------------------

def known_file(sw):
    path = os.path.join(sw.state_dir, *KNOWN_FILE)
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


@pytest.mark.parametrize("how", ["clear config", "web"])
def test_factory_reset_forgets_the_known_addresses(switch_factory, how):
    """The operator's address is known once it logged in (the file in the
    RAM filesystem names it, and it keeps the whole login time under a flood
    that keeps Telnet crowded). After "clear config" (keeping the address)
    or the web's restore of the factory settings, the file is gone and the
    address is a stranger again: the switch cuts its slow login at the
    flood's 10 s, also after a restart."""
    sw = switch_factory()
    known_operator(sw)
    assert known_file(sw) == "127.0.0.1\n"
    with CrowdedTelnet(sw):
        assert slow_telnet_login(sw, OPERATOR), "the known operator was cut"
    if how == "clear config":
        enter_privileged(sw)
        sw.send_line("clear config")
        sw.wait_for(re.escape("Keep current IP address? Y/N"))
        sw.console.send("y")
        sw.wait_for("result=OK")
        sw.wait_for(PRIV)
    else:
        b = Browser(web_base(sw))
        assert b.login()[0].endswith("302 Found")
        b.request("/restored.cgi", "val=2")
        b.close()
    wait_until(lambda: known_file(sw), lambda text: text is None, 30, 0.5, "the known addresses forgotten")
    for restart in (False, True):
        if restart:
            assert sw.stop() == 0
            sw = switch_factory(state=sw.state_dir)
        with CrowdedTelnet(sw):
            assert not slow_telnet_login(sw, OPERATOR), "the address still keeps the whole login time"
