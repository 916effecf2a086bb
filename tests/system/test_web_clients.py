"""The web server as clients other than browsers write HTTP: a request
target in absolute form (http://host/path, as proxies and some libraries
send it) on HTTP and HTTPS, header names in lower case (h2load's cookie
line), requests written in pieces (TCP keeps no segment boundaries), the
benchmark clients (h2load, wrk, siege) on the pages the switch renders,
and 32 clients connecting at once, each taken from the listen queue
without a dropped SYN."""

import json
import random
import re
import subprocess
import time

from conftest import wait_until
from test_host_ports import own_namespace  # noqa: F401 (a fixture)
from test_web_login import TOKEN
from test_web_server import (ASSET, client_context, connect, exchange, http_port, https_port, https_switch, served,
                             tls_exchange)


def login_token(port):
    body = b"username=admin&password=&rtime=3594000000.5"
    reply = exchange(port, b"POST /login.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                     b"application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
    token = TOKEN.search(reply.decode("latin-1"))
    assert token, reply
    return token.group(1)


def without_date(reply):
    return re.sub(rb"\r\n(Date|Expires|Last-Modified): [^\r]*", b"", reply)


def test_absolute_targets_are_served_as_their_path(switch_factory, state_dir):
    """On HTTP, then on HTTPS: an absolute target gets the reply its path
    gets (a page, the login redirect), a Host line beside it changes
    nothing, and an absolute target whose authority is no host is a 400."""
    sw = switch_factory(state=state_dir)
    port = http_port(sw)
    wait_until(lambda: served(port), what="the web server")
    for path in (ASSET, "/system.htm"):
        origin = exchange(port, f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        for target, host in ((f"http://127.0.0.1:{port}{path}", ""), (f"HTTP://127.0.0.1:{port}{path}", "Host: x\r\n")):
            got = exchange(port, f"GET {target} HTTP/1.1\r\n{host}\r\n".encode())
            assert without_date(got) == without_date(origin) and got.startswith(b"HTTP/1.0 "), (target, got[:300])
    bad = exchange(port, b"GET http://a b/ HTTP/1.1\r\n\r\n")
    assert bad.startswith(b"HTTP/1.0 400 "), bad[:100]
    assert sw.stop() == 0

    sw = https_switch(switch_factory, state_dir)
    tls = https_port(sw)
    origin, _ = tls_exchange(tls, f"GET {ASSET} HTTP/1.1\r\nHost: 127.0.0.1:{tls}\r\n\r\n".encode())
    got, _ = tls_exchange(tls, f"GET https://127.0.0.1:{tls}{ASSET} HTTP/1.1\r\n\r\n".encode())
    assert origin.startswith(b"HTTP/1.0 200 OK") and without_date(got) == without_date(origin), got[:300]
    # The plain port's redirect to the TLS port, for an absolute target too.
    plain = http_port(sw)
    origin = exchange(plain, f"GET {ASSET} HTTP/1.1\r\nHost: 127.0.0.1:{plain}\r\n\r\n".encode())
    got = exchange(plain, f"GET http://127.0.0.1:{plain}{ASSET} HTTP/1.1\r\n\r\n".encode())
    assert origin.startswith(b"HTTP/1.0 302") and without_date(got) == without_date(origin), got[:300]


def test_lower_case_cookie_keeps_the_session(switch_factory):
    """h2load (HTTP/1.1) sends the session cookie as "cookie:": every one of
    its requests for a page behind the login is served, not sent to the
    login page. The server closes each connection after its reply, so each
    of h2load's clients makes one request: 32 at a time, ten times."""
    sw = switch_factory()
    port = http_port(sw)
    wait_until(lambda: served(port), what="the web server")
    token = login_token(port)
    for round_ in range(10):
        out = subprocess.run(["h2load", "--h1", "-n", "32", "-c", "32", "-H", f"cookie: Switch={token}",
                              f"http://127.0.0.1:{port}/system.htm"], capture_output=True, text=True, timeout=120)
        assert re.search(r"status codes: 32 2xx, 0 3xx, 0 4xx, 0 5xx", out.stdout), (round_, out.stdout + out.stderr)


CLIENTS = """
import socket, sys, threading
port = int(sys.argv[1])
start = threading.Barrier(32)
ok = []

def client():
    start.wait()
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    with s:
        s.sendall(b"GET %s HTTP/1.0\\r\\n\\r\\n" % sys.argv[2].encode())
        s.settimeout(30)
        got = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        ok.append(got.startswith(b"HTTP/1.0 200 OK"))

threads = [threading.Thread(target=client) for _ in range(32)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sum(ok))
"""


def listen_counters(ns):
    """The namespace's count of connections its listen queues had no room
    for (their SYN or handshake dropped)."""
    out = subprocess.run(["ip", "netns", "exec", ns, "nstat", "-az", "TcpExtListenOverflows", "TcpExtListenDrops"],
                         capture_output=True, text=True, check=True).stdout
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"^(\w+)\s+(\d+)", out, re.M)}


def switch_in(switch_factory, ns):
    """A switch in the namespace ns, its web server serving: (it, its HTTP
    port, the command prefix that runs in ns)."""
    sw = switch_factory(netns=ns, extra_args=["--service-port-offset", "8000"])
    port = http_port(sw)
    inside = ["ip", "netns", "exec", ns]
    wait_until(lambda: subprocess.run(inside + ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                                f"http://127.0.0.1:{port}{ASSET}"],
                                      capture_output=True, text=True).stdout == "200", timeout=60,
               what="the web server")
    return sw, port, inside


def test_listen_queue_takes_every_slot_at_once(switch_factory, own_namespace):
    """The listen queue is at least as long as the server's 32 connection
    slots (ss shows it): 32 clients connecting at the same instant, five
    times over, are all served, and the switch's namespace drops no
    connection for want of room in a listen queue."""
    sw, port, inside = switch_in(switch_factory, own_namespace)
    queue = subprocess.run(inside + ["ss", "-Hltn", f"( sport = :{port} )"], capture_output=True, text=True).stdout
    assert int(queue.split()[2]) >= 32, queue
    before = listen_counters(own_namespace)
    for round_ in range(5):
        out = subprocess.run(inside + ["/usr/bin/python3", "-c", CLIENTS, str(port), ASSET], capture_output=True,
                             text=True, timeout=120)
        assert out.stdout.strip() == "32", (round_, out.stdout, out.stderr[-500:])
    after = listen_counters(own_namespace)
    print("listen queue:", queue.split()[2], "counters before", before, "after", after)
    assert after == before, (before, after)


def written_in(port, pieces, tls=False):
    """The reply to a request a client writes in pieces, each sent once the
    last has reached the switch (its own segment, read apart)."""
    raw = connect(port)
    s = client_context().wrap_socket(raw) if tls else raw
    with s:
        for p in pieces:
            s.sendall(p)
            time.sleep(0.2)
        s.settimeout(10)
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except OSError:
                return data
            if not chunk:
                return data
            data += chunk


def test_requests_written_in_pieces_are_read_whole(switch_factory, state_dir):
    """A request line or header line that reaches the switch in several
    reads is read until it is whole, on HTTP and on HTTPS: requests cut at
    seeded random points (the seed is printed), a cut between CR and LF
    among them, get the reply of the whole request."""
    seed = random.randrange(1 << 32)
    print("seed", seed)
    rng = random.Random(seed)
    sw = https_switch(switch_factory, state_dir)
    for port, tls, requests in (
            (https_port(sw), True, [f"GET {ASSET} HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: pieces\r\n\r\n",
                                    "GET /system.htm HTTP/1.0\r\nAccept: */*\r\n\r\n"]),
            (http_port(sw), False, [f"GET {ASSET} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"])):
        for request in requests:
            whole = without_date(written_in(port, [request.encode()], tls))
            assert whole.startswith((b"HTTP/1.0 200 OK\r\n", b"HTTP/1.0 302 Found\r\n")), whole[:200]
            cuts = [request.index("\r\n") + 1] + [rng.randrange(1, len(request)) for _ in range(4)]
            for cut in cuts:
                pieces = [request[:cut].encode(), request[cut:].encode()]
                got = without_date(written_in(port, pieces, tls))
                assert got == whole, (seed, tls, pieces, got[:200])


def benchmark_clients_on(ns, port, page, token):
    """What h2load, wrk and siege say of 32 clients, one request a
    connection, on a page the switch renders."""
    inside = ["ip", "netns", "exec", ns]
    h2load = subprocess.run(inside + ["h2load", "--h1", "-n", "2000", "-c", "32", "-H", f"cookie: Switch={token}",
                                      f"http://127.0.0.1:{port}{page}"], capture_output=True, text=True, timeout=300)
    wrk = subprocess.run(inside + ["wrk", "-t2", "-c32", "-d3s", "-H", f"Cookie: Switch={token}", "-H",
                                   "Connection: close", f"http://127.0.0.1:{port}{page}"],
                         capture_output=True, text=True, timeout=300)
    siege = subprocess.run(inside + ["siege", "-b", "-c", "32", "-r", "10", "-H", f"Cookie: Switch={token}",
                                     f"http://127.0.0.1:{port}{page}"], capture_output=True, text=True, timeout=300)
    return h2load.stdout, wrk.stdout, siege.stdout


def test_benchmark_clients_read_every_page_request_as_a_success(switch_factory, own_namespace):
    """The pages the switch renders name their length as the static files
    do: h2load counts 2,000 of 2,000 page requests as succeeded, wrk's 32
    reconnecting clients see no read error (nor does the namespace drop a
    connection for want of room in a listen queue), and siege ends every
    transaction, for the port list and the front panel."""
    sw, port, inside = switch_in(switch_factory, own_namespace)
    login = subprocess.run(inside + ["curl", "-s", "-D", "-", "-o", "/dev/null", "--data",
                                     "username=admin&password=&rtime=3594000000.5",
                                     f"http://127.0.0.1:{port}/login.cgi"], capture_output=True, text=True)
    token = TOKEN.search(login.stdout)
    assert token, login.stdout
    for page in ("/portconf.htm", "/panel_system.htm"):
        before = listen_counters(own_namespace)
        h2load, wrk, siege = benchmark_clients_on(own_namespace, port, page, token.group(1))
        after = listen_counters(own_namespace)
        print(page, h2load, wrk, siege, before, after)
        assert "2000 succeeded, 0 failed" in h2load, (page, h2load)
        assert re.search(r"\d+ requests in", wrk) and "Socket errors" not in wrk and "Non-2xx" not in wrk, (page, wrk)
        figures = json.loads(siege[siege.index("{"):])
        assert figures["failed_transactions"] == 0 and figures["successful_transactions"] > 0, (page, siege)
        assert after == before, (page, before, after)
