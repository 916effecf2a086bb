#include "managers/l2/l2static.h"

#include <array>
#include <cstring>
#include <vector>

#include "commands/xc_frame.h"
#include "core/ports/board.h"
#include "managers/portsec/portsec.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

constexpr uint32_t kStaticFlag = BCM_L2_STATIC;
constexpr uint8_t kSlowProtocols[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x02};
constexpr uint8_t kPae[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
// The ports whose port security the stored configuration keeps.
constexpr int32_t kSecuredPorts = 24;
constexpr int kPageEntries = 22;
// Units the kit may hold; the first that does not answer ends a walk.
constexpr int kMaxUnits = 8;

std::array<l2static_entry, kL2StaticMax> g_static{};
uint8_t g_static_count = 0;

struct Snapshot {
  std::vector<l2static_entry> entries;
  uint32_t static_count = 0;
};
Snapshot g_snap;

bool same_key(const l2static_entry& a, const l2static_entry& key) {
  return a.addr.vid == key.addr.vid && std::memcmp(a.addr.mac, key.addr.mac, 6) == 0;
}

bool is_static(const l2static_entry& e) { return e.addr.flags == kStaticFlag; }
const char* status_text(const l2static_entry& e) { return is_static(e) ? "Static" : "Dynamic"; }

// The port word of a logical port ("" when it is no user port).
void port_text(bcmx_lport_t lport, char out[4]) {
  out[0] = '\0';
  uint32_t up = 0;
  if (lport >= 0 && ulpm_to_uport(static_cast<uint32_t>(lport), &up) == 0)
    xcmd_uport_format(static_cast<int32_t>(up), out);
}

int32_t uport_of(bcmx_lport_t lport) {
  uint32_t up = 0;
  if (lport < 0 || ulpm_to_uport(static_cast<uint32_t>(lport), &up) != 0) return 0;
  return static_cast<int32_t>(up);
}

bool unit_present(int unit) {
  bcm_unit_info_t info;
  return unit < kMaxUnits && bcm_unit_info_get(unit, &info) == BCM_E_NONE;
}

int traverse_cb(int unit, bcm_l2_addr_t* a, void*) {
  if ((a->flags & BCM_L2_MCAST) != 0) return 0;
  bcm_unit_info_t info;
  if (bcm_unit_info_get(unit, &info) != BCM_E_NONE) return 0;
  if (a->port < 0 || a->port >= BCM_UNIT_PORTS || !BCM_PBMP_MEMBER(info.port_pbmp, a->port)) return 0;
  if ((info.port_flags[a->port] & 0x60) != 0) return 0;
  if (g_snap.entries.size() >= static_cast<size_t>(kL2SnapshotMax)) return 0;
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(unit, a->port);
  if (lport == BCMX_LPORT_INVALID) return 0;
  l2static_entry e;
  e.addr.flags = a->flags;
  std::memcpy(e.addr.mac, a->mac, 6);
  e.addr.vid = a->vid;
  e.addr.lport = lport;
  e.addr.tgid = a->tgid;
  e.addr.rtag = a->rtag;
  e.addr.cos_dst = a->cos_dst;
  e.addr.cos_src = a->cos_src;
  e.addr.modid = a->modid;
  e.used = 1;
  g_snap.entries.push_back(e);
  if (a->flags == kStaticFlag) ++g_snap.static_count;
  return 0;
}

// Pages after every 22 rows printed while more rows follow: false when the
// operator quit (or the console's input ended). Counting rows, not entries
// looked at, keeps a filtered listing from prompting between its rows.
template <typename Want, typename Print>
void listing(Want want, Print print) {
  const size_t n = g_snap.entries.size();
  int printed = 0;
  for (size_t i = 0; i < n; ++i) {
    const l2static_entry& e = g_snap.entries[i];
    if (!want(e)) continue;
    print(static_cast<int>(i), e);
    if (++printed % kPageEntries != 0) continue;
    size_t next = i + 1;
    while (next < n && !want(g_snap.entries[next])) ++next;
    if (next < n && xc_page_wait(kXcPromptMore, false) != XcPage::next) break;
  }
  con_printf("\n");
}

}  // namespace

int l2static_init() {
  g_static = {};
  g_static_count = 0;
  l2static_reserved_install();
  return 1;
}

void l2static_reserved_install() {
  if (bcmx_l2_bpdu_count() <= 2) return;
  bcmx_l2_bpdu_set(1, kSlowProtocols);
  bcmx_l2_bpdu_set(2, kPae);
}

int l2static_count() { return g_static_count; }

int l2static_add(const l2static_entry* e) {
  if (e == nullptr || g_static_count >= kL2StaticMax || (e->addr.mac[0] & 1) != 0) return 0;
  bcmx_l2_addr_t rec = e->addr;
  if (bcmx_l2_addr_add(&rec, nullptr) != BCM_E_NONE) return 0;
  g_static[g_static_count] = *e;
  g_static[g_static_count].used = 1;
  ++g_static_count;
  return 1;
}

int l2static_delete(const l2static_entry* key) {
  if (key == nullptr) return 0;
  for (int i = 0; i < g_static_count; ++i) {
    if (g_static[i].used == 0 || !same_key(g_static[i], *key)) continue;
    if (bcmx_l2_addr_delete(key->addr.mac, key->addr.vid) != BCM_E_NONE) return 0;
    for (int j = i; j + 1 < g_static_count; ++j) g_static[j] = g_static[j + 1];
    g_static[g_static_count - 1] = l2static_entry{};
    --g_static_count;
    return 1;
  }
  return 0;
}

int l2static_get_by_index(int32_t index, l2static_entry* out) {
  if (out == nullptr || index < 0 || index >= g_static_count) return 0;
  *out = g_static[index];
  return 1;
}

int l2static_exists(const l2static_entry* key) {
  if (key == nullptr) return 0;
  for (int i = 0; i < g_static_count; ++i) {
    if (g_static[i].used != 0 && same_key(g_static[i], *key)) return 1;
  }
  return 0;
}

int l2table_clear_dynamic() {
  for (int unit = 0; unit_present(unit); ++unit) bcm_robo_l2_clear(unit);
  for (int32_t p = 1; p <= kSecuredPorts; ++p) {
    uint32_t lport = 0;
    if (uport_to_ulpm(p, &lport) != 0) continue;
    uint32_t mode = 0;
    uint32_t limit = 0;
    portsec_mode_get(static_cast<int32_t>(lport), &mode, &limit);
    portsec_mode_set(static_cast<int32_t>(lport), mode, limit);
  }
  sal_usleep(450000);
  return 1;
}

void l2table_snapshot_clear() {
  g_snap.entries.clear();
  g_snap.static_count = 0;
}

int l2table_snapshot_fill() {
  l2table_snapshot_clear();
  for (int unit = 0; unit_present(unit); ++unit) bcm_l2_traverse(unit, traverse_cb, nullptr);
  return 0;
}

int l2table_snapshot_count(int32_t kind) {
  const auto all = static_cast<int>(g_snap.entries.size());
  switch (kind) {
    case 0:
      return all;
    case 1:
      return static_cast<int>(g_snap.static_count);
    case 2:
      return all - static_cast<int>(g_snap.static_count);
    default:
      return -4;
  }
}

int l2table_snapshot_get_by_index(int32_t index, l2static_entry* out) {
  if (out == nullptr || index < 0 || index >= static_cast<int32_t>(g_snap.entries.size())) return 0;
  *out = g_snap.entries[static_cast<size_t>(index)];
  return 1;
}

void l2table_show_all() {
  l2table_snapshot_fill();
  con_printf("count of l2addrs is %d\n", l2table_snapshot_count(0));
  con_printf("Item %3c Source MAC %10c VLAN ID %3c Port %3c Status\n", ' ', ' ', ' ', ' ');
  listing([](const l2static_entry&) { return true; },
          [](int i, const l2static_entry& e) {
            char pt[4];
            port_text(e.addr.lport, pt);
            const uint8_t* m = e.addr.mac;
            con_printf("%3d %4c %02x-%02x-%02x-%02x-%02x-%02x %3c %-2d %8c %-2s %5c %-10s\n", i, ' ', m[0], m[1], m[2],
                       m[3], m[4], m[5], ' ', e.addr.vid, ' ', pt, ' ', status_text(e));
          });
}

void l2table_show_by_vlan(uint32_t vid) {
  if (wss_vlanmgr_exists(vid) == 0) {
    con_printf("VLAN %d does not exist!\n", static_cast<int>(vid));
    return;
  }
  l2table_snapshot_fill();
  int count = 0;
  for (const l2static_entry& e : g_snap.entries) count += e.addr.vid == vid ? 1 : 0;
  con_printf("count of l2addrs with vlan id %d is %d\n", static_cast<int>(vid), count);
  con_printf("Item %3c Source MAC %10c Port %3c Status\n", ' ', ' ', ' ');
  listing([vid](const l2static_entry& e) { return e.addr.vid == vid; },
          [](int i, const l2static_entry& e) {
            char pt[4];
            port_text(e.addr.lport, pt);
            const uint8_t* m = e.addr.mac;
            con_printf("%3d %4c %02x-%02x-%02x-%02x-%02x-%02x %3c %-2s %5c %-10s\n", i, ' ', m[0], m[1], m[2], m[3],
                       m[4], m[5], ' ', pt, ' ', status_text(e));
          });
}

void l2table_show_by_port(const char* port_text_in) {
  const int32_t up = xcmd_uport_parse(port_text_in);
  if (up == 0) {
    con_printf(" Warning: Invalid port id! \n");
    return;
  }
  l2table_snapshot_fill();
  int count = 0;
  for (const l2static_entry& e : g_snap.entries) count += uport_of(e.addr.lport) == up ? 1 : 0;
  con_printf("count of l2addrs with port id %d is %d\n", up, count);
  con_printf("Item %3c Source MAC %10c VLAN ID %3c Status\n", ' ', ' ', ' ');
  listing([up](const l2static_entry& e) { return uport_of(e.addr.lport) == up; },
          [](int i, const l2static_entry& e) {
            const uint8_t* m = e.addr.mac;
            con_printf("%3d %4c %02x-%02x-%02x-%02x-%02x-%02x %3c %-2d %8c %-10s\n", i, ' ', m[0], m[1], m[2], m[3],
                       m[4], m[5], ' ', e.addr.vid, ' ', status_text(e));
          });
}

void l2table_show_by_mac(const uint8_t mac[6]) {
  con_printf("Item %3c VLAN ID %3c Port %3c Status\n", ' ', ' ', ' ');
  std::array<uint8_t, 6> key{};
  std::memcpy(key.data(), mac, 6);
  listing([key](const l2static_entry& e) { return std::memcmp(e.addr.mac, key.data(), 6) == 0; },
          [](int i, const l2static_entry& e) {
            char pt[4];
            port_text(e.addr.lport, pt);
            con_printf("%3d %4c %-2d %8c %-2s %5c %-10s\n", i, ' ', e.addr.vid, ' ', pt, ' ', status_text(e));
          });
}

int l2table_wait_key(uint8_t* key) {
  if (key == nullptr) return 0;
  return con_getc(key, 0) == 1 ? 1 : 0;
}
