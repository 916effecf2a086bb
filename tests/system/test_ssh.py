"""SSH to the real switchd with the stock OpenSSH client: the password login
straight to "COMMAND>", a setting changed, saved and seen again after a
restart, the board's host key kept across restarts (a client that pins it
checks it strictly) and made anew by "ssh changekey" only while no client is
connected, the limit of three connections, SSH disabled and enabled again,
the failure limit, the client-alive drop, the management access list, and
raw sockets for the identification texts. ssh-keyscan and ssh-audit are run
against it and what they find is printed.

The server offers only the key-exchange methods and the host-key type the
switch has always offered (SHA-1 Diffie-Hellman, "ssh-rsa"), which a
current client must be told to accept."""

import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

import pexpect
import pytest

import conftest
from conftest import (BOOT_DONE, FACTORY_ADDRESS, HOST_FACTORY_NET, SHELL_PROMPT, command, login, wait_ping,
                      wait_until, write_nvram)
from test_eventlog import RAMFS_SECTORS, binary_item_text, first_boot, ramfs_image, write_sector
from test_telnet import read_until_closed

CLIENT_OPTIONS = [
    "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=INFO",
    "-o", "KexAlgorithms=+diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1",
    "-o", "HostKeyAlgorithms=+ssh-rsa", "-o", "PubkeyAuthentication=no",
    "-o", "PreferredAuthentications=password", "-o", "NumberOfPasswordPrompts=5",
]
SERVER_LINE = b"SSH-2.0-OpenSSH_3.7.1p2\n"
NEW_PASSWORD = "S3cret-pw"


def ssh_port(sw):
    return 22 + sw.port_offset


def ssh_spawn(sw, user="admin", extra=()):
    """The stock client on a raw terminal (the server gives no pseudo-terminal,
    so the keys pass as typed)."""
    assert shutil.which("ssh"), "openssh-client is missing (scripts/deps.sh test installs it)"
    argv = ["ssh", "-T", *CLIENT_OPTIONS, *extra, "-p", str(ssh_port(sw)), f"{user}@127.0.0.1"]
    return pexpect.spawn("/bin/sh", ["-c", 'stty raw -echo; exec "$@"', "sh"] + argv,
                         encoding="latin-1", timeout=30, dimensions=(50, 200))


def ssh_login(sw, password="", user="admin"):
    t = ssh_spawn(sw, user)
    t.expect("password: ")
    t.send(password + "\r")
    return t


def ssh_shell(sw, password=""):
    t = ssh_login(sw, password)
    t.expect_exact(SHELL_PROMPT)
    assert "Username:" not in t.before
    return t


def fingerprint(sw):
    """The host key's fingerprint as the client prints it."""
    out = subprocess.run(["ssh", "-v", "-o", "BatchMode=yes", *CLIENT_OPTIONS, "-p", str(ssh_port(sw)),
                          "admin@127.0.0.1", "true"], capture_output=True, text=True, timeout=30).stderr
    m = re.search(r"Server host key: ssh-rsa (SHA256:\S+)", out)
    assert m, out
    time.sleep(0.5)  # the server lets the refused connection go
    return m.group(1)


def raw_exchange(sw, send, timeout=10):
    """Connects, sends the bytes, and answers everything the server sent
    until it closed."""
    s = socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=timeout)
    s.sendall(send)
    s.shutdown(socket.SHUT_WR)
    got = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        got += chunk
    s.close()
    return got


def closed_at_once(sw):
    """True when a new connection is closed without a byte."""
    s = socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=5)
    try:
        return s.recv(100) == b""
    except ConnectionResetError:
        return True
    finally:
        s.close()


def wait_place(sw, timeout=10):
    """Waits until a new connection is served: a probe waits in line until a
    place comes free (its own place is given back before this returns)."""
    s = socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=timeout)
    try:
        assert s.recv(len(SERVER_LINE)) == SERVER_LINE, "no free place"
    finally:
        s.close()
    time.sleep(0.5)


def wait_all_places(sw, timeout=10):
    """Waits until no connection of an earlier client is still open at the
    switch's end: a session the client has left ends at the server a moment
    later, and only then is its place free again."""
    deadline = time.time() + timeout
    states = ["state", "established", "state", "syn-recv", "state", "close-wait"]
    while conftest.run(["ss", "-Htn", *states, f"( sport = :{ssh_port(sw)} )"], check=False).stdout.strip():
        assert time.time() < deadline, "a connection is still open at the switch"
        time.sleep(0.1)
    time.sleep(0.3)


def configure(sw, *lines):
    """Runs configuration commands on the console."""
    sw.send_line("enable")
    login(sw.console, prompt="Switch# ")
    command(sw.console, "configuration", prompt="Switch(Config)# ")
    outs = [command(sw.console, line, prompt="Switch(Config)# ") for line in lines]
    command(sw.console, "exit", prompt="Switch# ")
    sw.send_line("exit")
    sw.console.expect_exact(SHELL_PROMPT)
    return outs


def logged_switch(switch_factory, state_dir, **items):
    """A switch whose console shows every event (and the given NVRAM items)."""
    nv = first_boot(switch_factory, state_dir)
    nv.update(conslogger="0xff", **items)
    write_nvram(state_dir, nv)
    sw = switch_factory()
    sw.login()
    return sw


def test_stock_client_in_line_mode_runs_commands(switch_factory, tmp_path):
    """OpenSSH's client as a user runs it from a terminal: the switch refuses
    the pseudo-terminal, so the client leaves its terminal in line mode: the
    terminal shows what is typed and Enter sends the line with LF. Each line
    runs once and shows once (the switch does not echo it again)."""
    sw = switch_factory()
    argv = ["-o", "KexAlgorithms=+diffie-hellman-group-exchange-sha1", "-o", "HostKeyAlgorithms=+ssh-rsa",
            # Only so that the test leaves the machine's known hosts alone.
            "-o", f"UserKnownHostsFile={tmp_path / 'known_hosts'}",
            "-p", str(ssh_port(sw)), "admin@127.0.0.1"]
    t = pexpect.spawn("ssh", argv, encoding="latin-1", timeout=30, dimensions=(50, 200))
    t.expect_exact("Are you sure you want to continue connecting")
    t.send("yes\r")
    t.expect("password: ")
    t.send("\r")
    t.expect_exact("PTY allocation request failed")
    t.expect_exact(SHELL_PROMPT)

    def typed(line, prompt):
        t.send(line + "\r")  # the Enter key; the terminal sends LF
        t.expect_exact(prompt)
        assert t.before.count(line) == 1, t.before
        return t.before

    assert "Up Time" in typed("show system", SHELL_PROMPT)
    t.send("enable\r")
    login(t, prompt="Switch# ")
    assert "Daylightsave" in typed("show sntp", "Switch# ")
    # A '?' ends the line the terminal sends: the help, then the line shown
    # again and the words typed next run with it.
    t.send("show snmp ?\r")
    t.expect_exact("Switch# show snmp ")
    assert "communities" in t.before
    assert "SNMP Functionalities" in typed("info", "Switch# ")
    t.send("exit\r")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)
    t.close()
    assert t.exitstatus == 0


def test_ssh_login_change_save_restart(switch_factory):
    sw = switch_factory()
    t = ssh_shell(sw)
    assert "Up Time" in command(t, "show system")
    t.send("enable\r")
    login(t, prompt="Switch# ")
    command(t, "configuration", prompt="Switch(Config)# ")
    t.send("user password\r")
    for label, text in (("Old Password:", ""), ("New Password:", NEW_PASSWORD),
                        ("Confirm New Password:", NEW_PASSWORD)):
        t.expect_exact(label + " ")
        t.send(text + "\r")
    t.expect_exact("Switch(Config)# ")
    command(t, "exit", prompt="Switch# ")
    assert command(t, "save", prompt="Switch# ") == ""
    t.send("exit\r")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)
    assert sw.stop() == 0

    sw2 = switch_factory()
    t = ssh_login(sw2, password="")
    t.expect("password: ")  # refused: asked again
    t.send(NEW_PASSWORD + "\r")
    t.expect_exact(SHELL_PROMPT)
    assert command(t, "ping -h") == "usage: ping <host>\n"
    # Ctrl-D ends the shell and the connection.
    t.send("\x04")
    t.expect(pexpect.EOF)


def test_ssh_host_key_changes_only_without_clients(switch_factory):
    sw = switch_factory()
    sw.login()
    first = fingerprint(sw)
    assert fingerprint(sw) == first
    configure(sw, "ssh changekey")
    second = fingerprint(sw)
    assert second != first
    held = ssh_shell(sw)
    out = configure(sw, "ssh changekey")
    assert "There's a connection(s) held, can not change the key!" in out[0]
    assert fingerprint(sw) == second
    held.send("logout\r")
    held.expect(pexpect.EOF)
    # The new key is kept: a restart keeps it.
    sw.stop()
    assert fingerprint(switch_factory()) == second


def pinned(known, strict="yes"):
    """The client options with known_hosts kept in the file known and every
    host key checked against it (strict: "accept-new" records an unknown
    one). The key is recorded under one name whatever port the switch's
    next start listens on."""
    opts = []
    for i in range(0, len(CLIENT_OPTIONS), 2):
        if CLIENT_OPTIONS[i + 1].split("=")[0] not in ("StrictHostKeyChecking", "UserKnownHostsFile"):
            opts += CLIENT_OPTIONS[i:i + 2]
    return opts + ["-o", f"UserKnownHostsFile={known}", "-o", f"StrictHostKeyChecking={strict}",
                   "-o", "HostKeyAlias=switch-under-test"]


def strict_shell(sw, known):
    argv = ["ssh", "-T", *pinned(known), "-p", str(ssh_port(sw)), "admin@127.0.0.1"]
    t = pexpect.spawn("/bin/sh", ["-c", 'stty raw -echo; exec "$@"', "sh"] + argv,
                      encoding="latin-1", timeout=30, dimensions=(50, 200))
    t.expect("password: ")
    t.send("\r")
    t.expect_exact(SHELL_PROMPT)
    assert command(t, "ping -h") == "usage: ping <host>\n"
    t.send("logout\r")
    t.expect(pexpect.EOF)


def console_saw(sw, pattern):
    """Waits for the pattern on the console, also when the boot's text
    already held it."""
    if not re.search(pattern, sw.console.before):
        sw.wait_for(pattern)


def test_ssh_host_key_is_the_boards_across_restarts(switch_factory, state_dir, tmp_path):
    # A first start makes its key beside the boot: the server listens at
    # once, and a connection as early as that waits for the key, which is
    # the one kept.
    sw = switch_factory(boot=False)
    sw.wait_for(r"Server listening on ", timeout=60)
    known = str(tmp_path / "known_hosts")
    # The operator's first connection records the key.
    first = subprocess.run(["ssh", "-o", "BatchMode=yes", *pinned(known, "accept-new"), "-p", str(ssh_port(sw)),
                            "admin@127.0.0.1", "true"],
                           capture_output=True, text=True, timeout=60)
    assert "Permanently added" in first.stderr, first.stderr
    listed = subprocess.run(["ssh-keygen", "-l", "-f", known], capture_output=True, text=True, check=True).stdout
    print("ssh-keygen -l:", listed)
    # Debian's client hashes the host names it records.
    assert re.fullmatch(r"2048 SHA256:\S+ \S+ \(RSA\)\n", listed), listed
    sw.wait_for(BOOT_DONE, timeout=60)
    assert listed.split()[1] == fingerprint(sw)
    for _ in range(2):
        sw.stop()
        sw = switch_factory()
        assert "SSHD" not in sw.console.before
        console_saw(sw, r"Server listening on ")
        strict_shell(sw, known)
    sw.stop()

    # A kept key the server cannot take is replaced by a new one, with an
    # event: the pinned client then refuses the switch, as it should.
    write_sector(state_dir, RAMFS_SECTORS[0], ramfs_image({"ssh_host_rsa_key": b"-----BEGIN damaged\n"}))
    sw = switch_factory()
    console_saw(sw, r"SSHD: Chave do host invalida em ssh_host_rsa_key: gerada uma nova")
    console_saw(sw, r"Server listening on ")
    changed = subprocess.run(["ssh", "-o", "BatchMode=yes", *pinned(known), "-p", str(ssh_port(sw)),
                              "admin@127.0.0.1", "true"], capture_output=True, text=True, timeout=60)
    assert changed.returncode == 255 and "REMOTE HOST IDENTIFICATION HAS CHANGED" in changed.stderr, changed.stderr
    new = fingerprint(sw)
    sw.stop()
    assert fingerprint(switch_factory()) == new


def test_ssh_connection_limit_and_enable_switch(switch_factory):
    sw = switch_factory()
    sw.login()
    shells = [ssh_shell(sw) for _ in range(3)]
    # A fourth connection waits for a place (no logged-in session loses
    # one) and gets the first that comes free.
    waiting = socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=30)
    shells[0].send("logout\r")
    shells[0].expect(pexpect.EOF)
    assert waiting.recv(len(SERVER_LINE)) == SERVER_LINE
    waiting.close()
    # The freed place serves the next client, whose shell works beside the others.
    wait_place(sw)
    fourth = ssh_shell(sw)
    assert command(fourth, "ping -h") == "usage: ping <host>\n"
    assert command(shells[1], "ping -h") == "usage: ping <host>\n"
    for t in (fourth, shells[1], shells[2]):
        t.send("logout\r")
        t.expect(pexpect.EOF)

    configure(sw, "ssh disable")
    assert closed_at_once(sw)
    configure(sw, "ssh enable")
    assert raw_exchange(sw, b"nonsense\n") == SERVER_LINE + b"Protocol mismatch.\n"


def test_ssh_identification_texts_and_events(switch_factory, state_dir):
    sw = logged_switch(switch_factory, state_dir)
    cases = [
        (b"hello\r\n", SERVER_LINE + b"Protocol mismatch.\n",
         "Identificacao de versao do protocolo invalida 'hello' de 127.0.0.1"),
        (b"SSH-1.5-old\r\n", SERVER_LINE + b"Protocol major versions differ.\n",
         "Versao do protocolo principal difere de 127.0.0.1: SSH-2.0-OpenSSH_3.7.1p2 vs. SSH-1.5-old"),
        (b"x" * 300 + b"\n", SERVER_LINE + b"Protocol mismatch.\n",
         "Identificacao de versao do protocolo invalida '" + "x" * 100 + "' de 127.0.0.1"),
        (b"SSH-2.0-Probe-x\r\n", SERVER_LINE, "sondada de 127.0.0.1 com SSH-2.0-Probe-x. Sem panico.."),
        (b"", SERVER_LINE, "nao foi recebida string de identificacao de 127.0.0.1"),
    ]
    for send, want, event in cases:
        assert raw_exchange(sw, send) == want, send
        sw.console.expect_exact("SSHD: " + event)
    # 1.99 is SSH-2: the server's proposal follows its line.
    s = socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=10)
    s.sendall(b"SSH-1.99-old\r\n")
    got = b""
    while len(got) < len(SERVER_LINE) + 6:
        got += s.recv(4096)
    assert got.startswith(SERVER_LINE) and got[len(SERVER_LINE) + 5] == 20  # KEXINIT
    s.close()
    # Nothing was left counted: three clients still get in.
    shells = [ssh_shell(sw) for _ in range(3)]
    for t in shells:
        t.send("logout\r")
        t.expect(pexpect.EOF)


def test_ssh_negotiation_failures_and_stalled_key_exchange(switch_factory, state_dir):
    sw = logged_switch(switch_factory, state_dir)
    out = subprocess.run(["ssh", "-o", "BatchMode=yes", "-c", "chacha20-poly1305@openssh.com", *CLIENT_OPTIONS,
                          "-p", str(ssh_port(sw)), "admin@127.0.0.1", "true"],
                         capture_output=True, text=True, timeout=30)
    assert out.returncode != 0
    sw.console.expect_exact("SSHD: Cifra correspondente nao encontrada: cliente chacha20-poly1305@openssh.com "
                            "servidor aes128-cbc,3des-cbc,aes192-cbc,aes256-cbc,aes128-ctr,aes192-ctr,aes256-ctr")
    subprocess.run(["ssh", "-o", "BatchMode=yes", "-o", "KexAlgorithms=curve25519-sha256", *CLIENT_OPTIONS,
                    "-p", str(ssh_port(sw)), "admin@127.0.0.1", "true"], capture_output=True, timeout=30)
    sw.console.expect_exact("SSHD: sem alg kex")
    subprocess.run(["ssh", "-o", "BatchMode=yes", "-o", "HostKeyAlgorithms=ssh-ed25519", *CLIENT_OPTIONS,
                    "-p", str(ssh_port(sw)),
                    "admin@127.0.0.1", "true"], capture_output=True, timeout=30)
    sw.console.expect_exact("SSHD: sem alg hostkey")
    # The MACs the SSH library lacks are not offered (README).
    subprocess.run(["ssh", "-o", "BatchMode=yes", "-o", "MACs=hmac-md5,hmac-sha1-96,hmac-md5-96", *CLIENT_OPTIONS,
                    "-p", str(ssh_port(sw)), "admin@127.0.0.1", "true"], capture_output=True, timeout=30)
    sw.console.expect_exact("SSHD: MAC correspondente nao encontrado: cliente hmac-md5,hmac-sha1-96,hmac-md5-96 "
                            "servidor hmac-sha1")
    # Only aes256-ctr, with compression asked for: served, compressed.
    out = subprocess.run(["sshpass", "-p", "", "ssh", "-v", "-T", "-C", "-c", "aes256-ctr", *CLIENT_OPTIONS,
                          "-p", str(ssh_port(sw)), "admin@127.0.0.1"],
                         input="logout\r", capture_output=True, text=True, timeout=30)
    assert "COMMAND> logout" in out.stdout, out.stderr
    assert "server->client cipher: aes256-ctr MAC: hmac-sha1 compression: zlib" in out.stderr, out.stderr
    # A client that stops in the middle of its proposal holds one place
    # only until someone waits for it: the others are served, and a client
    # that comes when the service is full takes its place once it has stood
    # still for the stall time (2 s).
    wait_all_places(sw)
    staller = socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=10)
    staller.sendall(b"SSH-2.0-staller\r\n\x00\x00\x01\x00\x05\x14")
    a = ssh_shell(sw)
    b = ssh_shell(sw)
    c = ssh_shell(sw)
    assert read_until_closed(staller, 30) is not None, "the staller kept its place"
    staller.close()
    for t in (a, b, c):
        t.send("logout\r")
        t.expect(pexpect.EOF)


def test_ssh_failure_limit_and_other_users(switch_factory):
    sw = switch_factory()
    t = ssh_spawn(sw)
    for _ in range(4):
        t.expect("password: ")
        t.send("wrong\r")
    t.expect_exact("Too many authentication failures for admin")
    t.expect(pexpect.EOF)
    # Another user name is refused even with the administrator's password.
    t = ssh_login(sw, user="root")
    t.expect("password: ")
    t.close()
    # The style after ":" is dropped.
    t = ssh_login(sw, user="admin:style")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)


def test_ssh_pty_refused_then_shell_and_exec_refused(switch_factory):
    sw = switch_factory()
    argv = ["ssh", *CLIENT_OPTIONS, "-p", str(ssh_port(sw)), "admin@127.0.0.1"]
    t = pexpect.spawn("/bin/sh", ["-c", 'stty raw -echo; exec "$@"', "sh"] + argv, encoding="latin-1", timeout=30)
    t.expect("password: ")
    t.send("\r")
    t.expect_exact("PTY allocation request failed")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)
    # A remote command (and so a file copy) is refused.
    out = subprocess.run(["sshpass", "-p", "", "ssh", "-T", *CLIENT_OPTIONS, "-p", str(ssh_port(sw)),
                          "admin@127.0.0.1", "show system"], capture_output=True, text=True, timeout=30)
    assert out.returncode != 0 and "exec request failed" in out.stderr, out.stderr
    # A shell fed from a script ends with success when it logs out.
    out = subprocess.run(["sshpass", "-p", "", "ssh", "-T", *CLIENT_OPTIONS, "-p", str(ssh_port(sw)),
                          "admin@127.0.0.1"], input="show system\rlogout\r", capture_output=True, text=True,
                         timeout=30)
    assert "Up Time" in out.stdout and out.returncode == 0, (out.returncode, out.stderr)


def test_scripted_sessions_end_cleanly_with_their_typed_ahead_input(switch_factory):
    """A script pipes its commands in before the first prompt: they run as
    typed ahead, and "logout" ends the session as sshd ends one (exit status,
    end of data and channel close before the connection goes): plink exits 0
    and OpenSSH's client does not report a connection closed under it."""
    assert shutil.which("plink"), "putty-tools is missing (scripts/deps.sh test installs it)"
    sw = switch_factory()
    key = fingerprint(sw)
    script = "show system\rshow network\rlogout\r"
    for tty in ("-t", "-T"):
        out = subprocess.run(["plink", "-batch", "-ssh", tty, "-P", str(ssh_port(sw)), "-l", "admin", "-pw", "",
                              "-hostkey", key, "127.0.0.1"], input=script, capture_output=True, text=True,
                             timeout=60)
        assert out.returncode == 0, (tty, out.stdout, out.stderr)
        assert "Up Time" in out.stdout and "Netmask" in out.stdout, out.stdout
        wait_all_places(sw)
    out = subprocess.run(["sshpass", "-p", "", "ssh", "-T", *CLIENT_OPTIONS, "-p", str(ssh_port(sw)),
                          "admin@127.0.0.1"], input=script, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0 and "Netmask" in out.stdout, (out.stdout, out.stderr)
    assert "closed by remote host" not in out.stderr, out.stderr


def gex_group_bits(sw, sizes):
    """The size of the group the switch sends asyncssh for its group-exchange
    request sizes (min, preferred, max), or None when it sends none; and
    whether the client then logged in."""
    import asyncio
    import warnings
    warnings.filterwarnings("ignore", module="asyncssh")
    import asyncssh
    import asyncssh.kex_dh as kex_dh

    names = ("KEX_DH_GEX_MIN_SIZE", "KEX_DH_GEX_PREFERRED_SIZE", "KEX_DH_GEX_MAX_SIZE")
    saved = [getattr(kex_dh, n) for n in names] + [kex_dh._KexDHGex._init_group]
    seen = []
    logged_in = []

    def init_group(self, g, p):
        seen.append(p.bit_length())
        saved[3](self, g, p)

    async def connect():
        try:
            async with asyncssh.connect("127.0.0.1", ssh_port(sw), known_hosts=None, username="admin",
                                        password="", kex_algs=["diffie-hellman-group-exchange-sha1"],
                                        server_host_key_algs=["ssh-rsa"], login_timeout=30):
                logged_in.append(True)
        except (asyncssh.Error, OSError):
            pass

    for n, v in zip(names, sizes):
        setattr(kex_dh, n, v)
    kex_dh._KexDHGex._init_group = init_group
    try:
        asyncio.run(connect())
    finally:
        for n, v in zip(names, saved):
            setattr(kex_dh, n, v)
        kex_dh._KexDHGex._init_group = saved[3]
    return (seen[0] if seen else None), bool(logged_in)


def test_group_exchange_sends_the_smallest_group_at_the_clients_preferred_size(switch_factory):
    """RFC 4419: of the offered groups (2048, 4096, 8192 bits) the smallest at
    or above the preferred size within [min, max], else the largest within
    it, and the client logs in; a request no group fits gets none.
    OpenSSH's and asyncssh's own request sizes first, then the edges (a
    preferred size above the largest group too)."""
    sw = switch_factory()
    out = subprocess.run(["ssh", "-vv", "-o", "BatchMode=yes", *CLIENT_OPTIONS, "-p", str(ssh_port(sw)),
                          "admin@127.0.0.1", "true"], capture_output=True, text=True, timeout=60).stderr
    m = re.search(r"SSH2_MSG_KEX_DH_GEX_REQUEST\((\d+)<(\d+)<(\d+)\) sent", out)
    assert m, out
    openssh = tuple(int(v) for v in m.groups())
    cases = [(openssh, 8192 if openssh[1] > 4096 else 4096 if openssh[1] > 2048 else 2048),
             ((1024, 2048, 8192), 2048),  # asyncssh's (and PuTTY's) request
             ((1024, 2048, 3072), 2048), ((2048, 3072, 4096), 4096), ((2048, 4096, 8192), 4096),
             ((4096, 4096, 4096), 4096), ((8192, 8192, 8192), 8192), ((1024, 3072, 3072), 2048),
             ((2048, 9000, 16384), 8192), ((8192, 8193, 8193), 8192),
             ((3072, 3072, 3072), None), ((1024, 1024, 1536), None), ((8193, 9000, 16384), None)]
    for sizes, bits in cases:
        wait_all_places(sw)
        assert gex_group_bits(sw, sizes) == (bits, bits is not None), sizes


def test_ssh_client_that_stops_answering_is_dropped(switch_factory):
    """A stopped client answers no probe: its connection goes after about 11
    seconds and its place serves the next client."""
    sw = switch_factory()
    shells = [ssh_shell(sw) for _ in range(3)]
    stopped = shells[0]
    os.kill(stopped.pid, signal.SIGSTOP)
    start = time.time()
    try:
        wait_place(sw, timeout=30)
    finally:
        os.kill(stopped.pid, signal.SIGCONT)
    assert time.time() - start > 9
    stopped.expect(pexpect.EOF)
    for t in shells[1:] + [ssh_shell(sw)]:
        t.send("logout\r")
        t.expect(pexpect.EOF)


def test_ssh_idle_session_ends_at_the_session_timeout(switch_factory, state_dir):
    nv = first_boot(switch_factory, state_dir)
    nv["timeout"] = binary_item_text(1, (3).to_bytes(4, "little"))
    write_nvram(state_dir, nv)
    sw = switch_factory()
    t = ssh_shell(sw)
    start = time.time()
    t.expect(pexpect.EOF)
    assert time.time() - start > 2


def test_ssh_access_list_closes_other_addresses(switch_factory, state_dir):
    slot = b"192.0.2.1".ljust(16, b"\0")
    sw = logged_switch(switch_factory, state_dir,
                       ipaccesslist=binary_item_text(2, slot + bytes(112)),
                       ipaccessifenabled=binary_item_text(2, (1).to_bytes(4, "little")))
    assert closed_at_once(sw)
    sw.console.expect_exact("SSHD: Conexao ssh recusada pela lista de acesso: 127.0.0.1")


def test_ssh_keyscan_and_ssh_audit_findings(switch_factory):
    sw = switch_factory()
    port = str(ssh_port(sw))
    scan = subprocess.run(["ssh-keyscan", "-p", port, "127.0.0.1"], capture_output=True, text=True, timeout=60)
    print("ssh-keyscan:\n" + scan.stdout + scan.stderr)
    assert "SSH-2.0-OpenSSH_3.7.1p2" in scan.stderr
    assert shutil.which("ssh-audit"), "ssh-audit is missing (scripts/deps.sh test installs it)"
    audit = subprocess.run(["ssh-audit", "-n", "-p", port, "127.0.0.1"], capture_output=True, text=True,
                           timeout=120)
    print("ssh-audit:\n" + audit.stdout)
    algorithms = re.findall(r"^\((kex|key|enc|mac)\) (\S+)", audit.stdout, re.M)
    names = {name for _, name in algorithms}
    assert ("key", "ssh-rsa") in algorithms, audit.stdout
    assert not any("dss" in n for n in names), names
    assert not names & {"none", "arcfour", "blowfish-cbc", "cast128-cbc", "hmac-md5"}, names


def test_ssh_in_lab_mode_from_a_host_behind_a_port(lab_switch, hosts):
    """A PC on front port 1 reaches port 22 of the switch's own address."""
    h = hosts("ssh")
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    sw = lab_switch([(1, h)])
    wait_ping(h, FACTORY_ADDRESS)
    argv = ["ip", "netns", "exec", h.ns, "ssh", "-T", *CLIENT_OPTIONS, f"admin@{FACTORY_ADDRESS}"]
    t = pexpect.spawn("/bin/sh", ["-c", 'stty raw -echo; exec "$@"', "sh"] + argv,
                      encoding="latin-1", timeout=30, dimensions=(50, 200))
    t.expect("password: ")
    t.send("\r")
    t.expect_exact(SHELL_PROMPT)
    assert "Up Time" in command(t, "show system")
    t.send("logout\r")
    t.expect(pexpect.EOF)


def test_ssh_connections_that_never_log_in_give_their_places_back(switch_factory, state_dir):
    """Connections that send nothing take the three places (one address
    takes at most two): a fourth, from an address that holds none, takes the
    place of the oldest of the address that holds two; a fifth waits, and
    takes the place of one whose handshake has stood still for the stall
    time. Their handshakes' time and the login grace time (here the session
    time-out of 8 seconds) shut the rest, and a client gets in."""
    nv = first_boot(switch_factory, state_dir)
    nv["timeout"] = binary_item_text(1, (8).to_bytes(4, "little"))
    write_nvram(state_dir, nv)
    sw = switch_factory()
    silent = []
    for source in ("127.0.6.1", "127.0.6.1", "127.0.6.2", "127.0.6.3"):
        silent.append(socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=60, source_address=(source, 0)))
        assert silent[-1].recv(len(SERVER_LINE)) == SERVER_LINE
    try:
        assert read_until_closed(silent.pop(0), 5) is not None, "the oldest of 127.0.6.1 kept its place"
        silent.append(socket.create_connection(("127.0.0.1", ssh_port(sw)), timeout=60,
                                               source_address=("127.0.6.4", 0)))
        assert silent[-1].recv(len(SERVER_LINE)) == SERVER_LINE, "the fifth got no place"
        for s in silent:
            try:
                assert s.recv(100) == b"", "a connection that never logged in stayed open"
            except ConnectionResetError:
                pass
    finally:
        for s in silent:
            s.close()
    wait_place(sw, timeout=30)
    t = ssh_shell(sw)
    t.send("logout\r")
    t.expect(pexpect.EOF)


def established_from(port):
    out = subprocess.run(["ss", "-Htn", "state", "established", f"( sport = :{port} )"],
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if line.strip()]


def test_ssh_client_that_stops_reading_loses_its_session(switch_factory, state_dir):
    """A client that still answers the protocol but takes no more channel
    data (its output is never read) shuts the channel window; the shell
    gives up after the session time-out (5 seconds here) and the session
    ends soon after."""
    nv = first_boot(switch_factory, state_dir)
    nv["timeout"] = binary_item_text(1, (5).to_bytes(4, "little"))
    write_nvram(state_dir, nv)
    sw = switch_factory()
    port = ssh_port(sw)
    client = subprocess.Popen(["sshpass", "-p", "", "ssh", "-T", *CLIENT_OPTIONS, "-p", str(port),
                               "admin@127.0.0.1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    try:
        # Megabytes of output, more than the client's window, never read.
        def feed():
            try:
                client.stdin.write(b"help\r" * 40000)
                client.stdin.flush()
            except (BrokenPipeError, ValueError):
                pass

        threading.Thread(target=feed, daemon=True).start()
        wait_until(lambda: established_from(port), timeout=30, what="the session")
        wait_until(lambda: established_from(port), done=lambda c: not c, timeout=90,
                   what="the end of the session")
    finally:
        client.kill()
        client.wait()


def test_ssh_sessions_close_each_descriptor_once(switch_factory, monkeypatch, tmp_path):
    """However a session ends, each of its descriptors is closed once: a
    second close ends whatever another thread opened under that number in
    between (a web or SNMP connection, a file). switchd runs under strace,
    which records every close that found nothing to close."""
    assert shutil.which("strace"), "strace is missing (scripts/deps.sh test installs it)"
    log = tmp_path / "failed-closes"
    wrapper = tmp_path / "switchd"
    # -D keeps switchd the process the harness started (and kills).
    wrapper.write_text("#!/bin/sh\nexec strace -D -f --seccomp-bpf -e trace=close -e status=failed "
                       f"-o {log} {conftest.SWITCHD} \"$@\"\n")
    wrapper.chmod(0o755)
    monkeypatch.setattr(conftest, "SWITCHD", str(wrapper))
    monkeypatch.setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1")  # the leak check traces too
    sw = switch_factory()
    port = ssh_port(sw)
    for end in ("logout", "killed"):
        t = ssh_shell(sw)
        command(t, "show system")
        if end == "killed":
            t.close(force=True)
        else:
            t.send(end + "\r")
            t.expect(pexpect.EOF)
        wait_until(lambda: established_from(port), done=lambda c: not c, timeout=30,
                   what=f"the end of the session ({end})")
    assert "EBADF" not in log.read_text(), log.read_text()


def test_paramiko_opens_a_shell_as_the_readme_says(switch_factory):
    """paramiko as the README tells its users: SSHClient.invoke_shell() asks
    for a pseudo-terminal and exec_command() for an exec, which the switch
    refuses ("Channel closed."); Transport.open_session() and then
    invoke_shell() without get_pty() get the shell, whose logout ends the
    channel with exit status 0."""
    import paramiko
    sw = switch_factory()

    def client():
        c = paramiko.SSHClient()
        c.set_missing_host_key_policy(paramiko.AutoAddPolicy())
        c.connect("127.0.0.1", port=ssh_port(sw), username="admin", password="", look_for_keys=False,
                  allow_agent=False, timeout=30)
        return c

    for call in (lambda c: c.invoke_shell(), lambda c: c.exec_command("show system")):
        c = client()
        try:
            with pytest.raises(paramiko.SSHException, match="Channel closed."):
                call(c)
        finally:
            c.close()
    c = client()
    try:
        chan = c.get_transport().open_session()
        chan.invoke_shell()
        chan.settimeout(30)
        got = b""
        while SHELL_PROMPT.encode() not in got:
            chunk = chan.recv(4096)
            assert chunk, got
            got += chunk
        chan.sendall(b"logout\r")
        assert chan.recv_exit_status() == 0
    finally:
        c.close()
