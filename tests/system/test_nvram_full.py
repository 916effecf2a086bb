"""Changes the NVRAM cannot take (the state directory's file system is full):
every web page and console command that saves at once says the save failed,
none answers as if it were stored, and the NVRAM file stays as it was. The
address page's job saves after its answer: its pages show a status row until
a later save stores the address in use."""

from conftest import read_nvram, wait_until
from test_vlan import TOP, configure, enter
from test_web_login import Browser, web_base
from test_web_system import page, setip_form

N = 26
NOT_SAVED = "N\xe3o \xe9 poss\xedvel salvar na nvram"
VLAN_NOT_SAVED = "Falha ao salvar a configura\xe7\xe3o!"
CONSOLE_NOT_SAVED = "Warning :Can't save to nvram!"
UNSAVED_ROW = 'id="naosalvo"'

# (path, form, the text that says it failed); the mode change empties the
# VLAN table, so it comes last.
WEB_CASES = [
    ("/sys_set.cgi", "sysname=cheio&syslocation=lab&syscontact=ops", NOT_SAVED),
    ("/rstpset.cgi", "rstpen=1&rpri=8192&mage=18&fdelay=12", NOT_SAVED),
    ("/snmp_id.cgi", "global_enable=on&select_type=1&engine_id=a1b2c3", NOT_SAVED),
    ("/portsetting.cgi", "pvid=" + "1," * N + "&protect=" + "0" + "1" * (N - 1) + "&dropnq=1", VLAN_NOT_SAVED),
    ("/private_vlan_edge.cgi", "ppbm=" + "1" * N, VLAN_NOT_SAVED),
    ("/vlaningressfilter.cgi", "checkvid=1", VLAN_NOT_SAVED),
    ("/new_default_vid.cgi", "vlanid=1", VLAN_NOT_SAVED),
    ("/switchpage.cgi", "vtype=1", VLAN_NOT_SAVED),
]

CONSOLE_CASES = [
    ("network sysinfo sysname cheio2", CONSOLE_NOT_SAVED),
    ("network sysinfo syscontact ops2", CONSOLE_NOT_SAVED),
    ("static-address add 00-10-18-00-00-77 vid 1 port 5", CONSOLE_NOT_SAVED),
]


def test_every_save_the_nvram_cannot_take_is_said(switch_factory, small_state_dir):
    sw = switch_factory(state=small_state_dir.path)
    enter(sw)
    assert sw.command("save", prompt=TOP) == ""
    b = Browser(web_base(sw))
    try:
        assert b.login()[0].endswith("302 Found")
        assert UNSAVED_ROW not in page(b, "/setip.htm")
        stored = read_nvram(small_state_dir.path)
        small_state_dir.fill()

        for path, form, said in WEB_CASES:
            body = page(b, path, form)
            assert said in body, (path, body)
        # A new gateway: the page answers before the job applies and saves
        # it; from then on the address pages say it is not stored.
        page(b, "/setip.cgi", setip_form(gateway="10.0.0.1"))
        for path in ("/setip.htm", "/system.htm"):
            wait_until(lambda: page(b, path), lambda body: UNSAVED_ROW in body, what=f"the status row of {path}")
        for line, said in CONSOLE_CASES:
            out = configure(sw, [line])
            assert said in out, (line, out)
        assert "Save failed" in sw.command("save", prompt=TOP)
        assert read_nvram(small_state_dir.path) == stored

        # Room again: a save stores everything in force, and the row goes.
        small_state_dir.free()
        assert sw.command("save", prompt=TOP) == ""
        assert UNSAVED_ROW not in page(b, "/setip.htm")
        now = read_nvram(small_state_dir.path)
        assert (now["sysname"], now["syscontact"]) == ("cheio2", "ops2")
        assert now["et1config"].endswith(" 10.0.0.1")
    finally:
        b.close()
