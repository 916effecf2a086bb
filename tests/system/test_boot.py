"""Start-up of the real switchd: the fixed sequence ends in the start-up
event and the console; bad state is reported and survived; one state
directory serves one switch at a time."""

import hashlib
import os
import re
import signal
import subprocess

from conftest import LOGIN_PROMPT, RESET_EXIT_CODE, SWITCHD, free_service_offset, wait_until


def test_boot_reaches_event_and_console(switch_factory):
    sw = switch_factory()
    sw.wait_for(LOGIN_PROMPT)
    text = sw.console.before
    assert "Board Probe ERROR" not in text
    ok, lines = sw.ctl("ping")
    assert ok and lines == ["pong"]
    assert sw.stop() == 0


def test_start_up_order_on_console(switch_factory):
    sw = switch_factory(boot=False)
    m = sw.wait_for(re.compile(
        r"Attaching SOC unit 0\.\.\. .*snmp agent init!.*process is going to load network"
        r".*Network interface status: ", re.S), timeout=60)
    assert m


def test_leaving_diagnostic_shell_resets_the_board(switch_factory):
    sw = switch_factory()
    # The console's login shell hands over to the diagnostic shell on "bcm".
    sw.login()
    sw.send_line("bcm")
    sw.wait_for(r"BCM\.0> ")
    sw.send_line("exit")
    sw.wait_for("Resetting...")
    assert sw.exit_code() == RESET_EXIT_CODE


def test_missing_state_directory_is_created(switch_factory, state_dir):
    nested = os.path.join(state_dir, "a", "b")
    sw = switch_factory(state=nested)
    assert os.path.isdir(nested)
    sw.stop()


def test_state_is_private_to_the_switch_user(switch_factory, state_dir):
    """NVRAM holds the password hash (and later communities and keys): a new
    state directory is 0700 and every file the switch writes there 0600."""
    new = os.path.join(state_dir, "private")
    sw = switch_factory(state=new)
    sw.login()
    sw.stop()
    assert os.stat(new).st_mode & 0o777 == 0o700
    modes = {}
    for top, dirs, files in os.walk(new):
        for name in dirs + files:
            path = os.path.join(top, name)
            modes[os.path.relpath(path, new)] = os.stat(path).st_mode & 0o777
    assert "nvram.bin" in modes and any(p.startswith("flash/") for p in modes), modes
    loose = {p: oct(m) for p, m in modes.items()
             if m & 0o077 or m != (0o700 if os.path.isdir(os.path.join(new, p)) else 0o600)}
    assert not loose, loose


def test_garbage_nvram_is_kept_aside_and_switch_boots(switch_factory, state_dir):
    with open(os.path.join(state_dir, "nvram.bin"), "wb") as f:
        f.write(b"\x00garbage" * 100)
    sw = switch_factory()
    sw.wait_for(LOGIN_PROMPT)
    kept = [n for n in os.listdir(state_dir) if n.startswith("nvram.bin.")]
    assert kept, os.listdir(state_dir)
    with open(os.path.join(state_dir, kept[0]), "rb") as f:
        assert f.read() == b"\x00garbage" * 100


def test_bad_port_option_is_refused(state_dir):
    r = subprocess.run([SWITCHD, "--state", state_dir, "--port", "27=eth0"],
                       capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    assert r.returncode == 2
    assert "bad --port" in r.stderr


def state_digest(state_dir):
    """The settings a switch keeps in its state directory: NVRAM and the RAM
    filesystem (checksums), and the names of every file."""
    names = sorted(os.path.relpath(os.path.join(top, n), state_dir)
                   for top, dirs, files in os.walk(state_dir) for n in dirs + files)
    sums = {}
    for name in names:
        path = os.path.join(state_dir, name)
        if os.path.isfile(path) and (name.startswith("nvram.bin") or name.startswith("ramfs")):
            with open(path, "rb") as f:
                sums[name] = hashlib.sha256(f.read()).hexdigest()
    return names, sums


def process_state(pid):
    """The state letter of a process (R, S, T for stopped, ...)."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def second_start(first, state_dir):
    """Starts a second switchd on the first one's state directory and returns
    its result with the directory's digest before and after. The first
    switch still writes now and then (its flash log a few seconds after a
    burst of events): it is held still meanwhile, so that any change is the
    second one's. Held, it keeps its lock."""
    os.kill(first.console.pid, signal.SIGSTOP)
    try:
        wait_until(lambda: process_state(first.console.pid), lambda st: st in ("T", "t"), timeout=30,
                   what="the first switch held")
        before = state_digest(state_dir)
        assert before[1].get("nvram.bin"), before
        r = subprocess.run([SWITCHD, "--state", state_dir, "--service-port-offset", str(free_service_offset())],
                           capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        after = state_digest(state_dir)
    finally:
        os.kill(first.console.pid, signal.SIGCONT)
    return r, before, after


def test_second_switch_on_one_state_directory_is_refused(switch_factory, state_dir):
    """Two switches on one state directory would overwrite each other's
    NVRAM: the second start ends at once, says why and touches nothing; once
    the first has stopped the directory can be used again."""
    first = switch_factory()
    first.wait_for(LOGIN_PROMPT)
    r, before, after = second_start(first, state_dir)
    assert r.returncode == 1
    assert r.stderr == (f"switchd: the state directory {os.path.abspath(state_dir)} is in use by another switchd "
                        f"(process {first.console.pid}); stop it first, or give this one another directory "
                        "with --state\n"), r.stderr
    assert r.stdout == ""
    assert after == before
    assert first.console.isalive()
    assert first.stop() == 0

    switch_factory().wait_for(LOGIN_PROMPT)


def test_removed_lock_file_does_not_let_a_second_switch_in(switch_factory, state_dir):
    """The lock is the state directory's own: with switchd.lock deleted
    while the first switch runs, a second start on the directory is still
    refused, creates nothing and changes nothing."""
    first = switch_factory()
    first.wait_for(LOGIN_PROMPT)
    os.unlink(os.path.join(state_dir, "switchd.lock"))
    r, before, after = second_start(first, state_dir)
    assert r.returncode == 1, (r.returncode, r.stderr)
    assert r.stderr == (f"switchd: the state directory {os.path.abspath(state_dir)} is in use by another switchd; "
                        "stop it first, or give this one another directory with --state\n"), r.stderr
    assert after == before
    assert first.console.isalive()
    assert first.stop() == 0
    # Free again once the first has stopped.
    switch_factory().wait_for(LOGIN_PROMPT)
