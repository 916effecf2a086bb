// The trunk and MAC guard forms from anyone: any body posted to each of
// their handlers over a switch that starts with one trunk and one secure
// address. Nothing may crash, every request gets a reply, a refused form
// (the error page) changes no setting, and the trunk manager and the chip
// always agree. The switch is made once; after an input only the settings
// it changed are put back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "fuzz/fuzz_pages.h"
#include "managers/macguard/secmacmgr.h"
#include "managers/port/portmgr.h"
#include "managers/qos/qos_items.h"
#include "managers/trunk/trunk_item.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/os/os.h"
#include "platform/sim/sim.h"
#include "platform/wire/pair.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_trunk_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_macguard_mode_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_macguard_ports_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_pageshow_secmac_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_secmacadd_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_secmacdel_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_secmacnum_cgi(SspHandlerCall* call, WebRequest* req);
int ssploop_macguard_tag_entry(const SspTagParams*, uint32_t, WebRequest*);
void sspvar_secmac_tag_dump(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_macguard_tag_page(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_trunk_tag(const SspTagParams*, SspTagResult*, WebRequest*);
int ssploop_trunk_tag_index(const SspTagParams*, uint32_t, WebRequest*);

namespace {

constexpr SspItem var_item(SspVarTag tag, uint8_t flags = 0, uint16_t p0 = 0, uint16_t p1 = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | flags), 0, p0, p1, 0, SspItemTarget{.var = tag}};
}
constexpr SspItem loop_head(SspLoopTag tag, uint8_t jump) {
  return SspItem{SSP_ITEM_LOOP, jump, 0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem loop_end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

const SspItem kGuard[] = {
    var_item(sspvar_macguard_tag_page, 0, 2), loop_head(ssploop_macguard_tag_entry, 2),
    var_item(sspvar_secmac_tag_dump, SSP_ITEM_P1_LEVEL, 0), loop_end(2, SSP_ITEM_LAST),
};
const SspItem kTrunk[] = {
    loop_head(ssploop_trunk_tag_index, 2), var_item(sspvar_trunk_tag, SSP_ITEM_P1_LEVEL, 3), loop_end(2, SSP_ITEM_LAST),
};
const SspItem kError[] = {
    var_item(sspvar_errormsg_tag_title),
    var_item(sspvar_errormsg_tag_message, SSP_ITEM_LAST),
};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"macguard_mode.cgi", ssphandler_macguard_mode_cgi, kGuard, 0x4000},
    {"macguard_ports.cgi", ssphandler_macguard_ports_cgi, kGuard, 0x4000},
    {"pageshow_secmac.cgi", ssphandler_pageshow_secmac_cgi, kGuard, 0x4000},
    {"secmacadd.cgi", ssphandler_secmacadd_cgi, kGuard, 0x4000},
    {"secmacdel.cgi", ssphandler_secmacdel_cgi, kGuard, 0x4000},
    {"secmacnum.cgi", ssphandler_secmacnum_cgi, kGuard, 0x4000},
    {"trunk.cgi", ssphandler_trunk_cgi, kTrunk, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/macguard_mode.cgi", "/macguard_ports.cgi", "/pageshow_secmac.cgi", "/secmacadd.cgi",
                              "/secmacdel.cgi",     "/secmacnum.cgi",      "/trunk.cgi"};

// Every setting the pages change.
struct State {
  std::vector<std::vector<int32_t>> trunks;
  std::vector<int> criteria;
  std::vector<uint32_t> pvids;
  std::vector<uint32_t> guard;
  std::vector<std::string> table;
  uint32_t enable = 0;
  int32_t limit = 0;
  bool operator==(const State&) const = default;
};

std::vector<int32_t> trunk_ports(int32_t t) {
  std::vector<int32_t> out;
  UserPortBitmap m;
  if (trunkmgr_ports_get(t, &m) != 0) return out;
  for (int32_t p = 1; p <= board_info().uport_count; ++p) {
    if (upbmp_test(&m, p) == 1) out.push_back(p);
  }
  upbmp_free(&m);
  return out;
}

State snapshot() {
  State s;
  for (uint32_t t = 0; t < board_info().trunk_count; ++t) {
    s.trunks.push_back(trunk_ports(static_cast<int32_t>(t)));
    // The chip holds the same members (an empty trunk may be absent).
    bcmx_trunk_add_info_t info;
    const bool made = bcmx_trunk_get(static_cast<int>(t), &info) == BCM_E_NONE;
    const int n = made ? bcmx_lplist_count(&info.ports) : 0;
    s.criteria.push_back(made && n > 0 ? info.psc : 0);
    bcmx_lplist_free(&info.ports);
    if (static_cast<size_t>(n) != s.trunks.back().size()) std::abort();
  }
  for (int32_t p = 1; p <= board_info().uport_count; ++p) {
    s.pvids.push_back(wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1)));
    int lp = 0;
    uint32_t flags = 0;
    if (uport_lport(p, &lp)) wss_secmacmgr_port_mode_get(lp, &flags);
    s.guard.push_back(flags);
  }
  for (int32_t i = 0; i < wss_secmacmgr_l2addr_num_get(); ++i) {
    secmac_entry e;
    if (wss_secmacmgr_l2addr_get_by_index(i, &e) != 1) std::abort();
    s.table.emplace_back(reinterpret_cast<const char*>(e.addr.mac), 6);
    s.table.back() += std::to_string(e.addr.vid) + "/" + std::to_string(e.addr.lport);
  }
  s.enable = wss_secmacmgr_enable_get();
  s.limit = wss_secmacmgr_l2addr_maxnum_get();
  if (s.limit > kSecmacEntries || wss_secmacmgr_l2addr_num_get() > kSecmacEntries) std::abort();
  return s;
}

void fresh_switch() {
  for (int p = 0; p < sim::kPorts; ++p) {
    if (sim::is_front_port(p)) {
      wire::none_attach(0, p);
      sim::port_force_link(0, p, sim::LinkForce{});
    }
  }
  sim::chip_reset(0);
  if (bcmx_device_attach(0) != BCM_E_NONE || board_select_port_map(1u << 21) != 0) std::abort();
  wss_vlanmgr_init();
  wss_vlanmgr_mode_set(0, 0);
  for (uint32_t i = 0; i < 26; ++i) wss_portmgr_pvid_set(i, 1);
  trunkmgr_init();
  wss_secmacmgr_reset();
}

std::string drive(const char* path, std::string_view body) {
  const std::string raw = std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  const WebReply r = web_drive(kRealm, raw);
  if (!r.replied) std::abort();
  return r.body;
}

// The settings every input starts from, made with the forms.
void base_trunks() { drive("/trunk.cgi", "trunk_criteria=1&tgmember1=1, 2&tgmember2=&tgmember3="); }
void base_guard() {
  wss_secmacmgr_reset();
  drive("/macguard_mode.cgi", "val=1");
  drive("/macguard_ports.cgi", "ppbm=00110000000000000000000000");
  drive("/secmacadd.cgi", "mac=00-10-18-58-36-01&vid=1&port=3");
}

// Puts back what an input changed.
void restore(const State& now, const State& base) {
  if (now.trunks != base.trunks || now.criteria != base.criteria) base_trunks();
  if (now.pvids != base.pvids) {
    for (uint32_t i = 0; i < base.pvids.size(); ++i) wss_portmgr_pvid_set(i, base.pvids[i]);
  }
  if (now.guard != base.guard || now.table != base.table || now.enable != base.enable || now.limit != base.limit) {
    base_guard();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-trunk-guard", fuzz_state_root()};
  static State base;
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    config_register_binary_item("trunk", 0x00100000, trunk_item_cb, 0);
    config_register_binary_item("macguard", 0x0000fffe, macguard_item_cb, 0);
    fresh_switch();
    base_trunks();
    base_guard();
    base = snapshot();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string reply = drive(kPaths[data[0] % 7], body);
  const State after = snapshot();
  if (after == base) return 0;
  // The error page names its retry action; a refusal changed nothing.
  if (reply.find("Tentar Novamente") != std::string::npos || reply.find("Entroncamento") != std::string::npos ||
      reply.find("MAC") != std::string::npos) {
    std::abort();
  }
  restore(after, base);
  if (snapshot() == base) return 0;
  // What the forms cannot put back: the switch is made again.
  fresh_switch();
  base_trunks();
  base_guard();
  if (!(snapshot() == base)) std::abort();
  return 0;
}
