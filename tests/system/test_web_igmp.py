"""The IGMP snooping and static multicast pages with curl and in a browser:
what a page sets is the command line's running configuration, reaches the
chip and survives a restart, what the command line sets shows on the page,
refused forms change nothing (NVRAM unchanged), and snooping switched on on
the page steers a real multicast stream to its members only."""

import re

from selenium.webdriver.common.by import By

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, read_nvram, wait_ping, wait_until
from test_igmp import group_received, group_row, hosts_v2, join, leave, send
from test_vlan import TOP, configure, enter, running_config
from test_web_browser import browser, login, next_page, to_frame  # noqa: F401 (fixture)
from test_web_login import Browser, web_base

MC_TITLE = "Multicast Est\xe1tico"
TIMERS = "p81=3&p82=30&p83=5&p84=2&p85=4"


def shown(text):
    """A message as the error page prints it (HTML-escaped)."""
    for ch, ent in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;"), ("'", "&#39;")):
        text = text.replace(ch, ent)
    return text


def logged_in(sw, base=None):
    b = Browser(base or web_base(sw))
    status, _, _ = b.login()
    assert status.endswith("302 Found"), status
    return b


def page(b, path, data=None):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, status)
    return body


def field(body, name):
    return re.search(r'name="%s"[^>]*value="([^"]*)"' % name, body).group(1)


def ticked(body, box_id):
    return re.search(r'id="%s" ([^>]*)>' % box_id, body).group(1).strip() == "checked"


def router_boxes(body):
    return [int(p) for p in re.findall(r"name=r(\d+) checked", body)]


def groups(body):
    """(ID, name, VID, MAC, ports) of each row of a static multicast list."""
    rows = re.findall(r"<tr><td>(\d+)</td><td>([^<]*)</td><td>(\d+)</td><td>([0-9A-F:]{17})</td><td>(.*?)</td>", body)
    return [(int(i), n, int(v), m, p) for i, n, v, m, p in rows]


def chip_mcast(sw):
    ok, lines = sw.ctl("show mcast")
    assert ok, lines
    return lines


def test_igmp_page_sets_what_the_cli_shows_refuses_bad_forms_and_survives_restart(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    configure(sw, ["set igmp robustness 7"])
    b = logged_in(sw)
    body = page(b, "/igmp.htm")
    # The command line's values; the interval is robustness x query + response.
    assert field(body, "p81") == "7" and field(body, "p82") == "125" and field(body, "p83") == "10"
    assert re.search(r'id="gmi">885<', body)
    assert not ticked(body, "igmp_v") and router_boxes(body) == []
    assert "name=r26 " in body and "<B>G2</B>" in body

    body = page(b, "/igmpsnoop.cgi", "v=on&igmp_querier=on&igmp_immediate_leave=on&r3=on&r25=on&" + TIMERS)
    assert ticked(body, "igmp_v") and ticked(body, "igmp_querier") and not ticked(body, "igmp_proxy")
    assert router_boxes(body) == [3, 25] and field(body, "p82") == "30"
    text = running_config(sw)
    for line in ("set igmp enable", "set igmp robustness 3", "set igmp query-interval 30",
                 "set igmp query-resinterval 5", "set igmp last-memberquery 2", "set igmp last-membercount 4",
                 "set igmp-querier enable", "set igmp-immedleave enable"):
        assert line in text, (line, text)
    assert "set igmp-proxy enable" not in text
    assert "router-port" in text, text
    stored = read_nvram(state_dir)["igmpsnoopconf"]

    refused = [
        "v=on&p81=0&p82=30&p83=5&p84=2&p85=4",
        "v=on&p81=21&p82=30&p83=5&p84=2&p85=4",
        "v=on&p81=3&p82=9&p83=5&p84=2&p85=4",
        "v=on&p81=3&p82=601&p83=5&p84=2&p85=4",
        "v=on&p81=3&p82=30&p83=1&p84=2&p85=4",
        "v=on&p81=3&p82=30&p83=201&p84=2&p85=4",
        "v=on&p81=3&p82=30&p83=5&p84=0&p85=4",
        "v=on&p81=3&p82=30&p83=5&p84=201&p85=4",
        "v=on&p81=3&p82=30&p83=5&p84=2&p85=21",
        "v=on&p81=3&p82=65566&p83=5&p84=2&p85=4",   # would wrap to 30 in 16 bits
        "v=on&p81=abc&p82=30&p83=5&p84=2&p85=4",
        "v=on&p81=3&p82=30&p83=5&p84=2",            # a timer missing
        "v=on&p81=3&p81=4&p82=30&p83=5&p84=2&p85=4",  # twice
        "v=on&p80=0&" + TIMERS,                      # a code the page does not post
        "v=on&p337=1&" + TIMERS,                     # 337 & 0xff = 81
        "v=on&r27=on&" + TIMERS,
        "v=on&r0=on&" + TIMERS,
        "v=on&rx=on&" + TIMERS,
        "v=on&foo=1&" + TIMERS,
        "",
    ]
    for data in refused:
        body = page(b, "/igmpsnoop.cgi", data)
        assert "IGMP Snooping" in body and "history.go(-1)" in body, (data, body[-300:])
    assert read_nvram(state_dir)["igmpsnoopconf"] == stored
    assert router_boxes(page(b, "/igmp.htm")) == [3, 25]

    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    body = page(b, "/igmp.htm")
    assert ticked(body, "igmp_v") and ticked(body, "igmp_querier") and router_boxes(body) == [3, 25]
    assert field(body, "p85") == "4"

    # Only the timers: every switch off and the static router ports cleared.
    body = page(b, "/igmpsnoop.cgi", TIMERS + "&r4=on")
    assert not ticked(body, "igmp_v") and not ticked(body, "igmp_querier") and router_boxes(body) == []
    enter(sw)
    text = running_config(sw)
    assert "set igmp enable" not in text and "router-port" not in text and "igmp-querier" not in text, text
    assert "set igmp query-interval 30" in text


def mc_add(b, name, vid, mac, ports):
    return page(b, "/mcastadd.cgi", "mcname=%s&vlan=%s&macaddr=%s&portlist=%s" % (name, vid, mac, ports))


def test_static_multicast_pages_add_modify_delete_and_refuse(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    configure(sw, ["vlan add number 10", "vlan port ports port-configure 10 tagged 1-4"])
    assert sw.command("save", prompt=TOP) == ""
    b = logged_in(sw)
    body = mc_add(b, "tv_1", 10, "01:00:5e:01:02:03", "1,3")
    assert groups(body) == [(1, "tv_1", 10, "01:00:5E:01:02:03", "1,3,")]
    assert any("01:00:5e:01:02:03" in line.lower() for line in chip_mcast(sw)), chip_mcast(sw)
    twenty = ",".join(str(p) for p in range(1, 21))
    body = mc_add(b, "big", 1, "01-00-5E-7F-00-01", twenty)
    # 20 ports: 8 on the first line, then 7, then 5.
    ports = groups(body)[1][4]
    assert [len(line.rstrip(",").split(",")) for line in ports.split("<BR>")] == [8, 7, 5], ports
    text = running_config(sw)
    assert "tv_1" in text and "big" in text, text
    stored = read_nvram(state_dir)["mcast"]

    refused = [
        (("x", 4095, "01:00:5e:00:00:09", "1"), None),
        (("x", 0, "01:00:5e:00:00:09", "1"), None),
        (("x", 99, "01:00:5e:00:00:09", "1"), "A VLAN informada n\xe3o existe."),
        (("x", 10, "01:00:5e:0:0:9", "1"), "An\xe1lise de endere\xe7o MAC falhou"),
        (("x", 10, "00:10:18:00:00:09", "1"), "An\xe1lise de endere\xe7o MAC falhou"),
        (("x", 10, "01:00:5e:00:00:0g", "1"), "An\xe1lise de endere\xe7o MAC falhou"),
        (("tv_1", 10, "01:00:5e:00:00:09", "9"), 'Nome "tv_1" j\xe1 existe.'),
        (("other", 10, "01-00-5E-01-02-03", "9"), 'O grupo de MAC & VLAN "tv_1" j\xe1 existe.'),
        (("toolongname", 10, "01:00:5e:00:00:09", "1"), None),
        (("a<b", 10, "01:00:5e:00:00:09", "1"), None),
        (("x", 10, "01:00:5e:00:00:09", "1,27"), None),
        (("x", 10, "01:00:5e:00:00:09", "1,abc"), None),
        (("x", 10, "01:00:5e:00:00:09", "1,5"), "A porta 5 n\xe3o \xe9 membro da VLAN 10."),
        (("x", 10, "01:00:5e:00:00:09", "26"), "A porta G2 n\xe3o \xe9 membro da VLAN 10."),
    ]
    for form, text in refused:
        body = mc_add(b, *form)
        assert MC_TITLE in body and "history.go(-1)" in body, (form, body[-300:])
        if text:
            assert shown(text) in body, (form, body[-400:])
    for data in ["mcname=x&vlan=10&macaddr=01:00:5e:00:00:09", "mcname=x&vlan=10&macaddr=01:00:5e:00:00:09&portlist=1&y=1",
                 "/mcastdel.cgi", "delentries=10", "delentries=10,01:00:5e:00:00:77", "delentries=10,zz&x=1",
                 "/mcastmodify.cgi", "vid=0&values=1", "vid=3&values=1", "vid=1&values=12",
                 "vid=1&values=" + "1" * 27, "vid=1&values=00001", "/showmcasteid.cgi", "mac=9", "mac=abc"]:
        if data.startswith("/"):
            url = data
            continue
        if data.startswith("mcname"):
            url = "/mcastadd.cgi"
        body = page(b, url, data)
        assert MC_TITLE in body and "history.go(-1)" in body or "stat_mc.htm" in body, (url, data, body[-300:])
    assert read_nvram(state_dir)["mcast"] == stored

    # The member editor: the shown group, then a change of its ports.
    body = page(b, "/showmcasteid.cgi", "mac=1")
    assert 'id="mc_id">01<' in body and 'id="mc_nome">tv_1<' in body
    assert "var MEMBROS = [1,0,1,0,0" in body
    body = page(b, "/mcastmodify.cgi", "vid=1&values=0111")
    assert groups(body)[0][4] == "2,3,4,"
    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    body = page(b, "/stat_mc_tbl.htm")
    # The saved item keeps VLAN, MAC and ports (it has no room for names).
    assert [(g[2], g[3], g[4]) for g in groups(body)][0] == (10, "01:00:5E:01:02:03", "2,3,4,")
    assert len(groups(body)) == 2
    # No port ticked deletes the group; the list deletes the other.
    body = page(b, "/mcastmodify.cgi", "vid=1&values=0000")
    assert [g[3] for g in groups(body)] == ["01:00:5E:7F:00:01"]
    body = page(b, "/mcastdel.cgi", "delentries=1,01:00:5E:7F:00:01")
    assert groups(body) == []
    assert chip_mcast(sw) == []
    enter(sw)
    assert "static-mcast" not in running_config(sw)
    # A group made on the command line is on the page.
    configure(sw, ["set static-mcast name cli_g add vid 1 mac 01-00-5e-00-00-42 member port 5-6"])
    assert groups(page(b, "/stat_mc.htm")) == [(1, "cli_g", 1, "01:00:5E:00:00:42", "5,6,")]


def test_member_editor_in_a_browser(switch_factory, browser):
    sw = switch_factory()
    b = logged_in(sw)
    mc_add(b, "tv", 1, "01:00:5e:00:00:05", "2,26")
    driver = browser
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    login(driver, base)
    to_frame(driver, "bottom", "main")
    driver.get(base + "stat_mc_tbl.htm")
    wait_until(lambda: driver.find_elements(By.LINK_TEXT, "Alterar"), timeout=15, what="the group list")
    next_page(driver, lambda: driver.find_element(By.LINK_TEXT, "Alterar").click())
    wait_until(lambda: driver.find_elements(By.NAME, "porta2"), timeout=15, what="the member editor")
    assert driver.find_element(By.NAME, "porta2").is_selected() and driver.find_element(By.NAME, "porta26").is_selected()
    driver.find_element(By.NAME, "porta2").click()
    driver.find_element(By.NAME, "porta7").click()
    driver.find_element(By.ID, "mc_apply").click()
    wait_until(lambda: groups(page(b, "/stat_mc_tbl.htm")), lambda g: g and g[0][4] == "7,G2", timeout=15,
               what="the new members")


def test_snooping_switched_on_on_the_page_steers_a_stream(lab_switch, hosts):
    hs = hosts_v2(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    hs[0].exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", hs[0].host_if])
    wait_ping(hs[0], FACTORY_ADDRESS)
    b = Browser("http://%s" % FACTORY_ADDRESS, netns=hs[0].ns)
    assert b.login()[0].endswith("302 Found")
    page(b, "/igmpsnoop.cgi", "v=on&igmp_querier=on&p81=2&p82=10&p83=10&p84=1&p85=2")
    member = join(hs[1], 2)
    wait_until(lambda: group_row(sw), lambda r: r == "2", timeout=30, what="the group on port 2")
    assert re.search(r"<td>1</td><td>1</td><td>239\.1\.1\.1</td><td>&nbsp;2,</td>", page(b, "/igmpgrp.htm"))
    assert "<td>1</td><td>1</td>" in page(b, "/igmp_dynamic_router_port.htm")
    assert group_received(hs[0], [hs[1], hs[2]], lambda: send(hs[0]), {0: 5})[1] == 0
    out = leave(member)
    assert "got 5" in out, out
