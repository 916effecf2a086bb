"""Telnet to the real switchd with the stock client: the login, the
"COMMAND>" shell, "enable", a password change, "save", a restart on the
same state that logs in with the new password only, a wrong password,
sessions side by side with the console, and in lab mode a PC behind a
front port on port 23 of the switch's address."""

import shutil
import socket
import ssl
import threading
import time

import pexpect

from conftest import (FACTORY_ADDRESS, FALLBACK, HOST_FACTORY_NET, SHELL_PROMPT, command, login, wait_ping,
                      write_nvram)
from test_eventlog import binary_item_text, first_boot


def telnet_login(sw, password="", host=None, address=FACTORY_ADDRESS):
    """Starts the stock Telnet client and answers its login with the factory
    account: to the switch's host-mode port on loopback, or from inside a
    test host's namespace to the switch's address (lab mode)."""
    assert shutil.which("telnet"), "the telnet package is missing (scripts/deps.sh test installs it)"
    if host is None:
        argv = ["telnet", "127.0.0.1", str(sw.telnet_port)]
    else:
        argv = ["ip", "netns", "exec", host.ns, "telnet", address]
    t = pexpect.spawn(argv[0], argv[1:], encoding="latin-1", timeout=20, dimensions=(50, 200))
    t.expect("Login: ")
    t.send("admin\r")
    t.expect("Password: ")
    t.send(password + "\r")
    return t


NEW_PASSWORD = "S3cret-pw"


def answer(t, label, text):
    t.expect_exact(label + " ")
    t.send(text + "\r")
    t.expect_exact("*" * len(text) + "\r\n")


def test_telnet_session_password_change_and_restart(switch_factory):
    sw = switch_factory()
    t = telnet_login(sw)
    t.expect_exact(SHELL_PROMPT)
    assert "Up Time" in command(t, "show system")
    assert command(t, "show port g2").endswith("G2\tDown\t\t  --\t\t\t  --\t\t\t1\n")
    assert command(t, "mii set 300; mii get") == "MII Storm Control Rate = 300 kbps\n"
    t.send("enable\r")
    login(t, prompt="Switch# ")
    command(t, "configuration", prompt="Switch(Config)# ")
    # A wrong old password changes nothing; then the change, saved at once.
    t.send("user password\r")
    answer(t, "Old Password:", "guess")
    t.expect_exact("Incorrect old password!\r\nSwitch(Config)# ")
    t.send("user password\r")
    answer(t, "Old Password:", "")
    answer(t, "New Password:", NEW_PASSWORD)
    answer(t, "Confirm New Password:", NEW_PASSWORD)
    t.expect_exact("Switch(Config)# ")
    assert "user" not in command(t, "exit", prompt="Switch# ")
    assert "password" not in command(t, "show running-config", prompt="Switch# ")
    assert command(t, "save", prompt="Switch# ") == ""
    t.send("exit\r")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)
    assert sw.stop() == 0

    sw2 = switch_factory()
    assert FALLBACK not in sw2.console.before
    t = telnet_login(sw2)
    t.expect_exact("Login incorrect!\r\n")
    t.expect(pexpect.EOF)
    t = telnet_login(sw2, password=NEW_PASSWORD)
    t.expect_exact(SHELL_PROMPT)
    # The CPU port's storm rate is part of the "rate" item that "save" stored.
    assert command(t, "mii get") == "MII Storm Control Rate = 300 kbps\n"
    # The console's login takes the new password too.
    sw2.login(password=NEW_PASSWORD)
    t.send("bcm\r")
    t.expect(pexpect.EOF)


def test_telnet_wrong_password_closes(switch_factory):
    sw = switch_factory()
    t = telnet_login(sw, password="secret")
    t.expect_exact("******\r\nLogin incorrect!\r\n")
    t.expect("Connection closed by foreign host")
    t.expect(pexpect.EOF)
    # The server goes on taking connections.
    t = telnet_login(sw)
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)


def test_telnet_sessions_beside_the_console(switch_factory):
    sw = switch_factory()
    a = telnet_login(sw)
    a.expect_exact(SHELL_PROMPT)
    b = telnet_login(sw)
    b.expect_exact(SHELL_PROMPT)
    sw.login()
    assert command(a, "mii set 100") == ""
    assert command(b, "mii get") == "MII Storm Control Rate = 100 kbps\n"
    assert sw.command("mii get") == "MII Storm Control Rate = 100 kbps\n"
    # Each session has its own logout: the others go on.
    a.send("logout\r")
    a.expect(pexpect.EOF)
    assert command(b, "ping -h") == "usage: ping <host>\n"
    assert sw.command("ping -h") == "usage: ping <host>\n"
    b.send("logout\r")
    b.expect(pexpect.EOF)


def test_telnet_in_lab_mode_from_a_host_behind_a_port(lab_switch, hosts):
    """A PC on front port 1 reaches port 23 of the switch's own address, and
    pings itself from the switch's shell."""
    h = hosts("tn")
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    sw = lab_switch([(1, h)])
    wait_ping(h, FACTORY_ADDRESS)
    t = telnet_login(sw, host=h)
    t.expect_exact(SHELL_PROMPT)
    host_address = HOST_FACTORY_NET.split("/")[0]
    out = command(t, "ping " + host_address)
    assert f"64 bytes from {host_address}: icmp_seq=3" in out, out
    assert "Sent 4 packets, received 4 OK, lost 0 packets" in out, out
    t.send("logout\r")
    t.expect(pexpect.EOF)


def read_until_closed(s, timeout):
    """Everything the server sends until it closes the connection (plain or
    TLS); None when it is still open after timeout seconds."""
    s.settimeout(timeout)
    got = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return got
            got += chunk
    except (ConnectionResetError, ssl.SSLError):
        return got
    except socket.timeout:
        return None


def switch_with_session_timeout(switch_factory, state_dir, seconds):
    nv = first_boot(switch_factory, state_dir)
    nv["timeout"] = binary_item_text(1, seconds.to_bytes(4, "little"))
    write_nvram(state_dir, nv)
    return switch_factory()


def test_connections_that_never_log_in_give_their_places_back(switch_factory, state_dir):
    """Sixteen connections that never log in but send a NUL byte every two
    seconds (so no read ever times out) fill every place (from sixteen
    addresses, so that no newcomer can take one over); a seventeenth waits
    for a place; the login grace time (here the session time-out of 8
    seconds) shuts them, the one waiting gets its prompt, and an operator
    gets in."""
    sw = switch_with_session_timeout(switch_factory, state_dir, 8)
    idle = [socket.create_connection(("127.0.0.1", sw.telnet_port), timeout=10,
                                     source_address=(f"127.0.5.{1 + i}", 0)) for i in range(16)]
    for s in idle:
        got = b""
        while b"Login: " not in got:
            got += s.recv(100)
    stop = threading.Event()

    def trickle():
        while not stop.wait(2):
            for s in idle:
                try:
                    s.send(b"\0")
                except OSError:
                    pass

    sender = threading.Thread(target=trickle, daemon=True)
    sender.start()
    try:
        extra = socket.create_connection(("127.0.0.1", sw.telnet_port), timeout=60)
        for s in idle:
            assert read_until_closed(s, 60) is not None, "a connection that never logged in stayed open"
        got = b""
        while b"Login: " not in got:
            chunk = extra.recv(100)
            assert chunk, "the connection waiting for a place was closed"
            got += chunk
        extra.close()
    finally:
        stop.set()
        sender.join()
        for s in idle:
            s.close()
    t = telnet_login(sw)
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)


def test_stock_client_sends_each_key_as_typed(switch_factory):
    """The switch offers echo and suppress-go-ahead at connect, so the stock
    client goes to character mode: the switch's echo shows before Enter, and
    '?' and TAB are answered without Enter."""
    sw = switch_factory()
    t = telnet_login(sw)
    t.expect_exact(SHELL_PROMPT)
    t.send("pin")
    t.expect_exact("pin", timeout=10)
    t.send("g -h\r")
    t.expect_exact("usage: ping <host>\r\n" + SHELL_PROMPT)
    t.send("enable\r")
    login(t, prompt="Switch# ")
    t.send("conf?")
    t.expect_exact("configuration  \r\nSwitch# conf", timeout=10)
    t.send("\t")
    t.expect_exact("Switch# configuration ", timeout=10)
    t.send("\r")
    t.expect_exact("Switch(Config)# ")
    t.send("exit\r")
    t.expect_exact("Switch# ")
    t.send("exit\r")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)
