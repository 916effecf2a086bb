"""Fixtures of the system tests: a real switchd with a temporary state
directory, its control socket, and network namespaces joined to front ports
by veth pairs."""

import os
import select
import random
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import uuid
import zlib

import pexpect
import ptyprocess
import pytest

SWITCHD = os.environ.get("SWITCHD", os.path.join(os.path.dirname(__file__), "../../build-test/switchd"))
BOOT_EVENT = "Inicializacao do sistema completada"
# The console line printed once the saved configuration is loaded, just
# before the start-up event. The event itself reaches the console only when
# the console log's mask ("conslogger") accepts INFO, which the factory
# default 0x3 does not.
BOOT_DONE = "Network interface status: "
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer",
                   "ThreadSanitizer", "AddressSanitizer:DEADLYSIGNAL")
RESET_EXIT_CODE = 3

try:
    from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
    PAGE_CHANGED = (NoSuchElementException, StaleElementReferenceException)
except ImportError:  # the tests without a browser run without selenium too
    PAGE_CHANGED = ()

# The console's login prompt after boot, and the login shell's prompt.
LOGIN_PROMPT = "Username: "
SHELL_PROMPT = "COMMAND> "
# Host-mode services listen on 127.0.0.1 at their standard port plus the
# switch's offset; these are the ones a free offset must leave free.
SERVICE_TCP_PORTS = (22, 23, 80, 443)
SERVICE_UDP_PORTS = (161,)
# The configuration store's console line when a boot finds a stored item it
# cannot use and loads that item's factory defaults.
FALLBACK = "Some of current saved settings in NVRAM are invalid. Loading factory defaults....."
# The management interface's factory address, and a test host's address on
# the same network.
FACTORY_ADDRESS = "10.0.0.26"
HOST_FACTORY_NET = "10.0.0.10/24"
NVRAM_MAGIC = b"NVRM"
# The prefix of the network namespaces the tests make.
NAMESPACE_PREFIX = os.environ.get("SYSTEST_PREFIX", "swt")


def _terminate_and_wait(self, force=False, _terminate=ptyprocess.PtyProcess.terminate):
    """A child killed at a pexpect close ends when the kernel gets to it,
    which on a busy machine may take longer than the library's 0.1 s (the
    close then fails): its end is awaited with a deadline instead."""
    if _terminate(self, force):
        return True
    if not force:
        return False
    deadline = time.time() + 30
    while self.isalive():
        if time.time() > deadline:
            return False
        time.sleep(0.05)
    return True


ptyprocess.PtyProcess.terminate = _terminate_and_wait


def _port_free(port, kind):
    s = socket.socket(socket.AF_INET, kind)
    if kind == socket.SOCK_STREAM:
        # The switch's listeners reuse addresses too: a port held only by
        # connections in TIME_WAIT (many clients of a web test) is free.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def _offset_range():
    """The offsets this process draws from: each worker of a parallel run
    (pytest-xdist) has a range of its own, so that two switches starting at
    the same moment in two workers cannot pick one port."""
    count = max(1, int(os.environ.get("PYTEST_XDIST_WORKER_COUNT", "1")))
    worker = os.environ.get("PYTEST_XDIST_WORKER", "gw0")[2:]
    index = int(worker) % count if worker.isdigit() else 0
    # Below the kernel's ephemeral range: the outgoing connections of every
    # process on the machine (a client flooding some server) take their local
    # ports there, and could hold most of it for a while.
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            ephemeral_low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        ephemeral_low = 32768
    top = max(ephemeral_low - 500, 20000)
    width = (top - 11000) // count
    low = 11000 + index * width
    return low, max(low + 1, low + width)


def free_service_offset():
    """A port offset whose service ports are all free on 127.0.0.1, so that
    switches started in parallel or one after another never meet on a port."""
    rng = random.Random()
    low, high = _offset_range()
    for _ in range(200):
        offset = rng.randrange(low, high)
        if all(_port_free(offset + p, socket.SOCK_STREAM) for p in SERVICE_TCP_PORTS) and \
                all(_port_free(offset + p, socket.SOCK_DGRAM) for p in SERVICE_UDP_PORTS):
            return offset
    raise RuntimeError("no free service port offset")


def tshark_ready(proc, timeout=120, says="Capture started."):
    """Returns once a tshark started with stderr=PIPE says it captures
    (tcpdump: says="listening on"), so that frames sent next are seen
    however slowly it started (a busy machine starts it in a minute or
    more); fails the test when it has not said so within timeout seconds,
    or ended. tshark says "Capturing on" as soon as it has started dumpcap,
    before dumpcap has opened the interface: frames sent then are lost. It
    says "Capture started." once dumpcap has the interface, its filter and
    its file. stderr is read unbuffered, so that a line already read into a
    buffer is never waited for again."""
    deadline = time.time() + timeout
    said = ""
    while time.time() < deadline:
        ready, _, _ = select.select([proc.stderr], [], [], max(0.0, deadline - time.time()))
        if not ready:
            break
        chunk = os.read(proc.stderr.fileno(), 4096)
        if not chunk:
            pytest.fail(f"the capture ended before it started (exit {proc.poll()}): {said[-500:]}")
        said += chunk.decode("latin-1")
        if says in said:
            return proc
    proc.kill()
    pytest.fail(f"the capture did not start within {timeout} s")


# A packet socket on one interface: "ready" once bound, then a line
# "DST SRC TYPE" (hex) per frame the interface receives (not those it sends);
# a line on its input ends it after it has read every frame already queued.
_LISTENER = r"""
import os, select, socket, sys
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.bind((sys.argv[1], 0))
print("ready", flush=True)
def take(block):
    s.setblocking(block)
    try:
        data, addr = s.recvfrom(65536)
    except BlockingIOError:
        return False
    if addr[2] != socket.PACKET_OUTGOING and len(data) >= 14:
        print(data[0:6].hex(":"), data[6:12].hex(":"), data[12:14].hex(), flush=True)
    return True
while True:
    r, _, _ = select.select([s, sys.stdin], [], [])
    if s in r:
        take(False)
    if sys.stdin in r:
        while take(False):
            pass
        print("end", flush=True)
        break
"""


class WireListener:
    """Frames a host receives on its wire, read as they come: a test waits
    for the frames it expects with a deadline, and stops the listener once
    the state it needs is reached (every frame the host had received by then
    is counted)."""

    def __init__(self, host, timeout=120):
        self.proc = subprocess.Popen(["ip", "netns", "exec", host.ns, "/usr/bin/python3", "-c", _LISTENER,
                                      host.host_if], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self._frames = []
        self._ended = False
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        line = self.proc.stdout.readline() if ready else ""
        if line.strip() != "ready":
            self.proc.kill()
            pytest.fail(f"the listener on {host.host_if} did not start within {timeout} s: {line!r}")
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self.proc.stdout:
            if line.strip() == "end":
                self._ended = True
                continue
            dst, src, kind = line.split()
            self._frames.append((dst, src, int(kind, 16)))

    def frames(self):
        """[(dst, src, ethertype)] received so far, lowercase MACs."""
        return list(self._frames)

    def wait(self, done, timeout=120, what="the awaited frames"):
        return wait_until(self.frames, done, timeout, 0.05, what)

    def stop(self, timeout=30):
        """Ends the listener; every frame received so far."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("stop\n")
                self.proc.stdin.flush()
            except OSError:
                pass
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._thread.join(timeout)
        return self.frames()


def wait_until(fetch, done=bool, timeout=10, interval=0.1, what="the awaited state"):
    """Calls fetch() until done() holds for what it returns, and returns
    that; fails the test with the last value after timeout seconds. A
    browser page that reloads meanwhile (an element gone stale, or not there
    yet) is one more try, not a failure."""
    deadline = time.time() + timeout
    while True:
        try:
            value = fetch()
        except PAGE_CHANGED as e:
            value = e
        else:
            if done(value):
                return value
        if time.time() > deadline:
            pytest.fail(f"{what} not seen after {timeout} s; last: {value!r}")
        time.sleep(interval)


# ---- a login shell on a pexpect session (the console or a Telnet client) ----

def login(session, user="admin", password="", prompt=SHELL_PROMPT, timeout=-1):
    """Answers a "Username:" login (the console's, or the one "enable" asks)
    and waits for the prompt that follows it."""
    session.expect_exact(LOGIN_PROMPT, timeout=timeout)
    session.send(user + "\r")
    session.expect_exact("Password: ", timeout=timeout)
    session.send(password + "\r")
    session.expect_exact(prompt, timeout=timeout)


def command(session, line, prompt=SHELL_PROMPT, timeout=-1):
    """Types a line at a shell and returns what it printed up to the next
    prompt (CR LF as LF, without the echo of the line)."""
    session.send(line + "\r")
    session.expect_exact(line + "\r\n", timeout=timeout)
    session.expect_exact(prompt, timeout=timeout)
    return session.before.replace("\r\n", "\n")


# ---- the NVRAM partition file: a header (magic, length, CRC-32 of the body)
# and NUL-terminated "name=value" variables -----------------------------------

def nvram_path(state_dir):
    return os.path.join(state_dir, "nvram.bin")


def parse_nvram(data):
    """The variables of an NVRAM image; fails on a damaged one."""
    magic, length, crc, _ = struct.unpack("<4sIII", data[:16])
    assert magic == NVRAM_MAGIC and length == len(data)
    body = data[16:]
    assert zlib.crc32(body) == crc
    out = {}
    for entry in body.split(b"\0"):
        if entry:
            name, _, value = entry.partition(b"=")
            out[name.decode("latin-1")] = value.decode("latin-1")
    return out


def read_nvram(state_dir):
    with open(nvram_path(state_dir), "rb") as f:
        return parse_nvram(f.read())


def nvram_image(variables):
    body = b"".join(f"{k}={v}".encode("latin-1") + b"\0" for k, v in sorted(variables.items())) + b"\0"
    return struct.pack("<4sIII", NVRAM_MAGIC, 16 + len(body), zlib.crc32(body), 0) + body


def write_nvram(state_dir, variables):
    with open(nvram_path(state_dir), "wb") as f:
        f.write(nvram_image(variables))


def binary_item_text(version, record):
    """A binary configuration item's NVRAM text: '#' and the 6-bit text of
    the version (u16) and the record, least significant bits first."""
    alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/"
    acc, bits, out = 0, 0, "#"
    for byte in struct.pack("<H", version) + record:
        acc |= byte << bits
        bits += 8
        while bits >= 6:
            out += alphabet[acc & 0x3F]
            acc >>= 6
            bits -= 6
    if bits:
        out += alphabet[(acc | (0x3F << bits)) & 0x3F]
    return out


class Switch:
    """One switchd process driven through its console (a pty) and its
    control socket."""

    def __init__(self, state_dir, ports=(), extra_args=(), boot=True, timeout=60, env=None, default_offset=False,
                 netns=None):
        """default_offset: no --service-port-offset, the switch's own default
        (port_offset is None then). netns: the process runs in that network
        namespace (host mode there; --netns is lab mode)."""
        self.state_dir = state_dir
        # The control socket and the captured stderr live beside the state
        # directory, not in it: the switch owns what is inside.
        self.work_dir = tempfile.mkdtemp(prefix="switchd-work-")
        self.ctl_path = os.path.join(self.work_dir, "ctl.sock")
        self.stderr_path = os.path.join(self.work_dir, "stderr.log")
        args = ["--state", state_dir, "--control", self.ctl_path, "--no-reboot"]
        for port, ifname in ports:
            args += ["--port", f"{port}={ifname}"]
        extra_args = list(extra_args)
        if "--service-port-offset" in extra_args:
            self.port_offset = int(extra_args[extra_args.index("--service-port-offset") + 1])
        elif default_offset:
            self.port_offset = None
        else:
            self.port_offset = free_service_offset()
            extra_args += ["--service-port-offset", str(self.port_offset)]
        # Telnet's port in host mode (lab mode listens on 23 in its namespace).
        self.telnet_port = 23 + (self.port_offset or 0)
        args += extra_args
        open(self.stderr_path, "ab").close()
        base = dict(os.environ)
        base.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1")
        base.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
        # The console as the tests read it: the firmware's own Latin-1 bytes,
        # whatever the locale of the terminal the tests run from.
        base["LC_ALL"] = "C"
        env = dict(base, **(env or {}))
        # stderr goes to a file so that sanitizer reports can be checked.
        prefix = ["ip", "netns", "exec", netns] if netns else []
        self.console = pexpect.spawn(
            "/bin/sh", ["-c", 'exec "$@" 2>>"$SWITCHD_STDERR"', "sh", *prefix, SWITCHD] + args,
            env=dict(env, SWITCHD_STDERR=self.stderr_path),
            encoding="latin-1", timeout=timeout, dimensions=(50, 200))
        if boot:
            self.wait_for(BOOT_DONE, timeout)

    def wait_for(self, pattern, timeout=30):
        """Waits for a regular expression on the console; returns the match."""
        self.console.expect(pattern, timeout=timeout)
        return self.console.match

    def send_line(self, line):
        self.console.send(line + "\r")

    def login(self, user="admin", password="", prompt=SHELL_PROMPT, timeout=30):
        """Logs in at the console's login prompt (or the one "enable" and
        "logout" ask) and waits for the prompt that follows."""
        login(self.console, user, password, prompt, timeout)

    def command(self, line, prompt=SHELL_PROMPT, timeout=30):
        return command(self.console, line, prompt, timeout)

    def privileged_again(self, user="admin", password="", prompt="Switch# ", timeout=30):
        """Brings the console back to "enable"'s prompt after a long wait: the
        session's idle time-out ends "enable" (the shell's prompt shows) and
        then the login, however fast the machine ran what the test waited
        for. Logs in again as far as needed."""
        # What the console printed while nobody read it (a time-out's lines
        # and prompts) is dropped: the answer to an empty line tells where
        # the console stands.
        try:
            while True:
                self.console.read_nonblocking(65536, timeout=0.5)
        except pexpect.TIMEOUT:
            pass
        self.send_line("")
        at = self.console.expect_exact([prompt, SHELL_PROMPT, LOGIN_PROMPT], timeout=timeout)
        if at == 2:
            self.send_line(user)
            self.console.expect_exact("Password: ", timeout=timeout)
            self.send_line(password)
            self.console.expect_exact(SHELL_PROMPT, timeout=timeout)
        if at != 0:
            self.send_line("enable")
            self.login(user, password, prompt, timeout)

    def ctl(self, command, timeout=10):
        """Runs one control-socket command; returns (ok, lines)."""
        deadline = time.time() + timeout
        while True:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.ctl_path)
                break
            except OSError:
                s.close()
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        with s:
            s.settimeout(timeout)
            s.sendall(command.encode() + b"\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                lines = data.decode("latin-1").splitlines()
                if lines and data.endswith(b"\n") and (lines[-1] == "ok" or lines[-1].startswith("err")):
                    return lines[-1] == "ok", lines[:-1]
        lines = data.decode("latin-1").splitlines()
        return bool(lines) and lines[-1] == "ok", lines[:-1]

    def exit_code(self, timeout=30):
        self.console.expect(pexpect.EOF, timeout=timeout)
        self.console.close()
        return self.console.exitstatus if self.console.exitstatus is not None else -self.console.signalstatus

    def stop(self):
        if self.console.isalive():
            self.console.kill(signal.SIGTERM)
            try:
                self.console.expect(pexpect.EOF, timeout=20)
            except pexpect.TIMEOUT:
                self.console.kill(signal.SIGKILL)
        self.console.close(force=True)
        return self.console.exitstatus

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("latin-1")

    def sanitizer_report(self):
        text = self.stderr_text()
        for mark in SANITIZER_MARKS:
            if mark in text:
                return text
        return None

    def cleanup(self):
        subprocess.run(["rm", "-rf", self.work_dir], check=False)


@pytest.fixture
def state_dir():
    d = tempfile.mkdtemp(prefix="switchd-state-")
    yield d
    subprocess.run(["rm", "-rf", d], check=False)


class SmallStateDir:
    """A state directory on a small file system of its own, filled up while
    the switch runs: every NVRAM commit then fails, and freed again."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="switchd-small-")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", self.path], check=True)

    def fill(self):
        subprocess.run(["dd", "if=/dev/zero", f"of={self.path}/fill", "bs=4k"], capture_output=True)

    def free(self):
        subprocess.run(["rm", "-f", f"{self.path}/fill"], check=True)

    def destroy(self):
        subprocess.run(["umount", "-l", self.path], check=False)
        subprocess.run(["rm", "-rf", self.path], check=False)


@pytest.fixture
def small_state_dir():
    d = SmallStateDir()
    try:
        yield d
    finally:
        d.destroy()


@pytest.fixture
def switch_factory(state_dir):
    """Starts switches on the test's state directory; stops them all at the
    end and fails the test on any sanitizer report."""
    started = []

    def start(**kwargs):
        sw = Switch(kwargs.pop("state", state_dir), **kwargs)
        started.append(sw)
        return sw

    yield start
    reports = []
    for sw in started:
        sw.stop()
        rep = sw.sanitizer_report()
        if rep:
            reports.append(rep)
        sw.cleanup()
    assert not reports, "sanitizer report:\n" + "\n".join(reports)


def run(cmd, check=True, **kw):
    return subprocess.run(cmd, check=check, capture_output=True, text=True, **kw)


def stop_processes(procs, timeout=5):
    """Ends helper processes: asked first, killed if they do not go in time."""
    for p in procs:
        p.terminate()
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class Host:
    """A test host: a network namespace with one end of a veth pair; the
    other end stays in the test's namespace for the switch to use."""

    # The namespaces' name prefix (the soak harness has its own); a second
    # run on the same machine takes another.
    PREFIX = NAMESPACE_PREFIX

    def __init__(self, tag):
        uid = uuid.uuid4().hex[:6]
        self.ns = f"{self.PREFIX}-{tag}-{uid}"
        self.sw_if = f"s{tag[:3]}{uid}"     # the switch's end
        self.host_if = f"h{tag[:3]}{uid}"   # the host's end, inside the namespace
        run(["ip", "netns", "add", self.ns])
        run(["ip", "link", "add", self.sw_if, "type", "veth", "peer", "name", self.host_if])
        run(["ip", "link", "set", self.host_if, "netns", self.ns])
        run(["ip", "link", "set", self.sw_if, "up"])
        self.exec(["ip", "link", "set", "lo", "up"])
        self.exec(["ip", "link", "set", self.host_if, "up"])
        # No IPv6 chatter on the test wire.
        self.exec(["sysctl", "-q", "-w", f"net.ipv6.conf.{self.host_if}.disable_ipv6=1"], check=False)
        run(["sysctl", "-q", "-w", f"net.ipv6.conf.{self.sw_if}.disable_ipv6=1"], check=False)

    def exec(self, cmd, check=True, **kw):
        return run(["ip", "netns", "exec", self.ns] + cmd, check=check, **kw)

    def _scapy_command(self, script):
        prog = "from scapy.all import *\nconf.verb = 0\nIFACE = %r\n%s" % (self.host_if, script)
        return ["ip", "netns", "exec", self.ns, "/usr/bin/python3", "-c", prog]

    def scapy(self, script, timeout=120):
        """Runs a scapy script inside the namespace; IFACE names the host's
        end of the wire. The time-out bounds a hang: on a busy machine
        Python and scapy alone take tens of seconds to start."""
        return run(self._scapy_command(script), timeout=timeout)

    def scapy_start(self, script, stdin=None):
        """Starts a scapy script inside the namespace and returns at once;
        its output is a text pipe (and its input one with stdin=PIPE)."""
        return subprocess.Popen(self._scapy_command(script), stdin=stdin, stdout=subprocess.PIPE,
                                text=True)

    def destroy(self):
        run(["ip", "link", "del", self.sw_if], check=False)
        run(["ip", "netns", "del", self.ns], check=False)


def ping(host, address, count=2):
    return host.exec(["ping", "-c", str(count), "-W", "1", "-i", "0.3", address], check=False)


def wait_ping(host, address, timeout=15):
    wait_until(lambda: ping(host, address, count=1), lambda r: r.returncode == 0, timeout, 0.3,
               f"an answer from {address}")


@pytest.fixture
def hosts():
    made = []

    def make(tag="h"):
        h = Host(tag)
        made.append(h)
        return h

    yield make
    for h in made:
        h.destroy()


@pytest.fixture(scope="session")
def flood_sender(tmp_path_factory):
    """A fast raw flood sender (flood_sender.c), built with the machine's C
    compiler: flood_sender IFNAME DST-MAC SIZE SECONDS [FRAMES-PER-SECOND]."""
    cc = shutil.which("gcc")
    assert cc, "gcc is missing (scripts/deps.sh test installs it)"
    binary = str(tmp_path_factory.mktemp("flood") / "flood_sender")
    run([cc, "-O2", "-Wall", "-Wextra", "-o", binary,
         os.path.join(os.path.dirname(os.path.abspath(__file__)), "flood_sender.c")])
    return binary


class LabNet:
    """Lab mode wiring: the switch's own network namespace. The switch ends
    of the test hosts' veth pairs are moved into it, so that the switch
    (started with --netns) opens its wires there; its management interface
    "eth1" is a TAP in the same namespace."""

    PREFIX = NAMESPACE_PREFIX

    def __init__(self):
        self.ns = f"{self.PREFIX}-sw-{uuid.uuid4().hex[:6]}"
        run(["ip", "netns", "add", self.ns])
        self.exec(["ip", "link", "set", "lo", "up"])

    def exec(self, cmd, check=True, **kw):
        return run(["ip", "netns", "exec", self.ns] + cmd, check=check, **kw)

    def plug(self, host):
        run(["ip", "link", "set", host.sw_if, "netns", self.ns])
        self.exec(["ip", "link", "set", host.sw_if, "up"])
        self.exec(["sysctl", "-q", "-w", f"net.ipv6.conf.{host.sw_if}.disable_ipv6=1"], check=False)
        # The switch's wires read raw frames: the host must send finished
        # checksums and no oversized segments.
        host.exec(["ethtool", "-K", host.host_if, "tx", "off", "tso", "off", "gso", "off"], check=False)

    def destroy(self):
        run(["ip", "netns", "del", self.ns], check=False)


@pytest.fixture
def lab_switch(switch_factory, hosts):
    """Starts switches in lab mode: lab_switch([(port, host), ...], **kw).
    The namespace is lab_switch.lab; everything goes at the end."""
    lab = LabNet()
    started = []

    def start(wiring, **kwargs):
        for _, h in wiring:
            if h.sw_if not in lab.exec(["ip", "-o", "link", "show"]).stdout:
                lab.plug(h)
        extra = list(kwargs.pop("extra_args", ())) + ["--netns", lab.ns]
        sw = switch_factory(ports=[(p, h.sw_if) for p, h in wiring], extra_args=extra, **kwargs)
        started.append(sw)
        return sw

    start.lab = lab
    yield start
    for sw in started:
        sw.stop()
    lab.destroy()


class Ovs:
    """Open vSwitch's database server and switch daemon of their own (the
    database, sockets, pid files and logs in a temporary directory), run
    inside a namespace, so that bridges made with vsctl ("datapath_type=
    netdev": the userspace datapath) use that namespace's interfaces."""

    def __init__(self, ns):
        self.ns = ns
        self.dir = tempfile.mkdtemp(prefix="swt-ovs-")
        self.env = {"OVS_RUNDIR": self.dir, "OVS_DBDIR": self.dir, "OVS_LOGDIR": self.dir,
                    "OVS_PKGDATADIR": "/usr/share/openvswitch", "OVS_SYSCONFDIR": self.dir}
        db = os.path.join(self.dir, "conf.db")
        self.db = "unix:" + os.path.join(self.dir, "db.sock")
        run(["ovsdb-tool", "create", db, "/usr/share/openvswitch/vswitch.ovsschema"])
        self._exec(["ovsdb-server", db, "--remote=p" + self.db, "--pidfile=" + self._pid("ovsdb"),
                    "--unixctl=" + os.path.join(self.dir, "ovsdb.ctl"), "--detach",
                    "--log-file=" + os.path.join(self.dir, "ovsdb.log")])
        self.vsctl("--no-wait", "init")
        self._exec(["ovs-vswitchd", self.db, "--pidfile=" + self._pid("vswitchd"),
                    "--unixctl=" + os.path.join(self.dir, "vswitchd.ctl"), "--detach",
                    "--log-file=" + os.path.join(self.dir, "vswitchd.log")])

    def _pid(self, name):
        return os.path.join(self.dir, name + ".pid")

    def _exec(self, cmd):
        return subprocess.run(["ip", "netns", "exec", self.ns, "env"] + [f"{k}={v}" for k, v in self.env.items()]
                              + cmd, check=True, capture_output=True, text=True, timeout=60)

    def vsctl(self, *args):
        return self._exec(["ovs-vsctl", "--db=" + self.db, "--timeout=30"] + list(args))

    def appctl(self, *args):
        return self._exec(["ovs-appctl", "--target=" + os.path.join(self.dir, "vswitchd.ctl")] + list(args))

    def stop(self):
        """Ends the two daemons it started (by their pid files) and removes
        the directory."""
        for name in ("vswitchd", "ovsdb"):
            try:
                with open(self._pid(name)) as f:
                    pid = int(f.read().strip())
            except (OSError, ValueError):
                continue
            try:
                os.kill(pid, 15)
                for _ in range(50):
                    os.kill(pid, 0)
                    time.sleep(0.1)
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


def pytest_configure(config):
    config.addinivalue_line("markers", "long: takes minutes on a small machine; starts before the others")
    config.addinivalue_line("markers", "solo: measures how fast the switch forwards or answers, which needs the "
                            "machine's CPU: run.sh runs these alone, after the others")


@pytest.hookimpl(trylast=True)
def pytest_collection_modifyitems(config, items):
    """The long tests start first, each on a worker of its own: one long test
    started last would hold the run's end alone, and so would several run one
    after another on one worker. A parallel run first hands each worker a
    chunk of the list in order (a quarter of its share, at least two), so a
    long test leads each chunk. Runs after the marker selection, which sets
    the list's length."""
    long_ = [item for item in items if item.get_closest_marker("long")]
    rest = [item for item in items if not item.get_closest_marker("long")]
    workers = int(os.environ.get("PYTEST_XDIST_WORKER_COUNT", "1"))
    chunk = max(len(items) // workers // 4, 2)
    order = []
    while long_ and rest and workers > 1 and len(order) < workers * chunk:
        order.append(long_.pop(0))
        order.extend(rest[:chunk - 1])
        del rest[:chunk - 1]
    items[:] = order + long_ + rest
