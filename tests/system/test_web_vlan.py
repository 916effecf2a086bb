"""The VLAN member editors and the port-to-VLAN pages with curl (and the
editors' own scripts in a headless browser): a VLAN made or changed on a
page is in "show running-config", survives a restart and carries tagged
frames between hosts; what the command line sets shows on the pages; a
port's last VLAN, a split trunk and bad forms are refused with the page's
text and change nothing in NVRAM; a port leaving its PVID VLAN moves its
PVID."""

import re
import struct

import pytest

from conftest import (FACTORY_ADDRESS, HOST_FACTORY_NET, binary_item_text, read_nvram, wait_ping, wait_until,
                      write_nvram)
from test_vlan import TOP, configure, enter, four_hosts, reaches, running_config, tagged_echo
from test_web_browser import browser  # noqa: F401 (fixture)
from test_web_login import Browser, web_base

ZEROS = ",".join("0" * 26)
LAG_RULE = "Os membros do LAG %d n\xe3o pertencem \xe0 VLAN %d"
INVALID = "par\xe2metro inv\xe1lido"


def states(text):
    """One membership character per user port, comma-separated."""
    return ",".join((text + "0" * 26)[:26])


def grid(body):
    """The membership the member editor's page shows."""
    m = re.search(r'new VlanGrid\("grade", "([0-9,]*)"', body)
    assert m, body
    return m.group(1)


def error_of(body):
    """The message of the error page, or None for another page."""
    if "errormsg" not in body and "Tentar Novamente" not in body:
        return None
    m = re.search(r"<b>(.*?)</b>", body, re.S)
    return m.group(1) if m else body


def session(sw):
    b = Browser(web_base(sw))
    assert b.login()[0].endswith("302 Found")
    return b


def post(b, path, data):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, status)
    return body


def show(b, vid):
    return grid(post(b, "/showvlan.cgi?id=%d" % vid, None))


def vlan_lines(text):
    return [l for l in text.splitlines() if l.startswith("vlan ")]


def test_member_editor_pages_cli_and_restart(switch_factory, state_dir):
    sw = switch_factory()
    b = session(sw)
    try:
        # New VLAN 10: port 1 untagged, port 2 tagged.
        body = post(b, "/newvlan.cgi", "newid=10&values=12")
        assert "VLAN ID: <b>10</b>" in body and grid(body) == states("12")
        # The member editor: port 2 becomes untagged, port 1 leaves (it is
        # still in VLAN 1), port 25 (G1) joins tagged.
        body = post(b, "/setvlan.cgi", "vid=10&values=%s&isavlan=1,%s" % ("01" + "0" * 22 + "2", ",".join("0" * 25)))
        assert error_of(body) is None, body
        assert grid(body) == states("01" + "0" * 22 + "2")
        sw.login()
        sw.send_line("enable")
        sw.login(prompt=TOP)
        text = running_config(sw)
        saved = vlan_lines(text)
        for line in ("vlan add number 10", "vlan port ports port-configure 10 untagged 2",
                     "vlan port ports port-configure 10 tagged g1"):
            assert line in text, text
        # The command line's change shows on the page.
        configure(sw, ["vlan port ports port-configure 10 tagged 5"])
        assert show(b, 10) == states("01002" + "0" * 19 + "2")
        # The VLAN list select marks the VLAN shown.
        page = post(b, "/showvlan.cgi?id=10", None)
        assert re.search(r'<option value="10" selected>10</option>', page), page
        # An unknown VLAN shows VLAN 1.
        assert 'name="vid" value="1"' in post(b, "/showvlan.cgi?id=77", None)

        # Bad forms: the page's text, nothing saved.
        before = read_nvram(state_dir)
        cases = [
            ("/newvlan.cgi", "newid=0&values=1", "Identificador Inv\xe1lido para a VLAN!"),
            ("/newvlan.cgi", "newid=4095&values=1", "Identificador Inv\xe1lido para a VLAN!"),
            ("/newvlan.cgi", "newid=abc&values=1", "Identificador Inv\xe1lido para a VLAN!"),
            ("/newvlan.cgi", "newid=10&values=1", "Valor Incorreto para a VLAN!"),
            ("/newvlan.cgi", "values=1&newid=11", INVALID),
            ("/newvlan.cgi", "newid=11&values=1&x=2", INVALID),
            ("/newvlan.cgi", "newid=11&values=" + "1" * 27, INVALID),
            ("/setvlan.cgi", "vid=4095&values=1", "VLAN 0 n\xe3o existe!"),
            ("/setvlan.cgi", "vid=12&values=1", "VLAN 12 n\xe3o existe!"),
            ("/setvlan.cgi", "values=1&vid=10", INVALID),
            ("/setvlan.cgi", "vid=10&values=1&isavlan=" + ",".join("0" * 27), INVALID),
            ("/setvlan.cgi", "vid=10&values=1&isavlan=" + "0" * 100, INVALID),
        ]
        for path, data, text_expected in cases:
            assert error_of(post(b, path, data)) == text_expected, (path, data)
        assert read_nvram(state_dir) == before
        assert show(b, 10) == states("01002" + "0" * 19 + "2")
    finally:
        b.close()
    assert sw.stop() == 0
    # The page's changes were saved as they were made (the command line's
    # change was not saved).
    sw2 = switch_factory()
    enter(sw2)
    assert vlan_lines(running_config(sw2)) == saved


def test_last_vlan_and_pvid_moves(switch_factory):
    sw = switch_factory()
    enter(sw)
    configure(sw, ["vlan add number 20", "vlan port ports port-configure 20 untagged 6-7",
                   "vlan port ports pvid 20 6-7", "vlan port ports port-configure 1 exclude 6"])
    b = session(sw)
    try:
        # Port 6 is only in VLAN 20: the editor refuses to let it go.
        leave = ",".join(["0"] * 5 + ["1", "1"] + ["0"] * 19)
        body = post(b, "/setvlan.cgi", "vid=20&values=&isavlan=" + leave)
        assert error_of(body) == "Porta: 6. Somente pertence \xe0 VLAN 20"
        # Without the page's list the manager refuses the same.
        assert error_of(post(b, "/setvlan.cgi", "vid=20&values=")) == "Porta: 6. Somente pertence \xe0 VLAN 20"
        assert show(b, 20) == states("0000011")
        # Port 7 leaves VLAN 20, its PVID: the PVID goes back to VLAN 1.
        body = post(b, "/setvlan.cgi", "vid=20&values=000001&isavlan=" + ",".join(["0"] * 6 + ["1"] + ["0"] * 19))
        assert grid(body) == states("000001")
        text = running_config(sw)
        assert "interface 6\n vlan pvid 20" in text, text
        assert "interface 7\n vlan pvid" not in text, text
        # The port-to-VLAN page: port 6 in VLAN 20 tagged, through the page's
        # lists (VID and state + 1 of each changed VLAN).
        body = post(b, "/setvlantp.cgi", "pid=6&values=0,20&curpage=1&vlaninfo=0,3")
        assert error_of(body) is None, body
        assert 'var pc = 6;' in body
        assert show(b, 20) == states("000002")
        # No changed VLAN: nothing happens, the page shows the port again.
        body = post(b, "/setvlantp.cgi", "pid=6&values=0,0&curpage=1&vlaninfo=0,0")
        assert error_of(body) is None and "var pc = 6;" in body
        for data in ("pid=27&values=20&curpage=1&vlaninfo=3", "pid=6&values=20&curpage=0&vlaninfo=3",
                     "pid=6&values=20&curpage=2&vlaninfo=3", "pid=6&values=20&curpage=1&vlaninfo=4",
                     "pid=6&values=21&curpage=1&vlaninfo=3", "pid=6&values=20,1&curpage=1&vlaninfo=3",
                     "values=20&pid=6&curpage=1&vlaninfo=3"):
            assert error_of(post(b, "/setvlantp.cgi", data)) == INVALID, data
        assert error_of(post(b, "/toport.cgi", "portid=30&curpage=1")) == INVALID
        assert "var pc = 27;" in post(b, "/toport.cgi", "portid=27&curpage=1")
    finally:
        b.close()


def test_lag_rule_and_the_lag_page(switch_factory, state_dir):
    # Trunk 1 = user ports 3 and 4 (logical ports 5 and 7), with LAG 1's key.
    sw = switch_factory()
    sw.stop()
    nv = read_nvram(state_dir)
    nv["trunk"] = binary_item_text(1, struct.pack("<II8I", 0, 2, 5, 7, 0, 0, 0, 0, 0, 0) + bytes(80))
    write_nvram(state_dir, nv)
    sw = switch_factory()
    enter(sw)
    configure(sw, ["link-aggregation addport lag 1 port 3-4", "vlan add number 10"])
    b = session(sw)
    try:
        assert error_of(post(b, "/newvlan.cgi", "newid=30&values=0010")) == LAG_RULE % (1, 30)
        assert "vlan add number 30" not in running_config(sw)
        before = read_nvram(state_dir)
        assert error_of(post(b, "/setvlan.cgi", "vid=10&values=002")) == LAG_RULE % (1, 10)
        assert error_of(post(b, "/setvlantp.cgi", "pid=3&values=0,10&curpage=1&vlaninfo=0,3")) == LAG_RULE % (1, 10)
        assert read_nvram(state_dir) == before
        # The LAG's page moves both ports.
        body = post(b, "/setlagvlantp.cgi", "pid=27&values=0,10&curpage=1&vlaninfo=0,3")
        assert error_of(body) is None, body
        assert show(b, 10) == states("0022")
        page = post(b, "/toport.cgi", "portid=3&curpage=1")
        assert "var naLag = 1;" in page
    finally:
        b.close()


def test_vlan_made_on_the_page_carries_tagged_frames(lab_switch, hosts):
    hs = four_hosts(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    h4 = hs[3]
    h4.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h4.host_if])
    wait_ping(h4, FACTORY_ADDRESS)
    b = Browser("http://%s" % FACTORY_ADDRESS, netns=h4.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        # VLAN 10: ports 1-2 untagged, port 3 tagged; ports 1-2 leave VLAN 1.
        assert error_of(post(b, "/newvlan.cgi", "newid=10&values=112")) is None
        enter(sw)
        configure(sw, ["vlan port ports pvid 10 1-2"])
        assert error_of(post(b, "/setvlan.cgi", "vid=1&values=00" + "1" * 24 + "&isavlan=1,1")) is None
    finally:
        b.close()
    h1, h2, h3, _ = hs
    wait_until(lambda: reaches(h1, 2), what="host 1 reaching host 2 in VLAN 10", timeout=20)
    assert tagged_echo(h3, h1, 10) == "10"
    assert not reaches(h3, 1)
    assert not reaches(h4, 1)


def test_editor_scripts_in_a_browser(switch_factory, browser):
    """The editors' scripts build what the forms post: the new VLAN's
    membership text, the leaving ports, and the port-to-VLAN lists."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    from test_web_browser import login, next_page, severe

    sw = switch_factory()
    base = web_base(sw) + "/"
    driver = browser
    login(driver, base)
    b = session(sw)
    try:
        driver.get(base + "vlannew.htm")
        field = driver.find_element(By.NAME, "newid")
        field.send_keys("1a")
        driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
        alert = driver.switch_to.alert
        assert "VLAN ID inv" in alert.text
        alert.accept()
        field.clear()
        field.send_keys("10")
        driver.find_element(By.CSS_SELECTOR, "input[name=vm_p1][value='1']").click()
        driver.find_element(By.CSS_SELECTOR, "input[name=vm_p2][value='2']").click()
        driver.find_element(By.CSS_SELECTOR, "input[name=vm_p26][value='2']").click()
        driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
        wait_until(lambda: driver.find_elements(By.NAME, "vlan"), what="the VLAN page")
        assert show(b, 10) == states("12" + "0" * 23 + "2")

        # The member editor: port 1 leaves (it is still in VLAN 1).
        driver.get(base + "showvlan.cgi?id=10")
        driver.find_element(By.CSS_SELECTOR, "input[name=vm_p1][value='0']").click()
        driver.find_element(By.CSS_SELECTOR, "input[value=Aplicar]").click()
        wait_until(lambda: "showvlan" not in driver.current_url, what="the posted editor")
        assert show(b, 10) == states("02" + "0" * 23 + "2")

        # The port-to-VLAN page of port 2 (chosen in its list, which posts the
        # form): VLAN 10 (second row) untagged.
        driver.get(base + "vlantoport.htm")
        Select(driver.find_element(By.NAME, "portid")).select_by_value("2")
        wait_until(lambda: "toport.cgi" in driver.current_url and driver.find_elements(By.NAME, "vt1"),
                   what="the page of port 2")
        driver.find_element(By.CSS_SELECTOR, "input[name=vt1][value='1']").click()
        next_page(driver, lambda: driver.find_element(By.ID, "aplicar").click())
        wait_until(lambda: "setvlantp.cgi" in driver.current_url, what="the posted port page")
        assert show(b, 10) == states("01" + "0" * 23 + "2")
        assert driver.find_element(By.NAME, "portid").get_attribute("value") == "2"
        assert not severe(driver)
    finally:
        b.close()
