"""The web's TFTP pages against tftpd-hpa in a test host: configuration
backup and restore, and the firmware upgrade with good and bad images."""

import os
import re
import time

from conftest import FACTORY_ADDRESS, wait_until
from test_transfer import (HOST, PRIV, factory_lab_switch, firmware_image, flash_bytes, read_file, running_config,
                           tftpd, write_file)  # noqa: F401 (fixture)
from test_web_login import Browser

BAD_TARGET = "IP ou arquivo inv\xe1lido!"


def image_area(sw):
    """The flash sectors an upgrade may write (the event log lives below)."""
    return {k: v for k, v in flash_bytes(sw.state_dir).items() if int(k.split("-")[1].split(".")[0]) >= 3}


def web_login(h):
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=h.ns)
    status, _, _ = b.login()
    assert status.endswith("302 Found"), status
    return b


def test_configuration_backup_and_restore_by_tftp(lab_switch, hosts, tftpd):  # noqa: F811
    h = hosts("wc")
    sw = factory_lab_switch(lab_switch, h)
    root = tftpd(h, HOST)
    b = web_login(h)
    try:
        _, _, page = b.request("/admin_copystatus.htm")
        assert "Fail" in page
        _, _, page = b.request("/tftpbackup.cgi", f"ipaddr2={HOST}&dstfile2=web.cfg")
        assert "Finished" in page, page
        backup = read_file(root, "web.cfg").decode()
        assert backup.replace("\r\n", "\n") + "\n" == running_config(sw)

        changed = backup.replace("\r\n", "\n").rstrip("!\n") + "\n!\nlog logging-target memory enable log-level debug\n!\n"
        write_file(root, "changed.cfg", changed)
        _, _, page = b.request("/tftprestore.cgi", f"ipaddr1={HOST}&srcfile=changed.cfg")
        assert "Finished" in page, page
        wait_until(lambda: running_config(sw), lambda t: "memory enable log-level debug" in t, 15, 0.5,
                   "the restored configuration")

        # Bad forms and a missing file change nothing.
        shown = running_config(sw)
        for form in (f"ipaddr1={HOST}", f"ipaddr1=&srcfile=x.cfg", f"ipaddr1=10.0.0.256&srcfile=x.cfg",
                     f"ipaddr1={HOST}&srcfile=", f"ipaddr1={HOST}&srcfile=x.cfg&extra=1",
                     f"ipaddr1={HOST}&srcfile=" + "a" * 300):
            _, _, page = b.request("/tftprestore.cgi", form)
            assert BAD_TARGET in page, (form, page[:300])
        _, _, page = b.request("/tftprestore.cgi", f"ipaddr1={HOST}&srcfile=missing.cfg")
        assert "Erro interno do servidor" in page
        time.sleep(3)
        assert running_config(sw) == shown
    finally:
        b.close()


def test_firmware_upgrade_by_tftp(lab_switch, hosts, tftpd):  # noqa: F811
    h = hosts("wf")
    sw = factory_lab_switch(lab_switch, h)
    root = tftpd(h, HOST)
    b = web_login(h)
    try:
        # The page's two forms: the upgrade, and the backup that its script fills.
        _, _, page = b.request("/tftpupgrade_k37.htm")
        assert re.search(r'action="fup.cgi".*name="ipaddr1".*name="srcfile"', page, re.S), page
        assert re.search(r'action="fbackup.cgi">\s*<input type="hidden" name="ipaddr2"[^>]*>'
                         r'<input type="hidden" name="dstfile2"', page), page
        good = firmware_image(b"switchd firmware 9.9.9\n" + os.urandom(200000))
        half = len(good) // 2
        before = image_area(sw)
        cases = [
            ("empty.bin", b""),
            ("vendor.bin", good[:22] + b"Xstrel-k37" + good[32:]),
            ("truncated.bin", good[:half]),
            ("size.bin", firmware_image(os.urandom(200000), length_delta=1)),
            ("large.bin", good + os.urandom(10 * 1024 * 1024)),
        ]
        for name, data in cases:
            write_file(root, name, data)
            _, _, page = b.request("/fup.cgi", f"ipaddr1={HOST}&srcfile={name}")
            assert "falhou" in page, (name, page[:400])
            assert image_area(sw) == before, name
        _, _, page = b.request("/fup.cgi", f"ipaddr1={HOST}&srcfile=vendor.bin")
        assert "Invalid firmware image! Please double check!" in page
        _, _, page = b.request("/fup.cgi", "ipaddr1=1.2.3&srcfile=good.bin")
        assert BAD_TARGET in page

        write_file(root, "good.bin", good)
        _, _, page = b.request("/fup.cgi", f"ipaddr1={HOST}&srcfile=good.bin")
        assert "Finalizado." in page and str(len(good)) in page, page[:400]
        assert good in b"".join(flash_bytes(sw.state_dir).values())
        out = sw.command(f"copy system_image tftp {HOST} file back.bin", prompt=PRIV)
        assert read_file(root, "back.bin") == good, out
        _, _, page = b.request("/fbackup.cgi", f"ipaddr2={HOST}&dstfile2=webback.bin")
        assert "Finalizado." in page, page[:400]
        assert read_file(root, "webback.bin") == good
        _, _, page = b.request("/fbackup.cgi", f"ipaddr2={HOST}")
        assert BAD_TARGET in page
    finally:
        b.close()
