"""The configuration pages with curl: the download of switch.cfg, the
restore by upload, the factory-reset and reboot pages."""

import os
import subprocess
import tempfile
import time

import pytest

from conftest import nvram_path, read_nvram, wait_until
from test_transfer import configure, enter_privileged, running_config
from test_web_login import Browser, web_base

BAD_FORMAT = "Formato inv\xe1lido ou vers\xe3o n\xe3o confere!"


@pytest.fixture
def web(switch_factory):
    sw = switch_factory()
    enter_privileged(sw)
    b = Browser(web_base(sw))
    status, _, _ = b.login()
    assert status.endswith("302 Found")
    yield sw, b
    b.close()


def upload(b, path, content, field="config"):
    """Posts content as the file of a multipart form; (status, body)."""
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(content)
        name = f.name
    try:
        # From the browser's host (lab mode) or its loopback address.
        where = ["ip", "netns", "exec", b.netns] if b.netns else []
        source = [] if b.netns else ["--interface", "127.0.0.1"]
        out = subprocess.run([*where, "curl", "-s", "-i", "--max-time", "60", *source, "-b", b.jar, "-c", b.jar,
                              "-F", f"{field}=@{name};filename=x.cfg", b.base + path],
                             capture_output=True, timeout=90)
    finally:
        os.unlink(name)
    head, _, body = out.stdout.decode("latin-1").partition("\r\n\r\n")
    return head.split("\r\n", 1)[0], body


def nvram_bytes(sw):
    with open(nvram_path(sw.state_dir), "rb") as f:
        return f.read()


def test_download_equals_running_config(web):
    sw, b = web
    configure(sw, "log logging-target memory enable log-level debug")
    status, head, body = b.request("/switch.cfg")
    assert status.endswith("200 OK"), status
    assert "kt4780vx.cfg" in head and "attachment" in head.lower(), head
    length = [l for l in head.split("\r\n") if l.lower().startswith("content-length:")]
    assert length and int(length[0].split(":")[1]) == len(body.encode("latin-1")), head
    shown = running_config(sw)
    assert "memory enable log-level debug" in shown
    assert body.replace("\r\n", "\n") + "\n" == shown


def test_restore_by_upload_applies_and_survives_restart(web, switch_factory):
    sw, b = web
    _, _, backup = b.request("/switch.cfg")
    assert "log logging-target memory enable log-level debug" not in backup
    changed = backup.replace("\r\n", "\n").rstrip("!\n") + "\n!\nlog logging-target memory enable log-level debug\n!\n"
    status, body = upload(b, "/restore.cgi", changed.encode("latin-1"))
    assert status.endswith("200 OK") and BAD_FORMAT not in body, body
    wait_until(lambda: running_config(sw), lambda t: "memory enable log-level debug" in t, 15, 0.5,
               "the uploaded configuration")
    _, _, after = b.request("/switch.cfg")
    assert "log logging-target memory enable log-level debug" in after
    # The switch saves once the whole text is applied.
    wait_until(lambda: read_nvram(sw.state_dir).get("ramlogger"), lambda v: v == "0xf", 30, 0.3,
               "the restored RAM log mask saved")
    sw.stop()
    sw2 = switch_factory()
    enter_privileged(sw2)
    assert "log logging-target memory enable log-level debug" in running_config(sw2)


def test_refused_uploads_change_nothing(web):
    sw, b = web
    time.sleep(1)
    shown = running_config(sw)
    before = nvram_bytes(sw)
    _, _, good = b.request("/switch.cfg")
    cases = [
        (b"", BAD_FORMAT),                          # 0 bytes
        (b"!\n" * (1048576 // 2 + 1), "Arquivo maior que 1048576 bytes"),  # over 1 MB: said so
        (good.encode("latin-1")[:40] + b"\0" + good.encode("latin-1")[40:], BAD_FORMAT),  # a NUL inside
    ]
    for content, text in cases:
        status, body = upload(b, "/restore.cgi", content)
        assert text in body, (len(content), status, body[:300])
    # A text with a refused line is put back as a whole.
    status, body = upload(b, "/restore.cgi", (good + "\nno such command\n").encode("latin-1"))
    sw.wait_for(r"line\(s\) refused, settings kept", timeout=60)
    assert running_config(sw) == shown
    assert nvram_bytes(sw) == before


def test_restored_and_reset_forms(web):
    sw, b = web
    configure(sw, "log logging-target memory enable log-level debug")
    sw.command("save", prompt="Switch# ")
    time.sleep(1)
    before = nvram_bytes(sw)
    # A value outside the choices and a wrong count of variables do nothing.
    status, _, body = b.request("/restored.cgi", "val=4")
    assert status.endswith("200 OK") and "Reiniciar" in body
    status, _, body = b.request("/restored.cgi", "val=3&x=1")
    assert status.endswith("200 OK") and "<h1>" in body and "Reiniciar" not in body
    status, _, _ = b.request("/reset.cgi", "confirm=no")
    status, _, _ = b.request("/restart.cgi", "confirm=yess")
    time.sleep(3)
    assert sw.console.isalive()
    assert "memory enable log-level debug" in running_config(sw)
    assert nvram_bytes(sw) == before
    status, _, body = b.request("/reset.htm")
    assert 'name="ssl" value="0"' in body
    # Factory defaults except the address: the memory sink goes, no reboot in HTTP mode.
    b.request("/restored.cgi", "val=2")
    wait_until(lambda: running_config(sw), lambda t: "memory enable log-level debug" not in t, 15, 0.5,
               "the factory defaults")
    # ... and they are saved: NVRAM no longer holds the memory sink.
    wait_until(lambda: nvram_bytes(sw), lambda n: n != before, 15, 0.5, "the defaults saved")
    time.sleep(2)
    assert sw.console.isalive()


# The copy page reaches restart.cgi by a link; reset.htm posts its form.
@pytest.mark.parametrize("path,form", [("/restart.cgi?confirm=yes", None), ("/reset.cgi", "confirm=yes")])
def test_restart_reboots(web, path, form):
    sw, b = web
    status, _, _ = b.request(path, form)
    assert status.endswith("200 OK"), status
    assert sw.exit_code(timeout=20) == 3
