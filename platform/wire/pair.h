// Wire backends that live inside the process: the in-process pair (two ports
// of one or of two chip units joined directly, carrier up on both while
// joined) and "none" (no wire: link down).
#pragma once

namespace wire {

// Joins two front ports. A port joined elsewhere is first split from its old
// peer. 0, BCM_E_PORT (not a front port, or both ends the same port),
// BCM_E_UNIT.
int pair_join(int unit_a, int port_a, int unit_b, int port_b);
// Splits the pair a port belongs to (both ends lose carrier). 0 also when the
// port is not joined; BCM_E_PORT, BCM_E_UNIT.
int pair_split(int unit, int port);
// The peer of a joined port: 0 with the peer, BCM_E_NOT_FOUND.
int pair_peer(int unit, int port, int* peer_unit, int* peer_port);
// Leaves the port without a wire: split from any pair, no output, carrier down.
int none_attach(int unit, int port);

}  // namespace wire
