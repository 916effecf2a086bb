#!/usr/bin/python3
"""A client without the password that guesses web passwords from many
addresses: it posts wrong logins to login.cgi from the given addresses in
turn, PARALLEL at a time, for SECONDS, and counts the answers. Only for
loopback targets.

    guess_flood.py SOURCES TARGET PORT SECONDS [--parallel N] [--tries K] [--fresh]

SOURCES as for reconnect_flood.py ("127.0.0.2-250", or several ranges
separated by commas); each address makes K tries in a row (default 1) before
the next one's turn. With --fresh the addresses are never used again: a new
one of 127/8 every K tries (127.1.0.1, 127.1.0.2, ...), SOURCES unused.

At the end it prints one line: "checked N later M closed K other J seconds S
checked_per_second R", where checked are the answers "wrong password" (the
switch checked the guess), later the answers "try again later" (not
checked), closed the connections closed without an answer."""

import argparse
import selectors
import socket
import time

from reconnect_flood import source_list

WRONG = "Usu\xe1rio ou senha incorretos!".encode("latin-1")
LATER = b"Muitas tentativas de acesso"
BODY = b"username=admin&password=guess%d&rtime=3594000000.5"


def fresh_addresses():
    n = 0
    while True:
        n += 1
        if n & 0xFF in (0, 255):
            continue
        yield f"127.{1 + (n >> 16) % 254}.{(n >> 8) & 0xFF}.{n & 0xFF}"


def turns(sources, tries, fresh):
    """Source addresses, each repeated for its tries, for ever."""
    pool = fresh_addresses() if fresh else None
    i = 0
    while True:
        if fresh:
            address = next(pool)
        else:
            address = sources[i % len(sources)]
            i += 1
        for _ in range(tries):
            yield address


def request(n):
    body = BODY % n
    return (b"POST /login.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: %d\r\n\r\n" % len(body)) + body


def main():
    p = argparse.ArgumentParser()
    p.add_argument("sources")
    p.add_argument("target")
    p.add_argument("port", type=int)
    p.add_argument("seconds", type=float)
    p.add_argument("--parallel", type=int, default=16)
    p.add_argument("--tries", type=int, default=1)
    p.add_argument("--fresh", action="store_true")
    a = p.parse_args()
    if not a.target.startswith("127."):
        raise SystemExit("loopback targets only")
    sources = turns([] if a.fresh else source_list(a.sources), a.tries, a.fresh)
    sel = selectors.DefaultSelector()
    counts = {"checked": 0, "later": 0, "closed": 0, "other": 0}
    sent = 0

    def start():
        nonlocal sent
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
        try:
            s.bind((next(sources), 0))
        except OSError:
            s.close()
            return
        s.setblocking(False)
        s.connect_ex((a.target, a.port))
        sent += 1
        sel.register(s, selectors.EVENT_WRITE, {"out": request(sent), "got": b""})

    def finish(s, got):
        sel.unregister(s)
        s.close()
        if WRONG in got:
            counts["checked"] += 1
        elif LATER in got:
            counts["later"] += 1
        elif not got:
            counts["closed"] += 1
        else:
            counts["other"] += 1

    begin = time.monotonic()
    end = begin + a.seconds
    for _ in range(a.parallel):
        start()
    while time.monotonic() < end:
        for key, events in sel.select(timeout=0.05):
            s, state = key.fileobj, key.data
            if events & selectors.EVENT_WRITE:
                try:
                    n = s.send(state["out"])
                except BlockingIOError:
                    continue
                except OSError:
                    finish(s, b"")
                    start()
                    continue
                state["out"] = state["out"][n:]
                if not state["out"]:
                    sel.modify(s, selectors.EVENT_READ, state)
                continue
            try:
                chunk = s.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                chunk = b""
            if chunk:
                state["got"] += chunk
                continue
            finish(s, state["got"])
            start()
    seconds = time.monotonic() - begin
    for key in list(sel.get_map().values()):
        key.fileobj.close()
    print(f"checked {counts['checked']} later {counts['later']} closed {counts['closed']} other {counts['other']} "
          f"seconds {seconds:.1f} checked_per_second {counts['checked'] / seconds:.1f}", flush=True)


if __name__ == "__main__":
    main()
