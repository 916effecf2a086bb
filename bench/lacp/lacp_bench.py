#!/usr/bin/python3
"""LACP on real links in real time: how long a bond member takes from link-up
to collecting and distributing, for switchd with an Open vSwitch bond as its
partner and, on the same kind of veth set-up in the same run, for a pair of
Open vSwitch bonds. One member's link is cut and brought back RUNS times for
each LACP timeout (fast, slow); the time runs from "ip link set up" until the
member is current with both ends collecting and distributing, as Open
vSwitch's "lacp/show" reports it (polled, so a few ms coarse). Needs root and
openvswitch-switch. Prints figures only; they are noisy on a loaded machine.

  bench/lacp/lacp_bench.py [path/to/switchd]      RUNS=5"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import types
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/system"))
os.environ.setdefault("SWITCHD", sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build/switchd"))

import conftest  # noqa: E402
from conftest import Host, Switch, run, wait_until  # noqa: E402
from test_lacp import make_lag, members, trunk_members  # noqa: E402
from test_trunk_proto import OvsBond, offloads_off  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))


def member_ready(show, name):
    """The member is current and both ends collect and distribute."""
    block = members(show).get(name, "")
    if "current" not in block.split("\n")[0]:
        return False
    for side in ("actor", "partner"):
        m = re.search(side + r" state:([^\n]*)", block)
        if not m or "collecting" not in m.group(1) or "distributing" not in m.group(1):
            return False
    return True


def member_down(show, name):
    return not member_ready(show, name)


def link_up_to_ready(ovs, cut_cmd, up_cmd, name):
    """Cuts the link, waits until the member is out, then times link-up to
    collecting and distributing."""
    run(cut_cmd)
    wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout, lambda s: member_down(s, name), 60, 0.05,
               "the member out of the bond")
    time.sleep(0.5)
    start = time.monotonic()
    run(up_cmd)
    while True:
        if member_ready(ovs.appctl("lacp/show", "bond0").stdout, name):
            return time.monotonic() - start
        if time.monotonic() - start > 90:
            return float("nan")


def bond(ns, ifaces, address, lacp_time):
    for ifname in ifaces:
        run(["ip", "netns", "exec", ns, "ethtool", "-K", ifname, "tx", "off", "tso", "off", "gso", "off"],
            check=False)
        run(["ip", "netns", "exec", ns, "sysctl", "-q", "-w", f"net.ipv4.conf.{ifname}.arp_ignore=8"])
    ovs = OvsBond(ns, ifaces, address)
    ovs.vsctl("set", "port", "bond0", "lacp=active", f"other_config:lacp-time={lacp_time}")
    return ovs


def second_wire(h, tag):
    uid = uuid.uuid4().hex[:6]
    w = types.SimpleNamespace(sw_if=f"s{tag}{uid}", host_if=f"h{tag}{uid}")
    run(["ip", "link", "add", w.sw_if, "type", "veth", "peer", "name", w.host_if])
    run(["ip", "link", "set", w.host_if, "netns", h.ns])
    run(["ip", "link", "set", w.sw_if, "up"])
    h.exec(["ip", "link", "set", w.host_if, "up"])
    return w


def switchd_runs(lacp_time):
    h = Host("lb")
    w = second_wire(h, "lb")
    state = tempfile.mkdtemp(prefix="switchd-state-")
    sw = ovs = None
    try:
        offloads_off(h, h.host_if)
        ovs = bond(h.ns, [h.host_if, w.host_if], "198.51.100.2/24", lacp_time)
        sw = Switch(state, ports=[(1, h.sw_if), (2, w.sw_if)])
        make_lag(sw, "1-2")
        wait_until(lambda: ovs.appctl("lacp/show", "bond0").stdout,
                   lambda s: member_ready(s, h.host_if) and member_ready(s, w.host_if), 90, 0.1, "the bond up")
        ups = [link_up_to_ready(ovs, ["ip", "link", "set", w.sw_if, "down"], ["ip", "link", "set", w.sw_if, "up"],
                                w.host_if) for _ in range(RUNS)]
        cuts = []
        for _ in range(RUNS):
            wait_until(lambda: trunk_members(sw), lambda t: t == [{"1", "3"}], 60, 0.05, "both in the trunk")
            start = time.monotonic()
            run(["ip", "link", "set", w.sw_if, "down"])
            while trunk_members(sw) != [{"1"}] and time.monotonic() - start < 30:
                pass
            cuts.append(time.monotonic() - start)
            run(["ip", "link", "set", w.sw_if, "up"])
        return ups, cuts
    finally:
        if sw:
            sw.stop()
            sw.cleanup()
        if ovs:
            ovs.stop()
        run(["ip", "link", "del", w.sw_if], check=False)
        h.destroy()
        subprocess.run(["rm", "-rf", state], check=False)


def ovs_pair_runs(lacp_time):
    tag = uuid.uuid4().hex[:6]
    ns = [f"lbo-a-{tag}", f"lbo-b-{tag}"]
    ifs = [[f"oa0{tag}", f"oa1{tag}"], [f"ob0{tag}", f"ob1{tag}"]]
    made = []
    try:
        for n in ns:
            run(["ip", "netns", "add", n])
        for i in range(2):
            run(["ip", "link", "add", ifs[0][i], "netns", ns[0], "type", "veth", "peer", "name", ifs[1][i],
                 "netns", ns[1]])
            for side in range(2):
                run(["ip", "netns", "exec", ns[side], "ip", "link", "set", ifs[side][i], "up"])
        a = bond(ns[0], ifs[0], "198.51.100.1/24", lacp_time)
        made.append(a)
        made.append(bond(ns[1], ifs[1], "198.51.100.2/24", lacp_time))
        wait_until(lambda: a.appctl("lacp/show", "bond0").stdout,
                   lambda s: member_ready(s, ifs[0][0]) and member_ready(s, ifs[0][1]), 90, 0.1, "the bond up")
        cut = ["ip", "netns", "exec", ns[1], "ip", "link", "set", ifs[1][1]]
        return [link_up_to_ready(a, cut + ["down"], cut + ["up"], ifs[0][1]) for _ in range(RUNS)]
    finally:
        for o in made:
            o.stop()
        for n in ns:
            run(["ip", "netns", "del", n], check=False)


def line(what, secs):
    ms = [s * 1000 for s in secs]
    return (f"{what:<34} median {statistics.median(ms):8.0f} ms  min {min(ms):8.0f} ms  max {max(ms):8.0f} ms  "
            f"({len(ms)} runs)")


def main():
    print(f"LACP bond member, link-up to collecting/distributing ({RUNS} link cuts each, veth links;"
          " polled through ovs-appctl, noisy on a loaded machine)")
    for lacp_time in ("fast", "slow"):
        ups, cuts = switchd_runs(lacp_time)
        print(line(f"switchd + Open vSwitch, {lacp_time}", ups))
        print(line("  switchd: cut to out of the trunk", cuts))
        print(line(f"Open vSwitch pair, {lacp_time}", ovs_pair_runs(lacp_time)))


if __name__ == "__main__":
    main()
