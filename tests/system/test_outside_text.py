"""Text from outside the switch reaches no console, log or page with a
control character (C0, DEL, C1: ESC, CSI, OSC, ST, NEL...), while Latin-1
letters do. Where a setting is taken (an SNMP SET, a web form, a line of a
restored text) a text with one is refused and nothing changes; texts an
older NVRAM kept with them are shown with each as "?" on the serial
console, a Telnet session, the web pages and in the event log.

Every text is drawn from a seed; TEXT_SEED replays one, which each failure
names."""

import os
import random
import re
import urllib.parse

import pexpect

from conftest import FALLBACK, SHELL_PROMPT, binary_item_text, read_nvram, wait_until, write_nvram
from test_backup_text import snmp
from test_restore_whole import SNMP_ACCESS, logged_in, restore
from test_rmon_store import item_record
from test_telnet import telnet_login
from test_vlan import TOP, configure, enter
from test_web_login import Browser, web_base
from tacacs_server import TacacsServer

# What a text may carry between its words: every control but NUL (which no
# text holds) and the line ends (which end its line).
CONTROLS = bytes(range(1, 0x20)) + bytes(range(0x7F, 0xA0))
LINE_CONTROLS = bytes(b for b in CONTROLS if b not in b"\r\n")
# In a line of commands a tab parts words as a space does.
WORD_CONTROLS = LINE_CONTROLS.replace(b"\t", b"")
LETTERS = bytes(b for b in range(0x21, 0x7F) if b not in b"?") + bytes(range(0xA0, 0x100))
# What a console or a page shows of its own: tabs, line ends, a backspace
# of the line editor. Any other control came from outside.
FOREIGN = re.compile("[\x00-\x07\x0b\x0c\x0e-\x1f\x7f-\x9f]")


def seeded():
    seed = int(os.environ.get("TEXT_SEED", random.randrange(1 << 32)))
    return seed, random.Random(seed), f"seed {seed} (TEXT_SEED={seed} replays it)"


def dirty(rnd, length, controls=LINE_CONTROLS, letters=LETTERS):
    """length bytes, at least one a control."""
    out = bytearray(rnd.choice(letters) for _ in range(length))
    for _ in range(rnd.randint(1, max(1, length // 3))):
        out[rnd.randrange(length)] = rnd.choice(controls)
    return bytes(out)


def shown(text):
    """A kept text as consoles and pages show it."""
    return "".join("?" if b in CONTROLS else chr(b) for b in text)


# ---- where settings are taken ------------------------------------------------------------

# Every writable SNMP text the switch keeps and shows: (object, longest),
# with the rows the RMON ones need made first.
RMON_ROWS = ["rmon event index 7 event_type 4 community pub owner op desc seven",
             "rmon alarm index 3 interval 10 interface 1 counter 2 sample_type delta start_type rising "
             "rthreshold 100 fthreshold 10 reindex 7 feindex 0 owner op"]
SNMP_TEXTS = [("1.3.6.1.2.1.1.4.0", 255), ("1.3.6.1.2.1.1.5.0", 255), ("1.3.6.1.2.1.1.6.0", 255),
              ("1.3.6.1.2.1.16.1.1.1.20.1", 127), ("1.3.6.1.2.1.16.2.1.1.6.1", 127),
              ("1.3.6.1.2.1.16.3.1.1.11.3", 127), ("1.3.6.1.2.1.16.9.1.1.2.7", 127),
              ("1.3.6.1.2.1.16.9.1.1.4.7", 127), ("1.3.6.1.2.1.16.9.1.1.6.7", 127),
              ("1.3.6.1.2.1.17.7.1.4.3.1.1.1", 8)]

# Web forms that set a text: (page, form with {} for the text, the refusal's
# words). The RMON forms check their own fields and name the one refused.
FORM_REFUSED = "caractere de controle"
WEB_TEXTS = [("/sys_set.cgi", "sysname={}&syslocation=sala&syscontact=ops", FORM_REFUSED),
             ("/rmonlite_event_modify.cgi", "ctrl_id=7&input_Desc={}&input_type=4&input_community=pub&input_owner=op",
              "Definir o RMON_Event.Description falhou!"),
             ("/snmp_group_new.cgi", "snmp_group_name={}&snmp_ver=0&auth_state=en&read_state=en&write_state=dis",
              FORM_REFUSED),
             ("/mcastadd.cgi", "mcname={}&vlan=1&macaddr=01:00:5e:00:00:42&portlist=3", FORM_REFUSED)]

# Lines of a restored text that set a text: a format with {} for it.
TEXT_LINES = ["network sysinfo sysname {}", "network sysinfo syscontact {}",
              "rmon event index 9 event_type 2 community pub owner op desc {}",
              "snmp group add {} version 2 access ro", "set static-mcast name {} add vid 1 mac 01-00-5e-00-00-43 "
              "member port 4", "log log-server name {} add ipaddr 192.0.2.70 port 514 facility 16"]


def test_a_text_with_a_control_character_is_refused_where_it_is_taken(switch_factory):
    seed, rnd, what = seeded()
    sw = switch_factory()
    enter(sw)
    assert "Warning" not in configure(sw, SNMP_ACCESS + RMON_ROWS)
    assert sw.command("save", prompt=TOP) == ""
    b = logged_in(sw)
    before = read_nvram(sw.state_dir)
    # SNMP: wrongValue, as RFC 2579 answers a DisplayString it does not take.
    for oid, longest in SNMP_TEXTS:
        for _ in range(3):
            value = dirty(rnd, rnd.randint(1, min(longest, 40)))
            code, out = snmp("snmpset", sw, oid, "x", value.hex())
            assert code != 0 and "wrongValue" in out, (what, oid, value, out)
    # The web: the form's refusal, whatever page it came from.
    for path, form, refused in WEB_TEXTS:
        value = dirty(rnd, rnd.randint(1, 8), letters=LETTERS.replace(b"&", b"").replace(b"=", b""))
        status, _, body = b.request(path, form.format(urllib.parse.quote_from_bytes(value)))
        assert status.endswith("200 OK") and refused in body, (what, path, value, body[-400:])
    # A restored text: each such line refused, and with it the whole text.
    lines = [line.format(dirty(rnd, rnd.randint(2, 8), WORD_CONTROLS).decode("latin-1")) for line in TEXT_LINES]
    restore(b, "\n".join(["!", "ssh disable", *lines, ""]))
    page = wait_until(lambda: b.request("/admin_saveconf_k37.htm")[2], lambda p: "anterior mantida" in p, 120, 0.5,
                      f"{what}: the restore refused")
    assert f"{len(lines)} linha" in page and not FOREIGN.search(page), (what, lines, page[-600:])
    assert read_nvram(sw.state_dir) == before, what
    # Latin-1 letters are no control: a line takes them.
    letters = "".join(chr(rnd.choice(LETTERS[-96:])) for _ in range(6))
    assert configure(sw, [f"network sysinfo syslocate S\xe3o {letters}"]).strip() == "", what
    assert f"S\xe3o {letters}" in sw.command("show sysinfo", prompt=TOP), what
    b.close()


# ---- where kept texts are shown ----------------------------------------------------------

# Commands that set each kept text, with {} for a stand-in the NVRAM's
# record then carries in its place.
KEPT = ["network sysinfo sysname {}", "network sysinfo syslocate {}", "network sysinfo syscontact {}",
        "rmon event index 7 event_type 4 community {} owner {} desc {}",
        "rmon alarm index 3 interval 10 interface 1 counter 2 sample_type delta start_type rising "
        "rthreshold 100 fthreshold 10 reindex 7 feindex 0 owner {}",
        "snmp group add {} version 2 access ro", "snmp user add {} group rw version 2",
        "set static-mcast name {} add vid 1 mac 01-00-5e-00-00-42 member port 3"]
# Where each is shown: console (and Telnet) commands and web pages.
SHOWN_BY = ["show sysinfo", "show rmon event index 7", "show rmon alarm index 3", "show snmp group",
            "show snmp user", "show static-mcast", "show running-config"]
PAGES = ["/system.htm", "/rmonlite_event_overview.htm", "/rmonlite_alarm_overview.htm", "/snmp_group_list.htm",
         "/snmp_user_list.htm", "/stat_mc_tbl.htm"]


def stand_ins(rnd, count, length):
    """Distinct letters-only texts no record holds by chance."""
    return [f"Qz{k:02d}" + "".join(rnd.choice("BCDFGHJKLMNPRSTVWX") for _ in range(length - 4)) for k in range(count)]


def kept_with_controls(state_dir, names, rnd):
    """Replaces each of names in the NVRAM's items by a text of its length
    with control characters, as an older NVRAM could hold them: {name: text}."""
    nv = read_nvram(state_dir)
    texts = {name: dirty(rnd, len(name)) for name in names}
    for item, value in nv.items():
        if value.startswith("#"):
            version, rec = item_record(value)
            changed = rec
            for name, text in texts.items():
                changed = changed.replace(name.encode(), text)
            if changed != rec:
                nv[item] = binary_item_text(version, changed)
        else:
            for name, text in texts.items():
                nv[item] = nv[item].replace(name, text.decode("latin-1"))
    write_nvram(state_dir, nv)
    return {name: text for name, text in texts.items() if name not in str(read_nvram(state_dir))}


def console_output(session, line, prompt):
    """What a command printed, its pages turned, as the session received it."""
    session.send(line + "\r")
    session.expect_exact(line, timeout=30)
    out = ""
    # The pagers of the listings and of the running configuration.
    while session.expect([r"--- More <space> ?--+\s*or \(q\)uit", re.escape(prompt)], timeout=60) == 0:
        out += session.before
        session.send(" ")
    return out + session.before


def test_texts_kept_with_control_characters_are_shown_without_them(switch_factory):
    seed, rnd, what = seeded()
    sw = switch_factory()
    enter(sw)
    names = stand_ins(rnd, 10, 8)
    words = iter(names)
    lines = [line.format(*(next(words) for _ in range(line.count("{}")))) for line in KEPT]
    dropped = [name for name in names if any(name in line for line in lines if line.startswith("set static-mcast"))]
    assert "Warning" not in configure(sw, SNMP_ACCESS + lines), what
    assert sw.command("save", prompt=TOP) == ""
    assert sw.stop() == 0
    texts = kept_with_controls(sw.state_dir, names, rnd)
    assert set(texts) == set(names), (what, "not found in the NVRAM", sorted(set(names) - set(texts)))
    sw = switch_factory(state=sw.state_dir)
    assert FALLBACK not in sw.console.before, what
    enter(sw)
    telnet = telnet_login(sw)
    telnet.expect_exact("COMMAND> ")
    telnet.send("enable\r")
    telnet.expect_exact("Username: ")
    telnet.send("admin\r")
    telnet.expect_exact("Password: ")
    telnet.send("\r")
    telnet.expect_exact(TOP)
    b = logged_in(sw)
    seen = ""
    for line in SHOWN_BY:
        for session in (sw.console, telnet):
            out = console_output(session, line, TOP)
            assert not FOREIGN.search(out), (what, line, repr(out))
            seen += out
    for path in PAGES:
        status, _, body = b.request(path)
        assert status.endswith("200 OK") and not FOREIGN.search(body), (what, path, repr(body[-600:]))
        seen += body
    # Each text is shown, its controls as "?" (pages escape "<", "&"...).
    unescaped = seen.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&").replace("&quot;", '"') \
        .replace("&#39;", "'")
    missing = {name: text for name, text in texts.items() if shown(text) not in unescaped and name not in dropped}
    assert not missing, (what, missing)
    # A static group's name is taken at start only of letters, digits and
    # "_": the group stays, nameless.
    for name in dropped:
        assert shown(texts[name]) not in unescaped and name not in unescaped, (what, name, texts[name])
    assert re.search(r"<td>1</td><td></td><td>1</td><td>01:00:5E:00:00:42</td>", seen), what
    telnet.close()
    b.close()


# ---- texts a neighbour sends ---------------------------------------------------------------

LLDP_REM = "1.0.8802.1.1.2.1.4.1.1"
# The remote table's columns of the texts a neighbour gives: chassis ID
# (subtype local), port ID (local), port description, system name and
# description, with the TLV that carries each.
LLDP_TEXTS = {"5": 1, "7": 2, "8": 4, "9": 5, "10": 6}


def octet_walk(agent, base):
    """{oid: bytes} of a walk's OCTET STRINGs, printed in hexadecimal (a long
    one goes on over several lines)."""
    out, key = {}, None
    for line in agent.tool("snmpwalk", "-Ox", base).stdout.splitlines():
        m = re.match(r"^\.?([\d.]+) = (?:([\w-]+): )?(.*)$", line)
        if m:
            key = m.group(1) if m.group(2) == "Hex-STRING" or m.group(3) == '""' else None
            if key is not None:
                out[key] = m.group(3).replace('"', "")
        elif key is not None:
            out[key] += " " + line
    return {k: bytes.fromhex(v) for k, v in out.items()}


def drained(session):
    """What a console printed that nobody read yet."""
    out = ""
    try:
        while True:
            out += session.read_nonblocking(65536, timeout=0.5)
    except Exception:  # pexpect.TIMEOUT: nothing more
        return out


def test_a_neighbours_lldp_texts_reach_the_mib_as_sent_and_no_console_log_or_page(switch_factory, state_dir, hosts):
    """The LLDP-MIB gives a neighbour's texts back as the octets it sent (an
    OCTET STRING is no terminal); nothing the switch prints of them, on its
    console, in its log or on its pages, carries a control character."""
    from test_snmp_lldp_ext import boot, lldpdu

    seed, rnd, what = seeded()
    h = hosts("ot4")
    sw, agent = boot(switch_factory, state_dir, {4: h})
    # One neighbour a port: its chassis and port IDs stay, what it says of
    # itself changes from frame to frame.
    ids = {column: dirty(rnd, rnd.randint(2, 40), controls=CONTROLS) for column in ("5", "7")}
    for _ in range(3):
        texts = {column: dirty(rnd, rnd.randint(2, 40), controls=CONTROLS) for column in LLDP_TEXTS} | ids
        tlvs = {LLDP_TEXTS[c]: t for c, t in texts.items()}
        frame = lldpdu([(1, b"\x07" + tlvs[1]), (2, b"\x07" + tlvs[2]), (3, b"\x00\x78"),
                        (4, tlvs[4]), (5, tlvs[5]), (6, tlvs[6])])
        h.scapy(f"sendp(Raw(bytes.fromhex('{frame.hex()}')), iface=IFACE, count=2, inter=0.3)")

        def got():
            rows = octet_walk(agent, LLDP_REM)
            return {c: [v for k, v in rows.items() if k.startswith(f"{LLDP_REM}.{c}.")] for c in LLDP_TEXTS}
        rem = wait_until(got, lambda r: all(r[c] == [texts[c]] for c in LLDP_TEXTS), 30, 0.5,
                         f"{what}: the neighbour's texts {texts} in the remote table")
        assert rem, what
    b = logged_in(sw)
    out = drained(sw.console)
    assert not FOREIGN.search(out), (what, repr(out))
    out = console_output(sw.console, "show logging memory-log", TOP)
    assert not FOREIGN.search(out), (what, repr(out))
    for path in ["/logview.htm?target=0&page=1", "/system.htm"]:
        status, _, body = b.request(path)
        assert status.endswith("200 OK") and not FOREIGN.search(body), (what, path, repr(body[-600:]))
    b.close()
    sw.stop()


# ---- names typed at a login -----------------------------------------------------------------

# What a login name may carry from a client: any control but those a
# Telnet client or the line itself acts on (NUL, Ctrl-D, backspaces, the
# line ends, the client's escape ^], IAC).
LOGIN_CONTROLS = bytes(b for b in CONTROLS if b not in b"\x04\x08\r\n\x1d\x7f")
LOGIN_LETTERS = bytes(b for b in LETTERS if b != 0xFF)


def test_login_names_with_control_characters_come_back_to_no_console_log_or_page(switch_factory):
    """Names with control characters typed at the Telnet, SSH and web logins:
    what each client is answered, the console, the event log and its page
    carry none of them."""
    import paramiko
    from test_ssh import ssh_port

    class Farewell(paramiko.Transport):
        """A client that keeps the server's disconnect text as sent."""
        text = None

        def _parse_disconnect(self, m):
            m.get_int()
            self.text = m.get_string()

    seed, rnd, what = seeded()
    sw = switch_factory()
    enter(sw)
    b = logged_in(sw)
    # One failure a client: failed logins from one address are paced.
    names = [dirty(rnd, rnd.randint(2, 12), LOGIN_CONTROLS, LOGIN_LETTERS) for _ in range(3)]
    # Telnet: the login fields take printable characters only.
    # No escape character (-E): a name byte that reads as the client's escape
    # (0x1d, or 0x9d with its top bit dropped) would open its command prompt;
    # 8-bit data (-8) as typed.
    t = pexpect.spawn("telnet", ["-8", "-E", "127.0.0.1", str(sw.telnet_port)], encoding="latin-1", timeout=60)
    t.expect_exact("Login: ")
    t.send(names[0].decode("latin-1") + "\r")
    t.expect_exact("Password: ")
    t.send("wrong\r")
    t.expect(pexpect.EOF)
    assert "Login incorrect" in t.before and not FOREIGN.search(t.before), (what, names[0], repr(t.before))
    t.close()
    # SSH: the fifth failure ends the connection with a text naming the user.
    client = Farewell(("127.0.0.1", ssh_port(sw)))
    try:
        client.start_client(timeout=30)
        for _ in range(6):
            if client.text is not None or not client.is_active():
                break
            try:
                client.auth_password(names[1], "wrong")
            except (paramiko.AuthenticationException, paramiko.SSHException, EOFError):
                pass
        assert client.text is not None and b"Too many authentication failures" in client.text, what
        # A line of its own: not even a tab.
        assert not any(ch in CONTROLS for ch in client.text), (what, names[1], client.text)
    finally:
        client.close()
    # The web: the common refusal of a field with a control character.
    name = urllib.parse.quote_from_bytes(names[2])
    stranger = Browser(web_base(sw))
    status, _, body = stranger.request("/login.cgi", f"username={name}&password=x&rtime=1")
    stranger.close()
    assert status.endswith("200 OK") and not FOREIGN.search(body), (what, names[2], repr(body[-400:]))
    out = drained(sw.console) + console_output(sw.console, "show logging memory-log", TOP)
    assert not FOREIGN.search(out), (what, repr(out))
    status, _, body = b.request("/logview.htm?target=0&page=1")
    assert status.endswith("200 OK") and not FOREIGN.search(body), (what, repr(body[-600:]))
    b.close()


# ---- what a login server says ---------------------------------------------------------------

def test_a_tacacs_servers_messages_reach_no_console_or_log(switch_factory):
    """A TACACS+ server whose every reply carries a message with control
    characters: the switch asks with its own prompts and answers with its own
    words, so the Telnet session, the console and the event log show none of
    it, whether the login passes or fails."""
    from test_ssh import configure as console_configure

    seed, rnd, what = seeded()
    message = dirty(rnd, rnd.randint(4, 60), CONTROLS)
    srv = TacacsServer("k3y-tac", "admin", "tac-pw-1", message=message)
    try:
        sw = switch_factory()
        sw.login()
        console_configure(sw, f"tacplus add server 127.0.0.1 priority 1 key k3y-tac port {srv.port} timeout 5",
                          "auth-type authlocalandtacplus")
        seen = ""
        for password, outcome in (("tac-pw-1", SHELL_PROMPT), ("wrong", pexpect.EOF)):
            t = telnet_login(sw, password=password)
            t.expect(outcome if outcome is pexpect.EOF else re.escape(outcome))
            seen += t.before
            if outcome is not pexpect.EOF:
                t.send("logout\r")
                t.expect(pexpect.EOF)
                seen += t.before
            t.close()
        assert [ok for _, ok, _ in srv.logins[:2]] == [True, False], (what, srv.logins)
        sw.send_line("enable")
        sw.login(password="tac-pw-1", prompt=TOP)
        seen += drained(sw.console) + console_output(sw.console, "show logging memory-log", TOP)
        assert not FOREIGN.search(seen) and shown(message) not in seen, (what, message, repr(seen))
    finally:
        srv.stop()
