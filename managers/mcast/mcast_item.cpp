#include "managers/mcast/mcast_item.h"

#include <cstring>

#include "core/config/record_item.h"
#include "core/ports/board.h"
#include "managers/mcast/mcastmgr.h"

namespace {

uint32_t pb0_bytes() { return (static_cast<uint32_t>(board_info().uport_count) + 7) / 8; }
uint32_t entry_size() { return 16 + pb0_bytes(); }
uint32_t record_size() { return 2 + kMcastMgrMax * entry_size(); }

// The group's name sits in the entry's first 8 bytes (records written before
// names were kept hold zeros there). A name of other than letters, digits and
// "_" is not taken.
void name_load(char (&name)[8], const uint8_t* w) {
  std::memset(name, 0, sizeof name);
  for (size_t i = 0; i < sizeof name && w[i] != 0; ++i) {
    const char c = static_cast<char>(w[i]);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) {
      std::memset(name, 0, sizeof name);
      return;
    }
    name[i] = c;
  }
}

void save(std::span<uint8_t> rec) {
  const auto n = static_cast<int32_t>(board_info().uport_count);
  for (uint32_t i = 0; i < kMcastMgrMax; ++i) {
    mcastmgr_addr_entry e;
    if (mcastmgr_addr_get_by_index(i, &e) != 0) continue;
    uint8_t* w = &rec[2 + i * entry_size()];
    std::memcpy(w, e.name, 8);
    w[8] = static_cast<uint8_t>(e.vid & 0xff);
    w[9] = static_cast<uint8_t>(e.vid >> 8);
    std::memcpy(&w[10], e.mac, 6);
    for (int32_t p = 1; p <= n; ++p) {
      if (upbmp_test(&e.ports, p) == 1) w[16 + (p - 1) / 8] |= static_cast<uint8_t>(1u << ((p - 1) % 8));
    }
    upbmp_free(&e.ports);
  }
}

void load(std::span<const uint8_t> rec) {
  mcastmgr_addr_clear_all();
  const auto n = static_cast<int32_t>(board_info().uport_count);
  for (uint32_t i = 0; i < kMcastMgrMax; ++i) {
    const uint8_t* w = &rec[2 + i * entry_size()];
    const uint32_t vid = w[8] | static_cast<uint32_t>(w[9]) << 8;
    if (vid == 0) continue;
    mcastmgr_addr_entry e;
    if (upbmp_alloc(&e.ports, n) != 0) return;
    e.vid = vid;
    name_load(e.name, w);
    std::memcpy(e.mac, &w[10], 6);
    for (int32_t p = 1; p <= n; ++p) {
      if ((w[16 + (p - 1) / 8] >> ((p - 1) % 8) & 1) != 0) upbmp_add(&e.ports, p);
    }
    // An entry the table refuses (its VLAN or ports are gone) is skipped.
    mcastmgr_addr_add(&e);
    upbmp_free(&e.ports);
  }
}

}  // namespace

int32_t mcast_item_cb(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, 2, record_size(), save, load);
}
