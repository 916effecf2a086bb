"""Logins to the web pages with curl and a cookie jar: the pages served
without a session, the login through the local account, the session cookie
and its end at logout or at a password change, the management access list,
requests from other sites, and logins through TACACS+ and RADIUS."""

import os
import re
import shutil
import subprocess
import tempfile

import pexpect
import pytest

from conftest import FACTORY_ADDRESS, SHELL_PROMPT, read_nvram, wait_ping, wait_until, write_nvram
from tacacs_server import TacacsServer
from test_dot1x import freeradius, wired_net  # noqa: F401 (fixture)
from test_ssh import configure
from test_telnet import telnet_login

TOKEN = re.compile(r"^Set-Cookie: Switch=([0-9a-f]{32}); HttpOnly; SameSite=Strict; path=/\r?$", re.M)
DROPPED = "Set-Cookie: Switch=INVALID; expires=Tue, 15-Jan-1980 10:10:10 GMT"


class Browser:
    """curl with a cookie jar of its own, from one client address, to the
    switch's web port (host mode) or from inside a test host's namespace
    (lab mode)."""

    def __init__(self, base, source="127.0.0.1", netns=None):
        assert shutil.which("curl"), "curl is missing (scripts/deps.sh test installs it)"
        self.base = base
        self.source = source
        self.netns = netns
        self.dir = tempfile.mkdtemp(prefix="webjar-")
        self.jar = os.path.join(self.dir, "jar")

    def request(self, path, data=None, headers=(), jar=True):
        # The switch's own self-signed certificate is taken as it is.
        argv = ["curl", "-sS", "-i", "-k", "--max-time", "60"]
        if self.netns:
            argv = ["ip", "netns", "exec", self.netns] + argv
        else:
            argv += ["--interface", self.source]
        if jar:
            argv += ["-b", self.jar, "-c", self.jar]
        for h in headers:
            argv += ["-H", h]
        if data is not None:
            argv += ["--data-raw", data]
        argv.append(self.base + path)
        out = subprocess.run(argv, capture_output=True, timeout=90)
        # Why curl got no answer, when it got none.
        self.error = (out.returncode, out.stderr.decode("latin-1").strip())
        text = out.stdout.decode("latin-1")
        head, _, body = text.partition("\r\n\r\n")
        status = head.split("\r\n", 1)[0]
        return status, head, body

    def login(self, user="admin", password="", rtime="3594000000.5", headers=()):
        return self.request("/login.cgi", f"username={user}&password={password}&rtime={rtime}", headers)

    def logged_in(self):
        status, _, _ = self.request("/system.htm")
        return status.endswith("200 OK")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


@pytest.fixture
def browsers():
    made = []

    def make(base, source="127.0.0.1", netns=None):
        b = Browser(base, source, netns)
        made.append(b)
        return b

    yield make
    for b in made:
        b.close()


def web_base(sw):
    return f"http://127.0.0.1:{80 + sw.port_offset}"


def logged_in(sw):
    """A Browser already logged in to the switch's web port."""
    b = Browser(web_base(sw))
    status, _, _ = b.login()
    assert status.endswith("302 Found"), status
    return b


def page(b, path, data=None):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, status)
    return body


def field(body, name):
    m = re.search(r'name="%s"[^>]*value="([^"]*)"' % name, body)
    return m.group(1) if m else None


def test_login_session_and_logout(switch_factory, browsers):
    sw = switch_factory()
    b = browsers(web_base(sw))

    # The frameset and the login form need no session.
    for path in ("/", "/login_win.htm"):
        status, _, body = b.request(path)
        assert status.endswith("200 OK"), (path, status)
        assert body
    status, head, _ = b.request("/system.htm")
    assert status.endswith("302 Found")
    assert re.search(r"^Location: http://127\.0\.0\.1:\d+/login_nb_timeout\.htm\r?$", head, re.M), head

    status, head, body = b.login(password="wrong")
    assert "Usu\xe1rio ou senha incorretos!" in body
    assert "\r\nCache-Control: no-cache\r\n" in head and "Set-Cookie: Switch=" not in head, head
    assert not b.logged_in()

    status, head, _ = b.login()
    assert status.endswith("302 Found")
    assert re.search(r"^Location: http://127\.0\.0\.1:\d+/login_in\.htm\r?$", head, re.M), head
    token = TOKEN.search(head)
    assert token, head
    assert "Set-Cookie: WSSHID=" in head
    status, head, body = b.request("/system.htm")
    assert status.endswith("200 OK") and "Informa" in body
    assert f"Set-Cookie: Switch={token.group(1)};" in head

    # The cookie from another address is no session.
    thief = browsers(web_base(sw), source="127.0.0.2")
    status, _, _ = thief.request("/system.htm", headers=[f"Cookie: Switch={token.group(1)}"], jar=False)
    assert status.endswith("302 Found")

    status, head, _ = b.request("/logout.cgi")
    assert DROPPED in head
    assert not b.logged_in()


def test_https_mode_cookie_is_secure(switch_factory, state_dir, browsers):
    first = switch_factory()
    first.stop()
    nv = read_nvram(state_dir)
    nv["httpd"] = "3"  # served, over HTTPS
    write_nvram(state_dir, nv)
    sw = switch_factory()
    tls = 443 + sw.port_offset
    b = browsers(f"https://127.0.0.1:{tls}")
    wait_until(lambda: b.request("/login_win.htm")[0], lambda s: s.endswith("200 OK"), timeout=60,
               what="the TLS port")
    status, head, _ = b.login()
    assert status.endswith("302 Found")
    assert f"Location: https://127.0.0.1:{tls}/login_in.htm" in head, head
    assert re.search(r"^Set-Cookie: Switch=[0-9a-f]{32}; HttpOnly; SameSite=Strict; Secure; path=/\r?$", head,
                     re.M), head
    assert b.logged_in()
    # The plain port only sends browsers to HTTPS.
    status, head, _ = browsers(web_base(sw)).request("/")
    assert status.endswith("302 Found") and f"Location: https://127.0.0.1:{tls}/" in head, head


def test_password_change_ends_every_session(switch_factory, browsers):
    sw = switch_factory()
    first = browsers(web_base(sw))
    second = browsers(web_base(sw), source="127.0.0.2")
    for b in (first, second):
        assert b.login()[0].endswith("302 Found")
        assert b.logged_in()

    _, _, body = first.request("/password.cgi", "old=bad&new=Web-pw-1&cfm=Web-pw-1")
    assert "Senha antiga incorreta!" in body
    assert second.logged_in()

    status, head, _ = first.request("/password.cgi", "old=&new=Web-pw-1&cfm=Web-pw-1")
    assert status.endswith("200 OK")
    assert DROPPED in head
    assert not first.logged_in()
    assert not second.logged_in()
    assert "Usu\xe1rio ou senha incorretos!" in first.login()[2]
    assert first.login(password="Web-pw-1")[0].endswith("302 Found")
    assert first.logged_in()

    # The new password is the account's everywhere.
    t = telnet_login(sw, password="Web-pw-1")
    t.expect_exact(SHELL_PROMPT)
    t.send("logout\r")
    t.expect(pexpect.EOF)


def test_access_list_and_other_sites(switch_factory, browsers):
    sw = switch_factory()
    sw.login()
    outs = configure(sw, "mgmt-accesslist ipaddr 127.0.0.3", "mgmt-accesslist enable")
    assert not any("Warning" in o for o in outs), outs
    # An unlisted address is closed at accept, before it takes a slot.
    outsider = browsers(web_base(sw))
    assert outsider.login()[0] == ""
    assert not outsider.logged_in()
    listed = browsers(web_base(sw), source="127.0.0.3")
    assert listed.login()[0].endswith("302 Found")
    assert listed.logged_in()

    # A form posted from another site's page changes nothing.
    _, _, body = listed.request("/password.cgi", "old=&new=x&cfm=x", headers=["Origin: http://evil.example"])
    assert "recusada" in body
    assert browsers(web_base(sw), source="127.0.0.3").login()[0].endswith("302 Found")
    # Nor does a login form on another site.
    _, head, body = browsers(web_base(sw), source="127.0.0.3").login(headers=["Referer: http://evil.example/x"])
    assert "recusada" in body and "Set-Cookie: Switch=" not in head


def test_posted_forms_refuse_get_and_change_nothing(switch_factory, browsers):
    """A form the pages post, sent as a GET with a query (a link, an address
    typed or planted elsewhere), is refused and changes nothing; a login by
    GET opens no session; what the pages fetch by GET keeps working."""
    sw = switch_factory()
    b = logged_in(sw)
    before = read_nvram(sw.state_dir)["aging"]
    status, head, body = b.request("/aging.cgi?aging_en=1&aging_time=144")
    assert status.endswith("405 Method Not Allowed"), status
    assert "\r\nAllow: POST\r\n" in head + "\r\n" and "Content-Type: text/html; charset=ISO-8859-1" in head
    assert "POST" in body and "Tentar Novamente" in body
    assert 'value="300"' in page(b, "/aging.htm") and read_nvram(sw.state_dir)["aging"] == before
    # The same form posted works.
    assert 'value="144"' in page(b, "/aging.cgi", "aging_en=1&aging_time=144")
    assert 'value="144"' in page(b, "/aging.htm") and read_nvram(sw.state_dir)["aging"] != before

    status, head, _ = browsers(web_base(sw)).request("/login.cgi?username=admin&password=&rtime=3594000000.5")
    assert status.endswith("405 Method Not Allowed") and "Set-Cookie: Switch=" not in head, (status, head)

    # Links and scripts of the pages keep their GET.
    for path in ("/l2dump.cgi", "/showvlan.cgi?id=1", "/panel.cgi", "/counters.cgi?port=1"):
        assert b.request(path)[0].endswith("200 OK"), path


def test_web_login_through_tacacs(switch_factory, browsers):
    key, password = "k3y-web", "tac-web-1"
    srv = TacacsServer(key, "admin", password)
    try:
        sw = switch_factory()
        sw.login()
        outs = configure(sw, f"tacplus add server 127.0.0.1 priority 1 key {key} port {srv.port} timeout 5")
        assert not any("WARNING" in o for o in outs), outs
        b = browsers(web_base(sw))
        assert b.login()[0].endswith("302 Found")
        # TACACS+ only, chosen on the login-method page.
        status, _, body = b.request("/loginauth_sta.cgi", "auth_type=1")
        assert status.endswith("200 OK"), body
        status, _, body = b.request("/loginauth.htm")
        assert status.endswith("200 OK")

        other = browsers(web_base(sw), source="127.0.0.2")
        assert "Usu\xe1rio ou senha incorretos!" in other.login(password="")[2]
        assert "Usu\xe1rio ou senha incorretos!" in other.login(password="wrong")[2]
        assert other.login(password=password)[0].endswith("302 Found")
        assert other.logged_in()
        assert [(u, ok) for u, ok, _ in srv.logins][-2:] == [("admin", False), ("admin", True)], srv.logins
        assert key not in sw.stderr_text()
    finally:
        srv.stop()


def test_web_login_through_freeradius(lab_switch, hosts, browsers, freeradius):
    """RADIUS then local: freeradius behind port 1 decides while it answers."""
    sw, srv, _supp, _peer = wired_net(lab_switch, hosts)
    log = freeradius(srv, {"admin": "rad-web-1"})
    sw.login()
    outs = configure(sw, "auth-type authlocalandradius")
    assert not any("WARNING" in o for o in outs), outs
    wait_ping(srv, FACTORY_ADDRESS)
    b = browsers(f"http://{FACTORY_ADDRESS}", netns=srv.ns)
    assert "Usu\xe1rio ou senha incorretos!" in b.login(password="wrong")[2]
    status, head, _ = b.login(password="rad-web-1")
    assert status.endswith("302 Found"), head
    assert b.logged_in()
    text = open(log).read()
    assert "Sent Access-Accept" in text and "Sent Access-Reject" in text, text[-3000:]
    assert "rad-web-1" not in sw.stderr_text()
