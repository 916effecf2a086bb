"""Service ports that another program holds: the switch says which service
could not open which port and how to pick others, in the event log too, and
leaves the port to its holder; every management service (Telnet, SSH, the
web server, the SNMP agent) waits for its port, takes it once the holder
lets it go, and says so."""

import socket

from conftest import BOOT_DONE, free_service_offset, read_nvram, write_nvram
from test_snmp_agent import Agent, give_access, wait_answering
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
        expected = [refusal("sshd", "TCP", offset + 22) + "; trying again every 2 s",
                    refusal("telnetd", "TCP", offset + 23) + "; trying again every 2 s",
                    refusal("httpd", "TCP", offset + 80) + "; trying again every 2 s",
                    refusal("snmpd", "UDP", offset + 161) + "; trying again every 2 s"]
        sw.wait_for(BOOT_DONE, timeout=60)
        console = sw.console.before
        for text in expected:
            assert text in console, (text, console)
        # "Init sshd..." ends without a line feed; the refusal is a line of its own.
        assert not [line for line in console.splitlines() if "Init sshd..." in line and "cannot open" in line], console

        # The holders still get what is sent to their ports.
        for held, port in ((ssh, offset + 22), (telnet, offset + 23), (web, offset + 80)):
            assert holder_takes(held, port)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as c:
            c.sendto(b"probe", ("127.0.0.1", offset + 161))
            assert snmp.recvfrom(64)[0] == b"probe"

        # SNMP access configured while the agent waits is in force once it
        # listens.
        give_access(sw)
        # Every service takes its port once the holder lets it go (while the
        # switch runs), and says so.
        for s in (ssh, telnet, web, snmp):
            s.close()
        got = [f"{name}: {proto} port {offset + port} on 127.0.0.1 is free now; the service listens there"
               for name, proto, port in (("sshd", "TCP", 22), ("telnetd", "TCP", 23), ("httpd", "TCP", 80),
                                         ("snmpd", "UDP", 161))]
        pending = list(got)
        while pending:  # in any order
            pending.pop(sw.console.expect_exact(pending, timeout=20))
        for port, greeting in ((23, b"Login: "), (22, b"SSH-2.0-OpenSSH_3.7.1p2")):
            with socket.create_connection(("127.0.0.1", offset + port), timeout=10) as c:
                c.settimeout(10)
                seen = b""
                while greeting not in seen:
                    chunk = c.recv(4096)
                    assert chunk, seen
                    seen += chunk
        wait_answering(Agent(sw))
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
