"""The web server of the real switchd over plain sockets, curl and TLS
clients: the HTTP/1.0 exchange and its refusals (closed without a reply),
the 32 connection slots with the request deadline under a flood of
connections,
and the HTTPS mode (the plain port redirects, the TLS port serves with the
device's own certificate, kept across restarts, TLS 1.2 or later only)."""

import json
import os
import resource
import shutil
import socket
import ssl
import subprocess
import time
import warnings

import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, read_nvram, wait_ping, wait_until, write_nvram

ASSET = "/left.css"  # a page made of one static text, served without a login


def http_port(sw):
    return 80 + sw.port_offset


def https_port(sw):
    return 443 + sw.port_offset


def connect(port, timeout=5):
    deadline = time.time() + 30
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
            return s
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.2)


def read_all(s, timeout=5):
    """Everything until the server closes; raises on a time-out."""
    s.settimeout(timeout)
    data = b""
    while True:
        try:
            chunk = s.recv(65536)
        except ConnectionResetError:
            return data
        if not chunk:
            return data
        data += chunk


def exchange(port, *pieces, pause=0.0, timeout=5):
    s = connect(port)
    with s:
        for p in pieces:
            s.sendall(p)
            if pause:
                time.sleep(pause)
        return read_all(s, timeout)


def is_closed(s, wait=0.0):
    """True when the server has closed s (end of stream or reset)."""
    s.settimeout(wait if wait > 0 else 0.001)
    try:
        return s.recv(1) == b""
    except (socket.timeout, BlockingIOError):
        return False
    except ConnectionResetError:
        return True


def served(port):
    reply = exchange(port, f"GET {ASSET} HTTP/1.0\r\n\r\n".encode())
    return reply.startswith(b"HTTP/1.0 200 OK\r\n")


@pytest.fixture
def sw(switch_factory):
    s = switch_factory()
    wait_until(lambda: served(http_port(s)), what="the web server")
    return s


def test_exchange_status_line_methods_and_body_in_pieces(sw):
    port = http_port(sw)
    reply = exchange(port, f"GET {ASSET} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
    head, _, body = reply.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    assert lines[0] == b"HTTP/1.0 200 OK"
    assert lines[1] == b"Connection: close"
    length = [l for l in lines if l.lower().startswith(b"content-length:")]
    assert length and int(length[0].split(b":")[1]) == len(body) > 0

    # Lower-case method names are taken; unknown files get nothing.
    assert exchange(port, f"get {ASSET} HTTP/1.0\r\n\r\n".encode()) == reply
    assert exchange(port, b"GET /no-such-file.htm HTTP/1.0\r\n\r\n") == b""

    # A body in several writes is answered after its last announced byte.
    s = connect(port)
    with s:
        s.sendall(f"POST {ASSET} HTTP/1.0\r\nContent-Length: 9\r\n\r\nabc".encode())
        time.sleep(0.3)
        s.sendall(b"def")
        time.sleep(0.3)
        assert not is_closed(s, 0.3)  # still waiting for the last bytes
        s.sendall(b"ghi")
        assert read_all(s).startswith(b"HTTP/1.0 ")


# Requests that break HTTP (RFC 9112, RFC 9110), in the writes a client
# makes, and the status each gets on every listener; the server goes on.
BIG = 65536
MALFORMED = {
    "two Host lines": ([b"GET /system.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n"], 400),
    "HTTP/1.1 without Host": ([b"GET /system.htm HTTP/1.1\r\n\r\n"], 400),
    "Host with a path": ([b"GET /system.htm HTTP/1.1\r\nHost: evil.example/x\r\n\r\n"], 400),
    "absolute target and two Host lines": (
        [b"GET http://127.0.0.1/left.css HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n"], 400),
    "target of another scheme": ([b"GET ftp://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"], 400),
    "blank before a colon": ([b"GET /left.css HTTP/1.1\r\nHost: x\r\nX-A : 1\r\n\r\n"], 400),
    "NUL in a header": ([b"GET /left.css HTTP/1.1\r\nHost: x\r\nX-A: a\x00b\r\n\r\n"], 400),
    "bare CR in a header": ([b"GET /left.css HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n"], 400),
    "lines ended by CR alone": ([b"GET /left.css HTTP/1.1\rHost: x\r\r"], 400),
    "NUL in the URL": ([b"GET /left\x00.css HTTP/1.0\r\n\r\n"], 400),
    "bytes above 127": ([b"GET /\xff\xfe\x80.htm HTTP/1.0\r\n\xe9: \xff\r\n\r\n"], 400),
    "NUL in method": ([b"G\x00T / HTTP/1.0\r\n\r\n"], 400),
    "binary garbage": ([bytes(range(256)) * 4], 400),
    "HTTP/2.0": ([b"GET /left.css HTTP/2.0\r\nHost: x\r\n\r\n"], 505),
    "HTTP/2 preface": ([b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"], 505),
    "64 KB request line": ([b"GET /" + b"a" * BIG + b" HTTP/1.1\r\nHost: x\r\n\r\n"], 414),
    "1,000 header lines, one a write": ([b"GET / HTTP/1.0\r\n"] + [b"X-Flood: " + b"a" * 100 + b"\r\n"] * 1000, 431),
    "64 KB header": ([b"GET /left.css HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * BIG + b"\r\n\r\n"], 431),
    "HEAD": ([b"HEAD /left.css HTTP/1.1\r\nHost: x\r\n\r\n"], 501),
    "DELETE": ([b"DELETE /left.css HTTP/1.0\r\n\r\n"], 501),
}
REASON = {400: "Bad Request", 411: "Length Required", 414: "URI Too Long", 431: "Request Header Fields Too Large",
          501: "Not Implemented", 505: "HTTP Version Not Supported"}


def send_pieces(port, pieces, tls=False):
    """The reply to a request written in pieces; a server that answers and
    closes before the last piece (its refusal) ends the writing."""
    raw = connect(port)
    s = client_context().wrap_socket(raw) if tls else raw
    with s:
        try:
            for p in pieces:
                s.sendall(p)
        except (OSError, ssl.SSLError):
            pass
        s.settimeout(5)
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except (ConnectionResetError, ssl.SSLError):
                return data
            if not chunk:
                return data
            data += chunk


def check_malformed(port, tls=False, cases=MALFORMED):
    """Every case gets its status line, a page of its own length and type,
    and no page of the switch's is served instead."""
    for name, (pieces, status) in cases.items():
        reply = send_pieces(port, pieces, tls)
        head, _, page = reply.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        assert lines[0] == f"HTTP/1.0 {status} {REASON[status]}".encode(), (name, tls, reply[:300])
        assert f"Content-Length: {len(page)}".encode() in lines, (name, lines)
        assert b"Content-Type: text/html; charset=ISO-8859-1" in lines, (name, lines)
        assert "Requisi\xe7\xe3o recusada" in page.decode("latin-1"), (name, page)
    # The server goes on: a good request is answered (with a page, or on the
    # plain port of the HTTPS mode with the redirect).
    reply = send_pieces(port, [f"GET {ASSET} HTTP/1.0\r\n\r\n".encode()], tls)
    assert reply.startswith((b"HTTP/1.0 200 OK\r\n", b"HTTP/1.0 302 Found\r\n")), reply[:200]


def location(reply):
    for line in reply.split(b"\r\n\r\n")[0].split(b"\r\n"):
        if line.lower().startswith(b"location:"):
            return line.split(b":", 1)[1].strip().decode()
    return None


# Host values a client may name; a redirect names the switch all the same.
HOSTS = [b"Host: evil.example\r\n", b"Host: evil.example:443\r\n", b"Host: 10.9.9.9\r\n", b""]


def check_redirects_name_the_switch(port, tls, login_base, https_base=None):
    """The login redirect (and the page that carries it) names login_base,
    whatever Host came; on the plain port of the HTTPS mode (https_base),
    every request goes to the TLS port of the switch's own address."""
    for host in HOSTS:
        version = b"HTTP/1.1" if host else b"HTTP/1.0"
        if https_base is not None:
            reply = send_pieces(port, [b"GET /system.htm " + version + b"\r\n" + host + b"\r\n"], tls)
            assert reply.startswith(b"HTTP/1.0 302 Found\r\n") and location(reply) == https_base + "/", (host, reply)
            continue
        reply = send_pieces(port, [b"GET /system.htm " + version + b"\r\n" + host + b"\r\n"], tls)
        assert reply.startswith(b"HTTP/1.0 302 Found\r\n"), (host, reply[:200])
        assert location(reply) == login_base + "/login_nb_timeout.htm", (host, reply[:400])
        assert b"evil" not in reply and b"10.9.9.9" not in reply, (host, reply)
        form = b"username=admin&password=&rtime=3594000000.5"
        reply = send_pieces(port, [b"POST /login.cgi " + version + b"\r\n" + host +
                                   b"Content-Length: %d\r\n\r\n" % len(form) + form], tls)
        assert location(reply) == login_base + "/login_in.htm", (host, reply[:400])


def test_malformed_requests_get_their_status_and_redirects_name_the_switch(sw):
    port = http_port(sw)
    check_malformed(port, cases=dict(MALFORMED, **{
        "TLS hello on the plain port": ([bytes.fromhex("160301002f0100002b0303") + b"\x00" * 40], 400)}))
    check_redirects_name_the_switch(port, False, f"http://127.0.0.1:{port}")
    # curl, and an HTTP/1.0 request without Host as before.
    curl = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "X-Big: " + "a" * BIG,
                           f"http://127.0.0.1:{port}{ASSET}"], capture_output=True, text=True)
    assert curl.stdout == "431", curl
    curl = subprocess.run(["curl", "-sI", "-o", "/dev/null", "-w", "%{http_code}", f"http://127.0.0.1:{port}{ASSET}"],
                          capture_output=True, text=True)
    assert curl.stdout == "501", curl
    assert exchange(port, f"GET {ASSET} HTTP/1.0\r\n\r\n".encode()).startswith(b"HTTP/1.0 200 OK\r\n")


# Requests whose body's end cannot be told, or that come in a transfer
# coding the server does not take (RFC 9112 6): the status, then the error
# page, the body unread.
FRAMING = {
    "Content-Length: -1": (b"Content-Length: -1\r\n", 400),
    "Content-Length: +35": (b"Content-Length: +35\r\n", 400),
    "Content-Length: 0x23": (b"Content-Length: 0x23\r\n", 400),
    "Content-Length: 35, 35": (b"Content-Length: 35, 35\r\n", 400),
    "Content-Length: 99999999999": (b"Content-Length: 99999999999\r\n", 400),
    "Content-Length: ten": (b"Content-Length: ten\r\n", 400),
    "two different lengths": (b"Content-Length: 35\r\nContent-Length: 36\r\n", 400),
    "chunked": (b"Transfer-Encoding: chunked\r\n", 411),
    "chunked beside a length": (b"Content-Length: 35\r\nTransfer-Encoding: chunked\r\n", 411),
    "gzip, chunked": (b"Transfer-Encoding: gzip, chunked\r\n", 501),
    "gzip": (b"Transfer-Encoding: gzip\r\n", 400),
}
REFUSED_TEXT = {400: "o tamanho do conte\xfado enviado n\xe3o \xe9 v\xe1lido!",
                411: "o tamanho do conte\xfado enviado n\xe3o foi informado!",
                501: "a codifica\xe7\xe3o do conte\xfado enviado n\xe3o \xe9 aceita!"}


def test_request_framing_is_refused_with_its_status(sw):
    port = http_port(sw)
    body = b"snmp_state=dis&trap_state=dis&x=123"  # 35 bytes, as the lengths say
    for name, (headers, status) in FRAMING.items():
        for path in ("/snmp_group_new.cgi", ASSET):
            reply = exchange(port, b"POST " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                             b"\r\n" + body)
            head, _, page = reply.partition(b"\r\n\r\n")
            lines = head.split(b"\r\n")
            assert lines[0] == f"HTTP/1.0 {status} {REASON[status]}".encode(), (name, path, reply[:300])
            assert b"Content-Type: text/html; charset=ISO-8859-1" in lines, (name, lines)
            text = page.decode("latin-1")
            assert "Requisi\xe7\xe3o recusada: " + REFUSED_TEXT[status] in text, (name, text[-500:])
    # The same length twice is one length: the request goes on as usual.
    reply = exchange(port, f"POST {ASSET} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 35\r\n"
                           "Content-Length: 35\r\n\r\n".encode() + body)
    assert reply.startswith(b"HTTP/1.0 ") and not reply.startswith(b"HTTP/1.0 400"), reply[:200]
    assert served(port)


def open_many(port, count):
    """count connections started at once without waiting for each (the
    listen queue of 8 overflows; the kernel retries the rest)."""
    socks = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        socks.append(s)
    return socks


def connect_from(source, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(5)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def test_slots_flood_and_request_deadline(sw):
    port = http_port(sw)
    # 32 requests waiting for their bodies: 31 from eight addresses (one
    # address may hold only half of the slots with requests still coming
    # in), the last from the operator's, which has logged in before.
    login = b"username=admin&password=&rtime=3594000000.5"
    assert b"302 Found" in exchange(port, b"POST /login.cgi HTTP/1.0\r\nContent-Length: %d\r\n\r\n" % len(login) +
                                    login).split(b"\r\n")[0]
    waiting = b"POST /login.cgi HTTP/1.0\r\nContent-Length: 100\r\n\r\n"
    idle = []
    for i in range(32):
        s = connect_from(f"127.0.3.{1 + i // 4}" if i < 31 else "127.0.0.1", port)
        s.sendall(waiting)
        idle.append(s)
    time.sleep(0.5)
    assert not any(is_closed(s) for s in idle)
    # Every slot busy: a 33rd connection, from an address that holds none,
    # takes the slot of the oldest request of an address that holds
    # several; a second one from that address waits in line for a slot; one
    # from the operator's takes the slot of the oldest request of an address
    # that never logged in and is answered, and the slot it frees goes to
    # the one waiting.
    newcomer = connect_from("127.0.4.1", port)
    newcomer.sendall(waiting)
    assert is_closed(idle[0], 5)
    extra = connect_from("127.0.4.1", port)
    extra.sendall(b"GET / HTTP/1.0\r\n\r\n")
    mine = connect(port)
    mine.sendall(b"GET / HTTP/1.0\r\n\r\n")
    assert read_all(mine, 10).startswith(b"HTTP/1.0 ")
    mine.close()
    assert is_closed(idle[1], 5)
    assert read_all(extra, 10).startswith(b"HTTP/1.0 ")
    extra.close()
    assert not any(is_closed(s) for s in idle[2:] + [newcomer])
    idle.append(newcomer)

    # Thousands of connections held open by their clients while the table is
    # full: each is turned away with nothing sent but those the line keeps
    # waiting (kLoginLineRows), and the server goes on. (Requests still
    # coming in lose their slots 5 s after their accept while the table is
    # more than half full, to connections of the flood, which lose theirs
    # the same way.)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = min(hard, 12000)
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    fd_dir = f"/proc/{sw.console.pid}/fd"
    held = len(os.listdir(fd_dir))
    flood = open_many(port, min(10000, want - 500))
    try:
        time.sleep(3)
        # The server keeps no more than its slots and its line: its
        # descriptors stay as they were but for the line's 32.
        assert len(os.listdir(fd_dir)) <= held + 32 + 2
    finally:
        for s in flood:
            s.close()
    for s in idle:
        s.close()

    # A client that sends nothing, trickles its headers or its request line
    # (the line is read on as it comes) or waits with its body is closed 10
    # s after it connected; others are served all along. The four deadlines
    # fall due together: each close is awaited, in whatever order they come.
    wait_until(lambda: served(port), timeout=10, what="a free slot")
    silent = connect(port)
    trickle = connect(port)
    body = connect(port)
    slow = connect(port)
    start = time.time()
    body.sendall(waiting)
    trickle.sendall(b"GET / HTTP/1.0\r\n")
    slow.sendall(b"GET /")
    pieces = {"silent": (silent, b""), "trickle": (trickle, b"X-Trickle: 1\r\n"), "body": (body, b"a"),
              "line": (slow, b"x")}
    closed_after = {}
    while len(closed_after) < len(pieces):
        for name, (s, piece) in pieces.items():
            if name in closed_after:
                continue
            if is_closed(s):
                closed_after[name] = time.time() - start
                continue
            try:
                s.sendall(piece)
            except (BrokenPipeError, ConnectionResetError):
                closed_after[name] = time.time() - start
        assert served(port)
        time.sleep(0.3)
        # The deadline is 10 s; a busy machine may close them late, a slot
        # kept would stay open for good.
        assert time.time() - start < 30, f"kept their slots past the deadline: {set(pieces) - set(closed_after)}"
    assert all(t >= 9 for t in closed_after.values()), closed_after
    for s in (silent, trickle, body, slow):
        s.close()
    assert served(port)


PAGE = "text/html; charset=ISO-8859-1"


def head_of(port, path):
    """The reply's header lines as {name in small letters: value}."""
    reply = exchange(port, f"GET {path} HTTP/1.0\r\n\r\n".encode())
    lines = reply.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    return lines[0], {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}


def test_every_reply_names_its_type_and_refuses_sniffing_and_foreign_frames(sw):
    port = http_port(sw)
    cases = [
        ("/", "200 OK", PAGE),                  # the frameset
        ("/login_in.htm", "200 OK", PAGE),
        ("/system.htm", "302 Found", PAGE),     # to the login page
        ("/left.css", "200 OK", "text/css"),
        ("/tree.js", "200 OK", "text/javascript"),
        ("/wesplau.jpg", "200 OK", "image/jpeg"),
        ("/sw_up_link.gif", "200 OK", "image/gif"),
        ("/l2devicedesc.xml", "200 OK", "text/xml"),
        ("/swcontrolSCPD.xml", "200 OK", "text/xml"),
    ]
    for path, status, ctype in cases:
        line, headers = head_of(port, path)
        assert line == f"HTTP/1.0 {status}", (path, line)
        assert headers.get("content-type") == ctype, (path, headers)
        assert headers.get("x-content-type-options") == "nosniff", (path, headers)
        # The interface is a frameset of its own pages: framing by the same
        # origin stays, by any other site it does not.
        assert headers.get("x-frame-options") == "SAMEORIGIN", (path, headers)
        assert headers.get("content-security-policy") == "frame-ancestors 'self'", (path, headers)
    # curl sees the same.
    curl = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{content_type}", f"http://127.0.0.1:{port}/"],
                          capture_output=True, text=True)
    assert curl.stdout == PAGE


# ---- HTTPS mode ----------------------------------------------------------------


def https_mode_switch(switch_factory, state_dir):
    """A switch started again after its stored "httpd" item was given the
    HTTPS mode; no TLS key is made until a client asks."""
    sw = switch_factory(state=state_dir)
    assert sw.stop() == 0
    nv = read_nvram(state_dir)
    nv["httpd"] = "3"
    write_nvram(state_dir, nv)
    return switch_factory(state=state_dir)


def https_switch(switch_factory, state_dir):
    """A switch whose stored "httpd" item has the HTTPS mode on."""
    sw = https_mode_switch(switch_factory, state_dir)
    wait_until(lambda: tls_served(https_port(sw)), timeout=60, what="the TLS port")
    return sw


def client_context(version=None):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    if version is not None:
        ctx.set_ciphers("DEFAULT@SECLEVEL=0")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # TLS 1.1, offered on purpose
            ctx.minimum_version = version
            ctx.maximum_version = version
    return ctx


def tls_exchange(port, request, version=None):
    raw = connect(port)
    with client_context(version).wrap_socket(raw) as s:
        s.sendall(request)
        data = b""
        s.settimeout(5)
        while True:
            try:
                chunk = s.recv(65536)
            except (ssl.SSLEOFError, ConnectionResetError):
                break
            if not chunk:
                break
            data += chunk
        return data, s.version()


def tls_served(port):
    try:
        reply, _ = tls_exchange(port, f"GET {ASSET} HTTP/1.0\r\n\r\n".encode())
    except (OSError, ssl.SSLError):
        return False
    return reply.startswith(b"HTTP/1.0 200 OK\r\n")


def server_certificate(port):
    raw = connect(port)
    with client_context().wrap_socket(raw) as s:
        return s.getpeercert(binary_form=True)


def test_https_mode_plain_port_redirects(switch_factory, state_dir):
    sw = https_switch(switch_factory, state_dir)
    port = http_port(sw)
    reply = exchange(port, b"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
    head = reply.split(b"\r\n\r\n")[0].split(b"\r\n")
    assert head[0] == b"HTTP/1.0 302 Found"
    assert f"Location: https://127.0.0.1:{https_port(sw)}/".encode() in head, head
    # Every other path goes there too: the pages are not served in plain.
    for request in (b"GET /system.htm HTTP/1.0\r\n\r\n", f"GET {ASSET} HTTP/1.0\r\n\r\n".encode(),
                    b"GET /no/such/file.htm?x=1 HTTP/1.0\r\n\r\n", b"GET /pages/ HTTP/1.0\r\n\r\n",
                    b"POST /snmp_group_new.cgi HTTP/1.0\r\nContent-Length: 5\r\n\r\nx=1&y"):
        head = exchange(port, request).split(b"\r\n\r\n")[0].split(b"\r\n")
        assert head[0] == b"HTTP/1.0 302 Found", (request, head)
        assert f"Location: https://127.0.0.1:{https_port(sw)}/".encode() in head, (request, head)
    # Framing it cannot read is refused there as on the pages' port.
    reply = exchange(port, b"POST /x.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                           b"5\r\nhello\r\n0\r\n\r\n")
    assert reply.startswith(b"HTTP/1.0 411 Length Required\r\n"), reply[:200]
    assert REFUSED_TEXT[411] in reply.decode("latin-1")
    assert exchange(port, b"GET /l2devicedesc.xml HTTP/1.0\r\n\r\n").startswith(b"HTTP/1.0 200 OK\r\n")


def test_https_mode_listeners_refuse_malformed_requests_and_redirect_to_the_switch(switch_factory, state_dir):
    sw = https_switch(switch_factory, state_dir)
    plain, tls = http_port(sw), https_port(sw)
    check_malformed(plain)
    check_malformed(tls, tls=True)
    check_redirects_name_the_switch(plain, False, None, https_base=f"https://127.0.0.1:{tls}")
    check_redirects_name_the_switch(tls, True, f"https://127.0.0.1:{tls}")
    # curl still writing its request when the refusal comes reads it all
    # the same: the rest of the request is read and dropped, not reset.
    for args, status in ((["-H", "X-Big: " + "a" * BIG, f"https://127.0.0.1:{tls}{ASSET}"], "431"),
                         ([f"https://127.0.0.1:{tls}/" + "a" * BIG], "414")):
        for _ in range(10):
            curl = subprocess.run(["curl", "-sk", "-o", "/dev/null", "-w", "%{http_code}", *args],
                                  capture_output=True, text=True)
            assert (curl.returncode, curl.stdout) == (0, status), (curl.returncode, curl.stdout, curl.stderr)


def test_https_mode_tls_port(switch_factory, state_dir, tmp_path):
    sw = https_switch(switch_factory, state_dir)
    tls = https_port(sw)

    # The TLS port serves the pages, with TLS 1.2 or later only.
    reply, version = tls_exchange(tls, f"GET {ASSET} HTTP/1.0\r\n\r\n".encode())
    assert reply.startswith(b"HTTP/1.0 200 OK\r\nConnection: close\r\n")
    assert version in ("TLSv1.2", "TLSv1.3")
    reply, version = tls_exchange(tls, f"GET {ASSET} HTTP/1.0\r\n\r\n".encode(), ssl.TLSVersion.TLSv1_2)
    assert version == "TLSv1.2" and reply.startswith(b"HTTP/1.0 200 OK")
    with pytest.raises((ssl.SSLError, ConnectionResetError)):
        tls_exchange(tls, b"GET / HTTP/1.0\r\n\r\n", ssl.TLSVersion.TLSv1_1)
    curl = subprocess.run(["curl", "-sk", "--max-time", "10", f"https://127.0.0.1:{tls}{ASSET}"],
                          capture_output=True)
    assert curl.returncode == 0 and curl.stdout and b"{" in curl.stdout

    # The reply ends with the session's close_notify (a cut connection would
    # raise SSLEOFError here), in TLS 1.2 as in 1.3.
    for version in (ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3):
        ctx = client_context()
        ctx.minimum_version = ctx.maximum_version = version
        with ctx.wrap_socket(connect(tls), suppress_ragged_eofs=False) as s:
            s.sendall(f"GET {ASSET} HTTP/1.0\r\n\r\n".encode())
            s.settimeout(5)
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        assert data.startswith(b"HTTP/1.0 200 OK\r\n"), (version, data[:100])

    # No plain HTTP and no garbage on the TLS port: closed, nothing answered.
    for request in (f"GET {ASSET} HTTP/1.0\r\n\r\n".encode(), bytes(range(256)) * 8):
        try:
            reply = exchange(tls, request)
        except (BrokenPipeError, ConnectionResetError):
            reply = b""
        assert reply == b"" or reply[0] == 0x15  # at most a TLS alert
    assert tls_served(tls)

    # A handshake that stalls does not hold the server.
    stalled = connect(tls)
    stalled.sendall(bytes.fromhex("16030100"))
    assert tls_served(tls)
    stalled.close()

    # The certificate is the device's own: kept across a restart ...
    cert = server_certificate(tls)
    pem = ssl.DER_cert_to_PEM_cert(cert)
    text = subprocess.run(["openssl", "x509", "-noout", "-text"], input=pem.encode(), capture_output=True).stdout
    assert b"Public-Key: (2048 bit)" in text
    assert sw.stop() == 0
    sw = switch_factory(state=state_dir)
    wait_until(lambda: tls_served(https_port(sw)), timeout=60, what="the TLS port again")
    assert server_certificate(https_port(sw)) == cert

    # ... and another device makes another one.
    other_dir = tmp_path / "other"
    other_dir.mkdir()
    other = https_switch(switch_factory, str(other_dir))
    assert server_certificate(https_port(other)) != cert



def tls12_suite(port, suites):
    """The suite the server picks from a TLS 1.2 offer of suites; None when
    it takes none of them."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.set_ciphers(suites + ":@SECLEVEL=0")
    try:
        with ctx.wrap_socket(connect(port)) as s:
            return s.cipher()[0]
    except (ssl.SSLError, ConnectionResetError):
        return None


def test_https_suites_order_and_certificate_names(switch_factory, state_dir):
    """TLS 1.2 takes ECDHE with AES-GCM or ChaCha20-Poly1305 only and picks by
    its own order; the certificate names the switch in its subjectAltName."""
    sw = https_switch(switch_factory, state_dir)
    tls = https_port(sw)
    for suites, picked in [
        ("AES128-GCM-SHA256:AES256-GCM-SHA384", None),          # static RSA
        ("AES128-SHA:AES256-SHA256:DES-CBC3-SHA", None),
        ("ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384", None),  # CBC
        ("DHE-RSA-AES128-GCM-SHA256", None),
        ("ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"),
        ("ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384"),
        # The client's order does not win.
        ("ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256",
         "ECDHE-RSA-AES128-GCM-SHA256"),
    ]:
        assert tls12_suite(tls, suites) == picked, suites
    pem = ssl.DER_cert_to_PEM_cert(server_certificate(tls))
    text = subprocess.run(["openssl", "x509", "-noout", "-ext", "subjectAltName"], input=pem,
                          capture_output=True, text=True).stdout
    assert "DNS:switch" in text and "IP Address:127.0.0.1" in text, text


@pytest.mark.long
def test_testssl_sees_forward_secret_aead_suites_server_order_and_names(switch_factory, state_dir, tmp_path):
    """testssl.sh, limited to the server's picks and defaults (a minute or
    two): the TLS 1.2 suites, the server's order, the subjectAltName."""
    assert shutil.which("testssl"), "testssl.sh is missing (scripts/deps.sh test installs it)"
    sw = https_switch(switch_factory, state_dir)
    report = tmp_path / "testssl.json"
    # testssl's own work is some 4 minutes of CPU (the switch's share of it
    # 20 s), which a loaded machine stretches: at load 45 on 8 cores over a
    # quarter of an hour. The bound catches a run held on a step, not a speed.
    try:
        run = subprocess.run(["testssl", "--quiet", "--color", "0", "--warnings", "off", "--nodns", "none",
                              "--server-preference", "--server-defaults", "--jsonfile", str(report),
                              f"127.0.0.1:{https_port(sw)}"], capture_output=True, text=True, timeout=1800)
    except subprocess.TimeoutExpired as e:
        # The exception's own text shows only testssl's first lines: say how
        # far it came, so that a slow run is told from one held on a step.
        said = e.stdout.decode("latin-1") if isinstance(e.stdout, bytes) else e.stdout or ""
        findings = report.read_text() if report.exists() else ""
        last = findings[findings.rfind('"id"'):].split("\n", 1)[0] if '"id"' in findings else "none"
        pytest.fail(f"testssl not done after {e.timeout} s; last finding {last}; its last lines:\n{said[-1500:]}")
    findings = {f["id"]: f["finding"] for f in json.loads(report.read_text())}
    tls12 = findings.get("cipherorder_TLSv1_2", "").split()
    assert tls12 == ["ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-CHACHA20-POLY1305"], \
        run.stdout
    assert not any(k.startswith(("cipherorder_TLSv1_1", "cipherorder_TLSv1 ", "cipherorder_SSL")) for k in findings)
    assert findings.get("cipherorder_TLSv1") is None
    assert findings.get("cipher_order", "").startswith("server"), findings.get("cipher_order")
    assert {"switch", "127.0.0.1"} <= set(findings.get("cert_subjectAltName", "").split()), run.stdout


def test_https_certificate_names_the_switch_and_its_management_address(lab_switch, hosts):
    """A client that checks names (curl, as a browser does, by the
    subjectAltName only) accepts the device's certificate for "switch" and
    for the management address once it trusts the certificate itself."""
    h = hosts("tls")
    h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
    sw = lab_switch([(1, h)])
    assert sw.stop() == 0
    nv = read_nvram(sw.state_dir)
    nv["httpd"] = "3"
    write_nvram(sw.state_dir, nv)
    lab_switch([(1, h)])
    wait_ping(h, FACTORY_ADDRESS)
    grab = f"openssl s_client -connect {FACTORY_ADDRESS}:443 </dev/null 2>/dev/null | openssl x509"
    pem = wait_until(lambda: h.exec(["sh", "-c", grab], check=False).stdout, lambda o: "BEGIN CERTIFICATE" in o,
                     60, 1, "the certificate")
    ca = os.path.join(sw.work_dir, "switch.pem")
    with open(ca, "w") as f:
        f.write(pem)
    for url, extra in ((f"https://{FACTORY_ADDRESS}{ASSET}", []),
                       (f"https://switch{ASSET}", ["--resolve", f"switch:443:{FACTORY_ADDRESS}"])):
        out = h.exec(["curl", "-sS", "--max-time", "20", "--cacert", ca, *extra, "-o", "/dev/null", "-w", "%{http_code}",
                      url], check=False)
        assert out.stdout == "200", (url, out.stderr)
    # Another name is refused.
    out = h.exec(["curl", "-sS", "--max-time", "20", "--cacert", ca, "--resolve", f"other:443:{FACTORY_ADDRESS}",
                  f"https://other{ASSET}"], check=False)
    assert out.returncode != 0 and "other" in out.stderr, out.stderr

    # The redirects lead a client to the switch's own address, whatever Host
    # it named: from the plain port to the pages over TLS, and from the
    # login to the page after it.
    curl = ["curl", "-sS", "--max-time", "20", "--cacert", ca, "-o", "/dev/null"]
    out = h.exec(curl + ["-L", "-w", "%{http_code} %{url_effective}", f"http://{FACTORY_ADDRESS}/system.htm"],
                 check=False)
    assert out.stdout == f"200 https://{FACTORY_ADDRESS}/", (out.stdout, out.stderr)
    out = h.exec(curl + ["-H", "Host: evil.example", "--data-raw", "username=admin&password=&rtime=3594000000.5",
                         "-w", "%{redirect_url}", f"https://{FACTORY_ADDRESS}/login.cgi"], check=False)
    assert out.stdout == f"https://{FACTORY_ADDRESS}/login_in.htm", (out.stdout, out.stderr)
    out = h.exec(curl + ["-w", "%{http_code}", out.stdout], check=False)
    assert out.stdout == "200", (out.stdout, out.stderr)
