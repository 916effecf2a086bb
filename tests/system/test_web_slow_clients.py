"""Web clients that send slowly or announce more than a page takes: the
request deadline runs from the accept to the end of the body, a body larger
than the page takes is answered at the headers with 413 and the error page,
only a logged-in upload may take longer, and only at the minimum rate; and
the first TLS key is made while plain requests go on being answered.

The attackers bind 127.0.0.2-.6, the operator 127.0.0.1 (host mode listens
on 127.0.0.1)."""

import os
import select
import ssl
import subprocess
import time

from conftest import wait_until
from test_mgmt_lockout import OPERATOR, connect_from, http_port, https_port
from test_telnet import read_until_closed
from test_web_config import web  # noqa: F401 (fixture: a switch and a logged-in client)
from test_web_firmware import big_image, image_area
from test_web_server import https_mode_switch

LOGIN_FORM = b"username=admin&password=&rtime=3594000000.5"
TOO_LARGE = "Requisi\xe7\xe3o recusada: o conte\xfado enviado excede o tamanho aceito por esta p\xe1gina!"
BUSY = "Uma atualiza\xe7\xe3o j\xe1 foi iniciada (por outro usu\xe1rio)!"



def login_request(length=None, body=LOGIN_FORM):
    return (b"POST /login.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: %d\r\n\r\n" % (len(body) if length is None else length))


def operator_login(port):
    """True when a login from the operator's address is answered with its
    redirect within 20 s."""
    try:
        s = connect_from(OPERATOR, port, 20)
    except OSError:
        return False
    with s:
        try:
            s.sendall(login_request() + LOGIN_FORM)
        except OSError:
            return False
        return (read_until_closed(s, 20) or b"").startswith(b"HTTP/1.0 302 Found")


def hold_slots(sw, length):
    """32 login POSTs from five addresses that announce length bytes and send
    the first; ({socket: when it connected}, the time they were all sent)."""
    socks = {}
    for i in range(32):
        try:
            s = connect_from(f"127.0.0.{2 + i % 5}", http_port(sw))
            socks[s] = time.time()
            s.sendall(login_request(length) + b"u")
        except OSError:
            continue  # turned away at accept: it holds nothing
        s.setblocking(False)
    return socks, time.time()


def watch(socks, start, seconds, port):
    """Trickles a byte every 30 s on each held socket while the operator
    tries to log in every half second; (the operator's tries as (time, ok),
    {socket: (how long it lived, when it closed, bytes received)})."""
    closed, got, tries = {}, {s: b"" for s in socks}, []
    last_byte = start
    next_try = start
    while time.time() - start < seconds:
        now = time.time()
        if now - last_byte >= 30:
            for s in socks:
                if s not in closed:
                    try:
                        s.send(b"x")
                    except OSError:
                        closed[s] = (now - socks[s], now - start, got[s])
            last_byte = now
        readable, _, _ = select.select([s for s in socks if s not in closed], [], [], 0.05)
        for s in readable:
            try:
                chunk = s.recv(65536)
            except OSError:
                chunk = b""
            if chunk:
                got[s] += chunk
            else:
                closed[s] = (time.time() - socks[s], time.time() - start, got[s])
        if time.time() >= next_try:
            tries.append((time.time() - start, operator_login(port)))
            next_try = time.time() + 0.5
    return tries, closed


def figures(tries):
    ok = [t for t, good in tries if good]
    return f"operator {len(ok)}/{len(tries)}, first at {ok[0]:.1f} s" if ok else f"operator 0/{len(tries)}"


def test_slow_bodies_from_five_addresses_keep_no_operator_out(switch_factory):
    """32 login POSTs from five addresses, each sending a byte every 30 s:
    announcing a megabyte, each is answered at once with 413 and the error
    page; announcing a size the form takes, each is closed within 10 s of its
    accept. The operator logs in all along, or once they are closed."""
    sw = switch_factory()
    port = http_port(sw)
    wait_until(lambda: operator_login(port), timeout=60, what="the web server")
    runs = {}
    for length, seconds in ((1000000, 4), (3000, 16)):
        socks, start = hold_slots(sw, length)
        try:
            runs[length] = (len(socks),) + watch(socks, start, seconds, port)
        finally:
            for s in socks:
                s.close()
        held, tries, closed = runs[length]
        lived = sorted(t for t, _, _ in closed.values())
        print(f"Content-Length {length}: {figures(tries)}; {len(closed)}/{held} attackers closed",
              f"(lived {lived[0]:.1f}-{lived[-1]:.1f} s)" if lived else "")

    held, tries, closed = runs[1000000]
    assert held >= 16 and len(closed) == held
    for _, when, reply in closed.values():
        assert when < 1 and reply.startswith(b"HTTP/1.0 413 Request Entity Too Large\r\n"), (when, reply[:80])
        assert TOO_LARGE.encode("latin-1") in reply
    assert all(ok for _, ok in tries), tries

    held, tries, closed = runs[3000]
    assert held >= 16 and len(closed) == held
    # Closed by the request's deadline at the latest; sooner while the slots
    # are crowded, or when a newcomer takes the place of one of them.
    for lived, _, reply in closed.values():
        assert lived <= 11 and reply == b"", (lived, reply[:80])
    ok = [t for t, good in tries if good]
    assert ok and ok[0] <= 10.5, tries
    assert all(good for t, good in tries if t > 10.5), tries


def test_oversized_body_is_answered_at_the_headers_with_413(switch_factory, tmp_path):
    """curl posting a 2 MB form gets 413 and the error page, the switch
    having read none of it."""
    sw = switch_factory()
    port = http_port(sw)
    wait_until(lambda: operator_login(port), timeout=60, what="the web server")
    form = tmp_path / "form"
    form.write_bytes(LOGIN_FORM + b"&x=" + b"a" * 2000000)
    out = subprocess.run(["curl", "-sS", "-i", "--max-time", "20", "--interface", OPERATOR, "--data-binary",
                          f"@{form}", f"http://127.0.0.1:{port}/login.cgi"], capture_output=True, timeout=30)
    head, _, body = out.stdout.decode("latin-1").partition("\r\n\r\n")
    assert head.startswith("HTTP/1.0 413 Request Entity Too Large\r\n"), (out.returncode, out.stderr, head)
    assert TOO_LARGE in body
    assert operator_login(port)


def session_cookie(b):
    """The Switch cookie of a Browser's jar."""
    with open(b.jar) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 7 and fields[5] == "Switch":
                return fields[6]
    raise AssertionError("no session cookie")


def test_logged_in_upload_below_the_minimum_rate_is_cut(web):
    """A firmware upload of a logged-in client that sends 100 bytes a second
    (a tenth of the minimum) is closed about 11 s into its body; the upgrade
    it started is over and the flash untouched. Uploads at a real client's
    pace go through (test_web_firmware, test_web_config)."""
    sw, b = web
    before = image_area(sw)
    image = big_image(size=300000)
    boundary = b"----slowupload"
    part = (b"--" + boundary + b"\r\nContent-Disposition: form-data; name=\"firmware\"; filename=\"fw.bin\"\r\n"
            b"Content-Type: application/octet-stream\r\n\r\n")
    body = part + image + b"\r\n--" + boundary + b"--\r\n"
    s = connect_from(OPERATOR, 80 + sw.port_offset)
    with s:
        s.sendall(b"POST /fupgrade.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nCookie: Switch=" + session_cookie(b).encode() +
                  b"\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                  b"\r\nContent-Length: %d\r\n\r\n" % len(body) + part)
        start = time.time()
        # The upload has started: the page tells another client so.
        wait_until(lambda: BUSY in b.request("/fupgrade.htm")[2], timeout=5, what="the upgrade to start")
        sent = 0
        closed = None
        while time.time() - start < 20:
            try:
                s.send(image[sent:sent + 10])
                sent += 10
            except OSError:
                closed = time.time() - start
                break
            if select.select([s], [], [], 0.1)[0]:
                try:
                    got = s.recv(65536)
                except OSError:
                    got = b""
                assert got == b"", got[:80]
                closed = time.time() - start
                break
    print(f"upload at 100 B/s cut after {closed} s, {sent} bytes")
    assert closed is not None and 9.5 <= closed <= 13, closed
    status, _, page = b.request("/fupgrade.htm")
    assert 'name="firmware"' in page and BUSY not in page
    assert image_area(sw) == before


# ---- the first TLS key ----------------------------------------------------------------


def test_plain_requests_are_answered_while_the_first_tls_key_is_made(switch_factory, state_dir):
    """With the HTTPS mode on and no key yet, a ClientHello makes the switch
    make its RSA key; the plain port's redirect is answered all the while,
    and the handshake then completes and serves a page."""
    sw = https_mode_switch(switch_factory, state_dir)
    plain = http_port(sw)

    def redirect(timeout=5):
        s = connect_from(OPERATOR, plain, timeout)
        with s:
            s.sendall(b"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
            return (read_until_closed(s, timeout) or b"").startswith(b"HTTP/1.0 302 Found")

    wait_until(lambda: redirect(), timeout=60, what="the plain port")
    assert not any(name.startswith("https.pem") for _, _, files in os.walk(state_dir) for name in files)

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_hostname="switch")
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    raw = connect_from(OPERATOR, https_port(sw))
    with raw:
        raw.sendall(outgoing.read())
        hello_sent = time.time()
        # Plain requests one after the other until the server's first flight.
        answered = []
        while not select.select([raw], [], [], 0)[0] and time.time() - hello_sent < 20:
            t = time.time()
            ok = redirect()
            answered.append((round(t - hello_sent, 3), round(time.time() - t, 3), ok))
        key_made = time.time() - hello_sent
        # Several were answered meanwhile, none waiting for the key: one
        # that waited would take about the key's whole time (a busy machine
        # slows each request, and a fast one makes the key in a quarter of a
        # second).
        during = [a for a in answered if a[0] + a[1] < key_made]
        print(f"first flight after {key_made:.3f} s; {len(during)} plain requests answered meanwhile, the slowest in",
              f"{max(took for _, took, _ in during):.3f} s" if during else "-")
        assert len(during) >= 2 and all(ok and took < 0.8 * key_made for _, took, ok in during), answered

        # The handshake goes on and a page is served over it.
        raw.settimeout(10)
        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                if outgoing.pending:
                    raw.sendall(outgoing.read())
                data = raw.recv(65536)
                assert data, "closed during the handshake"
                incoming.write(data)
        tls.write(b"GET /left.css HTTP/1.0\r\n\r\n")
        raw.sendall(outgoing.read())
        reply = b""
        while True:
            try:
                chunk = tls.read(65536)
            except ssl.SSLWantReadError:
                data = raw.recv(65536)
                if not data:
                    break
                incoming.write(data)
                continue
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                break
            if not chunk:  # the server's close_notify
                break
            reply += chunk
        assert reply.startswith(b"HTTP/1.0 200 OK\r\n"), reply[:80]
