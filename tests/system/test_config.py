"""The configuration store across restarts of the real switchd: the first
boot falls back to factory defaults and saves, the next one loads; a damaged
item sends the boot back to factory defaults for that item only; a kill
while saving leaves the old or the new settings, never a mix."""

import re
import signal
import time

from conftest import FALLBACK, nvram_image, nvram_path, parse_nvram, read_nvram, write_nvram

PASSES = ("0xf000000", "0xfffe", "0x800000", "0xf0000000", "0x7f0000")
FIRMWARE_VERSION = "Quelvarin KT4780VX/1.0.3/sdk-robo-5.4.4"
SAVED_ALL = "Configuracoes atuais para o grupo 0xffffffff salva(s)"
# Items without stored data ("macaddr", "stat") have no variable.
STORED_ITEMS = {
    "time", "ramlogger", "flashlogger", "conslogger", "servlogger", "vlan", "protected", "mgmtvlan", "pvlan",
    "portconf", "l2", "mirror", "rate", "qos", "aging", "trunk", "sysname", "syslocate", "syscontact",
    "et0config", "et1config", "username", "password", "ipaccesslist", "ipaccessifenabled", "timeout", "lacp",
    "rstpconf", "mstp", "8021xconf", "igmpsnoopconf", "httpd", "snmp", "mcast", "macguard", "lockport", "ipconf",
    "noneq", "ingressfilter", "LLDP", "upnp", "snmp_engineid", "mstp_extend", "STARTUP", "dhcprelayinfo",
    "tacplus", "ssh", "loop_detect", "gvrp", "bootp", "rmon",
}


def boot_text(sw):
    return sw.console.before


def first_boot(switch_factory, state_dir):
    # The console log takes every level (its factory mask shows only errors
    # and warnings); the stored value is loaded over the factory default, so
    # the store's INFO events of the load pass and of later boots show.
    write_nvram(state_dir, {"firmware_version": FIRMWARE_VERSION, "conslogger": "0xff", "conslogger_ver": "1"})
    sw = switch_factory()
    text = boot_text(sw)
    assert sw.stop() == 0
    return text, read_nvram(state_dir)


def test_first_boot_falls_back_and_saves_then_next_boot_loads(switch_factory, state_dir):
    text, nv = first_boot(switch_factory, state_dir)
    assert FALLBACK in text
    assert SAVED_ALL in text
    assert nv["conslogger"] == "0xff"
    assert STORED_ITEMS <= set(nv), STORED_ITEMS - set(nv)
    assert nv["firmware_version"] == "Quelvarin KT4780VX/1.0.3/sdk-robo-5.4.4"
    assert nv["et1config"] == "10.0.0.26 255.255.255.0 0.0.0.0" and nv["et1config_ver"] == "1"
    assert nv["STARTUP"].startswith("boot -z -elf flash0.os: ; ifconfig eth1 ")
    assert nv["aging"] == "#100b1000"  # version 1, 300 seconds
    before = read_nvram(state_dir)

    sw = switch_factory()
    text = boot_text(sw)
    assert FALLBACK not in text
    assert "Falha" not in text
    assert "Configuracao(oes) atual(is) para o(s) item(ns) 'httpd' carregada(s)" in text
    for mask in PASSES:
        assert f"Configuracao(oes) atual(is) para o(s) item(ns) {mask} carregada(s)" in text
    assert sw.stop() == 0
    # A boot that loads saves no setting; only the SNMP agent's boot count
    # goes up.
    after = read_nvram(state_dir)
    assert int(after.pop("snmp_engine_boots").split()[0]) == int(before.pop("snmp_engine_boots").split()[0]) + 1
    assert after == before


def test_damaged_item_falls_back_and_keeps_the_other_settings(switch_factory, state_dir):
    _, nv = first_boot(switch_factory, state_dir)
    nv["aging"] = nv["aging"][:-1] + "!"  # not a character of the item text
    nv["sysname"] = "lab-switch-7"         # a valid setting of another item
    write_nvram(state_dir, nv)

    sw = switch_factory()
    text = boot_text(sw)
    assert FALLBACK in text
    assert "Falha ao carregar conf. atuais para o grupo 0xfffe" in text
    assert SAVED_ALL in text
    assert sw.stop() == 0
    after = read_nvram(state_dir)
    assert after["aging"] == "#100b1000"
    assert after["sysname"] == "lab-switch-7"

    sw = switch_factory()
    assert FALLBACK not in boot_text(sw)
    sw.stop()


def test_foreign_board_name_falls_back_to_factory_defaults(switch_factory, state_dir):
    _, nv = first_boot(switch_factory, state_dir)
    nv["firmware_version"] = "BCM95398/1.0.3/sdk-robo-5.4.4"
    nv["sysname"] = "from-another-board"
    write_nvram(state_dir, nv)
    sw = switch_factory()
    text = boot_text(sw)
    assert FALLBACK in text
    assert "Falha ao abrir meio NVRAM para validacao." in text
    assert sw.stop() == 0
    after = read_nvram(state_dir)
    assert after["firmware_version"].startswith("Quelvarin KT4780VX/")
    # The factory name and location of the board; no contact.
    assert (after["sysname"], after["syslocate"], after["syscontact"]) == ("KT4780VX", "Brasil", "")


def test_kill_while_saving_leaves_old_or_new_settings(switch_factory, state_dir):
    _, nv = first_boot(switch_factory, state_dir)
    nv["aging"] = "#1"  # too short: the boot falls back and saves everything
    nv["sysname"] = "marker"
    old = nvram_image(nv)
    last = None
    for delay in (0.0, 0.004, 0.03):
        with open(nvram_path(state_dir), "wb") as f:
            f.write(old)
        sw = switch_factory(boot=False)
        sw.wait_for(re.escape("item(ns) 0x7f0000 carregada(s)"), timeout=60)
        time.sleep(delay)
        sw.console.kill(signal.SIGKILL)
        sw.stop()
        # The SNMP agent's boot count is stored before the load begins.
        new = parse_nvram(open(nvram_path(state_dir), "rb").read())
        new.pop("snmp_engine_boots", None)
        if new == {k: v for k, v in nv.items() if k != "snmp_engine_boots"}:
            last = "old"
            continue
        assert STORED_ITEMS <= set(new)
        assert new["aging"] == "#100b1000" and new["sysname"] == "marker"
        last = "new"
    # The next boot takes what the file holds as a whole: the old set falls
    # back again, the new one loads.
    sw = switch_factory()
    assert (FALLBACK in boot_text(sw)) == (last == "old")
    assert sw.stop() == 0
    after = read_nvram(state_dir)
    assert after["aging"] == "#100b1000" and after["sysname"] == "marker"
