"""SSH sessions whose client starts a new key exchange every few hundred
bytes: OpenSSH with RekeyLimit=256 (typed at the prompt, and with its input
piped) and a client on golang.org/x/crypto/ssh re-keying every 512-700
bytes. Every byte of a session's output, and its exit status, is the same as
in a session without re-keys: output the shell gives while a key exchange is
under way is held and sent once the exchange is done. A key exchange that a
client starts before it has logged in (plink, paramiko) ends the session
with a disconnect message that says why."""

import logging
import os
import shutil
import subprocess

import pexpect
import pytest

from conftest import SHELL_PROMPT, run
from test_ssh import CLIENT_OPTIONS, ssh_port, ssh_spawn, wait_all_places

REKEY = ["-o", "RekeyLimit=256"]
HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture(scope="session")
def go_client(tmp_path_factory):
    """ssh_rekey_client.go built offline against Debian's Go packages."""
    go = shutil.which("go")
    assert go, "golang-go is missing (scripts/deps.sh test installs it)"
    assert os.path.isdir("/usr/share/gocode/src/golang.org/x/crypto/ssh"), \
        "golang-golang-x-crypto-dev is missing (scripts/deps.sh test installs it)"
    work = tmp_path_factory.mktemp("goclient")
    binary = str(work / "ssh_rekey_client")
    env = dict(os.environ, GOPATH="/usr/share/gocode", GO111MODULE="off", GOFLAGS="", GOPROXY="off",
               GOCACHE=str(work / "cache"), CGO_ENABLED="0")
    run([go, "build", "-o", binary, os.path.join(HERE, "ssh_rekey_client.go")], env=env, cwd=str(work))
    return binary


def typed_session(sw, extra=()):
    """OpenSSH on a raw terminal: each line typed once the prompt has come.
    What the session showed after the password, and the exit status."""
    t = ssh_spawn(sw, extra=extra)
    t.expect("password: ")
    t.send("\r")
    shown = ""
    for line in ("?", "logout"):
        t.expect_exact(SHELL_PROMPT, timeout=20)
        shown += t.before + t.after
        t.send(line + "\r")
    t.expect(pexpect.EOF, timeout=20)
    shown += t.before
    t.close()
    return shown, t.exitstatus


def piped_session(sw, extra=()):
    """OpenSSH with its input piped (ssh -T, as a script runs it)."""
    out = subprocess.run(["sshpass", "-p", "", "ssh", "-T", *CLIENT_OPTIONS, *extra, "-p", str(ssh_port(sw)),
                          "admin@127.0.0.1"], input=b"?\rlogout\r", capture_output=True, timeout=60)
    return out.stdout.decode("latin-1"), out.returncode


def test_openssh_rekeying_every_256_bytes_loses_no_output(switch_factory):
    sw = switch_factory()
    for session in (typed_session, piped_session):
        wait_all_places(sw)
        plain, status = session(sw)
        assert status == 0 and plain.count(SHELL_PROMPT) == 2 and plain.endswith("logout\r\n"), \
            (session.__name__, plain)
        for _ in range(3):
            wait_all_places(sw)
            assert session(sw, REKEY) == (plain, 0), session.__name__


def test_go_client_rekeying_every_few_hundred_bytes_loses_no_output(switch_factory, go_client):
    sw = switch_factory()
    # Output that crosses several key exchanges at every threshold.
    argv = [go_client, "-addr", f"127.0.0.1:{ssh_port(sw)}", "-commands", "?;?;?;?;?;logout"]

    def session(rekey):
        wait_all_places(sw)
        out = subprocess.run(argv + ["-rekey", str(rekey)], capture_output=True, timeout=120)
        return out.stdout, out.returncode, out.stderr

    plain, status, err = session(0)
    assert status == 0 and plain.count(b"COMMAND> ") == 6, (plain, err)
    for rekey in (512, 560, 600, 650, 700) * 2:
        got, status, err = session(rekey)
        assert (got, status) == (plain, 0), (rekey, err)


# ---- a key exchange before login -------------------------------------------------------------

REKEY_BEFORE_LOGIN = "Key re-exchange before login is not supported"
# The event, or the count that stands for its repeats: the count shows when
# the console's 30 s window of the first one ends.
REKEY_LOGGED = r"SSHD: (Disconnecting 127\.0\.0\.1: key re-exchange before login|last message repeated)"
REKEY_LOGGED_WITHIN_S = 60


def host_key_fingerprint(sw):
    key = os.path.join(sw.state_dir, "ramfs", "ssh_host_rsa_key")
    public = subprocess.run(["ssh-keygen", "-y", "-f", "/dev/stdin"], input=open(key, "rb").read(),
                            capture_output=True, check=True).stdout
    return subprocess.run(["ssh-keygen", "-lf", "-"], input=public, capture_output=True,
                          check=True).stdout.split()[1].decode()


def plink_session(sw, rekey_bytes, home):
    """plink with a saved session whose "Max data before rekey" is
    rekey_bytes; what it printed."""
    sessions = os.path.join(home, ".putty", "sessions")
    os.makedirs(sessions, exist_ok=True)
    with open(os.path.join(sessions, "rekey"), "w") as f:
        f.write(f"RekeyBytes={rekey_bytes}\n")
    out = subprocess.run(["plink", "-load", "rekey", "-batch", "-ssh", "-P", str(ssh_port(sw)), "-hostkey",
                          host_key_fingerprint(sw), "-pw", "", "admin@127.0.0.1"],
                         input=b"logout\r", capture_output=True, timeout=60, env=dict(os.environ, HOME=home))
    return (out.stdout + out.stderr).decode("latin-1")


def paramiko_rekey_before_login(sw):
    """paramiko starts a second key exchange between its first and its
    password: the disconnect reason it was given, or what it raised."""
    import paramiko
    reasons = []

    class Reasons(logging.Handler):
        def emit(self, record):
            reasons.append(record.getMessage())

    log = logging.getLogger("paramiko.transport")
    handler = Reasons()
    log.addHandler(handler)
    log.setLevel(logging.INFO)
    t = paramiko.Transport(("127.0.0.1", ssh_port(sw)))
    try:
        t.start_client(timeout=30)
        try:
            t.renegotiate_keys()
            t.auth_password("admin", "")
            return "logged in"
        except (paramiko.SSHException, EOFError) as e:
            return next((r for r in reasons if r.startswith("Disconnect")), repr(e))
    finally:
        t.close()
        log.removeHandler(handler)


def test_rekey_before_login_is_refused_with_a_reason(switch_factory, tmp_path):
    """plink set to re-key after 256 or 512 bytes, and paramiko re-keying
    before its password, are told why the switch ends the session, and the
    switch logs it; plink re-keying after 1K bytes logs in."""
    assert shutil.which("plink"), "putty-tools is missing (scripts/deps.sh test installs it)"
    sw = switch_factory()
    for rekey in (256, 512):
        wait_all_places(sw)
        said = plink_session(sw, rekey, str(tmp_path))
        assert REKEY_BEFORE_LOGIN in said and "Remote side sent disconnect message" in said, (rekey, said)
        sw.wait_for(REKEY_LOGGED, timeout=REKEY_LOGGED_WITHIN_S)
    wait_all_places(sw)
    said = plink_session(sw, "1K", str(tmp_path))
    assert SHELL_PROMPT in said, said
    # paramiko's second key exchange can reach the switch in one read
    # with the end of its first: the reason must come out then too.
    for _ in range(10):
        wait_all_places(sw)
        reason = paramiko_rekey_before_login(sw)
        assert reason.startswith("Disconnect (code 11): " + REKEY_BEFORE_LOGIN), reason
    sw.wait_for(REKEY_LOGGED, timeout=REKEY_LOGGED_WITHIN_S)
