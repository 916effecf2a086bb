"""The address table and port security pages with curl: the ageing time, the
static addresses and the port security modes and secure addresses set on the
pages are what the command line shows and survive a restart, what the command
line sets shows on the pages, and refused forms answer their error texts and
change nothing stored. In lab mode, the addresses that real hosts taught the
switch are listed on the table page and paged."""

import re
import urllib.parse

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, read_nvram, wait_until
from test_l2 import capture_start, dashed, three_hosts
from test_vlan import TOP, configure, enter, mac_of, reaches, running_config
from test_web_login import Browser, web_base
from test_web_system import wait_ping

RETRY = "Tentar Novamente"
ADD_TITLE = "Erro ao inserir uma entrada na tabela L2 "
BAD_MAC_OR_VID = "Endere\xe7o MAC ou VLAN ID inv\xe1lido ou n\xe3o existente!"
PORT_MAP = "Transfer\xeancia de n\xfamero da porta do usu\xe1rio para n\xfamero de porta l\xf3gica falhou"
MODE_FAILED = "Definir modo de Seguran\xe7a por MAC falhou"
AGING_TITLE = "ERRO AO DEFINIR AGING TIME"

ARL_ROW = re.compile(r"<tr><td>(\d+)</td><td>([0-9A-F-]{17})</td><td>([^<]*)</td><td>(\d+)</td><td>([^<&]*)&nbsp;</td></tr>")
STATIC_ROW = re.compile(r"<tr><td>(\d+)</td><td>([0-9A-F-]{17})</td><td>([^<]*)</td><td>(\d+)</td><td><a href=\"l2del")
SECMAC_ROW = re.compile(r"<tr><td>(\d+)</td><td>([0-9A-F-]{17})</td><td>([^<]*)</td><td><a href=\"l2del_static_secmac")
MODE_CELL = re.compile(r"<tr><td>(\d+)</td><td>([^<]*)</td><td>(\d+)</td><td>(?:\d+|&nbsp;)</td>")


def web(sw):
    b = Browser(web_base(sw))
    assert b.login()[0].endswith("302 Found")
    return b


def page(b, path, form=None):
    status, _, body = b.request(path, form)
    assert status.endswith("200 OK"), (path, form, status)
    return body


def error_of(body):
    """(title, message) of the refusal page, or None for another page."""
    if RETRY not in body:
        return None
    m = re.search(r"<h1[^>]*>(.*?)</h1>.*?<b>(.*?)</b>", body, re.S)
    return (m.group(1), m.group(2)) if m else ("?", body)


def form(**fields):
    return "&".join("%s=%s" % (k, urllib.parse.quote(str(v), safe="-:")) for k, v in fields.items())


def add_form(mac, port=3, vid=1, tgid="", rtag=0, mode=0):
    return form(mac=mac, port=port, vid=vid, tgid=tgid, rtag=rtag, mode=mode)


def statics(b):
    return {(m, int(v)): p for _, m, p, v in STATIC_ROW.findall(page(b, "/l2manage.htm"))}


def age_text(sw):
    return sw.command("show switch age-time", prompt=TOP)


def test_ageing_and_static_addresses_follow_the_cli_and_survive_restart(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    b = web(sw)
    body = page(b, "/l2dump.cgi")
    assert "<title>Tabela de Endere\xe7os MAC (L2)</title>" in body and "Total de entradas:" in body
    assert 'name="aging_en" value="1" checked' in body and 'name="aging_time" size="8" maxlength="7" value="300"' in body

    # Ageing: ticked with a time, cleared (nothing posted: off), the English page alike.
    body = page(b, "/aging.cgi", "aging_en=1&aging_time=120")
    assert 'value="120"' in body and age_text(sw) == "switch aging-time is 120 seconds\n"
    body = page(b, "/aging.cgi", "")
    assert 'value="1" checked' not in body and age_text(sw) == "switch aging-time is 0 seconds\n"
    configure(sw, ["bridge aging-time 45"])
    assert 'value="45"' in page(b, "/aging.htm")
    page(b, "/aging.cgi", "aging_en=1&aging_time=77")

    # Static entries added on the page, and one by the command line.
    for mac, port in (("00-10-18-00-00-01", 3), ("00-10-18-00-00-02", 25)):
        assert error_of(page(b, "/l2add.cgi", add_form(mac, port))) is None
    configure(sw, ["static-address add 00-10-18-00-00-09 vid 1 port 4"])
    table = statics(b)
    assert table[("00-10-18-00-00-01", 1)] == "3" and table[("00-10-18-00-00-02", 1)] == "G1"
    assert table[("00-10-18-00-00-09", 1)] == "4"
    text = running_config(sw)
    assert "static-address add 00-10-18-00-00-01 vid 1 port 3\n" in text
    assert "static-address add 00-10-18-00-00-02 vid 1 port g1\n" in text.lower()
    assert "bridge aging-time 77\n" in text

    nv = read_nvram(state_dir)
    refusals = [
        ("/aging.cgi", "aging_en=1", AGING_TITLE),
        ("/aging.cgi", "aging_en=1&aging_time=abc", AGING_TITLE),
        ("/aging.cgi", "aging_en=1&aging_time=1048576", AGING_TITLE),
        ("/aging.cgi", "aging_en=1&aging_time=1000001", AGING_TITLE),
        ("/aging.cgi", "aging_en=1&aging_time=5&x=1", AGING_TITLE),
        ("/l2add.cgi", add_form("zz-10-18-00-00-05"), (ADD_TITLE, BAD_MAC_OR_VID)),
        ("/l2add.cgi", add_form("00-10-18-00-00"), (ADD_TITLE, BAD_MAC_OR_VID)),
        ("/l2add.cgi", add_form("00-10-18-00-00-05-06"), (ADD_TITLE, BAD_MAC_OR_VID)),
        ("/l2add.cgi", add_form("0000-10-18-00-00-05"), (ADD_TITLE, BAD_MAC_OR_VID)),
        ("/l2add.cgi", add_form("01-00-5E-00-00-01"), (ADD_TITLE, "Endere\xe7o Multicast n\xe3o pode ser adicionado")),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", port=27), (ADD_TITLE, PORT_MAP)),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", port="abc"), (ADD_TITLE, PORT_MAP)),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", port=-1), (ADD_TITLE, PORT_MAP)),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", vid=0), (ADD_TITLE, "VLAN ID n\xe3o existe!")),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", vid=4095), (ADD_TITLE, "VLAN ID n\xe3o existe!")),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", vid="abc"), (ADD_TITLE, "VLAN ID n\xe3o existe!")),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", vid=65537), (ADD_TITLE, "VLAN ID n\xe3o existe!")),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", vid=99), (ADD_TITLE, "VLAN ID n\xe3o existe!")),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", mode=4), (ADD_TITLE, BAD_MAC_OR_VID)),
        ("/l2add.cgi", add_form("00-10-18-00-00-05", tgid=1), (ADD_TITLE, BAD_MAC_OR_VID)),
        ("/l2add.cgi", add_form("00-10-18-00-00-01"), (ADD_TITLE, "Endere\xe7o MAC est\xe1tico L2 j\xe1 existe")),
        # Missing or surplus fields: nothing done, the list shown.
        ("/l2add.cgi", "mac=00-10-18-00-00-05&port=3&vid=1", None),
        ("/l2add.cgi", add_form("00-10-18-00-00-05") + "&extra=1", None),
        ("/l2del.cgi", "mac=00-10-18-00-00-01", None),
        ("/l2del.cgi", "mac=00-10-18-00-00-01&vid=0", None),
        ("/l2del.cgi", "mac=zz-10-18-00-00-01&vid=1", None),
        ("/l2del.cgi", "mac=00-10-18-00-00-07&vid=1",
         ("Apagar entrada da tabela L2", "Excluir Endere\xe7o MAC est\xe1tico L2 falhou")),
        ("/l2lookup.cgi", "mac=00-10-18-00-00-01&vid=0", ("Erro ao localizar entrada na Tabela L2", BAD_MAC_OR_VID)),
        ("/l2lookup.cgi", "mac=00-10-18-00-00&vid=1", ("Erro ao localizar entrada na Tabela L2", BAD_MAC_OR_VID)),
        ("/l2lookup.cgi", "mac=00-10-18-00-00-07&vid=1",
         ("Erro ao localizar entrada na Tabela L2", "O Endere\xe7o MAC inserido n\xe3o foi encontrado!")),
    ]
    for path, data, want in refusals:
        got = error_of(page(b, path, data))
        # The ageing refusals carry the chip's text of the code.
        assert (got[0] if want == AGING_TITLE and got else got) == want, (path, data, got)
    assert read_nvram(state_dir) == nv
    assert len(statics(b)) == 3 and age_text(sw) == "switch aging-time is 77 seconds\n"

    # The lookup shows the entry found.
    body = page(b, "/l2lookup.cgi", "mac=00-10-18-00-00-02&vid=1")
    assert re.search(r'id="lookup">.*<td>00-10-18-00-00-02</td><td>G1</td><td>1</td><td>est\xe1tico&nbsp;</td>',
                     body, re.S)

    # The ninth entry: refused before anything else, even a bad MAC.
    for i in range(3, 8):
        assert error_of(page(b, "/l2add.cgi", add_form("00-10-18-00-01-%02d" % i))) is None
    nv = read_nvram(state_dir)
    assert error_of(page(b, "/l2add.cgi", add_form("zz"))) == (ADD_TITLE, "Endere\xe7o MAC est\xe1tico L2 cheio!")
    assert read_nvram(state_dir) == nv

    # Deleted on the page: gone from the list and the running configuration.
    body = page(b, "/l2del.cgi?mac=00-10-18-00-00-09&vid=1")
    assert ("00-10-18-00-00-09", 1) not in {(m, int(v)) for _, m, _, v in STATIC_ROW.findall(body)}
    text = running_config(sw)
    assert "00-10-18-00-00-09" not in text.upper() and "static-address add 00-10-18-00-01-07 vid 1 port 3\n" in text
    assert sw.stop() == 0

    sw2 = switch_factory()
    enter(sw2)
    b2 = web(sw2)
    assert len(statics(b2)) == 7 and statics(b2)[("00-10-18-00-00-02", 1)] == "G1"
    assert 'name="aging_time" size="8" maxlength="7" value="77"' in page(b2, "/l2dump.cgi")
    assert running_config(sw2) == text


def secmacs(body):
    return [(int(i), m, p) for i, m, p in SECMAC_ROW.findall(body)]


def modes(body):
    """{port: (mode name, limit)} of the left column of the mode table."""
    table = body.split('id="modos"', 1)[1].split("</table>", 1)[0]
    return {int(p): (m, int(lim)) for p, m, lim in MODE_CELL.findall(table)}


def mode_form(port, accept, sanum=None):
    fields = "port=%s&staticaccept=%s" % (port, accept)
    if sanum is not None:
        fields += "&sanum=%s" % sanum
    return fields + "&save=Salvar+Altera%E7%F5es"


def test_port_security_pages_follow_the_cli_and_survive_restart(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    b = web(sw)
    body = page(b, "/portsecurity.htm")
    assert "<title>Port Security</title>" in body and '<option value="Escolher" selected>Escolher</option>' in body
    assert '<option value="24" ' in body and '<option value="25"' not in body

    # Modes set on the page: the dynamic lock keeps its limit (the count is saved).
    body = page(b, "/port_security.cgi", mode_form(3, 2, 10))
    assert modes(body)[3] == ("Cadeado Din\xe2mico", 10) and '<option value="10" selected>' in body
    body = page(b, "/port_security.cgi", mode_form(4, 1))
    assert modes(body)[4] == ("Cadeado Est\xe1tico", 0)
    configure(sw, ["interface 5", "port-security lock-mode dynamic max-entries 7", "exit"])
    assert modes(page(b, "/portsecurity.htm"))[5] == ("Cadeado Din\xe2mico", 7)

    # Secure addresses of port 4.
    for i in range(1, 3):
        assert error_of(page(b, "/l2add_static_secmac.cgi", "port=4&mac=02-00-00-00-00-%02d" % i)) is None
    configure(sw, ["interface 4", "port-security add 02:00:00:00:00:03", "exit"])
    body = page(b, "/l2secmac_showport.cgi", "port=4")
    assert secmacs(body) == [(1, "02-00-00-00-00-03", "4"), (2, "02-00-00-00-00-02", "4"),
                             (3, "02-00-00-00-00-01", "4")]
    assert 'name="port" value="04"' in body
    text = running_config(sw)
    assert (" port-security add 02:00:00:00:00:03\n port-security add 02:00:00:00:00:02\n"
            " port-security add 02:00:00:00:00:01\n port-security lock-mode static\n") in text
    assert "interface 3\n port-security lock-mode dynamic max-entries 10\n" in text

    nv = read_nvram(state_dir)
    add_title = "Erro ao inserir Endere\xe7o MAC na Tabela de Seguran\xe7a."
    del_title = "Apagar Endere\xe7o MAC est\xe1tico seguro"
    mode_title = "Definir modo de seguran\xe7a por MAC"
    for path, data, want in [
        ("/port_security.cgi", mode_form(3, 2, 25), (mode_title, MODE_FAILED)),
        ("/port_security.cgi", mode_form(3, 2, "abc"), (mode_title, MODE_FAILED)),
        ("/port_security.cgi", mode_form(3, 2), (mode_title, MODE_FAILED)),
        ("/port_security.cgi", mode_form(3, 7), (mode_title, MODE_FAILED)),
        ("/port_security.cgi", mode_form(3, "1x"), (mode_title, MODE_FAILED)),
        ("/port_security.cgi", mode_form(27, 1), (mode_title, PORT_MAP)),
        ("/port_security.cgi", mode_form("abc", 1), (mode_title, PORT_MAP)),
        ("/port_security.cgi", mode_form("All", 1), (mode_title, PORT_MAP)),
        ("/l2add_static_secmac.cgi", "port=4&mac=02-00-00-00-00-01",
         (add_title, "Adi\xe7\xe3o de Endere\xe7o Est\xe1tico MAC Seguro existe!")),
        ("/l2add_static_secmac.cgi", "port=4&mac=zz-00-00-00-00-01", (add_title, "Endere\xe7o de MAC inv\xe1lido")),
        ("/l2add_static_secmac.cgi", "port=4&mac=02-00-00-00-00", (add_title, "Endere\xe7o de MAC inv\xe1lido")),
        ("/l2add_static_secmac.cgi", "port=4&mac=02-00-00-00-00-01-01", (add_title, "Endere\xe7o de MAC inv\xe1lido")),
        ("/l2add_static_secmac.cgi", "port=27&mac=02-00-00-00-00-05", (add_title, PORT_MAP)),
        ("/l2add_static_secmac.cgi", "port=0&mac=02-00-00-00-00-05",
         (add_title, "Adi\xe7\xe3o de Endere\xe7o Est\xe1tico MAC Seguro falhou")),
        ("/l2add_static_secmac.cgi", "port=4&mac=01-00-00-00-00-05",
         (add_title, "Adi\xe7\xe3o de Endere\xe7o Est\xe1tico MAC Seguro falhou")),
        ("/l2add_static_secmac.cgi", "port=4&mac=02-00-00-00-00-05&x=1", None),
        ("/l2del_static_secmac.cgi", "mac=02-00-00-00-00-09&port=4",
         (del_title, "Excluir Endere\xe7o Est\xe1tico MAC Seguro n\xe3o encontrado!")),
        ("/l2del_static_secmac.cgi", "mac=02-00-00-00-00-01&port=3",
         (del_title, "Excluir Endere\xe7o Est\xe1tico MAC Seguro n\xe3o encontrado!")),
        ("/l2del_static_secmac.cgi", "mac=02-00-00-00-00-01&port=27", (del_title, PORT_MAP)),
        ("/l2del_static_secmac.cgi", "mac=zz-00-00-00-00-01&port=4", None),
        ("/l2del_static_secmac.cgi", "mac=02-00-00-00-00-01", None),
    ]:
        assert error_of(page(b, path, data)) == want, (path, data)
    assert read_nvram(state_dir) == nv
    assert modes(page(b, "/portsecurity.htm"))[3] == ("Cadeado Din\xe2mico", 10)

    # Deleted on the page; the list pages 15 addresses at a time and a port
    # holds 24 (what the saved item keeps).
    assert error_of(page(b, "/l2del_static_secmac.cgi?mac=02-00-00-00-00-02&port=4")) is None
    for i in range(10, 32):
        assert error_of(page(b, "/l2add_static_secmac.cgi", "port=4&mac=02-00-00-00-00-%02d" % i)) is None, i
    assert error_of(page(b, "/l2add_static_secmac.cgi", "port=4&mac=02-00-00-00-00-40")) == \
        (add_title, "Adi\xe7\xe3o de Endere\xe7o Est\xe1tico MAC Seguro cheia")
    first = page(b, "/l2secmac_showport.cgi", "port=4")
    assert [r[0] for r in secmacs(first)] == list(range(1, 16))
    second = page(b, "/page_secmac.cgi", "curpage=0&pagemode=1&port=4")
    assert [r[0] for r in secmacs(second)] == list(range(16, 25))
    assert re.search(r'value="Pr\xf3ximo" [^>]*disabled', second) and not re.search(r'value="Anterior" [^>]*disabled', second)
    assert secmacs(page(b, "/page_secmac.cgi", "curpage=9&pagemode=1&port=4")) == secmacs(second)
    assert secmacs(page(b, "/page_secmac.cgi", "curpage=-3&pagemode=0&port=4")) == secmacs(first)
    # No port chosen: every port's addresses.
    body = page(b, "/l2secmac_showport.cgi", "port=0")
    assert len(secmacs(body)) == 15 and 'name="port" value="All"' in body
    text = running_config(sw)
    assert sw.stop() == 0

    sw2 = switch_factory()
    enter(sw2)
    b2 = web(sw2)
    body = page(b2, "/portsecurity.htm")
    assert modes(body)[3] == ("Cadeado Din\xe2mico", 10) and modes(body)[4] == ("Cadeado Est\xe1tico", 0)
    assert len(secmacs(page(b2, "/page_secmac.cgi", "curpage=0&pagemode=1&port=4"))) == 9
    assert running_config(sw2) == text


def dump_rows(body):
    return [(int(n), m, p, int(v), t) for n, m, p, v, t in ARL_ROW.findall(body)]


def test_learned_addresses_of_real_hosts_are_listed_and_paged(lab_switch, hosts):
    client, sender = hosts("w1"), hosts("w2")
    sw = lab_switch([(1, client), (2, sender)])
    enter(sw)
    client.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", client.host_if])
    wait_ping(client, FACTORY_ADDRESS)
    # Twenty source addresses on port 2: with the client's and the switch's
    # own entries the table holds more than one page.
    sources = ["02:00:00:00:10:%02x" % i for i in range(1, 21)]
    sender.scapy("sendp([Ether(dst='ff:ff:ff:ff:ff:ff', src=s, type=0x88b5)/Raw(bytes(46)) for s in %r], "
                 "iface=IFACE, inter=0.02)" % sources)
    wanted = {s.replace(":", "-").upper() for s in sources}
    b = Browser("http://%s" % FACTORY_ADDRESS, netns=client.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        first = wait_until(lambda: page(b, "/l2dump.cgi"),
                           lambda body: int(re.search(r"Total de entradas: (\d+)", body).group(1)) >= 22,
                           timeout=20, what="the learned addresses on the page")
        total = int(re.search(r"Total de entradas: (\d+)", first).group(1))
        last = (total - 1) // 15
        rows = dump_rows(first)
        assert [r[0] for r in rows] == list(range(15))
        assert re.search(r'value="P\xe1gina Anterior" [^>]*disabled', first)
        pages = [rows]
        for k in range(1, last + 1):
            body = page(b, "/pagel2dump.cgi", "curpage=%d&pagemode=1" % (k - 1))
            pages.append(dump_rows(body))
            assert [r[0] for r in pages[-1]] == list(range(15 * k, min(15 * k + 15, total)))
            assert 'name="curpage" value="%d"' % k in body
        assert re.search(r'value="Pr\xf3xima P\xe1gina" [^>]*disabled', body)
        listed = [r for p in pages for r in p]
        by_mac = {r[1]: r for r in listed}
        assert wanted <= set(by_mac), wanted - set(by_mac)
        assert all(by_mac[m][2:] == ("2", 1, "din\xe2mico") for m in wanted)
        assert by_mac[mac_of(client).replace(":", "-").upper()][2:] == ("1", 1, "din\xe2mico")
        # The command line lists the same addresses on the same ports.
        cli = sw.command("show switch mac-table all", prompt=TOP).upper()
        assert all(("%s    1    2" % m) in re.sub(r" +", "    ", cli) for m in wanted)
        # Past either end, a negative page, a page that is no number.
        for data, k in (("curpage=%d&pagemode=1" % last, last), ("curpage=999&pagemode=0", last),
                        ("curpage=-1&pagemode=0", 0), ("curpage=abc&pagemode=1", 1), ("curpage=1", 0), ("", 0)):
            assert dump_rows(page(b, "/pagel2dump.cgi", data)) == pages[k], data
        # Previous from page 1 is page 0.
        assert dump_rows(page(b, "/pagel2dump.cgi", "curpage=1&pagemode=0")) == pages[0]

        # Cleared on the page: the learned addresses go, the switch's own stays.
        page(b, "/l2clear.cgi")
        body = page(b, "/l2dump.cgi")
        assert not wanted & {r[1] for r in dump_rows(body)}
    finally:
        b.close()


def test_static_address_and_port_lock_set_on_the_pages_steer_real_frames(lab_switch, hosts):
    hs = three_hosts(hosts)
    client = hs[0]
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    client.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", client.host_if])
    wait_ping(client, FACTORY_ADDRESS)
    wait_until(lambda: reaches(hs[1], 1) and reaches(hs[2], 1), what="the hosts reaching host 1", timeout=20)
    b = Browser("http://%s" % FACTORY_ADDRESS, netns=client.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        # A static address on port 3: frames to it reach host 3 only.
        assert error_of(page(b, "/l2add.cgi", add_form("02-00-00-00-00-99", port=3))) is None
        owner = capture_start(hs[2], "02:00:00:00:00:99", 0x88b5)
        other = capture_start(hs[1], "02:00:00:00:00:99", 0x88b5)
        client.scapy("sendp([Ether(dst='02:00:00:00:00:99', src=%r, type=0x88b5)/Raw(bytes(50))] * 5, iface=IFACE, "
                     "inter=0.2)" % mac_of(client))
        # Once the owner has them all, a copy to host 2 would have come too.
        got_owner = owner.wait_from(mac_of(client), 5)
        got_other = other.stop()
        owner.stop()
        assert got_owner.count(mac_of(client)) >= 5, got_owner
        assert got_other == [], got_other

        # Port 2 locked on the page: host 2 is cut off until its own address
        # is made secure there.
        assert error_of(page(b, "/port_security.cgi", mode_form(2, 1))) is None
        page(b, "/l2clear.cgi")
        for h in hs:
            h.exec(["ip", "neigh", "flush", "dev", h.host_if], check=False)
        assert not reaches(hs[1], 1)
        assert reaches(hs[2], 1)
        body = page(b, "/l2add_static_secmac.cgi", "port=2&mac=%s" % dashed(mac_of(hs[1])))
        assert secmacs(body) == [(1, dashed(mac_of(hs[1])).upper(), "2")]
        wait_until(lambda: reaches(hs[1], 1), what="host 2 reaching host 1 with its secure address", timeout=20)
    finally:
        b.close()
