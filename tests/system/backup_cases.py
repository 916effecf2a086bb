#!/usr/bin/python3
"""Which settings a web backup ("switch.cfg") restored onto a fresh switch
still holds, case by case, for the switchd named by $SWITCHD (a figure, not a
test: it asserts nothing). Switch A gets the settings of test_backup_text.py
(the RMON event deletes are tried, whatever they answer), its backup goes to
a fresh switch B, and one line per case tells what B holds.

    cd tests/system && SWITCHD=/path/to/switchd /usr/bin/python3 backup_cases.py"""

import re
import subprocess
import tempfile

from conftest import Switch, wait_until
from test_backup_text import SETTINGS, SYSNAME, snmp
from test_vlan import TOP, configure, enter, running_config
from test_web_config import upload
from test_web_login import Browser, web_base


def main():
    states = [tempfile.mkdtemp(prefix="switchd-state-") for _ in range(2)]
    switches = []
    try:
        a = Switch(states[0])
        switches.append(a)
        enter(a)
        configure(a, SETTINGS)
        deleted = configure(a, ["rmon del event index 1"])
        snmp("snmpset", a, "1.3.6.1.2.1.1.5.0", "s", SYSNAME)
        b = Browser(web_base(a))
        b.login()
        backup = b.request("/switch.cfg")[2].replace("\r\n", "\n")
        b.close()
        print("rmon del event index 1 (alarm 3 names it):", deleted.strip() or "(deleted, no message)")
        print("backup lines with ERROR:", [line for line in backup.split("\n") if "ERROR" in line])

        fresh = Switch(states[1])
        switches.append(fresh)
        enter(fresh)
        b = Browser(web_base(fresh))
        b.login()
        upload(b, "/restore.cgi", backup.encode("latin-1"))
        wait_until(lambda: b.request("/switch.cfg")[2], lambda t: "snmp group add rw" in t, 20, 0.5, "the restore")
        b.close()
        text = running_config(fresh)
        code, name = snmp("snmpget", fresh, "1.3.6.1.2.1.1.5.0")
        got = re.search(r'STRING: "?([^"\n]*)', name)
        print("sysName.0 on B:", f"{len(got.group(1))} characters" if code == 0 and got else name.strip())
        alarm = fresh.command("show rmon alarm index 3", prompt=TOP)
        print("RMON alarm 3 on B:", "present" if "Risingeventindex:   1" in alarm else alarm.strip())
        print("port 5 LACP key 7, priority 9 on B:",
              "present" if "lacp admin 7\n lacp priority 9" in text else "absent")
        print("IGMP router ports 2-3 on B:", "present" if "set igmp router-port ports 2-3" in text else "absent")
    finally:
        for sw in switches:
            sw.stop()
            sw.cleanup()
        subprocess.run(["rm", "-rf", *states], check=False)


if __name__ == "__main__":
    main()
