"""The event log of the real switchd: console lines, the flash log that
survives a restart with its numbering, syslog datagrams to a UDP receiver on
loopback, the folding of a flood of one event on the console and syslog
(the RAM log keeps every event), and the RAM filesystem image restored at
start.

Log masks and syslog servers are NVRAM settings. Each test boots once on a
fresh state directory first (so that the configuration store has saved
every item), then edits the NVRAM partition and boots again."""

import os
import re
import socket
import struct
import time
import zlib

import pytest

from conftest import BOOT_EVENT, binary_item_text, read_nvram, wait_until, write_nvram

SECTOR = 0x10000
FLASHLOG_SECTORS = (2, 3)
RAMFS_SECTORS = (4, 5)
BOOT_LINE = re.compile(
    r"\*\*\* INFO ([1-9]\d*)/([1-9]\d*) (0|[1-9]\d*):(0|[1-9]\d*):(0|[1-9]\d*) SISTEMA: " + BOOT_EVENT)


# ---- configuration items in NVRAM ------------------------------------------

def servlogger_record(slots):
    out = b""
    for i in range(4):
        if i < len(slots):
            name, server, port, facility, mask = slots[i]
            out += struct.pack("<13s16sHBI", name.encode(), server.encode(), port, facility, mask)
        else:
            out += bytes(36)
    return out


# ---- flash sectors as the board keeps them ----------------------------------

def flash_bytes(state_dir, sectors):
    out = b""
    for s in sectors:
        path = os.path.join(state_dir, "flash", "sector-%02d.bin" % s)
        out += open(path, "rb").read() if os.path.exists(path) else b"\xff" * SECTOR
    return out


def write_sector(state_dir, sector, data):
    os.makedirs(os.path.join(state_dir, "flash"), exist_ok=True)
    with open(os.path.join(state_dir, "flash", "sector-%02d.bin" % sector), "wb") as f:
        f.write(data.ljust(SECTOR, b"\xff"))


def mlog_records(region):
    """(sequence, level, module, text) of an MLOG ring, oldest first."""
    if region[:4] != b"MLOG":
        return []
    size = struct.unpack_from("<I", region, 4)[0]
    data = region[8:8 + size]

    def walk(pos, seq):
        recs = []
        while True:
            word = struct.unpack_from("<I", data, pos)[0]
            if word == seq:
                end = data.index(b"\0", pos + 13)
                _, level, module, _ = struct.unpack_from("<IBII", data, pos)
                recs.append((seq, level, module, data[pos + 13:end].decode("latin-1")))
                seq += 1
                pos = end + 1
                continue
            return recs, pos, word, seq

    newest, trailer, word, seq = walk(0, struct.unpack_from("<I", data, 0)[0])
    assert word == (~seq & 0xFFFFFFFF), "trailer"
    oldest = struct.unpack_from("<I", data, trailer + 4)[0]
    if oldest == 0:
        return newest
    older, _, word, _ = walk(oldest, struct.unpack_from("<I", data, oldest)[0])
    return older + newest


def wait_flash_log(state_dir, predicate, timeout=20):
    return wait_until(lambda: mlog_records(flash_bytes(state_dir, FLASHLOG_SECTORS)), predicate, timeout, 0.25,
                      "flash log")


def boot_events(recs):
    return [r for r in recs if r[3].startswith(BOOT_EVENT)]


def first_boot(switch_factory, state_dir):
    """Boots once on the fresh state directory and answers its NVRAM."""
    switch_factory().stop()
    return read_nvram(state_dir)


# ---- tests ---------------------------------------------------------------------

def test_boot_event_on_console_and_in_flash_log_across_restart(switch_factory, state_dir):
    nv = first_boot(switch_factory, state_dir)
    nv.update(conslogger="0xff", flashlogger="0xff")
    write_nvram(state_dir, nv)

    sw = switch_factory(boot=False)
    sw.wait_for(BOOT_LINE)
    before = wait_flash_log(state_dir, lambda r: len(boot_events(r)) == 1)
    assert boot_events(before)[0][1:3] == (2, 34), "level INFO, module SISTEMA"
    sw.stop()

    sw = switch_factory(boot=False)
    sw.wait_for(BOOT_LINE)
    after = wait_flash_log(state_dir, lambda r: len(boot_events(r)) == 2)
    assert after[:len(before)] == before, "entries written before the restart are kept"
    seqs = [r[0] for r in after]
    assert seqs == list(range(seqs[0], seqs[0] + len(seqs))), "numbering goes on"
    assert boot_events(after)[1][0] > boot_events(after)[0][0]


def test_syslog_server_receives_events_of_switchd(switch_factory, state_dir):
    nv = first_boot(switch_factory, state_dir)
    assert binary_item_text(1, b"\x01") == "#10g0" and binary_item_text(1, b"") == "#10M"
    rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rx.bind(("127.0.0.1", 0))
    rx.settimeout(1.0)
    port = rx.getsockname()[1]
    nv["servlogger"] = binary_item_text(1, servlogger_record([("lab", "127.0.0.1", port, 1, 0xFF)]))
    write_nvram(state_dir, nv)

    switch_factory()
    got = []
    deadline = time.time() + 20
    want = "<14>INFO - SISTEMA: " + BOOT_EVENT + "\n"
    while want not in got:
        assert time.time() < deadline, got
        try:
            got.append(rx.recv(4096).decode("latin-1"))
        except socket.timeout:
            pass
    rx.close()
    assert all(re.match(r"<\d+>(ERROR|WARNING|INFO|DEBUG|LOCAL[1-4]) - [^:]*: ", d) for d in got), got


def ramfs_image(files):
    body = b""
    for path, data in files.items():
        p = path.encode()
        body += struct.pack("<BBHI", 1, 0, len(p), len(data)) + p + data
    used = 32 + len(body)
    head = b"RFSI" + struct.pack("<IIII", used, len(files), 0x8BA60E35, 0) + bytes(12)
    crc = zlib.crc32(head + body)
    return head[:16] + struct.pack("<I", crc) + head[20:] + body


def test_ramfs_image_restored_at_start_and_flash_log_kept_off_it(switch_factory, state_dir):
    nv = first_boot(switch_factory, state_dir)
    pem = b"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
    # The SSH host key the first start made: with it in the image nothing
    # needs writing back at the next start.
    with open(os.path.join(state_dir, "ramfs", "ssh_host_rsa_key"), "rb") as f:
        image = ramfs_image({"https.pem": pem, "ssh_host_rsa_key": f.read()})
    write_sector(state_dir, RAMFS_SECTORS[0], image)
    # A flash log pointed over the RAM filesystem image is refused.
    nv.update(conslogger="0xff", flashlogger="0xff", flashlog_address="0xbc040000", flashlog_sectors="2")
    write_nvram(state_dir, nv)

    sw = switch_factory(boot=False)
    sw.wait_for(r"flashlog: region 0xbc040000 \(131072 bytes\) is not whole free flash sectors; no flash log")
    sw.wait_for(BOOT_LINE)
    with open(os.path.join(state_dir, "ramfs", "https.pem"), "rb") as f:
        assert f.read() == pem
    time.sleep(6)  # longer than the flash log's quiet time
    assert flash_bytes(state_dir, RAMFS_SECTORS[:1])[:len(image)] == image
    sw.stop()

    # A damaged image is not loaded: "/" starts empty.
    write_sector(state_dir, RAMFS_SECTORS[0], image[:-1] + bytes([image[-1] ^ 1]))
    sw = switch_factory(boot=False)
    sw.wait_for(r"ramfs: the flash image is damaged")
    sw.wait_for(BOOT_LINE)
    # Only a new SSH host key may have come since.
    assert set(os.listdir(os.path.join(state_dir, "ramfs"))) <= {"ssh_host_rsa_key"}


def repeat_window_us():
    """The window of the folding of repeated lines, as the code keeps it."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../core/log/log_repeat.h")) as f:
        return int(re.search(r"kLogRepeatWindowUs = ([\d']+);", f.read()).group(1).replace("'", ""))


def folded_count(lines, text):
    """(lines showing text, events that lines stand for): each shown line is
    one event, each "last message repeated N times" after it N more."""
    shown, events, after_text = 0, 0, False
    for line in lines:
        m = re.search(r"last message repeated (\d+) times", line)
        if m and after_text:
            events += int(m.group(1))
        elif text in line:
            shown += 1
            events += 1
            after_text = True
        else:
            after_text = False
    return shown, events


@pytest.mark.long
def test_a_flood_of_one_event_is_folded_on_console_and_syslog_and_kept_in_ram(switch_factory, state_dir):
    """Every page request is a DEBUG event. A flood of requests for one page
    reaches the console and a syslog server as a few lines with a count of
    the repeats; the RAM log keeps each event."""
    from test_web_login import Browser, web_base  # it imports this module
    nv = first_boot(switch_factory, state_dir)
    rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rx.bind(("127.0.0.1", 0))
    rx.settimeout(1.0)
    nv.update(conslogger="0xff", ramlogger="0xff")
    nv["servlogger"] = binary_item_text(1, servlogger_record([("lab", "127.0.0.1", rx.getsockname()[1], 1, 0xFF)]))
    write_nvram(state_dir, nv)

    sw = switch_factory()
    b = Browser(web_base(sw))
    assert b.login()[0].endswith("302 Found")
    flood = 200
    began = time.monotonic()
    for _ in range(flood):
        b.request("/loggers.htm")
    # A line shown opens a window in which its repeats are only counted: a
    # flood that lasts longer than a window (a busy machine) shows one more
    # line per window it spans.
    most = 3 + int((time.monotonic() - began) * 1e6 // repeat_window_us())
    # Another event ends the run.
    b.request("/system.htm")
    text = "HTTPD: Pagina loggers.htm acessado de 127.0.0.1"
    sw.wait_for("HTTPD: Pagina system.htm acessado de 127.0.0.1")
    console = sw.console.before.splitlines()
    shown, events = folded_count(console, text)
    assert events == flood and 1 <= shown <= most, (shown, events, most)

    datagrams = []
    while not any("Pagina system.htm" in d for d in datagrams):
        try:
            datagrams.append(rx.recv(4096).decode("latin-1"))
        except socket.timeout:
            pytest.fail("no datagram of the last request: %r" % datagrams[-5:])
    rx.close()
    shown, events = folded_count(datagrams, text.replace("HTTPD:", "- HTTPD:"))
    assert events == flood and 1 <= shown <= most, (shown, events, most)
    assert "<15>DEBUG - HTTPD: last message repeated" in "".join(datagrams)

    status, _, body = b.request("/logresult.cgi", "cat=43&mask=15&target=0")
    assert status.endswith("200 OK")
    assert body.count("Pagina loggers.htm acessado de 127.0.0.1") == flood
    b.close()
