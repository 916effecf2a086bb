"""Configuration and firmware transfer with a real TFTP server (tftpd-hpa),
the event-log commands with a syslog receiver, BOOTP auto-configuration from
dnsmasq's options 66 and 67, the DHCP lease renewal and the reset button.

The peers run in a test host's namespace behind front port 1; the switch
runs in lab mode on its factory address (or on a DHCP lease)."""

import gzip
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

import pexpect
import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, SHELL_PROMPT, read_nvram, wait_ping, wait_until, \
    write_nvram, nvram_path
from test_eventlog import binary_item_text
from test_mgmt_net import HOST_DHCP_NET, dnsmasq, lease_address, set_et1config, switch_mac  # noqa: F401

HOST = HOST_FACTORY_NET.split("/")[0]
PRIV = "Switch# "
CONF = "Switch(Config)# "
MAGIC = b"\x1f\x8b\x08\x18"


@pytest.fixture
def tftpd():
    """Starts in.tftpd (tftpd-hpa) in a host's namespace on the given
    address; returns its root directory, where uploads land."""
    assert shutil.which("in.tftpd"), "the tftpd-hpa package is missing (scripts/deps.sh test installs it)"
    started = []

    def start(host, address):
        root = tempfile.mkdtemp(prefix="tftp-")
        os.chmod(root, 0o777)
        p = subprocess.Popen(["ip", "netns", "exec", host.ns, "in.tftpd", "-4", "-L", "-u", "root", "-c", "-p",
                              "-s", root, "-a", f"{address}:69"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        started.append((p, root))
        wait_until(lambda: host.exec(["ss", "-uln"]).stdout, lambda out: f"{address}:69" in out, 10, 0.1,
                   "tftpd listening")
        return root

    yield start
    for p, root in started:
        p.terminate()
        p.wait(timeout=5)
        shutil.rmtree(root, ignore_errors=True)


def enter_privileged(sw):
    sw.login()
    sw.send_line("enable")
    sw.login(prompt=PRIV)


def configure(sw, *lines):
    """Runs lines in the "configure" mode; returns what each printed."""
    sw.command("configuration", prompt=CONF)
    out = [sw.command(line, prompt=CONF) for line in lines]
    sw.command("exit", prompt=PRIV)
    return out


def running_config(sw):
    out = sw.command("show running-config", prompt=PRIV)
    assert out.startswith("OUTPUT:\n")
    return out[len("OUTPUT:\n"):]


def factory_lab_switch(lab_switch, host):
    host.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", host.host_if])
    sw = lab_switch([(1, host)])
    wait_ping(host, FACTORY_ADDRESS)
    enter_privileged(sw)
    return sw


def read_file(root, name):
    with open(os.path.join(root, name), "rb") as f:
        return f.read()


def write_file(root, name, data):
    with open(os.path.join(root, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def flash_bytes(state_dir):
    d = os.path.join(state_dir, "flash")
    out = {}
    for name in sorted(os.listdir(d)):
        with open(os.path.join(d, name), "rb") as f:
            out[name] = f.read()
    return out


def without_the_log(before, after):
    """Two flash_bytes readings but for the event log's sectors ("MLOG" on
    either side), which the switch writes whenever its log has something to
    keep (its start-up's events a few seconds after it started, for one)."""
    log = {name for name, data in [*before.items(), *after.items()] if data.startswith(b"MLOG")}
    return ({n: d for n, d in before.items() if n not in log}, {n: d for n, d in after.items() if n not in log})


def firmware_image(content, name=b"PQW-BCM5324_Ostrel-k37_9.9.9.bin", length_delta=0):
    """An image in the product's format: a gzip member whose name carries the
    tags and whose comment carries the length field."""
    body = zlib.compress(content, 9)[2:-4]
    head = MAGIC + struct.pack("<I", 0) + b"\x02\x03" + name + b"\x00"
    total = len(head) + 9 + len(body) + 8
    field = b"%08x" % (total - len(name) - 24 + length_delta)
    return head + field + b"\x00" + body + struct.pack("<II", zlib.crc32(content), len(content))


def test_configuration_backup_and_download_survive_restart(lab_switch, hosts, tftpd):
    h = hosts("cf")
    sw = factory_lab_switch(lab_switch, h)
    root = tftpd(h, HOST)
    configure(sw, "log logging-target memory enable log-level debug", "https enable")
    shown = running_config(sw)
    assert "log logging-target memory enable log-level debug" in shown

    out = sw.command(f"copy nvram_config tftp {HOST} file backup.cfg", prompt=PRIV)
    assert "Current Setting Backup process completed" in out
    backup = read_file(root, "backup.cfg").decode()
    assert backup.replace("\r\n", "\n") + "\n" == shown

    # A changed copy comes back, replaces the configuration and is saved.
    changed = backup.replace("log logging-target memory enable log-level debug",
                             "log logging-target console enable log-level info")
    write_file(root, "changed.cfg", changed)
    sw.command(f"copy tftp {HOST} file changed.cfg nvram_config", prompt=PRIV)
    wait_until(lambda: running_config(sw), lambda t: "console enable log-level info" in t, 15, 0.5,
               "the downloaded configuration")
    applied = running_config(sw)
    assert "memory enable log-level debug" not in applied and "https enable" in applied
    wait_until(lambda: read_nvram(sw.state_dir).get("conslogger"), lambda v: v == "0x7", 10, 0.3,
               "the saved console mask")

    # A text with a line the engine refuses changes nothing, saves nothing,
    # not even what a command of it saves at once (a static address), and
    # the log names the line.
    with open(nvram_path(sw.state_dir), "rb") as f:
        nvram_before = f.read()
    bad = changed + ("log logging-target memory disable log-level error\n"
                     "static-address add 00-10-18-00-00-77 vid 1 port 5\nno such command\n")
    number = bad.replace("\r\n", "\n").split("\n").index("no such command") + 1
    write_file(root, "bad.cfg", bad)
    sw.command(f"copy tftp {HOST} file bad.cfg nvram_config", prompt=PRIV)
    # Named by the words the command tree took ("no"), nothing after them.
    sw.wait_for(re.escape(f"1 line(s) refused, settings kept (line {number}: no)"), timeout=60)
    assert running_config(sw) == applied
    with open(nvram_path(sw.state_dir), "rb") as f:
        assert f.read() == nvram_before

    # A file the server does not have.
    out = sw.command(f"copy tftp {HOST} file missing.cfg nvram_config", prompt=PRIV)
    assert "Warning :Internal server error. You may need to restart the system." in out

    sw.stop()
    sw2 = lab_switch([(1, h)])
    enter_privileged(sw2)
    assert running_config(sw2) == applied


def test_stale_acknowledgements_at_any_rate_show_few_console_lines(lab_switch, hosts):
    """A server that repeats a stale acknowledgement (hundreds a second for
    12 s) gets one console line per text and window, the repeats counted in
    the "similar messages suppressed" line; the transfer then completes."""
    h = hosts("sa")
    sw = factory_lab_switch(lab_switch, h)
    seconds, rate = 12, 400
    server = subprocess.Popen(["ip", "netns", "exec", h.ns, "/usr/bin/python3",
                               os.path.join(os.path.dirname(os.path.abspath(__file__)), "stale_ack_tftpd.py"),
                               HOST, str(seconds), str(rate)], stdout=subprocess.PIPE, text=True)
    try:
        assert server.stdout.readline().strip() == "ready"
        start = time.monotonic()
        out = sw.command(f"copy nvram_config tftp {HOST} file stale.cfg", prompt=PRIV, timeout=120)
        assert time.monotonic() - start >= seconds
        assert "Current Setting Backup process completed" in out, out
        sent, size = re.fullmatch(r"sent (\d+) bytes (\d+)\n", server.stdout.readline()).groups()
    finally:
        server.kill()
        server.wait()
    stale = [line for line in out.splitlines() if "got ACK for #0" in line]
    shown = [line for line in stale if line.strip() == "Send block #1, got ACK for #0"]
    counted = [int(m.group(1)) for m in (re.search(r"(\d+) similar messages suppressed: Send block #1, got ACK "
                                                   r"for #0", line) for line in stale) if m]
    # One line per 5-s window, and one count at each window's end.
    windows = seconds // 5 + 2
    assert 1 <= len(shown) <= windows and len(counted) <= windows, stale
    # The flood reached the switch: the repeats were counted, not shown.
    assert sum(counted) + len(shown) >= int(sent) // 4, (sent, stale)
    assert len(out.splitlines()) <= 2 * windows + 10, out
    assert int(size) > 0


PASSWORD = "Adm1n-pw"


def set_password(sw, password):
    """Changes the administrator's password from the factory's empty one
    (the change is saved at once) and comes back to the privileged prompt."""
    sw.command("configuration", prompt=CONF)
    sw.send_line("user password")
    for label, text in (("Old Password:", ""), ("New Password:", password), ("Confirm New Password:", password)):
        sw.console.expect_exact(label)
        sw.send_line(text)
    sw.console.expect_exact(CONF)
    sw.command("exit", prompt=PRIV)


def empty_password_refused(sw, password):
    """Leaves the privileged level and asks for it again: the empty password
    is refused, then password logs in."""
    sw.command("exit", prompt=SHELL_PROMPT)
    sw.send_line("enable")
    sw.console.expect_exact("Username: ")
    sw.send_line("admin")
    sw.console.expect_exact("Password: ")
    sw.send_line("")
    sw.console.expect_exact("Incorrect password!")
    sw.console.expect_exact("Password: ")
    sw.send_line(password)
    sw.console.expect_exact(PRIV)


def test_restore_keeps_the_account_and_refuses_a_text_with_a_nul(lab_switch, hosts, tftpd):
    h = hosts("pw")
    sw = factory_lab_switch(lab_switch, h)
    root = tftpd(h, HOST)
    set_password(sw, PASSWORD)
    saved_password = read_nvram(sw.state_dir)["password"]
    sw.command(f"copy nvram_config tftp {HOST} file own.cfg", prompt=PRIV)
    backup = read_file(root, "own.cfg").decode()

    # The switch's own backup, with one change that shows when it applied.
    write_file(root, "own2.cfg", backup + "\nlog logging-target memory enable log-level debug\n")
    sw.command(f"copy tftp {HOST} file own2.cfg nvram_config", prompt=PRIV)
    wait_until(lambda: read_nvram(sw.state_dir).get("ramlogger"), lambda m: m == "0xf", 15, 0.3,
               "the restored settings saved")
    assert read_nvram(sw.state_dir)["password"] == saved_password
    empty_password_refused(sw, PASSWORD)

    # A refused text leaves the running account as it was.
    write_file(root, "bad.cfg", backup + "\nno such command\n")
    sw.command(f"copy tftp {HOST} file bad.cfg nvram_config", prompt=PRIV)
    sw.wait_for(r"line\(s\) refused, settings kept", timeout=20)
    empty_password_refused(sw, PASSWORD)

    # A NUL ends no text early: the whole file is refused, nothing changes.
    with open(nvram_path(sw.state_dir), "rb") as f:
        nvram_before = f.read()
    shown = running_config(sw)
    write_file(root, "nul.cfg", b"!\nhttps enable\n\0\nno such command\n")
    out = sw.command(f"copy tftp {HOST} file nul.cfg nvram_config", prompt=PRIV)
    assert "Warning :Invalid configuration file, settings kept" in out
    time.sleep(3)
    assert running_config(sw) == shown
    with open(nvram_path(sw.state_dir), "rb") as f:
        assert f.read() == nvram_before

    sw.stop()
    sw2 = lab_switch([(1, h)])
    sw2.login(password=PASSWORD)


def test_firmware_backup_and_checked_download(lab_switch, hosts, tftpd):
    h = hosts("fw")
    sw = factory_lab_switch(lab_switch, h)
    root = tftpd(h, HOST)

    # The new board's image, made by the build from the program's version.
    out = sw.command(f"copy system_image tftp {HOST} file fw.bin", prompt=PRIV)
    assert "Firmware Backup process completed" in out
    image = read_file(root, "fw.bin")
    assert image[:4] == MAGIC and image[10:21] == b"PQW-BCM5324" and image[22:32] == b"Ostrel-k37"
    assert gzip.decompress(image).startswith(b"switchd firmware 1.0.3")

    flash_before = flash_bytes(sw.state_dir)
    cases = [
        ("vendor.bin", image[:22] + b"Xstrel-k37" + image[32:], "Check file header - vendor error"),
        ("product.bin", image[:10] + b"PQW-BCM5325" + image[21:], "Warning :check file header error"),
        ("length.bin", firmware_image(b"new image\n", length_delta=1), "Warning :check file header error"),
        ("short.bin", image[:8], "Warning :check file header error"),
        # A good header over a body damaged in transfer: the gzip CRC-32 tells.
        ("body.bin", image[:len(image) // 2] + bytes([image[len(image) // 2] ^ 1]) + image[len(image) // 2 + 1:],
         "Warning :check file body error"),
        ("isize.bin", image[:-1] + bytes([image[-1] ^ 1]), "Warning :check file body error"),
    ]
    for name, data, message in cases:
        write_file(root, name, data)
        if name == "vendor.bin":
            # The vendor error is the command's error code 1, which ends the
            # configuration language's session level.
            out = sw.command(f"copy tftp {HOST} file {name} system_image", prompt=SHELL_PROMPT)
            assert "% Error: code 1" in out
            sw.send_line("enable")
            sw.login(prompt=PRIV)
        else:
            out = sw.command(f"copy tftp {HOST} file {name} system_image", prompt=PRIV)
        assert message in out, (name, out)
        assert "Done." not in out.split("Programming...")[-1]
    out = sw.command(f"copy tftp {HOST} file nothere.bin system_image", prompt=PRIV)
    assert "Warning :Fail to Upgrade Firmware" in out
    before, after = without_the_log(flash_before, flash_bytes(sw.state_dir))
    assert after == before

    new = firmware_image(b"switchd firmware 9.9.9\n")
    write_file(root, "new.bin", new)
    out = sw.command(f"copy tftp {HOST} file new.bin system_image", prompt=PRIV)
    assert f"Done. {len(new)} bytes written" in out
    out = sw.command(f"copy system_image tftp {HOST} file back.bin", prompt=PRIV)
    assert read_file(root, "back.bin") == new


def test_syslog_server_gets_events_after_logging_commands(lab_switch, hosts):
    h = hosts("sl")
    sw = factory_lab_switch(lab_switch, h)
    listener = subprocess.Popen(
        ["ip", "netns", "exec", h.ns, "/usr/bin/python3", "-u", "-c",
         "import socket\ns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
         f"s.bind(('{HOST}', 5514))\nprint('ready', flush=True)\n"
         "while True:\n    print(s.recv(2048).decode('latin-1'), flush=True)\n"],
        stdout=subprocess.PIPE, text=True, encoding="latin-1")
    try:
        assert listener.stdout.readline().strip() == "ready"
        out = configure(sw, f"log log-server name s1 add ipaddr {HOST} port 5514 facility 1",
                        "log logging-target server name s1 enable log-level info",
                        "log logging-target server name s9 enable log-level info",
                        f"log log-server name s1 add ipaddr {HOST} port 5514 facility 1")
        assert out[2] == "Warning : This name s9 dosn't exist! \n"
        assert out[3] == "Warning : This name has existed!\n\n"
        text = running_config(sw)
        assert text.index(f"log log-server name s1 add ipaddr {HOST} port 5514 facility 1") < \
            text.index("log logging-target server name s1 enable log-level info")
        sw.command("save", prompt=PRIV)
        line = listener.stdout.readline().rstrip("\n")
        # facility 1, INFO: PRI 8 + 6.
        assert re.fullmatch(r"<14>INFO - PERSIST\S+: .+", line), line
    finally:
        listener.kill()
        listener.wait()


def boot_with_bootp(lab_switch, hosts, dnsmasq, tftpd, tag, text, prepare=None):
    """A host behind port 1 with dnsmasq naming itself (option 66) and the
    file "switch.cfg" (option 67), served by tftpd-hpa with the given text;
    the switch boots once on factory settings, then with DHCP and BOOTP
    auto-configuration on."""
    h = hosts(tag)
    h.exec(["ip", "addr", "add", HOST_DHCP_NET, "dev", h.host_if])
    server = HOST_DHCP_NET.split("/")[0]
    root = tftpd(h, server)
    write_file(root, "switch.cfg", text)
    dnsmasq(h, "192.0.2.100", "192.0.2.150",
            extra=f'dhcp-option=option:tftp-server,"{server}"\ndhcp-option=option:bootfile-name,switch.cfg\n')
    first = lab_switch([(1, h)])
    if prepare is not None:
        prepare(first)
    first.stop()
    v = read_nvram(first.state_dir)
    v["bootp"] = binary_item_text(1, b"\x01")
    v["et1config"] = "auto"
    write_nvram(first.state_dir, v)
    return lab_switch([(1, h)])


def test_bootp_autoconfiguration_fetches_and_applies_once(lab_switch, hosts, dnsmasq, tftpd):
    sw = boot_with_bootp(lab_switch, hosts, dnsmasq, tftpd, "bp",
                         "!\nlog logging-target memory enable log-level debug\n!\n")
    sw.wait_for("Download Remote configuration file succeed!", timeout=40)
    wait_until(lambda: read_nvram(sw.state_dir).get("ramlogger"), lambda m: m == "0xf", 15, 0.3,
               "the downloaded settings saved")
    # The factory settings under the text: auto-configuration itself is off again.
    assert read_nvram(sw.state_dir)["bootp"] == binary_item_text(1, b"\x00")
    # Once: the message does not come again.
    with pytest.raises(pexpect.TIMEOUT):
        sw.console.expect_exact("Download Remote configuration file succeed!", timeout=5)
    # The login prompt went by before the download: ask for a new one.
    sw.send_line("")
    enter_privileged(sw)
    assert "log logging-target memory enable log-level debug" in running_config(sw)


def test_bootp_run_keeps_the_account_and_the_access_list(lab_switch, hosts, dnsmasq, tftpd):
    saved = {}

    def prepare(sw):
        enter_privileged(sw)
        set_password(sw, PASSWORD)
        configure(sw, "mgmt-accesslist ipaddr 192.0.2.1", "mgmt-accesslist enable")
        sw.command("save", prompt=PRIV)
        nv = read_nvram(sw.state_dir)
        saved.update({k: nv[k] for k in ("password", "ipaccesslist", "ipaccessifenabled")})

    sw = boot_with_bootp(lab_switch, hosts, dnsmasq, tftpd, "bk",
                         "!\nlog logging-target memory enable log-level debug\n!\n", prepare)
    sw.wait_for("Download Remote configuration file succeed!", timeout=40)
    wait_until(lambda: read_nvram(sw.state_dir).get("ramlogger"), lambda m: m == "0xf", 15, 0.3,
               "the downloaded settings saved")
    nv = read_nvram(sw.state_dir)
    assert {k: nv[k] for k in saved} == saved
    assert nv["bootp"] == binary_item_text(1, b"\x00")
    sw.send_line("")
    sw.login(password=PASSWORD)
    sw.send_line("enable")
    sw.login(password=PASSWORD, prompt=PRIV)
    shown = running_config(sw)
    assert "mgmt-accesslist ipaddr 192.0.2.1" in shown and "mgmt-accesslist enable" in shown


@pytest.mark.parametrize("tail", [b"no such command\n", b"\0no such command\n"], ids=["bad-line", "nul"])
def test_bootp_text_with_a_bad_line_keeps_the_saved_settings_and_is_not_fetched_again(lab_switch, hosts,
                                                                                      dnsmasq, tftpd, tail):
    # A NUL would end the text early: the file is refused whole.
    sw = boot_with_bootp(lab_switch, hosts, dnsmasq, tftpd, "bb" if tail[0] != 0 else "bn",
                         b"!\nlog logging-target memory enable log-level debug\n!\n" + tail)
    with open(nvram_path(sw.state_dir), "rb") as f:
        nvram_before = f.read()
    sw.wait_for("Download Remote configuration file succeed!", timeout=40)
    sw.wait_for("Restauracao do padrao de fabrica: ocorreu  um erro!", timeout=15)
    # The saved settings run again: a new DHCP run names the same pair, which
    # is not fetched a second time.
    if tail[0] != 0:
        sw.wait_for(r"BOOTP\[eth1\]", timeout=20)
    with pytest.raises(pexpect.TIMEOUT):
        sw.console.expect_exact("Download Remote configuration file succeed!", timeout=8)
    with open(nvram_path(sw.state_dir), "rb") as f:
        assert f.read() == nvram_before
    sw.send_line("")
    enter_privileged(sw)
    assert "log logging-target memory enable log-level debug" not in running_config(sw)


def test_dhcp_lease_is_renewed_at_40_percent(lab_switch, hosts, dnsmasq):
    h = hosts("rn")
    h.exec(["ip", "addr", "add", HOST_DHCP_NET, "dev", h.host_if])
    log = tempfile.mktemp(prefix="dnsmasq-log-")
    try:
        # 120 s is dnsmasq's shortest lease: the renewal is due at 50 s.
        leases = dnsmasq(h, "192.0.2.100", "192.0.2.150", lease=120,
                         extra=f"log-dhcp\nlog-facility={log}\n")
        first = lab_switch([(1, h)])
        first.stop()
        set_et1config(first.state_dir, "auto")
        lab_switch([(1, h)])
        lease_address(leases, switch_mac(lab_switch.lab))

        def acks():
            if not os.path.exists(log):
                return 0
            with open(log, errors="replace") as f:
                return sum(1 for line in f if "DHCPACK" in line)

        first_ack = wait_until(acks, lambda n: n >= 1, 20, 0.5, "the first lease")
        start = time.time()
        wait_until(acks, lambda n: n > first_ack, 80, 0.5, "the renewal")
        assert time.time() - start > 40
    finally:
        if os.path.exists(log):
            os.unlink(log)


@pytest.mark.parametrize("polls", [1, 21])
def test_reset_button(switch_factory, polls):
    sw = switch_factory()
    enter_privileged(sw)
    configure(sw, "https enable")
    sw.command("save", prompt=PRIV)
    assert sw.ctl(f"button hold {polls}")[0]
    if polls == 1:
        sw.wait_for("Reset button is pressed, system is going to reboot!", timeout=10)
    else:
        sw.wait_for("Reset button is pressed, system is going to restore default configuration...", timeout=20)
        sw.wait_for("Restore default configuration completely.", timeout=20)
        sw.wait_for("Now system is going to reboot ...", timeout=10)
    assert sw.exit_code() == 3
    sw2 = switch_factory()
    enter_privileged(sw2)
    expected = "HTTPS is enabled\n" if polls == 1 else "HTTPS is disabled\n"
    assert sw2.command("show https", prompt=PRIV) == expected
