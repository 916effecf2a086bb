"""The RSTP pages with curl: the bridge form switches RSTP and sets its
times, the participation and port forms reach the engine, the running
configuration and a restart; forms that are malformed or out of range change
nothing; the settings reach the wire (tshark) and the status tables agree
with the show commands while an Open vSwitch RSTP peer is attached."""

import html
import os
import re

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import read_nvram, wait_until
from test_rstp import capture_bpdus, configure, host_addr, ovs_factory, show, tshark_rows, two_port_namespace  # noqa: F401
from test_vlan import enter, running_config
from test_web_browser import browser, login, next_page, severe, to_frame  # noqa: F401 (fixture)
from test_web_login import Browser, field, logged_in, page, web_base


def cell(body, ident):
    return html.unescape(re.search(r'id="%s">([^<]*)<' % ident, body).group(1))


def status_rows(body):
    """{port label: [participates, cost, priority, edge, root guard, p2p, state, role]}."""
    rows = {}
    for m in re.finditer(r'<tr><td><a href="rstpport\.cgi\?port=\d+">(\w+)</a></td><td><input type="checkbox" '
                         r'name="p\d+" ([^>]*)></td>((?:<td>[^<]*</td>)+)</tr>', body):
        cells = [html.unescape(c) for c in re.findall(r"<td>([^<]*)</td>", m.group(3))]
        rows[m.group(1)] = ["checked" in m.group(2)] + cells
    return rows


def test_rstp_forms_refusals_and_restart(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(sw)
    body = page(b, "/rstp.htm")
    assert "checked" not in body.split('name="rstpen"')[1].split(">")[0]
    assert (field(body, "rpri"), field(body, "mage"), field(body, "fdelay")) == ("32768", "20", "15")
    assert cell(body, "rootid") == "------------"

    # Switched on with its times.
    body = page(b, "/rstpset.cgi", "rstpen=1&rpri=8192&mage=18&fdelay=12")
    assert (field(body, "rpri"), field(body, "mage"), field(body, "fdelay")) == ("8192", "18", "12")
    body = wait_until(lambda: page(b, "/rstp.htm"), lambda t: cell(t, "rootpri") == "8192", 10, 0.5, "own root")
    assert cell(body, "rootage") == "18" and cell(body, "rootfd") == "12"
    enter(sw)
    status = show(sw, "show spanning-tree status")
    assert "RSTP Enable !" in status and "Priority     :\t8192\t\t8192" in status, status
    assert "Designated Root Bridge : %s" % cell(body, "rootid")[:5] in status, status

    # Ports: 3 leaves, a range 1-4 gets automatic cost, priority 32, edge,
    # no point-to-point; port 3 (not taking part) is skipped.
    body = page(b, "/rstp_port.htm")
    values = field(body, "values")
    assert values == "1" * 26, values
    body = page(b, "/rstpjoin.cgi", "values=" + "11011" + "1" * 21)
    rows = status_rows(body)
    assert not rows["03"][0] and rows["03"][1:] == ["-"] * 7, rows["03"]
    page(b, "/rstpport.cgi?port=1")
    body = page(b, "/rstppset.cgi", "port=1&port2=4&cost=5000&pri=32&edge=1&rtgd=0&p2p=1")
    rows = status_rows(body)
    for p in ("01", "02", "04"):
        assert rows[p][2] == "32", rows[p]
    body = page(b, "/rstpport.cgi?port=2")
    assert field(body, "cost") == "5000" and field(body, "pri") == "32"
    assert 'edge"].value = "1"' in body and 'p2p"].value = "1"' in body
    page(b, "/rstppset.cgi", "port=2&port2=2&atcost=0&pri=32&edge=1&rtgd=0&p2p=1")
    body = page(b, "/rstpport.cgi?port=2")
    assert field(body, "cost") == "0" and re.search(r'id="auto" checked', body)
    port3 = show(sw, "show spanning-tree interface port 3")

    config = running_config(sw)
    for line in ("spanning-tree forceversion 8021w\n", "spanning-tree priority 8192\n"):
        assert line in config, config
    assert "spanning-tree port edge enable ports 1-2,4\n" in config, config
    stored = read_nvram(state_dir)["rstpconf"]

    # Refused: each leaves the engine and the saved item as they are.
    refused = [
        ("/rstpset.cgi", "rstpen=1&rpri=8000&mage=18&fdelay=12"),      # not a step of 4096
        ("/rstpset.cgi", "rstpen=1&rpri=65536&mage=18&fdelay=12"),
        ("/rstpset.cgi", "rstpen=1&rpri=4096&mage=41&fdelay=30"),
        ("/rstpset.cgi", "rstpen=1&rpri=4096&mage=5&fdelay=12"),
        ("/rstpset.cgi", "rstpen=1&rpri=4096&mage=30&fdelay=12"),      # max age > 2 x (delay - 1)
        ("/rstpset.cgi", "rstpen=1&rpri=4096&mage=18&fdelay=31"),
        ("/rstpset.cgi", "rstpen=1&rpri=4096&mage=18"),
        ("/rstpset.cgi", "rstpen=1&rpri=4096&mage=18&fdelay=12&x=1"),
        ("/rstpset.cgi", "rstpen=1&rpri=-4096&mage=18&fdelay=12"),
        ("/rstpset.cgi", "rstpen=1&rpri=4096&mage=18&fdelay=+12"),
        ("/rstpset.cgi", "x=1&rpri=4096&mage=18&fdelay=12"),
        ("/rstpjoin.cgi", "values=" + "0" * 25),
        ("/rstpjoin.cgi", "values=" + "0" * 27),
        ("/rstpjoin.cgi", "values=" + "2" * 26),
        ("/rstpjoin.cgi", "values=" + "0" * 26 + "&x=1"),
        ("/rstppset.cgi", "port=1&port2=27&cost=7&pri=32&edge=1&rtgd=0&p2p=1"),
        ("/rstppset.cgi", "port=0&port2=2&cost=7&pri=32&edge=1&rtgd=0&p2p=1"),
        ("/rstppset.cgi", "port=2&port2=1&cost=7&pri=32&edge=1&rtgd=0&p2p=1"),
        ("/rstppset.cgi", "port=1&port2=2&cost=200000001&pri=32&edge=1&rtgd=0&p2p=1"),
        ("/rstppset.cgi", "port=1&port2=2&cost=0&pri=32&edge=1&rtgd=0&p2p=1"),
        ("/rstppset.cgi", "port=1&port2=2&cost=7&pri=33&edge=1&rtgd=0&p2p=1"),
        ("/rstppset.cgi", "port=1&port2=2&cost=7&pri=256&edge=1&rtgd=0&p2p=1"),
        ("/rstppset.cgi", "port=1&port2=2&cost=7&pri=32&edge=2&rtgd=0&p2p=1"),
        ("/rstppset.cgi", "port=1&port2=2&cost=7&pri=32&edge=1&rtgd=0&p2p=3"),
        ("/rstppset.cgi", "port=1&port2=2&cost=7&pri=32&edge=1&rtgd=0"),
        ("/rstppset.cgi", "port=1&port2=2&cost=7&pri=32&edge=1&rtgd=0&p2p=1&x=1"),
        ("/rstppset.cgi", "port=1&port2=2&kost=7&pri=32&edge=1&rtgd=0&p2p=1"),
    ]
    before = show(sw, "show spanning-tree status")
    for path, data in refused:
        page(b, path, data)
        assert read_nvram(state_dir)["rstpconf"] == stored, (path, data)
        assert show(sw, "show spanning-tree status") == before, (path, data)
    assert show(sw, "show spanning-tree interface port 3") == port3
    # Without a session nothing is taken.
    status, _, body = Browser(web_base(sw)).request("/rstpset.cgi", "")
    assert not status.endswith("200 OK") or "rstpen" not in body, status
    assert show(sw, "show spanning-tree status") == before

    # MSTP holding the mode: the enable is refused with its text.
    page(b, "/rstpset.cgi", "")
    assert "RSTP Enable" not in show(sw, "show spanning-tree status")
    assert read_nvram(state_dir)["rstpconf"] != stored
    configure(sw, "spanning-tree forceversion 8021s", first=False)
    body = page(b, "/rstpset.cgi", "rstpen=1&rpri=4096&mage=18&fdelay=12")
    assert "Erro ao ativar RSTP" in body and "MSTP J\xc1 EST\xc1 ATIVADO!" in body, body
    assert "document.location=&#39;rstp.htm&#39;;" in body and " Retornar " in body, body

    # Back to RSTP on the page; the settings survive a restart.
    configure(sw, "spanning-tree forceversion none", first=False)
    page(b, "/rstpset.cgi", "rstpen=1&rpri=4096&mage=10&fdelay=8")
    page(b, "/rstpjoin.cgi", "values=" + "1" * 25 + "0")
    assert show(sw, "save") == ""
    sw.stop()
    again = switch_factory()
    b2 = logged_in(again)
    body = page(b2, "/rstp.htm")
    assert (field(body, "rpri"), field(body, "mage"), field(body, "fdelay")) == ("4096", "10", "8")
    assert field(page(b2, "/rstp_port.htm"), "values") == "1" * 25 + "0"


def cli_row(sw, port):
    """[cost, priority, edge, p2p, state, role] of "show spanning-tree interface port"."""
    out = show(sw, f"show spanning-tree interface port {port}")
    line = [l for l in out.splitlines() if re.match(rf"^{port}\s+Yes\s", l)]
    assert line, out
    line = line[0]
    return line.split()[2:8]


def test_page_settings_reach_the_wire(switch_factory, hosts):
    h = hosts("wr")
    sw = switch_factory(ports=[(4, h.sw_if)])
    b = logged_in(sw)
    page(b, "/rstpset.cgi", "rstpen=1&rpri=8192&mage=18&fdelay=12")
    page(b, "/rstppset.cgi", "port=4&port2=4&cost=3000&pri=32&edge=0&rtgd=0&p2p=2")
    path = capture_bpdus(h, 5)
    try:
        rows, verbose = tshark_rows(path)
    finally:
        os.unlink(path)
    assert rows and "Malformed" not in verbose, verbose
    for r in rows:
        assert (r["stp.version"], r["stp.type"]) == ("2", "0x02"), r
        assert r["stp.root.prio"] == r["stp.bridge.prio"] == "8192", r
        assert (r["stp.max_age"], r["stp.forward"], r["stp.port"]) == ("18", "12", "0x2004"), r


def test_status_pages_agree_with_the_show_commands_beside_open_vswitch(switch_factory, hosts, ovs_factory):
    o, o2 = two_port_namespace(hosts, "wo")
    ovs = ovs_factory(o.ns)
    ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
              "other_config:rstp-priority=4096", "other_config:rstp-max-age=6",
              "other_config:rstp-forward-delay=4")
    ovs.vsctl("add-port", "br0", o.host_if, "--", "add-port", "br0", o2.host_if)
    o.exec(["ip", "link", "set", "br0", "up"])
    sw = switch_factory(ports=[(1, o.sw_if), (2, o2.sw_if)])
    b = logged_in(sw)
    page(b, "/rstpset.cgi", "rstpen=1&rpri=32768&mage=20&fdelay=15")

    def roles():
        rows = status_rows(page(b, "/rstp_port.htm"))
        return sorted((rows["01"][7], rows["02"][7]))

    wait_until(roles, lambda r: r == ["Root", "Substituta"], 30, 0.5, "a root and an alternate port")
    body = page(b, "/rstp.htm")
    assert cell(body, "rootpri") == "4096" and cell(body, "rootage") == "6" and cell(body, "rootfd") == "4"
    enter(sw)
    status = show(sw, "show spanning-tree status")
    assert "Designated Root Bridge : %s \n" % cell(body, "rootid")[:5] in status, (status, cell(body, "rootid"))
    assert "Priority     :\t4096\t\t32768" in status, status
    rows = status_rows(page(b, "/rstp_port.htm"))
    yes = {"Yes": "Sim", "No": "N\xe3o"}
    for label, port in (("01", 1), ("02", 2)):
        cost, pri, edge, p2p, state, role = cli_row(sw, port)
        page_row = rows[label]
        assert page_row[0] and page_row[1:3] == [cost, pri], (page_row, cost, pri)
        assert (page_row[3], page_row[5]) == (yes[edge], yes[p2p]), page_row
        assert page_row[6:8] == [state, role], (page_row, state, role)


def test_rstp_pages_in_a_browser(switch_factory, browser):
    sw = switch_factory()
    driver = browser
    base = web_base(sw) + "/"
    login(driver, base)
    to_frame(driver, "bottom", "main")
    driver.get(base + "rstp.htm")
    box = driver.find_element(By.NAME, "rstpen")
    box.click()
    driver.find_element(By.NAME, "rpri").clear()
    driver.find_element(By.NAME, "rpri").send_keys("4096")
    next_page(driver, lambda: driver.find_element(By.ID, "rstp_apply").click())
    wait_until(lambda: driver.find_elements(By.ID, "rootid") and driver.find_element(By.NAME, "rpri").get_attribute("value"),
               lambda v: v == "4096", 15, 0.3, "RSTP on with priority 4096")
    enter(sw)
    assert "Priority     :\t" in show(sw, "show spanning-tree status")

    # Port 3 leaves through the participation table's script.
    driver.get(base + "rstp_port.htm")
    driver.find_element(By.NAME, "p3").click()
    next_page(driver, lambda: driver.find_element(By.ID, "join_apply").click())
    wait_until(lambda: driver.find_element(By.NAME, "values").get_attribute("value"),
               lambda v: v == "11011" + "1" * 21, 15, 0.3, "port 3 out")
    assert "Warning" not in show(sw, "show spanning-tree interface port 4")

    # Ports 4-6 with cost 1234 and priority 64 on the properties page.
    driver.get(base + "rstpport.cgi?port=4")
    Select(driver.find_element(By.NAME, "port2")).select_by_value("6")
    driver.find_element(By.NAME, "pri").clear()
    driver.find_element(By.NAME, "pri").send_keys("64")
    assert driver.find_element(By.ID, "auto").is_selected()  # automatic cost at first
    driver.find_element(By.ID, "auto").click()
    driver.find_element(By.ID, "custo").clear()
    driver.find_element(By.ID, "custo").send_keys("1234")
    next_page(driver, lambda: driver.find_element(By.ID, "rstpp_apply").click())
    wait_until(lambda: status_rows(driver.page_source).get("06", [0, 0, 0]),
               lambda r: r[2] == "64", 15, 0.3, "priority 64 on port 6")
    driver.get(base + "rstpport.cgi?port=5")
    assert driver.find_element(By.ID, "custo").get_attribute("value") == "1234"
    driver.find_element(By.ID, "auto").click()  # back to automatic
    next_page(driver, lambda: driver.find_element(By.ID, "rstpp_apply").click())
    wait_until(lambda: driver.find_elements(By.NAME, "values"), timeout=15, what="the port table")
    driver.get(base + "rstpport.cgi?port=5")
    assert driver.find_element(By.ID, "custo").get_attribute("value") == "0"
    assert driver.find_element(By.ID, "auto").is_selected()

    # A priority the script refuses is not posted.
    driver.find_element(By.NAME, "pri").clear()
    driver.find_element(By.NAME, "pri").send_keys("17")
    driver.find_element(By.ID, "rstpp_apply").click()
    alert = driver.switch_to.alert
    assert alert.text == "Prioridade: 0 a 240, em passos de 16"
    alert.accept()

    # Unchecking RSTP posts an empty form: RSTP off.
    driver.get(base + "rstp.htm")
    driver.find_element(By.NAME, "rstpen").click()
    next_page(driver, lambda: driver.find_element(By.ID, "rstp_apply").click())
    wait_until(lambda: show(sw, "show spanning-tree status"), lambda s: "RSTP Enable" not in s, 15, 0.3, "RSTP off")
    assert severe(driver) == []
