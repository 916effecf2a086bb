"""The system information, web administration, SSH and HTTPS pages through
curl: values as the console shows them, changes in the running
configuration and after a restart, refused forms that change nothing."""

import os
import re
import socket
import threading
import time

import pexpect
import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, SHELL_PROMPT, ping, read_nvram, wait_ping, wait_until
from test_mgmt_net import HOST_DHCP_NET, dnsmasq, lease_address, switch_addresses, switch_mac  # noqa: F401
from test_ssh import fingerprint, ssh_shell
from test_web_login import Browser, web_base


@pytest.fixture
def web(switch_factory):
    made = []

    def start(**kwargs):
        sw = switch_factory(**kwargs)
        sw.login()
        b = Browser(web_base(sw))
        made.append(b)
        status, _, _ = b.login()
        assert status.endswith("302 Found")
        return sw, b

    yield start
    for b in made:
        b.close()


def running_config(sw):
    sw.send_line("enable")
    sw.login(prompt="Switch# ")
    out = sw.command("show running-config", prompt="Switch# ")
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)
    return out


def page(b, path, data=None):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, status)
    return body


def field(body, name):
    m = re.search(r'id="%s" name="%s"[^>]*value="([^"]*)"' % (name, name), body)
    assert m, name
    return m.group(1)


def test_system_page_shows_what_the_console_shows(web):
    sw, b = web()
    show = sw.command("show system")
    values = re.findall(r"^(Boot version|Device Name|Hardware version|Firmware Version|Build Date)"
                        r"\s+(.*?)\r?$", show, re.M)
    assert len(values) == 5, show
    # The test page shows the same information, read-only, and only after a login.
    for path in ("/system.htm", "/sw_test.htm"):
        body = page(b, path)
        for label, value in values:
            assert f"<td>{value}</td>" in body, (path, label, value)
        assert re.search(r"<td>\d+&nbsp;dia\(s\)&nbsp;e&nbsp;\d+:\d+:\d+</td>", body), path
        assert re.search(r"<td>1\.3\.6\.1\.4\.1(\.\d+)+</td>", body), path
        assert re.search(r"<td>\d+/\d+/\d{4} \d+:\d+:\d+</td>", body), path
    rows = {}
    for path in ("/system.htm", "/sw_test.htm"):
        rows[path] = dict(re.findall(r"<tr><th>([^<]*)</th><td>([^<]*)</td></tr>", page(b, path)))
    for label in ("Endere\xe7o IP", "M\xe1scara de sub-rede", "Gateway", "Endere\xe7o MAC"):
        assert rows["/sw_test.htm"][label] == rows["/system.htm"][label] != "", label
    assert "<form" not in page(b, "/sw_test.htm")
    anonymous = Browser(web_base(sw))
    try:
        status, _, body = anonymous.request("/sw_test.htm")
        assert "Firmware" not in body and values[0][1] not in body, (status, body)
    finally:
        anonymous.close()


def test_system_texts_set_on_the_page_are_kept(web, state_dir):
    sw, b = web()
    # Markup in a name is shown as text.
    page(b, "/sys_set.cgi", "sysname=sw%3Cb%3E1&syslocation=sala+2&syscontact=ops%40exemplo")
    body = page(b, "/system.htm")
    assert field(body, "sysname") == "sw&lt;b&gt;1"
    assert field(body, "syslocation") == "sala 2" and field(body, "syscontact") == "ops@exemplo"
    conf = running_config(sw)
    assert "sw<b>1" in conf and "sala 2" in conf and "ops@exemplo" in conf, conf

    # A long text is cut to 255 characters; wrong forms change nothing.
    page(b, "/sys_set.cgi", "sysname=" + "n" * 300 + "&syslocation=sala+2&syscontact=ops%40exemplo")
    assert field(page(b, "/system.htm"), "sysname") == "n" * 255
    before = read_nvram(state_dir)
    for bad in ("sysname=x", "sysname=x&syslocation=y", "syslocation=y&sysname=x&syscontact=z",
                "sysname=x&syslocation=y&syscontact=z&extra=1"):
        assert "Par\xe2metros inv\xe1lidos!" in page(b, "/sys_set.cgi", bad), bad
    assert read_nvram(state_dir) == before
    assert sw.stop() == 0

    sw2, b2 = web()
    body = page(b2, "/system.htm")
    assert field(body, "sysname") == "n" * 255 and field(body, "syslocation") == "sala 2"


def test_web_session_timeout(web, state_dir):
    sw, b = web()
    body = page(b, "/webadmin.htm")
    assert 'name="timeout_time" value="' in body
    page(b, "/webadmin.cgi", "timeout_time=1234")
    assert 'name="tempo" size="8" maxlength="5" value="1234"' in page(b, "/webadmin.htm")
    assert "admin-timeout 1234" in running_config(sw)
    before = read_nvram(state_dir)
    for bad in ("timeout_time=", "timeout_time=-1", "timeout_time=65536", "timeout_time=12x",
                "timeout_time=99999999999999999999", "other=5", "timeout_time=5&timeout_time=6"):
        body = page(b, "/webadmin.cgi", bad)
        assert "Valor de tempo de sess\xe3o inv\xe1lido!" in body, bad
    assert read_nvram(state_dir) == before
    # 0 turns the time-out off: the box is no longer checked.
    page(b, "/webadmin.cgi", "timeout_time=0")
    body = page(b, "/webadmin.htm")
    assert re.search(r'name="usar" >', body), body
    assert sw.stop() == 0
    sw2, b2 = web()
    assert 'value="0"' in page(b2, "/webadmin.htm")
    # A short time-out set on the page ends an idle session.
    page(b2, "/webadmin.cgi", "timeout_time=2")
    assert b2.logged_in()
    time.sleep(4)
    assert not b2.logged_in()


def test_ssh_on_off_and_key(web, state_dir):
    sw, b = web()
    assert re.search(r'name="ssh" value="1" checked>', page(b, "/ssh.htm"))
    assert "\nssh enable\n" in running_config(sw)
    # An unchecked box posts nothing: off.
    page(b, "/ssh.cgi", "")
    assert re.search(r'name="ssh" value="1" >', page(b, "/ssh.htm"))
    # Off is written, so that a text read onto a factory switch (SSH on)
    # keeps it off.
    cfg = running_config(sw)
    assert "ssh enable" not in cfg and "\nssh disable\n" in cfg, cfg
    before = read_nvram(state_dir)
    for bad in ("ssh=2", "ssh=-1", "ssh=on", "ssh=1&x=1"):
        assert "Par\xe2metros inv\xe1lidos!" in page(b, "/ssh.cgi", bad), bad
    assert read_nvram(state_dir) == before
    page(b, "/ssh.cgi", "ssh=1")
    assert "checked" in page(b, "/ssh.htm")
    first = fingerprint(sw)
    assert "Chave SSH Alterada" in page(b, "/changekey.cgi", "")
    second = fingerprint(sw)
    assert second != first
    held = ssh_shell(sw)
    body = page(b, "/changekey.cgi", "")
    assert "H\xe1 uma conex\xe3o(\xf5es) ativa(s). A Chave n\xe3o pode ser alterada!" in body
    held.send("logout\r")
    held.expect(pexpect.EOF)
    assert fingerprint(sw) == second
    page(b, "/ssh.cgi", "ssh=0")
    assert sw.stop() == 0
    sw2, b2 = web()
    assert re.search(r'name="ssh" value="1" >', page(b2, "/ssh.htm"))


def key_worker_running(sw):
    """True while the switch's thread that makes a new SSH host key runs."""
    task = "/proc/%d/task" % sw.console.pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "comm")) as f:
                if f.read().strip() == "httpd_sshkey":
                    return True
        except OSError:
            pass
    return False


def plain_get(port):
    """GET / on a fresh connection; the status line."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"GET / HTTP/1.0\r\n\r\n")
        return s.makefile("rb").readline().decode("latin-1").strip()


def test_other_clients_are_answered_while_the_key_page_makes_a_key(web):
    """The key page's form waits on its own connection while a worker makes
    the key; a GET sent meanwhile is answered before the form. Key making
    can be quick, so a few rounds give it the chance once."""
    sw, b = web()
    port = 80 + sw.port_offset
    for _ in range(5):
        answered = {}

        def post():
            answered["body"] = page(b, "/changekey.cgi", "")
            answered["at"] = time.monotonic()

        t = threading.Thread(target=post)
        t.start()
        while t.is_alive() and not key_worker_running(sw):
            time.sleep(0.001)
        got = None
        if t.is_alive():
            status = plain_get(port)
            got = time.monotonic()
            assert status.endswith("200 OK"), status
        t.join()
        assert "Chave SSH Alterada" in answered["body"]
        if got is not None and got < answered["at"]:
            break
    else:
        raise AssertionError("no GET was answered while a key was being made")
    # A form posted from another site's page makes no key, now or later.
    before = fingerprint(sw)
    _, _, body = b.request("/changekey.cgi", "", headers=("Origin: http://elsewhere.example",))
    assert "outro endere\xe7o" in body and "Chave SSH Alterada" not in body
    time.sleep(1)
    assert fingerprint(sw) == before


def test_ssl_same_value_keeps_running_new_value_reboots(web, state_dir):
    sw, b = web()
    assert re.search(r'name="ssl" value="1" >', page(b, "/ssl.htm"))
    before = read_nvram(state_dir)
    page(b, "/ssl.cgi", "")           # off already: nothing saved, no reboot
    page(b, "/ssl.cgi", "ssl=0")
    assert "Par\xe2metros inv\xe1lidos!" in page(b, "/ssl.cgi", "ssl=7")
    assert read_nvram(state_dir) == before
    assert sw.console.isalive()
    page(b, "/ssl.cgi", "ssl=1")
    assert sw.exit_code(timeout=30) == 3
    assert int(read_nvram(state_dir)["httpd"]) & 2


def setip_form(dhcp="0", original_dhcp="0", vlanid="1", ip=FACTORY_ADDRESS, netmask="255.255.255.0",
               gateway="0.0.0.0", ifname="eth1", original_ip=FACTORY_ADDRESS):
    return (f"dhcp={dhcp}&original_dhcp={original_dhcp}&vlanid={vlanid}&ip={ip}&netmask={netmask}"
            f"&gateway={gateway}&ifname={ifname}&original_ip={original_ip}")


def test_setip_refusals_change_nothing(web, state_dir):
    sw, b = web()
    body = page(b, "/setip.htm")
    assert re.search(r'<option value="1" selected>1</option>', body), body
    assert f'name="original_ip" value="{FACTORY_ADDRESS}"' in body
    assert 'name="dhcp" value="0"' in body and 'name="ifname" value="eth1"' in body
    before = read_nvram(state_dir)
    bad_address = "Endere\xe7o IP, m\xe1scara de sub-rede ou gateway inv\xe1lidos!"
    cases = [
        (setip_form(netmask="255.0.255.0"), bad_address),
        (setip_form(netmask="255.255.255.1"), bad_address),
        (setip_form(ip="10.0.0.256"), bad_address),
        (setip_form(ip="10.0.0"), bad_address),
        (setip_form(ifname="lo"), bad_address),
        (setip_form(gateway="10.0.1.1"), "Endere\xe7o IP e do Gateway est\xe3o em dom\xednios diferentes!"),
        (setip_form(vlanid="77"), "A VLAN n\xe3o existe!"),
        (setip_form(vlanid="0"), "Par\xe2metros inv\xe1lidos!"),
        (setip_form(vlanid="4095"), "Par\xe2metros inv\xe1lidos!"),
        (setip_form(dhcp="2"), "Par\xe2metros inv\xe1lidos!"),
        (setip_form().rsplit("&", 1)[0], "Par\xe2metros inv\xe1lidos!"),
        (setip_form() + "&x=1", "Par\xe2metros inv\xe1lidos!"),
    ]
    for form, text in cases:
        assert text in page(b, "/setip.cgi", form), form
    time.sleep(2)  # a job would have run by now
    assert read_nvram(state_dir) == before
    assert "Management VLAN: 1" in running_config_show(sw, "show network")

    # The same address again: the page itself, no redirect to a new address.
    body = page(b, "/setip.cgi", setip_form())
    assert "Configura" in body and "Novo Endere" not in body


def test_management_vlan_from_the_page_and_the_console(web, state_dir):
    """The address page's VLAN choice moves the management VLAN (shown by the
    console, saved, kept after a restart); a change on the console shows on
    the page."""
    sw, b = web()
    saved = read_nvram(state_dir).get("mgmtvlan")
    sw.send_line("enable")
    sw.login(prompt="Switch# ")
    sw.command("configuration", prompt="Switch(Config)# ")
    sw.command("vlan add number 20", prompt="Switch(Config)# ")
    sw.command("exit", prompt="Switch# ")
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)
    assert re.search(r'<option value="20" +>20</option>', page(b, "/setip.htm"))
    body = page(b, "/setip.cgi", setip_form(vlanid="20"))
    assert '<option value="20" selected>20</option>' in body, body
    assert "Management VLAN: 20" in running_config_show(sw, "show network")
    assert read_nvram(state_dir).get("mgmtvlan") != saved
    sw.send_line("enable")
    sw.login(prompt="Switch# ")
    sw.command("configuration", prompt="Switch(Config)# ")
    sw.command("network mgmt-vlan 1", prompt="Switch(Config)# ")
    sw.command("exit", prompt="Switch# ")
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)
    assert '<option value="1" selected>1</option>' in page(b, "/setip.htm")
    page(b, "/setip.cgi", setip_form(vlanid="20"))
    assert sw.stop() == 0
    sw2, b2 = web()
    assert "Management VLAN: 20" in running_config_show(sw2, "show network")


def running_config_show(sw, line):
    sw.send_line("enable")
    sw.login(prompt="Switch# ")
    out = sw.command(line, prompt="Switch# ")
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)
    return out


def test_setip_moves_the_switch(lab_switch, hosts, state_dir):
    host = hosts("web")
    sw = lab_switch([(1, host)])
    sw.login()
    host.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", host.host_if])
    wait_ping(host, FACTORY_ADDRESS)
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=host.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        body = page(b, "/setip.cgi", setip_form(ip="10.0.0.77", netmask="255.255.255.0", gateway="10.0.0.1"))
        assert 'href="http://10.0.0.77/"' in body, body
        wait_ping(host, "10.0.0.77")
        wait_until(lambda: "10.0.0.77" in read_nvram(state_dir).get("et1config", ""), what="the saved address")
        assert "10.0.0.77" in running_config_show(sw, "show network")
    finally:
        b.close()
    assert sw.stop() == 0
    sw2 = lab_switch([(1, host)])
    wait_ping(host, "10.0.0.77")
    sw2.stop()


def test_setip_last_of_two_quick_posts_wins(lab_switch, hosts, state_dir):
    """Two changes posted before the first is applied (the same address, so
    the switch stays reachable whatever the timing): the second one holds."""
    host = hosts("w2")
    sw = lab_switch([(1, host)])
    sw.login()
    host.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", host.host_if])
    wait_ping(host, FACTORY_ADDRESS)
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=host.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        page(b, "/setip.cgi", setip_form(netmask="255.255.0.0"))
        time.sleep(0.7)  # the first change is due first, the second not yet
        page(b, "/setip.cgi", setip_form(netmask="255.255.255.128"))
        wait_until(lambda: f"{FACTORY_ADDRESS}/25" in lab_switch.lab.exec(
            ["ip", "-4", "-o", "addr", "show", "dev", "eth1"]).stdout, what="the second netmask")
        wait_until(lambda: "255.255.255.128" in read_nvram(state_dir).get("et1config", ""), what="the saved mask")
        time.sleep(2)
        assert f"{FACTORY_ADDRESS}/25" in lab_switch.lab.exec(["ip", "-4", "-o", "addr", "show", "dev", "eth1"]).stdout
    finally:
        b.close()


def test_setip_dhcp_answers_then_takes_a_lease(lab_switch, hosts, dnsmasq, state_dir):
    """DHCP chosen on the page: the answer page waits for the lease and links
    to it; the switch then answers at the leased address only, the page and
    the console show DHCP, posting DHCP again changes nothing, and the
    setting survives a restart."""
    host = hosts("wd")
    host.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", host.host_if])
    host.exec(["ip", "addr", "add", HOST_DHCP_NET, "dev", host.host_if])
    leases = dnsmasq(host, "192.0.2.100", "192.0.2.150")
    sw = lab_switch([(1, host)])
    sw.login()
    wait_ping(host, FACTORY_ADDRESS)
    b = Browser(f"http://{FACTORY_ADDRESS}", netns=host.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        body = page(b, "/setip.cgi", setip_form(dhcp="1"))
        address = lease_address(leases, switch_mac(lab_switch.lab))
        assert f'href="http://{address}/"' in body, body
    finally:
        b.close()
    wait_ping(host, address)
    wait_until(lambda: switch_addresses(lab_switch.lab) == [address], what="the fall-back address to go")
    saved = read_nvram(state_dir).get("et1config", "")
    assert FACTORY_ADDRESS not in saved and saved, saved
    b = Browser(f"http://{address}", netns=host.ns)
    try:
        assert b.login()[0].endswith("302 Found")
        body = page(b, "/setip.htm")
        assert '<option value="1" selected>DHCP' in body, body
        before = read_nvram(state_dir)
        body = page(b, "/setip.cgi", setip_form(dhcp="1", original_dhcp="1", ip=address, original_ip=address))
        assert "setip2" in body
        time.sleep(2)
        assert read_nvram(state_dir) == before
        assert switch_addresses(lab_switch.lab) == [address]
    finally:
        b.close()
    assert address in running_config_show(sw, "show network")
    assert sw.stop() == 0
    lab_switch([(1, host)])
    wait_ping(host, lease_address(leases, switch_mac(lab_switch.lab)))
