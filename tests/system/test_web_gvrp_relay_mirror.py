"""The GVRP, DHCP relay and port mirroring pages with curl: what a page sets
is in the running configuration and survives a restart, what the command
line sets shows on the page, refused forms change nothing (the stored items
stay as they were), and a mirror set on the page copies real frames to the
analyser port (tshark). A real browser runs the pages' scripts that build
the posted forms."""

import re
import shutil
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, read_nvram, tshark_ready, wait_ping, wait_until
from test_gvrp import peer_script, wait_status
from test_rate_mirror import mirrored_numbers, send_numbered, three_hosts, tshark_count_start
from test_vlan import configure, enter, mac_of, running_config
from test_web_browser import browser, login, next_page, severe  # noqa: F401 (fixture)
from test_web_login import Browser, web_base

N = 26


def logged_in(base, netns=None):
    b = Browser(base, netns=netns)
    status, _, _ = b.login()
    assert status.endswith("302 Found"), status
    return b


def page(b, path, data=None):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, data, status)
    return body


def ports(*chosen):
    return "".join("1" if p in chosen else "0" for p in range(1, N + 1))


def rows(body):
    """{port text: GVRP state} of the GVRP port table."""
    return dict(re.findall(r'port_sel=\d+">(\w+)</a></td>\s*<td>(\w+)</td>', body))


@pytest.fixture
def switch(switch_factory):
    sw = switch_factory()
    enter(sw)
    b = logged_in(web_base(sw))
    yield sw, b
    b.close()


def test_gvrp_pages(switch, switch_factory, state_dir):
    sw, b = switch
    # Off: only the mode choice, no port table.
    body = page(b, "/gvrp.htm")
    assert '<option value="0" selected>Desativado' in body and "port_sel=" not in body
    body = page(b, "/modechange.cgi", "mode=1")
    assert '<option value="1" selected>Ativado' in body
    assert len(re.findall(r"port_sel=\d+", body)) == N

    # The port form names its port; enabling it shows on the list.
    body = page(b, "/gvrpmodify.cgi?port_sel=25")
    assert "<td>G1</td>" in body and 'name="port" value="25"' in body
    body = page(b, "/gvrp.cgi?gvrp=1&apply=Aplicar&port=25")
    table = rows(body)
    assert table["G1"] == "Ativado" and table["05"] == "Desativado"
    # Posted without the button, and without the port field: the port shown
    # last (25) is the one changed.
    page(b, "/gvrpmodify.cgi?port_sel=5")
    page(b, "/gvrp.cgi?gvrp=1&port=5")
    page(b, "/gvrpmodify.cgi?port_sel=6")
    table = rows(page(b, "/gvrp.cgi?gvrp=1"))
    assert table["06"] == "Ativado" and table["05"] == "Ativado"

    # The command line's change shows on the page.
    configure(sw, ["gvrp port_disable 6", "gvrp port_enable 7"])
    table = rows(page(b, "/gvrp.htm"))
    assert (table["06"], table["07"]) == ("Desativado", "Ativado")
    body = page(b, "/gvrpmodify.cgi?port_sel=7")
    assert '<option value="1" selected>Ativado' in body
    page(b, "/gvrp.cgi?gvrp=1&apply=Aplicar&port=8")

    config = running_config(sw)
    assert "gvrp enable" in config and "gvrp port_enable 5,7-8,g1\n" in config, config
    sw.stop()
    again = switch_factory()
    enter(again)
    assert "gvrp port_enable 5,7-8,g1\n" in running_config(again)
    b2 = logged_in(web_base(again))
    try:
        table = rows(page(b2, "/gvrp.htm"))
        assert [p for p, s in table.items() if s == "Ativado"] == ["05", "07", "08", "G1"]
        # Off on the page: nothing of GVRP is left in the configuration.
        page(b2, "/modechange.cgi", "mode=0")
        assert "gvrp" not in running_config(again)
    finally:
        b2.close()


def test_gvrp_port_enabled_on_the_page_registers_a_peers_vlan(switch_factory, hosts):
    # The test kernel has no GVRP participant: a scapy peer on port 3
    # declares VLAN 20.
    h = hosts("gw")
    sw = switch_factory(ports=[(3, h.sw_if)])
    enter(sw)
    b = logged_in(web_base(sw))
    try:
        page(b, "/modechange.cgi", "mode=1")
        page(b, "/gvrp.cgi", "gvrp=1&apply=Aplicar&port=3")
        peer = h.scapy_start(peer_script(10, 20, "02:00:5e:10:00:07"))
        assert peer.stdout.readline().strip() == "started"
        wait_status(sw, 3, True, 10)
        # Off on the page: the port's registration goes with it.
        page(b, "/gvrp.cgi", "gvrp=0&apply=Aplicar&port=3")
        wait_status(sw, 3, False, 10)
        peer.communicate(timeout=30)
    finally:
        b.close()


def test_relay_pages(switch, switch_factory):
    sw, b = switch
    configure(sw, ["vlan add number 10", "vlan add number 20"])
    body = page(b, "/dhcp_relay.htm")
    assert '<option value="0" selected>Desativado' in body and 'value="0.0.0.0"' in body
    body = page(b, "/dhcprelay.cgi", "mode=1&ip1=192.0.2.9")
    assert '<option value="1" selected>Ativado' in body and 'name="ip1" size="16" maxlength="15" value="192.0.2.9"' in body
    body = page(b, "/setvlan_interface.cgi", "vlan_interface=20%2C10")
    assert "<option>20</option>  <option>10</option>" in body
    # The choice list offers the configured VLANs.
    assert re.findall(r'<option value="(\d+)">', body) == ["1", "10", "20"]
    # A new server restarts the relay with it.
    page(b, "/dhcprelay.cgi", "mode=1&ip1=192.0.2.10")

    expected = ["network dhcp-relay mode enable", "network dhcp-relay server 192.0.2.10",
                "network dhcp-relay vlan 20 add", "network dhcp-relay vlan 10 add"]
    config = running_config(sw)
    assert all(line in config for line in expected), config
    # The command line's change shows on the page.
    configure(sw, ["network dhcp-relay vlan 20 remove"])
    assert "<option>20</option>" not in page(b, "/dhcp_relay_option.htm")
    page(b, "/setvlan_interface.cgi", "vlan_interface=10,20")
    sw.stop()

    again = switch_factory()
    enter(again)
    config = running_config(again)
    assert all(line in config for line in expected[:2] + ["network dhcp-relay vlan 10 add",
                                                          "network dhcp-relay vlan 20 add"]), config
    b2 = logged_in(web_base(again))
    try:
        assert 'value="192.0.2.10"' in page(b2, "/dhcp_relay.htm")
        # Off: the server and the VLAN list are cleared.
        body = page(b2, "/dhcprelay.cgi", "mode=0")
        assert 'value="0.0.0.0"' in body
        assert "<option>" not in page(b2, "/dhcp_relay_option.htm").split('id="relay"')[1].split("</select>")[0]
        assert "dhcp-relay" not in running_config(again)
    finally:
        b2.close()


def test_mirror_page_settings(switch, switch_factory):
    sw, b = switch
    body = page(b, "/mirror.htm")
    assert '<option value="0" selected>Desativada' in body
    # The mode choice only changes what the page shows.
    assert '<option value="1" selected>Ativada' in page(b, "/mode.cgi?mode=1")
    assert "monitor" not in running_config(sw)

    body = page(b, "/mirror.cgi", f"ipbm={ports(1, 2)}&epbm={ports(2, 26)}&mtp=14&mode=1")
    assert 'id="in1" checked' in body and 'id="in2" checked' in body and 'id="in3" >' in body
    assert 'id="out26" checked' in body and 'id="out1" >' in body
    assert 'name="to" value="14" checked' in body and 'name="to" value="1" checked' not in body
    config = running_config(sw)
    for line in ("monitor enable", "monitor des 14 probetype bidirection src 2",
                 "monitor des 14 probetype ingress src 1", "monitor des 14 probetype egress src g2"):
        assert line in config, config
    sw.stop()

    again = switch_factory()
    enter(again)
    assert "monitor des 14 probetype ingress src 1" in running_config(again)
    b2 = logged_in(web_base(again))
    try:
        body = page(b2, "/mirror.htm")
        assert '<option value="1" selected>Ativada' in body and 'id="in1" checked' in body
        # The command line's change shows on the page.
        configure(again, ["monitor des 13 probetype ingress src 5"])
        body = page(b2, "/mirror.htm")
        assert 'id="in5" checked' in body and 'name="to" value="13" checked' in body
        # Off clears every port.
        body = page(b2, "/mirror.cgi", "mode=0")
        assert "checked" not in body.split('name="mirrorports"')[1]
        assert "monitor" not in running_config(again)
    finally:
        b2.close()


REFUSED = [
    # (path, form, title, message)
    ("/modechange.cgi", "mode=2", "GVRP", "Par\xe2metros inv\xe1lidos!"),
    ("/modechange.cgi", "mode=1&x=1", "GVRP", "Par\xe2metros inv\xe1lidos!"),
    ("/gvrpmodify.cgi", "port_sel=27", "GVRP", "Par\xe2metros inv\xe1lidos!"),
    ("/gvrpmodify.cgi", "port_sel=0", "GVRP", "Par\xe2metros inv\xe1lidos!"),
    ("/gvrp.cgi", "gvrp=1&apply=Aplicar&port=27", "GVRP", "Par\xe2metros inv\xe1lidos!"),
    ("/gvrp.cgi", "gvrp=abc&apply=Aplicar&port=3", "GVRP", "Par\xe2metros inv\xe1lidos!"),
    ("/gvrp.cgi", "gvrp=1&apply=Aplicar&port=3", "GVRP", "GVRP est\xe1 desativado!"),
    ("/dhcprelay.cgi", "mode=1&ip1=192.0.2.300", "DHCP Relay", "Endere\xe7o IP inv\xe1lido!"),
    ("/dhcprelay.cgi", "mode=1", "DHCP Relay", "Endere\xe7o IP inv\xe1lido!"),
    ("/dhcprelay.cgi", "mode=1&ip1=0.0.0.0", "DHCP Relay", "Endere\xe7o IP inv\xe1lido!"),
    ("/dhcprelay.cgi", "mode=1&ip1=224.0.0.1", "DHCP Relay", "Endere\xe7o IP inv\xe1lido!"),
    ("/dhcprelay.cgi", "mode=1&ip1=192.0.2.9%3Bx", "DHCP Relay", "Endere\xe7o IP inv\xe1lido!"),
    ("/dhcprelay.cgi", "mode=7&ip1=192.0.2.9", "DHCP Relay", "Par\xe2metros inv\xe1lidos!"),
    ("/setvlan_interface.cgi", "vlan_interface=1", "DHCP Relay", "A VLAN de Gerenciamento n\xe3o pode ser adicionada!"),
    ("/setvlan_interface.cgi", "vlan_interface=10,10", "DHCP Relay", "Esta VLAN j\xe1 foi adicionada!"),
    ("/setvlan_interface.cgi", "vlan_interface=10,11,12,13,14,15,16,17,18", "DHCP Relay",
     "N\xfamero M\xe1ximo de VLAN's s\xe3o 8!"),
    ("/setvlan_interface.cgi", "vlan_interface=" + "1," * 30, "DHCP Relay", "N\xfamero M\xe1ximo de VLAN's s\xe3o 8!"),
    ("/setvlan_interface.cgi", "vlan_interface=0", "DHCP Relay", "Identificador Inv\xe1lido para a VLAN!"),
    ("/setvlan_interface.cgi", "vlan_interface=4095", "DHCP Relay", "Identificador Inv\xe1lido para a VLAN!"),
    ("/setvlan_interface.cgi", "vlan_interface=abc", "DHCP Relay", "Identificador Inv\xe1lido para a VLAN!"),
    ("/setvlan_interface.cgi", "vlan_interface=30", "DHCP Relay", "Identificador Inv\xe1lido para a VLAN!"),
    ("/setvlan_interface.cgi", "vlan_interface=10&vlan_interface=11", "DHCP Relay", "Par\xe2metros inv\xe1lidos!"),
    ("/mode.cgi", "mode=3", "Espelho", "Par\xe2metros inv\xe1lidos!"),
    ("/mirror.cgi", f"ipbm={ports(1)}&epbm={ports()}&mtp=1&mode=1", "Definir Espelhamento",
     "N\xe3o \xe9 poss\xedvel definir porta de entrada/sa\xedda para a mesma porta."),
    ("/mirror.cgi", f"ipbm={ports()}&epbm={ports(26)}&mtp=26&mode=1", "Definir Espelhamento",
     "N\xe3o \xe9 poss\xedvel definir porta de entrada/sa\xedda para a mesma porta."),
    ("/mirror.cgi", f"ipbm={ports(1)}&epbm={ports()}&mtp=27&mode=1", "Espelho", "Falha ao mapear porta logica de 27"),
    ("/mirror.cgi", f"ipbm={ports(1)}&epbm={ports()}&mtp=G1&mode=1", "Espelho", "Falha ao mapear porta logica de G1"),
    ("/mirror.cgi", f"ipbm={ports(1)}1&epbm={ports()}&mtp=3&mode=1", "Espelho", "Par\xe2metros inv\xe1lidos!"),
    ("/mirror.cgi", f"ipbm={ports(1).replace('0', 'x')}&epbm={ports()}&mtp=3&mode=1", "Espelho",
     "Par\xe2metros inv\xe1lidos!"),
    # Reordered: the mode where the mirror-to port belongs.
    ("/mirror.cgi", f"ipbm={ports(1)}&epbm={ports()}&mode=1&mtp=3", "Espelho", "Par\xe2metros inv\xe1lidos!"),
    ("/mirror.cgi", "mode=5", "Espelho", "Par\xe2metros inv\xe1lidos!"),
]


def test_refused_forms_change_nothing(switch, state_dir):
    sw, b = switch
    configure(sw, ["vlan add number %d" % v for v in range(10, 19)])
    # Something of each area is set, so a refusal that cleared it would show.
    page(b, "/dhcprelay.cgi", "mode=1&ip1=192.0.2.9")
    page(b, "/setvlan_interface.cgi", "vlan_interface=11")
    page(b, "/mirror.cgi", f"ipbm={ports(4)}&epbm={ports()}&mtp=2&mode=1")
    before = read_nvram(state_dir)
    config = running_config(sw)
    for path, form, title, message in REFUSED:
        status, _, body = b.request(path, form)
        assert status.endswith("200 OK"), (path, form, status)
        assert f"<h1>{title}</h1>" in body or title in body, (path, form, body)
        assert message.replace("'", "&#39;") in body and "Tentar Novamente" in body, (path, form, body)
    assert read_nvram(state_dir) == before
    assert running_config(sw) == config


def test_mirror_set_on_the_page_copies_frames(lab_switch, hosts):
    assert shutil.which("tshark"), "the tshark package is missing (scripts/deps.sh test installs it)"
    h1, h2, h3 = three_hosts(hosts)
    mgmt = hosts("m")
    mgmt.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", mgmt.host_if])
    sw = lab_switch([(1, h1), (2, h2), (3, h3), (4, mgmt)])
    wait_ping(mgmt, FACTORY_ADDRESS, timeout=60)
    b = logged_in(f"http://{FACTORY_ADDRESS}", netns=mgmt.ns)
    try:
        page(b, "/mirror.cgi", f"ipbm={ports(1)}&epbm={ports(1)}&mtp=3&mode=1")
        send_numbered(h1, mac_of(h2), 0, 1)
        send_numbered(h2, mac_of(h1), 0, 1)
        time.sleep(1)
        def send():
            send_numbered(h1, mac_of(h2), 100, 20)  # port 1 ingress
            send_numbered(h2, mac_of(h1), 200, 10)  # port 1 egress
        numbers = mirrored_numbers(h3, send, 30)
        assert numbers == list(range(100, 120)) + list(range(200, 210)), numbers

        # Off on the page: host 3 sees nothing more.
        page(b, "/mirror.cgi", "mode=0")
        capture = tshark_ready(tshark_count_start(h3, 8))
        send_numbered(h1, mac_of(h2), 300, 10)
        text, _ = capture.communicate(timeout=40)
        assert not text.strip(), text
    finally:
        b.close()


@pytest.mark.long
def test_page_scripts_post_the_forms(switch_factory, browser):
    sw = switch_factory()
    enter(sw)
    configure(sw, ["vlan add number 10"])
    driver = browser
    login(driver, f"http://127.0.0.1:{80 + sw.port_offset}/")

    def open_page(action):
        next_page(driver, action, "bottom", "main")

    open_page(lambda: driver.execute_script("location.href = 'mirror.htm'"))
    open_page(lambda: Select(driver.find_element(By.NAME, "mode")).select_by_value("1"))
    driver.find_element(By.ID, "in1").click()
    driver.find_element(By.ID, "out2").click()
    driver.find_element(By.CSS_SELECTOR, 'input[name="to"][value="3"]').click()
    open_page(lambda: driver.find_element(By.CSS_SELECTOR, 'input[value="Aplicar"]').click())
    assert driver.find_element(By.ID, "in1").is_selected()

    open_page(lambda: driver.execute_script("location.href = 'gvrp.htm'"))
    open_page(lambda: Select(driver.find_element(By.NAME, "mode")).select_by_value("1"))
    open_page(lambda: driver.find_element(By.LINK_TEXT, "05").click())
    Select(driver.find_element(By.NAME, "gvrp")).select_by_value("1")
    open_page(lambda: driver.find_element(By.NAME, "apply").click())

    open_page(lambda: driver.execute_script("location.href = 'dhcp_relay_option.htm'"))
    Select(driver.find_element(By.ID, "vlans")).select_by_value("10")
    driver.find_element(By.CSS_SELECTOR, 'input[value="Adicionar >>"]').click()
    open_page(lambda: driver.find_element(By.CSS_SELECTOR, 'input[value="Aplicar"]').click())
    assert [o.text for o in Select(driver.find_element(By.ID, "relay")).options] == ["10"]
    assert not severe(driver)

    config = running_config(sw)
    for line in ("monitor des 3 probetype ingress src 1", "monitor des 3 probetype egress src 2",
                 "gvrp port_enable 5\n", "network dhcp-relay vlan 10 add"):
        assert line in config, (line, config)
