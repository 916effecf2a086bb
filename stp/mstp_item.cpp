// The configuration items "mstp" (whether MSTP runs, the region, the MSTIs
// with their VLANs, bridge priorities and every port setting; 85 x N + 7777
// bytes) and "mstp_extend" (max age, forward delay and max hops; 1004
// bytes). Numbers are little-endian.
#include <cstring>
#include <memory>
#include <vector>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "stp/mstp_engine.h"
#include "stp/mstp_intf.h"
#include "stp/mstp_main.h"

namespace {

constexpr uint32_t kItemVersion = 1;
constexpr uint32_t kExtendSize = 1004;
constexpr uint32_t U = kMstpUnchanged;

uint32_t item_ports() {
  const int32_t n = board_info().uport_count;
  if (n <= 0) return 0;
  return n > static_cast<int32_t>(kMstpMaxPorts) ? kMstpMaxPorts : static_cast<uint32_t>(n);
}

struct Writer {
  std::vector<uint8_t> bytes;
  void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  uint32_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
  uint32_t u16() {
    const uint32_t lo = u8();
    return lo | (u8() << 8);
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (u16() << 16);
  }
  void raw(void* out, size_t n) {
    auto* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(u8());
  }
};

// Clears the instance count and VLAN maps, as when MSTP is saved stopped.
void clear_map() {
  if (mstp_lock_id() == 0) return;
  PdepLockGuard g(mstp_lock_id(), __LINE__, "mstp_item");
  MstpEngine& e = *mstp_engine();
  e.VG_MstiCount = 0;
  for (auto& m : e.VG_MstpVlanMap) m.fill(0);
}

int32_t save(const ConfigAccessors* io) {
  const uint32_t n = item_ports();
  const uint32_t size = mstp_item_size(n);
  Writer w;
  if (FE_Mstp_IsEnabled() == 0) {
    clear_map();
    w.bytes.assign(size, 0);
  } else {
    // Every instance's VLAN map: on the heap, each save its own.
    const auto held = std::make_unique<MstpConfigIdInfo>();
    MstpConfigIdInfo& id = *held;
    FE_Mstp_GetConfigIdInfo(&id);
    w.u8(1);
    w.u16(id.revision);
    char name[kMstpNameLen] = {};
    std::memcpy(name, id.name, strnlen(id.name, kMstpNameLen));
    w.raw(name, kMstpNameLen);
    for (int32_t s = 1; s < static_cast<int32_t>(kMstpSlots); ++s) {
      uint32_t msti = 0;
      FE_Mstp_GetInstId(s, &msti);
      w.u16(msti);
      w.raw(id.vlanMap[s], kMstpVlanMapBytes);
    }
    for (int16_t s = 0; s < static_cast<int16_t>(kMstpSlots); ++s) {
      MstpBridgeInfo b{};
      FE_Mstp_GetBridgeParam(s, &b);
      w.u16(b.bridgeId.priority & 0xF000);
    }
    for (uint32_t p = 0; p < n; ++p) {
      MstpPortInfo i{};
      FE_Mstp_GetPortInstInfo(static_cast<int16_t>(p), 0, &i);
      w.u8((i.adminEdge != 0 ? 1 : 0) | ((i.p2p & 3) << 1) | (i.mcheck != 0 ? 8 : 0));
    }
    for (uint32_t p = 0; p < n; ++p) {
      MstpPortInfo i{};
      FE_Mstp_GetPortInstInfo(static_cast<int16_t>(p), 0, &i);
      w.u32(i.externalCost);
    }
    for (int32_t s = 0; s < static_cast<int32_t>(kMstpSlots); ++s) {
      for (uint32_t p = 0; p < n; ++p) {
        MstpPortInfo i{};
        FE_Mstp_GetPortInstInfo(static_cast<int16_t>(p), s, &i);
        w.u32(i.internalCost);
        w.u8(s == 0 ? i.priority : static_cast<uint8_t>(i.priority * 16));
      }
    }
  }
  if (io == nullptr || io->save_bytes == nullptr) return -1;
  return io->save_bytes(w.bytes.data(), static_cast<uint32_t>(w.bytes.size())) < 0 ? -1 : static_cast<int32_t>(size);
}

int32_t load(const ConfigAccessors* io) {
  const uint32_t n = item_ports();
  const uint32_t size = mstp_item_size(n);
  std::vector<uint8_t> bytes(size, 0);
  if (io == nullptr || io->load_bytes == nullptr || io->load_bytes(bytes.data(), size) < 0) return -1;
  Reader r{bytes};
  const bool on = (r.u8() & 1) != 0;
  if (on != (FE_Mstp_IsEnabled() != 0)) {
    if (on) {
      FE_Mstp_Enable();
    } else {
      // Stopped first: the stop gives the instances' spanning-tree groups
      // back to the chip, which it finds through the instance count.
      FE_Mstp_Disable();
      clear_map();
    }
  }
  if (!on) return static_cast<int32_t>(size);
  const uint32_t revision = r.u16();
  char name[kMstpNameLen + 1] = {};
  r.raw(name, kMstpNameLen);
  FE_Mstp_ConfigBridgeConfigId(name, revision);
  for (int32_t s = 1; s < static_cast<int32_t>(kMstpSlots); ++s) {
    const uint32_t msti = r.u16();
    uint8_t bitmap[kMstpVlanMapBytes];
    r.raw(bitmap, sizeof bitmap);
    FE_Mstp_MapVlanBitmapToInst(bitmap, s, msti);
  }
  for (int32_t s = 0; s < static_cast<int32_t>(kMstpSlots); ++s) FE_Mstp_ConfigBridgePriority(r.u16(), s);
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t flags = r.u8();
    const uint32_t p2p = (flags >> 1) & 3;
    FE_Mstp_ConfigPortParam(static_cast<int16_t>(p), U, flags & 1, U, p2p == 3 ? U : p2p, (flags >> 3) & 1);
  }
  for (uint32_t p = 0; p < n; ++p) FE_Mstp_ConfigPortInstParam(static_cast<int16_t>(p), U, U, r.u32(), 0);
  for (int32_t s = 0; s < static_cast<int32_t>(kMstpSlots); ++s) {
    for (uint32_t p = 0; p < n; ++p) {
      const uint32_t cost = r.u32();
      const uint32_t prio = r.u8();
      FE_Mstp_ConfigPortInstParam(static_cast<int16_t>(p), prio, cost, U, s);
    }
  }
  return static_cast<int32_t>(size);
}

int32_t save_extend(const ConfigAccessors* io) {
  MstpBridgeInfo b{};
  FE_Mstp_GetBridgeParam(0, &b);
  Writer w;
  w.u16(b.maxAge);
  w.u16(b.forwardDelay);
  w.u8(b.maxHops);
  w.bytes.resize(kExtendSize, 0);
  if (io == nullptr || io->save_bytes == nullptr) return -1;
  return io->save_bytes(w.bytes.data(), kExtendSize) < 0 ? -1 : static_cast<int32_t>(kExtendSize);
}

int32_t load_extend(const ConfigAccessors* io) {
  std::vector<uint8_t> bytes(kExtendSize, 0);
  if (io == nullptr || io->load_bytes == nullptr || io->load_bytes(bytes.data(), kExtendSize) < 0) return -1;
  MstpBridgeInfo b{};
  FE_Mstp_GetBridgeParam(0, &b);
  Reader r{bytes};
  const auto max_age = static_cast<int16_t>(r.u16());
  const auto fwd = static_cast<int16_t>(r.u16());
  const uint32_t hops = r.u8();
  if (max_age != b.maxAge) FE_Mstp_ConfigBridgeParam(static_cast<uint32_t>(max_age), U, U, U, U, U);
  if (fwd != b.forwardDelay) FE_Mstp_ConfigBridgeParam(U, U, static_cast<uint32_t>(fwd), U, U, U);
  if (hops != b.maxHops) FE_Mstp_ConfigBridgeParam(U, U, U, U, hops, U);
  return static_cast<int32_t>(kExtendSize);
}

}  // namespace

uint32_t mstp_item_size(uint32_t ports) { return 85 * ports + 7777; }

int32_t FE_Mstp_Serializer(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION: return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kItemVersion);
    case SERIALIZE_OP_LOAD: return load(io);
    case SERIALIZE_OP_SAVE: return save(io);
    default: return static_cast<int32_t>(mstp_item_size(item_ports()));
  }
}

int32_t FE_Mstp_ExtendSerializer(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION: return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kItemVersion);
    case SERIALIZE_OP_LOAD: return load_extend(io);
    case SERIALIZE_OP_SAVE: return save_extend(io);
    default: return static_cast<int32_t>(kExtendSize);
  }
}
