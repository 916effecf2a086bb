#include "commands/xc_portsec.h"

#include <array>
#include <cstdio>

#include "commands/xc_session.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/macguard/secmacmgr.h"
#include "managers/portsec/portsec.h"
#include "platform/kit/bcm_auth.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  kAllNone = 56,
  kAllStatic = 23,
  kAllDynamic = 151,
  kAdd = 11,
  kDelete = 9,
  kModeNone = 8,
  kModeStatic = 15,
  kModeDynamic = 41,
  kShowPort = 4,
  kShowAll = 74,
};

constexpr char kAddText[] = "Adicao de Endereco MAC Estatico Seguro ";
constexpr char kDeleteText[] = "Exclusao de Endereco MAC Estatico Seguro ";
constexpr char kModeFailed[] = "Definir Modo de Seguranca por MAC falhou!";

using xc_util::param;

int32_t lport_of(int32_t uport) {
  uint32_t lp = 0;
  return uport_to_ulpm(uport, &lp) == 0 ? static_cast<int32_t>(lp) : -1;
}

// ---- configure: every port ------------------------------------------------------------

uint32_t portall(uint32_t id, xcmd_ctx* ctx) {
  uint32_t mode = 0;
  uint32_t max = 0;
  uint32_t rv = 0;
  if (id == kAllDynamic) {
    if (!param(ctx, 3, &max, &rv)) return rv;
    mode = 3;
  } else {
    mode = id == kAllStatic ? 1 : 0;
  }
  // Only the ports whose port security is kept: a lock mode on g1 or g2
  // would hold until the next restart only.
  for (int32_t p = 1; p <= portsec_port_count() && p <= kPortsecPorts; ++p) {
    if (portsec_mode_set(lport_of(p), mode, max) != 0) {
      xc_refuse(LOG_ERROR, LOGMOD_LOCKPORT, mode == 3 ? "%s #%d: %s.\n" : "%s #%d: %s\n", "Definir Taxa", p,
                 kModeFailed);
      break;
    }
  }
  return XCMD_OK;
}

// ---- interface -------------------------------------------------------------------------

void add_address(int32_t up, int32_t lp, const uint8_t mac[6]) {
  const int rc = portsec_secmac_add(lp, mac);
  if (rc != BCM_E_NONE) {
    if (rc == BCM_E_FULL)
      xc_refuse(LOG_WARNING, LOGMOD_LOCKPORT, "%s : %s", kAddText, "Adicao de Endereco MAC Estatico Seguro esta cheio");
    else if (rc == BCM_E_EXISTS)
      xc_refuse(LOG_WARNING, LOGMOD_LOCKPORT, "%s : %s", kAddText, "Endereco MAC Estatico Seguro existe!");
    else if (rc == BCM_E_CONFIG)
      xc_refuse(LOG_WARNING, LOGMOD_LOCKPORT, "%s : %s", kAddText,
                "Endereco MAC Estatico Seguro existe em outra porta!");
    else
      xc_refuse(LOG_WARNING, LOGMOD_LOCKPORT, "%s :%s", kAddText, "Adicao de Endereco MAC Estatico Seguro falhou!");
    return;
  }
  event_logf(LOG_INFO, LOGMOD_LOCKPORT, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x, uport = %d", kAddText, mac[0],
             mac[1], mac[2], mac[3], mac[4], mac[5], up);
}

void delete_address(int32_t lp, const uint8_t mac[6]) {
  const int rc = portsec_secmac_remove(lp, mac);
  if (rc != BCM_E_NONE) {
    xc_refuse(LOG_WARNING, LOGMOD_LOCKPORT, "%s : %s", kDeleteText,
              rc == BCM_E_NOT_FOUND ? "Endereco MAC Estatico Seguro nao encontrado!"
                                    : "Exclusao de Endereco MAC Estatico Seguro falhou!");
    return;
  }
  event_logf(LOG_INFO, LOGMOD_LOCKPORT, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x lport = %d", kDeleteText, mac[0],
             mac[1], mac[2], mac[3], mac[4], mac[5], lp);
}

// ---- show ---------------------------------------------------------------------------------

void show_header() { con_printf(" Port %6c Lock Mode %8c Max-Entries\n", ' ', ' '); }

// One row; the first column is written by the caller's format.
void show_row(const char* first_fmt_s, const char* text, int32_t number, int32_t up) {
  uint32_t mode = 0;
  uint32_t limit = 0;
  portsec_mode_get(lport_of(up), &mode, &limit);
  const char* name = mode == 3 ? "Dynamic" : mode == 1 ? "Static" : "None";
  char first[16];
  if (first_fmt_s != nullptr)
    std::snprintf(first, sizeof first, "%4s", text);
  else
    std::snprintf(first, sizeof first, "%4d", number);
  if (mode == 3)
    con_printf("%s %8c %-8s %8c %7d\n", first, ' ', name, ' ', static_cast<int>(limit));
  else
    con_printf("%s %8c %-8s %8c %7s\n", first, ' ', name, ' ', "N/A");
}

uint32_t show_port(uint32_t, xcmd_ctx* ctx) {
  char* text = nullptr;
  uint32_t rv = 0;
  if (!param(ctx, 0, &text, &rv)) return rv;
  const int32_t up = xcmd_uport_parse(text);
  if (up == 0 || up > kXcFastPorts) {
    con_printf(" Warning: Invalid input, please input 1-%d!\n", kXcFastPorts);
    return XCMD_OK;
  }
  show_header();
  show_row("%4s", text, 0, up);
  return XCMD_OK;
}

uint32_t show_all(uint32_t, xcmd_ctx*) {
  show_header();
  int rows = 0;
  for (int32_t p = 1; p <= portsec_port_count(); ++p) {
    if (rows == 20) {
      const XcPage next = xc_page_wait(kXcPromptMore, false);
      if (next == XcPage::ended) return XCMD_LOGOUT;
      if (next == XcPage::quit) {
        con_printf("\n");
        return XCMD_OK;
      }
      rows = 0;
    }
    show_row(nullptr, nullptr, p, p);
    ++rows;
  }
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {{kShowPort, show_port}, {kShowAll, show_all}};

// ---- rows ----------------------------------------------------------------------------------

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowPortsec = xkw("port-security", "Display port security settings");

const XcmdRow kGlobalRows[] = {
    {kShowPort,
     {kShow, kShowPortsec, xkw("port", "Specify an switch interface"),
      xword(0, "1-24", "Enter an interface number to show", 1, 2)},
     xchandler_global_show},
    {kShowAll, {kShow, kShowPortsec, xkw("all", "Display all interfaces' status")}, xchandler_global_show},
};

constexpr XcmdToken kPortAll = xkw("port-all", "Configure all switch ports");
constexpr XcmdToken kLockAll = xkw("portsec-lockmode", "Configure port security");

const XcmdRow kConfigureRows[] = {
    {kAllNone,
     {kPortAll, kLockAll, xkw("none", "Disable port security")},
     xchandler_configure_portall_portsec,
     xcsave_configure_portall_portsec},
    {kAllStatic,
     {kPortAll, kLockAll, xkw("static", "Enable static lock mode")},
     xchandler_configure_portall_portsec,
     xcsave_configure_portall_portsec},
    {kAllDynamic,
     {kPortAll, kLockAll, xkw("dynamic", "Enable limited dynamic lock mode"),
      xkw("max-entries", "Specify maximum learning entries for limited dynamic mode"),
      xint(3, nullptr, "Enter maximum learning entries", 0, 24)},
     xchandler_configure_portall_portsec,
     xcsave_configure_portall_portsec},
};

constexpr XcmdToken kPortsec = xkw("port-security", "Configure port security");
constexpr XcmdToken kLockMode = xkw("lock-mode", "Configure port security mode");

const XcmdRow kInterfaceRows[] = {
    {kAdd,
     {kPortsec, xkw("add", "Add a static MAC into MAC security table"),
      xtyped(0, nullptr, "Enter MAC address,format:XX:XX:XX:XX:XX:XX", &xc_type_macaddr)},
     xchandler_interface_portsecurity,
     xcsave_interface_portsecurity},
    {kDelete,
     {kPortsec, xkw("delete", "Remove a static MAC from MAC security table"),
      xtyped(1, nullptr, "Enter MAC address,format:XX:XX:XX:XX:XX:XX", &xc_type_macaddr)},
     xchandler_interface_portsecurity,
     xcsave_interface_portsecurity},
    {kModeNone,
     {kPortsec, kLockMode, xkw("none", "Disable port security")},
     xchandler_interface_portsecurity,
     xcsave_interface_portsecurity},
    {kModeStatic,
     {kPortsec, kLockMode, xkw("static", "Enable static lock mode")},
     xchandler_interface_portsecurity,
     xcsave_interface_portsecurity},
    {kModeDynamic,
     {kPortsec, kLockMode, xkw("dynamic", "Enable limited dynamic lock mode"),
      xkw("max-entries", "Specify maximun learning entreis for limited dynamic lock mode"),
      xint(2, nullptr, "Enter a value for maximum learning entries", 0, 24)},
     xchandler_interface_portsecurity,
     xcsave_interface_portsecurity},
};

// A port gets an interface block for its lock mode or its secure addresses.
int portsec_probe(int32_t up) {
  if (up < 1 || up > kXcFastPorts) return 0;
  const int32_t lp = lport_of(up);
  uint32_t mode = 0;
  uint32_t limit = 0;
  portsec_mode_get(lp, &mode, &limit);
  const portsec_port* rec = portsec_port_record(lp);
  return mode == 1 || mode == 3 || (rec != nullptr && rec->mac_count > 0) ? 1 : 0;
}

thread_local std::array<uint8_t, 6> t_mac{};

}  // namespace

const XcmdGroup xc_portsec_global = {"portsec", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_portsec_configure = {"portsec", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_portsec_interface = {"portsec", XcmdModeId::interface, kInterfaceRows, {}, portsec_probe};

uint32_t xchandler_configure_portall_portsec(uint32_t id, xcmd_ctx* ctx) {
  if (id != kAllNone && id != kAllStatic && id != kAllDynamic) return XCMD_E_WRONG_COMMAND;
  return portall(id, ctx);
}

uint32_t xcsave_configure_portall_portsec(uint32_t id, uint32_t, xcmd_ctx*) {
  if (id != kAllNone && id != kAllStatic && id != kAllDynamic) return XCMD_E_WRONG_COMMAND;
  return XCMD_SAVE_END;
}

uint32_t xchandler_interface_portsecurity(uint32_t id, xcmd_ctx* ctx) {
  uint8_t mac[6] = {};
  uint32_t max = 0;
  uint32_t rv = 0;
  switch (id) {
    case kAdd:
      if (!param(ctx, 0, mac, &rv)) return rv;
      break;
    case kDelete:
      if (!param(ctx, 1, mac, &rv)) return rv;
      break;
    case kModeDynamic:
      if (!param(ctx, 2, &max, &rv)) return rv;
      break;
    case kModeNone:
    case kModeStatic:
      break;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
  const int32_t up = xc_interface_port(ctx);
  if (up > kXcFastPorts) {
    xc_refuse(LOG_WARNING, LOGMOD_LOCKPORT, "%s",
               "Seguranca das Portas: Seguranca das Portas somente funciona nas portas 1 a 24!");
    return XCMD_OK;
  }
  const int32_t lp = lport_of(up);
  switch (id) {
    case kAdd:
      add_address(up, lp, mac);
      break;
    case kDelete:
      delete_address(lp, mac);
      break;
    default: {
      const uint32_t mode = id == kModeDynamic ? 3 : id == kModeStatic ? 1 : 0;
      if (portsec_mode_set(lp, mode, max) != 0)
        xc_refuse(LOG_ERROR, LOGMOD_LOCKPORT, "%s #%d: %s\n", "Definir Porta", up, kModeFailed);
      break;
    }
  }
  return XCMD_OK;
}

uint32_t xcsave_interface_portsecurity(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  const int32_t up = xc_interface_save_port(ctx);
  if (up < 1 || up > kXcFastPorts) {
    if (id == kAdd || id == kDelete || id == kModeNone || id == kModeStatic || id == kModeDynamic)
      return XCMD_SAVE_END;
    return XCMD_E_WRONG_COMMAND;
  }
  const int32_t lp = lport_of(up);
  uint32_t mode = 0;
  uint32_t limit = 0;
  switch (id) {
    case kAdd: {
      const portsec_port* rec = portsec_port_record(lp);
      if (rec == nullptr || rec->mac_count == 0) return XCMD_SAVE_END;
      uint32_t node_lport = 0;
      if (portsec_secmac_get_by_index(static_cast<int32_t>(instance), lp, &node_lport, t_mac.data()) != 1)
        return XCMD_SAVE_END;
      xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(t_mac.data()));
      return instance + 1 < rec->mac_count ? XCMD_SAVE_NEXT : XCMD_SAVE_LAST;
    }
    case kModeStatic:
      portsec_mode_get(lp, &mode, &limit);
      return mode == 1 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kModeDynamic:
      portsec_mode_get(lp, &mode, &limit);
      if (mode != 3) return XCMD_SAVE_END;
      xcmd_param_set(ctx, 2, limit);
      return XCMD_SAVE_LAST;
    case kDelete:
    case kModeNone:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcleftout_macguard(xcmd_ctx* ctx) {
  if (wss_secmacmgr_enable_get() != 0) {
    if (const uint32_t r = xcmd_save_note(ctx, "mac guard (enabled)"); r != XCMD_OK) return r;
  }
  const std::string guarded = xc_uport_words(xc_util::n_ports(), [](int32_t p) {
    int lp = 0;
    uint32_t flags = 0;
    if (!uport_lport(p, &lp)) return false;
    wss_secmacmgr_port_mode_get(lp, &flags);
    return (flags & kSecmacGuarded) != 0;
  });
  if (const uint32_t r = xc_left_out_ports(ctx, "mac guard", guarded, "guarded"); r != XCMD_OK) return r;
  char note[96];
  if (const int32_t limit = wss_secmacmgr_l2addr_maxnum_get(); limit != kSecmacEntries) {
    std::snprintf(note, sizeof note, "mac guard limit (%d addresses)", static_cast<int>(limit));
    if (const uint32_t r = xcmd_save_note(ctx, note); r != XCMD_OK) return r;
  }
  const int32_t count = wss_secmacmgr_l2addr_num_get();
  for (int32_t i = 0; i < count; ++i) {
    secmac_entry e;
    if (wss_secmacmgr_l2addr_get_by_index(i, &e) != 1) continue;
    uint32_t uport = 0;
    const std::string where = e.addr.lport == bcmx_lport_local_cpu_get(0) || ulpm_to_uport(static_cast<uint32_t>(e.addr.lport), &uport) != 0
                                  ? std::string("the switch")
                                  : "port " + xc_uport_word(static_cast<int32_t>(uport));
    const uint8_t* m = e.addr.mac;
    std::snprintf(note, sizeof note, "mac guard secure address %02x-%02x-%02x-%02x-%02x-%02x vid %d on %s", m[0], m[1],
                  m[2], m[3], m[4], m[5], static_cast<int>(e.addr.vid), where.c_str());
    if (const uint32_t r = xcmd_save_note(ctx, note); r != XCMD_OK) return r;
  }
  return XCMD_OK;
}
