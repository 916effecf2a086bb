"""Malformed frames of every protocol the switch parses, sent in a loop on
one wire for a given time: python3 junk.py IFACE SECONDS SWITCH_ADDRESS.

Each frame starts as a well-formed one and is cut short, padded out or has
a length, version or type field set wrong; none is a well-formed frame that
could change what the switch does (no better root bridge, no partner)."""

import random
import struct
import sys
import time

from scapy.all import conf, sendp  # noqa: E402

conf.verb = 0
IFACE, SECONDS, SWITCH = sys.argv[1], float(sys.argv[2]), sys.argv[3]
SRC = bytes.fromhex("02000000bad1")
HOST_IP = bytes([10, 0, 0, 11])
rng = random.Random(40)


def eth(dst, ethertype, payload):
    return bytes.fromhex(dst) + SRC + struct.pack(">H", ethertype) + payload


def llc(dst, payload):
    return bytes.fromhex(dst) + SRC + struct.pack(">H", len(payload) + 3) + b"\x42\x42\x03" + payload


def ipv4(proto, dst, payload, ihl=5, total=None):
    total = total if total is not None else 20 + len(payload)
    head = struct.pack(">BBHHHBBH4s4s", 0x40 | ihl, 0, total, 1, 0, 1, proto, 0, HOST_IP, bytes(dst))
    csum = 0
    for i in range(0, 20, 2):
        csum += (head[i] << 8) | head[i + 1]
    while csum >> 16:
        csum = (csum & 0xFFFF) + (csum >> 16)
    return head[:10] + struct.pack(">H", ~csum & 0xFFFF) + head[12:] + payload


SWITCH_IP = [int(x) for x in SWITCH.split(".")]
BPDU_RSTP = bytes.fromhex("000002023c") + b"\xff" * 31       # an RSTP BPDU with the worst root and timers
LACPDU = bytes.fromhex("0101") + bytes.fromhex("0114") + bytes(18) + bytes.fromhex("0214") + bytes(18) + bytes(70)
LLDPDU = bytes.fromhex("0207") + b"\x04" + SRC + bytes.fromhex("0407") + b"\x03" + SRC + bytes.fromhex("06020078")
IGMP_REPORT = bytes.fromhex("16000000") + bytes([239, 7, 7, 8])


def cases():
    """(name, frame builder) of each malformed kind."""
    out = []
    # Spanning tree: cut short, an unknown type,
    # an MSTP length that runs past the frame.
    out.append(lambda: llc("0180c2000000", BPDU_RSTP[:rng.randrange(1, 35)]))
    out.append(lambda: llc("0180c2000000", b"\x00\x00\x00\x77" + bytes(rng.randrange(0, 40))))
    out.append(lambda: llc("0180c2000000", bytes.fromhex("0000030302") + b"\xff" * 31 + b"\x00" +
                           struct.pack(">H", rng.randrange(0, 0xFFFF)) + bytes(rng.randrange(0, 60))))
    # LACP and marker: short, wrong TLV lengths, unknown subtype.
    out.append(lambda: eth("0180c2000002", 0x8809, LACPDU[:rng.randrange(1, 100)]))
    out.append(lambda: eth("0180c2000002", 0x8809, b"\x01\x01\x01" + bytes([rng.randrange(0, 256)]) + bytes(106)))
    out.append(lambda: eth("0180c2000002", 0x8809, b"\x02\x01\x01\xff" + bytes(rng.randrange(0, 110))))
    out.append(lambda: eth("0180c2000002", 0x8809, bytes([rng.randrange(3, 256)]) + bytes(50)))
    # LLDP: a TLV longer than the frame, missing mandatory TLVs, no end.
    out.append(lambda: eth("0180c200000e", 0x88CC, LLDPDU[:rng.randrange(1, len(LLDPDU))]))
    out.append(lambda: eth("0180c200000e", 0x88CC, LLDPDU + bytes([0xFE, 0xFF]) + bytes(rng.randrange(0, 40))))
    out.append(lambda: eth("0180c200000e", 0x88CC, bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 200)))))
    # 802.1X (EAPOL): bad lengths, unknown types, EAP codes.
    out.append(lambda: eth("0180c2000003", 0x888E, bytes([2, rng.randrange(0, 9)]) +
                           struct.pack(">H", rng.randrange(0, 0xFFFF)) + bytes(rng.randrange(0, 30))))
    out.append(lambda: eth("0180c2000003", 0x888E, b"\x01\x00\x00\x05\x02\x01\x00\x40\x01"))
    # GVRP/GARP: attributes that run past the frame.
    out.append(lambda: llc("0180c2000021", b"\x00\x01\x01" + bytes([rng.randrange(0, 256)]) + bytes(rng.randrange(0, 8))))
    # IGMP: short, bad checksums, bad types, a report for a group that is not
    # multicast.
    out.append(lambda: eth("01005e070708", 0x0800, ipv4(2, [239, 7, 7, 8], IGMP_REPORT[:rng.randrange(0, 8)])))
    out.append(lambda: eth("01005e000001", 0x0800, ipv4(2, [224, 0, 0, 1], bytes([0x11, 0xFF, 0, 0]) + bytes(4))))
    out.append(lambda: eth("01005e000016", 0x0800, ipv4(2, [224, 0, 0, 22], bytes([0x22, 0, 0, 0, 0, 0, 0xFF, 0xFF]) +
                                                                                   bytes(rng.randrange(0, 16)))))
    out.append(lambda: eth("01005e070708", 0x0800, ipv4(2, [239, 7, 7, 8], IGMP_REPORT, ihl=rng.randrange(0, 5))))
    # ARP: truncated, wrong lengths.
    out.append(lambda: eth("ffffffffffff", 0x0806, bytes.fromhex("000108000604") [:rng.randrange(0, 6)]))
    out.append(lambda: eth("ffffffffffff", 0x0806, bytes.fromhex("00010800ff0f0001") + bytes(rng.randrange(0, 28))))
    # IPv4 to the switch: a bad header length, a total length past the frame,
    # UDP to SNMP, TFTP and BOOTP ports with nonsense, a TCP header cut short.
    for port in (161, 69, 68, 123, 514):
        out.append(lambda port=port: eth("ffffffffffff", 0x0800, ipv4(17, SWITCH_IP, struct.pack(
            ">HHHH", 40000, port, rng.randrange(0, 0xFFFF), 0) + bytes(rng.getrandbits(8) for _ in range(
                rng.randrange(0, 80))))))
    out.append(lambda: eth("ffffffffffff", 0x0800, ipv4(6, SWITCH_IP, bytes(rng.randrange(0, 19)))))
    out.append(lambda: eth("ffffffffffff", 0x0800, ipv4(17, SWITCH_IP, bytes(8), total=rng.randrange(0, 0xFFFF))))
    # A VLAN tag with nothing behind it, stacked tags, a runt.
    out.append(lambda: eth("ffffffffffff", 0x8100, bytes(rng.randrange(0, 4))))
    out.append(lambda: eth("ffffffffffff", 0x8100, b"\x00\x14\x81\x00\x00\x14\x88\x09" + bytes(4)))
    out.append(lambda: bytes.fromhex("0180c2000000")[:rng.randrange(1, 14)])
    return out


frames = cases()
end = time.time() + SECONDS
while time.time() < end:
    batch = [rng.choice(frames)() for _ in range(20)]
    # A runt shorter than a header still goes: the wire pads it.
    sendp([f if len(f) >= 14 else f + bytes(14 - len(f)) for f in batch], iface=IFACE)
    time.sleep(0.2)
