"""LLDP against a real peer: lldpd (Debian) in a test host's namespace behind
front port 3, with the switch's transmit flag for port 3 set through the
"LLDP" configuration item. lldpcli on the peer shows what the switch sends;
tshark dissects every LLDPDU the switch sent without a malformed entry, and
every LLDPDU from the first after boot on carries what the switch really
has: the configured TTL, its own management address, the port's own
abilities and the LLDP-MED capabilities of the TLVs sent."""

import os
import re
import struct
import subprocess
import tempfile

import pexpect

from conftest import binary_item_text, read_nvram, run, stop_processes, wait_until, write_nvram

FIRMWARE_VERSION = "Quelvarin KT4780VX/1.0.3/sdk-robo-5.4.4"
PORT = 3
SYSNAME = "lldp-lab-sw"
# Where the test writes an LLDPDU that lldpd sent, when asked (the unit
# tests' fixture tests/lldp/fixtures/lldpd_med.inc was made this way).
FIXTURE_OUT = os.environ.get("LLDP_FIXTURE_OUT")


def lldp_record(ports):
    """The "LLDP" item: on, msgTxInterval 5, hold 4, txDelay 1, reinitDelay 2,
    notification interval 5, fast start 3, then per port (flags, status,
    basic, 802.1, 802.3 and MED masks)."""
    rec = b"LLDP" + bytes([1]) + struct.pack("<HBHBHB", 5, 4, 1, 2, 5, 3)
    for p in range(1, 27):
        rec += bytes(ports.get(p, (0, 3, 0, 0, 0, 0)))
    return rec + bytes(18)


def configure_lldp(switch_factory, state_dir):
    """A first boot saves every item; then the stored settings get the
    system name and the "LLDP" item that sends on port 3 with every TLV."""
    write_nvram(state_dir, {"firmware_version": FIRMWARE_VERSION})
    assert switch_factory().stop() == 0
    nv = read_nvram(state_dir)
    nv["sysname"] = SYSNAME
    nv["LLDP"] = binary_item_text(1, lldp_record({PORT: (1, 3, 0x0F, 0x0F, 0x0F, 0x1F)}))
    write_nvram(state_dir, nv)
    return [int(x, 16) for x in re.split("[:-]", nv["et1macaddr"])]


def start_lldpd(host, extra=()):
    """lldpd on the host's one interface, with its control socket and log in
    a directory of its own; returns (directory, socket, log, process) once
    the daemon runs. lldpd starts paused and its own lldpcli resumes it; a
    configuration change is a read-modify-write of the whole configuration,
    so one sent before that resume wrote "paused" back and left the daemon
    deaf and mute for good. Hence the wait for the resume in its log."""
    directory = tempfile.mkdtemp(prefix="lldpd-")
    os.chmod(directory, 0o755)  # lldpcli talks to the socket without privileges
    sock = os.path.join(directory, "ctl.sock")
    log_path = os.path.join(directory, "log")
    log = open(log_path, "w")
    proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "lldpd", "-d", "-u", sock, "-I", host.host_if,
                             "-O", os.path.join(directory, "none.conf"), *extra],
                            stdout=log, stderr=subprocess.STDOUT)

    def resumed():
        with open(log_path, errors="replace") as f:
            return "should resume operations" in f.read()
    try:
        wait_until(resumed, what="lldpd resumed by its own lldpcli")
    except BaseException:
        stop_processes([proc], timeout=10)
        log.close()
        run(["rm", "-rf", directory], check=False)
        raise
    return directory, sock, log, proc


class Lldpd:
    """lldpd in the host's namespace with its own control socket."""

    def __init__(self, host, med_class=None):
        self.host = host
        self.dir, self.sock, self.log, self.proc = start_lldpd(host, ["-M", str(med_class)] if med_class else [])
        self.cli("configure", "lldp", "tx-interval", "1")
        if med_class:
            # A civic address of several elements and a voice policy.
            self.cli("configure", "med", "location", "address", "country", "BR", "city", "Lab City",
                     "street", "Test Street", "building", "7")
            self.cli("configure", "med", "policy", "application", "voice", "vlan", "100", "priority", "voice",
                     "dscp", "46")

    def cli(self, *args):
        return self.host.exec(["lldpcli", "-u", self.sock] + list(args), check=False).stdout

    def neighbors(self):
        return self.cli("show", "neighbors", "details")

    def stop(self):
        stop_processes([self.proc], timeout=10)
        self.log.close()
        run(["rm", "-rf", self.dir], check=False)


def mac_text(octets):
    return ":".join(f"{o:02x}" for o in octets)


def port_mac(mac, port):
    value = int.from_bytes(bytes(mac), "big") + port
    return list(value.to_bytes(6, "big"))


def start_capture(host, pcap):
    proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "tcpdump", "--immediate-mode", "-i", host.host_if, "-U", "-w", pcap,
                             "ether proto 0x88cc"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: os.path.exists(pcap), what="tcpdump's capture file")
    return proc


def stop_capture(proc):
    proc.terminate()
    proc.wait(timeout=10)


def pcap_frames(path):
    """The frames of a classic pcap file."""
    with open(path, "rb") as f:
        data = f.read()
    frames, pos = [], 24
    while pos + 16 <= len(data):
        incl = struct.unpack_from("<I", data, pos + 8)[0]
        if pos + 16 + incl > len(data):
            break  # still being written
        frames.append(data[pos + 16:pos + 16 + incl])
        pos += 16 + incl
    return frames


def run_lldp_lab(switch_factory, state_dir, hosts, tmp_path, med_class, check):
    h = hosts("lldp")
    mac = configure_lldp(switch_factory, state_dir)
    pcap = str(tmp_path / "wire.pcap")
    cap = start_capture(h, pcap)
    peer = Lldpd(h, med_class)
    try:
        switch_factory(ports=[(PORT, h.sw_if)])
        check(peer, mac)
        own = mac_text(port_mac(mac, PORT))
        wait_until(lambda: [f for f in pcap_frames(pcap) if mac_text(f[6:12]) == own], timeout=40,
                   what="the switch's LLDPDUs on the wire")
    finally:
        peer.stop()
        stop_capture(cap)
    return pcap, mac, h


def assert_shows(details, patterns):
    for pattern in patterns:
        assert re.search(pattern, details), (pattern, details)


def tlvs(frame):
    """(type, information) of each TLV of an LLDP frame, up to End."""
    out, at = [], 14
    while at + 2 <= len(frame):
        kind, length = frame[at] >> 1, ((frame[at] & 1) << 8) | frame[at + 1]
        out.append((kind, frame[at + 2:at + 2 + length]))
        if kind == 0:
            break
        at += 2 + length
    return out


# 1.3.6.1.4.1.2021.10.5 as BER contents octets.
SYSTEM_OID = bytes([0x2b, 6, 1, 4, 1, 0x8f, 0x65, 10, 5])


def assert_own_lldpdus_sound(pcap, mac):
    """Every LLDPDU the switch sent, from the first after boot on: the
    configured TTL (5 x 4), a management address that is the switch's own
    with a BER-encoded OID, and LLDP-MED capabilities naming exactly the
    LLDP-MED TLVs of that LLDPDU."""
    own = mac_text(port_mac(mac, PORT))
    frames = [f for f in pcap_frames(pcap) if mac_text(f[6:12]) == own]
    assert frames
    for f in frames:
        ts = tlvs(f)
        assert ts[2] == (3, b"\x00\x14"), f.hex()
        for kind, info in ts:
            if kind == 8:
                alen = info[0]
                assert info[1:1 + alen] == bytes([1, 10, 0, 0, 26]), info.hex()
                oid = info[1 + alen + 5 + 1:]
                assert info[1 + alen + 5] == len(oid) and oid == SYSTEM_OID, info.hex()
        med = {info[3]: info[4:] for kind, info in ts if kind == 127 and info[:3] == b"\x00\x12\xbb"}
        if med:
            sent = 0
            for subtype in med:
                sent |= 0x20 if subtype >= 5 else 1 << (subtype - 1)
            assert struct.unpack("!H", med[1][:2])[0] == sent, f.hex()


def assert_dissected_cleanly(pcap, source):
    out = run(["tshark", "-r", pcap, "-V", "-Y", f"lldp && eth.src == {source}"], check=False).stdout
    assert "Link Layer Discovery Protocol" in out
    assert "Malformed" not in out and "malformed" not in out, out
    assert "Expert Info (Error" not in out, out


def test_lldpd_sees_the_switch(switch_factory, state_dir, hosts, tmp_path):
    def check(peer, mac):
        details = wait_until(peer.neighbors, lambda t: "SysName" in t and "MFS" in t, timeout=40,
                             what="the switch as lldpd's neighbour")
        assert_shows(details, [
            rf"ChassisID:\s+mac {mac_text(mac)}",
            rf"PortID:\s+mac {mac_text(port_mac(mac, PORT))}",
            rf"SysName:\s+{SYSNAME}",
            r"SysDescr:\s+Quelvarin KT4780VX",
            r"PortDescr:\s+Quelvarin KT4780VX, Port #3",
            r"Capability:\s+Bridge, on",
            r"MgmtIP:\s+10\.0\.0\.26",
            r"MgmtIface:\s+3",
            r"TTL:\s+20",
            # IEEE 802.3: MAC/PHY, power via MDI, maximum frame size.
            r"PMD autoneg:\s+supported: yes, enabled: yes",
            # What the 100 Mb/s port advertises, and no Gigabit ability.
            r"Adv:\s+10Base-T, HD: yes, FD: yes",
            r"Adv:\s+100Base-TX, HD: yes, FD: yes",
            r"MAU oper type:\s+100BaseTXFD",
            r"MDI Power:\s+supported: no",
            r"MFS:\s+1522",
            # IEEE 802.1: PVID and the VLAN name.
            r"VLAN:\s+1, pvid: yes VLAN 1",
        ])
        assert "1000Base" not in details, details
        # No LLDP-MED TLVs without an LLDP-MED neighbour.
        assert "LLDP-MED" not in details, details

    pcap, mac, _ = run_lldp_lab(switch_factory, state_dir, hosts, tmp_path, None, check)
    assert_dissected_cleanly(pcap, mac_text(port_mac(mac, PORT)))
    assert_own_lldpdus_sound(pcap, mac)


def test_an_lldp_med_peer_gets_the_med_tlvs(switch_factory, state_dir, hosts, tmp_path):
    def check(peer, mac):
        details = wait_until(peer.neighbors, lambda t: "LLDP-MED" in t and "Inventory" in t, timeout=40,
                             what="the switch's LLDP-MED TLVs at lldpd")
        assert_shows(details, [
            r"Device Type:\s+Network Connectivity Device",
            r"Capability:\s+Capabilities, yes",
            r"Capability:\s+Location, yes",
            r"LLDP-MED Location Identification: Type: Civic address",
            r"Hardware Revision: HW Rev",
            r"Firmware Revision: 1\.0\.3",
            r"Serial Number: Serial No",
            r"Manufacturer: Broadcom",
            r"Model:\s+Quelvarin KT4780VX",
            r"Asset ID:\s+Asset ID",
            r"Capability:\s+Inventory, yes",
        ])
        # The switch sends no network policy and has no power via MDI.
        for absent in ("Capability:   Policy", "Capability:   MDI/PSE", "Capability:   MDI/PD"):
            assert absent not in details, details

    pcap, mac, h = run_lldp_lab(switch_factory, state_dir, hosts, tmp_path, 1, check)
    assert_dissected_cleanly(pcap, mac_text(port_mac(mac, PORT)))
    assert_own_lldpdus_sound(pcap, mac)
    if FIXTURE_OUT:
        own = {mac_text(port_mac(mac, PORT))}
        peer_frames = [f for f in pcap_frames(pcap) if mac_text(f[6:12]) not in own]
        os.makedirs(FIXTURE_OUT, exist_ok=True)
        # A C string of hex digits that the unit tests include.
        text = peer_frames[-1][14:].hex()
        with open(os.path.join(FIXTURE_OUT, "lldpd_med.inc"), "w") as f:
            f.write("// An LLDPDU that lldpd 1.0.16 sent with LLDP-MED on (written by tests/system/test_lldp.py).\n")
            f.write("".join(f'"{text[i:i + 64]}"\n' for i in range(0, len(text), 64)))


def test_a_port_in_220_vlans_does_not_flood_the_console(switch_factory, state_dir, hosts):
    """With port 3 in 220 VLANs most VLAN Name TLVs do not fit an LLDPDU, and
    each one left out is reported at every transmission (every 5 s). The
    console shows the report once and then a count of its repeats (the few
    other TLVs that no longer fit are reported between)."""
    h = hosts("lldp")
    configure_lldp(switch_factory, state_dir)
    # The port is joined to its wire once the VLANs are in place: the
    # reports start then, not while the commands are typed.
    sw = switch_factory()
    sw.login()
    sw.send_line("enable")
    sw.login(prompt="Switch# ")
    sw.command("configuration", prompt="Switch(Config)# ")
    for vid in range(2, 222):
        sw.command(f"vlan add number {vid}", prompt="Switch(Config)# ")
        sw.command(f"vlan port ports port-configure {vid} tagged {PORT}", prompt="Switch(Config)# ")
    assert sw.ctl(f"wire attach {PORT} {h.sw_if}")[0]
    # 40 s: eight transmissions and the end of at least one 30 s window.
    try:
        sw.console.expect("never printed", timeout=40)
    except pexpect.TIMEOUT:
        pass
    watched = sw.console.before.replace("\r\n", "\n").splitlines()
    vlan_name = [i for i, line in enumerate(watched) if line.endswith("Cannot Insert 802.1 VLAN name TLV")]
    counts = [int(m.group(1)) for line in watched for m in [re.search(r"last message repeated (\d+) times", line)] if m]
    # One line and one count per transmission at most (before: one line per
    # VLAN left out, some 200 per transmission).
    assert 1 <= len(vlan_name) <= 10, watched[-20:]
    assert len(watched) <= 100, watched[-20:]
    assert all(watched[i + 1].startswith("last message repeated ") for i in vlan_name[:-1]), watched[-20:]
    assert sum(counts) >= 100 * len(vlan_name[:-1]), counts
