// The configuration item "rstpconf": RSTP on or off, the bridge settings,
// the member ports and each member port's settings, in N x 7 + M + 6 bytes
// (M = (N + 7) / 8 bytes of member bitmap).
#include <cstring>
#include <vector>

#include "core/ports/board.h"
#include "stp/rstp_intf.h"

namespace {

constexpr uint32_t kItemVersion = 2;

uint32_t item_ports() {
  const int32_t n = board_info().uport_count;
  if (n <= 0) return 0;
  return n > 64 ? 64 : static_cast<uint32_t>(n);
}

uint32_t bitmap_bytes(uint32_t n) { return (n + 7) / 8; }

int32_t save(const ConfigAccessors* io) {
  const uint32_t n = item_ports();
  const uint32_t m = bitmap_bytes(n);
  std::vector<uint8_t> rec(rstp_item_size(n), 0);
  if (FE_Rstp_IsEnabled() != 0) {
    uint16_t v = 0;
    FE_Rstp_GetForceVersion(&v);
    rec[0] = static_cast<uint8_t>(0x01 | ((v & 0x3) << 1));
    FE_Rstp_GetBridgePriority(&v);
    rec[1] = static_cast<uint8_t>(v);
    rec[2] = static_cast<uint8_t>(v >> 8);
    FE_Rstp_GetMaxAge(&v);
    rec[3] = static_cast<uint8_t>(v);
    FE_Rstp_GetHelloTime(&v);
    rec[4] = static_cast<uint8_t>(v);
    FE_Rstp_GetForwardDelay(&v);
    rec[5] = static_cast<uint8_t>(v);
    std::vector<uint8_t> bitmap(m + 8, 0);
    FE_Rstp_GetMemberPorts(bitmap.data());
    std::memcpy(&rec[6], bitmap.data(), m);
    for (uint32_t p = 1; p <= n; ++p) {
      if ((bitmap[(p - 1) / 8] & (1u << ((p - 1) % 8))) == 0) continue;
      uint8_t* r = &rec[6 + m + 7 * (p - 1)];
      const uint16_t port = static_cast<uint16_t>(p);
      const uint32_t cost = rstp_port_info(port, 7);
      const uint32_t prio = rstp_port_info(port, 6);
      r[0] = static_cast<uint8_t>(cost);
      r[1] = static_cast<uint8_t>(cost >> 8);
      r[2] = static_cast<uint8_t>(cost >> 16);
      r[3] = static_cast<uint8_t>(cost >> 24);
      r[4] = static_cast<uint8_t>(prio);
      r[5] = static_cast<uint8_t>(prio >> 8);
      r[6] = static_cast<uint8_t>((rstp_port_info(port, 9) & 1) | ((rstp_port_info(port, 8) & 3) << 1) |
                                  ((rstp_port_info(port, 10) & 1) << 3));
    }
  }
  if (io == nullptr || io->save_bytes == nullptr) return -1;
  return io->save_bytes(rec.data(), static_cast<uint32_t>(rec.size())) < 0 ? -1 : static_cast<int32_t>(rec.size());
}

int32_t load(const ConfigAccessors* io) {
  const uint32_t n = item_ports();
  const uint32_t m = bitmap_bytes(n);
  std::vector<uint8_t> rec(rstp_item_size(n), 0);
  if (io == nullptr || io->load_bytes == nullptr ||
      io->load_bytes(rec.data(), static_cast<uint32_t>(rec.size())) < 0) {
    return -1;
  }
  const bool on = (rec[0] & 0x01) != 0;
  if (on != (FE_Rstp_IsEnabled() != 0)) {
    if (on) {
      FE_Rstp_Enable(n);
    } else {
      FE_Rstp_Disable();
    }
  }
  if (!on) return static_cast<int32_t>(rec.size());

  uint16_t v = 0;
  const uint32_t force_version = (rec[0] >> 1) & 0x3;
  FE_Rstp_GetForceVersion(&v);
  if (force_version != v) {
    FE_Rstp_SetForceVersion(force_version);
    if (force_version == 2) FE_Rstp_Mcheck(0);
  }
  const uint32_t priority = static_cast<uint32_t>(rec[1] | (rec[2] << 8));
  FE_Rstp_GetBridgePriority(&v);
  if (priority != v) FE_Rstp_SetBridgePriority(priority);
  FE_Rstp_GetMaxAge(&v);
  if (rec[3] != v) FE_Rstp_SetMaxAge(rec[3]);
  FE_Rstp_GetHelloTime(&v);
  if (rec[4] != v) FE_Rstp_SetHelloTime(rec[4]);
  FE_Rstp_GetForwardDelay(&v);
  if (rec[5] != v) FE_Rstp_SetForwardDelay(rec[5]);

  std::vector<uint8_t> stored(m + 8, 0);
  std::memcpy(stored.data(), &rec[6], m);
  // Bits above N carry no port.
  if (n % 8 != 0 && m > 0) stored[m - 1] &= static_cast<uint8_t>((1u << (n % 8)) - 1);
  std::vector<uint8_t> current(m + 8, 0);
  FE_Rstp_GetMemberPorts(current.data());
  if (std::memcmp(stored.data(), current.data(), m) != 0) {
    FE_Rstp_SetMemberPorts(stored.data(), 1);
    std::vector<uint8_t> complement(m + 8, 0);
    for (uint32_t i = 0; i < m; ++i) complement[i] = static_cast<uint8_t>(~stored[i]);
    FE_Rstp_SetMemberPorts(complement.data(), 0);
  }
  for (uint32_t p = 1; p <= n; ++p) {
    if ((stored[(p - 1) / 8] & (1u << ((p - 1) % 8))) == 0) continue;
    const uint8_t* r = &rec[6 + m + 7 * (p - 1)];
    const uint16_t port = static_cast<uint16_t>(p);
    const uint32_t cost = r[0] | (r[1] << 8) | (r[2] << 16) | (static_cast<uint32_t>(r[3]) << 24);
    const uint32_t prio = static_cast<uint32_t>(r[4] | (r[5] << 8));
    const uint32_t edge = r[6] & 1;
    const uint32_t p2p = (r[6] >> 1) & 3;
    const uint32_t root_guard = (r[6] >> 3) & 1;
    if (cost != rstp_port_info(port, 7)) FE_Rstp_SetPortPathCost(port, cost);
    if (prio != rstp_port_info(port, 6)) FE_Rstp_SetPortPriority(port, prio);
    if (edge != rstp_port_info(port, 9)) FE_Rstp_SetPortAdminEdge(port, edge);
    if (p2p != rstp_port_info(port, 8)) FE_Rstp_SetPortAdminP2P(port, p2p);
    if (root_guard != rstp_port_info(port, 10)) FE_Rstp_SetPortRootGuard(port, root_guard);
  }
  return static_cast<int32_t>(rec.size());
}

}  // namespace

uint32_t rstp_item_size(uint32_t ports) { return ports * 7 + (ports + 7) / 8 + 6; }

int32_t FE_Rstp_Serializer(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kItemVersion);
    case SERIALIZE_OP_LOAD:
      return load(io);
    case SERIALIZE_OP_SAVE:
      return save(io);
    default:
      return static_cast<int32_t>(rstp_item_size(item_ports()));
  }
}
