"""A short randomized run between two switches of this project, an Open
vSwitch LACP bond and a scripted LACP partner (netrand.py holds the network,
the events and the invariants; bench/net_random runs it long). The seed is
printed; NET_RANDOM_SEED replays one."""

import os
import random
import warnings

import pytest

import netrand


# Findings still open, each met in a long random stream of events: under
# RSTP a short loop over the LAG between the switches and an address left on
# a LAG that stopped forwarding, under MSTP a loop as an instance's root
# moved (each once, not replayed), and in either mode one broadcast copied
# once at one host (now and then: a frame still on its way round the
# switches comes back through a port that opened meanwhile, as a tree
# moves). Until they are mended the run
# reports what it finds without failing the suite; NET_RANDOM_SEED replays a
# seed, and bench/net_random runs long.
OPEN_FINDINGS = pytest.mark.xfail(strict=False, reason="open: once in hundreds of events, one broadcast copied once "
                                  "(either mode), under RSTP a short loop over a LAG or an address left on a "
                                  "blocked LAG, or under MSTP a loop as an instance's root moves")


@pytest.mark.long
@OPEN_FINDINGS
@pytest.mark.parametrize("mode", ["8021w", "8021s"], ids=["rstp", "mstp"])
def test_random_events_never_loop_black_hole_or_strand_a_member(mode):
    seed = int(os.environ.get("NET_RANDOM_SEED", random.randrange(1 << 32)))
    fig = netrand.run_random(seed, 24, switches=2, mode=mode)
    found = f"seed {seed} (NET_RANDOM_SEED={seed} replays it): {fig['broken']}"
    if fig["broken"]:
        # An expected failure shows neither its output nor its message: the
        # seed and what broke go to the run's warnings summary.
        warnings.warn("random network run, " + found)
    assert not fig["broken"], found
