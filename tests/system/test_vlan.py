"""VLANs between real hosts, in lab mode: hosts in namespaces on ports 1-4,
the switch configured through its console. VLAN 10 holds ports 1-2
untagged and port 3 tagged; host 3 reaches host 1 only with VLAN-10 tagged
frames (scapy on its wire); host 4 stays in VLAN 1. Protected ports and
port-based groups isolate; the management VLAN decides which hosts reach
the switch's own address; "save" and a restart keep everything, and the
running configuration typed into a fresh switch gives the same behaviour
and the same text."""

import shutil
import struct
import subprocess

import pytest

from conftest import (FACTORY_ADDRESS, WireListener, binary_item_text, ping, read_nvram, tshark_ready, wait_ping,
                      wait_until, write_nvram)

CFG = "Switch(Config)# "
TOP = "Switch# "
MORE = "--- More <space>--- or (q)uit "
NET = "198.51.100.%d/24"
ADDR = "198.51.100.%d"

VLAN10 = [
    "vlan add number 10",
    "vlan port ports port-configure 10 untagged 1-2",
    "vlan port ports port-configure 10 tagged 3",
    "vlan port ports pvid 10 1-2",
    "vlan port ports port-configure 1 exclude 1-2",
]


def enter(sw):
    """Logs in on the console and enters the configuration language."""
    sw.login()
    sw.send_line("enable")
    sw.login(prompt=TOP)


PROMPTS = r"Switch(\((Config|Interface \S+)\))?# "


def configure(sw, lines):
    """Runs lines in the "configure" mode (and the "interface" mode they
    enter); the console text they printed."""
    out = ""
    for line in ["configuration"] + list(lines) + ["exit"]:
        sw.console.send(line + "\r")
        sw.console.expect_exact(line + "\r\n", timeout=30)
        sw.console.expect(PROMPTS, timeout=30)
        out += sw.console.before.replace("\r\n", "\n")
    return out


def running_config(sw):
    """The running configuration as "show running-config" pages it."""
    sw.send_line("show running-config")
    sw.wait_for("OUTPUT:\r\n")
    text = ""
    while True:
        i = sw.console.expect_exact([MORE, TOP], timeout=30)
        text += sw.console.before.replace("\r\n", "\n")
        if i == 1:
            return text
        sw.console.send(" ")


def typed_lines(text):
    """The running configuration as an operator types it: no "!" lines, and
    an "exit" where an indented block ends."""
    lines, inside = [], False
    for line in text.splitlines():
        if not line.strip() or line.startswith("!"):
            continue
        if line.startswith(" "):
            inside = True
            lines.append(line.strip())
            continue
        if inside:
            lines.append("exit")
            inside = False
        lines.append(line)
    if inside:
        lines.append("exit")
    return lines


def four_hosts(hosts):
    made = []
    for i in range(1, 5):
        h = hosts("p%d" % i)
        h.exec(["ip", "addr", "add", NET % i, "dev", h.host_if])
        made.append(h)
    return made


def mac_of(host):
    return host.exec(["cat", "/sys/class/net/%s/address" % host.host_if]).stdout.strip()


def reaches(a, b_index):
    return ping(a, ADDR % b_index, count=2).returncode == 0


def tagged_echo(h3, h1, vid):
    """Host 3 sends an ICMP echo to host 1 in a frame tagged with vid; the
    VLAN id of the reply's tag, "none" for an untagged reply, or "silent"
    when none came within 30 s."""
    h1.exec(["ip", "neigh", "replace", ADDR % 3, "lladdr", mac_of(h3), "dev", h1.host_if])
    script = (
        "p = Ether(dst=%r, src=%r)/Dot1Q(vlan=%d)/IP(src=%r, dst=%r)/ICMP(id=0x4242, seq=1)\n"
        "import threading\n"
        "started = threading.Event()\n"
        "s = AsyncSniffer(iface=IFACE, count=1, timeout=30, started_callback=started.set,\n"
        "                 lfilter=lambda x: x.haslayer(ICMP) and x[ICMP].type == 0 and x[ICMP].id == 0x4242)\n"
        "s.start()\n"
        "started.wait(60)\n"
        "for _ in range(3):\n"
        "    sendp(p, iface=IFACE)\n"
        "    time.sleep(0.3)\n"
        "s.join()\n"
        "r = s.results[0] if s.results else None\n"
        "print('silent' if r is None else (r[Dot1Q].vlan if r.haslayer(Dot1Q) else 'none'))\n"
    ) % (mac_of(h1), mac_of(h3), vid, ADDR % 3, ADDR % 1)
    return h3.scapy(script, timeout=120).stdout.strip()


def tshark_start(host):
    """tshark on the host's wire, printing the VLAN id of each tagged ICMP
    frame it sees, until it has seen two."""
    return tshark_ready(subprocess.Popen(
        ["ip", "netns", "exec", host.ns, "tshark", "-l", "-n", "-i", host.host_if,
         "-c", "2", "-f", "vlan and icmp", "-T", "fields", "-e", "vlan.id"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))


def check_vlan10(hs):
    h1, h2, h3, h4 = hs
    wait_until(lambda: reaches(h1, 2), what="host 1 reaching host 2 in VLAN 10", timeout=20)
    assert shutil.which("tshark"), "the tshark package is missing (scripts/deps.sh test installs it)"
    capture = tshark_start(h3)
    assert tagged_echo(h3, h1, 10) == "10"
    try:
        out, _ = capture.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        capture.kill()
        out, _ = capture.communicate()
    # The request host 3 sent and the reply it got, both tagged with VID 10.
    assert out.split() == ["10", "10"], out
    assert not reaches(h3, 1)  # untagged, host 3 is in VLAN 1
    assert not reaches(h4, 1)
    assert not reaches(h4, 2)


@pytest.mark.long
def test_vlan_membership_tagging_save_and_import(lab_switch, hosts, state_dir, tmp_path):
    hs = four_hosts(hosts)
    wiring = [(i + 1, h) for i, h in enumerate(hs)]
    sw = lab_switch(wiring)
    enter(sw)
    out = configure(sw, VLAN10)
    assert "Warning" not in out, out
    check_vlan10(hs)
    # Bad input changes nothing.
    bad = configure(sw, ["vlan add number 0", "vlan add number 4095", "vlan add range from 5 to 10",
                         "vlan port ports port-configure 10 tagged 3-1",
                         "vlan port ports port-configure 10 tagged g3"])
    assert "Warning :  Existent VLAN 10 !" in bad
    assert bad.count("% Error") == 4, bad
    assert sw.command("show vlan number", prompt=TOP) == "Vlan  number:  2\nVlan id list:  1,  10\n"
    text = running_config(sw)
    for line in ("vlan add number 10\n", "vlan port ports port-configure 10 untagged 1-2\n",
                 "vlan port ports port-configure 10 tagged 3\n", "vlan port ports port-configure 1 exclude 1-2\n",
                 "interface 1\n vlan pvid 10\n"):
        assert line in text, text
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0

    # A restart on the saved settings.
    sw2 = lab_switch(wiring)
    enter(sw2)
    assert running_config(sw2) == text
    check_vlan10(hs)
    sw2.stop()

    # The text typed into a fresh switch.
    fresh = tmp_path / "fresh"
    fresh.mkdir()
    sw3 = lab_switch(wiring, state=str(fresh))
    enter(sw3)
    configure(sw3, typed_lines(text))
    assert running_config(sw3) == text
    check_vlan10(hs)


def test_protected_ports_do_not_reach_each_other(lab_switch, hosts):
    hs = four_hosts(hosts)
    sw = lab_switch([(i + 1, h) for i, h in enumerate(hs)])
    enter(sw)
    wait_until(lambda: reaches(hs[0], 2), what="host 1 reaching host 2", timeout=20)
    configure(sw, ["vlan port ports protected enable 1-2"])
    assert not reaches(hs[0], 2)
    assert reaches(hs[0], 3)
    assert reaches(hs[1], 4)
    configure(sw, ["vlan port ports protected disable 1"])
    assert reaches(hs[0], 2)


def test_port_based_groups_isolate(lab_switch, hosts, state_dir):
    hs = four_hosts(hosts)
    wiring = [(i + 1, h) for i, h in enumerate(hs)]
    first = lab_switch(wiring)
    first.stop()
    # Port-based mode: group 1 "Default" holds ports 3-26, group 2 ports 1-2.
    pb0 = lambda ports: bytes((sum(1 << ((p - 1) % 8) for p in ports if (p - 1) // 8 == b)) for b in range(4))
    rec = struct.pack("<HH", 1, 2)
    rec += b"Default\0" + pb0(range(3, 27)) + b"lab\0\0\0\0\0" + pb0([1, 2])
    rec += bytes(100 - len(rec))
    nv = read_nvram(state_dir)
    nv["pvlan"] = binary_item_text(2, rec)
    write_nvram(state_dir, nv)
    sw = lab_switch(wiring)
    wait_until(lambda: reaches(hs[0], 2), what="host 1 reaching host 2 in their group", timeout=20)
    assert reaches(hs[2], 4)
    assert not reaches(hs[0], 3)
    assert not reaches(hs[3], 2)


def test_management_vlan_answers_only_in_its_vlan(lab_switch, hosts, state_dir):
    h1, h4 = hosts("m1"), hosts("m4")
    h1.exec(["ip", "addr", "add", "10.0.0.10/24", "dev", h1.host_if])
    h4.exec(["ip", "addr", "add", "10.0.0.11/24", "dev", h4.host_if])
    wiring = [(1, h1), (4, h4)]
    sw = lab_switch(wiring)
    wait_ping(h4, FACTORY_ADDRESS)
    enter(sw)
    configure(sw, ["vlan add number 10", "vlan port ports port-configure 10 untagged 1",
                   "vlan port ports pvid 10 1", "vlan port ports port-configure 1 exclude 1"])
    assert sw.command("save", prompt=TOP) == ""
    sw.stop()
    nv = read_nvram(state_dir)
    nv["mgmtvlan"] = binary_item_text(2, struct.pack("<I", 10))
    write_nvram(state_dir, nv)
    sw = lab_switch(wiring)
    wait_ping(h1, FACTORY_ADDRESS, timeout=20)
    assert ping(h4, FACTORY_ADDRESS).returncode != 0


def test_refused_exclusion_changes_nothing(lab_switch, hosts):
    """Port 5 holds a static multicast group of VLAN 20, so it cannot leave
    it: excluding 5-7 is refused with the manager's own reason ("Porta
    inv\xe1lida", not a trunk warning) and changes nothing - no PVID moves,
    port 8 stays in VLAN 1, host 7 still reaches host 9 and the running
    configuration is the same. A command that succeeds says what it changed
    besides the ports it named."""
    h7, h9 = hosts("x7"), hosts("x9")
    h7.exec(["ip", "addr", "add", NET % 7, "dev", h7.host_if])
    h9.exec(["ip", "addr", "add", NET % 9, "dev", h9.host_if])
    sw = lab_switch([(7, h7), (9, h9)])
    enter(sw)
    out = configure(sw, ["vlan add number 20", "vlan port ports port-configure 20 untagged 5-9",
                         "vlan port ports pvid 20 5-9", "vlan port ports port-configure 1 exclude 9",
                         "set static-mcast name g1 add vid 20 mac 01-00-5e-00-00-42 member port 5"])
    assert "Warning" not in out, out
    wait_until(lambda: reaches(h7, 9), what="host 7 reaching host 9 in VLAN 20", timeout=20)
    before = running_config(sw)
    assert "vlan port ports port-configure 1 exclude 9\n" in before, before

    refused = "Warning :  Porta inv\xe1lida\n"
    out = configure(sw, ["vlan port ports port-configure 20 exclude 5-7"])
    assert out == refused, out
    out = configure(sw, ["interface 5", "vlan participation exclude 20", "exit"])
    assert out == refused, out
    assert running_config(sw) == before
    assert reaches(h7, 9)

    # Allowed: ports 6-7 leave VLAN 20 (their PVIDs move to 1, said); ports
    # 5 and 8, members of VLAN 20 left as they were, stay in VLAN 1.
    out = configure(sw, ["vlan port ports port-configure 20 exclude 6-7"])
    assert out == "Warning :  PVID of port 6 moved to 1.\nWarning :  PVID of port 7 moved to 1.\n", out
    text = running_config(sw)
    assert "vlan port ports port-configure 1 exclude 9\n" in text, text


def broadcasts_reaching(sender, target, witness):
    """Sends three broadcast frames from sender; how many target received,
    counted once witness (a port they flood to as well) has all three."""
    src = "02:00:00:00:76:%02x" % (hash(sender.ns) % 256)
    listeners = [WireListener(target), WireListener(witness)]
    try:
        frame = "b'\\xff' * 6 + bytes.fromhex('%s') + b'\\x88\\xb5' + b'x' * 46" % src.replace(":", "")
        sender.exec(["/usr/bin/python3", "-c", "import socket\ns = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)\n"
                     f"s.bind(({sender.host_if!r}, 0))\nfor _ in range(3):\n    s.send({frame})"])
        ours = lambda frames: [f for f in frames if f[1] == src]  # noqa: E731
        listeners[1].wait(lambda frames: len(ours(frames)) == 3, what="the broadcasts at the witness")
        return len(ours(listeners[0].stop()))
    finally:
        for listener in listeners:
            listener.stop()


def test_a_join_takes_out_of_vlan1_only_the_ports_it_adds_and_says_so(lab_switch, hosts):
    """Ports 5-9 in VLAN 20 with PVID 20, port 9 out of VLAN 1: naming them
    again in VLAN 20, tagged or untagged, changes no VLAN 1 membership and
    says nothing, whatever their PVIDs (a VLAN 1 host's broadcasts still
    reach port 8); port 8 joining VLAN 30 with PVID 20 leaves VLAN 1, and
    the command says so."""
    h2, h3, h8 = hosts("j2"), hosts("j3"), hosts("j8")
    sw = lab_switch([(2, h2), (3, h3), (8, h8)])
    enter(sw)
    out = configure(sw, ["vlan add number 20", "vlan port ports port-configure 20 untagged 5-9",
                         "vlan port ports pvid 20 5-9", "vlan port ports port-configure 1 exclude 9"])
    assert out == "", out
    assert broadcasts_reaching(h2, h8, h3) == 3
    for line in ("vlan port ports port-configure 20 tagged 5-9", "vlan port ports port-configure 20 untagged 5-9",
                 "vlan port ports port-configure 20 untagged 8"):
        assert configure(sw, [line]) == "", line
        assert broadcasts_reaching(h2, h8, h3) == 3, line
    assert "vlan port ports port-configure 1 exclude 9\n" in running_config(sw)

    out = configure(sw, ["vlan add number 30", "vlan port ports port-configure 30 tagged 8"])
    assert out == "Warning :  Port 8 left VLAN 1.\n", out
    assert broadcasts_reaching(h2, h8, h3) == 0
    assert "vlan port ports port-configure 1 exclude 8-9\n" in running_config(sw)
