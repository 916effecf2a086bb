"""The 802.1X, RADIUS, TACACS+ and management access list pages with curl:
values shown equal the command line's, changes reach "show running-config"
and survive a restart, refused forms change nothing saved, keys and secrets
never appear in a page; with real peers, a port enabled on the page
authorises wpa_supplicant through freeradius, a TACACS+ server set on the
page serves a Telnet login, and the access list set on the page keeps
another host out without shutting out the operator."""

import re

import pexpect
import pytest
from selenium.webdriver.common.by import By

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, SHELL_PROMPT, ping, read_nvram, wait_ping, wait_until
from tacacs_server import TacacsServer
from test_dot1x import PEER, PEER_NET, SECRET, SUPP_NET, auth_mode, blocked, freeradius, supplicant  # noqa: F401
from test_login_servers import refused
from test_telnet import telnet_login
from test_vlan import TOP, configure, enter, running_config
from test_web_browser import browser, login, next_page, severe, to_frame  # noqa: F401 (fixture)
from test_web_login import Browser, web_base

PAGES = ["/dot1x.htm", "/dot1xstat.htm", "/radius.htm", "/tacplus.htm", "/tacadd.htm", "/ipaccesslist.htm"]
TAC_KEY = "tac-k3y-web"
ERR = "history.go(-1)"


def shown(text):
    for ch, ent in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;"), ("'", "&#39;")):
        text = text.replace(ch, ent)
    return text


def logged_in(sw, source="127.0.0.1"):
    b = Browser(web_base(sw), source)
    status, _, body = b.login()
    assert status.endswith("302 Found"), (status, body[-400:])
    return b


def get(b, path):
    status, _, body = b.request(path)
    assert status.endswith("200 OK"), (path, status)
    return body


def post(b, path, data):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, data, status)
    return body


def radius_fields(body):
    return [re.search(r'name="%s"[^>]*value="([^"]*)"' % n, body).group(1) for n in
            ("ip1", "ip2", "ip3", "ip4", "udp", "key")]


def tac_rows(body):
    """(address, priority, port, time-out) of each listed server."""
    return re.findall(r"<tr><td><a href=\"showtac\.cgi\?id=\d+\">\d+</a></td><td>([^<]*)</td><td>(\d+)</td>"
                      r"<td>(\d+)</td><td>(\d+)</td>", body)


def acl_fields(body):
    return [re.search(r'name="ip%d"[^>]*value="([^"]*)"' % i, body).group(1) for i in range(1, 9)]


def no_secret_anywhere(b, *secrets):
    for path in PAGES + ["/showtac.cgi?id=0", "/showtac.cgi?id=1"]:
        _, _, body = b.request(path)
        for s in secrets:
            assert s not in body, (path, s)


def test_dot1x_and_radius_pages(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(sw)
    body = get(b, "/dot1x.htm")
    assert 'id="global" >' in body and 'name="values"' not in body
    assert radius_fields(get(b, "/radius.htm")) == ["0", "0", "0", "0", "1812", ""]

    body = post(b, "/dot1x.cgi", "ip1=192&ip2=0&ip3=2&ip4=10&udp=1645&key=" + SECRET)
    assert radius_fields(body) == ["192", "0", "2", "10", "1645", ""] and SECRET not in body
    # 802.1X on, then ports 2 and 26 under it.
    body = post(b, "/dot1xp.cgi", "allens=1")
    assert 'id="global" checked>' in body and 'name="values"' in body
    values = "0100000000000000000000000" + "1"
    body = post(b, "/dot1xp.cgi", "values=%s&allens=1" % values)
    boxes = re.findall(r'id="porta(\d+)" ([a-z]*)>', body)
    assert [p for p, c in boxes if c == "checked"] == ["2", "26"], boxes
    assert body.count("Ativado") == 26
    stored = read_nvram(state_dir)["8021xconf"]

    # An empty key keeps the stored secret; address 0.0.0.0 keeps the server.
    post(b, "/dot1x.cgi", "ip1=192&ip2=0&ip3=2&ip4=11&udp=1812&key=")
    body = post(b, "/dot1x.cgi", "ip1=0&ip2=0&ip3=0&ip4=0&udp=1&key=x")
    assert radius_fields(body) == ["192", "0", "2", "11", "1812", ""]
    stored = read_nvram(state_dir)["8021xconf"]

    bad = [
        ("/dot1x.cgi", "ip1=256&ip2=0&ip3=2&ip4=1&udp=1812&key=a", "IP inv\xe1lido"),
        ("/dot1x.cgi", "ip1=1x&ip2=0&ip3=2&ip4=1&udp=1812&key=a", "IP inv\xe1lido"),
        ("/dot1x.cgi", "ip1=-1&ip2=0&ip3=2&ip4=1&udp=1812&key=a", "IP inv\xe1lido"),
        ("/dot1x.cgi", "ip1=1&ip2=0&ip3=2&ip4=1&udp=0&key=a", "Porta UDP"),
        ("/dot1x.cgi", "ip1=1&ip2=0&ip3=2&ip4=1&udp=67348&key=a", "Porta UDP"),
        ("/dot1x.cgi", "ip1=1&ip2=0&ip3=2&ip4=1&udp=1812&key=" + "k" * 17, "16 caracteres"),
        ("/dot1x.cgi", "ip1=1&ip2=0&ip3=2&ip4=1&udp=1812", None),
        ("/dot1x.cgi", "ip1=1&ip2=0&ip3=2&ip4=1&udp=1812&key=a&x=1", None),
        ("/dot1xp.cgi", "values=%s&allens=0" % values[:-1], None),
        ("/dot1xp.cgi", "values=%s&allens=0" % (values + "0"), None),
        ("/dot1xp.cgi", "values=%s&allens=0" % values.replace("1", "2"), None),
        ("/dot1xp.cgi", "values=%s&allens=2" % values, None),
        ("/dot1xp.cgi", "allens=", None),
        ("/dot1xp.cgi", "a=1&b=2&c=3", None),
    ]
    for path, data, text in bad:
        body = post(b, path, data)
        if text:
            assert ERR in body and text in body, (data, body[-300:])
        else:
            assert ERR not in body, data
    assert read_nvram(state_dir)["8021xconf"] == stored
    body = get(b, "/dot1x.htm")
    assert 'id="global" checked>' in body and 'id="porta2" checked>' in body
    assert radius_fields(get(b, "/radius.htm")) == ["192", "0", "2", "11", "1812", ""]

    # What the command line shows, and what a restart keeps.
    enter(sw)
    text = running_config(sw)
    # The empty key kept the stored secret.
    assert "radius-server ip 192.0.2.11 udpport 1812 key %s" % SECRET in text, text
    assert "dot1x enable" in text, text
    ports = re.findall(r"interface (\S+)\n dot1x port-control enable", text)
    assert ports == ["2", "g2"], text
    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    body = get(b, "/dot1x.htm")
    assert 'id="global" checked>' in body and 'id="porta2" checked>' in body and 'id="porta3" >' in body
    assert radius_fields(get(b, "/radius.htm")) == ["192", "0", "2", "11", "1812", ""]
    # The command line's change shows on the page.
    enter(sw)
    configure(sw, ["radius-server ip 198.51.100.9 udpport 1700 key other-secret"])
    assert radius_fields(get(b, "/radius.htm")) == ["198", "51", "100", "9", "1700", ""]
    no_secret_anywhere(b, SECRET, "other-secret")

    # Off with the list posted: every user port leaves 802.1X.
    body = post(b, "/dot1xp.cgi", "values=%s&allens=0" % ("0" * 26))
    assert 'id="global" >' in body
    post(b, "/dot1xp.cgi", "allens=1")
    body = get(b, "/dot1x.htm")
    assert 'checked>' in body and not re.search(r'id="porta\d+" checked', body)


def test_tacacs_pages(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(sw)
    assert tac_rows(get(b, "/tacplus.htm")) == []
    body = post(b, "/tacadd.cgi", "D_IP=192.0.2.7&PRI=5&KEY=%s&PORT=49&TIMEOUT=15" % TAC_KEY)
    assert tac_rows(body) == [("192.0.2.7", "5", "49", "15")]
    body = post(b, "/tacadd.cgi", "D_IP=192.0.2.8&PRI=1&KEY=&PORT=4949&TIMEOUT=3")
    assert tac_rows(body) == [("192.0.2.8", "1", "4949", "3"), ("192.0.2.7", "5", "49", "15")]
    # Saved without a further change.
    stored = read_nvram(state_dir)["tacplus"]

    body = get(b, "/showtac.cgi?id=1")
    assert 'name="D_IP" size="15" maxlength="15" value="192.0.2.7"' in body and 'name="ID" value="1"' in body

    bad = [
        ("/tacadd.cgi", "D_IP=192.0.2.9&PRI=7&KEY=&PORT=49&TIMEOUT=15", "Servidor TACACS+ cheio!"),
        ("/tacadd.cgi", "D_IP=192.0.2.300&PRI=7&KEY=&PORT=49&TIMEOUT=15", "IP inv\xe1lido para o Servidor TACACS+!"),
        ("/tacadd.cgi", "D_IP=192.0.2.9xxxxxxxxxxxxxxxx&PRI=7&KEY=&PORT=49&TIMEOUT=15", "IP inv\xe1lido"),
        ("/tacadd.cgi", "D_IP=192.0.2.9&PRI=65536&KEY=&PORT=49&TIMEOUT=15", "Valores inv\xe1lidos"),
        ("/tacadd.cgi", "D_IP=192.0.2.9&PRI=7&KEY=%s&PORT=49&TIMEOUT=15" % ("k" * 17), "Valores inv\xe1lidos"),
        ("/tacadd.cgi", "D_IP=192.0.2.9&PRI=7&KEY=&PORT=0&TIMEOUT=15", "Valores inv\xe1lidos"),
        ("/tacadd.cgi", "D_IP=192.0.2.9&PRI=7&KEY=&PORT=49&TIMEOUT=121", "Valores inv\xe1lidos"),
        ("/tacadd.cgi", "D_IP=192.0.2.9&PRI=7&KEY=&PORT=49&TIMEOUT=271", "Valores inv\xe1lidos"),
        ("/tacadd.cgi", "D_IP=192.0.2.9&PRI=7&KEY=&PORT=49", None),
        # A change to the other row's priority keeps the old row.
        ("/tacmod.cgi", "D_IP=192.0.2.7&PRI=1&KEY=&PORT=49&TIMEOUT=15&ID=1",
         "Conflito de Prioridades dos Servidores TACACS+!"),
        ("/tacmod.cgi", "D_IP=192.0.2.8&PRI=9&KEY=&PORT=49&TIMEOUT=15&ID=1",
         "Existem valores em conflito com outro Servidor TACACS+ !"),
        ("/tacmod.cgi", "D_IP=1.2.3&PRI=9&KEY=&PORT=49&TIMEOUT=15&ID=1", "IP inv\xe1lido"),
        ("/tacmod.cgi", "D_IP=192.0.2.7&PRI=9&KEY=&PORT=49&TIMEOUT=15&ID=2", None),
        ("/tacmod.cgi", "D_IP=192.0.2.7&PRI=9&KEY=&PORT=49&TIMEOUT=15&ID=x", None),
        ("/tacdel.cgi", "id=2", None),
        ("/tacdel.cgi", "id=-1", None),
        ("/tacdel.cgi", "id=0&x=1", None),
        ("/tac_sta.cgi", "method=5", None),
        ("/tac_sta.cgi", "method=3", "adicione um servidor RADIUS"),
    ]
    for path, data, text in bad:
        body = post(b, path, data)
        if text:
            assert ERR in body and shown(text) in body, (data, body[-300:])
        else:
            assert ERR not in body, data
    assert read_nvram(state_dir)["tacplus"] == stored
    assert tac_rows(get(b, "/tacplus.htm")) == [("192.0.2.8", "1", "4949", "3"), ("192.0.2.7", "5", "49", "15")]

    # A change keeps the key when none is posted (a closed port on loopback:
    # logins below fall back to the local account at once).
    body = post(b, "/tacmod.cgi", "D_IP=127.0.0.1&PRI=8&KEY=&PORT=1&TIMEOUT=2&ID=1")
    assert tac_rows(body) == [("192.0.2.8", "1", "4949", "3"), ("127.0.0.1", "8", "1", "2")]
    post(b, "/tac_sta.cgi", "method=1")
    post(b, "/tacdel.cgi", "id=0")
    body = post(b, "/tacdel.cgi", "id=0")
    assert ERR in body and "Servidor Tacacs+ precisa permanecer" in body
    body = post(b, "/tac_sta.cgi", "method=2")
    assert '<option value="2" selected>' in body
    no_secret_anywhere(b, TAC_KEY)

    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    body = get(b, "/tacplus.htm")
    assert tac_rows(body) == [("127.0.0.1", "8", "1", "2")]
    assert '<option value="2" selected>' in body
    # The console's login prompt of a start with TACACS+ first is the
    # server's: start once more with the local method for the command line.
    post(b, "/tac_sta.cgi", "method=0")
    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    enter(sw)
    text = running_config(sw)
    assert "tacplus add server 127.0.0.1 priority 8 key %s port 1 timeout 2" % TAC_KEY in text, text
    # The command line's server shows on the page.
    configure(sw, ["tacplus add server 192.0.2.30 priority 0 key abc port 49 timeout 5"])
    assert tac_rows(get(b, "/tacplus.htm"))[0] == ("192.0.2.30", "0", "49", "5")
    post(b, "/tac_sta.cgi", "method=0")
    body = post(b, "/tacdel.cgi", "id=0")
    assert tac_rows(body) == [("127.0.0.1", "8", "1", "2")]


def test_tacacs_server_from_the_page_serves_telnet(switch_factory):
    srv = TacacsServer(TAC_KEY, "admin", "tac-pw-2")
    try:
        sw = switch_factory()
        b = logged_in(sw)
        body = post(b, "/tacadd.cgi", "D_IP=127.0.0.1&PRI=1&KEY=%s&PORT=%d&TIMEOUT=5" % (TAC_KEY, srv.port))
        assert ERR not in body
        body = post(b, "/tac_sta.cgi", "method=2")
        assert '<option value="2" selected>' in body
        t = telnet_login(sw, password="tac-pw-2")
        t.expect_exact(SHELL_PROMPT)
        t.send("logout\r")
        t.expect(pexpect.EOF)
        refused(telnet_login(sw, password="wrong"))
        assert [(u, ok) for u, ok, _ in srv.logins][:2] == [("admin", True), ("admin", False)]
    finally:
        srv.stop()


def test_access_list_page(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(sw)
    body = get(b, "/ipaccesslist.htm")
    assert '<option value="0" selected>' in body and acl_fields(body) == [""] * 8
    before = {k: read_nvram(state_dir).get(k) for k in ("ipaccesslist", "ipaccessifenabled")}

    def form(mode, *ips):
        return "mode=%d&" % mode + "&".join("ip%d=%s" % (i + 1, ips[i] if i < len(ips) else "") for i in range(8))

    bad = [
        (form(1, "127.0.0.2", "", "127.0.0.2", "127.0.0.1"), "Existem IP&#39;s duplicados na lista!"),
        (form(1, "127.0.0.2", "127.0.0.1234567890"), "IP inv\xe1lido"),
        (form(1, "127.0.0.1", "1.2.3"), "IP inv\xe1lido"),
        (form(1, "127.0.0.1", "01.2.3.4"), "IP inv\xe1lido"),
        (form(1), "Insira pelo menos um endere\xe7o IP"),
        # Without the operator's own address: refused, not locked out.
        (form(1, "127.0.0.2"), "precisa estar na lista"),
        (form(2, "127.0.0.1"), None),
        ("mode=1&ip1=127.0.0.1", None),
        ("mode=x", None),
        (form(0) + "&ip9=1.2.3.4", None),
    ]
    for data, text in bad:
        body = post(b, "/ipaccesslist.cgi", data)
        if text:
            assert ERR in body and text in body, (data, body[-300:])
        else:
            assert ERR not in body, data
    assert {k: read_nvram(state_dir).get(k) for k in before} == before

    body = post(b, "/ipaccesslist.cgi", form(1, "127.0.0.2", "", "127.0.0.1"))
    assert '<option value="1" selected>' in body and acl_fields(body) == ["127.0.0.2", "127.0.0.1"] + [""] * 6
    # Another host is kept out (closed at accept, without a reply); listed
    # ones get in.
    other = Browser(web_base(sw), "127.0.0.3")
    status, _, body = other.login()
    assert status == "" and body == "", (status, body[-300:])
    logged_in(sw, "127.0.0.2")
    assert b.logged_in()

    enter(sw)
    text = running_config(sw)
    assert "network mgmt-accesslist ipaddr 127.0.0.2" in text or "mgmt-accesslist ipaddr 127.0.0.2" in text, text
    assert "mgmt-accesslist enable" in text, text
    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    assert acl_fields(get(b, "/ipaccesslist.htm")) == ["127.0.0.2", "127.0.0.1"] + [""] * 6
    status, _, body = Browser(web_base(sw), "127.0.0.3").login()
    assert status == "" and body == "", (status, body[-300:])

    # Off empties the list; the form then shows empty fields.
    body = post(b, "/ipaccesslist.cgi", "mode=0")
    assert '<option value="0" selected>' in body and acl_fields(body) == [""] * 8
    logged_in(sw, "127.0.0.3")


def test_port_enabled_on_the_page_authorises_through_freeradius(lab_switch, hosts, freeradius, supplicant):
    """Lab mode: the RADIUS server and the port are set on the pages only;
    wpa_supplicant behind port 5 is authorised by freeradius behind port 1,
    and the pages show the port authorised with the supplicant's address and
    the session's user."""
    srv, supp, peer = hosts("wrad"), hosts("wsup"), hosts("wpeer")
    srv.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", srv.host_if])
    supp.exec(["ip", "addr", "add", SUPP_NET, "dev", supp.host_if])
    peer.exec(["ip", "addr", "add", PEER_NET, "dev", peer.host_if])
    sw = lab_switch([(1, srv), (5, supp), (6, peer)])
    wait_ping(srv, FACTORY_ADDRESS, timeout=60)
    freeradius(srv, {"alice": "wonderland"})
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=srv.ns)
    status, _, _ = b.login()
    assert status.endswith("302 Found"), status

    body = post(b, "/dot1x.cgi", "ip1=10&ip2=0&ip3=0&ip4=10&udp=1812&key=" + SECRET)
    assert ERR not in body and SECRET not in body
    post(b, "/dot1xp.cgi", "allens=1")
    body = post(b, "/dot1xp.cgi", "values=%s&allens=1" % ("0000100000" + "0" * 16))
    assert 'id="porta5" checked>' in body and 'id="porta1" >' in body
    wait_until(lambda: auth_mode(sw, 5), lambda m: m == 0x2, 10, 0.2, "port 5 unauthorised in the chip")
    assert blocked(supp)

    s = supplicant(supp, "alice", "wonderland")
    wait_until(s.status, lambda st: st.get("suppPortStatus") == "Authorized", 40, 0.5, "the supplicant authorised")
    wait_until(lambda: auth_mode(sw, 5), lambda m: m == 0xa4, 10, 0.2, "port 5 authorised in the chip")
    wait_until(lambda: ping(supp, PEER, count=1), lambda r: r.returncode == 0, 15, 0.3, "a ping through port 5")
    # Port 1, outside 802.1X, carries the page all along.
    body = get(b, "/dot1x.htm")
    row = re.search(r'id="porta5" checked></td><td>Ativado</td><td>([^<]*)</td><td>([^<]*)</td>', body)
    mac = supp.exec(["cat", "/sys/class/net/%s/address" % supp.host_if]).stdout.strip().upper().replace(":", "-")
    assert row and row.groups() == (mac, "Sim"), (row and row.groups(), mac)
    stat = get(b, "/dot1xstat.htm")
    assert re.search(r"<td>05</td>(<td>\d+</td>){4}<td>alice</td>", stat), stat[-2000:]
    assert SECRET not in body + stat + get(b, "/radius.htm")


def test_dot1x_page_in_a_browser(switch_factory, browser):
    """The page's script builds the port list it posts from the boxes."""
    sw = switch_factory()
    driver = browser
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    login(driver, base)
    to_frame(driver, "bottom", "main")
    driver.get(base + "dot1x.htm")
    driver.find_element(By.ID, "global").click()
    next_page(driver, lambda: driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click())
    wait_until(lambda: driver.find_elements(By.ID, "porta3"), timeout=15, what="the port table")
    driver.find_element(By.ID, "porta3").click()
    driver.find_element(By.ID, "porta25").click()
    next_page(driver, lambda: driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click())
    wait_until(lambda: driver.find_elements(By.ID, "porta3") and driver.find_element(By.ID, "porta3").is_selected(),
               timeout=15, what="port 3 under 802.1X")
    checked = [p for p in range(1, 27) if driver.find_element(By.ID, "porta%d" % p).is_selected()]
    assert checked == [3, 25]
    # Clearing the global box takes every port out.
    driver.find_element(By.ID, "global").click()
    next_page(driver, lambda: driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click())
    wait_until(lambda: not driver.find_elements(By.ID, "porta3"), timeout=15, what="802.1X off")
    assert severe(driver) == []
    enter(sw)
    text = running_config(sw)
    assert "dot1x port-control" not in text and "dot1x enable" not in text, text


def test_pages_need_a_login(switch_factory, state_dir):
    sw = switch_factory()
    anon = Browser(web_base(sw))
    stored = read_nvram(state_dir)
    for path, data in [("/dot1x.htm", None), ("/dot1xstat.htm", None), ("/radius.htm", None), ("/tacplus.htm", None),
                       ("/tacadd.htm", None), ("/ipaccesslist.htm", None), ("/showtac.cgi?id=0", None),
                       ("/dot1xp.cgi", "allens=1"), ("/dot1x.cgi", "ip1=1&ip2=2&ip3=3&ip4=4&udp=1812&key=k"),
                       ("/tacadd.cgi", "D_IP=192.0.2.7&PRI=5&KEY=k&PORT=49&TIMEOUT=15"), ("/tac_sta.cgi", "method=2"),
                       ("/ipaccesslist.cgi", "mode=1&ip1=127.0.0.1&ip2=&ip3=&ip4=&ip5=&ip6=&ip7=&ip8=")]:
        status, _, body = anon.request(path, data)
        assert "<form name=\"" not in body or "login" in body.lower(), (path, status)
        assert "<h1>" not in body or "login" in body.lower(), (path, status, body[:300])
    assert read_nvram(state_dir) == stored
