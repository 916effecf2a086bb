"""A restore beside other operators. From the moment the restore page
answers until the restore has saved its text or put the switch back, the
restore alone changes settings: a console command waits for it, an SNMP SET
and a web form are refused ("a restore is running" or its equivalent).
What any of them was answered as taken is never undone by the restore, and
a save typed meanwhile never stores a half-loaded text: a switch killed at
any moment of a restore boots the text before it or the restored one."""

import random
import shutil
import signal
import threading
import time

import pexpect
import pytest

from conftest import read_nvram, wait_until
from test_backup_text import snmp
from test_restore_whole import SNMP_ACCESS, logged_in, restore, state
from test_settings_kept import diff
from test_vlan import TOP, configure, enter
from test_web_login import Browser, web_base

PRIORITY = "1.3.6.1.2.1.17.6.1.2.1.1.1.5"  # port 5's default priority
REFUSED_WEB = "restaura\xe7\xe3o da configura\xe7\xe3o est\xe1 em andamento"


def restore_text(text, broken):
    """text with enough lines (VLANs, names) that its load lasts a while, and
    its last line broken when asked."""
    lines = text.rstrip("\n").split("\n")
    lines += [f"vlan add number {v}" for v in range(100, 220)]
    lines += ["network sysinfo sysname restored", "network sysinfo syslocate restored"]
    if broken:
        lines.append("xyzzy")
    return "\n".join(lines) + "\n"


def prepared(switch_factory, **kwargs):
    sw = switch_factory(**kwargs)
    enter(sw)
    assert "Warning" not in configure(sw, SNMP_ACCESS)
    assert sw.command("save", prompt=TOP) == ""
    return sw


def outcome(b):
    """The restore page's outcome of the last restore, None while it runs."""
    page = b.request("/admin_saveconf_k37.htm")[2]
    for said in ("Configura\xe7\xe3o restaurada e salva", "Recusada"):
        if said in page:
            return said
    return None


class SnmpWriter(threading.Thread):
    """Sets port 5's default priority to the next value again and again
    until told to stop: the answers, in order, as (value, taken)."""

    def __init__(self, sw):
        super().__init__(daemon=True)
        self.sw, self.answers, self.stopping = sw, [], threading.Event()

    def run(self):
        i = 0
        while not self.stopping.is_set():
            value = str(i % 7 + 1)
            code, out = snmp("snmpset", self.sw, PRIORITY, "i", value)
            assert code == 0 or "resourceUnavailable" in out, out
            self.answers.append((value, code == 0))
            i += 1


class WebWriter(threading.Thread):
    """Posts the system page's form with a new name again and again: the
    names, in order, as (name, taken)."""

    def __init__(self, sw):
        super().__init__(daemon=True)
        self.browser = Browser(web_base(sw), source="127.0.0.2")  # a session of its own
        self.browser.login()
        self.answers, self.stopping = [], threading.Event()

    def run(self):
        i = 0
        while not self.stopping.is_set():
            name = f"web{i}"
            status, _, body = self.browser.request("/sys_set.cgi", f"sysname={name}&syslocation=web&syscontact=web")
            assert status.endswith("200 OK"), status
            self.answers.append((name, REFUSED_WEB not in body))
            i += 1


@pytest.mark.parametrize("broken", [False, True], ids=["taken", "refused"])
def test_what_others_were_answered_during_a_restore_is_kept(broken, switch_factory):
    sw = prepared(switch_factory)
    b = logged_in(sw)
    text = state(sw, b)[0]
    writers = [SnmpWriter(sw), WebWriter(sw)]
    restore(b, restore_text(text, broken))
    # From the restore page's answer on.
    for w in writers:
        w.start()
    added = []
    try:
        for vid in range(3000, 3100):
            out = configure(sw, [f"vlan add number {vid}"])
            added.append((vid, out))
            if outcome(b) is not None:
                break
        # A few more of each after the restore.
        for w in writers:
            wait_until(lambda: len(w.answers), lambda n, k=len(w.answers): n >= k + 3, 60, 0.1, "later answers")
    finally:
        for w in writers:
            w.stopping.set()
        for w in writers:
            w.join(timeout=60)
        writers[1].browser.close()
    assert outcome(b) == ("Recusada" if broken else "Configura\xe7\xe3o restaurada e salva"), outcome(b)
    running = state(sw, b)[0]
    # Every VLAN the console added (it waited for the restore) is there.
    for vid, out in added:
        assert "Error" not in out and f"vlan add number {vid}\n" in running + "\n", (vid, out)
    # Refused while the restore ran, taken after; the last taken SET and the
    # last taken form are what the switch holds, the form's saved.
    for w in writers:
        assert any(ok for _, ok in w.answers) and any(not ok for _, ok in w.answers), w.answers
    priority = [value for value, ok in writers[0].answers if ok][-1]
    name = [value for value, ok in writers[1].answers if ok][-1]
    code, out = snmp("snmpget", sw, "1.3.6.1.2.1.1.5.0", PRIORITY)
    assert f'"{name}"' in out and out.rstrip().endswith(f"INTEGER: {priority}"), (out, name, priority)
    assert read_nvram(sw.state_dir)["sysname"] == name
    b.close()


def running_text(b):
    status, _, text = b.request("/switch.cfg")
    assert status.endswith("200 OK"), status
    return text.replace("\r\n", "\n")


@pytest.mark.long
def test_a_kill_during_a_restore_boots_one_text_or_the_other(switch_factory, tmp_path):
    """Another operator types "save" in a loop while a restore loads; the
    switch is killed at a random moment (seeded) after the page's answer."""
    sw = prepared(switch_factory)
    b = logged_in(sw)
    before = running_text(b)
    b.close()
    sw.stop()
    pristine = tmp_path / "pristine"
    shutil.copytree(sw.state_dir, pristine)
    target = restore_text(before, False)

    # The restored text, once, without a kill.
    sw = switch_factory(state=str(_copy(pristine, tmp_path / "whole")))
    enter(sw)
    b = logged_in(sw)
    restore(b, target)
    assert wait_until(lambda: outcome(b), lambda o: o is not None, 120, 0.5, "the restore") != "Recusada"
    after = running_text(b)
    b.close()
    sw.stop()
    assert "sysname restored" in after and after != before

    mixes = []
    for seed in range(10):
        rnd = random.Random(seed)
        where = _copy(pristine, tmp_path / f"round{seed}")
        sw = switch_factory(state=str(where))
        enter(sw)
        b = logged_in(sw)
        restore(b, target)
        kill_at = time.time() + rnd.uniform(0.3, 3.0)
        try:
            while time.time() < kill_at:
                sw.send_line("save")
                sw.console.expect_exact(TOP, timeout=60)
        except pexpect.EOF:
            pass
        sw.console.kill(signal.SIGKILL)
        sw.stop()
        b.close()
        again = switch_factory(state=str(where))
        b = logged_in(again)
        text = running_text(b)
        b.close()
        again.stop()
        if text not in (before, after):
            mixes.append((seed, diff(before if "restored" not in text else after, text)[:2000]))
    assert not mixes, mixes


def _copy(source, dest):
    shutil.copytree(source, dest)
    return dest


def test_a_second_restore_and_a_save_wait_for_the_first(switch_factory):
    sw = prepared(switch_factory)
    b = logged_in(sw)
    text = state(sw, b)[0]
    restore(b, restore_text(text, False))
    # The page refuses a second upload while the first is to run.
    status, body = _upload_again(b, text)
    assert status.endswith("200 OK") and REFUSED_WEB in body, body[-400:]
    # The console's save waits and then stores the restored text.
    out = sw.command("save", prompt=TOP, timeout=120)
    assert "restore is running" not in out, out
    wait_until(lambda: read_nvram(sw.state_dir).get("sysname"), lambda v: v == "restored", 60, 0.5,
               "the restored name saved")
    b.close()


def _upload_again(b, text):
    from test_web_config import upload
    return upload(b, "/restore.cgi", text.encode("latin-1"))
