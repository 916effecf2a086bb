"""Service ports that another program holds: the switch says which service
could not open which port and how to pick others, in the event log too, and
leaves the port to its holder; Telnet and the web server, which wait for
their ports, say when they got them."""

import socket

from conftest import BOOT_DONE, free_service_offset, read_nvram, write_nvram
from test_web_login import Browser

HINT = "start switchd with --service-port-offset N to use other ports (each standard port + N)"


def holder(kind, port):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", port))
    if kind == socket.SOCK_STREAM:
        s.listen(4)
    s.settimeout(10)
    return s


def holder_takes(held, port):
    """True when a connection to the port reaches the holder. The client
    closes first: a TIME_WAIT left on the port's side would keep it from
    the switch for a minute."""
    client = socket.create_connection(("127.0.0.1", port), timeout=5)
    conn, _ = held.accept()
    client.close()
    conn.settimeout(5)
    ended = conn.recv(1) == b""
    conn.close()
    return ended


def refusal(service, proto, port):
    return (f"{service}: cannot open {proto} port {port} on 127.0.0.1: Address already in use "
            f"(another program holds it); {HINT}")


def test_held_service_ports_are_reported_and_left_to_their_holders(switch_factory, state_dir):
    # A first start saves the settings, so the RAM log takes events from the
    # start of the next one on.
    switch_factory().stop()
    nv = read_nvram(state_dir)
    nv["ramlogger"] = "0xff"
    write_nvram(state_dir, nv)

    offset = free_service_offset()
    ssh = holder(socket.SOCK_STREAM, offset + 22)
    telnet = holder(socket.SOCK_STREAM, offset + 23)
    web = holder(socket.SOCK_STREAM, offset + 80)
    snmp = holder(socket.SOCK_DGRAM, offset + 161)
    try:
        sw = switch_factory(extra_args=["--service-port-offset", str(offset)], boot=False)
        expected = [refusal("sshd", "TCP", offset + 22),
                    refusal("telnetd", "TCP", offset + 23) + "; trying again every 2 s",
                    refusal("httpd", "TCP", offset + 80) + "; trying again every 2 s",
                    refusal("snmpd", "UDP", offset + 161)]
        sw.wait_for(BOOT_DONE, timeout=60)
        console = sw.console.before
        for text in expected:
            assert text in console, (text, console)

        # The holders still get what is sent to their ports.
        for held, port in ((ssh, offset + 22), (telnet, offset + 23), (web, offset + 80)):
            assert holder_takes(held, port)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as c:
            c.sendto(b"probe", ("127.0.0.1", offset + 161))
            assert snmp.recvfrom(64)[0] == b"probe"

        # Telnet and the web server take their ports once the holders let
        # them go, and say so.
        telnet.close()
        web.close()
        got = [f"{name}: TCP port {offset + port} on 127.0.0.1 is free now; the service listens there"
               for name, port in (("telnetd", 23), ("httpd", 80))]
        pending = list(got)
        while pending:  # in either order
            pending.pop(sw.console.expect_exact(pending, timeout=20))
        with socket.create_connection(("127.0.0.1", offset + 23), timeout=10) as c:
            c.settimeout(10)
            seen = b""
            while b"Login: " not in seen:
                chunk = c.recv(4096)
                assert chunk, seen
                seen += chunk
        b = Browser(f"http://127.0.0.1:{offset + 80}")
        assert b.login()[0].endswith("302 Found")
        status, _, body = b.request("/logresult.cgi", "cat=-1&mask=0xffffffff&target=0")
        assert status.endswith("200 OK")
        for text in expected + got:
            assert text in body, text
        b.close()
    finally:
        for s in (ssh, telnet, web, snmp):
            s.close()
