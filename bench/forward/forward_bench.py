#!/usr/bin/python3
"""Forwarding figures: TCP throughput (iperf3, one stream and four streams)
and the rate of small UDP frames between two hosts (network namespaces with
veth pairs) through two ports of switchd in lab mode, and, on the very same
veth set-up in the same run, through a Linux bridge and an Open vSwitch
userspace (netdev) bridge. Prints the figures and switchd's ratios to the
two others; never a pass or fail. Needs root, iperf3, openvswitch-switch
(scripts/deps.sh test) and taskset (util-linux).

Each round starts every forwarder in turn, in an order rotated from round
to round, so that a slow spell of a shared machine does not always fall on
the same one, once in each placement of the processes, since the verdict on
small frames can turn on it:
- pinned: the forwarder's daemon (switchd, or ovs-vswitchd and its
  database) runs on cores of its own (FORWARDER_CPUS) and the hosts' iperf3
  processes on the others (HOST_CPUS): the senders on the first half of
  those, their servers on the second half, so a sender never takes turns
  with the server it sends to, nor with the forwarder. (The Linux bridge
  forwards in the kernel's softirq context, on the core of the sending
  process: it has no core apart.)
- unpinned: every process where the kernel's scheduler puts it.
Each placement has its own table and ratios. Small frames come
from several iperf3 senders at once; their offered rate (what the senders
say they sent) is printed beside the forwarded rate (what the forwarder
sent out towards the receiving host, its interface's counter, since the
receiving iperf3 servers drop frames of their own when they fall behind),
so a forwarder that is held back by its senders shows: its forwarded rate
is then about the offered one. The CPU time of a forwarder's daemon
(utime + stime of switchd or ovs-vswitchd, read from /proc) over a
measurement gives the cores it used per Gbit/s of TCP and per million
small frames per second; the Linux bridge has none (softirq time is
charged to no process). The load average before, during (each round) and
after tells how quiet the machine was.

  SWITCHD=build-rel/switchd bench/forward/forward_bench.py
  SECONDS_PER_RUN=5 (each measurement), ROUNDS=3, SENDERS=4 (parallel
  small-frame senders), FRAME_PAYLOAD=18 (UDP payload bytes: 64-byte
  frames on the wire), TCP_STREAMS=4 (the parallel TCP figure),
  FORWARDER_CPUS (default: the first half of the cores, at least one),
  HOST_CPUS (default: the other cores), PLACEMENTS (default
  "pinned,unpinned")"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

import pexpect

SWITCHD = os.environ.get("SWITCHD") or (sys.argv[1] if len(sys.argv) > 1 else "build/switchd")
RUN_SECONDS = int(os.environ.get("SECONDS_PER_RUN", "5"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))
SENDERS = int(os.environ.get("SENDERS", "4"))
PAYLOAD = int(os.environ.get("FRAME_PAYLOAD", "18"))
TCP_STREAMS = int(os.environ.get("TCP_STREAMS", "4"))
PLACEMENTS = [p for p in os.environ.get("PLACEMENTS", "pinned,unpinned").split(",") if p]


def cpu_list(text):
    """The cores of a list such as "0-3,6"."""
    cores = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cores += range(int(lo), int(hi or lo) + 1)
    return cores


def default_cpus():
    cores = sorted(os.sched_getaffinity(0))
    half = max(1, len(cores) // 2)
    return cores[:half], cores[half:] or cores


FORWARDER_CPUS, HOST_CPUS = default_cpus()
if os.environ.get("FORWARDER_CPUS"):
    FORWARDER_CPUS = cpu_list(os.environ["FORWARDER_CPUS"])
if os.environ.get("HOST_CPUS"):
    HOST_CPUS = cpu_list(os.environ["HOST_CPUS"])
# Senders and servers on cores apart (one core for both when there is one).
SENDER_CPUS = HOST_CPUS[:max(1, len(HOST_CPUS) // 2)]
SERVER_CPUS = HOST_CPUS[len(SENDER_CPUS):] or SENDER_CPUS
# The placement of the measurement under way: "pinned" or "unpinned".
placement = {"now": "pinned"}


def pinned(cores, cmd):
    """cmd run on the given cores only, or anywhere while unpinned."""
    if placement["now"] == "unpinned":
        return cmd
    return ["taskset", "-c", ",".join(str(c) for c in cores)] + cmd


def loadavg():
    return " ".join(f"{v:.1f}" for v in os.getloadavg())
BOOT_DONE = "Network interface status: "
ADDR_A, ADDR_B = "198.51.100.1", "198.51.100.2"
IPERF_PORT = 5201
CLK_TCK = os.sysconf("SC_CLK_TCK")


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

    def host_popen(self, side, cmd):
        return subprocess.Popen(["ip", "netns", "exec", self.ns[side]] + cmd,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def destroy(self):
        for ns in list(self.ns.values()) + [self.mid]:
            run(["ip", "netns", "del", ns], check=False)


def wait_reach(setup, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if setup.host_exec("a", ["ping", "-c", "1", "-W", "1", ADDR_B], check=False).returncode == 0:
            return True
    return False


def cpu_seconds(pids):
    """utime + stime of the processes (all their threads), in seconds."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / CLK_TCK


def forwarded(setup):
    """Frames the forwarder has sent towards B so far (the counter of its
    interface in the middle namespace)."""
    out = setup.mid_exec(["cat", f"/sys/class/net/{setup.sw_if['b']}/statistics/tx_packets"], check=False)
    try:
        return int(out.stdout.strip())
    except ValueError:
        return 0


def iperf(setup, args, clients_n, window=None):
    """Runs `clients_n` iperf3 clients at once from A, each to a server of
    its own on B; pinned, client i runs on a sender core and its server on a
    server core; returns the clients' JSON reports. window, a list, receives
    the frames forwarded towards B while the clients ran and the seconds
    they ran."""
    servers = [setup.host_popen("b", pinned([SERVER_CPUS[i % len(SERVER_CPUS)]],
                                            ["iperf3", "-s", "-1", "-B", ADDR_B, "-p", str(IPERF_PORT + i)]))
               for i in range(clients_n)]
    try:
        time.sleep(0.5)
        frames0, t0 = forwarded(setup), time.time()
        clients = [setup.host_popen("a", pinned([SENDER_CPUS[i % len(SENDER_CPUS)]], ["iperf3", "-c", ADDR_B, "-p", str(IPERF_PORT + i),
                                                               "-t", str(RUN_SECONDS), "-J"] + args))
                   for i in range(clients_n)]
        reports = []
        for c in clients:
            try:
                out, _ = c.communicate(timeout=RUN_SECONDS + 30)
            except subprocess.TimeoutExpired:
                c.kill()
                out, _ = c.communicate()
            try:
                reports.append(json.loads(out) if out else {})
            except json.JSONDecodeError:
                reports.append({})
        if window is not None:
            window[:] = [forwarded(setup) - frames0, time.time() - t0]
        return reports
    finally:
        for s in servers:
            try:
                s.wait(timeout=10)
            except subprocess.TimeoutExpired:
                s.kill()
                s.wait()


def tcp_run(setup, pids, streams):
    """TCP bits/s received with that many parallel streams (one client), and
    the daemons' cores over it."""
    cpu0, t0 = cpu_seconds(pids), time.time()
    report = iperf(setup, ["-P", str(streams)] if streams > 1 else [], 1)[0]
    cores = (cpu_seconds(pids) - cpu0) / (time.time() - t0)
    return report.get("end", {}).get("sum_received", {}).get("bits_per_second", 0.0), cores


def sent_packets(report):
    end = report.get("end", {})
    return end.get("sum_sent", end.get("sum", {})).get("packets", 0)


def measure(setup, pids):
    """TCP bits/s with one and with TCP_STREAMS streams, small frames/s
    offered and forwarded, and the cores the daemons used per Gbit/s of TCP
    (one stream) and per million small frames/s (None without pids)."""
    tcp1, tcp1_cores = tcp_run(setup, pids, 1)
    tcp_n, _ = tcp_run(setup, pids, TCP_STREAMS)
    cpu0, t0 = cpu_seconds(pids), time.time()
    window = []
    reports = iperf(setup, ["-u", "-b", "0", "-l", str(PAYLOAD)], SENDERS, window)
    udp_cores = (cpu_seconds(pids) - cpu0) / (time.time() - t0)
    # What the forwarder passed on, not what the receiving iperf3 servers
    # kept up with: on a loaded machine they drop many frames themselves.
    pps = window[0] / window[1] if window and window[1] > 0 else 0.0
    offered = sum(sent_packets(r) for r in reports) / RUN_SECONDS
    return {
        "tcp": tcp1,
        "tcp_n": tcp_n,
        "pps": pps,
        "offered": offered,
        "tcp_cpu": tcp1_cores / (tcp1 / 1e9) if pids and tcp1 else None,
        "pps_cpu": udp_cores / (pps / 1e6) if pids and pps else None,
    }


def with_switchd(setup):
    state = tempfile.mkdtemp(prefix="fwb-state-")
    args = ["--state", state, "--no-reboot", "--netns", setup.mid,
            "--port", f"1={setup.sw_if['a']}", "--port", f"2={setup.sw_if['b']}"]
    cmd = pinned(FORWARDER_CPUS, [SWITCHD] + args)  # taskset runs switchd in its own process
    sw = pexpect.spawn(cmd[0], cmd[1:], encoding="latin-1", timeout=120)
    try:
        sw.expect_exact(BOOT_DONE)
        if not wait_reach(setup):
            return None
        return measure(setup, [sw.pid])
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
        return measure(setup, [])
    finally:
        setup.mid_exec(["ip", "link", "del", "fwbr0"], check=False)


def with_ovs(setup):
    work = tempfile.mkdtemp(prefix="fwb-ovs-")
    env = ["env", f"OVS_RUNDIR={work}", f"OVS_LOGDIR={work}", f"OVS_DBDIR={work}"]
    db = f"unix:{work}/db.sock"
    try:
        run(["ovsdb-tool", "create", f"{work}/conf.db", "/usr/share/openvswitch/vswitch.ovsschema"])
        setup.mid_exec(env + pinned(FORWARDER_CPUS, ["ovsdb-server", f"{work}/conf.db", f"--remote=punix:{work}/db.sock",
                              f"--unixctl={work}/ovsdb.ctl", f"--pidfile={work}/ovsdb.pid", "--detach",
                              f"--log-file={work}/ovsdb.log"]))
        setup.mid_exec(env + ["ovs-vsctl", f"--db={db}", "--no-wait", "init"])
        setup.mid_exec(env + pinned(FORWARDER_CPUS, ["ovs-vswitchd", db, f"--unixctl={work}/vswitchd.ctl",
                                                     f"--pidfile={work}/vswitchd.pid", "--detach",
                                                     f"--log-file={work}/vswitchd.log"]))
        vsctl = env + ["ovs-vsctl", f"--db={db}", "--timeout=20"]
        setup.mid_exec(vsctl + ["add-br", "fwbr1", "--", "set", "bridge", "fwbr1", "datapath_type=netdev"])
        for sw in setup.sw_if.values():
            setup.mid_exec(vsctl + ["add-port", "fwbr1", sw])
        if not wait_reach(setup):
            return None
        with open(os.path.join(work, "vswitchd.pid")) as f:
            pid = int(f.read().strip())
        return measure(setup, [pid])
    finally:
        for pid_file in ("vswitchd.pid", "ovsdb.pid"):
            try:
                with open(os.path.join(work, pid_file)) as f:
                    os.kill(int(f.read().strip()), 15)
            except (OSError, ValueError):
                pass
        time.sleep(0.5)
        shutil.rmtree(work, ignore_errors=True)


FORWARDERS = (("switchd", with_switchd), ("linux bridge", with_bridge), ("ovs netdev", with_ovs))


def spread(values, scale=1.0, fmt="{:.0f}"):
    """"min / median / max" of the values, or "-" when there are none."""
    values = [v * scale for v in values if v is not None]
    if not values:
        return "-"
    return " / ".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))


def report(where, rounds):
    """The table and the ratios of one placement."""
    print(f"{where}:")
    print(f"{'forwarder':<14} {'TCP 1 stream Mbit/s':>22} {f'TCP {TCP_STREAMS} streams Mbit/s':>22} "
          f"{'cores per Gbit/s':>17} {'small frames/s':>26} {'offered frames/s':>26} {'cores per Mframe/s':>19}")
    for name, _ in FORWARDERS:
        got = [r[name] for r in rounds if r.get(name)]
        if not got:
            print(f"{name:<14} {'no path':>22}")
            continue
        print(f"{name:<14} {spread([g['tcp'] for g in got], 1e-6):>22} "
              f"{spread([g['tcp_n'] for g in got], 1e-6):>22} "
              f"{spread([g['tcp_cpu'] for g in got], fmt='{:.2f}'):>17} "
              f"{spread([g['pps'] for g in got]):>26} "
              f"{spread([g['offered'] for g in got]):>26} "
              f"{spread([g['pps_cpu'] for g in got], fmt='{:.2f}'):>19}")
    # Ratios within each round, where both ran under the same conditions.
    for other, _ in FORWARDERS[1:]:
        ratios = {"tcp": [], "tcp_n": [], "pps": []}
        for r in rounds:
            sd, o = r.get("switchd"), r.get(other)
            for key, values in ratios.items():
                if sd and o and o[key]:
                    values.append(sd[key] / o[key])
        print(f"switchd / {other}: TCP 1 stream {spread(ratios['tcp'], fmt='{:.2f}')}, "
              f"TCP {TCP_STREAMS} streams {spread(ratios['tcp_n'], fmt='{:.2f}')}, "
              f"small frames {spread(ratios['pps'], fmt='{:.2f}')}")


def main():
    for tool in ("iperf3", "ovs-vswitchd", "ovsdb-server", "ethtool", "taskset"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: scripts/deps.sh test installs it")
    for where in PLACEMENTS:
        if where not in ("pinned", "unpinned"):
            sys.exit(f"PLACEMENTS: {where!r} is neither pinned nor unpinned")
    load_before = loadavg()
    setup = Setup()
    rounds = {where: [] for where in PLACEMENTS}  # per placement, per round: name -> figures or None
    round_loads = []
    try:
        for r in range(ROUNDS):
            order = FORWARDERS[r % len(FORWARDERS):] + FORWARDERS[:r % len(FORWARDERS)]
            for where in PLACEMENTS[r % len(PLACEMENTS):] + PLACEMENTS[:r % len(PLACEMENTS)]:
                placement["now"] = where
                results = {}
                for name, fn in order:
                    results[name] = fn(setup)
                    print(f"round {r + 1}, {where}: {name}: {results[name]}", file=sys.stderr, flush=True)
                rounds[where].append(results)
            round_loads.append(loadavg().split()[0])
    finally:
        setup.destroy()

    print(f"forwarding between two ports: {ROUNDS} rounds in rotated order, {RUN_SECONDS} s per figure, "
          f"{PAYLOAD + 46}-byte UDP frames from {SENDERS} senders; min / median / max")
    print(f"load average (1, 5, 15 min) {load_before} before, {loadavg()} after; 1-min load after each round: "
          f"{', '.join(round_loads)}")
    print("(small frames/s near the offered rate: the senders, not the forwarder, set the figure)")
    def cores(cpus):
        return ",".join(map(str, cpus))

    for where in PLACEMENTS:
        print()
        if where == "pinned":
            report(f"pinned: forwarder's daemon on cores {cores(FORWARDER_CPUS)}, iperf3 senders on "
                   f"{cores(SENDER_CPUS)}, their servers on {cores(SERVER_CPUS)} (of {os.cpu_count()})", rounds[where])
        else:
            report(f"unpinned: every process on any of the {os.cpu_count()} cores", rounds[where])


if __name__ == "__main__":
    main()
