"""Generated floods against the management logins (login_floods.py): for
every seed, the known operator and first-time operators get in on Telnet,
SSH and the web within the README's bound, whatever stalls SSH's handshakes
from however many addresses, with Telnet and web floods beside.
LOGIN_FLOOD_SEEDS="s1,s2,..." replays other seeds (a failing one is
printed); bench/logins/login_floods_bench.py runs many."""

import os

import pytest

from login_floods import draw, run_seed, worst

# The README's bound: from an operator's first connection to his prompt.
BOUND_S = 20
SEEDS = [int(s) for s in os.environ.get("LOGIN_FLOOD_SEEDS", "7,11,23").split(",")]


@pytest.mark.parametrize("seed", SEEDS)
def test_operators_get_in_under_a_generated_flood(switch_factory, seed):
    drawn = draw(seed)
    sw = switch_factory()
    off = sw.port_offset
    results, said = run_seed(drawn, {"telnet": 23 + off, "ssh": 22 + off, "web": 80 + off})
    print("seed", seed, drawn.text(), "floods:", said)
    for (service, who), got in sorted(results.items()):
        print(f"  {service:6} {who:10} seconds to the prompt: {got}")
    slowest = worst(results)
    assert slowest is not None and slowest <= BOUND_S, f"seed {seed} ({drawn.text()}): {results}"
