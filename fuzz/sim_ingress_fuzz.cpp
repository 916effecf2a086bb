// The chip model's handling of frames from a wire, a batch at a time: the
// first byte chooses the ingress port and a few table settings (a VLAN 10
// with tagged members, the ingress filter, a trunk, ingress mirroring to
// the CPU, the IGMP and DHCP traps); the rest is frames, each behind a
// two-byte big-endian length, each in a buffer of exactly its size. Every
// frame is handled; only the counters and the learned addresses change.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_chip.h"
#include "platform/kit/bcm_mirror.h"
#include "platform/kit/bcm_switch.h"
#include "platform/sim/sim_endpoint.h"
#include "platform/sim/sim_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sim::CpuCapture* cpu = [] {
    fuzz_quiet_chip();
    return new sim::CpuCapture;
  }();
  static std::vector<std::unique_ptr<sim::Endpoint>> hosts = [] {
    std::vector<std::unique_ptr<sim::Endpoint>> v;
    for (int p = 0; p < 8; ++p) v.push_back(std::make_unique<sim::Endpoint>(0, p));
    return v;
  }();
  if (size < 1) return 0;
  sim::chip_reset(0);
  const uint8_t opts = data[0];
  const int port = opts % 8;
  bcm_pbmp_t members;
  for (int p = 0; p < 8; ++p) BCM_PBMP_PORT_ADD(members, p);
  if ((opts & 0x08) != 0) {
    bcm_pbmp_t untagged;
    BCM_PBMP_PORT_ADD(untagged, 3);
    (void)bcm_vlan_create(0, 10);
    (void)bcm_vlan_port_add(0, 10, members, untagged);
  }
  if ((opts & 0x10) != 0) (void)bcm_port_vlan_member_set(0, port, BCM_PORT_VLAN_MEMBER_INGRESS);
  if ((opts & 0x20) != 0) {
    int tid = 0;
    bcm_pbmp_t trunk;
    BCM_PBMP_PORT_ADD(trunk, 4);
    BCM_PBMP_PORT_ADD(trunk, 5);
    if (bcm_trunk_create(0, &tid) == BCM_E_NONE) (void)bcm_trunk_set(0, tid, trunk, BCM_TRUNK_PSC_SRCDSTMAC);
  }
  if ((opts & 0x40) != 0) {
    (void)bcm_mirror_mode_set(0, BCM_MIRROR_L2);
    (void)bcm_mirror_port_set(0, port, BCM_CPU_PORT, BCM_MIRROR_PORT_INGRESS);
  }
  (void)bcm_switch_control_set(0, BCM_SWITCH_IGMP_PKT_TO_CPU, (opts & 0x80) != 0);
  (void)bcm_switch_control_set(0, BCM_SWITCH_DHCP_PKT_TO_CPU, (opts & 0x80) != 0);

  std::vector<std::unique_ptr<uint8_t[]>> frames;
  std::vector<SimFrameRef> refs;
  size_t off = 1;
  while (off + 2 <= size && refs.size() < 64) {
    size_t len = static_cast<size_t>(data[off] << 8 | data[off + 1]);
    off += 2;
    if (len > size - off) len = size - off;
    frames.push_back(std::make_unique<uint8_t[]>(len == 0 ? 1 : len));
    if (len > 0) std::memcpy(frames.back().get(), data + off, len);
    refs.push_back({frames.back().get(), len});
    off += len;
  }
  sim_port_input_batch(0, port, refs);
  for (auto& h : hosts) h->clear();
  (void)cpu->take();
  return 0;
}
