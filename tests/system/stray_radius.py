"""A RADIUS server (RFC 2865, EAP-MD5 of RFC 3748 inside RFC 3579) run in a
test host's namespace, whose true answers are preceded by datagrams that a
client must drop: before it answers a request it sends, for each kind asked
for, an answer that would end the exchange at once if taken -- a correctly
signed Access-Reject from a second UDP port of its own address ("port"), and
an Access-Reject from its own port with a wrong Response Authenticator
("auth").

    stray_radius.py SECRET ADDRESS LOG KINDS ANSWER_COPY USER:PASSWORD...

KINDS: comma-separated kinds of stray answers ("port,auth", or "none").
ANSWER_COPY: the copy of a request (1 the first transmission, 2 its first
retransmission, ...) that gets the true answer, half a second after the
strays; 0 never. Every copy gets the strays.
LOG: a JSON line per request received: its identifier and Request
Authenticator, which copy of that request it is, its arrival time (for the
reader of a failure), the EAP type it carries, and whether it was answered.
Prints "ready" once listening."""

import hashlib
import hmac
import json
import os
import socket
import struct
import sys
import time

EAP_REQUEST, EAP_RESPONSE, EAP_SUCCESS, EAP_FAILURE = 1, 2, 3, 4
EAP_IDENTITY, EAP_MD5 = 1, 4


def attributes(packet):
    out, off = [], 20
    while off + 2 <= len(packet) and packet[off + 1] >= 2:
        out.append((packet[off], packet[off + 2:off + packet[off + 1]]))
        off += packet[off + 1]
    return out


def answer(secret, code, request, attrs):
    """A signed answer: Message-Authenticator (RFC 3579 3.2), then the
    Response Authenticator (RFC 2865 3)."""
    attrs = attrs + bytes([80, 18]) + bytes(16)
    head = bytes([code, request[1]]) + struct.pack(">H", 20 + len(attrs))
    mac = hmac.new(secret, head + request[4:20] + attrs, hashlib.md5).digest()
    attrs = attrs[:-16] + mac
    auth = hashlib.md5(head + request[4:20] + attrs + secret).digest()
    return head + auth + attrs


def eap_attr(eap):
    return bytes([79, 2 + len(eap)]) + eap


def main():
    secret, address, log_path = sys.argv[1].encode(), sys.argv[2], sys.argv[3]
    kinds = [k for k in sys.argv[4].split(",") if k != "none"]
    answer_copy = int(sys.argv[5])
    users = dict(u.split(":", 1) for u in sys.argv[6:])
    main_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    main_sock.bind((address, 1812))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((address, 0))
    copies = {}
    challenges = {}  # State -> (EAP identifier, challenge value)
    log = open(log_path, "a", buffering=1)
    print("ready", flush=True)
    while True:
        request, peer = main_sock.recvfrom(4096)
        if len(request) < 20 or request[0] != 1:
            continue
        key = (request[1], request[4:20])
        copies[key] = copies.get(key, 0) + 1
        attrs = attributes(request)
        eap = b"".join(v for t, v in attrs if t == 79)
        state = next((v for t, v in attrs if t == 24), b"")
        name = next((v for t, v in attrs if t == 1), b"").decode("latin-1")
        eap_type = eap[4] if len(eap) > 4 else 0

        reject = answer(secret, 3, request, eap_attr(bytes([EAP_FAILURE, eap[1] if len(eap) > 1 else 0, 0, 4])))
        for kind in kinds:
            if kind == "port":
                other.sendto(reject, peer)
            elif kind == "auth":
                forged = bytearray(reject)
                forged[4] ^= 0xff
                main_sock.sendto(bytes(forged), peer)
        answered = copies[key] == answer_copy
        log.write(json.dumps({"id": request[1], "authenticator": request[4:20].hex(), "copy": copies[key],
                              "at": round(time.monotonic(), 3), "eap_type": eap_type, "user": name, "answered": answered}) + "\n")
        if not answered:
            continue
        time.sleep(0.5)
        if eap_type == EAP_IDENTITY:
            value = os.urandom(16)
            eap_id = (eap[1] + 1) & 0xff
            new_state = os.urandom(8)
            challenges[new_state] = (eap_id, value)
            challenge = bytes([EAP_REQUEST, eap_id]) + struct.pack(">H", 6 + len(value)) + bytes([EAP_MD5, len(value)])
            reply = answer(secret, 11, request, eap_attr(challenge + value) + bytes([24, 10]) + new_state)
        else:
            ok = False
            if eap_type == EAP_MD5 and state in challenges and name in users:
                eap_id, value = challenges[state]
                want = hashlib.md5(bytes([eap_id]) + users[name].encode() + value).digest()
                ok = len(eap) >= 22 and eap[5] == 16 and eap[6:22] == want
            outcome = bytes([EAP_SUCCESS if ok else EAP_FAILURE, eap[1] if len(eap) > 1 else 0, 0, 4])
            reply = answer(secret, 2 if ok else 3, request, eap_attr(outcome))
        main_sock.sendto(reply, peer)


if __name__ == "__main__":
    main()
