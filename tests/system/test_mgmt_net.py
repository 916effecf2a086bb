"""The switch as a host on its own network, in lab mode: a test host behind
front port 1 reaches the management address through the switch chip, with a
static address, with a lease from a real DHCP server (dnsmasq) in the host's
namespace, and with the fall-back address when no server answers."""

import os
import re
import shutil
import subprocess
import tempfile

import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, ping, read_nvram, wait_ping, wait_until, write_nvram

HOST_DHCP_NET = "192.0.2.1/24"


def switch_mac(lab):
    """The MAC of the switch's management interface (from the board's
    factory block once the configuration is loaded)."""
    return lab.exec(["ip", "-br", "link", "show", "eth1"]).stdout.split()[2].lower()


def set_et1config(state_dir, text):
    """Stores the management interface's setting as the configuration store
    keeps the text item "et1config"."""
    v = read_nvram(state_dir)
    v["et1config"] = text
    v["et1config_ver"] = "1"
    write_nvram(state_dir, v)


def boot_with_et1config(lab_switch, host, text):
    """Boots once on the factory defaults, so that the store writes every
    item, then again with the interface item changed as an operator's save
    would leave it."""
    first = lab_switch([(1, host)])
    first.stop()
    set_et1config(first.state_dir, text)
    return lab_switch([(1, host)])


def switch_addresses(lab):
    out = lab.exec(["ip", "-4", "-o", "addr", "show", "dev", "eth1"]).stdout
    return re.findall(r"inet (\S+)/", out)


@pytest.fixture
def dnsmasq():
    assert shutil.which("dnsmasq"), "the dnsmasq-base package is missing (scripts/deps.sh test installs it)"
    work = tempfile.mkdtemp(prefix="dnsmasq-")
    procs = []

    def start(host, first, last, lease=600, extra=""):
        """extra: further configuration lines (options, a log file)."""
        conf = os.path.join(work, "dnsmasq.conf")
        leases = os.path.join(work, "leases")
        with open(conf, "w") as f:
            f.write(f"port=0\ninterface={host.host_if}\nbind-interfaces\n"
                    f"dhcp-range={first},{last},255.255.255.0,{lease}\n"
                    f"dhcp-option=3,{HOST_DHCP_NET.split('/')[0]}\n"
                    f"dhcp-leasefile={leases}\ndhcp-authoritative\n" + extra)
        p = subprocess.Popen(["ip", "netns", "exec", host.ns, "dnsmasq", "--keep-in-foreground",
                              f"--conf-file={conf}", "--pid-file="], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        procs.append(p)
        return leases

    yield start
    for p in procs:
        p.terminate()
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)


def lease_address(leases, mac, timeout=20):
    def lookup():
        if os.path.exists(leases):
            with open(leases) as f:
                for line in f:
                    words = line.split()
                    if len(words) >= 3 and words[1].lower() == mac:
                        return words[2]
        return None

    return wait_until(lookup, timeout=timeout, interval=0.2, what="dnsmasq lease for the switch")


def test_host_behind_port_pings_the_static_address(lab_switch, hosts):
    h = hosts("p1")
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    sw = lab_switch([(1, h)])
    assert switch_addresses(lab_switch.lab) == [FACTORY_ADDRESS]
    assert sw.ctl("rx start")[0]
    wait_ping(h, FACTORY_ADDRESS)
    assert ping(h, FACTORY_ADDRESS).returncode == 0
    # The host learnt the switch's own MAC for the address.
    mac = switch_mac(lab_switch.lab)
    assert mac in h.exec(["ip", "neigh", "show", FACTORY_ADDRESS]).stdout
    # The echo requests reached the CPU port tagged in VLAN 1, from port 1,
    # addressed to the switch's MAC.
    ok, frames = sw.ctl("rx show")
    assert ok
    echo = [f for f in frames if f.startswith("port 1 vlan 1 ") and
            f.split()[-1].startswith(mac.replace(":", "")) and f.split()[-1][24:32] == "81000001"
            and f.split()[-1][32:36] == "0800"]
    assert echo, frames


def test_dhcp_lease_from_a_server_behind_a_port(lab_switch, hosts, dnsmasq):
    h = hosts("dh")
    h.exec(["ip", "addr", "add", HOST_DHCP_NET, "dev", h.host_if])
    leases = dnsmasq(h, "192.0.2.100", "192.0.2.150")
    sw = boot_with_et1config(lab_switch, h, "auto")
    address = lease_address(leases, switch_mac(lab_switch.lab))
    wait_ping(h, address)
    assert address in switch_addresses(lab_switch.lab)
    routes = lab_switch.lab.exec(["ip", "-4", "route", "show", "default"]).stdout
    assert "via 192.0.2.1 dev eth1" in routes
    sw.wait_for(r"BOOTP\[eth1\]", timeout=5)


def test_silent_dhcp_falls_back_to_the_static_address(lab_switch, hosts):
    h = hosts("fb")
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    sw = boot_with_et1config(lab_switch, h, "auto")
    sw.wait_for("BOOTP/DHCP failed!", timeout=30)
    sw.wait_for(r"BOOTP/DHCP progress failed;\s+Fallback to STATIC Address!", timeout=5)
    wait_ping(h, FACTORY_ADDRESS)
    assert switch_addresses(lab_switch.lab) == [FACTORY_ADDRESS]
