// The port pages' forms from anyone: any body posted to portset.cgi,
// fiberportset.cgi, setport.cgi and panel.cgi, and the page that follows
// rendered with the port list's, the settings pages' and the panel's tags.
// Nothing may crash, every request gets a reply, and a form that is refused
// changes no port setting (chip or store).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ports/board.h"
#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_pages.h"
#include "managers/port/port_settings.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/board/flash.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_port.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_setport_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_panel_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_portset_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_fiberportset_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_panel_tag_states(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_panel_tag_picture(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_portconf_tag_status(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_setport_tag_ssi(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_setport_g1_g2_tag_ssi(const SspTagParams*, SspTagResult*, WebRequest*);

namespace {

constexpr SspItem var(SspVarTag tag, uint16_t p0, uint16_t p1 = 0, uint16_t p2 = 0, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | last), 0, p0, p1, p2, SspItemTarget{.var = tag}};
}

// The port list: a few rows of every status field, first and last ports.
const SspItem kList[] = {
    var(sspvar_portconf_tag_status, 0, 19, 0),  var(sspvar_portconf_tag_status, 0, 18, 0),
    var(sspvar_portconf_tag_status, 1, 13, 0),  var(sspvar_portconf_tag_status, 24, 14, 0),
    var(sspvar_portconf_tag_status, 25, 18, 0), var(sspvar_portconf_tag_status, 3, 13, 31),
    var(sspvar_portconf_tag_status, 0, 19, 34, SSP_ITEM_LAST),
};
// A settings page: every value of both pages' tags for the chosen port.
const SspItem kSetport[] = {
    var(sspvar_setport_tag_ssi, 9),         var(sspvar_setport_tag_ssi, 10),
    var(sspvar_setport_tag_ssi, 11),        var(sspvar_setport_tag_ssi, 12),
    var(sspvar_setport_tag_ssi, 13),        var(sspvar_setport_tag_ssi, 14),
    var(sspvar_setport_tag_ssi, 15),        var(sspvar_setport_tag_ssi, 15, 25),
    var(sspvar_setport_tag_ssi, 16),        var(sspvar_setport_tag_ssi, 17),
    var(sspvar_setport_tag_ssi, 18),        var(sspvar_setport_g1_g2_tag_ssi, 7),
    var(sspvar_setport_g1_g2_tag_ssi, 8),   var(sspvar_setport_g1_g2_tag_ssi, 15, 0, 0, SSP_ITEM_LAST),
};
const SspItem kPanel[] = {
    var(sspvar_panel_tag_states, 0),        var(sspvar_panel_tag_picture, 4, 30, 0),
    var(sspvar_panel_tag_picture, 24, 26, 0), var(sspvar_panel_tag_picture, 0, 30, 33),
    var(sspvar_panel_tag_picture, 0, 28, 35, SSP_ITEM_LAST),
};
const SspItem kError[] = {
    var(sspvar_errormsg_tag_title, 0),
    var(sspvar_errormsg_tag_message, 0, 0, 0, SSP_ITEM_LAST),
};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"fiberportset.cgi", ssphandler_fiberportset_cgi, kList, 0x4000},
    {"panel.cgi", ssphandler_panel_cgi, kPanel, 0x12201},
    {"portset.cgi", ssphandler_portset_cgi, kList, 0x4000},
    {"setport.cgi", ssphandler_setport_cgi, kSetport, 0x4000},
    {"setport_g1_g2.htm", nullptr, kSetport, 0x0},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/portset.cgi", "/fiberportset.cgi", "/setport.cgi", "/panel.cgi"};

// Everything a port form can change, for every port.
struct PortState {
  int enable = 0, an = 0, speed = 0, duplex = 0, fibre = 0;
  uint32_t advert = 0;
  int tx_pause = 0, rx_pause = 0;
  uint8_t flow = 0;
  int32_t stored_speed = 0, stored_duplex = 0;
  bool operator==(const PortState&) const = default;
};
constexpr int kPorts = 26;

std::array<PortState, kPorts> snapshot() {
  std::array<PortState, kPorts> out{};
  for (int u = 1; u <= kPorts; ++u) {
    PortState& s = out[u - 1];
    uint32_t lp = 0;
    if (uport_to_ulpm(u, &lp) != 0) continue;
    port_settings_admin_get(u, &s.enable);
    port_settings_autoneg_get(u, &s.an);
    port_settings_forced_get(u, &s.speed, &s.duplex);
    port_settings_fibre_get(u, &s.fibre);
    bcmx_port_advert_get(lp, &s.advert);
    bcmx_port_pause_get(lp, &s.tx_pause, &s.rx_pause);
    s.flow = port_flowctrl_get(static_cast<uint32_t>(u - 1));
    s.stored_speed = port_speed_get(static_cast<uint32_t>(u - 1));
    s.stored_duplex = port_duplex_get(static_cast<uint32_t>(u - 1));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-ports", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0 || flash_reload() != 0) std::abort();
    fuzz_quiet_chip();
    trunkmgr_init();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string raw = std::string("POST ") + kPaths[data[0] % 4] + " HTTP/1.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  static RefusalCheck<std::array<PortState, kPorts>> check(snapshot);
  check.before();
  const WebReply r = web_drive(kRealm, raw);
  if (!r.replied) std::abort();
  // A refusal (the error page) that is not a failed save leaves every port
  // as it was.
  const bool refused = r.body.find("Configurar porta") != std::string::npos &&
                       r.body.find("nvram") == std::string::npos;
  if (!check.after(refused)) std::abort();
  return 0;
}
