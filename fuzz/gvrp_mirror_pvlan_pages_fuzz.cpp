// The GVRP, DHCP relay, port mirroring and port-based VLAN group forms from
// anyone: a form text posted to one of their handlers, and the page that
// follows rendered from the real page tables with every tag. Nothing may
// crash, every request gets a reply, and a refused form leaves every stored
// item of these pages as it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config/serialize.h"
#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_pages.h"
#include "managers/gvrp/gvrp.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"

namespace {

constexpr std::array<const char*, 17> kPaths{
    "/modechange.cgi", "/gvrpmodify.cgi",    "/gvrp.cgi",          "/dhcprelay.cgi",
    "/setvlan_interface.cgi", "/mode.cgi",   "/mirror.cgi",        "/showaddpvlan.cgi",
    "/addpvlan.cgi",   "/delpvlan.cgi",      "/gvrp.htm",          "/gvrpmodify.htm",
    "/dhcp_relay.htm", "/dhcp_relay_option.htm", "/mirror.htm",    "/pvlanview.htm",
    "/addpvlan.htm",
};
constexpr std::array<const char*, 4> kItems{"gvrp", "dhcprelayinfo", "mirror", "pvlan"};

std::string stored(const char* item) {
  const char* v = nvram_get(item);
  return v != nullptr ? v : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-gvrp-pvlan", fuzz_state_root()};
  // The real URL rows without the login hook.
  static const SspRealm realm[] = {{"/", ssp_realms_main[0].urls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    fuzz_quiet_chip();
    config_init();
    wss_vlanmgr_init();
    trunkmgr_init();
    // Port-based groups, so that the group forms act; GVRP without its
    // thread.
    wss_vlanmgr_mode_set(kVlanModePortBased, 0);
    gvrp_test_mode(true, nullptr);
    gvrp_admin_enabled_set(1);
    gvrp_enable_set(1);
    for (const char* item : kItems) config_save_item(item);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  std::array<std::string, kItems.size()> before;
  for (size_t i = 0; i < kItems.size(); ++i) before[i] = stored(kItems[i]);
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string raw = std::string("POST ") + kPaths[data[0] % kPaths.size()] +
                          " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const WebReply r = web_drive(realm, raw);
  if (!r.replied) std::abort();
  // The refusal page's button.
  if (r.body.find("Tentar Novamente") != std::string::npos) {
    for (size_t i = 0; i < kItems.size(); ++i) {
      if (stored(kItems[i]) != before[i]) std::abort();
    }
  }
  return 0;
}
