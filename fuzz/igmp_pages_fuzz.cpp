// The IGMP snooping and static multicast forms from anyone: any body posted
// to any of their handlers, and the page that follows rendered with its
// tags. Nothing may crash, every request gets a reply, a refused form
// changes nothing, and what the pages keep stays within the page's bounds
// (timers in their ranges, at most 128 groups of a real VLAN with a
// multicast MAC and a name of 1 to 8 letters, digits or "_").
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/wp_timer.h"
#include "fuzz/fuzz_pages.h"
#include "igmp/igmp.h"
#include "igmp/igmp_lock.h"
#include "managers/mcast/mcast_item.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/vlan/vlan_items.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/pkt.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/igmp_pages.h"
#include "web/pages/web_common.h"

namespace {

constexpr SspItem text(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem row_var(SspVarTag tag, uint16_t p0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL), 0, p0, 0, 0, SspItemTarget{.var = tag}};
}
constexpr SspItem var(SspVarTag tag, uint16_t p0 = 0, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | last), 0, p0, 0, 0, SspItemTarget{.var = tag}};
}
constexpr SspItem head(SspLoopTag tag, uint8_t jump) {
  return SspItem{SSP_ITEM_LOOP, jump, 0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

const SspItem kIgmp[] = {
    var(sspvar_igmp_tag_param, 8), var(sspvar_igmp_tag_param, 13), var(sspvar_igmp_tag_param, 14),
    var(sspvar_igmp_tag_param, 15), var(sspvar_igmp_tag_param, 81), var(sspvar_igmp_tag_param, 82),
    var(sspvar_igmp_tag_param, 6),
    head(ssploop_igmp_tag_rows, 3), row_var(sspvar_igmp_tag_ports, 16), row_var(sspvar_igmp_tag_ports, 17), end(3),
    head(ssploop_igmp_tag_group, 3), row_var(sspvar_igmp_tag_group, 3), row_var(sspvar_igmp_tag_group, 4), end(3),
    head(ssploop_igmp_tag_vlan, 3), row_var(sspvar_igmp_tag_vlan, 1), row_var(sspvar_igmp_tag_vlan, 2), end(3, SSP_ITEM_LAST),
};
const SspItem kList[] = {
    var(sspvar_mcast_tag_count, 7),
    head(ssploop_mcast_tag_entry, 5), row_var(sspvar_mcast_tag_entry, 3), row_var(sspvar_mcast_tag_entry, 4),
    row_var(sspvar_mcast_tag_entry, 5), row_var(sspvar_mcast_tag_entry, 9), end(5, SSP_ITEM_LAST),
};
const SspItem kShown[] = {
    var(sspvar_mcast_tag_shown, 0), var(sspvar_mcast_tag_shown, 1), var(sspvar_mcast_tag_shown, 2),
    var(sspvar_mcast_tag_shown, 3), var(sspvar_mcast_tag_shown, 5, SSP_ITEM_LAST),
};
const SspItem kError[] = {
    text("ERROR "), var(sspvar_errormsg_tag_title), text(": "), var(sspvar_errormsg_tag_message, 0, SSP_ITEM_LAST),
};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"igmpsnoop.cgi", ssphandler_igmpsnoop_cgi, kIgmp, 0x4080},
    {"mcastadd.cgi", ssphandler_mcastadd_cgi, kList, 0x4000},
    {"mcastdel.cgi", ssphandler_mcastdel_cgi, kList, 0x4000},
    {"mcastmodify.cgi", ssphandler_mcastmodify_cgi, kList, 0x4000},
    {"showmcasteid.cgi", ssphandler_showmcasteid_cgi, kShown, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kCgis[] = {"/igmpsnoop.cgi", "/mcastadd.cgi", "/mcastdel.cgi", "/mcastmodify.cgi",
                             "/showmcasteid.cgi"};

std::string post(const char* path, const std::string& body) {
  return std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// What the forms change, as bytes to compare.
std::vector<uint8_t> state() {
  std::vector<uint8_t> out;
  auto put = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  for (uint32_t code = IGMP_P_ENABLE; code <= IGMP_P_IMMEDIATE_LEAVE; ++code) {
    const uint32_t v = igmp_param_get(code);
    put(&v, sizeof v);
  }
  igmp_snoop_lock();
  const IgmpPorts routers = igmp_router_ports();
  igmp_snoop_unlock();
  put(routers.data(), routers.size());
  for (uint32_t i = 0; i < mcastmgr_addr_count(); ++i) {
    mcastmgr_addr_entry e;
    if (mcastmgr_addr_get_by_index(i, &e) != 0) continue;
    put(e.name, sizeof e.name);
    put(&e.vid, sizeof e.vid);
    put(e.mac, 6);
    for (int32_t p = 1; p <= board_info().uport_count; ++p) out.push_back(static_cast<uint8_t>(upbmp_test(&e.ports, p)));
    upbmp_free(&e.ports);
  }
  return out;
}

bool in(uint32_t code, uint32_t lo, uint32_t hi) {
  const uint32_t v = igmp_param_get(code);
  return v >= lo && v <= hi;
}

bool within_bounds() {
  if (!in(IGMP_P_ROBUSTNESS, 1, 20) || !in(IGMP_P_QUERY_INTERVAL, 10, 600) || !in(IGMP_P_RESPONSE_INTERVAL, 2, 200) ||
      !in(IGMP_P_LMQ_INTERVAL, 1, 200) || !in(IGMP_P_LMQ_COUNT, 1, 20)) {
    return false;
  }
  if (mcastmgr_addr_count() > kMcastMgrMax) return false;
  for (uint32_t i = 0; i < mcastmgr_addr_count(); ++i) {
    mcastmgr_addr_entry e;
    if (mcastmgr_addr_get_by_index(i, &e) != 0) return false;
    upbmp_free(&e.ports);
    if (wss_vlanmgr_exists(e.vid) == 0 || (e.mac[0] & 1) == 0) return false;
    size_t len = 0;
    while (len < sizeof e.name && e.name[len] != '\0') {
      const auto c = static_cast<unsigned char>(e.name[len++]);
      if (std::isalnum(c) == 0 && c != '_') return false;
    }
    if (len == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-igmp", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    clk_manual_enable(true);
    wpTimerInit();
    igmp_lock_create();
    if (bcmx_device_attach(0) != BCM_E_NONE || board_select_port_map(1u << 21) != 0) std::abort();
    if (bcmx_rx_start() != BCM_E_NONE) std::abort();
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    // VLAN 10 of ports 1-4, for the membership checks.
    wss_vlanmgr_create(10);
    UserPortBitmap m{};
    UserPortBitmap u{};
    upbmp_alloc(&m, board_info().uport_count);
    upbmp_alloc(&u, board_info().uport_count);
    for (int32_t p = 1; p <= 4; ++p) upbmp_add(&m, p);
    wss_vlanmgr_set(10, &m, &u);
    upbmp_free(&m);
    upbmp_free(&u);
    config_register_item("igmpsnoopconf", 0x00ff0000, igmpsnoop_serializer, 0, 0);
    config_register_item("vlan", 0x0000fffe, vlan_item_serialize, 0, 0);
    config_register_item("mcast", 0x0000fffe, mcast_item_cb, 0, 0);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  constexpr size_t kCount = sizeof kCgis / sizeof kCgis[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  static RefusalCheck<std::vector<uint8_t>> check(state);
  check.before();
  const WebReply r = web_drive(kRealm, post(kCgis[data[0] % kCount], body));
  if (!r.replied || r.status.rfind("200", 0) != 0) std::abort();
  if (!check.after(r.body.rfind("ERROR ", 0) == 0)) std::abort();
  if (!within_bounds()) std::abort();
  return 0;
}
