"""Logins while the switch starts: a switch whose password and management
access list are saved (and HTTPS on) is restarted, and from its first
moment HTTPS, Telnet and SSH are tried every 50 ms from the operator's
address with the right password, from another listed address with the
factory's empty one, and from an address the list does not name. Every
connection the switch accepts is decided by the saved settings: the empty
password never gets in, the right one is never refused (nor its address
held back), the unlisted address never gets a login prompt; and the
services held their first connections until the settings were in (each
service's first answered try began before the load ended), rather than
refusing them. SNMP alike answers a saved user from its first answer."""

import ssl
import subprocess
import threading
import time

from conftest import SHELL_PROMPT, binary_item_text, free_service_offset, read_nvram, write_nvram
from test_mgmt_lockout import LOGIN_FORM, OPERATOR, connect_from, tls_context
from test_snmp_agent import ENV, SYS_LOCATION
from test_snmp_engine import PASS, USER, V3_ACCESS
from test_ssh import CLIENT_OPTIONS as SSH_OPTIONS
from test_transfer import PASSWORD, enter_privileged, set_password
from test_vlan import TOP, configure, enter

LISTED_STRANGER = "127.0.0.2"  # listed, tries the factory's empty password
UNLISTED = "127.0.0.3"
WINDOW_S = 12  # from the process start: the saved settings are in after some 3 s
PACE_S = 0.05


def read_all(s, until=None):
    got = b""
    try:
        while until is None or until not in got:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
    except OSError:
        pass
    return got


def try_https(port, source, password):
    body = LOGIN_FORM % password.encode()
    request = (b"POST /login.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               b"Content-Length: %d\r\n\r\n" % len(body)) + body
    s = connect_from(source, port, 30)
    try:
        s = tls_context().wrap_socket(s)
        s.sendall(request)
        got = read_all(s)
    except (OSError, ssl.SSLError):
        return "closed"
    finally:
        s.close()
    if b"Set-Cookie: Switch=" in got and b"Switch=INVALID" not in got:
        return "in"
    return "refused" if got.startswith(b"HTTP/") else "closed"


def try_telnet(port, source, password):
    s = connect_from(source, port, 30)
    with s:
        for prompt, answer in ((b"Login: ", b"admin\r"), (b"Password: ", password.encode() + b"\r")):
            if prompt not in read_all(s, prompt):
                return "closed"
            s.sendall(answer)
        got = read_all(s, SHELL_PROMPT.encode())
        if SHELL_PROMPT.encode() in got:
            s.sendall(b"logout\r")
            return "in"
        return "refused" if b"Login incorrect!" in got or b"Login: " in got else "closed"


def try_ssh(port, source, password):
    out = subprocess.run(["sshpass", "-p", password, "ssh", "-T", *SSH_OPTIONS, "-o", "NumberOfPasswordPrompts=1",
                          "-b", source, "-p", str(port), "admin@127.0.0.1"],
                         input=b"logout\r", capture_output=True, timeout=60)
    text = (out.stdout + out.stderr).decode("latin-1")
    if "Connection refused" in text:
        raise ConnectionRefusedError
    if SHELL_PROMPT in text:
        return "in"
    return "refused" if "Permission denied" in text or out.returncode == 5 else "closed: " + text[-200:]


def saved_switch(switch_factory, state_dir):
    """A switch whose password is set, whose access list names the operator
    and the listed stranger only, with HTTPS on; stopped."""
    sw = switch_factory(state=state_dir)
    enter_privileged(sw)
    set_password(sw, PASSWORD)
    assert sw.stop() == 0
    nv = read_nvram(state_dir)
    slots = b"".join(a.encode().ljust(16, b"\0") for a in (OPERATOR, LISTED_STRANGER))
    nv["ipaccesslist"] = binary_item_text(2, slots + bytes(128 - len(slots)))
    nv["ipaccessifenabled"] = binary_item_text(2, (1).to_bytes(4, "little"))
    nv["httpd"] = "3"
    write_nvram(state_dir, nv)


def test_logins_from_the_first_accepted_connection_use_the_saved_settings(switch_factory, state_dir):
    saved_switch(switch_factory, state_dir)
    offset = free_service_offset()
    services = {"https": (try_https, 443 + offset), "telnet": (try_telnet, 23 + offset),
                "ssh": (try_ssh, 22 + offset)}
    tries = [(OPERATOR, PASSWORD), (LISTED_STRANGER, ""), (UNLISTED, PASSWORD)]
    results = {}  # (service, source) -> [(seconds from the start, outcome)]
    start = time.time()
    sw = switch_factory(state=state_dir, boot=False, extra_args=["--service-port-offset", str(offset)])
    loaded = {}

    def watch_console():
        # The console's status block follows the end of the load at once.
        sw.wait_for("Network interface status: ", 60)
        loaded["at"] = time.time() - start

    console = threading.Thread(target=watch_console)
    console.start()

    def worker(service, source, password):
        attempt, port = services[service]
        got = results.setdefault((service, source), [])
        while time.time() < start + WINDOW_S:
            began = time.time()
            try:
                got.append((round(began - start, 2), attempt(port, source, password)))
            except ConnectionRefusedError:
                pass  # not listening yet
            except OSError as e:
                got.append((round(began - start, 2), f"error: {e}"))
            time.sleep(max(0.0, began + PACE_S - time.time()))

    threads = [threading.Thread(target=worker, args=(service, source, password))
               for service in services for source, password in tries]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    console.join()
    print("the load ended by", loaded.get("at"), "s")
    for (service, source), got in sorted(results.items()):
        print(service, source, len(got), got[:3], "...", got[-2:])
    for service in services:
        right = results[(service, OPERATOR)]
        assert right and all(outcome == "in" for _, outcome in right), (service, right)
        assert not any(outcome == "in" for _, outcome in results[(service, LISTED_STRANGER)]), service
        assert results[(service, LISTED_STRANGER)], service
        unlisted = results[(service, UNLISTED)]
        assert unlisted and all(outcome.startswith("closed") for _, outcome in unlisted), (service, unlisted)
        # The first answer came to a try made while the settings were still
        # loading: the service held it, it did not refuse it.
        answered = [at for source in (OPERATOR, LISTED_STRANGER) for at, outcome in results[(service, source)]
                    if outcome in ("in", "refused")]
        assert min(answered) < loaded["at"], (service, min(answered), loaded)


def test_snmp_answers_only_from_the_saved_settings(switch_factory, state_dir):
    """A saved SNMPv3 user and location: from the start, a manager asking
    every 50 ms gets no answer until the agent answers with them (never
    "Unknown user name", never another location)."""
    sw = switch_factory(state=state_dir)
    enter(sw)
    configure(sw, V3_ACCESS + ["network sysinfo syslocate rack-7"])
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0
    offset = free_service_offset()
    target = f"127.0.0.1:{161 + offset}"
    got = []
    start = time.time()
    sw = switch_factory(state=state_dir, boot=False, extra_args=["--service-port-offset", str(offset)])
    while len([o for _, o in got if o == "rack-7"]) < 5:
        assert time.time() < start + 120, got[-5:]
        began = time.time()
        res = subprocess.run(["snmpget", "-v3", "-u", USER, "-l", "authNoPriv", "-a", "MD5", "-A", PASS, "-Oqv",
                              "-t", "0.5", "-r", "0", target, SYS_LOCATION], capture_output=True, text=True,
                             env=ENV, timeout=60)
        text = (res.stdout + res.stderr).strip()
        got.append((round(began - start, 2), "no answer" if "Timeout" in text else text.strip('"')))
        time.sleep(max(0.0, began + PACE_S - time.time()))
    sw.wait_for("Network interface status: ", 60)
    answers = [(t, o) for t, o in got if o != "no answer"]
    for outcome in sorted(set(o for _, o in got)):
        times = [t for t, o in got if o == outcome]
        print(f"{outcome!r}: {len(times)} tries, from {times[0]} s to {times[-1]} s")
    assert all(o == "rack-7" for _, o in answers), answers
