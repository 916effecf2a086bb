"""The SNMP engine across restarts and beside other switches: the engine ID
a new board answers with from its first start, snmpEngineBoots kept in the
state directory and in NVRAM so that an authenticated SET captured before a
restart is out of time after it, a new engine ID when the count is lost,
left only in copies that do not agree or cannot be written, a first boot whose console holds only the firmware's own
lines, and an agent that opens nothing but its one UDP port."""

import os
import re
import shutil
import socket
import subprocess
import threading

from conftest import BOOT_DONE, LOGIN_PROMPT, SHELL_PROMPT, read_nvram, wait_until, write_nvram
from test_snmp_agent import COMMUNITY, ENV, Agent, wait_answering
from test_vlan import TOP, configure, enter
from test_web_login import Browser, web_base

ENGINE_ID = "1.3.6.1.6.3.10.2.1.1.0"
ENGINE_BOOTS = "1.3.6.1.6.3.10.2.1.2.0"
SYS_LOCATION = "1.3.6.1.2.1.1.6.0"
# usmStatsNotInTimeWindows.0 and usmStatsUnknownEngineIDs.0 as they sit in
# a Report PDU.
NOT_IN_TIME_WINDOW = bytes.fromhex("060a2b060106030f01010200")
UNKNOWN_ENGINE_ID = bytes.fromhex("060a2b060106030f01010400")
# The copies of the count: two files of the agent's directory and NVRAM.
BOOTS_FILES = ("engine-boots", "engine-boots.copy")
BOOTS_VAR = "snmp_engine_boots"
COUNT_LOST = "SNMPD: Contagem de inicializacoes do SNMP perdida: EngineID novo a partir de agora"
COUNT_UNREADABLE = "SNMPD: Contagem de inicializacoes do SNMP ilegivel: EngineID novo a partir de agora"
COUNT_UNCONFIRMED = ("SNMPD: Contagem de inicializacoes do SNMP sem duas copias iguais: "
                     "EngineID novo a partir de agora")
COUNT_NOT_WRITTEN = "SNMPD: Falha ao gravar a contagem de inicializacoes do SNMP em {}: EngineID novo nesta execucao"
USER, PASS = "md", "secret-pass"
ACCESS = ["snmp functionality enable",
          "snmp group add grw version 2 access rw",
          "snmp user add mgr group grw version 2",
          f"snmp community add {COMMUNITY} group grw mgmt-ip 127.0.0.1"]
TRAP_STATION = "snmp trapstation add 127.0.0.1 community tclink type linkchange trap-version 2"
V3_ACCESS = ACCESS + ["snmp group add a3 version 3 v3-auth yes access rw",
                      f"snmp user add {USER} group a3 version 3 md5 key {PASS}"]
# What the agent library prints when left to itself: its warnings about a
# configuration file it never reads, its notes at start, SMUX.
LIBRARY_MARKS = ("snmpconf", "access control information", "Config search path", "Created directory",
                 "smux", "SMUX", "NET-SNMP", "net-snmp", "snmpd.conf", "cert_indexes")


def v3(agent, tool, *args, target=None, check=True):
    cmd = [tool, "-v3", "-u", USER, "-l", "authNoPriv", "-a", "MD5", "-A", PASS, "-On", "-t", "2", "-r", "1",
           target or agent.target] + list(args)
    res = subprocess.run(cmd, capture_output=True, text=True, env=ENV, timeout=60)
    if check:
        assert res.returncode == 0, f"{' '.join(cmd)}\n{res.stdout}{res.stderr}"
    return res


def v3_value(agent, oid):
    out = v3(agent, "snmpget", oid).stdout
    m = re.search(r"= (?:[\w-]+: )?(.*)$", out.strip())
    return m.group(1).strip().strip('"')


class Relay:
    """A UDP relay in front of the agent that keeps every datagram the
    manager sent, as a listener on the path would."""

    def __init__(self, agent_port):
        self.sent = []
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.back.connect(("127.0.0.1", agent_port))
        self.back.settimeout(5)
        self.front.settimeout(0.2)
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            try:
                data, peer = self.front.recvfrom(65535)
            except socket.timeout:
                continue
            self.sent.append(data)
            self.back.send(data)
            try:
                self.front.sendto(self.back.recv(65535), peer)
            except socket.timeout:
                pass

    def close(self):
        self.stop = True
        self.thread.join()
        self.front.close()
        self.back.close()


def replay(agent, datagram):
    """Sends a captured datagram to the agent again; its answer."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(datagram, ("127.0.0.1", agent.port))
        return s.recv(65535)


def capture_set(a):
    """A SET of sysLocation to "replayed" as a listener keeps it; then
    sysLocation is set to "current" again. The captured datagram."""
    relay = Relay(a.port)
    try:
        v3(a, "snmpset", SYS_LOCATION, "s", "replayed", target=f"127.0.0.1:{relay.port}")
    finally:
        relay.close()
    v3(a, "snmpset", SYS_LOCATION, "s", "current")
    return relay.sent[-1]


def engine(agent):
    # An engine ID longer than 16 bytes is printed over several lines.
    engine_id = "".join(re.findall(r"\b[0-9A-Fa-f]{2}\b", agent.tool("snmpget", "-Oqv", ENGINE_ID).stdout))
    return engine_id.lower(), int(agent.value(ENGINE_BOOTS))


def shown_engine_id(sw):
    info = sw.command("show snmp info", prompt=TOP)
    m = re.search(r"Engine ID: (\w+) (\w+)", info)
    assert m, info
    return (m.group(1) + m.group(2)).lower()


def test_a_v3_set_captured_before_a_restart_is_out_of_time_after_it(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    assert configure(sw, V3_ACCESS).strip() == ""
    assert sw.command("save", prompt=TOP) == ""
    a = Agent(sw)
    wait_answering(a)
    # The board's own engine ID from the first start on.
    first_id, first_boots = engine(a)
    assert first_id == shown_engine_id(sw)
    assert re.fullmatch(r"800007e504[0-9a-f]{12}", first_id) and first_id != "800007e504" + "0" * 12

    captured = capture_set(a)
    # In the same start the captured SET is still in time: it is a good one.
    replay(a, captured)
    assert v3_value(a, SYS_LOCATION) == "replayed"
    v3(a, "snmpset", SYS_LOCATION, "s", "current")
    sw.stop()

    for start in (1, 2):
        sw = switch_factory(state=state_dir)
        a = Agent(sw)
        wait_answering(a)
        answer = replay(a, captured)
        assert NOT_IN_TIME_WINDOW in answer, answer.hex()
        assert v3_value(a, SYS_LOCATION) == "current"
        assert engine(a) == (first_id, first_boots + start)
        if start == 1:
            sw.stop()
        else:
            # A kill at any moment keeps the count.
            sw.console.kill(9)
            sw.console.close(force=True)
    sw = switch_factory(state=state_dir)
    a = Agent(sw)
    wait_answering(a)
    assert engine(a) == (first_id, first_boots + 3)
    # A new engine ID keeps the count: it never goes back.
    enter(sw)
    assert configure(sw, ["snmp engine-id hex_string 0a0b0c"]).strip() == ""
    assert engine(a) == ("800007e5040a0b0c", first_boots + 3)


def test_a_first_boot_prints_only_the_firmwares_lines_and_two_switches_share_a_host(switch_factory, tmp_path):
    switches = [switch_factory(state=str(tmp_path / name), boot=False) for name in ("one", "two")]
    for sw in switches:
        sw.console.expect_exact(LOGIN_PROMPT, timeout=60)
        boot = sw.console.before
        assert BOOT_DONE in boot
        assert not [m for m in LIBRARY_MARKS if m in boot], boot
        assert not [m for m in LIBRARY_MARKS if m in sw.stderr_text()], sw.stderr_text()
        # The prompt is taken: log in without waiting for it.
        sw.send_line("admin")
        sw.console.expect_exact("Password: ")
        sw.send_line("")
        sw.console.expect_exact(SHELL_PROMPT)
        sw.send_line("enable")
        sw.login(prompt=TOP)
        assert configure(sw, ACCESS + [TRAP_STATION]).strip() == ""
    # Both agents answer: nothing of one stands in the other's way.
    for sw in switches:
        agent = Agent(sw)
        wait_answering(agent)
        # A wrong community: the authentication trap opens the station's
        # session, whose socket the library reads too.
        agent.tool("snmpget", ENGINE_ID, community="not-this-one", check=False)

    def sockets(sw):
        listing = subprocess.run(["ss", "-H", "-tulnp"], capture_output=True, text=True, check=True).stdout
        return [line for line in listing.splitlines() if f"pid={sw.console.pid}," in line]

    # Every socket of each switch is on the loopback address.
    for sw in switches:
        mine = wait_until(lambda: sockets(sw), lambda got: sum(l.startswith("udp") for l in got) >= 2,
                          what="the trap session's socket")
        assert any(f"127.0.0.1:{161 + sw.port_offset} " in line for line in mine), mine
        for line in mine:
            assert line.split()[4].startswith("127.0.0.1:"), line


def captured_set(switch_factory):
    """A new board with an SNMPv3 manager: a SET captured at its first start,
    sysLocation set to "current" after it, the switch stopped. The captured
    datagram and the (engine ID, boots) of that start."""
    sw = switch_factory()
    assert "SNMPD" not in sw.console.before, "a new board has no count to lose"
    enter(sw)
    assert configure(sw, V3_ACCESS).strip() == ""
    assert sw.command("save", prompt=TOP) == ""
    a = Agent(sw)
    wait_answering(a)
    first = engine(a)
    captured = capture_set(a)
    sw.stop()
    return captured, first


def restart(switch_factory, state_dir):
    """Starts the switch again; the agent and the console text of the boot."""
    sw = switch_factory(state=state_dir)
    boot = sw.console.before
    a = Agent(sw)
    wait_answering(a)
    return sw, a, boot


def refused(a, captured, report):
    """The captured SET is answered with the report and changes nothing,
    while the manager, who knows only the password, still gets through."""
    answer = replay(a, captured)
    assert report in answer, answer.hex()
    assert v3_value(a, SYS_LOCATION) == "current"


def put_files(state_dir, data):
    """Both boot files hold data (None: deleted), or each its own of a pair."""
    for name, data in zip(BOOTS_FILES, data if isinstance(data, tuple) else (data, data)):
        path = os.path.join(state_dir, "snmp", name)
        if data is None:
            if os.path.exists(path):
                os.unlink(path)
        else:
            with open(path, "wb") as f:
                f.write(data)


def put_nvram_copy(state_dir, value):
    nv = read_nvram(state_dir)
    if value is None:
        nv.pop(BOOTS_VAR)
    else:
        nv[BOOTS_VAR] = value
    write_nvram(state_dir, nv)


# Copies that hold the count of the start before a SET was captured (the
# second start), the others damaged: (boot files, NVRAM copy), as put_files
# and put_nvram_copy take them. Started on such copies the agent would count
# the captured start's number again under the same engine ID.
STALE = [
    (b"\xff\x00zz\n", "1\n"),
    (b"", "1\n"),
    (None, "1\n"),
    (b"1\n", None),
    (b"1\n", "garbage\n"),
    (b"1\n", ""),
    ((b"1\n", b"1 zz\n"), "1\n"),
]


def test_a_count_not_held_by_agreeing_copies_takes_a_new_engine_id(switch_factory, state_dir, tmp_path):
    sw = switch_factory()
    enter(sw)
    assert configure(sw, V3_ACCESS).strip() == ""
    assert sw.command("save", prompt=TOP) == ""
    sw.stop()
    sw, a, _ = restart(switch_factory, state_dir)
    first_id, boots = engine(a)
    assert boots == 2
    captured = capture_set(a)
    sw.stop()
    assert read_nvram(state_dir)[BOOTS_VAR] == "2\n"

    seen = {first_id}
    for n, (files, nvram) in enumerate(STALE):
        case = str(tmp_path / f"stale-{n}")
        shutil.copytree(state_dir, case)
        put_files(case, files)
        put_nvram_copy(case, nvram)
        sw, a, boot = restart(switch_factory, case)
        assert COUNT_UNCONFIRMED in boot, (files, nvram)
        refused(a, captured, UNKNOWN_ENGINE_ID)
        new_id, boots = engine(a)
        assert boots == 1 and re.fullmatch(r"800007e505[0-9a-f]{32}", new_id) and new_id not in seen, (files, nvram)
        seen.add(new_id)
        if n == 0:
            # The operator sees the engine ID in use beside the configured one.
            enter(sw)
            info = sw.command("show snmp info", prompt=TOP)
            assert f"Engine ID: 800007e504 {first_id[10:]}\n" in info, info
            assert f"Engine ID in use: {new_id}\n" in info, info
            b = Browser(web_base(sw), "127.0.0.1")
            try:
                assert b.login()[0].endswith("302 Found")
                for path in ("/snmp_id.htm", "/snmp_config.htm"):
                    assert f"Engine ID em uso: {new_id}" in b.request(path)[2], path
            finally:
                b.close()
        sw.stop()

    # A kill between the writes leaves two copies with the last count and one
    # with the count before: held by two, it is kept.
    case = str(tmp_path / "killed-between-writes")
    shutil.copytree(state_dir, case)
    put_files(case, b"2\n")
    put_nvram_copy(case, "1\n")
    sw, a, boot = restart(switch_factory, case)
    assert "SNMPD" not in boot
    refused(a, captured, NOT_IN_TIME_WINDOW)
    assert engine(a) == (first_id, 3)
    enter(sw)
    assert "in use" not in sw.command("show snmp info", prompt=TOP)


def test_a_lost_count_takes_a_new_engine_id_kept_from_then_on(switch_factory, state_dir):
    captured, (first_id, _) = captured_set(switch_factory)
    seen = {first_id}
    # Every copy gone.
    put_files(state_dir, None)
    put_nvram_copy(state_dir, None)
    sw, a, boot = restart(switch_factory, state_dir)
    assert COUNT_LOST in boot
    refused(a, captured, UNKNOWN_ENGINE_ID)
    new_id, boots = engine(a)
    assert boots == 1 and re.fullmatch(r"800007e505[0-9a-f]{32}", new_id) and new_id not in seen
    seen.add(new_id)
    sw.stop()
    # The next start keeps that engine ID and counts on.
    sw, a, boot = restart(switch_factory, state_dir)
    assert "SNMPD" not in boot
    refused(a, captured, UNKNOWN_ENGINE_ID)
    assert engine(a) == (new_id, 2)
    sw.stop()
    # Every copy garbage: another engine ID again.
    put_files(state_dir, b"garbage\n")
    put_nvram_copy(state_dir, "-1")
    sw, a, boot = restart(switch_factory, state_dir)
    assert COUNT_UNREADABLE in boot
    refused(a, captured, UNKNOWN_ENGINE_ID)
    other_id, boots = engine(a)
    assert boots == 1 and other_id not in seen
    sw.stop()


def test_a_count_that_cannot_be_written_takes_an_engine_id_for_that_start_alone(switch_factory, state_dir):
    captured, (first_id, first_boots) = captured_set(switch_factory)
    seen = {first_id}
    # A directory where a copy's temporary file goes: its write fails.
    for blocker, where in ((os.path.join(state_dir, "snmp", "engine-boots.tmp"), "snmp/engine-boots"),
                           (os.path.join(state_dir, "nvram.bin.tmp"), "NVRAM")):
        os.mkdir(blocker)
        sw, a, boot = restart(switch_factory, state_dir)
        assert COUNT_NOT_WRITTEN.format(where) in boot
        refused(a, captured, UNKNOWN_ENGINE_ID)
        run_id, _ = engine(a)
        assert run_id.startswith("800007e505") and run_id not in seen
        seen.add(run_id)
        sw.stop()
        os.rmdir(blocker)
    # Written everywhere again: the configured engine ID, its count gone on
    # past every start.
    sw, a, boot = restart(switch_factory, state_dir)
    assert "SNMPD" not in boot
    refused(a, captured, NOT_IN_TIME_WINDOW)
    assert engine(a) == (first_id, first_boots + 3)
