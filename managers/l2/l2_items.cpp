#include "managers/l2/l2_items.h"

#include <cstring>

#include "core/config/record_item.h"
#include "managers/l2/l2age.h"
#include "managers/l2/l2static.h"
#include "platform/kit/bcmx_lport.h"

namespace {

constexpr uint32_t kL2Size = kL2StaticMax * 12 + 1;
constexpr uint8_t kCpuPortByte = 0xfe;

void l2_save(std::span<uint8_t> rec) {
  const int n = l2static_count();
  const bcmx_lport_t cpu = bcmx_lport_local_cpu_get(0);
  int stored = 0;
  for (int i = 0; i < n && stored < kL2StaticMax; ++i) {
    l2static_entry e;
    if (l2static_get_by_index(i, &e) != 1) continue;
    uint8_t* w = &rec[static_cast<size_t>(stored) * 12];
    std::memcpy(w, e.addr.mac, 6);
    w[6] = e.addr.lport == cpu ? kCpuPortByte : static_cast<uint8_t>(e.addr.lport);
    w[7] = 0;
    w[8] = static_cast<uint8_t>(e.addr.tgid);
    w[9] = static_cast<uint8_t>(((e.addr.vid >> 8) & 0x0f) << 4 | (e.addr.rtag & 0x0f));
    w[10] = static_cast<uint8_t>(e.addr.vid & 0xff);
    w[11] = static_cast<uint8_t>(e.addr.flags & 0xff);
    ++stored;
  }
  rec[kL2Size - 1] = static_cast<uint8_t>(stored);
}

void l2_load(std::span<const uint8_t> rec) {
  for (int n = l2static_count(); n > 0; --n) {
    l2static_entry first;
    if (l2static_get_by_index(0, &first) != 1 || l2static_delete(&first) != 1) break;
  }
  const int count = rec[kL2Size - 1] < kL2StaticMax ? rec[kL2Size - 1] : kL2StaticMax;
  for (int i = 0; i < count; ++i) {
    const uint8_t* w = &rec[static_cast<size_t>(i) * 12];
    l2static_entry e;
    const auto vid = static_cast<bcm_vlan_t>(((w[9] >> 4) & 0x0f) << 8 | w[10]);
    bcmx_l2_addr_init(&e.addr, w, vid);
    e.addr.tgid = w[8] == 0xff ? BCM_TRUNK_INVALID : w[8];
    e.addr.rtag = w[9] & 0x0f;
    if (w[6] == kCpuPortByte) {
      e.addr.lport = bcmx_lport_local_cpu_get(0);
      e.addr.flags = BCM_L2_SETPRI;
      e.addr.cos_dst = 7;
    } else {
      e.addr.lport = w[6];
      e.addr.flags = w[11];
    }
    e.addr.flags |= BCM_L2_STATIC;
    if (l2static_exists(&e) == 0) l2static_add(&e);
  }
}

void aging_save(std::span<uint8_t> rec) {
  int seconds = 0;
  if (l2_age_get(&seconds) != BCM_E_NONE) seconds = 0;
  const auto v = static_cast<uint32_t>(seconds);
  for (int i = 0; i < 4; ++i) rec[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void aging_load(std::span<const uint8_t> rec) {
  const uint32_t v = rec[0] | rec[1] << 8 | rec[2] << 16 | static_cast<uint32_t>(rec[3]) << 24;
  l2_age_set(static_cast<int>(v));
}

}  // namespace

int32_t l2_item_cb(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, 4, kL2Size, l2_save, l2_load);
}

int32_t aging_item_cb(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, 1, 4, aging_save, aging_load);
}
