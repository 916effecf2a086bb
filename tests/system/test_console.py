"""The serial console of the real switchd: the login, the "COMMAND>" shell
and its displays, "enable" into the configuration language, a setting
changed there, "save", a restart on the same state that finds the setting,
and the way back to the diagnostic shell."""

import re

from conftest import FALLBACK, LOGIN_PROMPT, SHELL_PROMPT, read_nvram, write_nvram

STATUS_HEADING = "\nPort\tLinkStatus\tSpeedDuplex\t\tFlowControl\t\tPVID\n"


def test_console_session_save_and_restart(switch_factory, state_dir):
    sw = switch_factory()
    sw.login()

    out = sw.command("help")
    assert "enable\t\t  Enter XCLI interface" in out and "bcm" not in out
    out = sw.command("show system")
    assert "Firmware Version \t1.0.3\n" in out
    assert re.search(r"System Up Time \t\t0 days, 0 hours, \d+ minutes, \d+ seconds", out)
    assert sw.command("show port 3") == STATUS_HEADING + "3\tDown\t\t  --\t\t\t  --\t\t\t1\n"
    assert sw.ctl("link 5 up speed 100 duplex full")[0]
    assert sw.command("show port 5") == STATUS_HEADING + "5\tUp\t\t100Mbps Full\t\tDisabled\t\t1\n"
    out = sw.command("show network")
    assert "\tstatic\n\tIP: 10.0.0.26\n\tNetmask: 255.255.255.0\n" in out

    # The change the shell itself can make: the CPU port's storm rate.
    assert sw.command("mii storm set 700; mii storm get") == "MII Storm Control Rate = 700 kbps\n"

    # The configuration language, behind a second login: HTTPS on, stored
    # by "save" and used from the next start.
    enter_configuration_language(sw)
    assert sw.command("show https", prompt="Switch# ") == "HTTPS is disabled\n"
    sw.command("configuration", prompt="Switch(Config)# ")
    assert sw.command("https enable", prompt="Switch(Config)# ") == "Please save configuration and reboot the switch!\n"
    assert sw.command("https enable", prompt="Switch(Config)# ") == ""
    sw.command("exit", prompt="Switch# ")
    out = sw.command("show running-config", prompt="Switch# ")
    assert "\n!\nhttps enable\n!\n" in out
    assert sw.command("save", prompt="Switch# ") == ""
    sw.send_line("exit")
    sw.wait_for(SHELL_PROMPT)

    # The shell's "save all" writes the running configuration over what
    # NVRAM holds: a copy of the "sysname" item damaged on disk behind the
    # switch's back is replaced, and the next boot loads everything without
    # falling back.
    nv = read_nvram(state_dir)
    assert nv["httpd"] == "3"
    good = nv["sysname_ver"]
    nv["sysname_ver"] = "99"
    write_nvram(state_dir, nv)
    assert sw.command("save all") == "result=OK\n"
    assert read_nvram(state_dir)["sysname_ver"] == good
    assert sw.stop() == 0

    sw2 = switch_factory()
    assert FALLBACK not in sw2.console.before
    sw2.login()
    # The CPU port's storm rate is part of the "rate" item that "save all"
    # stored: it comes back.
    assert sw2.command("mii storm get") == "MII Storm Control Rate = 700 kbps\n"
    enter_configuration_language(sw2)
    assert sw2.command("show https", prompt="Switch# ") == "HTTPS is enabled\n"
    assert "\nhttps enable\n" in sw2.command("show running-config", prompt="Switch# ")
    sw2.send_line("exit")
    sw2.wait_for(SHELL_PROMPT)
    assert sw2.command("save name sysname") == "result=OK\n"


def enter_configuration_language(sw):
    sw.send_line("enable")
    sw.login(prompt="Switch# ")


def test_console_login_errors_and_logout(switch_factory):
    sw = switch_factory()
    sw.wait_for(LOGIN_PROMPT)
    sw.send_line("root")
    sw.wait_for("Incorrect username!\r\n" + LOGIN_PROMPT)
    sw.send_line("admin")
    for _ in range(3):
        sw.wait_for("Password: ")
        sw.send_line("nope")
        sw.wait_for(r"\*\*\*\*\r\nIncorrect password!\r\n")
    sw.login()
    # On the serial console "logout" asks for the login again and stays.
    sw.send_line("logout")
    sw.login()
    out = sw.command("s")
    assert out == "Ambiguous command 's', choices are: save show\n**Error: Illegal command:\"s\"\n"


def test_bcm_leads_to_the_diagnostic_shell(switch_factory):
    sw = switch_factory()
    sw.login()
    sw.send_line("bcm;help")
    sw.wait_for(r"BCM\.0> ")
    assert "Displays Help information" not in sw.console.before
    assert sw.stop() == 0


def test_utf8_terminal_gets_the_texts_in_utf8(switch_factory):
    """On a terminal whose locale is UTF-8 the console converts: a new
    board's NVRAM warnings name "PERSISTÊNCIA" in UTF-8, and a key typed in
    UTF-8 reaches the line editor as one Latin-1 character, whose echo goes
    out in UTF-8 again."""
    sw = switch_factory(boot=False, env={"LC_ALL": "C.UTF-8"})
    # The console is read as Latin-1: each UTF-8 byte is one character here.
    sw.wait_for("PERSIST\xc3\x8aNCIA: Falha ao abrir meio NVRAM")
    sw.console.expect_exact(LOGIN_PROMPT)
    sw.console.send("\xc3\xa9")  # é typed
    sw.console.expect_exact("\xc3\xa9")
    sw.console.send("\x7f")  # one character to erase, not two
    sw.console.expect_exact("\b \b")
    sw.send_line("admin")
    sw.console.expect_exact("Password: ")
    sw.send_line("")
    sw.console.expect_exact(SHELL_PROMPT)
