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

Run from tests/system; prints one line of figures."""

import os
import subprocess
import sys
import tempfile

from conftest import Switch, read_nvram, wait_until, write_nvram
from test_mgmt_lockout import OPERATOR, http_port, https_probe, operator_under_flood, web_login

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


def main(argv):
    what, sources = argv[1], argv[2]
    seconds = float(argv[3]) if len(argv) > 3 else 50
    with tempfile.TemporaryDirectory(prefix="switchd-figures-") as state:
        if what == "flood":
            sw = https_switch(state)  # the operator's first login is its wait for the TLS port
        else:
            sw = Switch(state)
            wait_until(lambda: web_login(http_port(sw), timeout=5).startswith(b"HTTP/1.0 302"), timeout=60,
                       what="the web server")
        try:
            if what == "flood":
                flood(sw, sources, seconds)
            else:
                guess(sw, sources, seconds, argv[4:])
        finally:
            sw.stop()
            sw.cleanup()


if __name__ == "__main__":
    main(sys.argv)
