"""The "rmon" configuration item across restarts of the real switchd: a
state saved before the item had a record boots with every other setting
kept and RMON at its defaults, without falling back to factory defaults;
"save" writes the record and the next boot loads it."""

import struct

from conftest import FALLBACK, binary_item_text, read_nvram, write_nvram

FIRMWARE_VERSION = "Quelvarin KT4780VX/1.0.3/sdk-robo-5.4.4"
N = 26
TEXT = 128
RECORD_SIZE = 8 + N * (1 + TEXT) + 2 * N * (1 + TEXT + 8) + 30 * 213 + 60 * (8 + 3 * TEXT)


def saved_state(switch_factory, state_dir):
    """A state as a first boot leaves it: every item saved."""
    write_nvram(state_dir, {"firmware_version": FIRMWARE_VERSION})
    sw = switch_factory()
    assert FALLBACK in sw.console.before
    assert sw.stop() == 0
    return read_nvram(state_dir)


def default_record():
    out = struct.pack("<IHH", 0x4E4F4D52, N, 1)
    owner = bytes([7]) + b"monitor" + bytes(TEXT - 8)
    out += (bytes([3]) + owner) * N
    for i in range(2 * N):
        out += bytes([3]) + owner + struct.pack("<II", 1800 if i < N else 3600, 50)
    return out + bytes(30 * 213 + 60 * (8 + 3 * TEXT))


def test_state_without_rmon_record_boots_with_its_settings(switch_factory, state_dir):
    nv = saved_state(switch_factory, state_dir)
    assert nv["rmon"] == binary_item_text(2, default_record())
    assert len(default_record()) == RECORD_SIZE
    # What a state saved before the record existed looks like.
    del nv["rmon"]
    nv.pop("rmon_ver", None)
    nv["sysname"] = "keep-me-7"
    write_nvram(state_dir, nv)

    sw = switch_factory()
    text = sw.console.before
    assert FALLBACK not in text
    assert "Falha" not in text
    sw.login()
    assert sw.command("save all") == "result=OK\n"
    assert sw.stop() == 0
    after = read_nvram(state_dir)
    assert after["sysname"] == "keep-me-7"
    assert after["rmon"] == binary_item_text(2, default_record())

    # The next boot loads the record like every other item.
    sw = switch_factory()
    assert FALLBACK not in sw.console.before
    assert "Falha" not in sw.console.before
    sw.login()
    assert sw.command("save name rmon") == "result=OK\n"
    assert sw.stop() == 0
    assert read_nvram(state_dir)["rmon"] == after["rmon"]


def test_damaged_rmon_record_keeps_the_other_settings(switch_factory, state_dir):
    nv = saved_state(switch_factory, state_dir)
    rec = bytearray(default_record())
    rec[8] = 9  # etherStats row 1: no such status
    nv["rmon"] = binary_item_text(2, bytes(rec))
    nv["sysname"] = "keep-me-8"
    write_nvram(state_dir, nv)

    sw = switch_factory()
    text = sw.console.before
    assert FALLBACK not in text
    sw.login()
    assert sw.command("save all") == "result=OK\n"
    assert sw.stop() == 0
    after = read_nvram(state_dir)
    assert after["sysname"] == "keep-me-8"
    # RMON at its defaults.
    assert after["rmon"] == binary_item_text(2, default_record())
