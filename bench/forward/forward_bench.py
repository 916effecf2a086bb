#!/usr/bin/python3
"""Forwarding figures: TCP throughput (iperf3) and the rate of small UDP
frames between two hosts (network namespaces with veth pairs) through two
ports of switchd in lab mode, and, on the very same veth set-up in the same
run, through a Linux bridge and an Open vSwitch userspace (netdev) bridge.
Prints the figures and switchd's ratios to the two others; never a pass or
fail. Needs root, iperf3 and openvswitch-switch (scripts/deps.sh test).

  SWITCHD=build/switchd bench/forward/forward_bench.py
  SECONDS_PER_RUN=5 (each measurement), FRAME_PAYLOAD=18 (UDP payload bytes:
  64-byte frames on the wire)"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

import pexpect

SWITCHD = os.environ.get("SWITCHD") or (sys.argv[1] if len(sys.argv) > 1 else "build/switchd")
RUN_SECONDS = int(os.environ.get("SECONDS_PER_RUN", "5"))
PAYLOAD = int(os.environ.get("FRAME_PAYLOAD", "18"))
BOOT_DONE = "Network interface status: "
ADDR_A, ADDR_B = "198.51.100.1", "198.51.100.2"


def run(cmd, check=True, **kw):
    return subprocess.run(cmd, check=check, capture_output=True, text=True, **kw)


class Setup:
    """Host namespaces A and B, each with a veth pair whose other end lives
    in the middle namespace, where the forwarder under test runs."""

    def __init__(self):
        tag = uuid.uuid4().hex[:6]
        self.mid = f"fwb-m-{tag}"
        self.ns = {"a": f"fwb-a-{tag}", "b": f"fwb-b-{tag}"}
        self.sw_if = {"a": f"fa{tag}", "b": f"fb{tag}"}
        run(["ip", "netns", "add", self.mid])
        self.mid_exec(["ip", "link", "set", "lo", "up"])
        for side, addr in (("a", ADDR_A), ("b", ADDR_B)):
            ns, sw = self.ns[side], self.sw_if[side]
            host = f"h{side}{tag}"
            run(["ip", "netns", "add", ns])
            run(["ip", "link", "add", sw, "type", "veth", "peer", "name", host])
            run(["ip", "link", "set", host, "netns", ns])
            run(["ip", "link", "set", sw, "netns", self.mid])
            self.mid_exec(["ip", "link", "set", sw, "up"])
            self.host_exec(side, ["ip", "link", "set", "lo", "up"])
            self.host_exec(side, ["ip", "addr", "add", addr + "/24", "dev", host])
            self.host_exec(side, ["ip", "link", "set", host, "up"])
            for ns_cmd, ifname in ((lambda c, s=side, **kw: self.host_exec(s, c, **kw), host), (self.mid_exec, sw)):
                ns_cmd(["sysctl", "-q", "-w", f"net.ipv6.conf.{ifname}.disable_ipv6=1"], check=False)
                # The switch chip takes frames no larger than a real one: the
                # same offloads are off for every forwarder.
                ns_cmd(["ethtool", "-K", ifname, "tx", "off", "tso", "off", "gso", "off"], check=False)

    def mid_exec(self, cmd, check=True, **kw):
        return run(["ip", "netns", "exec", self.mid] + cmd, check=check, **kw)

    def host_exec(self, side, cmd, check=True, **kw):
        return run(["ip", "netns", "exec", self.ns[side]] + cmd, check=check, **kw)

    def destroy(self):
        for ns in list(self.ns.values()) + [self.mid]:
            run(["ip", "netns", "del", ns], check=False)


def wait_reach(setup, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if setup.host_exec("a", ["ping", "-c", "1", "-W", "1", ADDR_B], check=False).returncode == 0:
            return True
    return False


def iperf(setup, args):
    server = subprocess.Popen(["ip", "netns", "exec", setup.ns["b"], "iperf3", "-s", "-1", "-B", ADDR_B],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        out = setup.host_exec("a", ["iperf3", "-c", ADDR_B, "-t", str(RUN_SECONDS), "-J"] + args,
                              check=False, timeout=RUN_SECONDS + 30).stdout
        return json.loads(out) if out else {}
    finally:
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def measure(setup):
    tcp = iperf(setup, [])
    tcp_bps = tcp.get("end", {}).get("sum_received", {}).get("bits_per_second", 0.0)
    udp = iperf(setup, ["-u", "-b", "0", "-l", str(PAYLOAD)])
    s = udp.get("end", {}).get("sum", {})
    secs = s.get("seconds", 0.0) or 1.0
    pps = max(0, s.get("packets", 0) - s.get("lost_packets", 0)) / secs
    return tcp_bps, pps


def with_switchd(setup):
    state = tempfile.mkdtemp(prefix="fwb-state-")
    args = ["--state", state, "--no-reboot", "--netns", setup.mid,
            "--port", f"1={setup.sw_if['a']}", "--port", f"2={setup.sw_if['b']}"]
    sw = pexpect.spawn(SWITCHD, args, encoding="latin-1", timeout=120)
    try:
        sw.expect_exact(BOOT_DONE)
        if not wait_reach(setup):
            return None
        return measure(setup)
    finally:
        sw.kill(15)
        sw.close(force=True)
        shutil.rmtree(state, ignore_errors=True)


def with_bridge(setup):
    setup.mid_exec(["ip", "link", "add", "fwbr0", "type", "bridge"])
    try:
        for sw in setup.sw_if.values():
            setup.mid_exec(["ip", "link", "set", sw, "master", "fwbr0"])
        setup.mid_exec(["ip", "link", "set", "fwbr0", "up"])
        if not wait_reach(setup):
            return None
        return measure(setup)
    finally:
        setup.mid_exec(["ip", "link", "del", "fwbr0"], check=False)


def with_ovs(setup):
    work = tempfile.mkdtemp(prefix="fwb-ovs-")
    env = ["env", f"OVS_RUNDIR={work}", f"OVS_LOGDIR={work}", f"OVS_DBDIR={work}"]
    db = f"unix:{work}/db.sock"
    try:
        run(["ovsdb-tool", "create", f"{work}/conf.db", "/usr/share/openvswitch/vswitch.ovsschema"])
        setup.mid_exec(env + ["ovsdb-server", f"{work}/conf.db", f"--remote=punix:{work}/db.sock",
                              f"--unixctl={work}/ovsdb.ctl", f"--pidfile={work}/ovsdb.pid", "--detach",
                              f"--log-file={work}/ovsdb.log"])
        setup.mid_exec(env + ["ovs-vsctl", f"--db={db}", "--no-wait", "init"])
        setup.mid_exec(env + ["ovs-vswitchd", db, f"--unixctl={work}/vswitchd.ctl",
                              f"--pidfile={work}/vswitchd.pid", "--detach", f"--log-file={work}/vswitchd.log"])
        vsctl = env + ["ovs-vsctl", f"--db={db}", "--timeout=20"]
        setup.mid_exec(vsctl + ["add-br", "fwbr1", "--", "set", "bridge", "fwbr1", "datapath_type=netdev"])
        for sw in setup.sw_if.values():
            setup.mid_exec(vsctl + ["add-port", "fwbr1", sw])
        if not wait_reach(setup):
            return None
        return measure(setup)
    finally:
        for pid_file in ("vswitchd.pid", "ovsdb.pid"):
            try:
                with open(os.path.join(work, pid_file)) as f:
                    os.kill(int(f.read().strip()), 15)
            except (OSError, ValueError):
                pass
        time.sleep(0.5)
        shutil.rmtree(work, ignore_errors=True)


def main():
    for tool in ("iperf3", "ovs-vswitchd", "ovsdb-server", "ethtool"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: scripts/deps.sh test installs it")
    setup = Setup()
    try:
        results = {}
        for name, fn in (("switchd", with_switchd), ("linux bridge", with_bridge), ("ovs netdev", with_ovs)):
            results[name] = fn(setup)
        print(f"forwarding between two ports, {RUN_SECONDS} s per figure, {PAYLOAD + 46}-byte UDP frames")
        print(f"{'forwarder':<14} {'TCP Mbit/s':>12} {'small frames/s':>16}")
        for name, r in results.items():
            if r is None:
                print(f"{name:<14} {'no path':>12}")
            else:
                print(f"{name:<14} {r[0] / 1e6:>12.1f} {r[1]:>16.0f}")
        sd = results.get("switchd")
        for name in ("linux bridge", "ovs netdev"):
            other = results.get(name)
            if sd and other and other[0] and other[1]:
                print(f"switchd / {name}: TCP {sd[0] / other[0]:.2f}, small frames {sd[1] / other[1]:.2f}")
    finally:
        setup.destroy()


if __name__ == "__main__":
    main()
