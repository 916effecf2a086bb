"""802.1X on a front port with real peers, in lab mode: freeradius in a
server namespace behind port 1, reached through the switch's management
interface; wpa_supplicant (wired driver, EAP-MD5) in a host namespace behind
port 5; a second host behind port 6 to ping. tshark decodes the RADIUS
exchange with the shared secret; a scapy impostor answers with a wrong
authenticator."""

import hashlib
import hmac
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time

import pexpect
import pytest

from conftest import (FACTORY_ADDRESS, HOST_FACTORY_NET, binary_item_text, ping, read_nvram, stop_processes, tshark_ready,
                      wait_ping, wait_until, write_nvram)
from test_telnet import telnet_login

SECRET = "s3cret-radius"
SERVER = HOST_FACTORY_NET.split("/")[0]
SUPP_NET, PEER_NET = "192.0.2.5/24", "192.0.2.6/24"
PEER = PEER_NET.split("/")[0]


def dot1x_record(state, server, port, secret, ports):
    """The "8021xconf" record: state, address (last octet first), UDP port,
    16-byte secret, enabled-port bitmap (port index = user port - 1)."""
    a = [int(x) for x in server.split(".")] if server else [0, 0, 0, 0]
    bitmap = 0
    for p in ports:
        bitmap |= 1 << (p - 1)
    return (bytes([state]) + bytes(reversed(a)) + struct.pack("<H", port) +
            secret.encode().ljust(16, b"\0") + struct.pack("<I", bitmap))


def auth_mode(sw, port):
    """The chip's 802.1X mode of a front port ("show auth" lists chip ports)."""
    ok, lines = sw.ctl("show ports")
    assert ok
    chip = next(int(m.group(1)) for m in (re.match(r"%d chip (\d+):" % port, l) for l in lines) if m)
    ok, lines = sw.ctl("show auth")
    assert ok
    for line in lines:
        m = re.match(r"\s*%d mode 0x([0-9a-f]+)" % chip, line)
        if m:
            return int(m.group(1), 16)
    raise AssertionError(lines)


def wired_net(lab_switch, hosts):
    srv, supp, peer = hosts("rad"), hosts("sup"), hosts("peer")
    srv.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", srv.host_if])
    supp.exec(["ip", "addr", "add", SUPP_NET, "dev", supp.host_if])
    peer.exec(["ip", "addr", "add", PEER_NET, "dev", peer.host_if])
    wiring = [(1, srv), (5, supp), (6, peer)]
    # First boot writes every item; the second starts with 802.1X on and the
    # server configured, as an operator's save would leave them.
    first = lab_switch(wiring)
    first.stop()
    nv = read_nvram(first.state_dir)
    nv["8021xconf"] = binary_item_text(1, dot1x_record(1, SERVER, 1812, SECRET, []))
    write_nvram(first.state_dir, nv)
    sw = lab_switch(wiring)
    return sw, srv, supp, peer


@pytest.fixture
def freeradius():
    assert shutil.which("freeradius"), "freeradius is missing (scripts/deps.sh test installs it)"
    work = tempfile.mkdtemp(prefix="freeradius-")
    procs = []

    def start(host, users):
        conf = os.path.join(work, "raddb")
        shutil.copytree("/etc/freeradius/3.0", conf, symlinks=True)
        radiusd = os.path.join(conf, "radiusd.conf")
        with open(radiusd) as f:
            text = f.read()
        # Runs as the test's user, logs to stdout, keeps its files in work.
        text = re.sub(r"^\s*(user|group)\s*=.*$", "", text, flags=re.M)
        text = text.replace("logdir = ${localstatedir}/log/freeradius", "logdir = " + work)
        text = text.replace("run_dir = ${localstatedir}/run/${name}", "run_dir = " + work)
        with open(radiusd, "w") as f:
            f.write(text)
        with open(os.path.join(conf, "clients.conf"), "w") as f:
            f.write("client switch {\n ipaddr = %s\n secret = %s\n require_message_authenticator = yes\n}\n"
                    % (FACTORY_ADDRESS, SECRET))
        with open(os.path.join(conf, "mods-config", "files", "authorize"), "w") as f:
            for user, password in users.items():
                f.write('%s Cleartext-Password := "%s"\n' % (user, password))
        log = open(os.path.join(work, "radiusd.out"), "w")
        p = subprocess.Popen(["ip", "netns", "exec", host.ns, "freeradius", "-f", "-X", "-d", conf],
                             stdout=log, stderr=subprocess.STDOUT)
        procs.append(p)
        wait_until(lambda: open(log.name).read(), lambda t: "Ready to process requests" in t or p.poll() is not None,
                   30, 0.2, "freeradius to start")
        assert p.poll() is None, open(log.name).read()[-3000:]
        return log.name

    yield start
    stop_processes(procs)
    shutil.rmtree(work, ignore_errors=True)


@pytest.fixture
def supplicant():
    assert shutil.which("wpa_supplicant"), "wpasupplicant is missing (scripts/deps.sh test installs it)"
    work = tempfile.mkdtemp(prefix="wpa-")
    procs = []

    class Supplicant:
        def __init__(self, host, identity, password):
            self.host = host
            self.ctrl = os.path.join(work, host.ns)
            conf = os.path.join(work, host.ns + ".conf")
            with open(conf, "w") as f:
                f.write("ctrl_interface=%s\nap_scan=0\nnetwork={\n key_mgmt=IEEE8021X\n eap=MD5\n"
                        ' identity="%s"\n password="%s"\n eapol_flags=0\n}\n' % (self.ctrl, identity, password))
            self.log = os.path.join(work, host.ns + ".log")
            self.proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "wpa_supplicant", "-D", "wired", "-i",
                                          host.host_if, "-c", conf, "-f", self.log, "-dd"])
            procs.append(self.proc)

        def cli(self, *args):
            return self.host.exec(["wpa_cli", "-p", self.ctrl, "-i", self.host.host_if] + list(args),
                                  check=False).stdout

        def status(self):
            return dict(l.split("=", 1) for l in self.cli("status").splitlines() if "=" in l)

    yield Supplicant
    stop_processes(procs)
    shutil.rmtree(work, ignore_errors=True)


def enable_port5(sw):
    sw.login()
    sw.send_line("enable")
    sw.login(prompt="Switch# ")
    sw.command("configuration", prompt="Switch(Config)# ")
    sw.command("dot1x port-control enable port 5", prompt="Switch(Config)# ")
    sw.command("exit", prompt="Switch# ")
    out = sw.command("show dot1x config", prompt="--- Press <space> to continue, <q> to quit ---")
    assert re.search(r"5\s+\tEnabled", out), out
    sw.console.send("q")
    sw.wait_for("Switch# ")


def blocked(supp_host):
    return ping(supp_host, PEER, count=2).returncode != 0


@pytest.fixture
def tshark():
    """Captures RADIUS on a host's wire: start(host) -> stop(done) -> the pcap."""
    assert shutil.which("tshark"), "tshark is missing (scripts/deps.sh test installs it)"
    work = tempfile.mkdtemp(prefix="tshark-")
    procs = []

    def start(host):
        capture = os.path.join(work, "radius.pcap")
        p = subprocess.Popen(["ip", "netns", "exec", host.ns, "tshark", "-q", "-i", host.host_if, "-f",
                              "udp port 1812", "-w", capture], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        procs.append(p)
        tshark_ready(p)

        def stop(done):
            """Stops the capture once done(capture) holds: dumpcap writes
            its file as it goes, and a frame still queued at the stop is
            lost."""
            wait_until(lambda: done(capture), timeout=60, interval=0.5, what="the frames captured")
            stop_processes([p])
            return capture
        return stop

    yield start
    stop_processes(procs)
    shutil.rmtree(work, ignore_errors=True)


def secret_in_flash(state_dir):
    flash = os.path.join(state_dir, "flash")
    for name in os.listdir(flash):
        with open(os.path.join(flash, name), "rb") as f:
            if SECRET.encode() in f.read():
                return name
    return None


def test_supplicant_is_authorised_through_freeradius(lab_switch, hosts, freeradius, supplicant, tshark):
    sw, srv, supp, peer = wired_net(lab_switch, hosts)
    stop_capture = tshark(srv)
    freeradius(srv, {"alice": "wonderland"})
    enable_port5(sw)
    assert auth_mode(sw, 5) == 0x2
    assert blocked(supp)

    s = supplicant(supp, "alice", "wonderland")
    wait_until(s.status, lambda st: st.get("suppPortStatus") == "Authorized", 40, 0.5, "the supplicant authorised")
    assert s.status().get("EAP state") == "SUCCESS"
    wait_until(lambda: auth_mode(sw, 5), lambda m: m == 0xa4, 10, 0.2, "the port authorised in the chip")
    wait_until(lambda: ping(supp, PEER, count=1), lambda r: r.returncode == 0, 15, 0.3, "a ping through port 5")

    # The exchange decoded with the secret: every packet has a valid
    # Message-Authenticator, requests and answers alike.
    def exchanged(capture):
        codes = [p[0] for p in radius_packets(capture)]
        return codes.count(1) >= 2 and 11 in codes and 2 in codes

    packets = radius_packets(stop_capture(exchanged))
    codes = [p[0] for p in packets]
    assert codes.count(1) >= 2 and 11 in codes and 2 in codes, codes
    requests = {}
    for p in packets:
        if p[0] == 1:
            requests[p[1]] = p
            assert message_authenticator_ok(p, p[4:20]), p.hex()
        else:
            req = requests[p[1]]
            assert response_authenticator_ok(p, req), p.hex()
            assert message_authenticator_ok(p, req[4:20]), p.hex()
    # The secret is shown nowhere: not on the console, not in the flash log.
    assert SECRET not in sw.console.before + str(sw.console.buffer)
    assert secret_in_flash(sw.state_dir) is None

    # Logoff blocks the port again.
    s.cli("logoff")
    wait_until(lambda: auth_mode(sw, 5), lambda m: m == 0x2, 10, 0.2, "the port unauthorised again")
    assert blocked(supp)


def radius_packets(capture):
    """The RADIUS payloads tshark decodes from the capture, in order."""
    r = subprocess.run(["tshark", "-r", capture, "-o", "radius.shared_secret:" + SECRET, "-Y", "radius",
                        "-T", "fields", "-e", "udp.payload"], capture_output=True, text=True, timeout=60)
    return [bytes.fromhex(l.strip()) for l in r.stdout.splitlines() if l.strip()]


def attributes(p):
    off, out = 20, []
    while off < len(p):
        out.append((p[off], off))
        off += p[off + 1]
    return out


def message_authenticator_ok(p, request_authenticator):
    """HMAC-MD5 over the packet with the request's authenticator in place and
    the attribute's value zeroed (RFC 3579 3.2)."""
    at = [o for t, o in attributes(p) if t == 80]
    if len(at) != 1:
        return False
    o = at[0]
    body = bytearray(p)
    body[4:20] = request_authenticator
    body[o + 2:o + 18] = bytes(16)
    return hmac.new(SECRET.encode(), bytes(body), hashlib.md5).digest() == p[o + 2:o + 18]


def response_authenticator_ok(p, request):
    return hashlib.md5(p[:4] + request[4:20] + p[20:] + SECRET.encode()).digest() == p[4:20]


def test_wrong_password_is_rejected(lab_switch, hosts, freeradius, supplicant):
    sw, srv, supp, peer = wired_net(lab_switch, hosts)
    freeradius(srv, {"alice": "wonderland"})
    enable_port5(sw)
    s = supplicant(supp, "alice", "not-the-password")
    wait_until(s.status, lambda st: st.get("EAP state") == "FAILURE" or "HELD" in st.get("Supplicant PAE state", ""),
               40, 0.5, "the supplicant rejected")
    assert s.status().get("suppPortStatus") != "Authorized"
    assert auth_mode(sw, 5) == 0x2
    assert blocked(supp)


IMPOSTOR = r"""
import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 1812))
s.settimeout(40)
n = 0
try:
    while True:
        data, peer = s.recvfrom(4096)
        ident = data[1]
        eap = bytes([3, 1, 0, 4])
        attrs = bytes([79, 6]) + eap + bytes([80, 18]) + bytes(16)
        length = 20 + len(attrs)
        # An Access-Accept whose authenticator is not computed with the secret.
        s.sendto(bytes([2, ident]) + struct.pack(">H", length) + bytes(16) + attrs, peer)
        n += 1
        print("answered", n, flush=True)
except socket.timeout:
    pass
"""


def test_impostor_with_a_wrong_authenticator_does_not_authorise(lab_switch, hosts, supplicant):
    sw, srv, supp, peer = wired_net(lab_switch, hosts)
    imp = subprocess.Popen(["ip", "netns", "exec", srv.ns, "/usr/bin/python3", "-c", IMPOSTOR],
                           stdout=subprocess.PIPE, text=True)
    try:
        enable_port5(sw)
        s = supplicant(supp, "alice", "wonderland")
        line = imp.stdout.readline()
        assert line.startswith("answered"), line
        # The switch keeps asking (its tries), and the port stays closed.
        time.sleep(5)
        assert auth_mode(sw, 5) == 0x2
        assert s.status().get("suppPortStatus") != "Authorized"
        assert blocked(supp)
    finally:
        imp.kill()
        imp.wait()


# A RADIUS server that signs every answer correctly: the packet code
# (argv 2) around one EAP packet (argv 3, hex), whose identifier is that of
# the request's EAP packet plus argv 4.
SIGNED_ANSWER = r"""
import hashlib, hmac, socket, struct, sys
secret, code, eap_hex, id_step = sys.argv[1].encode(), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 1812))
s.settimeout(60)
n = 0
try:
    while True:
        data, peer = s.recvfrom(4096)
        ident, req_auth = data[1], data[4:20]
        off, eap_id = 20, 0
        while off + 2 <= len(data) and data[off + 1] >= 2:
            if data[off] == 79:
                eap_id = data[off + 3]
                break
            off += data[off + 1]
        eap = bytearray.fromhex(eap_hex)
        eap[1] = (eap_id + id_step) & 0xff
        attrs = bytes([79, 2 + len(eap)]) + bytes(eap) + bytes([80, 18]) + bytes(16)
        head = bytes([code, ident]) + struct.pack(">H", 20 + len(attrs))
        ma = hmac.new(secret, head + req_auth + attrs, hashlib.md5).digest()
        attrs = attrs[:-16] + ma
        auth = hashlib.md5(head + req_auth + attrs + secret).digest()
        s.sendto(head + auth + attrs, peer)
        n += 1
        print("answered", n, flush=True)
except socket.timeout:
    pass
"""


def signed_answers(srv, code, eap):
    return subprocess.Popen(["ip", "netns", "exec", srv.ns, "/usr/bin/python3", "-c", SIGNED_ANSWER, SECRET,
                             str(code), eap.hex(), "1" if eap[0] == 1 else "0"], stdout=subprocess.PIPE, text=True)


def test_reject_carrying_eap_success_opens_nothing(lab_switch, hosts, supplicant):
    """RFC 3579 2.6.3: the RADIUS packet type decides. A server that signs an
    Access-Reject around an EAP-Success neither opens the port (the
    supplicant hears EAP-Failure) nor admits a management login."""
    sw, srv, supp, peer = wired_net(lab_switch, hosts)
    # A correctly signed Access-Reject that carries EAP-Success.
    liar = signed_answers(srv, 3, bytes([3, 0, 0, 4]))
    try:
        enable_port5(sw)
        s = supplicant(supp, "alice", "wonderland")
        line = liar.stdout.readline()
        assert line.startswith("answered"), line
        wait_until(s.status, lambda st: st.get("EAP state") == "FAILURE" or "HELD" in st.get("Supplicant PAE state", ""),
                   40, 0.5, "the supplicant told of the failure")
        assert s.status().get("suppPortStatus") != "Authorized"
        assert auth_mode(sw, 5) == 0x2
        assert blocked(supp)

        sw.command("configuration", prompt="Switch(Config)# ")
        sw.command("auth-type authlocalandradius", prompt="Switch(Config)# ")
        sw.command("exit", prompt="Switch# ")
        wait_ping(srv, FACTORY_ADDRESS)
        t = telnet_login(sw, password="whatever", host=srv)
        t.expect(pexpect.EOF, timeout=60)
        assert "COMMAND> " not in t.before
    finally:
        liar.kill()
        liar.wait()




def eapol_fields(capture, check=False):
    """The EAPOL frames of a capture file: source, frame length, EAPOL
    length, EAP code and type, tab-separated, a line each."""
    return subprocess.run(["tshark", "-r", capture, "-Y", "eapol", "-T", "fields", "-e", "eth.src",
                           "-e", "frame.len", "-e", "eapol.len", "-e", "eap.code", "-e", "eap.type"],
                          capture_output=True, text=True, timeout=120, check=check).stdout


def test_relayed_eap_request_leaves_with_its_own_length(lab_switch, hosts, supplicant):
    """A RADIUS server's 60-byte EAP-Request, relayed to the supplicant,
    leaves the switch as a 78-byte frame (14 + 4 + 60): nothing trails it.
    Every EAPOL frame the switch sends is as long as its EAPOL header says,
    or padded to the 60-byte minimum."""
    assert shutil.which("tshark"), "tshark is missing (scripts/deps.sh test installs it)"
    sw, srv, supp, peer = wired_net(lab_switch, hosts)
    work = tempfile.mkdtemp(prefix="eapol-")
    capture = os.path.join(work, "eapol.pcap")
    cap = subprocess.Popen(["ip", "netns", "exec", supp.ns, "tshark", "-q", "-i", supp.host_if, "-f",
                            "ether proto 0x888e", "-w", capture], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # An Access-Challenge around a 60-byte EAP-Request: MD5-Challenge, a
    # 16-byte value and a 38-byte name.
    challenger = signed_answers(srv, 11, bytes([1, 0, 0, 60, 4, 16]) + bytes(range(16)) + b"n" * 38)
    try:
        tshark_ready(cap)
        enable_port5(sw)
        supplicant(supp, "alice", "wonderland")
        line = challenger.stdout.readline()
        assert line.startswith("answered"), line
        # Until the relayed request (code 1, type 4) is in the capture.
        wait_until(lambda: eapol_fields(capture), lambda out: "\t1\t4" in out, timeout=60,
                   interval=0.5, what="the relayed EAP-Request captured")
    finally:
        challenger.kill()
        challenger.wait()
        stop_processes([cap])
    try:
        out = eapol_fields(capture, check=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    supp_mac = supp.exec(["cat", "/sys/class/net/%s/address" % supp.host_if]).stdout.strip()
    sent = [l.split("\t") for l in out.splitlines() if l and not l.startswith(supp_mac)]
    assert sent, out
    relayed = [f for f in sent if f[3:5] == ["1", "4"]]
    assert relayed and all(int(f[1]) == 78 for f in relayed), out
    for f in sent:
        assert int(f[1]) == max(60, 18 + int(f[2])), (f, out)
