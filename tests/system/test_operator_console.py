"""The operator's sessions under network input and repeated refusals: a
host sending malformed LLDPDUs at several hundred a second neither buries
the serial console nor splits the echo of typed commands; every refused
command is answered at the prompt that typed it (console and Telnet), the
tenth time as the first; Ctrl-D at the login that "enable" asks goes back
to "COMMAND>"."""

import io
import re
import time

import pexpect

from conftest import SHELL_PROMPT, command, login
from test_lldp import PORT, configure_lldp
from test_telnet import telnet_login
from test_vlan import PROMPTS, TOP, enter

# Two malformed LLDPDU shapes (as bench/soak/junk.py makes them): one cut
# short, one with a TLV that runs past the frame, then zero padding. The
# switch's diagnostics on them alternate between several texts.
FLOOD = r"""
import struct, time
SRC = bytes.fromhex("02000000bad1")
LLDPDU = bytes.fromhex("0207") + b"\x04" + SRC + bytes.fromhex("0407") + b"\x03" + SRC + bytes.fromhex("06020078")
def frame(payload):
    f = bytes.fromhex("0180c200000e") + SRC + struct.pack(">H", 0x88CC) + payload
    return f + bytes(max(0, 60 - len(f)))
shapes = [frame(LLDPDU[:n]) for n in range(1, len(LLDPDU))]
shapes += [frame(LLDPDU + bytes([0xFE, 0xFF]) + bytes(n)) for n in range(0, 40, 3)]
s = conf.L2socket(iface=IFACE)
RATE, SECONDS = %(rate)s, %(seconds)s
sent, start = 0, time.monotonic()
while time.monotonic() - start < SECONDS:
    s.send(shapes[sent %% len(shapes)])
    sent += 1
    ahead = sent / RATE - (time.monotonic() - start)
    if ahead > 0:
        time.sleep(ahead)
print(sent, time.monotonic() - start, flush=True)
"""

DIAGNOSTIC = re.compile(r"TLV|LLDPDU|similar messages suppressed")


def test_malformed_lldp_flood_leaves_the_console_to_the_operator(switch_factory, state_dir, hosts):
    """500 malformed LLDPDUs a second for 10 s on a port with LLDP on: the
    console shows a bounded number of diagnostic lines (each text once per
    window, then its count), and 40 commands typed meanwhile each come back
    as an unbroken echo."""
    h = hosts("flood")
    configure_lldp(switch_factory, state_dir)
    sw = switch_factory()
    sw.login()
    assert sw.ctl(f"wire attach {PORT} {h.sw_if}")[0]
    seen = io.StringIO()
    sw.console.logfile_read = seen
    sender = h.scapy_start(FLOOD % {"rate": 500, "seconds": 10})
    try:
        start = time.monotonic()
        for i in range(40):
            # The echo of each typed line must come whole within 8 s.
            out = command(sw.console, "mii get", timeout=8)
            assert "MII Storm Control Rate" in out, (i, out)
            # The commands spread over the flood.
            time.sleep(max(0.0, start + (i + 1) * 0.25 - time.monotonic()))
        out, _ = sender.communicate(timeout=60)
    finally:
        if sender.poll() is None:
            sender.kill()
    sent, took = out.split()
    assert int(sent) >= 3000, out
    # The counts of the last windows: the window is 5 s.
    try:
        sw.console.expect("never printed", timeout=7)
    except pexpect.TIMEOUT:
        pass
    lines = [line for line in seen.getvalue().replace("\r\n", "\n").split("\n") if DIAGNOSTIC.search(line)]
    print(f"{sent} frames in {float(took):.1f} s: {len(lines)} diagnostic lines on the console")
    # Before: one line or more per frame (several thousand). Now each text
    # shows at most once per 5-s window, and one count line closes it.
    assert 1 <= len(lines) <= 60, lines[:80]
    assert any("similar messages suppressed" in line for line in lines), lines
    sw.console.logfile_read = None
    assert "MII Storm Control Rate" in command(sw.console, "mii get", timeout=8)


FULL = "Adicao de Endereco MAC Estatico Seguro esta cheio"
STORM_REFUSED = "Definir Storm Control: Valor invalido para o Sistema!"


def run_lines(session, lines):
    """Types lines in the configuration language; what each one printed."""
    outs = []
    for line in lines:
        session.send(line + "\r")
        session.expect_exact(line + "\r\n", timeout=30)
        session.expect(PROMPTS, timeout=30)
        outs.append(session.before.replace("\r\n", "\n"))
    return outs


def refusals_answered(session, ports):
    """33 secure addresses on the first port and 25 on the second, then two
    invalid storm-control values in a row: every refusal is answered."""
    first, second = ports
    outs = run_lines(session, ["configuration", f"interface {first}"] +
                     [f"port-security add 02:00:00:{first:02x}:00:{i:02x}" for i in range(1, 34)] +
                     ["exit", f"interface {second}"] +
                     [f"port-security add 02:00:00:{second:02x}:00:{i:02x}" for i in range(1, 26)] +
                     ["storm-control broadcast 5", "storm-control broadcast 7", "exit", "exit"])
    adds_first, adds_second = outs[2:35], outs[37:62]
    assert [FULL in o for o in adds_first] == [False] * 24 + [True] * 9, adds_first[23:]
    assert [FULL in o for o in adds_second] == [False] * 24 + [True], adds_second[23:]
    for o in outs[62:64]:
        assert STORM_REFUSED in o and "0, 64, 256, 1024, 10240, 65536, 102400" in o, o


def test_every_refusal_is_answered_on_the_console_and_over_telnet(switch_factory):
    sw = switch_factory()
    enter(sw)
    refusals_answered(sw.console, (3, 6))
    t = telnet_login(sw)
    t.expect_exact(SHELL_PROMPT)
    t.send("enable\r")
    login(t, prompt=TOP)
    refusals_answered(t, (7, 8))
    t.send("exit\r")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)


def test_ctrl_d_at_enables_login_goes_back_to_the_shell(switch_factory):
    sw = switch_factory()
    t = telnet_login(sw)
    t.expect_exact(SHELL_PROMPT)
    for answered in ([], ["admin"]):
        t.send("enable\r")
        t.expect_exact("Username: ")
        if answered:
            t.send("admin\r")
            t.expect_exact("Password: ")
        t.send("\x04")
        t.expect_exact(SHELL_PROMPT)
        # The session goes on.
        assert "MII Storm Control Rate" in command(t, "mii get")
    t.send("enable\r")
    login(t, prompt=TOP)
    t.send("exit\r")
    t.expect_exact(SHELL_PROMPT)
    # Ctrl-D at "COMMAND>" still ends the session.
    t.send("\x04")
    t.expect(pexpect.EOF)
