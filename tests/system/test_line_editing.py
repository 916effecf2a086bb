"""The line editors of both shells over Telnet, byte for byte: each row of
keys is typed at the "COMMAND>" prompt and at the prompt behind "enable" of
a fresh connection, Ctrl-D ends the session, and everything the switch sent
after the prompt must equal the bytes in line_echoes.json.

The rows run in order on one switch per shell, so the shared history a row
browses holds the lines the rows before it entered. To record the file
anew from a given build:
    SWITCHD=<switchd> python3 test_line_editing.py > line_echoes.json
"""

import json
import os
import socket
import sys
import time

from conftest import LOGIN_PROMPT, SHELL_PROMPT

ECHOES_PATH = os.path.join(os.path.dirname(__file__), "line_echoes.json")
ENABLE_PROMPT = "Switch# "
SHELLS = ("command", "enable")

# (what, keys). LEFT/RIGHT/UP/DOWN are the arrow keys' escape sequences.
LEFT, RIGHT, UP, DOWN = "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B"
ROWS = [
    ("printable text", "show vlan 1"),
    ("backspace and DEL at the start", "\b\x7fab"),
    ("backspace at the end", "abc\b"),
    ("DEL at the end", "abc\x7f"),
    ("backspace in the middle", "abcd" + LEFT + LEFT + "\b"),
    ("DEL in the middle", "abcd" + LEFT + "\x7f"),
    ("insert in the middle", "ac" + LEFT + "b"),
    ("left at the start, right at the end", LEFT + RIGHT + "a" + RIGHT + LEFT + LEFT + "b"),
    ("control keys are typed", "ab\x01\x05\x15\x17c"),
    ("home, end and delete keys do nothing", "abc\x1b[H\x1b[F\x1b[3~\x1b[1~\x1b[4~d"),
    ("escape without '['", "a\x1bxb"),
    ("unknown escape sequences", "a\x1b[5~\x1b[1;5Cb"),
    ("NUL and LF", "a\x00b\nc"),
    ("empty and blank lines", "\r  \rxyz\r"),
    ("history up and down", "one\rtwo\rthree\r" + UP + UP + DOWN + DOWN + DOWN),
    ("history over a line with the cursor back", "abcdef" + LEFT + LEFT + UP + "g"),
    ("history wraps around", UP * 12 + DOWN * 3),
    ("a line just short of 80 columns", "x" * 70 + "\b\b"),
    ("a line at 80 columns less the prompt", "x" * 71 + "\b\b"),
    ("a line at 80 columns less the enable prompt", "x" * 72 + "\b\b"),
    ("a line past 80 columns", "w" * 90 + LEFT * 3 + "\b" + "v"),
    ("a line of 300 characters", "y" * 300),
    ("inserting into a full short line", "y" * 254 + LEFT + "ab\r"),
    ("a line of 520 characters", "z" * 520),
    ("inserting into a full long line", "z" * 501 + LEFT + "ab\r"),
    ("a masked login field", "enable\radmin\rpw\b" + UP + "x\r"),
    ("the password dialogue", "configuration\ruser password\rab\bc" + LEFT + UP + "\td\r"),
    ("'?' alone", "?"),
    ("'?' after a word", "sh?"),
    ("'?' twice, typing on between", "show sn?mp?"),
    ("'?' in the middle of a word", "sh?ow\r"),
    ("TAB alone", "\t"),
    ("TAB completes a word", "sh\tvl\t"),
    ("TAB on an ambiguous word", "s\t"),
    ("a comment line", "! note\r  !x?"),
]


def _read_until(sock, marker, timeout=20):
    data = b""
    deadline = time.time() + timeout
    while marker not in data:
        sock.settimeout(max(0.1, deadline - time.time()))
        chunk = sock.recv(4096)
        assert chunk, f"connection closed before {marker!r}: {data!r}"
        data += chunk
        assert time.time() < deadline, f"{marker!r} not seen: {data!r}"
    return data


def _drain(sock, quiet=0.4):
    """What the switch sends until it is quiet; None once it closed."""
    data = b""
    while True:
        sock.settimeout(quiet)
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            return data
        if not chunk:
            return data if data else None
        data += chunk


def session_echo(port, shell, keys):
    """Types keys at the shell's prompt of a new Telnet session, then Ctrl-D
    until the session ends; returns what the switch sent after the prompt."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        _read_until(s, b"Login: ")
        s.sendall(b"admin\r")
        _read_until(s, b"Password: ")
        s.sendall(b"\r")
        _read_until(s, SHELL_PROMPT.encode())
        if shell == "enable":
            s.sendall(b"enable\r")
            _read_until(s, LOGIN_PROMPT.encode())
            s.sendall(b"admin\r")
            _read_until(s, b"Password: ")
            s.sendall(b"\r")
            _read_until(s, ENABLE_PROMPT.encode())
        s.sendall(keys.encode("latin-1"))
        out = b""
        # One Ctrl-D at a time, once the switch has answered what came
        # before: the last one closes the session with nothing left unread.
        for _ in range(8):
            got = _drain(s)
            if got is None:
                return out.decode("latin-1")
            out += got
            s.sendall(b"\x04")
        raise AssertionError(f"the session did not end: {out!r}")


def shell_echoes(port, shell):
    return {what: session_echo(port, shell, keys) for what, keys in ROWS}


def _check(switch_factory, shell):
    with open(ECHOES_PATH, encoding="utf-8") as f:
        want = json.load(f)[shell]
    sw = switch_factory()
    got = shell_echoes(sw.telnet_port, shell)
    wrong = [f"{what}:\n  want {want.get(what)!r}\n  got  {got[what]!r}"
             for what, _ in ROWS if got[what] != want.get(what)]
    assert not wrong, "\n".join(wrong)


def test_command_shell_echoes(switch_factory):
    _check(switch_factory, "command")


def test_enable_shell_echoes(switch_factory):
    _check(switch_factory, "enable")


if __name__ == "__main__":
    from conftest import Switch
    import tempfile
    result = {}
    for name in SHELLS:
        sw = Switch(tempfile.mkdtemp(prefix="switchd-state-"))
        try:
            result[name] = shell_echoes(sw.telnet_port, name)
        finally:
            sw.stop()
            sw.cleanup()
    json.dump(result, sys.stdout, indent=1, ensure_ascii=True)
    sys.stdout.write("\n")
