"""The firmware upgrade pages with curl: uploads of good and bad images
against the flash, the one upgrade lock shared with the command line, and
the status pages."""

import os
import re
import subprocess
import tempfile
import threading
import time

from test_transfer import PRIV, firmware_image, flash_bytes
from test_web_config import web  # noqa: F401 (fixture: a switch and a logged-in client)

INVALID = "Imagem de firmware inv\xe1lida ou inexistente!"
BUSY = "Uma atualiza\xe7\xe3o j\xe1 foi iniciada (por outro usu\xe1rio)!"


def image_area(sw):
    """The flash sectors an upgrade may write (the event log lives below)."""
    return {k: v for k, v in flash_bytes(sw.state_dir).items() if int(k.split("-")[1].split(".")[0]) >= 3}


def upload(b, content, rate=None):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(content)
        name = f.name
    argv = ["curl", "-s", "-i", "--max-time", "120", "--interface", "127.0.0.1", "-b", b.jar, "-c", b.jar,
            "-F", f"firmware=@{name};filename=fw.bin", b.base + "/fupgrade.cgi"]
    if rate:
        argv[1:1] = ["--limit-rate", rate]
    try:
        out = subprocess.run(argv, capture_output=True, timeout=150)
    finally:
        os.unlink(name)
    head, _, body = out.stdout.decode("latin-1").partition("\r\n\r\n")
    return head.split("\r\n", 1)[0], body


def big_image(text=b"switchd firmware 9.9.9\n", size=200000):
    # Incompressible content, so that the image is longer than a sector.
    return firmware_image(text + os.urandom(size))


def test_bad_images_leave_the_flash_alone(web):
    sw, b = web
    good = big_image()
    before = image_area(sw)
    half = len(good) // 2
    cases = [
        ("empty", b""),
        ("ten megabytes", good + os.urandom(10 * 1024 * 1024)),
        ("wrong vendor", good[:22] + b"Xstrel-k37" + good[32:]),
        ("wrong product", good[:10] + b"PQW-BCM5325" + good[21:]),
        ("truncated", good[:half]),
        ("lying size", firmware_image(os.urandom(200000), length_delta=1)),
        ("damaged body", good[:half] + bytes([good[half] ^ 1]) + good[half + 1:]),
    ]
    for what, data in cases:
        status, body = upload(b, data)
        assert INVALID in body or "Erro ao atualizar o firmware" in body, (what, status, body[:400])
        assert image_area(sw) == before, what
    _, _, page = b.request("/copystatus.htm")
    assert "falhou" in page
    # Nothing runs any more: the form is offered again, the progress reads 0 and 0.
    status, _, page = b.request("/fupgrade.htm")
    assert 'name="firmware"' in page
    _, _, page = b.request("/upgstatus.htm")
    assert re.search(r">0</span> / <span id=\"total\">0<", page), page


def test_good_upload_is_written(web):
    sw, b = web
    image = big_image()
    status, body = upload(b, image)
    assert status.endswith("200 OK") and "Finalizado." in body, body[:400]
    assert str(len(image)) in body
    flash = b"".join(flash_bytes(sw.state_dir).values())
    assert image in flash
    # The download sends the image as its header tells, from the flash.
    status, head, body = b.request("/firmware.bin")
    assert status.endswith("200 OK") and "firmware.bin" in head, head
    assert f"Content-Length: {len(image)}" in head, head
    assert body.encode("latin-1") == image


def test_second_upgrade_while_one_runs_is_refused(web):
    sw, b = web
    image = big_image(size=400000)
    before = image_area(sw)
    result = {}
    slow = threading.Thread(target=lambda: result.update(first=upload(b, image, rate="50K")))
    slow.start()
    try:
        time.sleep(2)
        _, _, page = b.request("/upgstatus.htm")
        assert not re.search(r">0</span> / <span id=\"total\">0<", page), page
        status, body = upload(b, big_image())
        assert BUSY in body, body[:400]
        _, _, page = b.request("/fupgrade.htm")
        assert BUSY in page
        out = sw.command("copy tftp 127.0.0.1 file x.bin system_image", prompt=PRIV)
        assert "An upgrade has been already started (by someone else)!" in out
        assert image_area(sw) == before
    finally:
        slow.join(timeout=150)
    assert "Finalizado." in result["first"][1]
    assert image in b"".join(flash_bytes(sw.state_dir).values())
