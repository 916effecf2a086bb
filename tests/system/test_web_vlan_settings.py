"""The VLAN list and VLAN port settings pages with curl: creating one VLAN
or a range, deleting, the paged list; PVIDs, protected ports, dropping of
untagged frames, the ingress filter and the default VLAN. What a page sets
is in the running configuration and survives a restart, what the command
line sets shows on the pages, and refused forms change nothing. In lab mode
the settings made on the page decide which frames pass between hosts."""

import re
import time

import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, SHELL_PROMPT, WireListener, read_nvram, wait_ping, wait_until
from test_vlan import TOP, configure, enter, four_hosts, mac_of, reaches
from test_vlan import running_config as paged_running_config
from test_web_login import Browser
from test_web_system import page, web  # noqa: F401 (fixture)

N = 26
BAD_VID = "Identificador Inv\xe1lido para a VLAN!"
BAD_VALUE = "Valor Incorreto para a VLAN!"
NO_VLAN = "A VLAN inserida n\xe3o existe!"
PVID_ABSENT = "PVID n\xe3o \xe9 uma VLAN id inexistente!"
DROP_INDEX = "index &gt;= webutil_show_error"  # as the page escapes it
BAD_PROTECT = "Valor inv\xe1lido para porta protegida!"
NO_DEFAULT = "N\xe3o \xe9 poss\xedvel definir padr\xe3o VLAN id!"


def running_config(sw):
    """The running configuration, from the shell prompt and back to it."""
    sw.send_line("enable")
    sw.login(prompt=TOP)
    text = paged_running_config(sw)
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)
    return text


def listed(body):
    """The VIDs of the list rows, in order."""
    return [int(v) for v in re.findall(r'<a href="showvlan.cgi\?id=(\d+)">', body)]


def vlans(sw):
    ok, lines = sw.ctl("show vlan")
    assert ok
    return [int(m.group(1)) for m in (re.match(r"vlan +(\d+) ", l) for l in lines) if m]


def pvid_shown(body, port):
    """The PVID selected in a port's selector of the port settings page."""
    m = re.search(r'<select name="pv%d">(.*?)</select>' % port, body)
    assert m, port
    chosen = re.findall(r"value=(\d+) selected", m.group(1))
    assert len(chosen) == 1, m.group(1)
    return int(chosen[0])


def settings_form(pvid=None, protect=None, drop=None, **changes):
    pvid = pvid or ["1"] * N
    protect = protect or "1" * N
    drop = drop or ["0"] * N
    fields = [("pvid", "".join(v + "," for v in pvid)), ("protect", protect), ("dropnq", ", ".join(drop))]
    return "&".join(f"{k}={v}" for k, v in fields)


def test_vlan_create_list_page_and_delete(web, state_dir):
    sw, b = web()
    body = page(b, "/createvlan.cgi", "newid=10")
    assert listed(body)[:2] == [1, 10]
    body = page(b, "/createmvlan.cgi", "newidmin=20&newidmax=26")
    assert vlans(sw) == [1, 10] + list(range(20, 27))
    assert "vlan add number 26" in running_config(sw)

    before = read_nvram(state_dir)
    cases = [
        ("/createvlan.cgi", "newid=1", BAD_VID),
        ("/createvlan.cgi", "newid=0", BAD_VID),
        ("/createvlan.cgi", "newid=4095", BAD_VID),
        ("/createvlan.cgi", "newid=abc", BAD_VID),
        ("/createvlan.cgi", "newid=", BAD_VID),
        ("/createvlan.cgi", "newid=30&x=1", BAD_VID),
        ("/createvlan.cgi", "x=30", BAD_VID),
        ("/createvlan.cgi", "newid=10", BAD_VALUE),
        ("/createmvlan.cgi", "newidmin=30&newidmax=29", BAD_VID),
        ("/createmvlan.cgi", "newidmax=40&newidmin=30", BAD_VID),
        ("/createmvlan.cgi", "newidmin=30", BAD_VID),
        ("/createmvlan.cgi", "newidmin=1&newidmax=3", BAD_VID),
        ("/createmvlan.cgi", "newidmin=15&newidmax=20", BAD_VALUE),
        ("/createmvlan.cgi", "newidmin=100&newidmax=400", "N\xfamero de VLANs excedeu 256!"),
        ("/delvlan.cgi?id=77", None, NO_VLAN),
        ("/delvlan.cgi?id=4095", None, NO_VLAN),
        ("/delvlan.cgi?id=abc", None, NO_VLAN),
        ("/delvlan.cgi?id=1", None, "Opera\xe7\xe3o falhou"),
        ("/switchpage.cgi?vtype=2", None, BAD_VID),
    ]
    for path, form, text in cases:
        assert text in page(b, path, form), (path, form)
    assert vlans(sw) == [1, 10] + list(range(20, 27))
    assert read_nvram(state_dir) == before

    # The list, five a page; page numbers outside the list show its ends.
    body = page(b, "/vlancreate.htm")
    assert listed(body) == [1, 10, 20, 21, 22]
    assert re.search(r'value="P\xe1gina Anterior" disabled', body)
    body = page(b, "/pagevlan.cgi", "curpage=0&pagemode=1")
    assert listed(body) == [23, 24, 25, 26]
    assert re.search(r'value="Pr\xf3xima P\xe1gina" disabled', body)
    assert 'name="curpage" value="1"' in body
    for form, first in [("curpage=1&pagemode=0", 1), ("curpage=99999&pagemode=1", 23),
                        ("curpage=-1&pagemode=0", 1), ("curpage=abc&pagemode=1", 1), ("pagemode=1", 1)]:
        assert listed(page(b, "/pagevlan.cgi", form))[0] == first, form

    # Deleted from the list's link.
    body = page(b, "/delvlan.cgi?id=10")
    assert 10 not in listed(body) and 10 not in vlans(sw)
    text = running_config(sw)
    assert "vlan add number 10\n" not in text and "vlan add number 20\n" in text

    # The 256th VLAN is the last.
    page(b, "/createmvlan.cgi", "newidmin=100&newidmax=347")
    assert len(vlans(sw)) == 256
    body = page(b, "/vlanlist.htm")
    assert "if (0 == 0)" in body
    assert "N\xfamero de VLANs excedido 256" in page(b, "/createvlan.cgi", "newid=400")
    assert 400 not in vlans(sw)
    text = running_config(sw)
    assert sw.stop() == 0

    sw2 = web()[0]
    assert running_config(sw2) == text
    assert len(vlans(sw2)) == 256 and 10 not in vlans(sw2)


def test_port_settings_page(web, state_dir):
    sw, b = web()
    sw.send_line("enable")
    sw.login(prompt=TOP)
    configure(sw, ["vlan add number 10", "vlan port ports port-configure 10 untagged 3-4",
                   "vlan port ports pvid 10 4", "interface 5", "vlan dropnq enable", "exit",
                   "vlan port ports protected enable 6"])
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)
    body = page(b, "/portsetting.htm")
    # What the command line set shows on the page.
    assert pvid_shown(body, 4) == 10 and pvid_shown(body, 3) == 1
    assert 'name="dq5" checked' in body and 'name="dq4" >' in body
    assert 'name="pr6" checked' in body and 'name="pr5" >' in body

    before = read_nvram(state_dir)
    good = ["1", "1", "10", "10"] + ["1"] * (N - 4)
    cases = [
        (settings_form(pvid=["4095"] + good[1:]), PVID_ABSENT),
        (settings_form(pvid=["30"] + good[1:]), PVID_ABSENT),
        (settings_form(pvid=["abc"] + good[1:]), PVID_ABSENT),
        (settings_form(pvid=good[:-1]), PVID_ABSENT),
        (settings_form(pvid=good + ["1"]), PVID_ABSENT),
        (settings_form(pvid=["10"] + good[1:]), "Porta 1 n\xe3o pertence \xe0 VLAN 10!"),
        (settings_form(pvid=good, protect="1" * (N - 1)), BAD_PROTECT),
        (settings_form(pvid=good, protect="2" + "1" * (N - 1)), BAD_PROTECT),
        (settings_form(pvid=good, drop=["0"] * (N + 1)), DROP_INDEX),
        (settings_form(pvid=good, drop=["x"]), DROP_INDEX),
        ("protect=" + "1" * N + "&" + settings_form(pvid=good), PVID_ABSENT),
        (settings_form(pvid=good) + "&extra=1", PVID_ABSENT),
        ("ppbm=" + "1" * N, PVID_ABSENT),
    ]
    for form, text in cases:
        got = page(b, "/portsetting.cgi", form)
        assert text in got, (form, re.findall(r"<b>.*?</b>|<h2>.*?</h2>", got))
    for path, form, text in [
        ("/private_vlan_edge.cgi", "ppbm=" + "1" * (N + 1), BAD_PROTECT),
        ("/private_vlan_edge.cgi", "ppbm=", BAD_PROTECT),
        ("/vlaningressfilter.cgi", "checkvid=3", BAD_VID),
        ("/vlaningressfilter.cgi", "checkvid=-1", BAD_VID),
        ("/new_default_vid.cgi", "vlanid=4095", NO_DEFAULT),
        ("/new_default_vid.cgi", "vlanid=30", NO_DEFAULT),
        ("/new_default_vid.cgi", "vlanid=10&x=1", NO_DEFAULT),
    ]:
        assert text in page(b, path, form), (path, form)
    assert read_nvram(state_dir) == before

    # Port 3 to PVID 10, port 4 back to 1; port 2 protected; port 7 drops.
    pvid = ["1", "1", "10", "1"] + ["1"] * (N - 4)
    protect = "1" + "0" + "1" * (N - 2)
    drop = ["0"] * 6 + ["1"]
    body = page(b, "/portsetting.cgi", settings_form(pvid=pvid, protect=protect, drop=drop))
    assert pvid_shown(body, 3) == 10 and pvid_shown(body, 4) == 1
    assert 'name="pr2" checked' in body and 'name="pr6" >' in body
    assert 'name="dq7" checked' in body and 'name="dq5" >' in body
    # The uplink page: every port but the protected one is an uplink.
    body = page(b, "/private_vlan_edge.cgi", "ppbm=" + "1" * 7 + "0" + "1" * (N - 8))
    assert 'name="up8" >' in body and 'name="up2" checked>' in body
    body = page(b, "/vlaningressfilter.cgi", "checkvid=1")
    assert 'value="1" checked' in body
    assert page(b, "/new_default_vid.cgi", "vlanid=0") and "default vlan 1" in sw.ctl("show vlan")[1]
    page(b, "/new_default_vid.cgi", "vlanid=10")
    assert "default vlan 10" in sw.ctl("show vlan")[1]
    body = page(b, "/vlan_default.htm")
    assert "<TD BGCOLOR=#33FFCC>03</TD>" in body and "<b>10</b>" in body

    text = running_config(sw)
    for line in ("interface 3\n vlan pvid 10\n", "interface 7\n vlan dropnq enable\n",
                 "vlan port ports protected enable 8\n", "vlan ingress drop\n"):
        assert line in text, text
    assert "interface 4\n vlan pvid" not in text and "interface 5\n vlan dropnq" not in text
    assert sw.stop() == 0
    sw2, b2 = web()
    assert running_config(sw2) == text
    assert pvid_shown(page(b2, "/portsetting.htm"), 3) == 10
    assert "default vlan 10" in sw2.ctl("show vlan")[1]


def test_page_settings_reach_the_chip(lab_switch, hosts):
    hs = four_hosts(hosts)
    admin = hosts("web")
    admin.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", admin.host_if])
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)] + [(5, admin)])
    wait_ping(admin, FACTORY_ADDRESS)
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=admin.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        enter(sw)
        configure(sw, ["vlan add number 10", "vlan port ports port-configure 10 untagged 1-2"])
        wait_until(lambda: reaches(hs[0], 2), what="host 1 reaching host 2", timeout=20)
        # PVID 10 on ports 1-2 (their untagged frames go to VLAN 10), then
        # VLAN 1 without them: hosts 1-2 still meet, host 3 no longer.
        pvid = ["10", "10"] + ["1"] * (N - 2)
        page(b, "/portsetting.cgi", settings_form(pvid=pvid))
        configure(sw, ["vlan port ports port-configure 1 exclude 1-2"])
        wait_until(lambda: reaches(hs[0], 2), what="host 1 reaching host 2 in VLAN 10", timeout=20)
        assert not reaches(hs[2], 1)
        # Protected: ports 3 and 4 stop meeting.
        assert reaches(hs[2], 4)
        page(b, "/portsetting.cgi", settings_form(pvid=pvid, protect="1100" + "1" * (N - 4)))
        assert not reaches(hs[2], 4)
        page(b, "/private_vlan_edge.cgi", "ppbm=" + "1" * N)
        assert reaches(hs[2], 4)
        # A frame tagged with VLAN 10 from port 3 (not a member) is
        # dropped with the filter on, and passes to host 1 with it off.
        for mode, expect in (("1", False), ("0", True)):
            page(b, "/vlaningressfilter.cgi", "checkvid=" + mode)
            assert foreign_tag_arrives(hs[2], hs[0], 10) == expect, mode
    finally:
        b.close()


def foreign_tag_arrives(src, dst, vid):
    """Whether a broadcast frame tagged with vid sent from src reaches dst
    (nothing else from src is broadcast in dst's VLAN)."""
    mac = mac_of(src)
    script = (
        "p = Ether(dst='ff:ff:ff:ff:ff:ff', src=%r)/Dot1Q(vlan=%d)/IP(src='192.0.2.9', dst='192.0.2.10')/ICMP(id=0x5151)\n"
        "sendp(p, iface=IFACE, count=3, inter=0.3)\n"
    ) % (mac, vid)

    def arrived():
        return any(d == "ff:ff:ff:ff:ff:ff" and s == mac and kind in (0x0800, 0x8100)
                   for d, s, kind in listener.frames())

    listener = WireListener(dst)
    try:
        src.scapy(script)
        # The switch passes a frame on as it comes: what has not arrived
        # 6 s after the last was sent was dropped.
        deadline = time.time() + 6
        while not arrived() and time.time() < deadline:
            time.sleep(0.05)
    finally:
        listener.stop()
    return arrived()
