#include "managers/mcast/mcastmgr.h"

#include <array>
#include <cstring>
#include <algorithm>

#include "core/ports/board.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/bcmx_lport.h"

namespace {

struct Row {
  char name[8] = {};
  uint32_t vid = 0;
  uint8_t mac[6] = {};
  UserPortBitmap ports;
};

std::array<Row, kMcastMgrMax> g_rows{};
uint32_t g_count = 0;

bool port_based() {
  uint32_t mode = 0;
  wss_vlanmgr_mode_get(&mode);
  return mode == 1;
}

bool test(const UserPortBitmap* b, int32_t p) { return upbmp_test(const_cast<UserPortBitmap*>(b), p) == 1; }

int32_t map_ports(const UserPortBitmap* b) { return static_cast<int32_t>(b->count * 8); }

// Every port of the map, as logical ports, onto the record's member list.
void append_ports(bcmx_mcast_addr_t* rec, const UserPortBitmap* b, const UserPortBitmap* minus = nullptr,
                  const UserPortBitmap* minus2 = nullptr) {
  for (int32_t p = 1; p < map_ports(b); ++p) {
    if (!test(b, p)) continue;
    if (minus != nullptr && test(minus, p)) continue;
    if (minus2 != nullptr && minus2->bytes != nullptr && test(minus2, p)) continue;
    uint32_t lport = 0;
    if (uport_to_ulpm(p, &lport) != 0) continue;
    bcmx_lplist_add(&rec->ports, static_cast<bcmx_lport_t>(lport));
  }
}

bool entry_valid(const mcastmgr_addr_entry* e) {
  if (wss_vlanmgr_exists(e->vid) == 0) return false;
  for (int32_t p = 1; p < map_ports(&e->ports); ++p) {
    if (test(&e->ports, p) && wss_vlanmgr_port_is_member(e->vid, static_cast<uint32_t>(p)) == 0) return false;
  }
  return true;
}

// Makes the chip group of e (add step 5).
int make_group(const mcastmgr_addr_entry* e) {
  bcmx_mcast_addr_t rec;
  int rc = 0;
  if (!port_based()) {
    rc = bcmx_mcast_addr_init(&rec, e->mac, static_cast<bcm_vlan_t>(e->vid));
    if (rc == 0) {
      append_ports(&rec, &e->ports);
      rc = bcmx_mcast_addr_add(&rec);
    }
  } else if (bcmx_mcast_port_get(e->mac, 1, &rec) == 0) {
    append_ports(&rec, &e->ports);
    rc = bcmx_mcast_port_add(&rec);
  } else {
    bcmx_mcast_addr_free(&rec);
    rc = bcmx_mcast_addr_init(&rec, e->mac, 1);
    if (rc == 0) {
      append_ports(&rec, &e->ports);
      rc = bcmx_mcast_addr_add(&rec);
    }
  }
  bcmx_mcast_addr_free(&rec);
  return rc;
}

// Union of the maps of the entries with this MAC in another VLAN; empty
// (no bytes) when there are none.
bool shared_map(const uint8_t mac[6], uint32_t vid, UserPortBitmap* out) {
  bool any = false;
  if (upbmp_alloc(out, board_info().uport_count) != 0) return false;
  for (uint32_t i = 0; i < g_count; ++i) {
    const Row& r = g_rows[i];
    if (std::memcmp(r.mac, mac, 6) != 0 || r.vid == vid) continue;
    any = true;
    for (uint32_t b = 0; b < out->count && b < r.ports.count; ++b) out->bytes[b] |= r.ports.bytes[b];
  }
  return any;
}

int copy_map(const UserPortBitmap* from, UserPortBitmap* to) {
  if (to->bytes == nullptr && upbmp_alloc(to, board_info().uport_count) != 0) return -2;
  std::memset(to->bytes, 0, to->count);
  std::memcpy(to->bytes, from->bytes, std::min(from->count, to->count));
  return 0;
}

}  // namespace

uint32_t mcastmgr_addr_count() {
  return g_count;
}

int mcastmgr_addr_get_by_index(uint32_t index, mcastmgr_addr_entry* out) {
  if (out == nullptr || index >= g_count) return -11;
  const Row& r = g_rows[index];
  out->ports = UserPortBitmap{};
  if (upbmp_alloc(&out->ports, board_info().uport_count) != 0) return -2;
  copy_map(&r.ports, &out->ports);
  std::memcpy(out->name, r.name, 8);
  out->vid = r.vid;
  std::memcpy(out->mac, r.mac, 6);
  return 0;
}

int mcastmgr_addr_add(const mcastmgr_addr_entry* e) {
  if (e == nullptr || e->ports.bytes == nullptr) return -11;
  if (g_count >= kMcastMgrMax) return -6;
  for (uint32_t i = 0; i < g_count; ++i) {
    const Row& r = g_rows[i];
    if (std::memcmp(r.name, e->name, 8) == 0 && r.vid == e->vid && std::memcmp(r.mac, e->mac, 6) == 0) return -8;
  }
  if (!entry_valid(e)) return -11;
  const int rc = make_group(e);
  if (rc != 0) return rc;
  Row& r = g_rows[g_count];
  if (copy_map(&e->ports, &r.ports) != 0) return -2;
  std::memcpy(r.name, e->name, 8);
  r.vid = e->vid;
  std::memcpy(r.mac, e->mac, 6);
  ++g_count;
  return 0;
}

int mcastmgr_addr_modify(int32_t index, const mcastmgr_addr_entry* e) {
  if (e == nullptr || e->ports.bytes == nullptr || index < 0 || static_cast<uint32_t>(index) >= g_count) return -11;
  if (!entry_valid(e)) return -11;
  Row& r = g_rows[static_cast<size_t>(index)];
  const bool pb = port_based();
  UserPortBitmap shared;
  if (pb) shared_map(e->mac, e->vid, &shared);
  int rc = 0;
  if (std::memcmp(r.mac, e->mac, 6) == 0 && r.vid == e->vid) {
    const uint32_t n = std::min(e->ports.count, r.ports.count);
    if (std::memcmp(e->ports.bytes, r.ports.bytes, n) == 0) {
      upbmp_free(&shared);
      return 0;
    }
    bcmx_mcast_addr_t rec;
    rc = bcmx_mcast_port_get(e->mac, static_cast<bcm_vlan_t>(pb ? 1 : e->vid), &rec);
    if (rc == 0) {
      bcmx_lplist_clear(&rec.ports);
      append_ports(&rec, &e->ports, &r.ports);
      bcmx_mcast_port_add(&rec);
      bcmx_lplist_clear(&rec.ports);
      append_ports(&rec, &r.ports, &e->ports, pb ? &shared : nullptr);
      rc = bcmx_lplist_count(&rec.ports) > 0 ? bcmx_mcast_port_remove(&rec) : 0;
      if (rc == 0) copy_map(&e->ports, &r.ports);
    }
    bcmx_mcast_addr_free(&rec);
  } else {
    // The old group leaves the chip; in port-based mode it keeps the ports
    // that other entries with its MAC still hold.
    if (!pb) {
      bcmx_mcast_addr_remove(r.mac, static_cast<bcm_vlan_t>(r.vid));
    } else {
      UserPortBitmap old_shared;
      if (!shared_map(r.mac, r.vid, &old_shared)) {
        bcmx_mcast_addr_remove(r.mac, 1);
      } else {
        bcmx_mcast_addr_t rec;
        if (bcmx_mcast_port_get(r.mac, 1, &rec) == 0) {
          bcmx_lplist_clear(&rec.ports);
          append_ports(&rec, &r.ports, &old_shared);
          if (bcmx_lplist_count(&rec.ports) > 0) bcmx_mcast_port_remove(&rec);
        }
        bcmx_mcast_addr_free(&rec);
      }
      upbmp_free(&old_shared);
    }
    rc = make_group(e);
    std::memcpy(r.name, e->name, 8);
    r.vid = e->vid;
    std::memcpy(r.mac, e->mac, 6);
    copy_map(&e->ports, &r.ports);
  }
  upbmp_free(&shared);
  return rc;
}

int mcastmgr_addr_delete(uint32_t vid, const uint8_t mac[6]) {
  if (mac == nullptr) return -7;
  uint32_t t = 0;
  while (t < g_count && !(g_rows[t].vid == vid && std::memcmp(g_rows[t].mac, mac, 6) == 0)) ++t;
  if (t == g_count) return -7;
  Row& target = g_rows[t];
  int rc = 0;
  if (!port_based()) {
    rc = bcmx_mcast_addr_remove(mac, static_cast<bcm_vlan_t>(vid));
  } else {
    UserPortBitmap shared;
    if (!shared_map(mac, vid, &shared)) {
      rc = bcmx_mcast_addr_remove(mac, 1);
    } else {
      bcmx_mcast_addr_t rec;
      rc = bcmx_mcast_port_get(mac, 1, &rec);
      if (rc == 0) {
        bcmx_lplist_clear(&rec.ports);
        append_ports(&rec, &target.ports, &shared);
        rc = bcmx_lplist_count(&rec.ports) > 0 ? bcmx_mcast_port_remove(&rec) : 0;
      }
      bcmx_mcast_addr_free(&rec);
    }
    upbmp_free(&shared);
  }
  if (rc != 0) return rc;
  for (uint32_t i = t; i + 1 < g_count; ++i) {
    std::memcpy(g_rows[i].name, g_rows[i + 1].name, 8);
    g_rows[i].vid = g_rows[i + 1].vid;
    std::memcpy(g_rows[i].mac, g_rows[i + 1].mac, 6);
    copy_map(&g_rows[i + 1].ports, &g_rows[i].ports);
  }
  --g_count;
  upbmp_free(&g_rows[g_count].ports);
  g_rows[g_count] = Row{};
  return 0;
}

int mcastmgr_addr_clear_all() {
  const bool pb = port_based();
  for (uint32_t i = 0; i < g_count; ++i) {
    Row& r = g_rows[i];
    bcmx_mcast_addr_remove(r.mac, static_cast<bcm_vlan_t>(pb ? 1 : r.vid));
    upbmp_free(&r.ports);
    r = Row{};
  }
  g_count = 0;
  return 0;
}

int mcastmgr_vlan_port_in_group(uint32_t vid, uint32_t uport) {
  for (uint32_t i = 0; i < g_count; ++i) {
    const Row& r = g_rows[i];
    if (r.vid == vid && test(&r.ports, static_cast<int32_t>(uport))) return 1;
  }
  return 0;
}
