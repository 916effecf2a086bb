"""The web interface in a real browser (Debian's chromium, headless, driven
by chromium-driver through python3-selenium): "/" sends a browser without a
session to the login form; logging in through it opens the frameset with
the logo, the front panel and the menu; every entry of the menu (and of the
RMON pages' own menu) opens its page in the page frame, never the error page
or the login page, without a script error in the browser's log; "Sair"
ends the session, so the next page asks for a login again. Also: a wrong
password shows the error page and its button goes back; leaving the
frameset ends the session ten seconds later; the password form changes the
password and ends the session."""

import http.server
import os
import shutil
import threading
import time

import pytest

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from conftest import read_nvram, wait_until, write_nvram
from test_web_server import tls_served

CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
USER = "admin"
PASSWORD = ""
LOGIN_PAGES = ("login_win.htm", "login_nb_timeout.htm", "login_nb_timeout_link.htm", "level_reject.htm")
# Entries of the menu that the switch hides whatever its state.
HIDDEN_ENTRIES = ("User Account", "MAC Lock", "MLD Snooping", "ACL", "Auto DoS", "Auto VoIP",
                  "Dynamic ARP", "Web Guard")


def browser_options(*extra):
    opts = Options()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,900", "--no-first-run", "--disable-extensions", *extra):
        opts.add_argument(arg)
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return opts


@pytest.fixture
def browser():
    driver = start_chrome(browser_options())
    driver.set_page_load_timeout(30)
    yield driver
    driver.quit()


@pytest.fixture
def tls_browser():
    """A browser that takes the switch's own self-signed certificate."""
    driver = start_chrome(browser_options("--ignore-certificate-errors"))
    driver.set_page_load_timeout(30)
    yield driver
    driver.quit()


class Chrome(webdriver.Chrome):
    """The driver every browser test uses. get() loads a page into the top
    window, as WebDriver's navigation does anyway, but first makes the top
    window the driver's context: left in a frame of the document that the
    new page replaces (the page frame of the interface), chromedriver now and
    then waits for an answer about that frame that never comes, and the get
    fails on its 30 s page-load limit although the browser had the new page
    complete in a tenth of a second."""

    def get(self, url):
        self.switch_to.default_content()
        super().get(url)


def start_chrome(opts, attempts=3):
    """The driver and its browser. On a loaded machine chromedriver now and
    then exits before it serves: it is started again a few seconds later,
    and the last failure becomes the test's error."""
    for attempt in range(1, attempts + 1):
        try:
            return Chrome(service=Service(CHROMEDRIVER), options=opts)
        except WebDriverException:
            if attempt == attempts:
                raise
            time.sleep(3 * attempt)


def severe(driver):
    """The browser log's errors since the last call (script errors, failed
    loads). A load the browser gave up because this machine's interfaces
    changed (other tests making and dropping their veth pairs) is no fault
    of the page, nor are the errors after it (a script it did not get
    leaves the page's own script calling what it did not define)."""
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    changed = [i for i, e in enumerate(errors) if "net::ERR_NETWORK_CHANGED" in e.get("message", "")]
    return errors[:changed[0]] if changed else errors


def top_url(driver):
    driver.switch_to.default_content()
    return driver.execute_script("return window.location.href")


def wait_for_login_form(driver, timeout=15):
    def form():
        try:
            if not top_url(driver).endswith("/login_win.htm"):
                return False
            return driver.find_elements(By.NAME, "login")
        except WebDriverException:
            return False
    wait_until(form, timeout=timeout, what="the login form at the top")


def to_frame(driver, *names):
    driver.switch_to.default_content()
    for name in names:
        driver.switch_to.frame(name)


def loaded(driver, *frames):
    """True when the frame's document is complete (and carries no mark of an
    earlier document)."""
    try:
        to_frame(driver, *frames)
        return driver.execute_script("return document.readyState == 'complete' && !window.__antes")
    except WebDriverException:
        return False


def mark(driver, *frames):
    to_frame(driver, *frames)
    driver.execute_script("window.__antes = 1")


def next_page(driver, action, *frames, timeout=15, what="the next page"):
    """Runs action (a click or a script that loads another document into
    the frame, the top window without frames) and waits until the frame
    holds that new document, complete; the driver is left in the frame. A
    read right after the click could meet the page being left (a field
    holding what was typed, not what the switch answered) or an element
    gone stale while it reloads."""
    mark(driver, *frames)
    action()
    wait_until(lambda: loaded(driver, *frames), timeout=timeout, what=what)
    to_frame(driver, *frames)


def check_page(driver, frames, what):
    """The frame shows a page of the interface: not the error page, not the
    login or session-ended pages, with a heading."""
    to_frame(driver, *frames)
    url = driver.execute_script("return window.location.href")
    assert url.rsplit("/", 1)[-1] not in LOGIN_PAGES, f"{what}: sent to {url}"
    assert not driver.find_elements(By.NAME, "login"), f"{what}: login form at {url}"
    assert not driver.find_elements(By.ID, "voltar"), f"{what}: error page at {url}"
    if driver.find_elements(By.TAG_NAME, "frameset"):
        return url
    heads = driver.find_elements(By.TAG_NAME, "h1")
    assert heads and heads[0].text.strip(), f"{what}: no heading at {url}"
    return url


def login(driver, base, password=PASSWORD, keep_session=True):
    """Logs in through the login form and waits for the frameset. With
    keep_session the frameset no longer reports leaving, so a test that
    then opens pages on their own is not logged out ten seconds later by a
    late leave report (a busy machine can deliver it after the next page)."""
    driver.get(base)
    wait_for_login_form(driver)
    driver.find_element(By.NAME, "username").send_keys(USER)
    driver.find_element(By.NAME, "password").send_keys(password)
    driver.find_element(By.ID, "entrar").click()
    wait_until(lambda: top_url(driver).endswith("/index.htm"), timeout=15, what="the frameset after login")
    wait_until(lambda: loaded(driver, "bottom", "menu", "tree") and loaded(driver, "bottom", "main")
               and loaded(driver, "panel"), timeout=15, what="the frames")
    if keep_session:
        to_frame(driver)
        driver.execute_script("homeLeaving = true;")


@pytest.mark.long
def test_login_walk_every_menu_entry_and_logout(switch_factory, browser):
    sw = switch_factory()
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    driver = browser

    login(driver, base)
    assert severe(driver) == []

    # The top band: logo, hidden frame, front panel with 24 + 2 port pictures.
    to_frame(driver, "logo")
    assert driver.execute_script("var i = document.images[0]; return i.complete && i.naturalWidth > 0")
    to_frame(driver, "panel")
    ports = driver.find_elements(By.CSS_SELECTOR, "img.porta")
    assert len(ports) == 26
    assert driver.execute_script(
        "return Array.from(document.images).every(function (i) { return i.complete && i.naturalWidth > 0; })")

    # The menu: every group open, then one click per entry.
    to_frame(driver, "bottom", "menu", "tree")
    driver.execute_script("treeAll(true)")
    entries = driver.execute_script(
        "return Array.from(document.querySelectorAll('ul.arvore li.folha a'))"
        ".map(function (a) { return [a.textContent, a.href]; })")
    texts = [t for t, _ in entries]
    assert len(entries) >= 60, texts
    for hidden in HIDDEN_ENTRIES:
        assert hidden not in texts
    # Both event-log sinks exist on a fresh switch: both viewers are listed.
    assert "Log em RAM" in texts and "Log em Flash" in texts

    walked = []
    for i, (text, href) in enumerate(entries):
        mark(driver, "bottom", "main")
        to_frame(driver, "bottom", "menu", "tree")
        driver.find_elements(By.CSS_SELECTOR, "ul.arvore li.folha a")[i].click()
        wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what=f"the page of {text!r}")
        time.sleep(0.1)  # a page's own redirect (vlan_vlantoport.htm) settles
        wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what=f"the page of {text!r}")
        check_page(driver, ("bottom", "main"), text)
        assert top_url(driver).endswith("/index.htm"), f"{text}: the frameset was left"
        errors = severe(driver)
        assert errors == [], f"{text} ({href}): {errors}"
        walked.append(href)

        if href.endswith("/rmon_lite.htm"):
            # The RMON pages carry their own menu in a frame of their own.
            wait_until(lambda: loaded(driver, "bottom", "main", "rmontop"), timeout=15, what="RMON menu")
            to_frame(driver, "bottom", "main", "rmontop")
            rmon = driver.execute_script(
                "return Array.from(document.querySelectorAll('#rmonmenu a')).map(function (a) { return a.href; })")
            assert len(rmon) == 6
            for j, sub in enumerate(rmon):
                mark(driver, "bottom", "main", "rmonmain")
                to_frame(driver, "bottom", "main", "rmontop")
                driver.find_elements(By.CSS_SELECTOR, "#rmonmenu a")[j].click()
                wait_until(lambda: loaded(driver, "bottom", "main", "rmonmain"), timeout=15, what=sub)
                check_page(driver, ("bottom", "main", "rmonmain"), sub)
                errors = severe(driver)
                assert errors == [], f"{sub}: {errors}"
    assert len(walked) == len(entries)

    # "Sair" ends the session: the interface goes back to the login form.
    to_frame(driver, "bottom", "menu", "tree")
    driver.find_element(By.LINK_TEXT, "Sair").click()
    wait_for_login_form(driver)

    # A page that needs a session now leads to the login form again.
    driver.get(base + "system.htm")
    wait_for_login_form(driver)
    driver.get(base)
    wait_for_login_form(driver)
    assert severe(driver) == []


class OtherSite:
    """Another site (another origin: 127.0.0.2 and a port of its own) whose
    only page frames the given address."""

    def __init__(self, framed):
        page = f'<html><body><iframe name="switch" src="{framed}" width="600" height="400"></iframe></body></html>'

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = page.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.2", 0), Handler)
        self.url = f"http://127.0.0.2:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_another_site_cannot_frame_the_interface(switch_factory, browser):
    """The switch's own frameset shows its frames (the login test walks it);
    a page of another site that frames the switch gets no page of it."""
    sw = switch_factory()
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    driver = browser
    for framed in ("login_win.htm", ""):
        other = OtherSite(base + framed)
        try:
            driver.get(other.url)
            time.sleep(2)
            to_frame(driver, "switch")
            assert not driver.find_elements(By.NAME, "login"), framed
            assert not driver.find_elements(By.TAG_NAME, "frameset"), framed
            assert driver.execute_script("return window.location.href").startswith("chrome-error:"), framed
        finally:
            other.close()


def test_https_mode_redirects_bring_the_browser_to_the_pages(switch_factory, state_dir, tls_browser):
    """With the HTTPS mode on, the plain port sends the browser to the TLS
    port of the switch's own address, and the login's redirect brings it
    to the frameset there."""
    first = switch_factory()
    assert first.stop() == 0
    nv = read_nvram(state_dir)
    nv["httpd"] = "3"
    write_nvram(state_dir, nv)
    sw = switch_factory()
    tls_base = f"https://127.0.0.1:{443 + sw.port_offset}/"
    wait_until(lambda: tls_served(443 + sw.port_offset), timeout=60, what="the TLS port")  # its key made
    driver = tls_browser
    login(driver, f"http://127.0.0.1:{80 + sw.port_offset}/")
    assert top_url(driver) == tls_base + "index.htm"
    check_page(driver, ("bottom", "main"), "the first page over HTTPS")
    assert severe(driver) == []


def test_wrong_password_shows_the_error_page(switch_factory, browser):
    sw = switch_factory()
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    driver = browser
    driver.get(base + "login_win.htm")
    wait_for_login_form(driver)
    driver.find_element(By.NAME, "username").send_keys(USER)
    driver.find_element(By.NAME, "password").send_keys("not-the-password")
    driver.find_element(By.ID, "entrar").click()
    wait_until(lambda: top_url(driver).endswith("/login.cgi") and driver.find_elements(By.ID, "voltar"),
               timeout=15, what="the error page")
    assert driver.find_element(By.ID, "titulo").text == "ERRO!"
    assert driver.find_element(By.ID, "mensagem").text == "Usu\u00e1rio ou senha incorretos!"
    button = driver.find_element(By.ID, "voltar")
    assert button.get_attribute("value") == " Tentar Novamente "
    button.click()
    wait_for_login_form(driver)
    assert severe(driver) == []


def test_leaving_the_frameset_ends_the_session_soon(switch_factory, browser):
    """The frameset tells the switch when the browser leaves it; the session
    then ends ten seconds later unless a new request renews it."""
    sw = switch_factory()
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    driver = browser
    login(driver, base, keep_session=False)
    # Leave the interface for a page outside it (the frameset's pagehide).
    driver.get(base + "qm5931_default.css")
    time.sleep(12)
    driver.get(base + "system.htm")
    wait_for_login_form(driver)


def test_password_change_through_the_form(switch_factory, browser):
    """The password form posts old, new and confirmation; afterwards every
    session is over and only the new password logs in."""
    sw = switch_factory()
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    driver = browser
    login(driver, base)
    mark(driver, "bottom", "main")
    to_frame(driver, "bottom", "menu", "tree")
    driver.execute_script("treeAll(true)")
    driver.find_element(By.LINK_TEXT, "Senha").click()
    wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what="the password page")
    to_frame(driver, "bottom", "main")

    # The page's own check: a confirmation that differs is not posted.
    driver.find_element(By.NAME, "new").send_keys("Nova-1")
    driver.find_element(By.NAME, "cfm").send_keys("Nova-2")
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    alert = driver.switch_to.alert
    assert alert.text == "Nova senha n\u00e3o confere!"
    alert.accept()

    to_frame(driver, "bottom", "main")
    driver.find_element(By.NAME, "cfm").clear()
    driver.find_element(By.NAME, "cfm").send_keys("Nova-1")
    mark(driver, "bottom", "main")
    to_frame(driver, "bottom", "main")
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what="the reply to the change")
    assert severe(driver) == []

    # The old session is gone; the old password is refused, the new one works.
    driver.get(base + "system.htm")
    wait_for_login_form(driver)
    driver.find_element(By.NAME, "username").send_keys(USER)
    driver.find_element(By.ID, "entrar").click()
    wait_until(lambda: driver.find_elements(By.ID, "voltar"), timeout=15, what="the error page")
    login(driver, base, password="Nova-1")
    to_frame(driver, "bottom", "main")
    check_page(driver, ("bottom", "main"), "after the new login")


def test_login_method_form(switch_factory, browser):
    """The login-method page shows the method in use; TACACS+ without a
    server is refused with the error page; TACACS+ then local is taken."""
    sw = switch_factory()
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    driver = browser
    login(driver, base)
    to_frame(driver, "bottom", "menu", "tree")
    driver.execute_script("treeAll(true)")
    mark(driver, "bottom", "main")
    to_frame(driver, "bottom", "menu", "tree")
    driver.find_element(By.LINK_TEXT, "M\u00e9todo de Login").click()
    wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what="the login-method page")
    to_frame(driver, "bottom", "main")
    select = driver.find_element(By.NAME, "auth_type")
    assert select.get_attribute("value") == "0"

    driver.execute_script("arguments[0].value = '1'", select)
    mark(driver, "bottom", "main")
    to_frame(driver, "bottom", "main")
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what="the reply")
    to_frame(driver, "bottom", "main")
    assert driver.find_element(By.ID, "titulo").text == "Tacacs+"
    assert driver.find_element(By.ID, "mensagem").text == "Por favor, adicione um servidor tacacs+ primeiro!"
    assert severe(driver) == []

    # TACACS+ then local needs no server: the page comes back showing it.
    driver.get(base + "loginauth.htm")
    assert driver.find_element(By.NAME, "auth_type").get_attribute("value") == "0"
    driver.execute_script("document.forms['loginauth'].auth_type.value = '2'")
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    wait_until(lambda: top_url(driver).endswith("/loginauth_sta.cgi"), timeout=15, what="the reply")
    driver.get(base + "loginauth.htm")
    assert driver.find_element(By.NAME, "auth_type").get_attribute("value") == "2"
    assert severe(driver) == []


def test_common_form_routines(browser):
    """The shared field checks of every page, run in the browser on a page
    opened from the source tree."""
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "assets", "pages",
                        "password.htm")
    browser.get("file://" + os.path.normpath(page))
    cases = [
        ("isValidIP('192.0.2.1')", True), ("isValidIP('192.0.2')", False), ("isValidIP('256.1.1.1')", False),
        ("isValidIP('01.2.3.4')", False), ("isValidIP(' 10.0.0.1 ')", True), ("isValidIP('1.2.3.4.5')", False),
        ("isValidHostIP('0.0.0.0')", False), ("isValidHostIP('224.0.0.1')", False),
        ("isValidHostIP('198.51.100.7')", True),
        ("isValidMask('255.255.255.0')", True), ("isValidMask('0.0.0.0')", True),
        ("isValidMask('255.255.255.255')", True), ("isValidMask('128.0.0.0')", True),
        ("isValidMask('255.0.255.0')", False), ("isValidMask('255.255.254.1')", False),
        ("isValidMAC('00-10-18-00-00-01')", True), ("isValidMAC('00:10:18:AB:cd:01')", True),
        ("isValidMAC('00-10-18-00-00')", False), ("isValidMAC('0010.1800.0001')", False),
        ("isUnicastMAC('01-00-5e-00-00-01')", False), ("isUnicastMAC('00-00-00-00-00-00')", False),
        ("isUnicastMAC('00-10-18-00-00-01')", True),
        ("isInRange('4094', 1, 4094)", True), ("isInRange('4095', 1, 4094)", False),
        ("isInRange('-1', 0, 10)", False), ("isInRange('1e3', 0, 5000)", False), ("isInRange('', 0, 1)", False),
        ("isVlanId('1')", True), ("isVlanId('0')", False),
        ("isValidName('sala-01', 8)", True), ("isValidName('123456789', 8)", False),
        ("isValidName('<b>', 8)", False),
        ("portLabel(1)", "01"), ("portLabel(24)", "24"), ("portLabel(25)", "G1"), ("portLabel(26)", "G2"),
        ("htmlEscape('<a href=\"x\">&</a>')", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"),
    ]
    for expr, want in cases:
        assert browser.execute_script("return " + expr) == want, expr
    assert severe(browser) == []


def test_firmware_upload_and_configuration_restore_through_the_pages(switch_factory, browser, tmp_path):
    """The upgrade page's form sends a good image (the progress frame runs
    beside it) and the status page reports it written; the configuration
    page's form restores a configuration file, which the switch applies."""
    from test_transfer import enter_privileged, firmware_image, flash_bytes, running_config

    sw = switch_factory()
    enter_privileged(sw)
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    driver = browser
    login(driver, base)

    image = firmware_image(b"switchd firmware 9.9.9\n" + os.urandom(200000))
    (tmp_path / "fw.bin").write_bytes(image)
    driver.get(base + "fupgrade.htm")
    frame = driver.find_element(By.NAME, "progresso")
    assert frame.get_attribute("src") == base + "upgstatus.htm"
    driver.find_element(By.NAME, "firmware").send_keys(str(tmp_path / "fw.bin"))
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    wait_until(lambda: top_url(driver).endswith("/fupgrade.cgi") and driver.find_elements(By.TAG_NAME, "h1"),
               timeout=60, what="the status page")
    cells = [td.text for td in driver.find_elements(By.TAG_NAME, "td")]
    assert "Finalizado." in cells and str(len(image)) in cells, cells
    assert image in b"".join(flash_bytes(sw.state_dir).values())
    assert severe(driver) == []

    driver.get(base + "switch.cfg")  # a download: the browser stays on its page
    driver.get(base + "admin_saveconf_k37.htm")
    backup = running_config(sw)
    assert "memory enable log-level debug" not in backup
    changed = backup.rstrip("!\n") + "\n!\nlog logging-target memory enable log-level debug\n!\n"
    (tmp_path / "x.cfg").write_bytes(changed.encode("latin-1"))
    driver.find_element(By.NAME, "config").send_keys(str(tmp_path / "x.cfg"))
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    wait_until(lambda: top_url(driver).endswith("/restore.cgi") and driver.find_elements(By.NAME, "config"),
               timeout=30, what="the configuration page again")
    assert not driver.find_elements(By.ID, "voltar")
    wait_until(lambda: running_config(sw), lambda t: "memory enable log-level debug" in t, 15, 0.5,
               "the restored configuration")
    assert severe(driver) == []
