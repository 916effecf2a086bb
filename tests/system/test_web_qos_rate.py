"""The QoS, rate-limit and storm-control pages with curl: what a form sets
shows on its page and in the running configuration and survives a restart,
what the command line sets shows on the pages, refused forms change nothing
(stored items included), and a storm limit set on the page cuts a real
broadcast flood between host namespaces."""

import re

import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, read_nvram, wait_ping, wait_until
from test_rate_mirror import passed_rate, three_hosts
from test_vlan import configure, enter, running_config
from test_web_browser import browser, login, severe  # noqa: F401 (fixture)
from test_web_login import Browser, web_base

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select


def logged_in(base, netns=None):
    b = Browser(base, netns=netns)
    status, _, _ = b.login()
    assert status.endswith("302 Found"), status
    return b


def page(b, path, form=None):
    status, _, body = b.request(path, form)
    assert status.endswith("200 OK"), (path, form, status)
    assert "Tentar Novamente" not in body, (path, form, body)
    return body


def js_list(body, name):
    m = re.search(r"var %s = \[([^\]]*)\];" % name, body)
    assert m, body
    return [int(v) for v in m.group(1).split(",")]


def data_values(body, table):
    part = body.split('id="%s"' % table)[1].split("</table>")[0]
    return [int(v) for v in re.findall(r'data-v="(\d+)"', part)]


def checked_ports(body):
    return [int(p) for p in re.findall(r'id="ppmask(\d+)" checked', body)]


def port_row(body, label):
    m = re.search(r"<tr><td>%s</td><td>([^<]*)</td><td>([^<]*)</td></tr>" % label, body)
    assert m, body
    return m.group(1), m.group(2)


QOS_FORMS = [
    ("/cos.cgi", "queue=3, 3, 2, 2, 1, 1, 0, 0"),
    ("/queue.cgi", "sch=3&w0=5&w1=6&w2=7&w3=15"),
    ("/qos_enhance_mode.cgi?enhance_mode=1", None),
    ("/qos_enhance_dscp.cgi", "priority=" + ", ".join(["0"] * 10 + ["3"] + ["0"] * 53)),
    ("/qos_enhance_port.cgi", "priority=" + ", ".join("1" if p in (2, 25) else "0" for p in range(1, 27))),
]
QOS_CONFIG = ["qos cos priority 0 queue 4", "qos cos priority 7 queue 1", "qos wrr weight 15 queue 4",
              "qos qos-advanced dscp", "qos dscp 10 queue 4"]


def check_qos_pages(b):
    assert js_list(page(b, "/cos.htm"), "mapa") == [3, 3, 2, 2, 1, 1, 0, 0]
    body = page(b, "/queue.htm")
    assert js_list(body, "pesos") == [5, 6, 7, 15]
    assert '<option value="3" selected>Weighted Round Robin' in body
    body = page(b, "/qos_advanced.htm")
    assert '<option value="1" selected>DSCP' in body and 'id="tos"' not in body
    assert data_values(body, "dscp")[8:12] == [0, 0, 3, 0]
    assert checked_ports(page(b, "/qos_port.htm")) == [2, 25]
    # The older read-only pages draw from the same values.
    body = page(b, "/qos.htm")
    assert "<td>0</td><td>3</td>" in body and "<td>7</td><td>0</td>" in body and ">5,6,7,15<" in body
    assert 'value="4" selected>4' in page(b, "/queue_num.htm")
    assert 'id="ip"' not in page(b, "/qos_enhance.htm")


def test_qos_pages_saved_shown_and_restarted(switch_factory):
    sw = switch_factory()
    enter(sw)
    b = logged_in(web_base(sw))
    try:
        # Strict priority shows every weight as 1 and keeps the weights.
        page(b, "/queue.cgi", "sch=1&w0=1&w1=1&w2=1&w3=1")
        body = page(b, "/queue.htm")
        assert js_list(body, "pesos") == [1, 1, 1, 1] and '<option value="1" selected>Strict' in body
        for path, form in QOS_FORMS:
            page(b, path, form)
        check_qos_pages(b)
        config = running_config(sw)
        for line in QOS_CONFIG:
            assert line in config, (line, config)
        # The IP-precedence table shows in its own mode.
        page(b, "/qos_enhance_mode.cgi?enhance_mode=2", None)
        page(b, "/qos_enhance_tos.cgi", "priority=0, 1, 2, 3, 3, 2, 1, 0")
        body = page(b, "/qos_advanced.htm")
        assert data_values(body, "tos") == [0, 1, 2, 3, 3, 2, 1, 0] and 'id="dscp"' not in body
        assert "qos ip-precedence 4 queue 4" in running_config(sw)
        page(b, "/qos_enhance_mode.cgi?enhance_mode=1", None)
    finally:
        b.close()
    sw.stop()

    again = switch_factory()
    enter(again)
    config = running_config(again)
    for line in QOS_CONFIG:
        assert line in config, (line, config)
    b = logged_in(web_base(again))
    try:
        check_qos_pages(b)
        # What the command line sets shows on the pages.
        configure(again, ["qos cos priority 5 queue 3", "qos wrr weight 9 queue 1", "interface 4",
                          "qos port-based status enable", "exit"])
        assert js_list(page(b, "/cos.htm"), "mapa")[5] == 2
        assert js_list(page(b, "/queue.htm"), "pesos")[0] == 9
        assert checked_ports(page(b, "/qos_port.htm")) == [2, 4, 25]
    finally:
        b.close()


def test_rate_and_storm_pages_saved_shown_and_restarted(switch_factory):
    sw = switch_factory()
    enter(sw)
    b = logged_in(web_base(sw))
    try:
        body = page(b, "/setrate.cgi", "port=3&ingress=1024&egress=2048")
        assert 'name="port" value="3"' in body and port_row(body, "03") == ("1024 kbps", "2048 kbps")
        page(b, "/setrate.cgi", "port=25&ingress=204800&egress=0")
        body = page(b, "/storm_per_port.cgi", "port=0&storm_type=2&storm_rate=1024")
        assert "disabled checked" in body and port_row(body, "17") == ("Somente Broadcast", "1024 kbps")
        config = running_config(sw)
        assert "port-all storm-control broadcast 1024" in config, config
        assert "interface 3\n rate-limit egress 2048\n rate-limit ingress 1024\n" in config, config
        assert "interface g1\n rate-limit ingress 204800\n" in config, config
        # One port: the scope word goes back to 0 and the port's own line shows.
        body = page(b, "/storm_per_port.cgi", "port=5&storm_type=5&storm_rate=256")
        assert "disabled >" in body and port_row(body, "05") == (
            "Broadcast, Multicast, Unicast Desconhecido", "256 kbps")
        assert 'value="5" selected>05' in body and 'var valores' in body
        config = running_config(sw)
        assert "storm-control all-cast 256" in config and "port-all storm-control" not in config, config
        # Type 1 removes the limits whatever rate was posted.
        body = page(b, "/storm_per_port.cgi", "port=6&storm_type=1&storm_rate=64")
        assert port_row(body, "06") == ("Desativado", "--")
    finally:
        b.close()
    sw.stop()

    again = switch_factory()
    enter(again)
    config = running_config(again)
    assert "interface 3\n rate-limit egress 2048\n rate-limit ingress 1024\n" in config, config
    assert "storm-control all-cast 256" in config, config
    b = logged_in(web_base(again))
    try:
        body = page(b, "/setrate_show.cgi?port=3")
        assert port_row(body, "03") == ("1024 kbps", "2048 kbps") and 'preencher("ingress", "1024")' in body
        body = page(b, "/storm_show_per_port.cgi?port=5")
        assert 'var t = "5"' in body and port_row(body, "05")[1] == "256 kbps"
        # What the command line sets shows on the pages.
        configure(again, ["interface 7", "rate-limit egress 4096", "storm-control broadcast-unknown 64", "exit"])
        assert port_row(page(b, "/rate.htm"), "07") == ("Sem Limite", "4096 kbps")
        assert port_row(page(b, "/storm.htm"), "07") == ("Broadcast, Unicast Desconhecido", "64 kbps")
    finally:
        b.close()


REFUSED = [
    # (path, form, title, message)
    ("/cos.cgi", "queue=0,0,0,0,0,0,0,0,0", "802.1p(CoS)", "index &gt;= MAX_PRIORITY_NUM"),
    ("/cos.cgi", "queue=0,4,0", "Definir Mapa de QoS", "mapa de fila CoS"),
    ("/cos.cgi", "queue=0,abc", "Definir Mapa de QoS", "mapa de fila CoS"),
    ("/cos.cgi", "queue=0,,1", "Definir Mapa de QoS", "mapa de fila CoS"),
    ("/cos.cgi", "queue=1&queue=2", "Definir Mapa de QoS", "mapa de fila CoS"),
    ("/queue.cgi", "sch=2&w0=1&w1=1&w2=1&w3=1", "Definir Mapa de QoS", "configurar modo de agendamento"),
    ("/queue.cgi", "sch=3&w0=1&w1=1&w2=1&w4=1", "Definir Mapa de QoS", "configurar modo de agendamento"),
    ("/queue.cgi", "sch=3&w0=1&w0=2", "Definir Mapa de QoS", "configurar modo de agendamento"),
    ("/queue.cgi", "sch=3&w0=16", "Definir Mapa de QoS", "configurar modo de agendamento"),
    ("/queue.cgi", "sch=3&w0=0", "Definir Mapa de QoS", "configurar modo de agendamento"),
    ("/queue.cgi", "sch=3&w0=1&w1=1&w2=1&w3=1&w3=1", "Definir Mapa de QoS", "configurar modo de agendamento"),
    ("/queue.cgi", "w0=1&sch=3", "Definir Mapa de QoS", "configurar modo de agendamento"),
    ("/queue.cgi", "", "Definir Mapa de QoS", "configurar modo de agendamento"),
    ("/qos_enhance_mode.cgi", "enhance_mode=7", "Definir aprimoramento QoS", "desconhecido"),
    ("/qos_enhance_mode.cgi", "enhance_mode=3", "Definir aprimoramento QoS", "desconhecido"),
    ("/qos_enhance_mode.cgi", "", "Definir aprimoramento QoS", "desconhecido"),
    ("/qos_enhance_dscp.cgi", "priority=" + ",".join(["1"] * 65), "QoS por DSCP", "MAX_QOS_DSCP_BASE_NUM"),
    ("/qos_enhance_dscp.cgi", "priority=1,4", "QoS por DSCP", "qosmgr_dscp_base_set_by_index falhou"),
    ("/qos_enhance_tos.cgi", "priority=" + ",".join(["1"] * 9), "QoS por ToS", "MAX_QOS_TOS_BASE_NUM"),
    ("/qos_enhance_tos.cgi", "priority=-1", "QoS por ToS", "qosmgr_tos_base_set_by_index falhou"),
    ("/qos_enhance_port.cgi", "priority=" + ",".join(["1"] * 27), "QoS por porta", "webutil_show_error"),
    ("/qos_enhance_port.cgi", "priority=1,2", "QoS por porta", "qos_port_mod_priority_by_index falhou"),
    ("/setrate.cgi", "port=27&ingress=64&egress=64", "Definir a taxa", "porta l\xf3gica falhou"),
    ("/setrate.cgi", "port=0&ingress=64&egress=64", "Definir a taxa", "porta l\xf3gica falhou"),
    ("/setrate.cgi", "port=abc&ingress=64&egress=64", "Definir a taxa", "porta l\xf3gica falhou"),
    ("/setrate.cgi", "port=3&ingress=64&egress=64&x=1", "Definir a taxa", "porta l\xf3gica falhou"),
    ("/setrate.cgi", "port=3&ingress=100&egress=64", "Definir a taxa", "Configurar Taxa de Entrada falhou"),
    ("/setrate.cgi", "port=3&ingress=204800&egress=64", "Definir a taxa", "Configurar Taxa de Entrada falhou"),
    ("/setrate.cgi", "port=3&ingress=64&egress=-1", "Definir a taxa", "Configurar Taxa de Sa\xedda falhou"),
    ("/setrate.cgi", "port=3", "Definir a taxa", "Configurar Taxa de Entrada falhou"),
    ("/setrate.cgi", "", "Definir a taxa", "porta l\xf3gica falhou"),
    ("/storm_per_port.cgi", "", "Receber Storm", "porta do usu\xe1rio falhou"),
    ("/setrate_show.cgi", "port=27", "Definir a taxa", "porta l\xf3gica falhou"),
    ("/storm_per_port.cgi", "port=27&storm_type=2&storm_rate=64", "Receber Storm", "porta do usu\xe1rio falhou"),
    ("/storm_per_port.cgi", "port=3&storm_type=6&storm_rate=64", "Definir Storm", "bcmx_rate_mcast_set  falhou"),
    ("/storm_per_port.cgi", "port=3&storm_type=0&storm_rate=64", "Definir Storm", "bcmx_rate_mcast_set  falhou"),
    ("/storm_per_port.cgi", "port=3&storm_type=2&storm_rate=100", "Definir Storm", "bcmx_rate_mcast_set  falhou"),
    ("/storm_per_port.cgi", "port=3&storm_type=2", "Definir Storm", "bcmx_rate_mcast_set  falhou"),
    ("/storm_per_port.cgi", "port=3&storm_type=2&storm_rate=1024000", "Definir Storm", "mcast_set  falhou"),
    ("/storm_per_port.cgi", "port=0&storm_type=2&storm_rate=1024000", "Definir Storm", "mcast_set  falhou"),
    ("/storm_show_per_port.cgi", "port=0", "Receber Storm", "porta do usu\xe1rio falhou"),
]


def test_refused_forms_change_nothing(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    b = logged_in(web_base(sw))
    try:
        before = read_nvram(state_dir)
        pages = {p: page(b, p) for p in ("/cos.htm", "/queue.htm", "/qos_advanced.htm", "/qos_port.htm",
                                         "/rate.htm", "/storm.htm")}
        config = running_config(sw)
        for path, form, title, message in REFUSED:
            status, _, body = b.request(path, form)
            assert status.endswith("200 OK"), (path, form, status)
            assert title in body and message in body and "Tentar Novamente" in body, (path, form, body)
        assert read_nvram(state_dir) == before
        assert running_config(sw) == config
        for p, body in pages.items():
            assert page(b, p) == body, p
    finally:
        b.close()


@pytest.mark.solo
def test_storm_limit_set_on_the_page_cuts_a_flood(lab_switch, hosts, flood_sender):
    h1, h2, h3 = three_hosts(hosts)
    sw = lab_switch([(1, h1), (2, h2), (3, h3)])
    sw.login()
    h3.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h3.host_if])
    wait_ping(h3, FACTORY_ADDRESS)
    b = logged_in(f"http://{FACTORY_ADDRESS}", netns=h3.ns)
    try:
        page(b, "/storm_per_port.cgi", "port=1&storm_type=2&storm_rate=1024")
        # The limiter's accuracy has its own test; here the page's limit must
        # hold the flood down without stopping it.
        kbit, fps = passed_rate(flood_sender, h1, h2, 1000)
        assert 0 < kbit <= 1.2 * 1024, (kbit, fps)

        # Type 1 from the page lifts the limit again.
        page(b, "/storm_per_port.cgi", "port=1&storm_type=1&storm_rate=1024")
        kbit, fps = passed_rate(flood_sender, h1, h2, 1000, window=1.0)
        assert kbit > 2 * 1024, (kbit, fps)
    finally:
        b.close()


def test_page_scripts_post_what_the_operator_chose(switch_factory, browser):
    """The page scripts in a real browser: each form posts the list or the
    fields its handler reads, and the page that follows shows the change."""
    sw = switch_factory()
    driver = browser
    base = web_base(sw)
    login(driver, base + "/")
    severe(driver)

    def submit(form):
        driver.execute_script("window.__antes = 1")
        driver.find_element(By.CSS_SELECTOR, 'form[name="%s"] input[type="submit"]' % form).click()
        wait_until(lambda: driver.execute_script("return document.readyState == 'complete' && !window.__antes"),
                   timeout=15, what="the page after " + form)
        assert not driver.find_elements(By.ID, "voltar"), driver.page_source

    def choose(element, value):
        driver.execute_script("window.__antes = 1")
        Select(element).select_by_value(value)

    driver.get(base + "/cos.htm")
    Select(driver.find_element(By.ID, "prio")).select_by_value("0")
    Select(driver.find_element(By.ID, "fila")).select_by_value("3")
    driver.find_element(By.CSS_SELECTOR, 'input[value="Alterar"]').click()
    assert driver.find_element(By.ID, "q0").text == "4"
    submit("cos")
    assert driver.execute_script("return mapa") == [3, 0, 1, 1, 2, 2, 3, 3]

    driver.get(base + "/queue.htm")
    Select(driver.find_element(By.NAME, "w1")).select_by_value("9")
    submit("qos")
    assert driver.execute_script("return pesos") == [1, 9, 4, 8]

    driver.get(base + "/qos_advanced.htm")
    choose(driver.find_element(By.NAME, "enhance_mode"), "1")
    wait_until(lambda: driver.execute_script("return document.readyState == 'complete' && !window.__antes")
               and driver.find_elements(By.ID, "dscp"), timeout=15, what="the DSCP table")
    Select(driver.find_elements(By.CSS_SELECTOR, "#dscp select")[46]).select_by_value("3")
    submit("qos_dscp")
    assert data_values(driver.page_source, "dscp")[46] == 3

    driver.get(base + "/qos_port.htm")
    driver.find_element(By.ID, "ppmask5").click()
    submit("qos_port")
    assert checked_ports(driver.page_source) == [5]

    driver.get(base + "/rate.htm")
    choose(driver.find_element(By.NAME, "port"), "3")
    wait_until(lambda: driver.execute_script("return document.readyState == 'complete' && !window.__antes"),
               timeout=15, what="the rate page of port 3")
    # 241 choices on a Gigabit port, those up to 100 Mbit/s on the others.
    assert len(Select(driver.find_element(By.NAME, "egress")).options) == 128
    Select(driver.find_element(By.NAME, "ingress")).select_by_value("1024")
    Select(driver.find_element(By.NAME, "egress")).select_by_value("2048")
    submit("setrate2")
    assert port_row(driver.page_source, "03") == ("1024 kbps", "2048 kbps")
    driver.get(base + "/setrate_show.cgi?port=26")
    assert len(Select(driver.find_element(By.NAME, "egress")).options) == 241

    driver.get(base + "/storm.htm")
    choose(driver.find_element(By.CSS_SELECTOR, 'form[name="storm2"] select[name="port"]'), "4")
    wait_until(lambda: driver.execute_script("return document.readyState == 'complete' && !window.__antes"),
               timeout=15, what="the storm page of port 4")
    Select(driver.find_element(By.NAME, "storm_type")).select_by_value("3")
    Select(driver.find_element(By.NAME, "storm_rate")).select_by_value("1024")
    submit("storm2")
    assert port_row(driver.page_source, "04") == ("Broadcast, Multicast Conhecido", "1024 kbps")
    assert not severe(driver)
