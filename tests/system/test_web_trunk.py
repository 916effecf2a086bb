"""The trunk page with curl and in a browser: the member lists and the
criterion it sets reach the chip, the saved item and a restart; refused
forms (Gigabit ports outside trunk 3, ports beyond the board, five members,
one member, a port in two trunks, a split VLAN, LACP ports) change nothing;
member PVIDs move to 1 only when the form is taken; and a trunk made on the
page carries traffic to an Open vSwitch balance-slb bond."""

import re
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import read_nvram, wait_ping, wait_until
from test_trunk_proto import offloads_off, ovs_peer, udp_count, udp_send  # noqa: F401 (fixture)
from test_vlan import TOP, configure, enter, running_config
from test_web_browser import browser, login, next_page, severe, to_frame  # noqa: F401 (fixture)
from test_web_login import Browser, logged_in, web_base

TITLE = "Configurar Entroncamento"
NONE = "0, 0, 0, 0"


def shown(text):
    """A message as the error page prints it (HTML-escaped)."""
    for ch, ent in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;"), ("'", "&#39;")):
        text = text.replace(ch, ent)
    return text


def post(b, criterion, *lists):
    data = "trunk_criteria=%s" % criterion
    for i, members in enumerate(lists):
        data += "&tgmember%d=%s" % (i + 1, members)
    status, _, body = b.request("/trunk.cgi", data)
    assert status.endswith("200 OK"), status
    return body


def members(body):
    """The member table the page's script holds: one list of four per trunk."""
    m = re.search(r"var MEMBROS = \[(.*)\];", body)
    return [[int(x) for x in g.split(",")] for g in re.findall(r"\[([\d,]+)\]", m.group(1))]


def criterion(body):
    return re.search(r'var c = "(\d*)";', body).group(1)


def trunks(sw):
    """The chip's trunks that have members."""
    ok, lines = sw.ctl("show trunk")
    assert ok, lines
    return [line for line in lines if not line.endswith(" -")]


def test_trunk_forms_refusals_and_restart(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(sw)
    status, _, body = b.request("/trunk.htm")
    assert members(body) == [[0] * 4] * 3 and "Static" in body and "Trunk  3" in body

    body = post(b, 1, "1, 2, 0, 0", "5, 6, 7, 8", "25, 26, 0, 0")
    assert members(body) == [[1, 2, 0, 0], [5, 6, 7, 8], [25, 26, 0, 0]]
    assert criterion(body) == "1"
    before = trunks(sw)
    assert before[:2] == ["trunk 0 psc 1 members 1,3", "trunk 1 psc 1 members 9,11,13,15"], before
    assert len(before) == 3 and before[2].startswith("trunk 2 psc 1 members "), before
    stored = read_nvram(state_dir)["trunk"]

    refused = [
        (("1, 25", NONE, NONE), "Portas GE (25 e 26) s\xe3o limitadas ao Grupo LAG 3"),
        ((NONE, NONE, "3, 4"), "Portas FE (1 a 24) s\xe3o limitadas ao Grupo LAG 1 e 2"),
        (("1, 27", NONE, NONE), "upbmp_add falhou"),
        (("1, abc", NONE, NONE), "upbmp_add falhou"),
        (("1, 2, 3, 4, 9", NONE, NONE), "N\xfam. de portas > m\xe1x. n\xfam de portas por Grupo"),
        (("9, 0, 0, 0", NONE, NONE), "# of ports at least >= 2 ports per trunk"),
        (("9, 10", "10, 11", NONE), "upbmp_add falhou"),
        # A good first trunk does not go through when a later one is refused.
        (("9, 10", "25, 26", NONE), "Portas GE (25 e 26)"),
    ]
    for lists, text in refused:
        body = post(b, 2, *lists)
        assert TITLE in body and shown(text) in body and "history.go(-1)" in body, (lists, body[-300:])
    # Malformed forms are ignored: the page again, unchanged.
    ignored = [
        "trunk_criteria=4&tgmember1=9, 10",
        "trunk_criteria=abc&tgmember1=9, 10",
        "tgmember1=9, 10&trunk_criteria=2",
        "trunk_criteria=2&tgmember2=9, 10",
        "trunk_criteria=2&tgmember1=9, 10&tgmember2=0&tgmember3=0&tgmember4=11, 12",
    ]
    for data in ignored:
        status, _, body = b.request("/trunk.cgi", data)
        assert status.endswith("200 OK") and "history.go(-1)" not in body, data
        assert members(body)[0] == [1, 2, 0, 0], data
    assert trunks(sw) == before
    assert read_nvram(state_dir)["trunk"] == stored

    # A form with only the first list leaves the others as they are.
    body = post(b, 3, "3, 4")
    assert members(body) == [[3, 4, 0, 0], [5, 6, 7, 8], [25, 26, 0, 0]] and criterion(body) == "3"

    # Survives a restart; emptying a trunk is saved too.
    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    status, _, body = b.request("/trunk.htm")
    assert members(body) == [[3, 4, 0, 0], [5, 6, 7, 8], [25, 26, 0, 0]]
    body = post(b, 3, NONE, "5, 6", NONE)
    assert members(body) == [[0] * 4, [5, 6, 0, 0], [0] * 4]
    sw.stop()
    sw = switch_factory()
    assert trunks(sw) == ["trunk 1 psc 3 members 9,11"]


def test_member_pvids_move_only_when_the_form_is_taken(switch_factory):
    sw = switch_factory()
    enter(sw)
    # Port 1 taken into VLAN 20 leaves VLAN 1 (where port 2 stays).
    configure(sw, ["vlan add number 10", "vlan port ports port-configure 10 tagged 1-2",
                   "vlan port ports pvid 10 1-2", "vlan add number 20",
                   "vlan port ports port-configure 20 tagged 1"])
    b = logged_in(sw)
    body = post(b, 3, "1, 2", NONE, NONE)
    assert shown("All trunk 1 members don't belong to vlan 1") + "<" in body
    text = running_config(sw)
    assert "interface 1\n vlan pvid 10\n" in text and "interface 2\n vlan pvid 10\n" in text, text
    assert trunks(sw) == []

    configure(sw, ["vlan port ports port-configure 20 exclude 1", "vlan port ports port-configure 1 untagged 1"])
    body = post(b, 3, "1, 2", NONE, NONE)
    assert members(body)[0] == [1, 2, 0, 0]
    text = running_config(sw)
    assert "vlan pvid 10" not in text, text


def test_lacp_ports_are_neither_offered_nor_taken(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    out = configure(sw, ["link-aggregation addport lag 1 port 5-6"])
    assert "Error" not in out, out
    assert sw.command("save", prompt=TOP) == ""
    b = logged_in(sw)
    status, _, body = b.request("/trunk.htm")
    assert '<option value="04">' in body and '<option value="05">' not in body
    stored = read_nvram(state_dir)["trunk"]
    body = post(b, 3, "5, 6", NONE, NONE)
    assert "Algumas portas j\xe1 est\xe3o ativas com LACP" in body
    assert read_nvram(state_dir)["trunk"] == stored and trunks(sw) == []


def trunk_learned(sw):
    """The addresses the chip learned on a trunk."""
    ok, lines = sw.ctl("show l2")
    assert ok, lines
    return [line for line in lines if " trunk " in line]


def test_learned_addresses_go_only_when_a_member_leaves(switch_factory, hosts):
    h1 = hosts("wl")
    sw = switch_factory(ports=[(1, h1.sw_if)])
    b = logged_in(sw)
    post(b, 3, "1, 2", NONE, NONE)
    h1.scapy("sendp(Ether(src='02:00:00:00:aa:01', dst='ff:ff:ff:ff:ff:ff')/Raw(b'x' * 60), iface=IFACE)",
             timeout=60)
    learned = wait_until(lambda: trunk_learned(sw), lambda lines: lines, 15, 0.2, "the address learned on trunk 1")
    assert "02:00:00:00:aa:01" in learned[0].lower() and " trunk 0 " in learned[0], learned

    # The same form again, and a port that joins: what the trunk learned stays.
    post(b, 3, "1, 2", NONE, NONE)
    post(b, 3, "1, 2, 3", NONE, NONE)
    assert trunk_learned(sw) == learned
    # A member leaves: the trunk's addresses go.
    post(b, 3, "1, 3", NONE, NONE)
    assert trunk_learned(sw) == []


def test_trunk_made_on_the_page_carries_traffic_to_a_static_bond(switch_factory, hosts, ovs_peer):
    h1 = hosts("w1")
    offloads_off(h1, h1.host_if)
    h1.exec(["ip", "addr", "add", "198.51.100.1/24", "dev", h1.host_if])
    peer, second, ovs = ovs_peer("wo")
    sw = switch_factory(ports=[(1, h1.sw_if), (3, peer.sw_if), (4, second.sw_if)])
    b = logged_in(sw)
    assert members(post(b, 3, "3, 4", NONE, NONE))[0] == [3, 4, 0, 0]
    assert trunks(sw) == ["trunk 0 psc 3 members 5,7"]

    # balance-slb takes broadcasts only on its active member: make it the
    # member the switch chose for h1's broadcasts.
    rx = udp_count(peer, 40002, 3, [peer.host_if, second.host_if])
    udp_send(h1, "198.51.100.255", 40002, 3)
    out, _ = rx.communicate(timeout=30)
    on_a, on_b = map(int, out.split())
    assert sorted((on_a, on_b)) == [0, 3], out
    ovs.appctl("bond/set-active-member", "bond0", peer.host_if if on_a else second.host_if)
    wait_ping(h1, "198.51.100.2", timeout=30)
    rx = udp_count(peer, 40000, 6, ["br0", peer.host_if, second.host_if])
    udp_send(h1, "198.51.100.2", 40000, 40)
    out, _ = rx.communicate(timeout=30)
    assert int(out.split()[0]) == 40, (out, ovs.appctl("bond/show").stdout)


def test_trunk_page_in_a_browser(switch_factory, browser):
    sw = switch_factory()
    driver = browser
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    login(driver, base)
    to_frame(driver, "bottom", "main")
    driver.get(base + "trunk.htm")
    wait_until(lambda: driver.find_elements(By.NAME, "tg1_0"), timeout=15, what="the trunk editor")
    Select(driver.find_element(By.NAME, "criterio")).select_by_value("2")
    Select(driver.find_element(By.NAME, "tg1_0")).select_by_value("07")
    Select(driver.find_element(By.NAME, "tg1_1")).select_by_value("08")
    Select(driver.find_element(By.NAME, "tg3_0")).select_by_value("25")
    Select(driver.find_element(By.NAME, "tg3_1")).select_by_value("26")
    next_page(driver, lambda: driver.find_element(By.ID, "trunk_apply").click())
    wait_until(lambda: trunks(sw), lambda t: len(t) == 2, timeout=15, what="the trunks")
    assert trunks(sw)[0] == "trunk 0 psc 2 members 13,15"
    # The page shows what it set; the criterion and lists come back selected.
    wait_until(lambda: driver.find_elements(By.ID, "m1") and driver.find_element(By.ID, "m1").text,
               lambda t: t == "07, 08", timeout=15, what="the trunk table")
    assert driver.find_element(By.ID, "m3").text == "G1, G2"
    assert Select(driver.find_element(By.NAME, "criterio")).first_selected_option.get_attribute("value") == "2"
    assert Select(driver.find_element(By.NAME, "tg1_1")).first_selected_option.get_attribute("value") == "08"

    # One member alone: the script refuses and nothing is posted.
    Select(driver.find_element(By.NAME, "tg1_1")).select_by_value("0")
    driver.find_element(By.ID, "trunk_apply").click()
    alert = driver.switch_to.alert
    assert alert.text == "# of ports at least >= 2 ports per trunk"
    alert.accept()
    time.sleep(1)
    assert trunks(sw)[0] == "trunk 0 psc 2 members 13,15"
    assert severe(driver) == []
