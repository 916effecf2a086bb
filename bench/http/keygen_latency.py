#!/usr/bin/python3
"""How long plain GET requests wait while the SSH key page makes a new host
key: switchd in host mode, one curl client posting the key page (logged in)
while another fetches / with curl in a loop. Prints the slowest
GET answered during each key making and over all rounds.

  SWITCHD=build-test/switchd /usr/bin/python3 bench/http/keygen_latency.py [rounds]
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/system"))
from conftest import Switch  # noqa: E402
from test_web_login import Browser, web_base  # noqa: E402


def get_time(base):
    out = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{time_total}", "--max-time", "30",
                          base + "/"], capture_output=True, text=True)
    code, seconds = out.stdout.split()
    assert code == "200", out.stderr
    return code, float(seconds)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    state = tempfile.mkdtemp(prefix="switchd-state-")
    sw = Switch(state)
    try:
        base = web_base(sw)
        b = Browser(base)
        assert b.login()[0].endswith("302 Found")
        worst = 0.0
        for r in range(rounds):
            done = threading.Event()
            times = []

            def poll():
                while not done.is_set():
                    times.append(get_time(base)[1])

            t = threading.Thread(target=poll)
            t.start()
            time.sleep(0.3)
            start = time.monotonic()
            status, _, body = b.request("/changekey.cgi", "")
            took = time.monotonic() - start
            done.set()
            t.join()
            assert "Chave SSH Alterada" in body, body[:300]
            slowest = max(times)
            worst = max(worst, slowest)
            print(f"round {r + 1}: key page {took:.3f} s, {len(times)} GETs, slowest GET {slowest:.3f} s")
        print(f"slowest GET over {rounds} rounds: {worst:.3f} s")
        b.close()
    finally:
        sw.stop()
        sw.cleanup()
        subprocess.run(["rm", "-rf", state], check=False)


if __name__ == "__main__":
    main()
