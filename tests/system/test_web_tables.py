"""The compiled URL tables through the real switchd on the plain HTTP port:
the frameset, assets found through a directory and in capitals, internal
rows refused, the UPnP descriptions served in the plain mode too, and the
login rule of the rows (login pages public, settings pages need a login)."""

import socket
import time

import pytest

from conftest import wait_until


def get(port, url, timeout=5):
    """The raw reply to a GET of url (b"" when closed without a reply)."""
    deadline = time.time() + 30
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
            break
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.2)
    with s:
        s.sendall(f"GET {url} HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n".encode())
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            data += chunk
    return data


def status(reply):
    return reply.split(b"\r\n", 1)[0].decode("latin-1")


@pytest.fixture
def port(switch_factory):
    sw = switch_factory()
    p = 80 + sw.port_offset
    wait_until(lambda: status(get(p, "/left.css")) == "HTTP/1.0 200 OK", what="the web server")
    return p


def body(reply):
    return reply.partition(b"\r\n\r\n")[2]


def test_frameset_assets_and_refused_rows(port):
    root = get(port, "/")
    assert status(root) == "HTTP/1.0 200 OK"
    assert b"<frameset" in body(root).lower()
    # A directory in the link and capitals find the row.
    css = get(port, "/css/QM5931_NEWLINK.CSS")
    assert status(css) == "HTTP/1.0 200 OK"
    assert body(css) == body(get(port, "/qm5931_newlink.css"))
    gif = get(port, "/img/sw_up_link.gif")
    assert status(gif) == "HTTP/1.0 200 OK"
    assert body(gif).startswith(b"GIF8")
    # Internal rows and unknown names: closed without a reply.
    for url in ["/redirect.htm", "/errormsg.htm", "/no-such-page.htm", "/login.htm"]:
        assert get(port, url) == b"", url


def test_upnp_descriptions_on_the_plain_port(port):
    for url in ["/l2devicedesc.xml", "/swcontrolSCPD.xml"]:
        reply = get(port, url)
        assert status(reply) == "HTTP/1.0 200 OK", url
        assert b"urn:schemas-upnp-org:" in body(reply), url


def test_login_rule_of_rows(port):
    cases = [
        ("/login_win.htm", True),
        ("/login_nb_timeout.htm", True),
        ("/index.htm", False),
        ("/system.htm", False),
        ("/tacplus.htm", False),  # settings pages need a login
        ("/ssh.htm", False),
        ("/mstp_vlan.htm", False),
    ]
    for url, public in cases:
        reply = get(port, url)
        if public:
            assert status(reply) == "HTTP/1.0 200 OK", url
            continue
        assert status(reply) == "HTTP/1.0 302 Found", url
        location = [l for l in reply.split(b"\r\n") if l.lower().startswith(b"location:")]
        assert location and location[0].endswith(b"login_nb_timeout.htm"), url
