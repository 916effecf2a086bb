"""Frames cross a real wire: a veth pair with one end in a test host's
namespace and the other attached to a front port of switchd."""

import re

from conftest import wait_until

SRC = "02:00:00:00:00:01"
LLDP_DST = "01:80:c2:00:00:0e"


def ctl_lines(sw, command):
    ok, lines = sw.ctl(command)
    assert ok, lines
    return lines


def wait_rx(sw, pattern, timeout=10):
    def matching(lines):
        return [line for line in lines if re.search(pattern, line)]

    lines = wait_until(lambda: ctl_lines(sw, "rx show"), matching, timeout,
                       what=f"frame matching {pattern!r} at the CPU")
    return matching(lines)[0]


def wait_wire(sw, port, *states):
    """Waits until "wire list" shows the port on an interface in every one
    of the given states."""
    wait_until(lambda: ctl_lines(sw, "wire list"),
               lambda lines: any(l.startswith(f"{port} if ") and all(w in l for w in states) for l in lines),
               what=f"port {port} {' '.join(states)}")


def test_frame_from_host_reaches_receive_callback_tagged(switch_factory, hosts):
    h = hosts("p1")
    sw = switch_factory(ports=[(1, h.sw_if)])
    assert sw.ctl("rx start")[0]
    # A frame to the LLDP address is trapped to the CPU; it arrives tagged
    # with the port's VLAN (1).
    h.scapy(f"sendp(Ether(dst='{LLDP_DST}', src='{SRC}', type=0x88cc)/Raw(b'hello-cpu'*4), iface=IFACE)")
    line = wait_rx(sw, r"^port 1 vlan 1 ")
    frame = line.split()[-1]
    assert frame.startswith("0180c200000e020000000001" + "8100" + "0001" + "88cc")
    assert "68656c6c6f2d637075" in frame  # "hello-cpu"


def test_frame_from_kit_leaves_on_veth(switch_factory, hosts):
    h = hosts("p2")
    sw = switch_factory(ports=[(2, h.sw_if)])
    wait_wire(sw, 2, "link up")
    script = (
        "t = AsyncSniffer(iface=IFACE, store=True, lfilter=lambda p: p.haslayer(Raw) and b'from-kit' in bytes(p[Raw]))\n"
        "t.start()\n"
        "import time; time.sleep(1.0)\n"
        "open('/dev/stdout','w').write('ready\\n')\n"
        "time.sleep(4)\n"
        "t.stop()\n"
        "for p in t.results: print('GOT', bytes(p).hex())\n"
    )
    proc = h.scapy_start(script)
    assert proc.stdout.readline().strip() == "ready"
    frame = "ffffffffffff" + "020000000002" + "88b5" + b"from-kit".hex() + "00" * 40
    ok, lines = sw.ctl("tx 2 " + frame)
    assert ok, lines
    out, _ = proc.communicate(timeout=30)
    got = [l.split()[1] for l in out.splitlines() if l.startswith("GOT")]
    assert got, out
    assert got[0].startswith(frame[:40])


def test_vanished_interface_takes_link_down(switch_factory, hosts):
    h = hosts("p3")
    sw = switch_factory(ports=[(3, h.sw_if)])
    wait_wire(sw, 3, "link up")
    h.destroy()
    wait_wire(sw, 3, "absent", "link down")
    assert sw.ctl("ping")[0]
