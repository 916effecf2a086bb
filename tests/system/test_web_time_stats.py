"""The time, ping and port statistics pages through the real switchd with
curl: the clock set on the page is the command line's clock, is in the
running configuration and comes back after a restart; SNTP set on the page
asks chrony; ping to a test host and to a silent address (lab mode); the
counters of real traffic between two ports equal the command line's, and
clear."""

import re
import subprocess
import tempfile
import time

import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, read_nvram, tshark_ready, wait_ping, wait_until
from test_console import enter_configuration_language
from test_sntp import chrony, show_sntp, local_time, NTP_ADDRESS  # noqa: F401 (fixture)
from test_web_browser import browser  # noqa: F401 (fixture)
from test_web_login import browsers  # noqa: F401 (fixture)
from test_wire import wait_wire

GLOBAL_PROMPT = "Switch# "
ERROR_TITLE = "Erro ao Configurar Data e Hora."


def web_login(browsers, base, netns=None):
    b = browsers(base, netns=netns)
    wait_until(lambda: b.login()[0], lambda s: s.endswith("200 OK") or s.endswith("302 Found"), 30, 0.5,
               what="the web login")
    assert b.logged_in()
    return b


def tag_value(body, name):
    m = re.search(r'name="%s"[^>]*value="([^"]*)"' % name, body)
    return m.group(1) if m else None


def settime(b, **fields):
    return b.request("/settime.cgi", "&".join(f"{k}={v}" for k, v in fields.items()))


def test_time_page_sets_the_clock_and_refuses_bad_forms(switch_factory, state_dir, browsers):
    sw = switch_factory()
    sw.login()
    enter_configuration_language(sw)
    b = web_login(browsers, f"http://127.0.0.1:{80 + sw.port_offset}")

    _, _, body = b.request("/time.htm")
    # The page shows what the command line shows: zone 19, SNTP off.
    assert "var curZone = 19;" in body
    assert "<%" not in body
    out = show_sntp(sw)
    assert "Bras\xedlia" in out and "SNTP server is not enabled" in out
    assert tag_value(body, "Year") == "2007"

    nvram = read_nvram(state_dir)
    bad = [
        dict(timezone=21, service=1, Day=15, Mon=6),                                          # 4+2 fields
        dict(timezone=21, service=1, Day=15, Mon=6, Year=2031, Hour=10),                      # 6 fields
        dict(timezone=75, service=1, Day=15, Mon=6, Year=2031, Hour=10, Min=20, Sec=30),
        dict(timezone=-1, service=1, Day=15, Mon=6, Year=2031, Hour=10, Min=20, Sec=30),
        dict(timezone=21, service=1, Day=31, Mon=6, Year=2031, Hour=10, Min=20, Sec=30),
        dict(timezone=21, service=1, Day=15, Mon=13, Year=2031, Hour=10, Min=20, Sec=30),
        dict(timezone=21, service=1, Day=15, Mon=6, Year=2038, Hour=10, Min=20, Sec=30),
        dict(timezone=21, service=1, Day=15, Mon=6, Year=2031, Hour=24, Min=20, Sec=30),
        dict(timezone=21, service=1, Day=15, Mon=6, Year=2031, Hour=10, Min=20, Sec="3x" * 300),
        dict(timezone=21, service=0, server="10.0.0.300", interval=10),
        dict(timezone=21, service=0, server="x" * 2000, interval=10),
        dict(timezone=21, service=0, server="10.0.0.10", interval=0),
        dict(timezone=21, service=0, server="10.0.0.10", interval=-5),
    ]
    for fields in bad:
        status, _, body = settime(b, **fields)
        assert status.endswith("200 OK"), fields
    assert read_nvram(state_dir) == nvram
    out = show_sntp(sw)
    assert "Bras\xedlia" in out and "SNTP server is not enabled" in out
    assert re.search(r"Local time  :\t\w{3} Jan 0\d", out), out

    # Zone 20 of the page is "sntp timezone 21" of the command line.
    set_at = time.time()
    status, _, body = settime(b, timezone=20, Daylight=1, service=1, Day=15, Mon=6, Year=2031, Hour=10, Min=20,
                              Sec=30)
    assert status.endswith("200 OK") and ERROR_TITLE not in body
    out = show_sntp(sw)
    t = local_time(out)
    # The clock ran from the value set for no longer than the test waited.
    ran = t - time.mktime((2031, 6, 15, 10, 20, 30, 0, 0, 0)) + time.timezone
    assert 0 <= ran <= time.time() - set_at + 1, out
    assert "Buenos Aires" in out and "Daylightsave:\tEnabled" in out
    _, _, body = b.request("/time.htm")
    assert "var curZone = 20;" in body and tag_value(body, "Year") == "2031" and tag_value(body, "Mon") == "6"
    running = sw.command("show running-config", prompt=GLOBAL_PROMPT)
    assert "sntp daylight enable\n" in running and "sntp timezone 21\n" in running
    sw.send_line("exit")
    assert sw.stop() == 0

    sw2 = switch_factory()
    sw2.login()
    enter_configuration_language(sw2)
    out = show_sntp(sw2)
    assert "Buenos Aires" in out and "Daylightsave:\tEnabled" in out


def test_sntp_from_the_page_and_ping(lab_switch, hosts, chrony, browsers):
    h = hosts("ntp")
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    chrony(h)
    sw = lab_switch([(1, h)])
    wait_ping(h, FACTORY_ADDRESS, timeout=60)
    b = web_login(browsers, f"http://{FACTORY_ADDRESS}", netns=h.ns)
    sw.login()
    enter_configuration_language(sw)

    status, _, body = settime(b, timezone=20, service=0, server=NTP_ADDRESS, interval=10)
    assert status.endswith("200 OK") and ERROR_TITLE not in body
    before = time.time()
    out = show_sntp(sw)
    after = time.time()
    assert "Last connected OK at" in out, out
    utc = local_time(out) + 3 * 3600
    assert int(before) - 1 <= utc <= after + 1, (before, utc, after)
    assert f"Server ip  :\t{NTP_ADDRESS} " in out
    _, _, body = b.request("/time.htm")
    assert tag_value(body, "server") == NTP_ADDRESS and tag_value(body, "interval") == "10"
    running = sw.command("show running-config", prompt=GLOBAL_PROMPT)
    assert "sntp server enable\n" in running and f"sntp server ipaddr {NTP_ADDRESS}\n" in running

    # "Atualizar" asks the server again at once.
    ok_line = re.search(r"Last connected OK at.*", out).group(0)
    time.sleep(2)
    status, _, _ = b.request("/updatetime.cgi", "cfm=yes")
    assert status.endswith("200 OK")
    again = re.search(r"Last connected OK at.*", show_sntp(sw)).group(0)
    assert again != ok_line

    # Ping: the test host answers, a silent address does not.
    _, _, body = b.request("/ping.htm")
    assert 'id="result"' not in body
    _, _, body = b.request("/ping.cgi", "ip1=10&ip2=0&ip3=0&ip4=10")
    assert '<span id="target">10.0.0.10</span><span id="reached">foi alcan\xe7ado!</span>' in body
    assert '<td id="sent">4</td>' in body and '<td id="received">4</td>' in body and '<td id="lost">0</td>' in body
    _, _, body = b.request("/ping.cgi", "ip1=10&ip2=0&ip3=0&ip4=99")
    assert '<span id="target">10.0.0.99</span><span id="reached"> n\xe3o foi alcan\xe7ado!</span>' in body
    assert '<td id="sent">4</td>' in body and '<td id="received">0</td>' in body and '<td id="lost">4</td>' in body
    # 0.0.0.0 and wrong counts send nothing: the last result is shown again,
    # and the host sees no echo request until a right form pings it (its 4
    # requests show that the capture saw everything sent before them).
    out = tempfile.NamedTemporaryFile(prefix="ping-echo-", suffix=".txt")
    cap = subprocess.Popen(["ip", "netns", "exec", h.ns, "tcpdump", "--immediate-mode", "-l", "-n", "-i", h.host_if,
                            "icmp[icmptype] == icmp-echo"], stdout=out, stderr=subprocess.PIPE, text=True)
    try:
        tshark_ready(cap, says="listening on")
        for form in ("ip1=0&ip2=0&ip3=0&ip4=0", "ip1=10&ip2=0&ip3=0", "ip1=10&ip2=0&ip3=0&ip4=10&x=1"):
            _, _, body = b.request("/ping.cgi", form)
            assert '<span id="target">10.0.0.99</span>' in body, form
        _, _, body = b.request("/ping.cgi", "ip1=10&ip2=0&ip3=0&ip4=10")
        assert '<td id="sent">4</td>' in body
        def seen():
            with open(out.name) as f:
                return [line for line in f if "echo request" in line]
        echoes = wait_until(seen, lambda lines: len(lines) >= 4, 60, 0.2, "the 4 echo requests of the right form")
        assert len(echoes) == 4, echoes
    finally:
        cap.terminate()
        cap.wait()
        out.close()


def cli_stats(sw, port):
    out = sw.command(f"show port statistics {port}")
    m = re.search(r"\n\S+\t(\d+)\t(\d+)\n", out)
    assert m, out
    return int(m.group(1)), int(m.group(2))


def page_stats(b):
    _, _, body = b.request("/statist.htm")
    rows = re.findall(r'counters\.cgi\?port=(\d+)">[^<]*</a></td><td>([^<]*)</td><td>([^<]*)</td>', body)
    return {int(p): (int(tx), int(rx)) for p, tx, rx in rows}


def test_statistics_pages_count_real_traffic_and_clear(switch_factory, hosts, browsers):
    a, c = hosts("sa"), hosts("sc")
    sw = switch_factory(ports=[(1, a.sw_if), (2, c.sw_if)])
    for port in (1, 2):
        wait_wire(sw, port, "link up")
    sw.login()
    b = web_login(browsers, f"http://127.0.0.1:{80 + sw.port_offset}")
    frames = 25
    a.scapy(f"sendp([Ether(dst='ff:ff:ff:ff:ff:ff', src='02:00:00:00:0a:01', type=0x88b5)/Raw(b'x'*60)]*{frames},"
            " iface=IFACE)")
    wait_until(lambda: cli_stats(sw, 2), lambda s: s[0] >= frames, 10, 0.3, what="the frames sent on port 2")

    page = page_stats(b)
    assert sorted(page) == list(range(1, 27))
    # 13 rows: ports 1-13 on the left, 14-26 on the right.
    _, _, body = b.request("/statist.htm")
    assert len(re.findall(r"<tr><td><a href=\"counters\.cgi\?port=(\d+)\"", body)) == 13
    for port in (1, 2, 3, 14):
        assert page[port] == cli_stats(sw, port), port
    assert page[1][1] >= frames and page[2][0] >= frames

    _, _, body = b.request("/counters.cgi?port=1")
    assert '<span id="port">01</span>' in body
    assert int(re.search(r'id="c9">(\d+)<', body).group(1)) >= frames  # non-unicast received
    _, _, body = b.request("/counters.cgi?port=26")
    assert '<span id="port">26</span>' in body and '<td id="c1">0</td>' in body
    for bad, shown in (("99", "99"), ("0", "00"), ("-1", "00"), ("abc", "00"), ("9" * 40, "00")):
        _, _, body = b.request("/counters.cgi?port=" + bad)
        assert f'<span id="port">{shown}</span>' in body, bad
        assert body.count(">--<") == 29, bad

    # Only "all" clears.
    for q in ("port=1", "port=ALL", "port=all2", ""):
        b.request("/clear_counter.cgi?" + q)
    assert page_stats(b)[1] == cli_stats(sw, 1) != (0, 0)
    status, _, _ = b.request("/clear_counter.cgi?port=all")
    assert status.endswith("200 OK")
    assert cli_stats(sw, 1) == (0, 0) and cli_stats(sw, 2) == (0, 0)
    assert all(v == (0, 0) for v in page_stats(b).values())


def test_time_page_script_in_a_browser(switch_factory, browser):
    """The page's script: the "Fuso Horário" choice warns and picks the
    current zone again; the mode buttons post only the fields of their
    mode, so the manual form sets the clock."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    from test_web_browser import login as browser_login

    sw = switch_factory()
    sw.login()
    enter_configuration_language(sw)
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    driver = browser
    browser_login(driver, base)
    driver.get(base + "time.htm")
    zone = Select(driver.find_element(By.NAME, "timezone"))
    assert zone.first_selected_option.get_attribute("value") == "19"
    # SNTP is off: the manual mode is chosen and the SNTP fields are off.
    assert driver.find_element(By.NAME, "server").get_attribute("disabled") == "true"
    driver.find_element(By.CSS_SELECTOR, "input[name=service][value='0']").click()
    assert driver.find_element(By.NAME, "Day").get_attribute("disabled") == "true"
    zone.select_by_value("500")
    alert = wait_until(lambda: _alert(driver), timeout=5, what="the zone warning")
    assert alert.text == "Por favor, configure o Fuso Hor\xe1rio !"
    alert.accept()
    assert zone.first_selected_option.get_attribute("value") == "19"

    zone.select_by_value("20")
    driver.find_element(By.CSS_SELECTOR, "input[name=service][value='1']").click()
    assert driver.find_element(By.NAME, "server").get_attribute("disabled") == "true"
    # The page's script enables the date fields; typing into them before
    # that (a busy machine) would post the old values.
    wait_until(lambda: driver.find_element(By.NAME, "Day").get_attribute("disabled"), lambda d: d is None,
               timeout=10, what="the date fields enabled")
    for name, value in (("Day", "2"), ("Mon", "3"), ("Year", "2030"), ("Hour", "4"), ("Min", "5"), ("Sec", "6")):
        field = driver.find_element(By.NAME, name)
        # Typed again until the field holds it: keys can be lost while the
        # page's script is still redrawing the form.
        wait_until(lambda f=field, v=value: (f.clear(), f.send_keys(v), f.get_attribute("value"))[2],
                   lambda got, v=value: got == v, timeout=10, interval=0.3, what=f"{name} typed")
    driver.find_element(By.CSS_SELECTOR, "form[name=datetime] input[type=submit]").click()
    for _ in range(10):
        refused = _alert(driver)
        assert refused is None, f"the page's script refused the form: {refused.text}"
        time.sleep(0.1)
    try:
        out = wait_until(lambda: show_sntp(sw), lambda o: "Mar 02 04:0" in o, 40, 0.5, what="the clock set")
    except BaseException:
        body = driver.find_element(By.TAG_NAME, "body").text[:400] if driver.find_elements(By.TAG_NAME, "body") else ""
        pytest.fail(f"the clock was not set; the browser is at {driver.current_url}: {body!r}")
    assert "Buenos Aires" in out and "SNTP server is not enabled" in out


def _alert(driver):
    try:
        return driver.switch_to.alert
    except Exception:
        return None
