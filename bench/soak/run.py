#!/usr/bin/python3
"""Soak: switchd in lab mode with real peers for a given time, every
interface in use at once, faults injected on the way.

    bench/soak/run.py [--minutes N] [--switchd PATH] [--seed S]

Peers: Open vSwitch's userspace RSTP bridge (a loop over two ports), an
LACP bond of Open vSwitch (two ports), lldpd, wpa_supplicant with
freeradius on an 802.1X port, IGMP members and a multicast sender, iperf3
TCP (across the LAG, VLAN 1) and UDP (VLAN 20), scapy sending malformed
frames of every protocol the switch parses. Load: SNMP walks and SETs, web
logins, page loads and form posts (curl) and a headless browser, SSH and
Telnet sessions with show commands and changes, TFTP backups, a "save" every
minute. Faults: cut links, a peer daemon killed, the RADIUS and TACACS+
servers stopped for a while, one kill -9 of switchd and a restart from the
same state directory.

Prints one line a minute (worst response time of each management interface,
resident memory, threads, open descriptors; requests under way across the
kill -9 and restart apart, with their count and longest time) and a verdict. Exits non-zero
only on faults: the process died (apart from the deliberate kill), a
sanitizer report, an interface silent for a whole minute, settings after the
kill differing from the last completed save, growth of memory, threads or
descriptors after warm-up beyond a generous bound, the spanning tree or the
LAG not back after a fault in time. Response times alone never fail it."""

import argparse
import difflib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import lab as L  # noqa: E402
from lab import (CONFIG, FACTORY_ADDRESS, MGMT, PRIV, cli_exchange, pexpect, pytest, read_nvram,  # noqa: E402
                 stop_processes)

INTERFACES = ("snmp", "http", "ssh", "telnet")
SNMP_SYSTEM = "1.3.6.1.2.1.1"
SYS_LOCATION = SNMP_SYSTEM + ".6.0"
IF_TABLE = "1.3.6.1.2.1.2.2"
# Generous bounds on growth after warm-up (a sanitizer build's allocator
# keeps a quarantine of freed memory; its size is capped below).
RSS_GROWTH_MB, RSS_GROWTH_RATIO = 96, 0.5
THREAD_GROWTH, FD_GROWTH = 16, 64
WARM_UP = 45
RECOVERY = 90           # seconds for the spanning tree or the LAG to come back
SSH_OPTIONS = [
    "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
    "-o", "KexAlgorithms=+diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1",
    "-o", "HostKeyAlgorithms=+ssh-rsa", "-o", "PubkeyAuthentication=no",
    "-o", "PreferredAuthentications=password", "-o", "NumberOfPasswordPrompts=1", "-o", "ConnectTimeout=20",
]
# Per setting the harness changes: the line of the running configuration
# that shows it.
SETTING_LINES = {
    "contact": re.compile(r"^network sysinfo syscontact (.*)$", re.M),
    "location": re.compile(r"^network sysinfo syslocate (.*)$", re.M),
    "timeout": re.compile(r"^network admin-timeout (.*)$", re.M),
    "query": re.compile(r"^set igmp query-interval (.*)$", re.M),
}
# The settings that the path the soak changes them by saves at once, before
# it answers: the system contact and location (every front end), the web's
# session time-out (its form). An answered change of one is a completed save
# of it; the others are saved by "save" only.
SAVED_AT_ONCE = {"contact", "location", "timeout"}


def now():
    return time.monotonic()


class Stats:
    """Per minute: the worst response time, answers and failures of each
    interface. A request under way at some moment from the kill -9 until the
    restarted switch is ready again measures the outage, not an answer (a
    request sent to the killed switch, or a connection attempt while it was
    down, is carried by the client's retransmissions to the restarted one,
    tens of seconds later): it is counted apart, with its time."""

    def __init__(self):
        self.lock = threading.Lock()
        self.down = []      # [kill, ready or None]: the switch down on purpose
        self.reset()

    def reset(self):
        self.worst = {i: 0.0 for i in INTERFACES}
        self.ok = {i: 0 for i in INTERFACES}
        self.failed = {i: 0 for i in INTERFACES}
        self.why = {}
        self.across = {i: [] for i in INTERFACES}   # seconds of requests across a kill

    def went_down(self, t):
        with self.lock:
            self.down.append([t, None])

    def came_back(self, t):
        with self.lock:
            if self.down and self.down[-1][1] is None:
                self.down[-1][1] = t

    def record(self, iface, t0, ok=True, why=None):
        """A request sent at t0 (monotonic) and ended now."""
        t1 = now()
        seconds = t1 - t0
        with self.lock:
            if any(t0 <= (end if end is not None else t1) and start <= t1 for start, end in self.down):
                self.across[iface].append(seconds)
            elif ok:
                self.ok[iface] += 1
                self.worst[iface] = max(self.worst[iface], seconds)
            else:
                self.failed[iface] += 1
                self.why.setdefault(iface, why)

    def take(self):
        with self.lock:
            out = (dict(self.worst), dict(self.ok), dict(self.failed), dict(self.why), dict(self.across))
            self.reset()
            return out


class Ledger:
    """What the harness changed and when, and its saves: which values a
    setting may have after a kill -9."""

    def __init__(self):
        self.lock = threading.Lock()
        self.history = {k: [] for k in SETTING_LINES}   # (sent, acknowledged, value)
        self.saves = []                                  # (started, finished)
        self.save_started = None
        self.snapshot = None                             # saved configuration after the last save

    def initial(self, key, value):
        with self.lock:
            self.history[key] = [(-1.0, -1.0, value)]

    def sending(self, key, sent, value):
        """A change about to be sent: known from now on (unanswered), since
        the switch may take it, and keep it, whenever its answer comes or is
        lost; answered() gives the answer's time. A token for answered()."""
        with self.lock:
            self.history[key].append((sent, float("inf"), value))
            return key, len(self.history[key]) - 1

    def answered(self, token, ok):
        key, i = token
        with self.lock:
            sent, _, value = self.history[key][i]
            self.history[key][i] = (sent, now() if ok else float("inf"), value)

    def save_begin(self):
        with self.lock:
            self.save_started = now()
            return self.save_started

    def save_end(self, started, snapshot=None):
        with self.lock:
            self.saves.append((started, now()))
            self.save_started = None
            if snapshot is not None:
                self.snapshot = snapshot

    def possible(self, key, kill):
        """Values the setting may hold after a kill at time kill: any that
        may have been in force at some moment from the start of the last
        completed save of it up to the kill: the last "save", or for a
        setting saved at once the last change answered before the kill,
        whichever is later."""
        with self.lock:
            low = self.saves[-1][0] if self.saves else -1.0
            hist = [h for h in self.history[key] if h[0] <= kill]
            if key in SAVED_AT_ONCE:
                low = max([low] + [acked for _, acked, _ in hist if acked <= kill])
            out = set()
            for i, (_, _, value) in enumerate(hist):
                if not any(later[1] <= low for later in hist[i + 1:]):
                    out.add(value)
            return out


class Soak:
    def __init__(self, args):
        self.args = args
        self.minutes = args.minutes
        self.rng = random.Random(args.seed)
        self.stats = Stats()
        self.ledger = Ledger()
        self.faults = []          # real faults: the verdict fails on any
        self.events = []          # what happened this minute
        self.survived = []        # faults injected and recovered from
        self.stop = threading.Event()
        self.live = threading.Event()   # cleared while the switch is down on purpose
        self.live.set()
        self.console_lock = threading.Lock()
        self.exempt_minute = False
        self.lock = threading.Lock()
        self.samples = []         # (time, pid, rss kB, threads, fds)
        self.procs = []
        self.threads = []
        self.baselines = {}       # pid -> its first sample after warm-up
        self.peak = {"snmp": 0.0, "http": 0.0, "ssh": 0.0, "telnet": 0.0}
        self.kill_report = None

    # ---- reporting ------------------------------------------------------------------

    def log(self, text):
        print(time.strftime("%H:%M:%S ") + text, flush=True)

    def fault(self, text):
        with self.lock:
            self.faults.append(text)
        self.log("FAULT: " + text)

    def event(self, text):
        with self.lock:
            self.events.append(text)

    # ---- helpers ----------------------------------------------------------------------

    @property
    def sw(self):
        return self.lab.sw

    def mexec(self, argv, timeout=60):
        return subprocess.run(["ip", "netns", "exec", self.lab.mgmt.ns] + argv, capture_output=True, text=True,
                              timeout=timeout)

    def snmp(self, tool, *args, timeout=30):
        argv = ["env", "MIBS=", "MIBDIRS=", tool, "-v2c", "-c", L.COMMUNITY, "-On", "-t", "3", "-r", "1",
                f"{FACTORY_ADDRESS}:161"] + list(args)
        return self.mexec(argv, timeout=timeout)

    def loop(self, name, body, pause):
        """Runs body() until the end; a failure is counted by body itself,
        an unexpected error is logged and the loop goes on."""
        def run():
            while not self.stop.is_set():
                self.live.wait()
                try:
                    body()
                except Exception as e:  # noqa: BLE001 - the loop must go on
                    if self.live.is_set() and not self.stop.is_set():
                        self.log(f"{name}: {type(e).__name__}: {str(e)[:200]}")
                except pytest.fail.Exception as e:
                    self.log(f"{name}: {str(e)[:200]}")
                self.stop.wait(pause)
        t = threading.Thread(target=run, name=name, daemon=True)
        t.start()
        self.threads.append(t)

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    # ---- SNMP ---------------------------------------------------------------------------

    def snmp_body(self):
        for tool, args in (("snmpwalk", [SNMP_SYSTEM]), ("snmpget", [SYS_LOCATION]),
                           ("snmpbulkwalk", ["-Cr20", IF_TABLE])):
            t0 = now()
            r = self.snmp(tool, *args)
            ok = r.returncode == 0 and "Timeout" not in r.stderr
            self.stats.record("snmp", t0, ok, f"{tool}: {r.stderr.strip()[:60]}")
            if self.stop.is_set():
                return
        self.snmp_n = getattr(self, "snmp_n", 0) + 1
        if self.snmp_n % 3 == 0:
            value = f"soak-loc-{self.snmp_n}"
            t0 = now()
            if not self.live.is_set():
                return  # the switch is being killed: no change it could miss
            # Sent: it may have been taken even when the answer was lost.
            token = self.ledger.sending("location", t0, value)
            r = self.snmp("snmpset", SYS_LOCATION, "s", value)
            ok = r.returncode == 0 and value in r.stdout
            self.stats.record("snmp", t0, ok)
            self.ledger.answered(token, ok)

    # ---- web -----------------------------------------------------------------------------

    def http_body(self):
        b = L.Browser(f"http://{FACTORY_ADDRESS}", netns=self.lab.mgmt.ns)
        try:
            def req(path, data=None, want="200 OK"):
                t0 = now()
                status, _, body = b.request(path, data)
                ok = status.endswith(want) if want else status.startswith("HTTP/")
                # A refusal page says why (wrong password, too many users...).
                why = " ".join(re.sub(r"<[^>]*>", " ", body).split())[:80] if status and not ok else ""
                if not status:
                    why = f"(curl {b.error[0]}: {b.error[1][:80]})"
                took = now() - t0
                self.stats.record("http", t0, ok, f"{path}: {status or 'no answer'} {why} after {took:.1f} s")
                return ok, body
            ok, _ = req("/login.cgi", "username=admin&password=&rtime=3594000000.5", "302 Found")
            if not ok:
                return
            for path in ("/system.htm", "/portsetting.htm", "/vlan.htm", "/lacp.htm", "/rstp.htm", "/igmp.htm"):
                req(path)
            self.http_n = getattr(self, "http_n", 0) + 1
            value = str(600 + self.http_n % 50)
            t0 = now()
            if not self.live.is_set():
                return
            token = self.ledger.sending("timeout", t0, value)
            ok, _ = req("/webadmin.cgi", f"timeout_time={value}")
            self.ledger.answered(token, ok)
            req("/logout.cgi", want=None)
        finally:
            b.close()

    def browser_body(self):
        chromium = shutil.which("chromium")
        if not chromium:
            return
        r = self.mexec([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                        "--user-data-dir=" + os.path.join(self.lab.work, "chromium"), "--timeout=20000",
                        "--dump-dom", f"http://{FACTORY_ADDRESS}/"], timeout=90)
        if "<html" not in r.stdout.lower():
            self.event("browser: no page")

    # ---- SSH and Telnet ------------------------------------------------------------------

    def shell_session(self, iface, argv, password_prompt):
        t0 = now()
        s = pexpect.spawn(argv[0], argv[1:], encoding="latin-1", timeout=30, dimensions=(50, 200))
        try:
            if iface == "telnet":
                s.expect("Login: ")
                s.send("admin\r")
            s.expect(password_prompt)
            s.send("\r")
            s.expect_exact(L.conftest.SHELL_PROMPT)
            self.stats.record(iface, t0)
            return s
        except pexpect.ExceptionPexpect as e:
            self.stats.record(iface, t0, False, f"login: {type(e).__name__} after {s.before[-60:]!r}")
            s.close(force=True)
            return None

    def timed(self, iface, s, line, prompt):
        t0 = now()
        try:
            out = cli_exchange(s, line, prompt)
        except pexpect.ExceptionPexpect as e:
            self.stats.record(iface, t0, False, f"{line}: {type(e).__name__}")
            raise
        self.stats.record(iface, t0)
        return out

    def enable(self, iface, s):
        s.send("enable\r")
        s.expect_exact("Username: ")
        s.send("admin\r")
        s.expect_exact("Password: ")
        s.send("\r")
        s.expect_exact(PRIV)

    def ssh_body(self):
        argv = ["/bin/sh", "-c", 'stty raw -echo; exec "$@"', "sh", "ip", "netns", "exec", self.lab.mgmt.ns, "ssh",
                "-T", *SSH_OPTIONS, f"admin@{FACTORY_ADDRESS}"]
        s = self.shell_session("ssh", argv, "password: ")
        if not s:
            return
        try:
            for line in ("show system", "show port 3", "show network"):
                self.timed("ssh", s, line, L.conftest.SHELL_PROMPT)
            self.enable("ssh", s)
            for line in ("show spanning-tree status", "show vlan", "show lag all", "show spanning-tree interface port 3"):
                self.timed("ssh", s, line, PRIV)
            self.timed("ssh", s, "configuration", CONFIG)
            self.ssh_n = getattr(self, "ssh_n", 0) + 1
            value = f"soak-contact-{self.ssh_n}"
            t0 = now()
            if not self.live.is_set():
                return
            token = self.ledger.sending("contact", t0, value)
            self.timed("ssh", s, f"network sysinfo syscontact {value}", CONFIG)
            self.ledger.answered(token, True)
            self.timed("ssh", s, "exit", PRIV)
            s.send("exit\r")
        except pexpect.ExceptionPexpect:
            pass
        finally:
            s.close(force=True)

    def telnet_body(self):
        argv = ["ip", "netns", "exec", self.lab.mgmt.ns, "telnet", FACTORY_ADDRESS]
        s = self.shell_session("telnet", argv, "Password: ")
        if not s:
            return
        try:
            self.timed("telnet", s, "show system", L.conftest.SHELL_PROMPT)
            self.enable("telnet", s)
            end = now() + 50
            while now() < end and not self.stop.is_set() and self.live.is_set():
                for line in ("show igmpsnooping groups", "show switch mac-table all", "show dot1x config"):
                    self.timed("telnet", s, line, PRIV)
                self.timed("telnet", s, "configuration", CONFIG)
                self.tel_n = getattr(self, "tel_n", 0) + 1
                value = str(10 + self.tel_n % 5)
                t0 = now()
                if not self.live.is_set():
                    return
                token = self.ledger.sending("query", t0, value)
                self.timed("telnet", s, f"set igmp query-interval {value}", CONFIG)
                self.ledger.answered(token, True)
                self.timed("telnet", s, "exit", PRIV)
                if now() - self.last_save >= 60:
                    self.save(s)
                self.stop.wait(2)
            s.send("exit\r")
        except pexpect.ExceptionPexpect:
            pass
        finally:
            s.close(force=True)

    def save(self, s):
        """"save", then a TFTP backup of the saved configuration."""
        started = self.ledger.save_begin()
        self.last_save = now()
        out = self.timed("telnet", s, "save", PRIV)
        if out.strip():
            self.event(f"save said {out.strip()[:60]!r}")
        self.ledger.save_end(started)
        self.event("save")
        text = self.backup(lambda line: self.timed("telnet", s, line, PRIV), "saved")
        if text is not None:
            with self.ledger.lock:
                self.ledger.snapshot = text

    def backup(self, run_line, tag):
        self.backup_n = getattr(self, "backup_n", 0) + 1
        name = f"{tag}-{self.backup_n}.cfg"
        out = run_line(f"copy nvram_config tftp {MGMT} file {name}")
        path = os.path.join(self.lab.tftp_root, name)
        if "completed" not in out or not os.path.exists(path):
            self.event(f"backup failed: {out.strip()[:80]!r}")
            return None
        with open(path, "rb") as f:
            return f.read().decode("latin-1").replace("\r\n", "\n")

    # ---- peers and traffic ---------------------------------------------------------------

    def start_traffic(self, deadline):
        lab = self.lab
        seconds = int(deadline - now()) + 5
        bond_addr = L.BOND_NET.split("/")[0]
        udp_addr = (L.UDP_NET % 2).split("/")[0]
        self.spawn(["ip", "netns", "exec", lab.bond.ns, "iperf3", "-s", "-B", bond_addr])
        self.spawn(["ip", "netns", "exec", lab.udp[1].ns, "iperf3", "-s", "-B", udp_addr])

        def iperf(ns, extra):
            def body():
                r = subprocess.run(["ip", "netns", "exec", ns, "iperf3", "-t", "20", "--connect-timeout", "3000"]
                                   + extra, capture_output=True, text=True, timeout=60)
                if r.returncode != 0:
                    self.stop.wait(3)
            return body
        self.loop("iperf-tcp", iperf(lab.tcp.ns, ["-c", bond_addr, "-b", "20M"]), 1)
        self.loop("iperf-udp", iperf(lab.udp[0].ns, ["-u", "-c", udp_addr, "-b", "10M"]), 1)
        # IGMP: members join through sockets, the sender sends to the group.
        member = ("import socket, struct, time\n"
                  "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                  "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                  "s.bind(('', 5000))\n"
                  f"s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton('{L.GROUP}') + "
                  "socket.inet_aton('%s'))\n"
                  f"s.settimeout(1)\nend = time.time() + {seconds}\n"
                  "while time.time() < end:\n"
                  "    try: s.recv(2048)\n"
                  "    except OSError: pass\n")
        for h in lab.members:
            self.spawn(["ip", "netns", "exec", h.ns, "/usr/bin/python3", "-c",
                        member % h.exec(["ip", "-4", "-o", "addr", "show", h.host_if]).stdout.split()[3][:-3]])
        sender = ("import socket, time\n"
                  "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                  "s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)\n"
                  f"end = time.time() + {seconds}\n"
                  "while time.time() < end:\n"
                  f"    s.sendto(b'soak' * 100, ('{L.GROUP}', 5000)); time.sleep(0.02)\n")
        self.spawn(["ip", "netns", "exec", lab.sender.ns, "/usr/bin/python3", "-c", sender])
        with open(os.path.join(HERE, "junk.py")) as f:
            junk = f.read()
        self.spawn(["ip", "netns", "exec", lab.junk.ns, "/usr/bin/python3", "-c", junk, lab.junk.host_if,
                    str(seconds), FACTORY_ADDRESS])

    # ---- the switch's vital signs ---------------------------------------------------------

    def sample(self):
        pid = self.sw.console.pid
        try:
            with open(f"/proc/{pid}/status") as f:
                status = f.read()
            rss = int(re.search(r"^VmRSS:\s+(\d+)", status, re.M).group(1))
            threads = int(re.search(r"^Threads:\s+(\d+)", status, re.M).group(1))
            fds = len(os.listdir(f"/proc/{pid}/fd"))
        except (OSError, AttributeError):
            return None
        s = (now(), pid, rss, threads, fds)
        self.samples.append(s)
        return s

    def watch(self):
        """Every second: is the switch alive, any sanitizer report; every
        five: a sample."""
        n = 0
        reported = False
        while not self.stop.is_set():
            if self.live.is_set():
                sw = self.sw
                if not sw.console.isalive():
                    status = sw.console.exitstatus, sw.console.signalstatus
                    self.fault(f"switchd died (exit {status[0]}, signal {status[1]}); stderr:\n"
                               + sw.stderr_text()[-3000:])
                    self.restart("after it died")
                    continue
                if not reported and sw.sanitizer_report():
                    reported = True
                    self.fault("sanitizer report:\n" + sw.stderr_text()[-4000:])
                if n % 5 == 0:
                    s = self.sample()
                    if s and s[1] not in self.baselines and s[0] - self.started_at >= WARM_UP:
                        self.baselines[s[1]] = s
            n += 1
            self.stop.wait(1)

    def restart(self, why):
        """Starts switchd again on the same state directory; the previous
        process's stderr is kept for the sanitizer check."""
        old = self.sw
        self.old_switches.append(old)
        self.lab.start_switch()
        self.started_at = now()
        self.event(f"restart {why}")

    # ---- faults ---------------------------------------------------------------------------

    def port_states(self):
        ok, lines = self.sw.ctl("show ports")
        out = {}
        for line in lines:
            m = re.match(r"^(\S+) chip (\d+): .* stp=(\w+)", line)
            if m and m.group(1).isdigit():
                out[int(m.group(1))] = (int(m.group(2)), m.group(3))
        return out

    def stp_settled(self):
        try:
            st = self.port_states()
            pair = sorted(st[p][1] for p in L.PORTS_RSTP)
            return pair == ["block", "forward"] or pair == ["discard", "forward"]
        except (OSError, KeyError):
            return False

    def lag_settled(self):
        """Both members in the switch's trunk, and Open vSwitch's bond
        negotiated with the switch on both."""
        try:
            st = self.port_states()
            want = {str(st[p][0]) for p in L.PORTS_LAG}
            ok, lines = self.sw.ctl("show trunk")
            trunk = any((m := re.search(r"members (\S+)", line)) and set(m.group(1).split(",")) == want
                        for line in lines)
        except (OSError, KeyError):
            return False
        if not trunk:
            return False
        try:
            shown = self.lab.bond_ovs.appctl("lacp/show", "bond0").stdout
        except subprocess.SubprocessError:
            return False
        return L.negotiated(shown, self.switch_mac, [self.lab.bond.host_if, self.lab.bond2.host_if])

    def wait_state(self, check, what, timeout=RECOVERY):
        t0 = now()
        while now() - t0 < timeout and not self.stop.is_set():
            if check():
                return now() - t0
            time.sleep(0.5)
        if self.stop.is_set():
            return None
        self.fault(f"{what} not back {timeout} s after the fault")
        return None

    def cut(self, what, ifname, during, after):
        """Cuts a link for a while: during() must come to hold while it is
        cut (the traffic moved to what is left), after() once it is back."""
        self.lab.link(ifname, False)
        self.event(f"cut {what}")
        t0 = now()
        took = self.wait_state(during, f"{what} (with a link cut)", 30)
        self.stop.wait(max(0.0, t0 + 8 - now()))
        self.lab.link(ifname, True)
        back = self.wait_state(after, what)
        if took is not None and back is not None:
            self.survived.append(f"{what} link cut: moved in {took:.1f} s, whole again {back:.1f} s after")
            self.event(f"{what}: moved in {took:.1f} s, whole {back:.1f} s after")

    def fault_rstp(self):
        st = self.port_states()
        port = next((p for p in L.PORTS_RSTP if st.get(p, (0, ""))[1] == "forward"), L.PORTS_RSTP[0])
        other = [p for p in L.PORTS_RSTP if p != port][0]
        wire = self.lab.rstp if port == L.PORTS_RSTP[0] else self.lab.rstp2

        def moved():
            try:
                return self.port_states()[other][1] == "forward"
            except (OSError, KeyError):
                return False
        self.cut("spanning tree", wire.sw_if, moved, self.stp_settled)

    def fault_lag(self):
        def one_member():
            try:
                st = self.port_states()
                ok, lines = self.sw.ctl("show trunk")
                return any((m := re.search(r"members (\S+)", line)) and m.group(1) == str(st[L.PORTS_LAG[0]][0])
                           for line in lines)
            except (OSError, KeyError):
                return False
        self.cut("LAG", self.lab.bond2.sw_if, one_member, self.lag_settled)

    def fault_peer(self):
        self.lab.stop_lldpd(kill=True)
        self.event("lldpd killed")
        self.stop.wait(5)
        self.lab.start_lldpd()
        self.survived.append("lldpd killed and restarted")

    def fault_servers(self):
        self.lab.stop_radius()
        self.lab.tacacs.stop()
        self.event("RADIUS and TACACS+ stopped")
        self.stop.wait(20)
        self.lab.start_radius()
        self.lab.tacacs.start()
        self.event("RADIUS and TACACS+ back")
        self.survived.append("RADIUS and TACACS+ stopped for 20 s")

    def back_up(self):
        """The switch is in service again after a deliberate outage."""
        self.stats.came_back(now())
        self.live.set()

    def fault_kill(self):
        """kill -9 at this moment, then a restart from the same state; the
        restarted switch must hold exactly what was saved last."""
        with self.console_lock:
            self.live.clear()
        kill = now()
        self.stats.went_down(kill)
        with self.ledger.lock:
            snapshot = self.ledger.snapshot
        in_flight = self.ledger.save_started is not None
        os.kill(self.sw.console.pid, signal.SIGKILL)
        self.sw.console.expect(pexpect.EOF, timeout=30)
        self.event("kill -9" + (" during a save" if in_flight else ""))
        self.exempt_minute = True
        time.sleep(2)   # the workers notice and close their sessions
        self.restart("after kill -9")
        sw = self.sw
        if L.conftest.FALLBACK in (sw.console.before or ""):
            self.fault("after the kill the stored settings were found invalid (factory defaults loaded)")
        sw.login()
        sw.send_line("enable")
        sw.login(prompt=PRIV)
        # The configuration is compared once the tree and the LAG are back.
        self.stp_after_kill = self.wait_state(self.stp_settled, "spanning tree after the restart")
        self.lag_after_kill = self.wait_state(self.lag_settled, "LAG after the restart")
        if self.stp_after_kill is not None and self.lag_after_kill is not None:
            self.event(f"STP back {self.stp_after_kill:.0f} s, LAG {self.lag_after_kill:.0f} s after the restart")
        text = self.backup(self._console_line, "restarted")
        self.back_up()
        self.exempt_minute = True
        if text is None:
            self.fault("no backup of the restarted switch's configuration")
            return
        report = []
        for key, pattern in SETTING_LINES.items():
            m = pattern.search(text)
            value = m.group(1) if m else None
            allowed = self.ledger.possible(key, kill)
            if value not in allowed:
                report.append(f"{key}={value!r} (saved: {sorted(allowed, key=str)!r})")
        if snapshot is not None:
            def rest(t):
                # Without the lines of the settings the ledger checks, and
                # without the "!" that stood after each (a setting saved at
                # once by the web or SNMP is in the restarted text, and with
                # its line a separator, while the last save's text may lack
                # both).
                out = []
                for line in t.splitlines():
                    if not line.strip() or any(p.match(line) for p in SETTING_LINES.values()):
                        continue
                    if line == "!" and out and out[-1] == "!":
                        continue
                    out.append(line)
                return out
            if rest(text) != rest(snapshot):
                report.append("other lines differ:\n" + "\n".join(
                    l for l in difflib.unified_diff(rest(snapshot), rest(text), lineterm="")))
        compared = len(SETTING_LINES) + (len(snapshot.splitlines()) if snapshot else 0)
        if report:
            self.fault("settings after kill -9 differ from the last save: " + "; ".join(report))
        else:
            self.survived.append(f"kill -9{' during a save' if in_flight else ''}: restarted with the saved "
                                 f"settings ({compared} lines and values compared)")
        self.kill_report = report

    def fault_plan(self, t0, total):
        kill_at = self.rng.uniform(0.55, 0.8)
        plan = [(0.12, self.fault_rstp), (0.25, self.fault_lag), (0.37, self.fault_peer),
                (0.45, self.fault_servers), (kill_at, self.fault_kill)]
        if total >= 300:
            plan += [(0.88, self.fault_rstp), (0.93, self.fault_lag)]
        for frac, fn in sorted(plan, key=lambda x: x[0]):
            if self.stop.wait(max(0.0, t0 + frac * total - now())):
                return
            try:
                fn()
            except Exception as e:  # noqa: BLE001
                self.fault(f"{fn.__name__}: {type(e).__name__}: {e}")
                self.back_up()

    # ---- the run ----------------------------------------------------------------------------

    def minute_line(self, minute):
        worst, ok, failed, why, across = self.stats.take()
        s = self.samples[-1] if self.samples else (0, 0, 0, 0, 0)
        with self.lock:
            events, self.events = self.events, []
            exempt, self.exempt_minute = self.exempt_minute or not self.live.is_set(), False
        cols = []
        for i in INTERFACES:
            self.peak[i] = max(self.peak[i], worst[i])
            cols.append(f"{i} {worst[i]:6.2f}s" + (f" ({failed[i]} failed)" if failed[i] else ""))
            if ok[i] == 0 and not exempt and minute > 0:
                self.fault(f"{i} did not answer for the whole minute {minute}")
        if not exempt:
            events = events + [f"{i} failed first at {w}" for i, w in why.items()]
        # Requests under way across the kill and restart: the outage, shown
        # apart from the answers.
        events = events + [f"{i}: {len(t)} across the restart (longest {max(t):.1f} s)"
                           for i, t in across.items() if t]
        line = (f"min {minute:3d}  " + "  ".join(cols) +
                f"  rss {s[2] / 1024:7.1f} MB  threads {s[3]:3d}  fds {s[4]:4d}")
        print(line + ("  | " + "; ".join(events) if events else ""), flush=True)

    def growth(self):
        """Per process (the one after the kill has its own warm-up): the
        growth of memory, threads and descriptors from its first sample
        after warm-up to the least of its last three (a burst of load at the
        last moment is no growth). [(baseline, rss kB, threads, fds)]"""
        out = []
        for pid, base in self.baselines.items():
            same = [s for s in self.samples if s[1] == pid and s[0] >= base[0]]
            if len(same) < 3:
                continue
            tail = same[-3:]
            out.append((base, min(s[2] for s in tail) - base[2], min(s[3] for s in tail) - base[3],
                        min(s[4] for s in tail) - base[4]))
        return out

    def run(self):
        self.log(f"soak: {self.minutes} min, switchd {self.args.switchd}, seed {self.args.seed}")
        self.old_switches = []
        self.lab = L.Lab(self.args.switchd, self.log)
        self.switch_mac = read_nvram(self.lab.state_dir)["et1macaddr"].lower().replace("-", ":")
        try:
            return self._run()
        finally:
            self.stop.set()
            self.live.set()
            for t in self.threads:
                t.join(90)
            stop_processes(self.procs)
            self.lab.close()
            for old in self.old_switches:
                old.cleanup()

    def _run(self):
        lab = self.lab
        # Ready: the management station reaches the switch and the tree and
        # the LAG have settled.
        L.conftest.wait_ping(lab.mgmt, FACTORY_ADDRESS, timeout=60)
        self.wait_state(self.stp_settled, "spanning tree at the start", 120)
        self.wait_state(self.lag_settled, "LAG at the start", 120)
        if self.faults:
            return 1
        saved = self.backup(self._console_line, "initial")
        for key, pattern in SETTING_LINES.items():
            m = pattern.search(saved or "")
            self.ledger.initial(key, m.group(1) if m else None)
        self.ledger.snapshot = saved
        self.ledger.saves.append((now(), now()))
        total = self.minutes * 60
        t0 = now()
        self.started_at = t0
        self.last_save = t0
        deadline = t0 + total
        self.start_traffic(deadline)
        self.loop("snmp", self.snmp_body, 1)
        self.loop("http", self.http_body, 1)
        self.loop("browser", self.browser_body, 20)
        self.loop("ssh", self.ssh_body, 2)
        self.loop("telnet", self.telnet_body, 1)
        drain = threading.Thread(target=self.drain_console, daemon=True)
        drain.start()
        self.threads.append(drain)
        watcher = threading.Thread(target=self.watch, daemon=True)
        watcher.start()
        faults = threading.Thread(target=self.fault_plan, args=(t0, total), daemon=True)
        faults.start()
        self.log("minute  worst response time per interface, then the switch's resident memory, threads and "
                 "open descriptors")
        for minute in range(1, self.minutes + 1):
            self.stop.wait(max(0.0, t0 + minute * 60 - now()))
            self.minute_line(minute)
        self.stop.set()
        faults.join(RECOVERY * 3)
        watcher.join(10)
        for t in self.threads:
            t.join(90)
        return self.verdict()

    def _console_line(self, line):
        """A line at the console, which the lab left in the privileged mode."""
        with self.console_lock:
            return cli_exchange(self.sw.console, line, PRIV, timeout=60)

    def drain_console(self):
        """Reads what the switch prints on its console, as an operator's
        terminal does: a pty nobody reads fills up, and then every thread
        that prints (an engine's debug line on a malformed frame) waits."""
        while not self.stop.is_set():
            if self.live.is_set():
                with self.console_lock:
                    try:
                        self.sw.console.read_nonblocking(65536, timeout=0.2)
                    except (pexpect.TIMEOUT, pexpect.EOF, OSError, ValueError):
                        pass
            self.stop.wait(0.2)

    def verdict(self):
        parts = []
        for base, rss, thr, fds in self.growth():
            if rss / 1024 > max(RSS_GROWTH_MB, base[2] / 1024 * RSS_GROWTH_RATIO):
                self.fault(f"resident memory grew {rss / 1024:.1f} MB after warm-up")
            if thr > THREAD_GROWTH:
                self.fault(f"threads grew by {thr} after warm-up")
            if fds > FD_GROWTH:
                self.fault(f"open descriptors grew by {fds} after warm-up")
            parts.append(f"rss {rss / 1024:+.1f} MB (from {base[2] / 1024:.1f}), threads {thr:+d}, fds {fds:+d}")
        growth = "growth after warm-up: " + (" / ".join(parts) + (" (before / after the kill)" if len(parts) > 1
                                                                  else "") if parts else "too short to tell")
        # What the protocol peers see at the end (shown, not judged).
        try:
            dot1x = self.lab.supplicant.status().get("suppPortStatus", "?")
            seen = self.lab.lldpd and self.switch_mac in self.lab.lldpd.neighbors().lower()
            peers = f"802.1X supplicant {dot1x}, lldpd {'sees' if seen else 'does not see'} the switch"
        except (OSError, subprocess.SubprocessError) as e:
            peers = f"peers not read ({e})"
        pid = self.sw.console.pid
        try:
            names = sorted(open(f"/proc/{pid}/task/{t}/comm").read().strip() for t in os.listdir(f"/proc/{pid}/task"))
            print("threads at the end: " + ", ".join(f"{n} x{names.count(n)}" if names.count(n) > 1 else n
                                                      for n in sorted(set(names))), flush=True)
        except OSError:
            pass
        # A clean stop: the sanitizer's leak check runs at exit.
        sw = self.sw
        code = sw.stop()
        for s in [sw] + self.old_switches:
            if s.sanitizer_report():
                self.fault("sanitizer report:\n" + s.stderr_text()[-4000:])
                break
        if code not in (0, None):
            self.fault(f"switchd's exit status at the end: {code}")
        worst = ", ".join(f"{i} {self.peak[i]:.2f} s" for i in INTERFACES)
        settings = "not compared (no kill)" if self.kill_report is None else \
            ("as saved" if not self.kill_report else "DIFFERENT")
        print(f"faults survived: {len(self.survived)}: " + "; ".join(self.survived), flush=True)
        print("at the end: " + peers, flush=True)
        line = (f"{growth}; worst response: {worst}; settings after kill -9: {settings}")
        if self.faults:
            print(f"VERDICT: FAIL ({len(self.faults)} faults) {line}", flush=True)
            for f in self.faults:
                print("  - " + f.splitlines()[0], flush=True)
            return 1
        print(f"VERDICT: PASS {line}", flush=True)
        return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--minutes", type=int, default=10)
    ap.add_argument("--switchd", default=os.environ.get(
        "SWITCHD", os.path.normpath(os.path.join(HERE, "../../build/switchd"))))
    ap.add_argument("--seed", type=int, default=int(time.time()))
    args = ap.parse_args()
    if os.geteuid() != 0:
        sys.exit("soak: needs root (namespaces)")
    # The sanitizer's quarantine of freed memory stays small, so that the
    # memory figures show growth rather than the allocator's cache.
    os.environ["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1")
                                  + ":quarantine_size_mb=16")
    os.environ.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
    sys.exit(Soak(args).run())


if __name__ == "__main__":
    main()
