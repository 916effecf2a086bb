#!/usr/bin/python3
"""Figures of the management logins under an attacker's patterns, from a
real switchd in host mode (SWITCHD as for the tests, default the build-test
one), longer than the system tests run them:

  lockout_figures.py flood SOURCES [SECONDS]
      the reconnecting flood of test_mgmt_lockout.py (20 Telnet, 12 silent
      SSH, 24 silent HTTP, 16 trickled HTTPS) from SOURCES
      (reconnect_flood.py's form: "127.0.0.2,127.0.0.3", "127.0.0.2-250");
      the operator at 127.0.0.1, who logged in once before, logs in on
      Telnet, SSH and HTTPS in turn: the tries that got in within 20 s.
  lockout_figures.py guess SOURCES [SECONDS] [guess_flood.py options]
      wrong web passwords (guess_flood.py): how many the switch checked per
      second.
  lockout_figures.py firsttime SOURCES [SECONDS]
      the same guesses, while operators from addresses that never logged in
      (127.0.3.1, 127.0.3.2, ...) log in over Telnet one after the other:
      how many got in, and the seconds from each password to its answer.

  lockout_figures.py windows [ROUNDS]
      an operator who logged in once opens three SSH windows at one
      instant, ROUNDS times with the Go client (ssh_sessions_client.go) and
      ROUNDS times with OpenSSH: the windows that got their prompt.
  lockout_figures.py backtoback [ROUNDS]
      three Go clients from the operator's address, each running ten
      sessions back to back, ROUNDS times: the sessions that got their
      prompt, and those refused at accept.

Run from tests/system; prints one line of figures."""

import os
import subprocess
import sys
import tempfile
import time

from conftest import Switch, read_nvram, wait_until, write_nvram
from test_login_admission import (all_places_free, build_go_client, go_sessions, known_operator, openssh_windows,
                                  read_until, ssh_port_open)
from test_mgmt_lockout import OPERATOR, connect_from, http_port, https_probe, operator_under_flood, web_login

HERE = os.path.dirname(os.path.abspath(__file__))


def https_switch(state):
    sw = Switch(state)
    sw.stop()
    nv = read_nvram(state)
    nv["httpd"] = "3"
    write_nvram(state, nv)
    sw = Switch(state)
    wait_until(lambda: https_probe(sw), timeout=60, what="the TLS port")
    return sw


def flood(sw, sources, seconds):
    out, results = operator_under_flood(sw, sources, seconds)
    got = " ".join(f"{k} {sum(v)}/{len(v)}" for k, v in results.items())
    print(f"flood from {sources}: {out}; operator logged in within 20 s: {got}", flush=True)


def guess(sw, sources, seconds, options):
    out = subprocess.run([sys.executable, os.path.join(HERE, "guess_flood.py"), sources, OPERATOR,
                          str(http_port(sw)), str(seconds)] + options, capture_output=True, text=True,
                         timeout=seconds + 60).stdout
    print(f"guesses from {sources} {' '.join(options)}: {out.strip()}", flush=True)


def telnet_login_from(sw, source):
    """(got in, seconds from the password to the answer)."""
    try:
        s = connect_from(source, sw.telnet_port, 70)
    except OSError:
        return False, None
    with s:
        if b"Login: " not in read_until(s, b"Login: ", 20):
            return False, None
        s.sendall(b"admin\r")
        if b"Password: " not in read_until(s, b"Password: ", 20):
            return False, None
        s.sendall(b"\r")
        start = time.time()
        got = read_until(s, b"COMMAND> ", 70)
        return b"COMMAND> " in got, round(time.time() - start, 1)


def first_time(sw, sources, seconds):
    guesser = subprocess.Popen([sys.executable, os.path.join(HERE, "guess_flood.py"), sources, OPERATOR,
                                str(http_port(sw)), str(seconds)], stdout=subprocess.PIPE, text=True)
    tries = []
    try:
        time.sleep(8)  # past the switch-wide budget
        end = time.time() + seconds - 20
        n = 0
        while time.time() < end:
            n += 1
            tries.append(telnet_login_from(sw, f"127.0.3.{n}"))
    finally:
        out, _ = guesser.communicate(timeout=seconds + 60)
    print(f"guesses from {sources}: {out.strip()}; first-time Telnet logins got in "
          f"{sum(ok for ok, _ in tries)}/{len(tries)}, seconds to the answer {[t for _, t in tries]}", flush=True)


def sessions(sw, what, rounds):
    known_operator(sw)
    wait_until(lambda: ssh_port_open(sw), timeout=60, what="the SSH port")
    with tempfile.TemporaryDirectory(prefix="ssh-go-client-") as out:
        go = build_go_client(out)
        totals = {"in": 0, "tried": 0, "refused": 0}
        ssh_in = 0
        for _ in range(rounds):
            args = ("-clients", "3", "-together") if what == "windows" else ("-clients", "3", "-sessions", "10")
            counts, _ = go_sessions(go, sw, *args)
            for k in totals:
                totals[k] += counts.get(k, 0)
            wait_until(lambda: all_places_free(sw), timeout=30, what="the SSH places")
            if what == "windows":
                ssh_in += openssh_windows(sw)
                wait_until(lambda: all_places_free(sw), timeout=30, what="the SSH places")
    line = f"Go client: in {totals['in']}/{totals['tried']}, refused at accept {totals['refused']}"
    if what == "windows":
        line += f"; OpenSSH: in {ssh_in}/{3 * rounds}"
    print(f"{what}, {rounds} rounds: {line}", flush=True)


def main(argv):
    what = argv[1]
    sources = argv[2] if len(argv) > 2 else ""
    seconds = float(argv[3]) if len(argv) > 3 else 50
    with tempfile.TemporaryDirectory(prefix="switchd-figures-") as state:
        if what == "flood":
            sw = https_switch(state)  # the operator's first login is its wait for the TLS port
        elif what in ("windows", "backtoback"):
            sw = Switch(state)
        else:
            sw = Switch(state)
            wait_until(lambda: web_login(http_port(sw), timeout=5).startswith(b"HTTP/1.0 302"), timeout=60,
                       what="the web server")
        try:
            if what == "flood":
                flood(sw, sources, seconds)
            elif what == "firsttime":
                first_time(sw, sources, seconds)
            elif what in ("windows", "backtoback"):
                sessions(sw, what, int(argv[2]) if len(argv) > 2 else 10)
            else:
                guess(sw, sources, seconds, argv[4:])
        finally:
            sw.stop()
            sw.cleanup()


if __name__ == "__main__":
    main(sys.argv)
