"""The soak's lab: switchd in lab mode in a namespace of its own, with its
peers in namespaces behind its front ports. Built from the system tests'
helpers (tests/system), which it imports."""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import types
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_TESTS = os.path.normpath(os.path.join(HERE, "../../tests/system"))
sys.path.insert(0, SYSTEM_TESTS)

import pexpect  # noqa: E402
import pytest  # noqa: E402

import conftest  # noqa: E402
from conftest import (FACTORY_ADDRESS, HOST_FACTORY_NET, Host, LabNet, Ovs, Switch, binary_item_text,  # noqa: E402
                      read_nvram, run, stop_processes, write_nvram)
from test_lacp import negotiated  # noqa: F401
from test_dot1x import SECRET, dot1x_record, freeradius, supplicant  # noqa: E402
from test_lldp import Lldpd, lldp_record  # noqa: E402
from test_snmp_agent import COMMUNITY  # noqa: E402
from test_trunk_proto import OvsBond, offloads_off  # noqa: E402
from test_web_login import Browser  # noqa: E402

# Namespace and link names begin with it; another prefix lets two soaks
# share a machine.
PREFIX = os.environ.get("SOAK_PREFIX", "soak")[:4]
MGMT = HOST_FACTORY_NET.split("/")[0]       # the management station behind port 1
TACACS_KEY = "soak-tac-key"
TACACS_PORT = 4949
RADIUS_USER, RADIUS_PASSWORD = "alice", "wonderland"
CONFIG = "Switch(Config)# "
PRIV = "Switch# "
# Where each peer sits (front port labels).
PORT_MGMT, PORT_JUNK = 1, 2
PORTS_RSTP = (3, 4)
PORTS_LAG = (5, 6)
PORT_TCP = 7
PORT_LLDP = 8
PORT_DOT1X = 9
PORTS_MEMBERS = (10, 11)
PORT_SENDER = 12
PORTS_UDP = (13, 14)        # VLAN 20, untagged
VLAN_UDP = 20
GROUP = "239.7.7.7"
BOND_NET, TCP_NET = "198.51.100.2/24", "198.51.100.1/24"
IGMP_NET = "192.0.2.%d/24"
UDP_NET = "203.0.113.%d/24"
SETUP_LINES = [
    "snmp functionality enable",
    "snmp group add grw version 2 access rw",
    "snmp user add mgr group grw version 2",
    f"snmp community add {COMMUNITY} group grw mgmt-ip {MGMT}",
    "spanning-tree forceversion 8021w",
    f"link-aggregation addport lag 1 port {PORTS_LAG[0]}-{PORTS_LAG[1]}",
    f"vlan add number {VLAN_UDP}",
    f"vlan port ports port-configure {VLAN_UDP} untagged {PORTS_UDP[0]}-{PORTS_UDP[1]}",
    f"vlan port ports pvid {VLAN_UDP} {PORTS_UDP[0]}-{PORTS_UDP[1]}",
    f"vlan port ports port-configure 1 exclude {PORTS_UDP[0]}-{PORTS_UDP[1]}",
    "set igmp query-interval 10",
    "set igmp enable",
    "set igmp-querier enable",
    f"spanning-tree port edge enable ports {PORT_MGMT},{PORT_JUNK},{PORT_TCP}-{PORTS_UDP[1]}",
    f"tacplus add server {MGMT} priority 1 key {TACACS_KEY} port {TACACS_PORT} timeout 3",
    "auth-type authlocalandtacplus",
]


class SoakHost(Host):
    PREFIX = PREFIX


class SoakLabNet(LabNet):
    PREFIX = PREFIX


def from_fixture(fixture, stack):
    """The value of one of the system tests' generator fixtures, its
    teardown pushed on the exit stack."""
    gen = fixture.__pytest_wrapped__.obj()
    value = next(gen)
    stack.callback(lambda: next(gen, None))
    return value


def second_wire(host, tag):
    """A second veth pair into an existing host namespace."""
    uid = uuid.uuid4().hex[:6]
    w = types.SimpleNamespace(sw_if=f"s{tag[:3]}{uid}", host_if=f"h{tag[:3]}{uid}", ns=host.ns, exec=host.exec)
    run(["ip", "link", "add", w.sw_if, "type", "veth", "peer", "name", w.host_if])
    run(["ip", "link", "set", w.host_if, "netns", host.ns])
    run(["ip", "link", "set", w.sw_if, "up"])
    host.exec(["ip", "link", "set", w.host_if, "up"])
    host.exec(["sysctl", "-q", "-w", f"net.ipv6.conf.{w.host_if}.disable_ipv6=1"], check=False)
    return w


def cli_exchange(session, line, prompt, timeout=30):
    """Types a line and returns its output up to the prompt, paging through
    "--- More" and "Press <space>" screens."""
    session.send(line + "\r")
    session.expect_exact(line + "\r\n", timeout=timeout)
    out = ""
    while True:
        i = session.expect_exact([prompt, "--- More <space>--- or (q)uit", "--- Press <space> to continue"],
                                 timeout=timeout)
        out += session.before
        if i == 0:
            return out.replace("\r\n", "\n")
        session.send(" ")


class TacacsProcess:
    """tacacs_server.py in the management namespace on a fixed port, so
    that it can be stopped and started again at the address the switch
    has."""

    def __init__(self, host):
        self.host = host
        self.proc = None

    def start(self):
        script = ("import sys; sys.path.insert(0, %r)\n"
                  "from tacacs_server import TacacsServer\n"
                  "s = TacacsServer(%r, 'admin', '', address=%r, port=%d)\n"
                  "print('ready', flush=True)\n"
                  "sys.stdin.read()\n" % (SYSTEM_TESTS, TACACS_KEY, MGMT, TACACS_PORT))
        for _ in range(50):
            self.proc = subprocess.Popen(["ip", "netns", "exec", self.host.ns, "/usr/bin/python3", "-c", script],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         text=True)
            if self.proc.stdout.readline().strip() == "ready":
                return
            self.proc.wait()
            time.sleep(0.2)
        raise RuntimeError("the TACACS+ server does not start")

    def stop(self):
        if self.proc:
            stop_processes([self.proc])
            self.proc = None


class Lab:
    """Every namespace, peer and the switch; close() removes them all."""

    def __init__(self, switchd, log):
        conftest.SWITCHD = switchd
        self.log = log
        self.stack = contextlib.ExitStack()
        self.work = tempfile.mkdtemp(prefix="soak-")
        self.stack.callback(shutil.rmtree, self.work, True)
        self.state_dir = os.path.join(self.work, "state")
        os.mkdir(self.state_dir)
        self.sw = None
        self.net = SoakLabNet()
        self.stack.callback(self.net.destroy)
        try:
            self._build()
        except BaseException:
            self.close()
            raise

    def host(self, tag, cidr=None):
        h = SoakHost(tag)
        self.stack.callback(h.destroy)
        if cidr:
            h.exec(["ip", "addr", "add", cidr, "dev", h.host_if])
        return h

    def _build(self):
        self.mgmt = self.host("mg", HOST_FACTORY_NET)
        self.junk = self.host("jk", "10.0.0.11/24")
        # Open vSwitch's userspace RSTP bridge across two ports: a loop the
        # switch must break.
        self.rstp = self.host("rs")
        self.rstp2 = second_wire(self.rstp, "rs")
        self.rstp_ovs = Ovs(self.rstp.ns)
        self.stack.callback(self.rstp_ovs.stop)
        self.rstp_ovs.vsctl("add-br", "br0", "--", "set", "bridge", "br0", "datapath_type=netdev",
                            "rstp_enable=true", "other_config:rstp-priority=4096", "other_config:rstp-max-age=6",
                            "other_config:rstp-forward-delay=4")
        self.rstp_ovs.vsctl("add-port", "br0", self.rstp.host_if, "--", "add-port", "br0", self.rstp2.host_if)
        # An LACP bond of Open vSwitch on two more.
        self.bond = self.host("bd")
        self.bond2 = second_wire(self.bond, "bd")
        for ifname in (self.bond.host_if, self.bond2.host_if):
            offloads_off(self.bond, ifname)
            self.bond.exec(["sysctl", "-q", "-w", f"net.ipv4.conf.{ifname}.arp_ignore=8"])
        self.bond_ovs = OvsBond(self.bond.ns, [self.bond.host_if, self.bond2.host_if], BOND_NET)
        self.stack.callback(self.bond_ovs.stop)
        self.bond_ovs.vsctl("set", "port", "bond0", "lacp=active", "other_config:lacp-time=fast")
        self.tcp = self.host("tc", TCP_NET)
        self.lldp_host = self.host("ld")
        self.supp_host = self.host("dx", "192.0.2.50/24")
        self.members = [self.host(f"g{i}", IGMP_NET % (10 + i)) for i in range(len(PORTS_MEMBERS))]
        self.sender = self.host("gs", IGMP_NET % 1)
        self.udp = [self.host(f"u{i}", UDP_NET % (1 + i)) for i in range(len(PORTS_UDP))]
        self.wiring = ([(PORT_MGMT, self.mgmt), (PORT_JUNK, self.junk), (PORTS_RSTP[0], self.rstp),
                        (PORTS_RSTP[1], self.rstp2), (PORTS_LAG[0], self.bond), (PORTS_LAG[1], self.bond2),
                        (PORT_TCP, self.tcp), (PORT_LLDP, self.lldp_host), (PORT_DOT1X, self.supp_host),
                        (PORT_SENDER, self.sender)]
                       + list(zip(PORTS_MEMBERS, self.members)) + list(zip(PORTS_UDP, self.udp)))
        for _, h in self.wiring:
            self.net.plug(h)

        # The first boot writes every item; LLDP on every port and 802.1X's
        # server go into the stored settings as an operator's save leaves them.
        sw = self.start_switch()
        self.stop_switch()
        nv = read_nvram(self.state_dir)
        nv["LLDP"] = binary_item_text(1, lldp_record({p: (1, 3, 0x0F, 0x0F, 0x0F, 0x1F) for p in range(1, 27)}))
        nv["8021xconf"] = binary_item_text(1, dot1x_record(1, MGMT, 1812, SECRET, [PORT_DOT1X]))
        write_nvram(self.state_dir, nv)

        # Peers.
        self.radius_start = from_fixture(freeradius, self.stack)
        self.radius_proc = None
        self.start_radius()
        self.tacacs = TacacsProcess(self.mgmt)
        self.stack.callback(self.tacacs.stop)
        self.tacacs.start()
        self.tftp_root = os.path.join(self.work, "tftp")
        os.mkdir(self.tftp_root)
        os.chmod(self.tftp_root, 0o777)
        tftpd = subprocess.Popen(["ip", "netns", "exec", self.mgmt.ns, "in.tftpd", "-4", "-L", "-u", "root", "-c",
                                  "-p", "-s", self.tftp_root, "-a", f"{MGMT}:69"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.stack.callback(stop_processes, [tftpd])
        self.lldpd = None
        self.start_lldpd()
        self.stack.callback(self.stop_lldpd)
        supplicant_class = from_fixture(supplicant, self.stack)
        self.supplicant = supplicant_class(self.supp_host, RADIUS_USER, RADIUS_PASSWORD)

        sw = self.start_switch()
        sw.login()
        sw.send_line("enable")
        sw.login(prompt=PRIV)
        cli_exchange(sw.console, "configuration", CONFIG)
        for line in SETUP_LINES:
            out = cli_exchange(sw.console, line, CONFIG)
            if out.strip() and "save" not in out:
                self.log(f"setup: {line!r} said {out.strip()!r}")
        cli_exchange(sw.console, "exit", PRIV)
        cli_exchange(sw.console, "save", PRIV)

    def _radius_cells(self):
        """The freeradius fixture's own variables: its work directory and
        the processes it started."""
        return dict(zip(self.radius_start.__code__.co_freevars,
                        (c.cell_contents for c in self.radius_start.__closure__)))

    def start_radius(self):
        # The fixture copies its configuration afresh on each start.
        shutil.rmtree(os.path.join(self._radius_cells()["work"], "raddb"), ignore_errors=True)
        self.radius_start(self.mgmt, {RADIUS_USER: RADIUS_PASSWORD})

    def stop_radius(self):
        """Stops the freeradius processes the fixture started (its teardown
        ends them again, harmlessly)."""
        stop_processes([p for p in self._radius_cells()["procs"] if p.poll() is None])

    def start_lldpd(self):
        self.lldpd = Lldpd(self.lldp_host)

    def stop_lldpd(self, kill=False):
        if self.lldpd:
            if kill:
                self.lldpd.proc.kill()
            self.lldpd.stop()
            self.lldpd = None

    def start_switch(self):
        self.sw = Switch(self.state_dir, ports=[(p, h.sw_if) for p, h in self.wiring],
                         extra_args=["--netns", self.net.ns], timeout=120)
        return self.sw

    def stop_switch(self):
        if self.sw:
            self.sw.stop()

    def lab_exec(self, cmd, check=True):
        return self.net.exec(cmd, check=check)

    def link(self, ifname, up):
        self.net.exec(["ip", "link", "set", ifname, "up" if up else "down"], check=False)

    def close(self):
        if self.sw:
            self.sw.stop()
        self.stack.close()

