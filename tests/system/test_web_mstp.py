"""The MSTP pages with curl: what they show equals the console's show
commands, what they set is in the running configuration, on the wire
(tshark) and after a restart, and refused forms change nothing."""

import os
import re
import subprocess

from selenium.webdriver.common.by import By

from conftest import read_nvram, wait_until
from test_mstp import roles
from test_rstp import capture_bpdus, configure, ovs_factory, show, two_port_namespace  # noqa: F401 (fixture)
from test_vlan import running_config
from test_web_browser import browser, login, severe, to_frame  # noqa: F401 (fixture)
from test_web_login import Browser, web_base
from test_web_login import logged_in
from test_web_trunk import shown


# The console's words for the pages' roles and states.
ENGLISH = {"Root": "Root", "Designada": "Designated", "Substituta": "Alternate", "Backup": "Backup",
           "Master": "Master", "Desativada": "Disabled", "Descartando": "Discarding", "Aprendendo": "Learning",
           "Encaminhando": "Forwarding"}


def cell(body, ident):
    m = re.search(r'id="%s">([^<]*)<' % re.escape(ident), body)
    assert m, ident
    return m.group(1)


def post(b, url, data):
    status, _, body = b.request(url, data)
    assert status.endswith("200 OK"), status
    return body


def get(b, url):
    status, _, body = b.request(url)
    assert status.endswith("200 OK"), status
    return body


def enable(b, name="lab", level=3, age=20, delay=15, hops=20):
    return post(b, "/mstpset.cgi", f"mstpen=1&RNAME={name}&RLEVEL={level}&mage={age}&fdelay={delay}&mhop={hops}")


def summary(sw):
    """[(slot, MST id, VLAN text, bridge priority)] of "show spanning-tree mst summary"."""
    out = show(sw, "show spanning-tree mst summary")
    return re.findall(r"Instance\s+:\s*(\d+)\s*\n\s*MST ID\s+:\s*(\d+)\s*\n\s*VLAN numbers\s+:\s*(.*?)\s*\n"
                      r"\s*Bridge Priority\s+:\s*(\d+)", out.replace("\r", ""))


def test_pages_set_the_engine_and_survive_a_restart(switch_factory, state_dir):
    sw = switch_factory()
    configure(sw, "vlan add number 10", "vlan add number 20", "vlan add number 21", "vlan add number 22")
    # The VLANs are saved here; everything after is saved by the pages.
    assert show(sw, "save") == ""
    b = logged_in(sw)
    assert cell(get(b, "/mstp_cfg.htm"), "estado") == "Disabled"
    assert "Region_One" in get(b, "/mstp_cfgen.htm")

    body = enable(b, "lab<1>", 3, 30, 16, 12)
    assert 'value="lab&lt;1&gt;"' in body and "checked" in body
    status = show(sw, "show spanning-tree status")
    for line in ("Region Name    : \tlab<1>", "Revision Level : \t3", "Max Age        : \t30",
                 "Forward Delay  : \t16", "Max Hops       : \t12"):
        assert line in status, status

    # Instances: slot 1 gets MSTI 7 with VLANs 10 and 20-22 (blanks are
    # allowed in the list), then VLAN 20 leaves it again.
    post(b, "/mstpsetv_h.cgi", "instno=1&instid=7&vlist=10, 20-22")
    body = post(b, "/mstpdelv_h.cgi", "instno=1&instid=7&vlist=20")
    assert cell(body, "v1") == "10, 21-22", body
    post(b, "/mstpsetbp.cgi", "minst=1&BPRIOR=8192&SetBP=Aplicar")
    post(b, "/mstpsetbp.cgi", "minst=0&BPRIOR=4096&SetBP=Aplicar")
    rows = summary(sw)
    assert [(r[0], r[1], r[3]) for r in rows] == [("0", "0", "4096"), ("1", "7", "8192")], rows
    assert rows[1][2].replace(" ", "").rstrip(",") == "10,21-22", rows
    body = get(b, "/mstp_cfg.htm")
    assert cell(body, "bp0") == "4096" and cell(body, "bp1") == "8192", body
    assert 'name="BPRIOR" maxlength="5" value="8192"' in get(b, "/mstpsetbp_h.cgi?msti=1")

    # Ports: edge and point-to-point for ports 3-5, priority and cost per
    # instance.
    post(b, "/mstpsetpp.cgi", "port=3&port2=5&AEP=1&AP2P=1&MIG=0")
    post(b, "/mstpsetppc.cgi", "minst=1&port=4&PPRIOR=32&PCOST=5000&SetPPC=Aplicar")
    post(b, "/mstpsetppc.cgi", "minst=0&port=2&PPRIOR=64&PCOST=1234&SetPPC=Aplicar")
    out = show(sw, "show spanning-tree mst instance 7 all")
    line4 = next(l.split() for l in out.splitlines() if l.split()[:2] == ["7", "4"])
    assert line4[2:4] == ["5000", "32"], line4
    body = get(b, "/mstpps_h.cgi?msti=1")
    m = re.search(r"<td>04</td><td>(\w+)</td><td>(\w+)</td><td>(\d+)</td><td>(\d+)</td><td>(\w+)</td>", body)
    assert m and m.group(3, 4) == ("32", "5000"), body
    assert (ENGLISH[m.group(1)], ENGLISH[m.group(2)]) == (line4[7], line4[6]), (m.groups(), line4)
    body = get(b, "/mstpsetppc_h.cgi?msti=0&portid=2")
    assert 'name="PPRIOR" maxlength="3" value="64"' in body and 'value="1234"' in body, body

    config = running_config(sw)
    expected = ("spanning-tree forceversion 8021s\n", "spanning-tree configuration revision 3\n",
                "spanning-tree max-hops 12\n", "spanning-tree mst bridgepri 7 8192\n", "spanning-tree mst bridgepri 0 4096\n",
                "spanning-tree mst instance add vlan 10,21-22 mstpid 7\n", "spanning-tree configuration name lab<1>\n",
                "spanning-tree port edge enable ports 3-5\n", "spanning-tree mst cost 0 1234 ports 2\n",
                "spanning-tree mst cost 7 5000 ports 4\n", "spanning-tree mst priority 7 32 ports 4\n")
    for line in expected:
        assert line in config, (line, config)
    sw.stop()
    again = switch_factory()
    again.login()
    again.send_line("enable")
    again.login(prompt="Switch# ")
    assert running_config(again) == config
    b = logged_in(again)
    body = get(b, "/mstp_region.htm")
    assert cell(body, "rname") == "lab&lt;1&gt;" and cell(body, "v1") == "10, 21-22", body
    assert re.fullmatch(r"0x[0-9A-F]{32}", cell(body, "digest")), body
    # What the console sets, the pages show.
    configure(again, "spanning-tree configuration name console", "spanning-tree mst bridgepri 7 28672",
              "spanning-tree mst cost 7 4321 ports 9", first=False)
    assert cell(get(b, "/mstp_region.htm"), "rname") == "console"
    assert cell(get(b, "/mstp_cfg.htm"), "bp1") == "28672"
    assert re.search(r"<td>09</td><td>\d+</td><td>4321</td>", get(b, "/mstpshowppc_h.cgi?msti=1"))


def test_refused_forms_change_nothing(switch_factory, state_dir):
    sw = switch_factory()
    configure(sw, "vlan add number 10")
    b = logged_in(sw)
    enable(b)
    post(b, "/mstpsetv_h.cgi", "instno=1&instid=5&vlist=10")
    stored = read_nvram(state_dir)
    before = show(sw, "show spanning-tree mst summary") + show(sw, "show spanning-tree mst instance 5 all")
    fixed = "mstpen=1&RNAME=lab&RLEVEL=3&mage=20&fdelay=15&mhop=20"
    check = "Falha ao definir configura\xe7\xe3o. Verifique os valores nos campos!"
    cases = [
        ("/mstpset.cgi", fixed.replace("RNAME=lab", "RNAME=" + "x" * 33), check),
        ("/mstpset.cgi", fixed.replace("RLEVEL=3", "RLEVEL=65536"), check),
        ("/mstpset.cgi", fixed.replace("mage=20", "mage=41"), check),
        ("/mstpset.cgi", fixed.replace("mage=20", "mage=30").replace("fdelay=15", "fdelay=10"), check),
        ("/mstpset.cgi", fixed.replace("mhop=20", "mhop=0"), check),
        ("/mstpset.cgi", fixed.replace("mhop=20", "mhop=2x"), check),
        ("/mstpset.cgi", fixed.replace("mstpen", "other"), check),
        ("/mstpsetbp.cgi", "minst=1&BPRIOR=4095&SetBP=x", "Prioridade da Bridge inv\xe1lida"),
        ("/mstpsetbp.cgi", "minst=1&BPRIOR=655360&SetBP=x", "Prioridade da Bridge inv\xe1lida"),
        ("/mstpsetbp.cgi", "minst=16&BPRIOR=4096&SetBP=x", "Invalid mstp instance. Range is 0->15"),
        ("/mstpsetbp.cgi", "minst=3&BPRIOR=4096&SetBP=x", "Invalid mstp instance. Range is 0->15"),
        ("/mstpsetbp.cgi", "minst=1&BPRIOR=4096", check),
        ("/mstpsetv_h.cgi", "instno=2&instid=6&vlist=5", "A VLAN inserida n\xe3o existe!"),
        ("/mstpsetv_h.cgi", "instno=2&instid=6&vlist=1-", "A VLAN inserida n\xe3o existe!"),
        ("/mstpsetv_h.cgi", "instno=2&instid=6&vlist=1;2", "A VLAN inserida n\xe3o existe!"),
        ("/mstpsetv_h.cgi", "instno=2&instid=6&vlist=10", check),
        ("/mstpsetv_h.cgi", "instno=2&instid=5&vlist=1", "Valor inserido est\xe1 fora da intervalo!"),
        ("/mstpsetv_h.cgi", "instno=2&instid=4095&vlist=1", "Valor inserido est\xe1 fora da intervalo!"),
        ("/mstpsetv_h.cgi", "instno=3&instid=6&vlist=1", "Valor inserido est\xe1 fora da intervalo!"),
        ("/mstpdelv_h.cgi", "instno=1&instid=5&vlist=10", check),  # its last VLAN
        ("/mstpdelv_h.cgi", "instno=1&instid=5&vlist=1", check),
        ("/mstpdelv_h.cgi", "instno=0&instid=0&vlist=1", "Inst\xe2ncia MSTP inv\xe1lida. Faixa de 0->15"),
        ("/mstpsetpp.cgi", "port=0&port2=5&AEP=1&AP2P=1&MIG=0", "N\xfamero da porta inv\xe1lido"),
        ("/mstpsetpp.cgi", "port=1&port2=27&AEP=1&AP2P=1&MIG=0", "N\xfamero da porta inv\xe1lido"),
        ("/mstpsetpp.cgi", "port=1&port2=2&AEP=2&AP2P=1&MIG=0", check),
        ("/mstpsetpp.cgi", "port=1&port2=2&AEP=1&AP2P=3&MIG=0", check),
        ("/mstpsetppc.cgi", "minst=1&port=27&PPRIOR=32&PCOST=5&SetPPC=x", "N\xfamero da porta inv\xe1lido"),
        ("/mstpsetppc.cgi", "minst=1&port=2&PPRIOR=33&PCOST=5&SetPPC=x", "Prioridade inv\xe1lida"),
        ("/mstpsetppc.cgi", "minst=1&port=2&PPRIOR=256&PCOST=5&SetPPC=x", "Prioridade inv\xe1lida"),
        ("/mstpsetppc.cgi", "minst=1&port=2&PPRIOR=32&PCOST=0&SetPPC=x", "Custo inv\xe1lido"),
        ("/mstpsetppc.cgi", "minst=1&port=2&PPRIOR=32&PCOST=200000001&SetPPC=x", "Custo inv\xe1lido"),
        ("/mstpsetppc.cgi", "minst=4&port=2&PPRIOR=32&PCOST=5&SetPPC=x", check),
    ]
    for url, data, message in cases:
        body = post(b, url, data)
        assert shown(message) in body, (url, data, body[-600:])
    # Without a login nothing is changed.
    anon = Browser(web_base(sw))
    status, _, body = anon.request("/mstpset.cgi", "")
    assert "mstp_glb" not in body, (status, body)
    status, _, body = anon.request("/mstpsetbp.cgi", "minst=0&BPRIOR=0&SetBP=x")
    assert "mstp_glb" not in body, (status, body)
    # Other variable counts: the page, nothing changed.
    post(b, "/mstpset.cgi", "mstpen=1&RNAME=zz")
    post(b, "/mstpsetpp.cgi", "port=1&port2=2&AEP=1")
    # A GET (its page posts the form) is refused and does not switch MSTP off.
    assert b.request("/mstpset.cgi")[0].endswith("405 Method Not Allowed")
    assert read_nvram(state_dir) == stored
    assert show(sw, "show spanning-tree mst summary") + show(sw, "show spanning-tree mst instance 5 all") == before

    # The last instance goes; then there is none to remove.
    post(b, "/mstpirmv.cgi", "")
    body = post(b, "/mstpirmv.cgi", "")
    assert shown("A Inst\xe2ncia 0 n\xe3o pode ser removida.") in body, body
    # Switching off: an empty POST; then the pages show placeholders.
    body = post(b, "/mstpset.cgi", "")
    assert "Region_One" in body and re.search(r'name="mstpen" value="1" (\w*)>', body).group(1) == "", body
    assert "MSTP is disabled" in show(sw, "show spanning-tree mst summary")
    body = post(b, "/mstpsetbp.cgi", "minst=0&BPRIOR=4096&SetBP=x")
    assert shown("MSTP n\xe3o est\xe1 ativo!") in body, body


def test_rstp_holds_the_mode(switch_factory):
    sw = switch_factory()
    configure(sw, "spanning-tree forceversion 8021w")
    b = logged_in(sw)
    body = enable(b)
    assert shown("RSTP J\xc1 EST\xc1 ATIVADO!") in body and "document.location=" in body, body


def test_page_settings_on_the_wire_and_status_with_open_vswitch(switch_factory, hosts, ovs_factory):
    o, _ = two_port_namespace(hosts, "wm")
    h = hosts("wmt")
    ovs = ovs_factory(o.ns)
    ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev", "rstp_enable=true",
              "other_config:rstp-priority=4096")
    ovs.vsctl("add-port", "br0", o.host_if)
    o.exec(["ip", "link", "set", "br0", "up"])
    sw = switch_factory(ports=[(1, o.sw_if), (4, h.sw_if)])
    configure(sw, "vlan add number 10", "vlan add number 20")
    b = logged_in(sw)
    enable(b, "webreg", 9, 20, 15, 9)
    post(b, "/mstpsetv_h.cgi", "instno=1&instid=3&vlist=10")
    post(b, "/mstpsetv_h.cgi", "instno=2&instid=8&vlist=20")
    post(b, "/mstpsetbp.cgi", "minst=2&BPRIOR=12288&SetBP=x")
    post(b, "/mstpsetppc.cgi", "minst=2&port=4&PPRIOR=32&PCOST=3000&SetPPC=x")
    # Open vSwitch (4096) is the CIST root: port 1 is the root port.
    wait_until(lambda: roles(sw, 0).get("1"), lambda r: r == ("Root", "Forwarding"), 40, 1.0, "the root port")
    cli = roles(sw, 0)
    body = get(b, "/mstp_status.htm")
    page = {p: (r, s) for p, r, s in re.findall(r"<tr><td>(\d\d|G\d)</td><td>(\w+)</td><td>(\w+)</td>", body)}
    assert ENGLISH[page["01"][0]] == "Root" and ENGLISH[page["01"][1]] == "Forwarding", page
    for port, (role, state) in cli.items():
        label = "%02d" % int(port) if port.isdigit() else port.upper()
        if label in page:
            assert (ENGLISH[page[label][0]], ENGLISH[page[label][1]]) == (role, state), (port, page, cli)

    # The BPDUs carry what the pages set and show: region, MSTIs,
    # priorities, hops.
    body = get(b, "/mstp_cfg.htm")
    shown = [int(cell(body, "bp1")), int(cell(body, "bp2"))]
    assert shown[1] == 12288, body
    body = get(b, "/mstpshowppc_h.cgi?msti=2")
    assert re.search(r"<td>04</td><td>32</td><td>3000</td>", body), body
    port4 = int(re.search(r"<td>04</td><td>(\d+)</td>", get(b, "/mstpshowppc_h.cgi?msti=1")).group(1))
    path = capture_bpdus(h, 5)
    try:
        fields = ("mstp.config_name", "mstp.config_revision_level", "mstp.msti.msti_id",
                  "mstp.msti.bridge_priority", "mstp.msti.port_priority", "mstp.cist_remaining_hops")
        cmd = ["tshark", "-r", path, "-T", "fields", "-E", "separator=|", "-E", "occurrence=a"]
        for f in fields:
            cmd += ["-e", f]
        out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=120).stdout
    finally:
        os.unlink(path)
    rows = [dict(zip(fields, line.split("|"))) for line in out.splitlines() if line]
    assert rows, "no BPDU captured"
    for r in rows:
        assert r["mstp.config_name"] == "webreg" and r["mstp.config_revision_level"] == "9", r
        assert r["mstp.msti.msti_id"] == "3,8", r
        assert r["mstp.msti.bridge_priority"] == "%d,3" % (shown[0] // 4096), (r, shown)
        assert r["mstp.msti.port_priority"] == "%d,2" % (port4 // 16), (r, port4)
        assert r["mstp.cist_remaining_hops"] == "9", r


def test_page_scripts_in_a_browser(switch_factory, browser):
    """The scripts build what is posted: the instance editor fills the hidden
    forms, the general form posts nothing when the box is unchecked, and the
    range checks stop a bad form before it leaves."""
    sw = switch_factory()
    configure(sw, "vlan add number 30", "vlan add number 31")
    driver = browser
    base = f"http://127.0.0.1:{80 + sw.port_offset}/"
    login(driver, base)
    to_frame(driver, "bottom", "main")

    def field(name):
        wait_until(lambda: driver.find_elements(By.NAME, name), timeout=15, what=name)
        return driver.find_element(By.NAME, name)

    driver.get(base + "mstp_cfgen.htm")
    field("mstpen").click()
    field("RNAME").clear()
    field("RNAME").send_keys("navegador")
    field("mage").clear()
    field("mage").send_keys("41")
    driver.find_element(By.ID, "mstp_apply").click()
    alert = driver.switch_to.alert
    assert "Max Age" in alert.text
    alert.accept()
    field("mage").clear()
    field("mage").send_keys("18")
    driver.find_element(By.ID, "mstp_apply").click()
    wait_until(lambda: show(sw, "show spanning-tree status"), lambda t: "navegador" in t, 15, 1.0, "MSTP on")
    assert "Max Age        : \t18" in show(sw, "show spanning-tree status")

    driver.get(base + "mstisetv_h.cgi?msti=1")
    field("id").clear()
    field("id").send_keys("12")
    field("lista").send_keys("30-31")
    driver.find_element(By.XPATH, "//input[@value='Adicionar VLANs']").click()
    wait_until(lambda: driver.find_elements(By.ID, "v1") and driver.find_element(By.ID, "v1").text,
               lambda t: t == "30-31", timeout=15, what="the instance's VLANs")
    rows = summary(sw)
    assert rows[1][:2] == ("1", "12") and rows[1][2].rstrip(",") == "30-31", rows

    driver.get(base + "mstp_cfgen.htm")
    field("mstpen").click()
    driver.find_element(By.ID, "mstp_apply").click()
    wait_until(lambda: show(sw, "show spanning-tree mst summary"), lambda t: "MSTP is disabled" in t, 15, 1.0,
               "MSTP off")
    assert severe(driver) == []
