"""What the switch takes, it keeps: every setting of every command group.

The commands come from the switch itself: its "?" help in the "configure"
and "interface" modes is walked to every command (CommandTree), and each
command must be typed by a case below or be one of the few exceptions, each
with its reason. A case sets a value the switch takes silently (only the
answers of ANSWERS, which say what else moved) and differs from the
factory's; the running configuration must then carry it in its written form.
Two runs cover the choices that exclude each other (RSTP and MSTP, the QoS
modes, the queue scheduling). In each, the switch shows the same running
configuration after "save" and a restart, and so do two factory switches once
the text is restored onto them, one through the restore page (curl) and one
by TFTP (tftpd-hpa), but for the "! left out" lines, which name what no line
carries.

The notation of a case: typed lines, "interface N: line" for a line of port
N's interface mode; "=item" an item the text must hold, "-item" one it must
not (a case without "=" items must find its typed lines as they are)."""

import difflib
import os
import re
import shutil
import subprocess

import pytest

from conftest import FACTORY_ADDRESS, HOST_FACTORY_NET, LabNet, read_nvram, stop_processes, wait_until
from test_transfer import tftpd, write_file  # noqa: F401 (fixture)
from test_vlan import CFG, TOP, PROMPTS, enter, running_config
from test_web_config import upload
from test_web_login import Browser

HOST = HOST_FACTORY_NET.split("/")[0]
HELP_MORE = "--- Press <space> to continue, <q> to quit ---\r\n"
ERASE = "\b \b"
MODE_PROMPT = r"Switch\((Config|Interface \S+)\)# "
# What a command may say when it takes its line (what else it moved), and
# the DHCP client's report of its lease, which comes when it comes.
ANSWERS = re.compile(r"Warning :  PVID of port \w+ moved to \d+\.|Warning :  Port \w+ (left|returned to) VLAN 1\."
                     r"|Sntp server  is enabled! |Please save configuration and reboot the switch!"
                     r"|BOOTP\[eth1\] op: REPLY(\n  [^\n]*)*")
LEFT_OUT = re.compile(r"!\n! left out: [^\n]*\n")

# ---- the commands, from the switch's help ---------------------------------------------------


def is_parameter(word):
    return (word.startswith("<") and word != "<cr>") or word.isupper() or "," in word or word == "A.B.C.D"


def samples(syntax):
    """Words a parameter may take, for the help to go on past it."""
    m = re.fullmatch(r"<(-?\d+)-(-?\d+)>", syntax)
    if m:
        return [m.group(1)]
    if syntax == "A.B.C.D":
        return ["192.0.2.1"]
    return ["1", "2", "10", "1000", "65536", "a", "192.0.2.1", "01-00-5e-00-00-01"]


class CommandTree:
    """The commands of one mode as families: a family is a list of positions,
    ("K", keywords) or ("P", syntax); keywords that lead to the same
    commands share a position (the choices of one parameter, say)."""

    def __init__(self, sw, prompt):
        self.sw = sw
        self.prompt_length = len(prompt)

    def ask(self, line):
        """The words the help offers after line (the line is then erased)."""
        c = self.sw.console
        c.send(line + " ?" if line else "?")
        out = ""
        while c.expect([MODE_PROMPT, HELP_MORE], timeout=30) == 1:
            out += c.before
            c.send(" ")
        out += c.before
        if line:
            c.expect_exact(line + " ", timeout=30)
            c.send("\x7f" * (len(line) + 1))
            if self.prompt_length + len(line) + 1 < 79:
                c.expect_exact(ERASE * (len(line) + 1), timeout=30)
            else:
                # A line past the screen's edge is drawn anew as it is
                # erased: the help of a short line is where both agree again.
                c.send("exit ?")
                c.expect_exact("exit \r\n  <cr>\r\n", timeout=30)
                c.expect_exact("exit ", timeout=30)
                c.send("\x7f" * 5)
                c.expect_exact(ERASE * 5, timeout=30)
        words = []
        for m in re.finditer(r"^  (<[^>]*>|\S+)(.*)$", out.replace("\r", ""), re.M):
            words.append(m.group(1))
            if m.group(2).strip() == "<cr>":  # a parameter that takes the rest of the line
                words.append("<cr>")
        return words

    def families(self, words=(), offered=None):
        offered = self.ask(" ".join(words)) if offered is None else offered
        out, groups = [], []  # groups: [keywords, what follows them, families]
        for w in offered:
            if w == "<cr>":
                out.append(())
            elif not words and w in ("exit", "interface"):
                continue  # the modes themselves
            elif w == "LINE":
                out.append((("P", w),))
            elif is_parameter(w):
                for value in samples(w):
                    after = self.ask(" ".join((*words, value)))
                    if after:
                        break
                else:
                    raise AssertionError(f"no value of {w} after {' '.join(words)!r} leads on")
                out += [(("P", w),) + f for f in self.families((*words, value), after)]
            elif w.isdigit() and groups and all(k.isdigit() for k in groups[0][0]) and len(offered) > 4:
                groups[0][0].append(w)  # numbered choices (time zones, counters)
            else:
                after = self.ask(" ".join((*words, w)))
                same = [g for g in groups if g[1] == after]
                if sum(len(g[0]) for g in same) >= 4:
                    same[0][0].append(w)  # a choice among many: the first stands for all
                    continue
                fams = self.families((*words, w), after)
                for g in same:
                    if g[2] == fams:
                        g[0].append(w)
                        break
                else:
                    groups.append([[w], after, fams])
        for keywords, _, fams in groups:
            out += [(("K", tuple(keywords)),) + f for f in fams]
        return out


def matches(family, words):
    for i, (kind, what) in enumerate(family):
        if kind == "P" and what == "LINE":
            return i < len(words)
        if i >= len(words) or (kind == "K" and words[i] not in what):
            return False
    return len(words) == len(family)


def shown(family):
    return " ".join(w if k == "P" else w[0] if len(w) == 1 else "{" + "|".join(w) + "}" for k, w in family)


# ---- cases ---------------------------------------------------------------------------------------

def item(text):
    """("interface N", line) or ("", line)."""
    m = re.fullmatch(r"(interface \S+): (.*)", text)
    return (m.group(1), m.group(2)) if m else ("", text)


def parse_case(text):
    typed, written, absent = [], [], []
    for line in (ln.strip() for ln in text.strip().splitlines()):
        (written if line[0] == "=" else absent if line[0] == "-" else typed).append(
            item(line[1:] if line[0] in "=-" else line))
    return typed, written if written or absent else list(typed), absent


def shown_text(sw):
    """The running configuration on the console, without the blank lines its
    paging leaves (the text itself has none)."""
    return "".join(line + "\n" for line in running_config(sw).splitlines() if line.strip())


def text_items(text):
    items, block = set(), ""
    for line in text.splitlines():
        if not line.strip() or line.startswith("!"):
            continue
        if line.startswith("interface "):
            block = line
        elif line.startswith(" "):
            items.add((block, line.strip()))
        else:
            block = ""
            items.add(("", line))
    return items


# Run "rstp": RSTP, the DSCP map with WRR scheduling, LAGs, DHCP for the
# management address, most groups.
CASES_RSTP = [
    "network sysinfo sysname lab-rstp",
    "vlan add number 20",
    """vlan add range from 30 to 32
       vlan delete 32
       =vlan add number 30
       =vlan add number 31
       -vlan add number 32""",
    "vlan ingress drop",
    # Every port tagged in 30 and PVID 30 but port 1; the LAG ports leave 30.
    """vlan port all port-configure 30 tagged
       vlan port all pvid 30
       interface 1: vlan pvid 1
       vlan port ports port-configure 30 exclude 16-17,20-22,g1-g2
       =vlan port ports port-configure 30 tagged 1-15,18-19,23-24
       =interface 2: vlan pvid 30
       =interface 24: vlan pvid 30
       -interface 1: vlan pvid 30
       -interface 16: vlan pvid 30""",
    """link-aggregation addport lag 1 port 20-22
       link-aggregation delport lag 1 port 22
       =link-aggregation addport lag 1 port 20-21""",
    """link-aggregation addport lag 3 port g1-g2
       link-aggregation delport all lag 3
       -link-aggregation addport lag 3 port g1-g2""",
    """interface 16: addport 2
       interface 17: addport 2
       interface 17: delport 2
       =link-aggregation addport lag 2 port 16""",
    "lacp-syspri system-priority 100",
    "interface 18: lacp admin 2",
    "interface 18: lacp priority 50",
    """vlan port all protected enable
       vlan port ports protected disable 3-24,g1-g2
       interface 10: vlan protected enable
       =vlan port ports protected enable 1-2,10""",
    # Ports 5-9 join VLAN 20 with PVID 30, so they leave VLAN 1.
    """vlan port ports port-configure 20 untagged 5-9
       vlan port ports pvid 20 5-9
       interface 10: vlan participation untagged 20
       vlan port ports port-configure 1 exclude 11
       =vlan port ports port-configure 20 untagged 5-10
       =vlan port ports port-configure 1 exclude 5-11
       =interface 5: vlan pvid 20
       =interface 9: vlan pvid 20""",
    "interface 10: vlan dropnq enable",
    "vlan lag vlan 20 tagged lags lag1",
    # Port 1 forwards (out of RSTP), and the DHCP server is there.
    "network protocol dhcp",
    "dot1x enable",
    """dot1x port-control enable port 11
       =interface 11: dot1x port-control enable""",
    "interface 12: dot1x port-control enable",
    "radius-server ip 192.0.2.50 udpport 1812 key s3cret",
    # Ports 2-6 in RSTP, the others out; times that need max-age first.
    """spanning-tree forceversion 8021w
       spanning-tree port all disable
       interface 2: spanning-tree participation enable
       interface 3: spanning-tree participation enable
       interface 4: spanning-tree participation enable
       interface 5: spanning-tree participation enable
       interface 6: spanning-tree participation enable
       =spanning-tree forceversion 8021w
       =interface 1: spanning-tree participation disable
       =interface g2: spanning-tree participation disable
       -interface 2: spanning-tree participation disable""",
    """spanning-tree max-age 10
       spanning-tree forward-time 10""",
    "spanning-tree priority 8192",
    """spanning-tree port cost 5000 ports 2
       =interface 2: spanning-tree cost 5000""",
    "interface 3: spanning-tree cost 4000",
    """interface 3: spanning-tree priority 32
       spanning-tree port priority 64 ports 4
       =spanning-tree port priority 32 ports 3
       =spanning-tree port priority 64 ports 4""",
    """interface 3: spanning-tree edge enable
       spanning-tree port edge enable ports 5
       =spanning-tree port edge enable ports 3,5""",
    "spanning-tree port root-guard enable ports 6",
    """interface 3: spanning-tree force-p2plink disable
       spanning-tree port force-p2plink enable ports 4
       =spanning-tree port force-p2plink disable ports 3
       =spanning-tree port force-p2plink enable ports 4""",
    "ssh disable",
    """tacplus add server 192.0.2.60 priority 1 key t4c port 49 timeout 5
       tacplus add server 192.0.2.61 priority 2 key t4c port 49 timeout 5
       tacplus del server 192.0.2.61
       =tacplus add server 192.0.2.60 priority 1 key t4c port 49 timeout 5
       -tacplus add server 192.0.2.61 priority 2 key t4c port 49 timeout 5""",
    """log log-server name s1 add ipaddr 192.0.2.70 port 514 facility 16
       log log-server name s2 add ipaddr 192.0.2.71 port 514 facility 17
       log log-server name s2 delete
       =log log-server name s1 add ipaddr 192.0.2.70 port 514 facility 16
       -log log-server name s2 add ipaddr 192.0.2.71 port 514 facility 17""",
    "log logging-target memory disable log-level error",
    "log logging-target server name s1 enable log-level info",
    # Sessions wait idle in this test longer than the factory's time-out.
    "network admin-timeout 3600",
    """network dhcp-relay mode enable
       network dhcp-relay server 192.0.2.80
       network dhcp-relay vlan 20 add
       network dhcp-relay vlan 30 add
       network dhcp-relay vlan 30 remove
       =network dhcp-relay mode enable
       =network dhcp-relay server 192.0.2.80
       =network dhcp-relay vlan 20 add
       -network dhcp-relay vlan 30 add""",
    "network sysinfo syslocate rack 7",
    "network sysinfo syscontact ops",
    """port-all flow-control enable
       =interface 1: flow-control enable
       =interface g2: flow-control enable""",
    """port-all speed 10fd
       =interface 2: speed 10fd
       =interface g1: speed 10fd""",
    """port-all rate-limit egress 2048
       =interface 2: rate-limit egress 2048""",
    """port-all portsec-lockmode static
       =interface 2: port-security lock-mode static""",
    # A port's own storm control then makes every port's a line of its block.
    """port-all storm-control broadcast 1024
       interface 13: storm-control all-cast 1024
       =interface 2: storm-control broadcast 1024
       =interface 13: storm-control all-cast 1024""",
    "interface 13: admin-mode disable",
    "interface 13: auto-negotiate disable",
    "interface g2: auto-negotiate disable",
    "interface 13: speed 100hd",
    "interface 13: rate-limit ingress 4096",
    "interface 13: port-security lock-mode dynamic max-entries 5",
    # Port 1 unlocked again: its host serves DHCP.
    """interface 1: port-security lock-mode none
       -interface 1: port-security lock-mode static""",
    """interface 12: storm-control disabled
       -interface 12: storm-control broadcast 1024""",
    """interface 14: port-security add 00-10-18-00-00-14
       =interface 14: port-security add 00:10:18:00:00:14""",
    "monitor enable",
    "monitor des 15 probetype bidirection src 17",
    "qos qos-advanced dscp",
    "qos cos priority 0 queue 3",
    "qos dscp 10 queue 3",
    "qos port-based port 7 status enable",
    """interface 8: qos port-based status enable
       =qos port-based port 8 status enable""",
    "qos wrr weight 5 queue 2",
    "interface 8: rmon-counter enable",
    "bridge aging-time 500",
    """static-address add 00-10-18-00-00-01 vid 20 port 5
       static-address add 00-10-18-00-00-02 vid 20 port 5
       static-address delete 00-10-18-00-00-02 vid 20
       =static-address add 00-10-18-00-00-01 vid 20 port 5
       -static-address add 00-10-18-00-00-02 vid 20 port 5""",
    "set igmp enable",
    "set igmp last-memberquery 2",
    "set igmp robustness 3",
    "set igmp router-port ports 19",
    "interface 19: set igmp-router-port enable",
    "set igmp-querier enable",
    """set static-mcast name g1 add vid 20 mac 01-00-5e-00-00-42 member port 5
       set static-mcast name g2 add vid 20 mac 01-00-5e-00-00-43 member port 6
       set static-mcast name g2 delete
       =set static-mcast name g1 add vid 20 mac 01:00:5E:00:00:42 member port 5
       -set static-mcast name g2 add vid 20 mac 01:00:5E:00:00:43 member port 6""",
    "gvrp enable",
    "gvrp port_enable 24",
    "sntp daylight enable",
    """sntp server enable
       sntp server ipaddr 192.0.2.90
       sntp server polling 3""",
    "sntp timezone 33",
    "snmp notify disable",
    """snmp group add rw version 2 access rw
       snmp group add gone version 1 access ro
       snmp group delete gone
       =snmp group add rw version 2 access rw
       -snmp group add gone version 1 access ro""",
    "snmp group add v3 version 3 v3-auth yes access ro",
    """snmp user add rwu group rw version 2
       snmp user add gone group rw version 2
       snmp user delete gone
       =snmp user add rwu group rw version 2
       -snmp user add gone group rw version 2""",
    "snmp user add v3u group v3 version 3 md5 key abcdefgh",
    """snmp group add v3n version 3 v3-auth no access ro
       snmp user add v3n group v3n version 3 none""",
    "snmp engine-id hex_string 800007e58011",
    """snmp community add private group rw mgmt-ip 0.0.0.0
       snmp community add gone group rw mgmt-ip 0.0.0.0
       snmp community delete gone
       =snmp community add private group rw mgmt-ip 0.0.0.0
       -snmp community add gone group rw mgmt-ip 0.0.0.0""",
    """snmp trapstation add 192.0.2.95 community private type both trap-version 2
       snmp trapstation add 192.0.2.96 community private type bootup trap-version 1
       snmp trapstation delete 192.0.2.96
       =snmp trapstation add 192.0.2.95 community private type both trap-version 2
       -snmp trapstation add 192.0.2.96 community private type bootup trap-version 1""",
    """rmon event index 1 event_type 2 community pub owner op desc rising
       rmon event index 2 event_type 3 community pub owner op desc gone
       rmon del event index 2
       =rmon event index 1 event_type 2 community pub owner op desc rising
       -rmon event index 2 event_type 3 community pub owner op desc gone""",
    """rmon alarm index 3 interval 10 interface 1 counter 2 sample_type delta start_type rising rthreshold 100 fthreshold 10 reindex 1 feindex 1 owner op
       rmon alarm index 4 interval 10 interface 1 counter 2 sample_type absolute start_type all rthreshold 100 fthreshold 10 reindex 1 feindex 1 owner op
       rmon del alarm index 4
       =rmon alarm index 3 interval 10 interface 1 counter 2 sample_type delta start_type rising rthreshold 100 fthreshold 10 reindex 1 feindex 1 owner op""",
    """mgmt-accesslist ipaddr 10.0.0.10
       mgmt-accesslist enable""",
]

# Run "mstp": MSTP, the IP-precedence map with strict scheduling, another
# management VLAN, and the choices run "rstp" cannot also make.
CASES_MSTP = [
    "network sysinfo sysname lab-mstp",
    "spanning-tree forceversion 8021s",
    """vlan add number 20
       vlan add number 30
       vlan add number 40""",
    "spanning-tree configuration name lab",
    "spanning-tree configuration revision 3",
    "spanning-tree max-hops 12",
    # Times that need forward-time first.
    """spanning-tree forward-time 21
       spanning-tree max-age 40""",
    """spanning-tree mst instance add vlan 20 mstpid 5
       spanning-tree mst vlan 5 30 add
       =spanning-tree mst instance add vlan 20,30 mstpid 5""",
    """spanning-tree mst instance add vlan 40 mstpid 6
       spanning-tree mst instance delete
       -spanning-tree mst instance add vlan 40 mstpid 6""",
    "spanning-tree mst bridgepri 5 4096",
    "spanning-tree mst bridgepri 0 8192",
    "spanning-tree mst cost 5 5000 ports 3",
    "spanning-tree mst priority 5 32 ports 3",
    "spanning-tree mst cost 0 3000 ports 4",
    "spanning-tree mst priority 0 64 ports 4",
    """interface 6: spanning-tree mst cost 5 7000
       interface 6: spanning-tree mst priority 5 48
       =spanning-tree mst cost 5 7000 ports 6
       =spanning-tree mst priority 5 48 ports 6""",
    """interface 6: spanning-tree migration-check enable
       spanning-tree port migration-check enable ports 7
       =spanning-tree port migration-check enable ports 6-7""",
    "spanning-tree port edge enable ports 5",
    "spanning-tree port force-p2plink disable ports 8",
    "https enable",
    """auth-type authlocalandradius
       tacplus authen_type localandtacplus
       =auth-type authlocalandtacplus""",
    """snmp engine-id hex_string 800007e58012
       snmp engine-id default
       -snmp engine-id hex_string 800007e58012""",
    "network mgmt-vlan 40",
    "network parms 10.0.0.26 255.255.255.0 10.0.0.1",
    # A map or weights the mode in force hides are written under their mode.
    """qos qos-advanced dscp
       qos dscp 20 queue 4
       qos qos-advanced ip_precedence
       qos ip-precedence 3 queue 1""",
    """qos wrr weight 6 queue 3
       qos scheduling strict""",
    """port-all portsec-lockmode dynamic max-entries 7
       =interface 2: port-security lock-mode dynamic max-entries 7""",
    """port-all auto-negotiate disable
       =interface 2: auto-negotiate disable
       =interface g1: auto-negotiate disable
       =interface g2: auto-negotiate disable""",
    """port-all speed 100hd
       =interface 2: speed 100hd""",
    """port-all storm-control broadcast 1024
       interface 5: storm-control broadcast-unknown 1024
       port-all storm-control disabled
       port-all storm-control all-cast 1024
       =port-all storm-control all-cast 1024
       -interface 5: storm-control broadcast-unknown 1024""",
    """port-all rate-limit ingress 4096
       =interface 2: rate-limit ingress 4096""",
    "snmp functionality disable",
    """sntp server enable
       sntp server ipaddr 192.0.2.91
       sntp localtime enable""",
    "log logging-target flash enable log-level debug",
    "log logging-target console disable log-level warning",
    "set igmp enable",
    "set igmp-proxy enable",
    "set igmp-immedleave enable",
    "set igmp query-interval 60",
    "set igmp last-membercount 3",
    "set igmp query-resinterval 5",
    "monitor enable",
    "monitor des 16 probetype ingress src 17-18",
]

# Commands that set nothing a text could carry, each with its reason.
EXCEPTIONS = [
    ("", "user password", "the account is not part of the text: a backup never carries the password"),
    ("", "sntp localtime localtime_date 2030 1 1 0 0 0", "sets the clock, which runs on: no setting to keep"),
]

RUNS = {"rstp": CASES_RSTP, "mstp": CASES_MSTP}


@pytest.mark.long
def test_every_command_is_a_case_or_an_explained_exception(switch_factory):
    """The commands offered in the two modes that write the running
    configuration, each typed by a case of either run or excepted."""
    sw = switch_factory()
    enter(sw)
    sw.send_line("configuration")
    sw.console.expect_exact(CFG)
    configure_tree = CommandTree(sw, CFG).families()
    sw.send_line("interface 1")
    sw.console.expect_exact("Switch(Interface 1)# ")
    interface_tree = CommandTree(sw, "Switch(Interface 1)# ").families()
    assert len(configure_tree) > 80 and len(interface_tree) > 15, (configure_tree, interface_tree)

    typed = [(block, line) for cases in RUNS.values() for case in cases for block, line in parse_case(case)[0]]
    typed += [(block, line) for block, line, _ in EXCEPTIONS]
    uncovered = []
    for tree, interface in ((configure_tree, False), (interface_tree, True)):
        for family in tree:
            if not any(bool(block) == interface and matches(family, line.split()) for block, line in typed):
                uncovered.append(("interface: " if interface else "") + shown(family))
    assert not uncovered, "commands no case sets:\n" + "\n".join(uncovered)
    # An exception names a command that exists.
    for block, line, _ in EXCEPTIONS:
        tree = interface_tree if block else configure_tree
        assert any(matches(f, line.split()) for f in tree), line


# ---- the runs ----------------------------------------------------------------------------------

def type_cases(sw, cases):
    """Types every case; the answers that are not ANSWERS, by line."""
    refused = []
    sw.console.send("configuration\r")
    sw.console.expect_exact(CFG)
    for case in cases:
        typed = parse_case(case)[0]
        for i, (block, line) in enumerate(typed):
            lines = [line]
            if block and (i == 0 or typed[i - 1][0] != block):
                lines.insert(0, block)
            if block and (i + 1 == len(typed) or typed[i + 1][0] != block):
                lines.append("exit")
            for ln in lines:
                sw.console.send(ln + "\r")
                sw.console.expect_exact(ln + "\r\n", timeout=30)
                sw.console.expect(PROMPTS, timeout=60)
                said = ANSWERS.sub("", sw.console.before.replace("\r\n", "\n")).strip()
                if said:
                    refused.append((ln, said))
    sw.send_line("exit")
    sw.console.expect_exact(TOP)
    return refused


class Labs:
    """Switches, each in a lab namespace of its own with a host on port 1 at
    HOST_FACTORY_NET (and a DHCP server there when asked); everything goes
    at the end, the switches first."""

    def __init__(self, switch_factory, hosts, tmp_path):
        self.switch_factory, self.hosts, self.tmp = switch_factory, hosts, tmp_path
        self.nets, self.switches, self.servers = [], [], []

    def start(self, tag, dhcp, state=None):
        net = LabNet()
        self.nets.append(net)
        h = self.hosts(tag)
        h.exec(["ip", "addr", "add", HOST_FACTORY_NET, "dev", h.host_if])
        net.plug(h)
        if dhcp:
            # The lease is the factory address: the switch stays where the
            # test reaches it.
            self.servers.append(subprocess.Popen(
                ["ip", "netns", "exec", h.ns, "dnsmasq", "--keep-in-foreground", "--port=0", "--pid-file=",
                 f"--interface={h.host_if}", "--bind-interfaces", f"--dhcp-range={FACTORY_ADDRESS},"
                 f"{FACTORY_ADDRESS},255.255.255.0,600", f"--dhcp-leasefile={self.tmp / (tag + '.leases')}",
                 "--dhcp-authoritative"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if state is None:
            state = str(self.tmp / tag)
            os.makedirs(state, exist_ok=True)
        sw = self.switch_factory(state=state, ports=[(1, h.sw_if)], extra_args=["--netns", net.ns])
        sw.leases = self.tmp / (tag + ".leases") if dhcp else None
        self.switches.append(sw)
        enter(sw)
        return sw, h

    def close(self):
        for sw in self.switches:
            sw.stop()
        stop_processes(self.servers)
        for net in self.nets:
            net.destroy()


def diff(a, b):
    return "\n".join(difflib.unified_diff(a.splitlines(), b.splitlines(), "expected", "shown", lineterm=""))


def leased(sw):
    """With a DHCP server beside it, waits for the switch's lease: the text
    is read once the address is the server's (and the client's report of it
    is out), not while DHCP may still give up and fall back to the static
    address."""
    if sw.leases is not None:
        wait_until(lambda: sw.command("show network", prompt=TOP), lambda out: f"\tDHCP\n\tIP: {FACTORY_ADDRESS}\n" in out,
                   timeout=120, interval=0.5, what="the DHCP lease")


def restored(sw, expected, what):
    """Waits for the restore to be saved (the sysname of the text in the
    NVRAM), then the running configuration against expected."""
    name = re.search(r"^network sysinfo sysname (.*)$", expected, re.M).group(1)
    try:
        wait_until(lambda: read_nvram(sw.state_dir).get("sysname"), lambda v: v == name, 120, 0.5,
                   f"the {what} saved")
    except pytest.fail.Exception:
        pytest.fail(f"the {what} was not saved (refused lines put the settings back):\n"
                    f"{diff(expected, shown_text(sw))}")
    leased(sw)
    text = shown_text(sw)
    assert text == expected, f"{what}:\n{diff(expected, text)}"


@pytest.mark.long
@pytest.mark.parametrize("run", sorted(RUNS))
def test_every_setting_is_kept_through_save_restart_and_restore(run, switch_factory, hosts, tftpd, tmp_path):
    assert shutil.which("dnsmasq"), "the dnsmasq-base package is missing (scripts/deps.sh test installs it)"
    cases = RUNS[run]
    dhcp = any("network protocol dhcp" in case for case in cases)
    labs = Labs(switch_factory, hosts, tmp_path)
    try:
        sw, _ = labs.start("ka", dhcp)
        refused = type_cases(sw, cases)
        assert not refused, f"lines not taken silently: {refused}"
        leased(sw)
        text = shown_text(sw)
        items = text_items(text)
        for case in cases:
            _, written, absent = parse_case(case)
            missing = [i for i in written if i not in items] + [i for i in absent if i in items]
            assert not missing, f"{case.strip()}\n  not in the text as expected: {missing}\n{text}"

        # Kept through "save" and a restart.
        assert sw.command("save", prompt=TOP) == ""
        assert sw.stop() == 0
        sw, _ = labs.start("ka2", dhcp, state=sw.state_dir)
        leased(sw)
        again = shown_text(sw)
        assert again == text, f"after a restart:\n{diff(text, again)}"
        sw.stop()

        # Onto factory switches: through the restore page and by TFTP.
        expected = LEFT_OUT.sub("", text)
        sw_b, h_b = labs.start("kb", dhcp)
        sw_c, h_c = labs.start("kc", dhcp)
        root = tftpd(h_c, HOST)
        write_file(root, "backup.cfg", text)
        b = Browser(f"http://{FACTORY_ADDRESS}", netns=h_b.ns)
        wait_until(lambda: b.login()[0], lambda s: s.endswith("302 Found"), 60, 0.5, "the web login")
        status, body = upload(b, "/restore.cgi", text.encode("latin-1"))
        assert status.endswith("200 OK"), body
        b.close()
        sw_c.command(f"copy tftp {HOST} file backup.cfg nvram_config", prompt=TOP)
        restored(sw_b, expected, "restore page's text")
        restored(sw_c, expected, "TFTP text")
    finally:
        labs.close()
