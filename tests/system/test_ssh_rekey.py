"""SSH sessions whose client starts a new key exchange every few hundred
bytes: OpenSSH with RekeyLimit=256 (typed at the prompt, and with its input
piped) and a client on golang.org/x/crypto/ssh re-keying every 512-700
bytes. Every byte of a session's output, and its exit status, is the same as
in a session without re-keys: output the shell gives while a key exchange is
under way is held and sent once the exchange is done."""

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
