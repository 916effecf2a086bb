"""What a restore reads and prints, on its three ways in (the restore page's
upload, the web TFTP page and "copy tftp"): a backup saved with a UTF-8
byte-order mark is taken; a refused line's control characters (C0, DEL and
C1, which terminals take as CSI, OSC, ST, NEL) reach no console, event log
or page, while Latin-1 letters do; an empty file and one too large are
refused with the same words for the same fault on every way, and change
nothing."""

import re

import pytest

from conftest import FACTORY_ADDRESS, read_nvram, wait_until
from test_transfer import HOST, PRIV, factory_lab_switch, tftpd, write_file  # noqa: F401 (fixture)
from test_web_config import upload
from test_web_login import Browser

BOM = b"\xef\xbb\xbf"
# ESC, BEL, CSI (clear screen), OSC ... ST, NEL, DEL, and Latin-1 letters.
CRAFTED = b"z\x1b[2J\x07\x9b2J\x9d0;owned\x9c\x85\x7f\xe7\xe3o"
CONTROL = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]")
TOO_LARGE_PAGE = "Arquivo maior que 1048576 bytes"
TOO_LARGE_CLI = "The file is larger than 1048576 bytes, settings kept"
INVALID_PAGE = "Formato inv\xe1lido ou vers\xe3o n\xe3o confere!"
INVALID_CLI = "Invalid configuration file, settings kept"


@pytest.fixture
def lab(lab_switch, hosts, tftpd):  # noqa: F811
    h = hosts("rf")
    sw = factory_lab_switch(lab_switch, h)
    root = tftpd(h, HOST)
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=h.ns)
    wait_until(lambda: b.login()[0], lambda s: s.endswith("302 Found"), 60, 0.5, "the web login")
    yield sw, b, root
    b.close()


def memory_log(sw):
    """Every event the RAM log keeps, as "show logging memory-log" pages it."""
    sw.console.send("show logging memory-log\r")
    log = ""
    while sw.console.expect([r"--- More <space> --\s+or \(q\)uit ---", re.escape(PRIV)], timeout=30) == 0:
        log += sw.console.before
        sw.console.send(" ")
    return log + sw.console.before


def outcome(b):
    page = b.request("/admin_saveconf_k37.htm")[2]
    return None if "Em andamento" in page else page


def by_page(sw, b, root, name, data):
    status, body = upload(b, "/restore.cgi", data)
    # A body larger than the page takes is answered 413, with the page's words.
    assert status.endswith("200 OK") or status.endswith("413 Request Entity Too Large"), status
    return body


def by_tftp_page(sw, b, root, name, data):
    write_file(root, name, data)
    status, _, body = b.request("/tftprestore.cgi", f"ipaddr1={HOST}&srcfile={name}")
    assert status.endswith("200 OK"), status
    return body


def by_copy(sw, b, root, name, data):
    write_file(root, name, data)
    return sw.command(f"copy tftp {HOST} file {name} nvram_config", prompt=PRIV, timeout=120)


WAYS = [by_page, by_tftp_page, by_copy]


def test_a_backup_with_a_byte_order_mark_is_taken_on_every_way(lab):
    sw, b, root = lab
    status, _, backup = b.request("/switch.cfg")
    assert status.endswith("200 OK")
    for i, way in enumerate(WAYS):
        text = backup.replace("\r\n", "\n") + f"network sysinfo sysname bom{i}\n"
        way(sw, b, root, f"bom{i}.cfg", BOM + text.encode("latin-1"))
        wait_until(lambda: read_nvram(sw.state_dir).get("sysname"), lambda v, n=f"bom{i}": v == n, 60, 0.5,
                   f"the text with a mark taken ({way.__name__})")


def test_a_refused_line_shows_no_control_character_anywhere(lab):
    sw, b, root = lab
    for i, way in enumerate(WAYS):
        way(sw, b, root, f"ctl{i}.cfg", b"!\nssh enable\n" + CRAFTED + b"\n")
        m = sw.wait_for(r"1 line\(s\) refused, settings kept \(line 3: ([^\r\n]*)\)", timeout=60)
        named = m.group(1)
        assert not CONTROL.search(named) and named.endswith("\xe7\xe3o"), repr(named)
        page = wait_until(lambda: outcome(b), lambda p: p is not None, 60, 0.5, "the restore's outcome")
        shown = re.search(r"a primeira na linha 3: ([^(]*) \(", page)
        assert shown and not CONTROL.search(shown.group(1)), page[-600:]
    for path in ("/logview.htm?target=0&page=1", "/logview.htm?target=1&page=1"):
        status, _, body = b.request(path)
        assert status.endswith("200 OK") and "Restore settings" in body and not CONTROL.search(body), path
    log = memory_log(sw)
    assert "Restore settings" in log and not CONTROL.search(log), repr(log[-400:])


def test_an_empty_or_too_large_file_has_the_same_words_on_every_way(lab):
    sw, b, root = lab
    before = read_nvram(sw.state_dir)
    large = b"!\n" + b"network sysinfo sysname big\n" * 200000  # 5.6 MB
    for data, page_words, cli_words in ((large, TOO_LARGE_PAGE, TOO_LARGE_CLI), (b"", INVALID_PAGE, INVALID_CLI)):
        for way in WAYS:
            said = way(sw, b, root, "f.cfg", data)
            want = cli_words if way is by_copy else page_words
            assert want in said, (way.__name__, len(data), said[-600:])
    # The event log says each the same way (the console folds repeats).
    log = memory_log(sw)
    for logged in ("file is larger than 1048576 bytes, settings kept", "file is empty, settings kept"):
        assert log.count(f"Restore settings: {logged}") == len(WAYS), (logged, log)
    assert read_nvram(sw.state_dir) == before
