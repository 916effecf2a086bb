#!/usr/bin/python3
"""How many authenticated SNMPv3 SETs, captured on the way to the agent, the
agent takes again after its boot count was damaged, left stale or could not
be written.
Prints one line per case (a SET captured, the damage, a restart, the SET
sent again) and the total; never passes or fails.

    bench/snmp/replay_after_loss.py [path/to/switchd]   (default build-test/switchd)

Needs net-snmp's tools; runs switches in host mode on 127.0.0.1 with state
directories of its own."""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
os.environ["SWITCHD"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                                        os.path.join(HERE, "../../build-test/switchd"))
sys.path.insert(0, os.path.join(HERE, "../../tests/system"))

from conftest import Switch, read_nvram, write_nvram  # noqa: E402
from test_snmp_agent import Agent, wait_answering  # noqa: E402
from test_snmp_engine import (BOOTS_VAR, SYS_LOCATION, TOP, V3_ACCESS, capture_set, configure, enter,  # noqa: E402
                              put_files, replay, v3_value)


def nvram_copy(state, value):
    nv = read_nvram(state)
    nv.pop(BOOTS_VAR, None)
    if value is not None:
        nv[BOOTS_VAR] = value
    write_nvram(state, nv)


def every_copy(data, value):
    """data: what both boot files hold (None: deleted), or a pair, one for
    each; value: the NVRAM copy's text (None: deleted)."""
    def damage(state):
        put_files(state, data)
        nvram_copy(state, value)
    return damage


# (what, damage done while the switch is stopped after the capture)
LOST = [
    ("both boot files garbage", lambda s: put_files(s, b"\xff\x00zz\n")),
    ("both boot files empty", lambda s: put_files(s, b"")),
    ("both boot files deleted", lambda s: put_files(s, None)),
    ("every copy deleted", every_copy(None, None)),
    ("every copy garbage", every_copy(b"garbage\n", "-1")),
]
# (what, damage done after a SET captured at the second start: the copies
# left readable hold the first start's count, "1")
STALE = [
    ("boot files garbage, NVRAM 1", every_copy(b"\xff\x00zz\n", "1\n")),
    ("boot files empty, NVRAM 1", every_copy(b"", "1\n")),
    ("boot files deleted, NVRAM 1", every_copy(None, "1\n")),
    ("boot files 1, NVRAM deleted", every_copy(b"1\n", None)),
    ("boot files 1, NVRAM garbage", every_copy(b"1\n", "garbage\n")),
    ("boot files 1, NVRAM empty", every_copy(b"1\n", "")),
    ("boot files 1 and garbage, NVRAM 1", every_copy((b"1\n", b"1 zz\n"), "1\n")),
]
# (what, a directory where a copy's temporary file goes: its writes fail)
UNWRITABLE = [
    ("boot files cannot be written", "snmp/engine-boots.tmp"),
    ("NVRAM cannot be written", "nvram.bin.tmp"),
]


class Run:
    def __init__(self, state, configured=True):
        self.sw = Switch(state)
        self.agent = Agent(self.sw)
        if not configured:
            enter(self.sw)
            configure(self.sw, V3_ACCESS)
            self.sw.command("save", prompt=TOP)
        wait_answering(self.agent)

    def capture(self):
        """A SET of sysLocation to "replayed" as a listener keeps it; then
        sysLocation is "current" again."""
        return capture_set(self.agent)

    def taken(self, datagram):
        replay(self.agent, datagram)
        return v3_value(self.agent, SYS_LOCATION) == "replayed"

    def stop(self):
        self.sw.stop()
        self.sw.cleanup()


def first_run(state):
    return Run(state, configured=False)


def replayed(state, run, between):
    """Captures a SET in run, stops it, calls between(state), starts again
    and sends the captured SET: whether it was taken."""
    captured = run.capture()
    run.stop()
    between(state)
    run = Run(state)
    try:
        return run.taken(captured)
    finally:
        run.stop()


def lost_case(state, damage):
    return replayed(state, first_run(state), damage)


def stale_case(state, damage):
    first_run(state).stop()
    return replayed(state, Run(state), damage)


def unwritable_case(state, blocker):
    first_run(state).stop()
    path = os.path.join(state, blocker)
    os.mkdir(path)
    # Captured in the start whose count could not be written, sent in the
    # next one, which writes it again.
    return replayed(state, Run(state), lambda _: os.rmdir(path))


def main():
    print(f"switchd: {os.environ['SWITCHD']}")
    taken = 0
    cases = ([(what, lost_case, d) for what, d in LOST] + [(what, stale_case, d) for what, d in STALE] +
             [(what, unwritable_case, b) for what, b in UNWRITABLE])
    for what, case, arg in cases:
        state = tempfile.mkdtemp(prefix="replay-after-loss-")
        try:
            got = case(state, arg)
        finally:
            shutil.rmtree(state, ignore_errors=True)
        taken += got
        print(f"{what:36} captured SET {'TAKEN again' if got else 'refused'}", flush=True)
    print(f"taken again: {taken} of {len(cases)}")


if __name__ == "__main__":
    main()
