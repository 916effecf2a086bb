"""A TFTP server for the switch's writes that, after the first data block,
repeats the stale acknowledgement of block 0 for a while at a steady rate,
then takes the file as a good server does.

Usage (inside the server's namespace): stale_ack_tftpd.py ADDRESS SECONDS RATE
Prints "ready" once listening on ADDRESS:69, then, when the file is in,
"sent N bytes M": the stale acknowledgements sent and the file's size."""

import socket
import struct
import sys
import time


def ack(block):
    return struct.pack("!HH", 4, block)


def main():
    address, seconds, rate = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.bind((address, 69))
    print("ready", flush=True)
    request, client = listen.recvfrom(600)
    assert request[:2] == b"\x00\x02", request
    transfer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    transfer.bind((address, 0))
    transfer.settimeout(30)
    transfer.sendto(ack(0), client)
    first, _ = transfer.recvfrom(600)
    assert first[:4] == b"\x00\x03\x00\x01", first[:4]

    # The stale acknowledgement, paced; the client's repeats of block 1 (at
    # its time-outs) wait in the socket meanwhile.
    sent = 0
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        transfer.sendto(ack(0), client)
        sent += 1
        time.sleep(max(0.0, start + sent / rate - time.monotonic()))

    # Then a good server: each block in order is taken and acknowledged.
    data = first[4:]
    transfer.sendto(ack(1), client)
    expected, last = 2, len(first) - 4 < 512
    while not last:
        packet, _ = transfer.recvfrom(600)
        opcode, block = struct.unpack("!HH", packet[:4])
        if opcode != 3:
            continue
        if block == expected:
            data += packet[4:]
            expected = (expected + 1) & 0xFFFF
            last = len(packet) - 4 < 512
        transfer.sendto(ack(block), client)
    print(f"sent {sent} bytes {len(data)}", flush=True)


if __name__ == "__main__":
    main()
