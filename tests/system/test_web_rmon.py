"""The RMON pages with curl: an event and an alarm made on the pages show in
the lists and on their forms (and in "show rmon" once those commands are
there); refused forms leave the stored items as they were; the statistics
and history samples of a port count real traffic once their rows are
enabled; every page needs a login; the alarm form's script fills its lists
in a real browser."""

import re

import pytest

from conftest import read_nvram, wait_until
from test_web_browser import browser  # noqa: F401 (fixture)
from test_rmon_cli import show
from test_vlan import configure, enter
from test_web_login import Browser, field, logged_in, web_base
from test_web_snmp import cells, page
from test_wire import wait_wire


ALARM = ("input_interval=5&sel_var_interface=25&sel_alarm_var=2&sel_alarm_sample_type=2&sel_alarm_startup=1"
         "&input_alarm_rising_threshold=1000&input_alarm_falling_threshold=10&sel_rising_event=1"
         "&sel_falling_event=0&input_owner=webops")


def alarm_line(index):
    return (f"rmon alarm index {index} interval 30 interface 7 counter 3 sample_type absolute start_type falling "
            f"rthreshold 200 fthreshold 20 reindex 1 feindex 1 owner cli")


def listed(text):
    """The indexes of an index list of "show rmon"."""
    body = text.split("index numbers:\n", 1)[1]
    return [w.strip() for w in body.split("\n") if w.strip()]


def make_event_and_alarm(b):
    body = page(b, "/rmonlite_event_create.cgi?ctrl_id=0")
    assert field(body, "ctrl_id") == "1" and "Create New Event" in body
    page(b, "/rmonlite_event_modify.cgi",
         "ctrl_id=1&input_Desc=limite%20de%20bytes&input_type=4&input_community=public&input_owner=webops")
    body = page(b, "/rmonlite_alarm_create.cgi?ctrl_id=0")
    assert field(body, "ctrl_id") == "1" and "Create New Alarm" in body
    page(b, "/rmonlite_alarm_modify.cgi", "ctrl_id=1&" + ALARM)


@pytest.fixture
def switch(switch_factory):
    sw = switch_factory()
    b = logged_in(sw)
    yield sw, b
    b.close()


def test_alarm_and_event_made_on_the_pages(switch):
    sw, b = switch
    make_event_and_alarm(b)
    events = cells(page(b, "/rmonlite_event_overview.htm"), "rmon_events")
    assert [e[:4] + e[5:6] for e in events] == [["1", "limite de bytes", "Log e Trap", "public", "webops"]], events
    alarms = cells(page(b, "/rmonlite_alarm_overview.htm"), "rmon_alarms")
    assert len(alarms) == 1, alarms
    a = alarms[0]
    assert (a[0], a[1], a[2], a[3], a[5], a[6], a[7], a[8], a[9], a[10]) == \
        ("1", "5", "Bytes.G1", "Delta", "Subida", "1000", "10", "1", "0", "webops"), a
    form = page(b, "/rmonlite_alarm_modify.cgi?ctrl_id=1")
    assert "Modify, Index 01" in form and field(form, "input_interval") == "5"
    assert "rmonSelect(f.sel_var_interface, 25);" in form and "rmonSelect(f.sel_rising_event, 1);" in form
    # The event log choice lists the valid event.
    assert '<option value="1">1</option>' in page(b, "/rmonlite_eventlog_indexview.htm")

    # The command line shows the same rows, and a row it makes shows on the
    # pages.
    enter(sw)
    assert listed(show(sw, "rmon alarm")) == ["1"]
    detail = show(sw, "rmon alarm index 1")
    for line in ("Interval:           5", "Variable:           Octects.g1", "Sample_type:        Delta",
                 "Startup Alarm:      Rising", "Rthreshold:         1000", "Fthreshold:         10",
                 "Risingeventindex:   1", "Fallingeventindex:  0", "Owner:              webops"):
        assert line + "\n" in detail, (line, detail)
    ev = show(sw, "rmon event index 1")
    for label, value in (("Description:", "limite de bytes"), ("Event Type:", "Log and Trap"),
                         ("Community:", "public"), ("Owner:", "webops")):
        assert f"{label:<15}  {value}\n" in ev, (label, ev)
    assert configure(sw, [alarm_line(2)]).strip() == ""
    alarms = cells(page(b, "/rmonlite_alarm_overview.htm"), "rmon_alarms")
    assert [r[:4] + r[6:8] + [r[10]] for r in alarms] == [
        ["1", "5", "Bytes.G1", "Delta", "1000", "10", "webops"],
        ["2", "30", "Pacotes.7", "Absoluta", "200", "20", "cli"]], alarms

    # Deleting: the lists are empty again.
    page(b, "/rmonlite_alarm_delete.cgi?ctrl_id=1")
    page(b, "/rmonlite_alarm_delete.cgi?ctrl_id=2")
    page(b, "/rmonlite_event_delete.cgi?ctrl_id=1")
    assert cells(page(b, "/rmonlite_alarm_overview.htm"), "rmon_alarms") == []
    assert cells(page(b, "/rmonlite_event_overview.htm"), "rmon_events") == []
    assert "Warning: Event index 1 does not exist!" in show(sw, "rmon event index 1")


def test_refused_forms_leave_the_stored_items(switch, state_dir):
    sw, b = switch
    make_event_and_alarm(b)
    stored = read_nvram(state_dir)
    before = page(b, "/rmonlite_alarm_overview.htm")
    for path, data in [
            ("/rmonlite_alarm_modify.cgi", "ctrl_id=1&" + ALARM.replace("input_interval=5", "input_interval=0")),
            ("/rmonlite_alarm_modify.cgi", "ctrl_id=1&" + ALARM.replace("=1000", "=70000")),
            ("/rmonlite_alarm_modify.cgi", "ctrl_id=1&" + ALARM.replace("sel_var_interface=25", "sel_var_interface=99")),
            ("/rmonlite_alarm_modify.cgi", "ctrl_id=1&" + ALARM.replace("webops", "x" * 200)),
            ("/rmonlite_event_modify.cgi", "ctrl_id=1&input_Desc=d&input_type=9&input_community=c&input_owner=o"),
            ("/rmonlite_alarm_delete.cgi", "ctrl_id=0"),
            ("/rmonlite_alarm_delete.cgi", "ctrl_id=abc"),
            ("/rmonlite_event_delete.cgi", "ctrl_id=99999999999"),
            ("/rmonlite_stat_port.cgi", "port_id=0&set_row_sts=1"),
            ("/rmonlite_histctrl_modify.cgi", "ctrl_id=1&entry_status=3&input_interval=4000&input_owner=o"
                                              "&histctrl_enable=1")]:
        status, _, body = b.request(path, data)
        assert status.endswith("200 OK") and "Tentar Novamente" in body, (path, data, status, body[-400:])
    assert read_nvram(state_dir) == stored
    assert page(b, "/rmonlite_alarm_overview.htm") == before


def test_statistics_and_history_count_traffic(switch_factory, hosts):
    a, c = hosts("ra"), hosts("rc")
    sw = switch_factory(ports=[(1, a.sw_if), (2, c.sw_if)])
    for port in (1, 2):
        wait_wire(sw, port, "link up")
    b = logged_in(sw)
    try:
        body = page(b, "/rmonlite_stat_port.cgi?port_id=1")
        assert "Desativado" in body and "value='Ativar'" in body
        page(b, "/rmonlite_stat_port.cgi", "port_id=1&set_row_sts=1")
        overview = page(b, "/rmonlite_stat_overview.htm")
        assert re.search(r'port_id=1">01</a></td><td><FONT color=green>Ativado', overview), overview

        # History of port 1 every 2 s (control row 1).
        page(b, "/rmonlite_histctrl_modify.cgi",
             "ctrl_id=1&entry_status=3&input_interval=2&input_owner=hist&histctrl_enable=1")
        assert '<option value="1">1 (Porta 01)</option>' in page(b, "/rmonlite_histstat_indexview.htm")

        def samples():
            body = page(b, "/rmonlite_histstat_index.cgi?ctrl_id=1")
            return [[int(v) for v in row] for row in cells(body, "rmon_samples")]

        # The first sample is the baseline: traffic goes after it.
        wait_until(samples, lambda r: len(r) >= 1, 20, 0.5, what="a first history sample")

        frames = 40
        a.scapy(f"sendp([Ether(dst='ff:ff:ff:ff:ff:ff', src='02:00:00:00:0b:01', type=0x88b5)/Raw(b'x'*100)]"
                f"*{frames}, iface=IFACE)")

        def counters():
            body = page(b, "/rmonlite_stat_port.cgi?port_id=1")
            return {int(k): int(v) for k, v in re.findall(r'id="rmon_c(\d+)">(\d+)<', body)}

        got = wait_until(counters, lambda c: c.get(8, 0) >= frames, 20, 0.5, what="the port's RMON packets")
        assert got[9] >= frames and got[7] >= frames * 100, got  # broadcasts and octets
        rows = wait_until(samples, lambda r: sum(x[3] for x in r) >= frames and len(r) >= 2, 20, 0.5,
                          what="history samples with the frames")
        assert [r[0] for r in rows] == sorted({r[0] for r in rows}), rows  # each sample once, in order
        assert sum(r[2] for r in rows) >= frames * 100, rows  # octets

        # Clearing restarts the counters.
        page(b, "/rmonlite_stat_port.cgi", "port_id=1&set_row_sts=3")
        assert counters()[8] < frames
    finally:
        b.close()


def test_pages_need_a_login(switch_factory, state_dir):
    sw = switch_factory()
    anon = Browser(web_base(sw))
    stored = read_nvram(state_dir)
    for path, data in [("/rmonlite_alarm_overview.htm", None), ("/rmonlite_stat_overview.htm", None),
                       ("/rmonlite_alarm_create.cgi?ctrl_id=0", None),
                       ("/rmonlite_event_modify.cgi", "ctrl_id=1&input_Desc=d&input_type=1&input_community=c"
                                                      "&input_owner=o"),
                       ("/rmonlite_stat_port.cgi", "port_id=1&set_row_sts=1")]:
        status, _, body = anon.request(path, data)
        assert "rmon_" not in body and "RMON" not in body, (path, status, body[:300])
    assert read_nvram(state_dir) == stored
    b = logged_in(sw)
    try:
        assert cells(page(b, "/rmonlite_event_overview.htm"), "rmon_events") == []
        assert "Desativado" in page(b, "/rmonlite_stat_port.cgi?port_id=1")
    finally:
        b.close()


def test_alarm_form_script_in_a_browser(switch_factory, browser):  # noqa: F811 (fixture)
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    from test_web_browser import login as browser_login
    from test_web_browser import severe

    sw = switch_factory()
    b = logged_in(sw)
    try:
        make_event_and_alarm(b)
    finally:
        b.close()
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    browser_login(browser, base)
    # The RMON-Lite window opened alone: its frames load and the browser
    # asks for no icon the switch does not serve (no failed load logged).
    severe(browser)
    browser.get(base + "rmon_lite.htm")
    wait_until(lambda: browser.execute_script("return document.readyState") == "complete" and
               len(browser.find_elements(By.TAG_NAME, "frame")) == 2, timeout=15, what="the RMON-Lite frames")
    assert browser.execute_script('return document.querySelector(\'link[rel="icon"]\').getAttribute("href")') == \
        "data:,"
    assert not severe(browser)
    browser.get(base + "rmonlite_alarm_modify.cgi?ctrl_id=1")
    ports = Select(browser.find_element(By.NAME, "sel_var_interface"))
    counters = Select(browser.find_element(By.NAME, "sel_alarm_var"))
    assert len(ports.options) == 26 and len(counters.options) == 17
    assert ports.first_selected_option.text == "G1" and counters.first_selected_option.text == "Bytes"
    assert Select(browser.find_element(By.NAME, "sel_rising_event")).first_selected_option.get_attribute("value") == "1"
    assert Select(browser.find_element(By.NAME, "sel_alarm_sample_type")).first_selected_option.text == "Delta"
    # The script refuses an interval out of range before anything is posted.
    interval = browser.find_element(By.NAME, "input_interval")
    interval.clear()
    interval.send_keys("0")
    browser.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    alert = browser.switch_to.alert
    assert "intervalo" in alert.text
    alert.accept()
