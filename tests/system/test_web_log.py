"""The event-log pages with curl: the sink table and its level masks, the
syslog servers added and removed on the page (both seen by the command line
and kept across a restart, refusals changing nothing), the paged log view,
the search and the "events.csv" export read back with Python's csv module."""

import csv
import io
import re
import urllib.parse

from conftest import SHELL_PROMPT, read_nvram, wait_until
from test_web_browser import browser  # noqa: F401 (fixture)
from test_web_config import BAD_FORMAT, upload
from test_web_login import Browser, web_base


def running_config(sw):
    sw.send_line("enable")
    sw.login(prompt="Switch# ")
    out = sw.command("show running-config", prompt="Switch# ")
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)
    return out


def configure(sw, *lines):
    sw.send_line("enable")
    sw.login(prompt="Switch# ")
    sw.command("configuration", prompt="Switch(Config)# ")
    for line in lines:
        sw.command(line, prompt="Switch(Config)# ")
    sw.command("exit", prompt="Switch# ")
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)


def logged_in(sw, console=False):
    if console:
        sw.login()
    b = Browser(web_base(sw))
    status, _, _ = b.login()
    assert status.endswith("302 Found"), status
    return b


def checked(body, row):
    """The four level boxes of a sink row: True where checked."""
    return [bool(re.search(r'name="l%d%d" checked' % (row, c), body)) for c in range(4)]


def servers(body):
    return re.findall(r"<td>Syslog</td>.*?<td>([^<]*)</td><td>([^<]*)</td><td>(\d+)</td><td>([^<]*)</td>"
                      r'<td><a href="logger_del\.cgi\?idx=(\d+)">', body)


def test_sink_levels_and_servers_follow_the_cli_and_survive_restart(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(sw, console=True)
    status, _, body = b.request("/loggers.htm")
    assert status.endswith("200 OK") and "Configura\xe7\xf5es de Log" in body
    # Factory masks: RAM error to info, flash and console errors and warnings.
    assert checked(body, 0) == [True, True, True, False]
    assert checked(body, 1) == [True, True, False, False]
    assert checked(body, 2) == [True, True, False, False]
    assert "var n = 3;" in body
    assert 'href="logview.htm?target=0&amp;page=1"' in body and 'href="logger_clr.cgi?idx=1"' in body

    # What the command line sets shows on the page.
    configure(sw, "log logging-target console enable log-level debug")
    assert checked(b.request("/loggers.htm")[2], 2) == [True, True, False, True]

    nv_before = read_nvram(state_dir)
    # Refused: wrong counts, a value outside the four levels, not a number.
    for query in ("p0=15", "p0=1&p1=1&p2=1&p3=1&p4=1&p5=1&p6=1&p7=1", "p0=16&p1=1", "p0=-1&p1=1",
                  "p0=x&p1=1", "p0=&p1=1", "p0=1" + "0" * 40 + "&p1=1"):
        status, _, body = b.request("/logger_set.cgi?" + query)
        assert status.endswith("200 OK"), query
        assert checked(body, 0) == [True, True, True, False], query
    # A server refused in every way: the error page, nothing added.
    for form, message in (
            ("name=lab&ip=300.1.1.1&port=514&fac=16", "Endere\xe7o IP inv\xe1lido!"),
            ("name=lab&ip=127.0.0.1&port=514&fac=24", "Falha ao adicionar servidor!"),
            ("name=lab&ip=127.0.0.1&port=514&fac=-1", "Falha ao adicionar servidor!"),
            ("name=lab&ip=127.0.0.1&port=65536&fac=16", "Falha ao adicionar servidor!"),
            ("name=lab&ip=127.0.0.1&port=0&fac=16", "Falha ao adicionar servidor!"),
            ("name=1lab&ip=127.0.0.1&port=514&fac=16", "Falha ao adicionar servidor!"),
            ("name=abcdefghijklm&ip=127.0.0.1&port=514&fac=16", "Falha ao adicionar servidor!"),
            ("name=a%3Cb&ip=127.0.0.1&port=514&fac=16", "Falha ao adicionar servidor!"),
            ("name=&ip=127.0.0.1&port=514&fac=16", "Falha ao adicionar servidor!")):
        status, _, body = b.request("/logger_add.cgi", form)
        assert message in body and "Acessando - Adicionar servidor" in body, form
    # Wrong counts are ignored: the form again.
    status, _, body = b.request("/logger_add.cgi", "name=lab&ip=127.0.0.1&port=514")
    assert status.endswith("200 OK") and 'name="syslog"' in body
    assert servers(b.request("/loggers.htm")[2]) == []
    assert read_nvram(state_dir) == nv_before

    # Two servers; masks for every row (RAM, flash, console, both servers).
    for form in ("name=lab_1&ip=127.0.0.1&port=5514&fac=19", "name=second&ip=10.0.0.9&port=514&fac=16"):
        status, _, body = b.request("/logger_add.cgi", form)
        assert status.endswith("200 OK") and 'name="syslog"' in body, body
    status, _, body = b.request("/logger_set.cgi?p0=15&p1=1&p2=3&p3=5&p4=8")
    assert checked(body, 0) == [True] * 4 and checked(body, 1) == [True, False, False, False]
    assert checked(body, 3) == [True, False, True, False] and checked(body, 4) == [False, False, False, True]
    assert servers(body) == [("lab_1", "127.0.0.1", "5514", "local3", "3"), ("second", "10.0.0.9", "514", "local0", "4")]
    assert "var n = 5;" in body

    # Deleting at the console row or past the servers changes nothing.
    for idx in ("2", "5", "8", "-1", "x"):
        assert len(servers(b.request("/logger_del.cgi?idx=" + idx)[2])) == 2, idx
    shown = running_config(sw)
    for line in ("log logging-target memory enable log-level debug",
                 "log logging-target flash disable log-level warning",
                 "log log-server name lab_1 add ipaddr 127.0.0.1 port 5514 facility 19",
                 "log log-server name second add ipaddr 10.0.0.9 port 514 facility 16",
                 "log logging-target server name lab_1 enable log-level error",
                 "log logging-target server name lab_1 enable log-level info",
                 "log logging-target server name second enable log-level debug"):
        assert line in shown, (line, shown)
    assert "log logging-target console enable log-level debug" not in shown

    # Removing the first server (row 3); the second moves up to row 3.
    body = b.request("/logger_del.cgi?idx=3")[2]
    assert servers(body) == [("second", "10.0.0.9", "514", "local0", "3")]
    b.close()
    sw.stop()

    sw = switch_factory()
    b = logged_in(sw, console=True)
    body = b.request("/loggers.htm")[2]
    assert checked(body, 0) == [True] * 4 and checked(body, 1) == [True, False, False, False]
    assert checked(body, 2) == [True, True, False, False]
    assert servers(body) == [("second", "10.0.0.9", "514", "local0", "3")]
    assert checked(body, 3) == [False, False, False, True]
    shown = running_config(sw)
    assert "log logging-target memory enable log-level debug" in shown
    assert "lab_1" not in shown and "log log-server name second add" in shown
    b.close()


def test_server_facilities_survive_backup_and_restore(switch_factory):
    """local3 added on the page and facility 3 (daemon) added on the command
    line come back as they were from the web's own backup and restore."""
    sw = switch_factory()
    b = logged_in(sw, console=True)
    page(b, "/logger_add.cgi", "name=loc3&ip=127.0.0.1&port=5514&fac=19")
    configure(sw, "log log-server name daemon add ipaddr 127.0.0.1 port 5515 facility 3")
    listed = [("loc3", "127.0.0.1", "5514", "local3", "3"), ("daemon", "127.0.0.1", "5515", "3", "4")]
    assert servers(page(b, "/loggers.htm")) == listed
    status, _, backup = b.request("/switch.cfg")
    assert status.endswith("200 OK") and "facility 19" in backup, backup

    for name in ("loc3", "daemon"):
        configure(sw, f"log log-server name {name} delete")
    assert servers(page(b, "/loggers.htm")) == []
    status, body = upload(b, "/restore.cgi", backup.encode("latin-1"))
    assert status.endswith("200 OK") and BAD_FORMAT not in body, body
    wait_until(lambda: servers(page(b, "/loggers.htm")), lambda s: s == listed, 15, 0.5, "the restored servers")
    b.close()


def page(b, path, data=None):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, status)
    return body


def view(b, query):
    status, _, body = b.request("/logview.htm?" + query)
    assert status.endswith("200 OK"), (query, status)
    m = re.search(r'<span id="pagina">(\d+)</span> de <span id="paginas">(\d+)</span>', body)
    assert m, body
    rows = re.findall(r"<tr><td>(\d+)</td><td>(\w+)</td><td>([^<]*)</td><td>([^<]*)</td><td>(.*?)</td></tr>", body, re.S)
    return int(m.group(1)), int(m.group(2)), rows, body


def test_log_view_pages_search_and_export(switch_factory):
    sw = switch_factory()
    b = logged_in(sw)
    # Every page request is a DEBUG event while the RAM log keeps them.
    b.request("/logger_set.cgi?p0=15&p1=3&p2=3")
    for _ in range(70):
        b.request("/loggers.htm")
    b.request("/logger_set.cgi?p0=7&p1=3&p2=3")
    # A failed login with a user name holding a quote, a comma and markup.
    Browser(web_base(sw)).login(user=urllib.parse.quote('x"y,z<b>'), password="bad")

    page, pages, rows, body = view(b, "target=0&page=1")
    assert "Mem\xf3ria" in body and page == 1 and pages >= 2 and len(rows) == 50
    first = rows
    newest = int(rows[0][0])
    assert [int(r[0]) for r in rows] == list(range(newest, newest - 50, -1)), "newest first"
    assert newest <= pages * 50 and newest > (pages - 1) * 50
    # The failed login: text escaped, newest of its kind.
    assert "x&quot;y,z&lt;b&gt;" in body and "<b>" not in body
    assert 'Ir para a p\xe1gina' in body and "Pr\xf3xima" in body and "Anterior" not in body

    page, _, rows, body = view(b, "target=0&page=%d" % pages)
    assert page == pages and len(rows) == newest - 50 * (pages - 1) and rows[-1][0] == "1"
    assert "Anterior" in body and "Pr\xf3xima" not in body
    # Past either end, a foreign target, a lost field: the nearest page of
    # the RAM log.
    assert view(b, "target=0&page=%d" % (pages + 5))[0] == pages
    assert view(b, "target=0&page=99999999999999999999")[0] == 1
    for query in ("target=0&page=0", "target=0&page=-3", "target=7&page=1", "target=0", "", "target=0&page=1&x=1"):
        page, _, rows, body = view(b, query)
        assert page == 1 and rows == first, query
    assert view(b, "target=0&page=0x2")[0] == 2
    page, pages, rows, body = view(b, "target=1&page=9")
    assert "Log em FLASH-" in body and page == pages and 'name="target" value="1"' in body
    # The target is a decimal number: "01" is the flash log, "1x" the RAM log.
    assert "Log em FLASH-" in view(b, "target=01&page=1")[3]
    assert "Log em Mem\xf3ria -" in view(b, "target=1x&page=1")[3]

    # Search: every level of the RAM log equals the view; WEB only; ERROR only.
    def search(form):
        status, _, body = b.request("/logresult.cgi", form)
        assert status.endswith("200 OK") and "Search Results - Memory" in body
        return re.findall(r"<tr><td>(\d+)</td><td>(\w+)</td><td>([^<]*)</td><td>([^<]*)</td><td>(.*?)</td></tr>", body, re.S)

    everything = search("cat=-1&mask=0xffffffff&target=0")
    assert len(everything) == newest and everything[:50] == first
    web = search("cat=41&mask=15&target=0")
    assert web and all(r[2] == "WEB" for r in web) and len(web) < newest
    assert all(r[1] == "DEBUG" for r in search("cat=-1&mask=8&target=0"))
    assert search("cat=-1&mask=0&target=0") == []
    assert "Busca no Log" in b.request("/logresult.cgi", "cat=-1&mask=15")[2], "a wrong count is ignored"
    body = b.request("/logfind.htm?target=1")[2]
    assert '<option value="41">WEB</option>' in body and 'name="target" value="1"' in body

    # The export: an attachment that Python's csv module reads back whole.
    status, head, body = b.request("/events.csv", "cat=-1&mask=0xffffffff&target=0")
    assert status.endswith("200 OK")
    assert 'Content-Disposition: attachment; filename="events.csv"' in head
    assert body.startswith("Index, Level , Category ,    Time    , Message \r\n") and body.endswith("\r\n\r\n")
    table = list(csv.reader(io.StringIO(body, newline="")))
    assert table[-1] == [] and all(len(r) == 5 for r in table[1:-1])
    lines = table[1:-1]
    assert len(lines) >= newest
    assert [int(r[0]) for r in lines] == list(range(len(lines), 0, -1)), "newest first, counted from the oldest"
    failed = [r for r in lines if 'x"y,z<b>' in r[4]]
    assert len(failed) == 1 and failed[0][1] == "INFO" and failed[0][2] == "WEB"
    assert re.fullmatch(r"\d{4}/[ \d]\d/[ \d]\d [ \d]\d:\d\d:\d\d", lines[0][3])
    # No cell reads as a spreadsheet formula.
    assert not any(cell[:1] in ("=", "+", "-", "@") for r in lines for cell in r[1:])
    status, _, body = b.request("/events.csv", "cat=41&mask=4&target=0")
    rows = list(csv.reader(io.StringIO(body, newline="")))[1:-1]
    assert rows and all(r[1] == "INFO" and r[2] == "WEB" for r in rows)

    # Only idx 0 and 1, alone, clear a log.
    ram_pages = view(b, "target=0&page=1")[1]
    for query in ("idx=2", "idx=-1", "idx=x", "idx=", "idx=0&x=1", ""):
        b.request("/logger_clr.cgi?" + query)
        assert view(b, "target=0&page=1")[1] == ram_pages >= 2, query
    # Clearing the RAM log empties the view: page 1 of 1.
    b.request("/logger_clr.cgi?idx=0")
    page, pages, rows, body = view(b, "target=0&page=3")
    assert (page, pages) == (1, 1) and len(rows) <= 2
    b.close()


def test_page_scripts_in_a_browser(switch_factory, browser):
    """The sink table's "Salvar Altera\xe7\xf5es" builds its p0.. list, the add
    form posts its four fields, the search form posts cat, mask, target."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    from conftest import wait_until
    from test_web_browser import login, next_page, severe

    sw = switch_factory()
    base = web_base(sw) + "/"
    login(browser, base)
    severe(browser)
    browser.switch_to.default_content()

    browser.get(base + "logger_add_k37.htm")
    browser.find_element(By.NAME, "name").send_keys("viaweb")
    browser.find_element(By.NAME, "ip").send_keys("127.0.0.1")
    Select(browser.find_element(By.NAME, "fac")).select_by_visible_text("Local 5")
    browser.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    wait_until(lambda: browser.current_url.endswith("logger_add.cgi"), what="the add form's answer")

    browser.get(base + "loggers.htm")
    assert "local5" in browser.page_source and "viaweb" in browser.page_source
    browser.find_element(By.NAME, "l03").click()   # RAM: DEBUG on
    browser.find_element(By.NAME, "l00").click()   # RAM: ERROR off
    browser.find_element(By.NAME, "l33").click()   # the server: DEBUG on
    next_page(browser, lambda: browser.find_element(By.CSS_SELECTOR, "input[type=submit]").click())
    wait_until(lambda: "logger_set.cgi?" in browser.current_url, what="the masks sent")
    assert browser.current_url.endswith("logger_set.cgi?p0=14&p1=3&p2=3&p3=8")
    assert not browser.find_element(By.NAME, "l00").is_selected()
    assert browser.find_element(By.NAME, "l03").is_selected() and browser.find_element(By.NAME, "l33").is_selected()

    browser.get(base + "logfind.htm?target=0")
    Select(browser.find_element(By.NAME, "cat")).select_by_visible_text("WEB")
    for i in (0, 1, 3, 4, 5, 6, 7):
        browser.find_element(By.NAME, "lv%d" % i).click()   # INFO only
    next_page(browser, lambda: browser.find_element(By.CSS_SELECTOR, "input[type=submit]").click())
    wait_until(lambda: browser.current_url.endswith("logresult.cgi"), what="the search result")
    src = browser.page_source
    assert "Search Results - Memory" in src
    cells = re.findall(r"<tr><td>\d+</td><td>(\w+)</td><td>([^<]*)</td>", src)
    assert cells and set(cells) == {("INFO", "WEB")}
    assert severe(browser) == []
