// The address-table and port security forms from anyone: any body posted to
// any of their handlers, and the page that follows rendered with its tags.
// Nothing may crash, every request gets a reply, a refused form changes
// nothing, and what the pages keep stays within its bounds (8 static
// entries of a real VLAN and a unicast address, 24 secure addresses a port,
// lists as long as their counts, a total that adds up).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "fuzz/fuzz_pages.h"
#include "managers/l2/l2_items.h"
#include "managers/l2/l2static.h"
#include "managers/portsec/lockport_item.h"
#include "managers/portsec/portsec.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_unit.h"
#include "platform/os/os.h"
#include "tests/support/platform_call.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "tests/web_l2/l2_realm.h"

namespace {

// What the forms change, as bytes to compare.
std::vector<uint8_t> state() {
  std::vector<uint8_t> out;
  auto put = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  for (int32_t i = 0; i < l2static_count(); ++i) {
    l2static_entry e;
    if (l2static_get_by_index(i, &e) == 1) put(&e.addr, sizeof e.addr);
  }
  int age = 0;
  bcmx_l2_age_timer_get(&age);
  put(&age, sizeof age);
  for (int32_t lp = 0; lp < kPortsecRecords; ++lp) {
    const portsec_port* r = portsec_port_record(lp);
    put(&r->mode, sizeof r->mode);
    put(&r->limit, sizeof r->limit);
    put(&r->mac_count, sizeof r->mac_count);
    for (const portsec_macnode* n = r->macs; n != nullptr; n = n->next) put(n->mac, 6);
  }
  const uint32_t total = portsec_secmac_total_get();
  put(&total, sizeof total);
  return out;
}

bool within_bounds() {
  if (l2static_count() > kL2StaticMax) return false;
  for (int32_t i = 0; i < l2static_count(); ++i) {
    l2static_entry e;
    if (l2static_get_by_index(i, &e) != 1) return false;
    if (e.addr.vid == 0 || e.addr.vid > 4094 || (e.addr.mac[0] & 1) != 0) return false;
  }
  uint32_t sum = 0;
  for (int32_t lp = 0; lp < kPortsecRecords; ++lp) {
    const portsec_port* r = portsec_port_record(lp);
    uint32_t len = 0;
    for (const portsec_macnode* n = r->macs; n != nullptr; n = n->next) ++len;
    if (len != r->mac_count || len > 24 || r->mode > kPortsecModeMax || r->limit > kPortsecLimitMax) return false;
    sum += len;
  }
  return sum == portsec_secmac_total_get();
}

// The address-table clear waits a while on the platform clock: on the still
// clock of this target it runs in a platform thread of its own while the
// clock moves on, so that the wait costs no real time.
WebReply drive(const char* path, const std::string& body) {
  const std::string raw = l2_realm::post(path, body);
  if (std::strcmp(path, "/l2clear.cgi") != 0) return web_drive(l2_realm::kRealm, raw);
  WebReply r;
  PlatformCall call([&] { r = web_drive(l2_realm::kRealm, raw); });
  if (!call.started()) std::abort();
  while (!call.done()) clk_advance_us(100000);
  if (!call.wait(10000)) std::abort();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-l2", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    clk_manual_enable(true);
    if (bcmx_device_attach(0) != BCM_E_NONE || board_select_port_map(1u << 21) != 0) std::abort();
    wss_vlanmgr_init();
    wss_vlanmgr_mode_set(0, 0);
    for (uint32_t i = 0; i < 26; ++i) wss_portmgr_pvid_set(i, 1);
    l2static_init();
    portsec_init();
    config_register_item("l2", 0x0000fffe, l2_item_cb, 0, 0);
    config_register_item("aging", 0x0000fffe, aging_item_cb, 0, 0);
    config_register_item("lockport", 0x0000fffe, lockport_item_cb, 0, 0);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  constexpr size_t kCgis = sizeof l2_realm::kCgis / sizeof l2_realm::kCgis[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  static RefusalCheck<std::vector<uint8_t>> check(state);
  check.before();
  const WebReply r = drive(l2_realm::kCgis[data[0] % kCgis], body);
  if (!r.replied || r.status.rfind("200", 0) != 0) std::abort();
  if (!check.after(r.body.rfind("ERROR ", 0) == 0)) std::abort();
  if (!within_bounds()) std::abort();
  return 0;
}
