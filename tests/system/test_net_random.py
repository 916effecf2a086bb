"""A short randomized run of three switches of this project, one MSTP region
(or RSTP bridges) closed into a ring through an Open vSwitch RSTP bridge and
a Linux bridge with the kernel's STP, beside an Open vSwitch LACP bond and a
scripted LACP partner (netrand.py holds the network, the events and the
invariants; bench/net_random runs it long). It fails on a broken invariant,
a switch that ended or a sanitizer report. The seed is printed;
NET_RANDOM_SEED replays one."""

import os
import random

import pytest

import netrand


@pytest.mark.long
@pytest.mark.parametrize("mode", ["8021w", "8021s"], ids=["rstp", "mstp"])
def test_random_events_never_loop_black_hole_or_strand_a_member(mode):
    seed = int(os.environ.get("NET_RANDOM_SEED", random.randrange(1 << 32)))
    fig = netrand.run_random(seed, 16, switches=3, mode=mode)
    assert not fig["broken"], f"seed {seed} (NET_RANDOM_SEED={seed} replays it): {fig['broken']}"
