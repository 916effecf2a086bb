"""The text configuration ("show running-config", the web backup
"switch.cfg") carries the settings the switch keeps, whichever front end
made them, or says in a comment line which one it leaves out; a backup
restored onto another switch brings them back. An RMON event that a valid
alarm names stays, so that the alarm's line reads back."""

import re
import shutil
import subprocess
import tempfile

from conftest import wait_until
from test_vlan import TOP, configure, enter, running_config
from test_web_config import upload
from test_web_login import Browser, web_base

SYSNAME = "S" * 200  # more than the 128 characters the command once took
RMON_EVENT_STATUS_5 = "1.3.6.1.2.1.16.9.1.1.7.5"
ALARM3 = ("rmon alarm index 3 interval 10 interface 1 counter 2 sample_type delta start_type rising "
          "rthreshold 100 fthreshold 10 reindex 1 feindex 2 owner op")
ALARM4_STATUS = "1.3.6.1.2.1.16.3.1.1.12.4"
ALARM4_RISING_EVENT = "1.3.6.1.2.1.16.3.1.1.9.4"
LEFT_OUT = "! left out: rmon alarm index 4 (its event 6 does not exist)"
SETTINGS = [
    "snmp group add rw version 2 access rw",
    "snmp user add rwu group rw version 2",
    "snmp community add private group rw mgmt-ip 0.0.0.0",
    "rmon event index 1 event_type 2 community pub owner op desc rising",
    "rmon event index 2 event_type 2 community pub owner op desc falling",
    "rmon event index 5 event_type 2 community pub owner op desc kept",
    ALARM3,
    "rmon alarm index 4 interval 10 interface 2 counter 3 sample_type delta start_type all "
    "rthreshold 50 fthreshold 5 reindex 5 feindex 0 owner op",
    # LACP does not run on port 5: the port keeps its key and priority.
    "interface 5", "lacp admin 7", "lacp priority 9", "exit",
    # Snooping off keeps the static router ports.
    "set igmp enable", "set igmp router-port ports 2-3", "set igmp disable",
    # A combo port whose one setting is auto-negotiation off gets its block.
    "interface g1", "auto-negotiate disable", "exit",
]


def snmp(tool, sw, *args):
    r = subprocess.run([tool, "-v2c", "-c", "private", "-On", "-t", "2", "-r", "1",
                        f"127.0.0.1:{161 + sw.port_offset}", *args],
                       capture_output=True, text=True, env={"MIBS": ""}, timeout=60)
    return r.returncode, r.stdout + r.stderr


def web_backup(sw):
    """The web backup ("switch.cfg") of sw, with plain line ends."""
    b = Browser(web_base(sw))
    assert b.login()[0].endswith("302 Found")
    status, _, backup = b.request("/switch.cfg")
    b.close()
    assert status.endswith("200 OK"), status
    return backup.replace("\r\n", "\n")


def restore_on_fresh_switch(switch_factory, state, backup, expected):
    """Starts a factory switch on state, restores backup through
    restore.cgi and returns the switch once its own backup reads
    expected. The switch applies the text line by line after answering, so
    a backup read meanwhile shows only the lines applied so far."""
    sw2 = switch_factory(state=state)
    enter(sw2)
    b2 = Browser(web_base(sw2))
    assert b2.login()[0].endswith("302 Found")
    status, body = upload(b2, "/restore.cgi", backup.encode("latin-1"))
    assert status.endswith("200 OK"), body
    wait_until(lambda: b2.request("/switch.cfg")[2].replace("\r\n", "\n"), lambda t: t == expected,
               60, 0.5, "the whole backup applied")
    b2.close()
    return sw2


def test_backup_restored_on_another_switch_keeps_what_the_switch_kept(switch_factory):
    assert shutil.which("snmpset"), "snmpset is missing (scripts/deps.sh test installs the snmp package)"
    sw = switch_factory()
    enter(sw)
    configure(sw, SETTINGS)
    # The events that valid alarms name stay; the others go.
    out = configure(sw, ["rmon del event index 1", "rmon del event index 2"])
    assert "Warning: Event index 1 is used by alarm index 3!" in out, out
    assert "Warning: Event index 2 is used by alarm index 3!" in out, out
    # A name of 200 characters through SNMP. The event that alarm 4 names
    # stays for a manager too; but a manager can make alarm 4 name an event
    # that is not there (RFC 2819 lets it), which the text cannot carry.
    assert snmp("snmpset", sw, "1.3.6.1.2.1.1.5.0", "s", SYSNAME)[0] == 0
    code, text = snmp("snmpset", sw, RMON_EVENT_STATUS_5, "i", "4")
    assert code != 0 and "inconsistentValue" in text, text
    for args in ((ALARM4_STATUS, "i", "3"), (ALARM4_RISING_EVENT, "i", "6", ALARM4_STATUS, "i", "1")):
        code, text = snmp("snmpset", sw, *args)
        assert code == 0, text

    backup = web_backup(sw)
    for line in (f"network sysinfo sysname {SYSNAME}", "rmon event index 1 event_type 2 community pub owner op desc "
                 "rising", ALARM3, "interface 5\n lacp admin 7\n lacp priority 9",
                 "set igmp router-port ports 2-3", "interface g1\n auto-negotiate disable",
                 LEFT_OUT):
        assert f"\n{line}\n" in backup, (line, backup)
    assert "ERROR" not in backup and "set igmp enable" not in backup, backup

    # Onto a fresh switch.
    other = tempfile.mkdtemp(prefix="switchd-state-")
    try:
        # The same text, but for the alarm the backup said it left out.
        sw2 = restore_on_fresh_switch(switch_factory, other, backup, backup.replace(f"!\n{LEFT_OUT}\n", ""))
        assert SYSNAME in running_config(sw2)
        code, text = snmp("snmpget", sw2, "1.3.6.1.2.1.1.5.0")
        assert code == 0 and f'STRING: "{SYSNAME}"' in text, text
        alarm = sw2.command("show rmon alarm index 3", prompt=TOP)
        assert "Risingeventindex:   1" in alarm and "Fallingeventindex:  2" in alarm, alarm
        assert "Warning : IGMP Snooping hasn't been enabled!" in sw2.command("show igmpsnooping info", prompt=TOP)
        sw2.stop()
    finally:
        subprocess.run(["rm", "-rf", other], check=False)


# Settings made through SNMP that no line of the text carries, each with the
# "! left out" line that names it, the OID a walk of the restored switch
# reads back at its factory value, and that value.
LEFT_OUT_SETS = [
    (("1.3.6.1.2.1.11.30.0", "i", "2"), "snmp authentication traps (disabled)",
     "1.3.6.1.2.1.11.30.0", "INTEGER: 1"),
    (("1.3.6.1.2.1.4.1.0", "i", "1"), "ip forwarding (on)", "1.3.6.1.2.1.4.1.0", "INTEGER: 2"),
    (("1.3.6.1.2.1.4.2.0", "i", "99"), "ip default TTL (99)", "1.3.6.1.2.1.4.2.0", "INTEGER: 64"),
    (("1.3.6.1.2.1.31.1.1.1.14.3", "i", "2"), "snmp link up/down traps on ports 3 (disabled)",
     "1.3.6.1.2.1.31.1.1.1.14.3", "INTEGER: 1"),
    (("1.3.6.1.2.1.17.7.1.4.5.1.2.4", "i", "2"), "vlan acceptable frame types on ports 4 (VLAN-tagged only)",
     "1.3.6.1.2.1.17.7.1.4.5.1.2.4", "INTEGER: 1"),
    (("1.3.6.1.2.1.16.1.1.1.20.5", "s", "monitorX"), 'rmon statistics owner of ports 5 (not the factory "monitor")',
     "1.3.6.1.2.1.16.1.1.1.20.5", 'STRING: "monitor"'),
    (("1.3.6.1.2.1.16.2.1.1.5.2", "i", "60", "1.3.6.1.2.1.16.2.1.1.7.2", "i", "1"),
     "rmon history control index 2 (valid, interval 60 s, 50 buckets)",
     "1.3.6.1.2.1.16.2.1.1.5.2", "INTEGER: 1800"),
    (("1.3.6.1.2.1.16.9.1.1.7.9", "i", "2"), "rmon event index 9 (under creation)",
     "1.3.6.1.2.1.16.9.1.1.7.9", "No Such Instance"),
    (("1.3.6.1.2.1.17.2.13.0", "i", "400"), "spanning-tree hello time (4 s)", "1.3.6.1.2.1.17.2.13.0",
     "INTEGER: 200"),
    (("1.3.6.1.2.1.17.6.1.2.1.1.1.5", "i", "3"), "port default priority on ports 5 (priority 3)",
     "1.3.6.1.2.1.17.6.1.2.1.1.1.5", "INTEGER: 0"),
    (("1.3.6.1.2.1.17.6.1.2.1.1.2.5", "i", "2"), "qos traffic classes (2)", "1.3.6.1.2.1.17.6.1.2.1.1.2.5",
     "INTEGER: 4"),
]

# MAC guard, set on the web pages: its form, what it posts, the note.
MACGUARD = [
    ("/macguard_mode.cgi", "val=1", "mac guard (enabled)"),
    ("/macguard_ports.cgi", "ppbm=" + "00110" + "0" * 21, "mac guard on ports 3,4 (guarded)"),
    ("/secmacnum.cgi", "secmacnum=10", "mac guard limit (10 addresses)"),
    ("/secmacadd.cgi", "mac=00-10-18-58-36-01&vid=1&port=3",
     "mac guard secure address 00-10-18-58-36-01 vid 1 on port 3"),
]


def test_a_backup_names_every_setting_it_cannot_carry(switch_factory, state_dir):
    """SSH off gets its line; what no line carries (made over SNMP or on the
    web's MAC guard pages, LLDP from its stored item) gets a "! left out"
    line. A factory switch that takes the backup then differs from the first
    in just what the notes name."""
    from test_lldp import configure_lldp
    configure_lldp(switch_factory, state_dir)  # LLDP on, msgTxInterval 5, port 3's TLVs
    sw = switch_factory()
    enter(sw)
    # The bridge hello time is set while RSTP runs.
    configure(sw, SETTINGS[:3] + ["ssh disable", "spanning-tree forceversion 8021w"])
    for args, _, _, _ in LEFT_OUT_SETS:
        code, text = snmp("snmpset", sw, *args)
        assert code == 0, (args, text)
    b = Browser(web_base(sw))
    assert b.login()[0].endswith("302 Found")
    for path, form, _ in MACGUARD:
        assert b.request(path, form)[0].endswith("200 OK"), path
    b.close()

    backup = web_backup(sw)
    notes = [note for _, note, _, _ in LEFT_OUT_SETS] + [note for _, _, note in MACGUARD] + [
        "lldp (on)",
        "lldp timers (msgTxInterval 5, msgTxHold 4, txDelay 1, reinitDelay 2, notificationInterval 5, "
        "fastStartRepeatCount 3)",
        "lldp TLVs, notifications or management address of ports 3"]
    for line in ["ssh disable"] + [f"! left out: {n}" for n in notes]:
        assert f"\n{line}\n" in backup, (line, backup)

    other = tempfile.mkdtemp(prefix="switchd-state-")
    try:
        # The same text but for the notes: what they name is all that differs.
        sw2 = restore_on_fresh_switch(switch_factory, other, backup,
                                      re.sub(r"!\n! left out: [^\n]*\n", "", backup))
        for _, _, oid, factory in LEFT_OUT_SETS:
            code, text = snmp("snmpget", sw2, oid)
            assert factory in text, (oid, text)
        b2 = Browser(web_base(sw2))
        assert b2.login()[0].endswith("302 Found")
        assert 'name="macguard_port2"' not in b2.request("/secmac_guard.htm")[2]  # MAC guard off
        b2.close()
        sw2.stop()
    finally:
        subprocess.run(["rm", "-rf", other], check=False)


STP_MAX_AGE = "1.3.6.1.2.1.17.2.12.0"
STP_FORWARD_DELAY = "1.3.6.1.2.1.17.2.14.0"


def test_bridge_times_read_back_onto_a_factory_switch_and_a_refused_line_says_so(switch_factory, state_dir):
    """A forward delay of 10 s needs the max age lowered first: set over
    SNMP, the text writes max-age before forward-time, and a factory switch
    (15 s, 20 s) takes both from the restore page. A text in the other order
    is refused as a whole: the restore says so and keeps the settings."""
    sw = switch_factory()
    enter(sw)
    configure(sw, SETTINGS[:3] + ["spanning-tree forceversion 8021w"])
    code, text = snmp("snmpset", sw, STP_FORWARD_DELAY, "i", "1000", STP_MAX_AGE, "i", "1000")
    assert code == 0, text
    backup = web_backup(sw)
    assert "\nspanning-tree max-age 10\n!\nspanning-tree forward-time 10\n" in backup, backup

    other = tempfile.mkdtemp(prefix="switchd-state-")
    try:
        sw2 = restore_on_fresh_switch(switch_factory, other, backup, backup)
        code, text = snmp("snmpget", sw2, STP_FORWARD_DELAY, STP_MAX_AGE)
        assert code == 0 and text.count("INTEGER: 1000") == 2, text

        wrong = backup.replace("spanning-tree max-age 10\n!\nspanning-tree forward-time 10\n",
                               "spanning-tree forward-time 10\n!\nspanning-tree max-age 10\n")
        b = Browser(web_base(sw2))
        assert b.login()[0].endswith("302 Found")
        status, body = upload(b, "/restore.cgi", wrong.encode("latin-1"))
        assert status.endswith("200 OK"), body
        sw2.wait_for(r"Restore settings: 1 line\(s\) refused, settings kept", timeout=60)
        assert b.request("/switch.cfg")[2].replace("\r\n", "\n") == backup
        b.close()
        sw2.stop()
    finally:
        subprocess.run(["rm", "-rf", other], check=False)
