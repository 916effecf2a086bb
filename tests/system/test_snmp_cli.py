"""The "snmp" command group on the console: every warning path, the
tables' limit of ten rows, the five listings (which never show a community
string), the running-configuration lines, and "save" with a restart."""

import re
import tempfile

from conftest import wait_until
from test_vlan import TOP, configure, enter, running_config
from test_web_config import upload
from test_web_login import Browser, web_base

DISABLED = "Warning: Please enable SNMP fuctionality first!"


def show(sw, what):
    return sw.command(f"show {what}", prompt=TOP)


def snmp_lines(text):
    return [line for line in text.split("\n") if line.startswith("snmp ")]


def test_warnings_and_limits(switch_factory):
    sw = switch_factory()
    enter(sw)
    cases = [
        # engine ID
        ("snmp engine-id hex_string a", "Warning : Input the id error!"),
        ("snmp engine-id hex_string 0g", "Warning : Please input Hex Character!"),
        ("snmp engine-id hex_string 0a0b0c", ""),
        # groups
        ("snmp group add g1 version 1 access ro", ""),
        ("snmp group add g2 version 2 access rw", ""),
        ("snmp group add g3 version 3 v3-auth no access rw", ""),
        ("snmp group add g4 version 3 v3-auth yes access wo", ""),
        ("snmp group add g1 version 2 access no", "Warning r: Group name already exist in the list."),
        ("snmp group delete nosuch", "Warning : Group name not exist in the list."),
        # users
        ("snmp user add u1 group g3 version 3 md5 key abcdefgh", "Warning : User version not match the Group version."),
        ("snmp user add u1 group g4 version 3 none", "Warning : User version not match the Group version."),
        ("snmp user add u1 group g1 version 2", "Warning : User version not match the Group version."),
        ("snmp user add u1 group g9 version 1", "Warning : Group name not exist in the list."),
        ("snmp user add u1 group g4 version 3 md5 key abcdefgh", ""),
        ("snmp user add u1 group g1 version 1", "Warning : User name already exist in the list."),
        ("snmp user add u2 group g1 version 1", ""),
        ("snmp user add u3 group g3 version 3 none", ""),
        ("snmp user delete nosuch", "Warning : User name not exist in the list."),
        # communities
        ("snmp community add c1 group g2 mgmt-ip 0.0.0.0", "Warning : No User defined in the Group."),
        ("snmp community add c1 group g3 mgmt-ip 0.0.0.0", "Warning : Group version3 cann't create community."),
        ("snmp community add c1 group g8 mgmt-ip 0.0.0.0", "Warning : Group name not exist in the list."),
        ("snmp community add c1 group g1 mgmt-ip 1.2.3", "Warning : Invalid IP format."),
        ("snmp community add c1 group g1 mgmt-ip 0.0.0.0", ""),
        ("snmp community add c1 group g1 mgmt-ip 192.0.2.1", "Warning : Community string already exist in the list."),
        ("snmp community add c2 group g1 mgmt-ip 192.0.2.1", ""),
        ("snmp community delete nosuch", "Warning : Community name not exist in the list."),
        # trap stations
        ("snmp trapstation add 192.0.2.300 community t1 type both trap-version 2", "Warning : Invalid IP format."),
        ("snmp trapstation add 192.0.2.5 community t1 type both trap-version 2", ""),
        ("snmp trapstation add 192.0.2.5 community t2 type bootup trap-version 1", ""),
        ("snmp trapstation add 192.0.2.5 community t1 type none trap-version 1",
         "Warning : Trap station already exist in the list."),
        ("snmp trapstation delete 192.0.2.99", "Warning : Trap station not exist in the list."),
    ]
    for line, warning in cases:
        out = configure(sw, [line])
        assert out.strip() == warning, (line, out)

    info = show(sw, "snmp info")
    assert "SNMP Functionalities Enabled\n" in info and "SNMP Notification Enabled\n" in info
    assert "Engine ID: 800007e504 0a0b0c\n" in info
    assert re.search(r"1 +\*{8} +192\.0\.2\.5 +Enabled +Enabled +v2c", info), info
    assert re.search(r"2 +\*{8} +192\.0\.2\.5 +Disabled +Enabled +v1", info), info
    flags = show(sw, "trapflags")
    assert re.search(r"2 +192\.0\.2\.5 +\*{8} +Enabled +Disabled +v1", flags), flags
    groups = show(sw, "snmp groups")
    assert re.search(r"\n1 +g1 +SNMPv1 +R +\n", groups) and re.search(r"\n2 +g2 +SNMPv2c +R W +\n", groups), groups
    assert re.search(r"\n4 +g4 +SNMPv3 +W +\n", groups), groups
    users = show(sw, "snmp users")
    assert re.search(r"\n1 +u1 +g4 +SNMPv3", users) and re.search(r"\n2 +u2 +g1 +SNMPv1", users), users
    communities = show(sw, "snmp communities")
    assert re.search(r"\n1 +\*{8} +0\.0\.0\.0 +g1", communities), communities
    # "show snmp" alone names the four listings.
    usage = show(sw, "snmp")
    assert usage.startswith("usage:\tshow snmp info "), usage
    assert re.findall(r"show snmp (\w+) +Display all SNMP \1\n", usage) == ["info", "communities", "users", "groups"]
    # Community strings and keys are never shown.
    for text in (info, flags, communities, users):
        assert "c1" not in text and "t1" not in text and "abcdefgh" not in text

    # Ten rows per table; the eleventh is refused.
    configure(sw, [f"snmp group add x{i} version 1 access ro" for i in range(6)])
    assert configure(sw, ["snmp group add x9 version 1 access ro"]).strip() == \
        "Warning : Created Group Exceed Max. Number."
    configure(sw, [f"snmp user add v{i} group g1 version 1" for i in range(7)])
    assert configure(sw, ["snmp user add v9 group g1 version 1"]).strip() == \
        "Warning : Created User Exceed Max. Number."
    configure(sw, [f"snmp community add k{i} group g1 mgmt-ip 0.0.0.0" for i in range(8)])
    assert configure(sw, ["snmp community add k9 group g1 mgmt-ip 0.0.0.0"]).strip() == \
        "Warning : Created Community Exceed Max. Number."
    configure(sw, [f"snmp trapstation add 192.0.2.{10 + i} community t type none trap-version 1" for i in range(8)])
    assert configure(sw, ["snmp trapstation add 192.0.2.99 community t type none trap-version 1"]).strip() == \
        "Warning : Created Trap Exceed Max. Number."

    # The first station of a shared host goes first.
    configure(sw, ["snmp trapstation delete 192.0.2.5"])
    assert re.search(r"\n1 +192\.0\.2\.5 +\*{8} +Enabled +Disabled +v1", show(sw, "trapflags"))

    # Deleting g1 takes its users and communities; the users of later groups
    # keep their group.
    configure(sw, ["snmp group delete g1"])
    users = show(sw, "snmp users")
    assert " u2 " not in users and " v0 " not in users
    assert re.search(r"\n1 +u1 +g4 +SNMPv3", users) and re.search(r"\n2 +u3 +g3 +SNMPv3", users), users
    assert show(sw, "snmp communities").count("\n") == 1


def test_running_config_save_restart_and_off(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    setup = [
        "snmp engine-id hex_string 0102030405",
        "snmp group add ro1 version 1 access ro",
        "snmp group add rw2 version 2 access rw",
        "snmp group add a3 version 3 v3-auth yes access rw",
        "snmp group add n3 version 3 v3-auth no access no",
        "snmp user add u1 group ro1 version 1",
        "snmp user add u2 group rw2 version 2",
        "snmp user add md group a3 version 3 md5 key secret-pass",
        "snmp user add nn group n3 version 3 none",
        "snmp community add pub group ro1 mgmt-ip 0.0.0.0",
        "snmp community add priv group rw2 mgmt-ip 192.0.2.7",
        "snmp trapstation add 192.0.2.9 community tc type linkchange trap-version 2",
        "snmp notify disable",
    ]
    assert configure(sw, setup).strip() == ""
    text = running_config(sw)
    assert snmp_lines(text) == [
        "snmp notify disable",
        "snmp engine-id hex_string 0102030405",
        "snmp group add ro1 version 1 access ro",
        "snmp group add rw2 version 2 access rw",
        "snmp group add a3 version 3 v3-auth yes access rw",
        "snmp group add n3 version 3 v3-auth no access no",
        "snmp user add u1 group ro1 version 1",
        "snmp user add u2 group rw2 version 2",
        "snmp user add nn group n3 version 3 none",
        "snmp user add md group a3 version 3 md5 key secret-pass",
        "snmp community add pub group ro1 mgmt-ip 0.0.0.0",
        "snmp community add priv group rw2 mgmt-ip 192.0.2.7",
        "snmp trapstation add 192.0.2.9 community tc type linkchange trap-version 2",
    ], text
    assert "SNMP Notification Disabled" in show(sw, "snmp info")
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0

    sw2 = switch_factory()
    enter(sw2)
    assert running_config(sw2) == text
    # The engine ID from the MAC address writes no line.
    configure(sw2, ["snmp engine-id default", "snmp notify enable"])
    lines = snmp_lines(running_config(sw2))
    assert not any("engine-id" in line or "notify" in line for line in lines), lines

    # Off: everything but the two switches is refused, and the lines begin
    # with the switch.
    configure(sw2, ["snmp functionality disable"])
    for line in ("snmp group add z version 1 access ro", "snmp user delete u1", "snmp engine-id default",
                 "snmp trapstation delete 192.0.2.9", "snmp community delete pub", "snmp group delete ro1"):
        assert configure(sw2, [line]).strip() == DISABLED, line
    assert configure(sw2, ["snmp notify disable", "snmp notify enable"]).strip() == ""
    info = show(sw2, "snmp info")
    assert "SNMP Functionalities Disabled" in info and "SNMP Notification Disabled" in info
    off_text = running_config(sw2)
    assert snmp_lines(off_text)[0] == "snmp functionality disable"
    assert "snmp group add ro1 version 1 access ro" in off_text

    # That text read back on another switch restores the tables, SNMP stays off.
    sw3 = switch_factory(state=tempfile.mkdtemp(prefix="switchd-state-"))
    enter(sw3)
    b = Browser(web_base(sw3))
    assert b.login()[0].endswith("302 Found")
    status, body = upload(b, "/restore.cgi", off_text.encode("latin-1"))
    assert status.endswith("200 OK"), body
    wait_until(lambda: running_config(sw3), lambda t: t == off_text, 20, 0.5, "the SNMP tables restored while off")
    b.close()

    configure(sw2, ["snmp functionality enable"])
    assert configure(sw2, ["snmp group add z version 1 access ro"]).strip() == ""
