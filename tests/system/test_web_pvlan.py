"""The port-based VLAN group pages with curl: groups added and changed on
the page isolate real hosts (ping between namespaces) and survive a
restart; refused forms (long description, a trunk split, ids past the
groups, bad member strings, the 802.1Q mode) change nothing."""

import re
import struct

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, binary_item_text, ping, read_nvram, wait_ping, write_nvram
from test_rate_mirror import ADDR, three_hosts
from test_web_gvrp_relay_mirror import logged_in, page, ports
from test_web_login import web_base

PB0 = 4  # bitmap bytes of 26 ports


def pvlan_record(groups):
    """The "pvlan" record in port-based mode with the groups given as
    (description, [ports])."""
    out = struct.pack("<HH", 1, len(groups))
    for name, members in groups + [("", [])] * (8 - len(groups)):
        bits = bytearray(PB0)
        for p in members:
            bits[(p - 1) // 8] |= 1 << ((p - 1) % 8)
        out += name.encode().ljust(8, b"\0") + bytes(bits)
    return out


def preset(switch_factory, state_dir, groups, extra=None):
    """A first boot writes every item; then the stored groups (and any other
    records) are put in place."""
    sw = switch_factory()
    sw.stop()
    nv = read_nvram(state_dir)
    nv["pvlan"] = binary_item_text(2, pvlan_record(groups))
    nv.update(extra or {})
    write_nvram(state_dir, nv)


def groups_shown(body):
    """[(id, description, members text)] of the group list."""
    return re.findall(r'showaddpvlan\.cgi\?vid=(\d+)">\d+</a></td>\s*<td>([^<]*)</td>\s*<td>([^<]*)</td>', body)


def reaches(a, index):
    return ping(a, ADDR % index, count=2).returncode == 0


def test_groups_set_on_the_page_isolate_hosts(lab_switch, hosts, switch_factory, state_dir):
    preset(switch_factory, state_dir, [("Default", list(range(1, 27)))])
    h1, h2, h3 = three_hosts(hosts)
    mgmt = hosts("m")
    mgmt.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", mgmt.host_if])
    wiring = [(1, h1), (2, h2), (3, h3), (4, mgmt)]
    sw = lab_switch(wiring)
    wait_ping(mgmt, FACTORY_ADDRESS, timeout=60)
    b = logged_in(f"http://{FACTORY_ADDRESS}", netns=mgmt.ns)
    try:
        every = " ".join("%02d" % p for p in range(1, 27)) + " "
        assert groups_shown(page(b, "/pvlanview.htm")) == [("1", "Default", every)]
        assert reaches(h1, 3)
        # The add button shows the next id with no member ticked.
        body = page(b, "/showaddpvlan.cgi")
        assert 'name="vlanid" value="2"' in body and "<td>02</td>" in body and " checked>" not in body
        assert body.count('type="checkbox"') == 26
        page(b, "/addpvlan.cgi", f"vlanid=2&descr=lab%3Cb%3E&members={ports(3, 4)}")
        body = page(b, "/addpvlan.cgi", f"vlanid=1&descr=Default&members={ports(1, 2, 4)}")
        assert groups_shown(body) == [("1", "Default", "01 02 04 "), ("2", "lab&lt;b&gt;", "03 04 ")]
        # A group's link shows it with its members ticked.
        body = page(b, "/showaddpvlan.cgi?vid=2")
        assert 'value="lab&lt;b&gt;"' in body and 'id="m3" checked' in body and 'id="m1" >' in body
        assert reaches(h1, 2) and not reaches(h1, 3) and not reaches(h3, 2)
    finally:
        b.close()
    sw.stop()

    sw = lab_switch(wiring)
    wait_ping(mgmt, FACTORY_ADDRESS, timeout=60)
    b = logged_in(f"http://{FACTORY_ADDRESS}", netns=mgmt.ns)
    try:
        assert [g[0] for g in groups_shown(page(b, "/pvlanview.htm"))] == ["1", "2"]
        assert reaches(h1, 2) and not reaches(h1, 3)
        # Deleting group 2 leaves port 3 in no group; putting it back in
        # group 1 joins host 3 again.
        body = page(b, "/delpvlan.cgi?pvid=2")
        assert [g[0] for g in groups_shown(body)] == ["1"]
        page(b, "/addpvlan.cgi", f"vlanid=1&descr=Default&members={ports(1, 2, 3, 4)}")
        assert reaches(h1, 3)
    finally:
        b.close()


REFUSED = [
    # (form of addpvlan.cgi, title, message)
    (f"vlanid=2&descr=123456789&members={ports(1)}", "Configura\xe7\xe3o da VLAN", "Description exceeds 8 characters."),
    (f"vlanid=2&descr=x&members={ports(3)}", "PVLAN", "All members of a trunk must be in the same PVLAN 2 Group"),
    (f"vlanid=9&descr=x&members={ports(1)}", "PVLAN", "Identificador Inv\xe1lido para a VLAN!"),
    (f"vlanid=4&descr=x&members={ports(1)}", "PVLAN", "Identificador Inv\xe1lido para a VLAN!"),
    (f"vlanid=0&descr=x&members={ports(1)}", "PVLAN", "Identificador Inv\xe1lido para a VLAN!"),
    (f"vlanid=abc&descr=x&members={ports(1)}", "PVLAN", "Identificador Inv\xe1lido para a VLAN!"),
    (f"vlanid=2&descr=x&members={ports()}", "PVLAN", "Must select at least one port"),
    ("vlanid=2&descr=x", "PVLAN", "Must select at least one port"),
    (f"vlanid=2&descr=x&members={ports(1)}1", "PVLAN", "Par\xe2metros inv\xe1lidos!"),
    (f"vlanid=2&descr=x&members={ports(1).replace('0', '2')}", "PVLAN", "Par\xe2metros inv\xe1lidos!"),
    (f"vlanid=2&descr=x&members={ports(1)}&x=1", "PVLAN", "Par\xe2metros inv\xe1lidos!"),
]


def test_refused_group_forms_change_nothing(switch_factory, state_dir):
    # Trunk 0 of user ports 3 and 4 (logical ports 5 and 7).
    trunk = binary_item_text(1, struct.pack("<II8I", 0, 2, 5, 7, 0, 0, 0, 0, 0, 0) + bytes(80))
    preset(switch_factory, state_dir, [("Default", list(range(1, 27)))], {"trunk": trunk})
    sw = switch_factory()
    b = logged_in(web_base(sw))
    try:
        before = read_nvram(state_dir)
        cases = [("/addpvlan.cgi", form, title, message) for form, title, message in REFUSED] + [
            ("/delpvlan.cgi", "pvid=1", "PVLAN", None),
            ("/delpvlan.cgi", "pvid=2", "PVLAN", None),
            ("/delpvlan.cgi", "pvid=x", "PVLAN", "Identificador Inv\xe1lido para a VLAN!"),
            ("/showaddpvlan.cgi", "vid=3", "PVLAN", "Identificador Inv\xe1lido para a VLAN!"),
            ("/showaddpvlan.cgi", "vid=-1", "PVLAN", "Identificador Inv\xe1lido para a VLAN!"),
        ]
        for path, form, title, message in cases:
            status, _, body = b.request(path, form)
            assert status.endswith("200 OK"), (path, form, status)
            assert title in body and "Tentar Novamente" in body, (path, form, body)
            assert message is None or message in body, (path, form, body)
        assert read_nvram(state_dir) == before
        # The whole trunk goes in.
        body = page(b, "/addpvlan.cgi", f"vlanid=2&descr=x&members={ports(3, 4)}")
        assert groups_shown(body)[1] == ("2", "x", "03 04 ")
    finally:
        b.close()


def test_group_pages_refuse_in_8021q_mode(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(web_base(sw))
    try:
        before = read_nvram(state_dir)
        assert groups_shown(page(b, "/pvlanview.htm")) == []
        for path, form in (("/addpvlan.cgi", f"vlanid=1&descr=x&members={ports(1)}"), ("/delpvlan.cgi", "pvid=2"),
                           ("/showaddpvlan.cgi", None)):
            body = page(b, path, form)
            assert "A VLAN n\xe3o est\xe1 no modo baseado em portas!" in body, (path, body)
        assert read_nvram(state_dir) == before
        # The port-count tag of the pages' scripts.
        assert "var NUM_PORTAS = 26;" in page(b, "/mirror.htm")
    finally:
        b.close()
