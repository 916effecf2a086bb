"""The port pages with curl: the front panel's port codes following links
brought up and down, the port list, and the settings forms of a Fast
Ethernet port and a combo port: what they set is in the running
configuration and survives a restart, what the command line sets shows on
the pages, and refused forms change nothing."""

import re

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, WireListener, read_nvram, wait_ping, wait_until
from test_console import enter_configuration_language
from test_web_browser import browser, login, severe, to_frame  # noqa: F401 (fixture)
from test_web_login import Browser, browsers, logged_in, web_base  # noqa: F401 (fixture)
from test_web_time_stats import web_login

ARRAY = re.compile(r"var ports = new Array\(([^)]*)\);")
PAGE_VAR = re.compile(r"var (\w+) = (-?\d+);")


def codes(body):
    m = ARRAY.search(body)
    assert m, body
    return [int(c, 16) for c in m.group(1).split(",")]


def page_vars(body):
    return {k: int(v) for k, v in PAGE_VAR.findall(body)}


def running_config(sw):
    enter_configuration_language(sw)
    out = sw.command("show running-config", prompt="Switch# ")
    sw.send_line("exit")
    sw.wait_for(r"\n")
    return out


def test_panel_follows_links(switch_factory):
    sw = switch_factory()
    sw.login()
    anon = Browser(web_base(sw))
    b = logged_in(sw)
    try:
        # Without a session only the combo bits show.
        status, _, body = anon.request("/panel.cgi", jar=False)
        assert status.endswith("200 OK")
        got = codes(body)
        assert got[:24] == [0] * 24 and all(c & 0xbf == 0x80 for c in got[24:]) and len(got) == 26

        assert sw.ctl("link 5 up speed 100 duplex full")[0]
        assert sw.ctl("link 6 up speed 10 duplex half")[0]
        got = codes(b.request("/panel.cgi")[2])
        assert got[4] == 0x7 and got[5] == 0x1 and got[0] == 0
        assert codes(anon.request("/panel.cgi", jar=False)[2])[4] == 0

        # The panel page itself draws from the same codes.
        status, _, body = b.request("/panel_system.htm")
        assert status.endswith("200 OK")
        assert codes(body)[4] == 0x7
        assert 'id="p5" src="../img/sw_up_link.gif"' in body

        assert sw.ctl("link 5 down")[0]
        assert codes(b.request("/panel.cgi")[2])[4] == 0

        # A disabled port reports 0x10; the port list shows the link.
        enter_configuration_language(sw)
        sw.command("configuration", prompt="Switch(Config)# ")
        sw.command("interface 6", prompt="Switch(Interface 6)# ")
        sw.command("admin-mode disable", prompt="Switch(Interface 6)# ")
        assert codes(b.request("/panel.cgi")[2])[5] == 0x10
        sw.command("admin-mode enable", prompt="Switch(Interface 6)# ")
        body = b.request("/portconf.htm")[2]
        assert 'setport.cgi?port=6">06</a>' in body
        row6 = body.split('setport.cgi?port=6"')[1].split("</tr>")[0]
        assert "<b>Ativa</b>" in row6 and "<b>10Mbps Half</b>" in row6
    finally:
        anon.close()
        b.close()


def test_port_form_saved_and_shown(switch_factory, state_dir):
    sw = switch_factory()
    sw.login()
    b = logged_in(sw)
    try:
        # The form as the page posts it: port, admin, autonego, speed, flow_ctrl.
        status, _, body = b.request("/portset.cgi", "port=7&admin=1&autonego=0&speed=1&flow_ctrl=1")
        assert status.endswith("200 OK") and "Configura\xe7\xe3o de Portas" in body, body
        # The combo port's form: port, admin, c_autonego, c_speed, flow_ctrl, speed.
        status, _, body = b.request("/fiberportset.cgi", "port=26&admin=0&c_autonego=1&c_speed=4&flow_ctrl=0&speed=0")
        assert status.endswith("200 OK") and "Configura\xe7\xe3o de Portas" in body, body
        expected = ("\ninterface 7\n auto-negotiate disable\n speed 10hd\n flow-control enable\n!\n"
                    "interface g2\n admin-mode disable\n speed 100fd\n speed 100fx\n!\n")
        assert expected in running_config(sw).replace("\r", "")
    finally:
        b.close()
    sw.stop()

    again = switch_factory()
    again.login()
    assert expected in running_config(again).replace("\r", "")
    b = logged_in(again)
    try:
        v = page_vars(b.request("/setport.cgi?port=7")[2])
        assert (v["admin"], v["autonego"], v["speed"], v["flowCtrl"]) == (1, 0, 1, 1)
        body = b.request("/setport.cgi?port=26")[2]
        assert "Portas Gigabit" in body
        v = page_vars(body)
        assert (v["admin"], v["cSpeed"], v["fibreSpeed"]) == (0, 4, 0)
    finally:
        b.close()


def test_command_line_changes_show_on_pages(switch_factory):
    sw = switch_factory()
    sw.login()
    enter_configuration_language(sw)
    sw.command("configuration", prompt="Switch(Config)# ")
    sw.command("interface 8", prompt="Switch(Interface 8)# ")
    sw.command("speed 100hd", prompt="Switch(Interface 8)# ")
    sw.command("flow-control enable", prompt="Switch(Interface 8)# ")
    b = logged_in(sw)
    try:
        body = b.request("/setport.cgi?port=8")[2]
        v = page_vars(body)
        assert (v["speed"], v["flowCtrl"], v["portType"]) == (3, 1, 0)
        assert 'name="port" value="8"' in body and "<th>LAG</th><td>--</td>" in body
        # Port 24 is a Fast Ethernet port, 25 the first combo port.
        assert "Configura\xe7\xe3o da Porta<" in b.request("/setport.cgi?port=24")[2]
        assert "Portas Gigabit" in b.request("/setport.cgi?port=25")[2]
    finally:
        b.close()


def test_refused_forms_change_nothing(switch_factory, state_dir):
    sw = switch_factory()
    sw.login()
    b = logged_in(sw)
    try:
        before = read_nvram(state_dir)
        cases = [
            ("/portset.cgi", "port=7&admin=0&autonego=0&speed=1&flow_ctrl=1&x=1", "cxt-&gt;count possui"),
            ("/portset.cgi", "port=7&admin=0&autonego=0&speed=1", "cxt-&gt;count possui"),
            ("/portset.cgi", "port=7&admin=0&autonego=0&speed=9&flow_ctrl=1", "Velocidade"),
            ("/portset.cgi", "port=7&admin=0&autonego=0&speed=5&flow_ctrl=1", "Velocidade"),
            ("/portset.cgi", "port=7&admin=2&autonego=0&speed=1&flow_ctrl=1", "ativar porta"),
            ("/portset.cgi", "port=7&admin=0&autonego=-1&speed=1&flow_ctrl=1", "auto-negocia"),
            ("/portset.cgi", "port=7&admin=0&autonego=0&speed=1&flow_ctrl=" + "1" * 3000, "pausa"),
            ("/portset.cgi", "port=0&admin=0&autonego=0&speed=1&flow_ctrl=1", "porta l\xf3gica"),
            ("/portset.cgi", "port=27&admin=0&autonego=0&speed=1&flow_ctrl=1", "porta l\xf3gica"),
            ("/portset.cgi", "port=25&admin=0&autonego=0&speed=1&flow_ctrl=1", "porta l\xf3gica"),
            ("/portset.cgi", "port=-7&admin=0&autonego=0&speed=1&flow_ctrl=1", "porta l\xf3gica"),
            ("/fiberportset.cgi", "port=25&admin=0&c_autonego=1&c_speed=4&flow_ctrl=0", "cxt-&gt;count possui"),
            ("/fiberportset.cgi", "port=7&admin=0&c_autonego=1&c_speed=4&flow_ctrl=0&speed=0", "porta l\xf3gica"),
            ("/fiberportset.cgi", "port=25&admin=0&c_autonego=1&c_speed=4&flow_ctrl=0&speed=7", "Velocidade"),
            ("/fiberportset.cgi", "port=25&admin=0&c_autonego=1&c_speed=4&flow_ctrl=0&speed=0&x=1",
             "cxt-&gt;count possui"),
            ("/fiberportset.cgi", "port=26&admin=0&c_autonego=2&c_speed=4&flow_ctrl=0&speed=0", "auto-negocia"),
            ("/fiberportset.cgi", "port=26&admin=0&c_autonego=1&c_speed=0&flow_ctrl=0&speed=0", "Velocidade"),
            ("/fiberportset.cgi", "port=26&admin=0&c_autonego=1&c_speed=4&flow_ctrl=-1&speed=0", "pausa"),
            ("/fiberportset.cgi", "port=" + "2" * 40 + "&admin=0&c_autonego=1&c_speed=4&flow_ctrl=0&speed=0",
             "porta l\xf3gica"),
            ("/setport.cgi", "port=99", "porta l\xf3gica"),
            ("/setport.cgi", "", "porta l\xf3gica"),
        ]
        for path, form, text in cases:
            status, _, body = b.request(path, form)
            assert status.endswith("200 OK"), (path, form, status)
            assert "Configurar porta" in body and text in body, (path, form, body)
        assert read_nvram(state_dir) == before
        # Nothing was applied: port 7 is up and negotiating as before.
        v = page_vars(b.request("/setport.cgi?port=7")[2])
        assert (v["admin"], v["autonego"], v["flowCtrl"]) == (1, 1, 0)
        shown = running_config(sw).replace("\r", "")
        assert "\ninterface 7\n" not in shown and "\ninterface g1\n" not in shown and "\ninterface g2\n" not in shown
    finally:
        b.close()


def test_panel_script_follows_links_and_opens_ports(switch_factory, browser):
    sw = switch_factory()
    driver = browser
    login(driver, f"http://127.0.0.1:{80 + sw.port_offset}/")
    to_frame(driver, "panel")

    def picture(port):
        return driver.execute_script(f"return document.getElementById('p{port}').getAttribute('src')")

    assert picture(5).endswith("sw_up_jack.gif") and picture(6).endswith("sw_down_jack.gif")
    assert sw.ctl("link 5 up speed 100 duplex full")[0]
    assert sw.ctl("link 6 up speed 100 duplex full")[0]
    wait_until(lambda: (picture(5), picture(6)), lambda p: p[0].endswith("sw_up_link.gif")
               and p[1].endswith("sw_down_link.gif"), timeout=20, what="the panel's refresh")
    assert sw.ctl("link 5 down")[0]
    wait_until(lambda: picture(5), lambda p: p.endswith("sw_up_jack.gif"), timeout=20, what="link down")

    # A click on a port opens its settings page in the page frame.
    driver.find_element("id", "p7").click()
    to_frame(driver, "bottom", "main")
    wait_until(lambda: driver.execute_script("return location.href"), lambda u: u.endswith("setport.cgi?port=7"),
               timeout=15, what="the port's page")
    wait_until(lambda: driver.execute_script("return document.forms['portset'] ? "
                                             "document.forms['portset'].speed.options.length : 0"),
               lambda n: n == 4, timeout=15, what="the speed choices")
    assert severe(driver) == []


# Sniffs until the frames sent have come or 15 s have passed (a sender's
# scapy starts slowly on a busy machine).
TEST_FRAME = ("ff:ff:ff:ff:ff:ff", "02:00:00:00:0b:01", 0x88b5)


def frames_through(sender, receiver, count=5, witness=None):
    """Broadcast frames from one host: how many the other one receives. It
    is waited for until all have come; with a witness (a host on another
    port that gets them all), until the witness has them, since a copy to
    the receiver would have come by then too."""
    listeners = [WireListener(receiver)] + ([WireListener(witness)] if witness else [])
    sender.scapy(f"sendp([Ether(dst='{TEST_FRAME[0]}', src='{TEST_FRAME[1]}', type={TEST_FRAME[2]})/Raw(b'x'*60)]"
                 f"*{count}, iface=IFACE)")
    listeners[-1].wait(lambda frames: frames.count(TEST_FRAME) >= count, what=f"{count} test frames")
    got = [frames.count(TEST_FRAME) for frames in [l.stop() for l in listeners]]
    return got[0]


def test_panel_and_settings_over_real_wires(lab_switch, hosts, browsers):
    """Lab mode: the browser reaches the switch through port 1; ports 2 and
    25 are veth ends whose links the peers take up and down. A setting made
    on the page reaches the chip (the port's link and its frames), is in the
    running configuration and survives a restart."""
    m, c, g = hosts("pm"), hosts("pc"), hosts("pg")
    m.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", m.host_if])
    wiring = [(1, m), (2, c), (25, g)]
    sw = lab_switch(wiring)
    wait_ping(m, FACTORY_ADDRESS, timeout=60)
    b = web_login(browsers, f"http://{FACTORY_ADDRESS}", netns=m.ns)
    anon = browsers(f"http://{FACTORY_ADDRESS}", netns=m.ns)

    def panel():
        return codes(b.request("/panel.cgi")[2])

    # Real links: the FE port negotiates 100 full, the combo port 1000 full
    # on copper; unwired ports are down. A browser without a session sees
    # only the combo bits.
    wait_until(panel, lambda p: p[1] == 0x7 and p[24] == 0x8f, timeout=20, what="links up on the panel")
    assert panel()[2] == 0 and panel()[25] == 0x80
    got = codes(anon.request("/panel.cgi", jar=False)[2])
    assert got[:24] == [0] * 24 and got[24:] == [0x80, 0x80]

    # The peer takes its end down and up again.
    c.exec(["ip", "link", "set", c.host_if, "down"])
    wait_until(panel, lambda p: p[1] == 0, timeout=20, what="port 2 down on the panel")
    row2 = b.request("/portconf.htm")[2].split('setport.cgi?port=2"')[1].split("</tr>")[0]
    assert "Inativa" in row2 and row2.count("<b>--</b>") == 2
    c.exec(["ip", "link", "set", c.host_if, "up"])
    wait_until(panel, lambda p: p[1] == 0x7, timeout=20, what="port 2 up again")
    assert frames_through(m, c) == 5

    # Port 2 forced to 10 half with flow control, from the page: the chip's
    # link follows, and so does the port list.
    status, _, body = b.request("/portset.cgi", "port=2&admin=1&autonego=0&speed=1&flow_ctrl=1")
    assert status.endswith("200 OK") and "Configurar porta" not in body, body
    wait_until(panel, lambda p: p[1] == 0x1, timeout=20, what="port 2 at 10 half")
    row2 = b.request("/portconf.htm")[2].split('setport.cgi?port=2"')[1].split("</tr>")[0]
    assert "<b>Ativa</b>" in row2 and "<b>Desativada</b>" in row2 and "<b>10Mbps Half</b>" in row2
    assert "<b>Ativado</b>" in row2

    # Disabled on the page: the panel shows it and no frame reaches the peer.
    assert b.request("/portset.cgi", "port=2&admin=0&autonego=0&speed=1&flow_ctrl=1")[0].endswith("200 OK")
    assert panel()[1] == 0x10
    assert frames_through(m, c, witness=g) == 0
    assert b.request("/portset.cgi", "port=2&admin=1&autonego=0&speed=1&flow_ctrl=1")[0].endswith("200 OK")
    wait_until(panel, lambda p: p[1] == 0x1, timeout=20, what="port 2 enabled")
    assert frames_through(m, c) == 5

    # The combo port's copper forced to 100 full.
    status, _, body = b.request("/fiberportset.cgi", "port=25&admin=1&c_autonego=0&c_speed=4&flow_ctrl=0&speed=0")
    assert status.endswith("200 OK") and "Configurar porta" not in body, body
    wait_until(panel, lambda p: p[24] == 0x87, timeout=20, what="port 25 at 100 full")

    sw.login()
    expected = ("\ninterface 2\n auto-negotiate disable\n speed 10hd\n flow-control enable\n!\n"
                "interface g1\n auto-negotiate disable\n speed 100fd\n speed 100fx\n!\n")
    assert expected in running_config(sw).replace("\r", "")
    b.close()
    anon.close()
    sw.stop()

    # After a restart the links come up in the saved modes.
    sw = lab_switch(wiring)
    wait_ping(m, FACTORY_ADDRESS, timeout=60)
    b = web_login(browsers, f"http://{FACTORY_ADDRESS}", netns=m.ns)
    wait_until(panel, lambda p: p[1] == 0x1 and p[24] == 0x87, timeout=20, what="saved modes after restart")
    v = page_vars(b.request("/setport.cgi?port=2")[2])
    assert (v["admin"], v["autonego"], v["speed"], v["flowCtrl"]) == (1, 0, 1, 1)
    assert frames_through(m, c) == 5
    sw.login()
    assert expected in running_config(sw).replace("\r", "")


def test_settings_pages_post_their_forms_in_a_browser(switch_factory, browser):
    """The two settings pages' scripts: the Fast Ethernet form posts its
    five fields, the combo page copies its copper row into the hidden
    six-field form; both land in the running configuration. The combo page
    opened on its own (a bookmark, a reload) shows G1 without a script
    error."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    sw = switch_factory()
    driver = browser
    login(driver, f"http://127.0.0.1:{80 + sw.port_offset}/")

    def open_in_main(url, form):
        to_frame(driver, "bottom", "main")
        driver.execute_script(f"location.href = '{url}'")
        wait_until(lambda: driver.execute_script(f"return !!document.forms['{form}'] && "
                                                 "document.readyState == 'complete'"),
                   lambda ok: ok, timeout=15, what=url)

    def choose(name, value):
        Select(driver.find_element(By.NAME, name)).select_by_value(value)

    def applied():
        wait_until(lambda: driver.execute_script("return location.pathname + '|' + document.title"),
                   lambda t: t.startswith("/portconf.htm|") or "portset.cgi|" in t, timeout=15,
                   what="the port list after the form")
        assert driver.execute_script("return document.title") == "Configura\xe7\xe3o de Portas"

    open_in_main("setport_g1_g2.htm", "fiberport")
    port = driver.find_element(By.CSS_SELECTOR, "form[name=fiberport] input[name=port]")
    assert port.get_attribute("value") == "25"
    assert driver.execute_script("return typeof admin == 'number' && typeof medium == 'number'")
    assert severe(driver) == []

    open_in_main("setport.cgi?port=9", "portset")
    choose("autonego", "0")
    choose("speed", "3")
    choose("flow_ctrl", "1")
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    applied()

    # Copper chosen on G2: copper forced to 100 full, the fibre speed kept.
    open_in_main("setport.cgi?port=26", "fiberport")
    choose("medium", "1")
    choose("c_autonego", "0")
    choose("c_speed", "4")
    choose("c_flow_ctrl", "1")
    driver.find_element(By.CSS_SELECTOR, "form[name=portset] input[type=submit]").click()
    applied()
    assert severe(driver) == []

    sw.login()
    shown = running_config(sw).replace("\r", "")
    assert "\ninterface 9\n auto-negotiate disable\n speed 100hd\n flow-control enable\n!\n" in shown, shown
    assert "\ninterface g2\n auto-negotiate disable\n speed 100fd\n flow-control enable\n!\n" in shown, shown
