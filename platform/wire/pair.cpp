// In-process wires: a pair joins two front ports directly.
#include "platform/wire/pair.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/kit/bcm_types.h"
#include "platform/kit/linkscan.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_io.h"

namespace wire {
namespace {

// The peer of an end, packed as unit * kPeerStride + port, or -1. Deliveries
// read it without a lock: they run while the chip's outputs are in use, which
// joining and splitting wait for.
constexpr int kPeerStride = 64;

struct End {
  std::atomic<int> peer{-1};
};

std::mutex& pairs_mutex() {
  static std::mutex m;
  return m;
}

std::array<std::array<End, sim::kPorts>, sim::kUnits>& ends() {
  static std::array<std::array<End, sim::kPorts>, sim::kUnits> e;
  return e;
}

int check(int unit, int port) {
  if (!sim::unit_valid(unit)) return BCM_E_UNIT;
  if (!sim::is_front_port(port)) return BCM_E_PORT;
  return BCM_E_NONE;
}

// The record of each end is its own stable address, so it serves as the
// output's context: a frame leaving one end arrives at the other.
void deliver(void* ctx, int, int, const uint8_t* frame, size_t len) {
  const int peer = static_cast<const End*>(ctx)->peer.load();
  if (peer < 0) return;
  sim_port_input(peer / kPeerStride, peer % kPeerStride, frame, len);
}

// Caller holds pairs_mutex.
void split_locked(int unit, int port) {
  End& e = ends()[unit][port];
  const int peer = e.peer.load();
  if (peer < 0) return;
  const int pu = peer / kPeerStride;
  const int pp = peer % kPeerStride;
  e.peer.store(-1);
  ends()[pu][pp].peer.store(-1);
  sim_port_output_set(unit, port, nullptr, nullptr);
  sim_port_output_set(pu, pp, nullptr, nullptr);
  sim_port_carrier_set(unit, port, false);
  sim_port_carrier_set(pu, pp, false);
  linkscan_link_changed();
}

}  // namespace

int pair_join(int unit_a, int port_a, int unit_b, int port_b) {
  if (int rv = check(unit_a, port_a); rv != BCM_E_NONE) return rv;
  if (int rv = check(unit_b, port_b); rv != BCM_E_NONE) return rv;
  if (unit_a == unit_b && port_a == port_b) return BCM_E_PORT;
  std::lock_guard<std::mutex> lk(pairs_mutex());
  split_locked(unit_a, port_a);
  split_locked(unit_b, port_b);
  End& a = ends()[unit_a][port_a];
  End& b = ends()[unit_b][port_b];
  a.peer.store(unit_b * kPeerStride + port_b);
  b.peer.store(unit_a * kPeerStride + port_a);
  sim_port_output_set(unit_a, port_a, &deliver, &a);
  sim_port_output_set(unit_b, port_b, &deliver, &b);
  sim_port_carrier_set(unit_a, port_a, true);
  sim_port_carrier_set(unit_b, port_b, true);
  linkscan_link_changed();
  return BCM_E_NONE;
}

int pair_split(int unit, int port) {
  if (int rv = check(unit, port); rv != BCM_E_NONE) return rv;
  std::lock_guard<std::mutex> lk(pairs_mutex());
  split_locked(unit, port);
  return BCM_E_NONE;
}

int pair_peer(int unit, int port, int* peer_unit, int* peer_port) {
  if (int rv = check(unit, port); rv != BCM_E_NONE) return rv;
  std::lock_guard<std::mutex> lk(pairs_mutex());
  const int peer = ends()[unit][port].peer.load();
  if (peer < 0) return BCM_E_NOT_FOUND;
  if (peer_unit != nullptr) *peer_unit = peer / kPeerStride;
  if (peer_port != nullptr) *peer_port = peer % kPeerStride;
  return BCM_E_NONE;
}

int none_attach(int unit, int port) {
  if (int rv = check(unit, port); rv != BCM_E_NONE) return rv;
  std::lock_guard<std::mutex> lk(pairs_mutex());
  split_locked(unit, port);
  sim_port_output_set(unit, port, nullptr, nullptr);
  sim_port_carrier_set(unit, port, false);
  linkscan_link_changed();
  return BCM_E_NONE;
}

}  // namespace wire
