"""The "rmon" configuration item across restarts of the real switchd: a
state saved before the item had a record boots with every other setting
kept and RMON at its defaults, without falling back to factory defaults;
"save" writes the record and the next boot loads it; rows made on the
console come back after a restart."""

import struct

from conftest import FALLBACK, binary_item_text, read_nvram, write_nvram
from test_vlan import TOP, configure, enter, running_config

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


def item_record(text):
    """The version and record of a binary item's NVRAM text."""
    alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/"
    acc, bits, out = 0, 0, bytearray()
    for ch in text[1:]:
        acc |= alphabet.index(ch) << bits
        bits += 6
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    return out[0] | out[1] << 8, bytes(out[2:])


def test_rows_made_on_the_console_survive_save_and_restart(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    assert configure(sw, [
        "rmon event index 9 event_type 2 community pub owner op desc nine",
        "rmon alarm index 4 interval 10 interface 5 counter 2 sample_type delta start_type rising "
        "rthreshold 100 fthreshold 10 reindex 9 feindex 0 owner op",
        "interface 3", "rmon-counter enable", "exit"]).strip() == ""
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0

    version, rec = item_record(read_nvram(state_dir)["rmon"])
    assert (version, len(rec)) == (2, RECORD_SIZE)
    assert rec[8 + 2 * (1 + TEXT)] == 1  # etherStats 3 valid
    alarm = 8 + N * (1 + TEXT) + 2 * N * (1 + TEXT + 8)
    event = alarm + 30 * 213
    assert rec[alarm:alarm + 4] == bytes([1, 1, 4, 0])  # used, valid, index 4
    assert rec[event:event + 4] == bytes([1, 1, 9, 0])
    assert rec[event + 8:event + 13] == b"\x04nine"

    sw = switch_factory()
    assert FALLBACK not in sw.console.before
    enter(sw)
    assert "Variable:           Octects.5\n" in sw.command("show rmon alarm index 4", prompt=TOP)
    assert "nine" in sw.command("show rmon event index 9", prompt=TOP)
    assert "\ninterface 3\n rmon-counter enable\n" in running_config(sw)
