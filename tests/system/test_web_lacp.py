"""The LACP and LAG pages with curl: the system priority, one port's key and
priority and the port choice of a LAG reach the LACP engine, the running
configuration and a restart; malformed, out-of-range and refused forms
change nothing; and a LAG keyed on the page negotiates with an Open vSwitch
lacp=active bond, shown on the LAG status and port pages."""

import html
import re

from selenium.webdriver.common.by import By

from conftest import read_nvram, wait_until
from test_lacp import negotiated, switch_mac, trunk_members
from test_trunk_proto import offloads_off, ovs_peer  # noqa: F401 (fixture)
from test_vlan import configure, enter, running_config
from test_web_browser import browser, login, next_page, severe, to_frame  # noqa: F401 (fixture)
from test_web_login import Browser, field, logged_in, page, web_base

N = 26


def cell(body, ident):
    m = re.search(r'id="%s">(.*?)</td>' % ident, body)
    return html.unescape(re.sub(r"<[^>]*>", "", m.group(1))) if m else None


def marks(*ports):
    return "".join("1" if p in ports else "0" for p in range(1, N + 1))


def setlag(b, ports, key, enable=None):
    enable = marks(*ports) if enable is None else enable
    return page(b, "/setlag.cgi", f"ports={marks(*ports)}&admin_key={key}&enable_port={enable}")


def port_rows(body):
    """{port: (key, priority, group, status)} of the LACP page."""
    rows = {}
    for m in re.finditer(r'lacp_port\.htm\?port=(\d+)">[^<]*</a></td><td>([^<]*)</td><td>([^<]*)</td>'
                         r'<td>([^<]*)</td><td>([^<]*)</td>', body):
        rows[int(m.group(1))] = tuple(html.unescape(x) for x in m.groups()[1:])
    return rows


def test_lacp_forms_refusals_and_restart(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(sw)
    body = page(b, "/lacp.htm")
    assert field(body, "ports") == "0" * N and field(body, "syspri") == "30610" and field(body, "psc") in "123"

    body = page(b, "/lacp.cgi", f"ports={'0' * N}&syspri=100&psc=1")
    assert field(body, "syspri") == "100"

    # A LAG of ports 1 and 2 and one of the Gigabit ports.
    body = setlag(b, (1, 2), 1)
    assert cell(body, "lm1") == "1|2|", cell(body, "lm1")
    assert cell(body, "lu1") == "Inativo" and cell(body, "lt1") == "--"
    # A Gigabit port outside LAG 3 is refused.
    setlag(b, (1, 2, 25), 1)
    assert field(page(b, "/lacp.htm"), "ports") == marks(1, 2)
    body = setlag(b, (1, 2, 25, 26), 3)
    assert cell(body, "lm3") == "G1|G2|" and cell(body, "lm1") == "1|2|" and cell(body, "lm2") == "Indispon\xedvel"
    rows = port_rows(page(b, "/lacp.htm"))
    assert rows[1][0] == "1" and rows[1][2] == "01" and rows[25][2] == "03" and rows[3][2] == "Indispon\xedvel", rows
    assert rows[1][3] == "Porta sem link ou desativada", rows[1]
    assert field(page(b, "/lacp.htm"), "ports") == marks(1, 2, 25, 26)

    # The LAG form: ports of another LAG come checked and disabled, ports of
    # the wrong kind disabled.
    body = page(b, "/lag_lacp.htm?adminkey=2")
    assert re.search(r'name="p1" Disabled checked', body) and re.search(r'name="p25" Disabled checked', body)
    assert re.search(r'name="p3"  >', body)
    body = page(b, "/lag_lacp.htm?adminkey=3")
    assert re.search(r'name="p3" Disabled ', body) and re.search(r'name="p25"  checked', body)

    # One port's page: a new key switches LACP off on the port; a new
    # priority alone restarts it.
    body = page(b, "/lacp_port.htm?port=1")
    assert field(body, "key") == "1" and field(body, "port") == "1" and cell(body, "porta") == "01"
    assert "LACP status:" in body and cell(body, "lag") == "01" and cell(body, "a0") == "Active"
    page(b, "/lacpport.cgi", "key=1&pri=7&port=1")
    assert port_rows(page(b, "/lacp.htm"))[1][:2] == ("1", "7")
    page(b, "/lacpport.cgi", "key=2&pri=7&port=2")
    rows = port_rows(page(b, "/lacp.htm"))
    assert rows[2][0] == "2" and rows[2][3] == "", rows[2]
    assert "LACP not enabled for this port!" in page(b, "/lacp_port.htm?port=2")
    # Any key the command line takes, the factory key 1000 (no LAG) too.
    for key in ("7", "1000"):
        page(b, "/lacpport.cgi", f"key={key}&pri=7&port=2")
        assert port_rows(page(b, "/lacp.htm"))[2][0] == key
    # Others get the error page with the range.
    for data, message in (("key=65536&pri=7&port=2", "Chave Administrativa inv\xe1lida: de 0 a 65535"),
                          ("key=x&pri=7&port=2", "Chave Administrativa inv\xe1lida: de 0 a 65535"),
                          ("key=&pri=7&port=2", "Chave Administrativa inv\xe1lida: de 0 a 65535"),
                          ("key=2&pri=65536&port=2", "Prioridade da Porta inv\xe1lida: de 0 a 65535.")):
        _, _, body = b.request("/lacpport.cgi", data)
        assert message in body and "Tentar Novamente" in body, (data, body)
        assert port_rows(page(b, "/lacp.htm"))[2][0] == "1000", data

    enter(sw)
    config = running_config(sw)
    assert "link-aggregation addport lag 1 port 1\n" in config, config
    assert "lacp-syspri system-priority 100\n" in config, config
    stored = read_nvram(state_dir)["lacp"]

    # Port 5 in VLAN 10 cannot join a LAG.
    configure(sw, ["vlan add number 10", "vlan port ports port-configure 10 tagged 5"])
    body = setlag(b, (1, 5), 1)
    assert "Definir Grupo LAG" in body and "A Porta 5 pertence a uma VLAN." in body, body
    assert read_nvram(state_dir)["lacp"] == stored

    refused = [
        ("/setlag.cgi", f"ports={marks(1, 3)}&admin_key=4&enable_port={marks(1, 3)}"),
        ("/setlag.cgi", f"ports={marks(1, 3)}&admin_key=0&enable_port={marks(1, 3)}"),
        ("/setlag.cgi", f"ports={marks(1, 3)[1:]}&admin_key=1&enable_port={marks(1, 3)[1:]}"),
        ("/setlag.cgi", f"ports={marks(1, 3)}2&admin_key=1&enable_port={marks(1, 3)}"),
        ("/setlag.cgi", f"ports={marks(1, 3).replace('0', '2', 1)}&admin_key=1&enable_port={marks(1, 3)}"),
        ("/setlag.cgi", f"ports={marks(1)}&admin_key=1&enable_port={marks(1, 3)}"),
        ("/setlag.cgi", f"ports={marks(1, 3)}&admin_key=1"),
        ("/setlag.cgi", f"ports={marks(1, 3)}&admin_key=1&enable_port={marks(1, 3)}&x=1"),
        ("/setlag.cgi", f"admin_key=1&ports={marks(1, 3)}&enable_port={marks(1, 3)}"),
        ("/setlag.cgi", f"ports={marks(3, 25)}&admin_key=3&enable_port={marks(3, 25)}"),        # port 3 in LAG 3
        ("/setlag.cgi", f"ports={marks(1, 3, 4, 6, 7)}&admin_key=1&enable_port={marks(3, 4, 6, 7)}"),  # five
        ("/lacp.cgi", f"ports={'0' * (N - 1)}&syspri=5&psc=1"),
        ("/lacp.cgi", f"ports={'0' * N}&syspri=65536&psc=1"),
        ("/lacp.cgi", f"ports={'0' * N}&syspri=-1&psc=1"),
        ("/lacp.cgi", f"ports={'0' * N}&syspri=5&psc=4"),
        ("/lacp.cgi", f"ports={'0' * N}&syspri=5"),
        ("/lacp.cgi", f"ports={'0' * N}&syspri=5&psc=1&x=1"),
        ("/lacpport.cgi", "key=65536&pri=7&port=1"),
        ("/lacpport.cgi", "key=-1&pri=7&port=1"),
        ("/lacpport.cgi", "key=1&pri=65536&port=1"),
        ("/lacpport.cgi", "key=1&pri=5&port=27"),
        ("/lacpport.cgi", "key=1&pri=5&port=0"),
        ("/lacpport.cgi", "key=1&pri=5"),
        ("/lacpport.cgi", "key=1&pri=5&port=1&x=1"),
        ("/lacpport.cgi", "pri=5&key=1&port=1"),
    ]
    before = page(b, "/lacp.htm")
    for path, data in refused:
        page(b, path, data)
        assert read_nvram(state_dir)["lacp"] == stored, (path, data)
        assert page(b, "/lacp.htm") == before, (path, data)
    # Without a session nothing is taken.
    Browser(web_base(sw)).request("/setlag.cgi", f"ports={marks()}&admin_key=1&enable_port={marks()}")
    assert read_nvram(state_dir)["lacp"] == stored and page(b, "/lacp.htm") == before
    body = page(b, "/setlag.cgi", f"ports={marks(1, 3, 4, 6, 7)}&admin_key=1&enable_port={marks(3, 4, 6, 7)}")
    assert "N\xfamero m\xe1ximo de portas por grupo s\xe3o 4." in body

    assert sw.command("save", prompt="Switch# ") == ""
    sw.stop()
    again = switch_factory()
    b2 = logged_in(again)
    body = page(b2, "/lacp.htm")
    assert field(body, "syspri") == "100" and field(body, "ports") == marks(1, 25, 26)
    assert port_rows(body)[1][:2] == ("1", "7")


def test_lag_keyed_on_the_page_negotiates_with_open_vswitch(switch_factory, state_dir, ovs_peer):
    peer, second, ovs = ovs_peer("wl")
    ovs.vsctl("set", "port", "bond0", "lacp=active", "other_config:lacp-time=fast")
    sw = switch_factory(ports=[(1, peer.sw_if), (2, second.sw_if)])
    mac = switch_mac(state_dir)
    b = logged_in(sw)
    body = page(b, "/lag_lacp.htm?adminkey=2")
    assert cell(body, "lag") is None and "LAG02" in body
    setlag(b, (1, 2), 2)
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
               lambda out: negotiated(out, mac, [peer.host_if, second.host_if]), timeout=40,
               what="the bond negotiated with the switch")
    wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], timeout=20, what="one trunk of both ports")

    body = wait_until(lambda: page(b, "/lag.htm"), lambda t: cell(t, "lt2") == "LACP", 20, 0.5, "LAG 2 shown")
    assert cell(body, "lm2") == "1|2|" and cell(body, "lu2") == "1,2", body
    speed = cell(body, "ls2")
    assert re.fullmatch(r"\d+Mbps/(Full|Half)", speed), speed
    assert cell(body, "lm1") == "Indispon\xedvel" and cell(body, "tm1") == "N/A"
    rows = port_rows(page(b, "/lacp.htm"))
    assert rows[1][3] == rows[2][3] == "Link Agregado criado na porta", rows
    body = page(b, "/lacp_port.htm?port=2")
    assert "LACP status:" in body and cell(body, "pkey") not in ("N/A", None)
    assert [cell(body, f"p{i}") for i in (0, 3, 4, 5)] == ["Active", "In Sync", "True", "True"], body
    assert cell(body, "m0") != "N/A" and cell(body, "agg") != "N/A"


def test_lag_pages_in_a_browser(switch_factory, browser):
    sw = switch_factory()
    enter(sw)
    configure(sw, ["lacp-syspri system-priority 222"])
    driver = browser
    base = web_base(sw) + "/"
    login(driver, base)
    to_frame(driver, "bottom", "main")
    # What the command line set shows on the page.
    driver.get(base + "lacp.htm")
    assert driver.find_element(By.NAME, "syspri").get_attribute("value") == "222"

    # Ports 3 and 4 into LAG 1 through the LAG page's script.
    driver.get(base + "lag_lacp.htm?adminkey=1")
    assert not driver.find_element(By.NAME, "p25").is_enabled()
    for p in (3, 4):
        driver.find_element(By.NAME, f"p{p}").click()
    next_page(driver, lambda: driver.find_element(By.ID, "lag_apply").click())
    wait_until(lambda: driver.find_elements(By.ID, "lm1") and driver.find_element(By.ID, "lm1").text,
               lambda t: t == "3|4|", 15, 0.3, "LAG 1 of ports 3 and 4")
    assert "link-aggregation addport lag 1 port 3-4\n" in running_config(sw)

    # LAG 2 offers ports 3 and 4 checked and disabled; a fifth port is refused
    # by the script.
    driver.get(base + "lag_lacp.htm?adminkey=2")
    box = driver.find_element(By.NAME, "p3")
    assert box.is_selected() and not box.is_enabled()
    for p in (5, 6, 7, 8, 9):
        driver.find_element(By.NAME, f"p{p}").click()
    driver.find_element(By.ID, "lag_apply").click()
    alert = driver.switch_to.alert
    assert alert.text == "N\xfamero m\xe1ximo de portas por grupo s\xe3o 4."
    alert.accept()

    # The system priority on the LACP page; the port's page changes its key.
    driver.get(base + "lacp.htm")
    driver.find_element(By.NAME, "syspri").clear()
    driver.find_element(By.NAME, "syspri").send_keys("333")
    next_page(driver, lambda: driver.find_element(By.ID, "lacp_apply").click())
    wait_until(lambda: driver.find_elements(By.NAME, "syspri") and
               driver.find_element(By.NAME, "syspri").get_attribute("value"), lambda v: v == "333", 15, 0.3, "333")
    driver.get(base + "lacp_port.htm?port=4")
    driver.find_element(By.NAME, "key").clear()
    driver.find_element(By.NAME, "key").send_keys("2")
    next_page(driver, lambda: driver.find_element(By.ID, "lacpport_apply").click())
    wait_until(lambda: driver.find_elements(By.NAME, "ports") and
               driver.find_element(By.NAME, "ports").get_attribute("value"), lambda v: v == marks(3), 15, 0.3,
               "LACP off on port 4")
    config = running_config(sw)
    assert "lacp-syspri system-priority 333\n" in config and "link-aggregation addport lag 1 port 3\n" in config
    assert severe(driver) == []
