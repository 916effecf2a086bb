// The per-port VLAN settings pages: each port's PVID, protected state and
// dropping of frames without an 802.1Q tag, the uplink ports of the private
// VLAN edge, the ingress filter mode and the default VLAN. Every form is read
// and checked whole before anything changes; the changes go through the VLAN
// manager, which keeps the chip and the port manager in step.
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/config/serialize.h"
#include "core/kit/bcm_errmsg.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_vlan.h"
#include "web/pages/vlan_pages.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_portsetting_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_private_vlan_edge_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_vlaningressfilter_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_new_default_vid_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_portsetting_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_ingressfilter_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

constexpr const char* kPortTitle = "Configura\xe7\xf5" "es da porta";
constexpr const char* kPvidAbsent = "PVID n\xe3o \xe9 uma VLAN id inexistente!";
constexpr const char* kDropTitle = "Descartar pacotes N\xe3o 1Q";
constexpr const char* kDropIndex = "index >= webutil_show_error";
constexpr const char* kDropFailed = "wss_vlanmgr_drop_non1q_set falhou falhou";
constexpr const char* kEdgeTitle = "Definir Limite de VLAN Privada";
constexpr const char* kProtectBad = "Valor inv\xe1lido para porta protegida!";
constexpr const char* kIngressTitle = "Aplicar filtro de entrada na VLAN";
constexpr const char* kDefaultTitle = "Alterar VLAN ID padr\xe3o";
constexpr const char* kDefaultFailed = "N\xe3o \xe9 poss\xedvel definir padr\xe3o VLAN id!";
constexpr const char* kSaveFailed = "Falha ao salvar a configura\xe7\xe3o!";

int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

// Saves the item; a failure is logged. True when the NVRAM took it.
bool save_item(const char* title, const char* item) {
  if (config_save_item(item) == 1) return true;
  event_logf(LOG_ERROR, LOGMOD_VLAN, "%s : salvar %s falhou", title, item);
  return false;
}

// Saves the items; a failure is answered with the error page.
int save_items(SspHandlerCall* call, WebRequest* req, const char* title, std::initializer_list<const char*> items) {
  bool ok = true;
  for (const char* item : items) ok = save_item(title, item) && ok;
  return ok ? 0 : refuse(call, req, title, kSaveFailed);
}

// The refusal of a change that failed part-way: what it already changed is
// saved, and a save the NVRAM did not take is said with the refusal.
int refuse_saving(SspHandlerCall* call, WebRequest* req, const char* title, const char* message, const char* item) {
  const bool saved = save_item(title, item);
  return web_error_page_saved(call, req, title, message, saved, kWebRetryText, kWebRetryAction);
}

// Sets the protected state of every port from the flags and logs the list
// of protected ports. A port the chip refuses is logged and skipped.
void apply_protected(const std::array<bool, kMaxUports + 1>& protect) {
  std::string list;
  const uint32_t n = web_vlan_ports();
  for (uint32_t p = 1; p <= n; ++p) {
    uint32_t lp = 0;
    if (uport_to_ulpm(static_cast<int32_t>(p), &lp) != 0) continue;
    if (wss_vlanmgr_protected_port_set(static_cast<int32_t>(lp), protect[p] ? 1 : 0) < 0) {
      event_logf(LOG_WARNING, LOGMOD_VLAN, "%s", "Definir Limite de VLAN Privada : wss_vlanmgr_protected_port_set falhou");
      continue;
    }
    if (protect[p]) {
      list += ' ';
      list += web_vlan_port_name(p);
      list += ',';
    }
  }
  if (!list.empty()) {
    event_logf(LOG_INFO, LOGMOD_VLAN, "%s : %s", "Definir Limite de VLAN Privada : Portas protegidas", list.c_str());
  }
}

// One character per port, each '0' or '1', exactly N of them. In both forms
// '1' means not protected (an uplink port).
bool parse_protect(const char* text, std::array<bool, kMaxUports + 1>* protect) {
  const uint32_t n = web_vlan_ports();
  if (std::strlen(text) != n) return false;
  for (uint32_t p = 1; p <= n; ++p) {
    const char c = text[p - 1];
    if (c != '0' && c != '1') return false;
    (*protect)[p] = c != '1';
  }
  return true;
}

// "pvid": N decimal VIDs, each followed by a comma (the last comma may be
// missing). False for any other count or text.
bool parse_pvids(const char* text, std::array<uint32_t, kMaxUports + 1>* pvid) {
  const uint32_t n = web_vlan_ports();
  uint32_t p = 0;
  const char* s = text;
  while (*s != '\0') {
    const char* comma = std::strchr(s, ',');
    const size_t len = comma != nullptr ? static_cast<size_t>(comma - s) : std::strlen(s);
    char entry[8];
    if (len == 0 || len >= sizeof entry || ++p > n) return false;
    std::memcpy(entry, s, len);
    entry[len] = '\0';
    if (!web_form_u32(entry, 4094, &(*pvid)[p]) || (*pvid)[p] == 0) return false;
    s += len;
    if (*s == ',') ++s;
  }
  return p == n;
}

enum class DropParse { ok, too_many, bad };

// "dropnq": "0" or "1" entries separated by ", "; missing entries are 0.
DropParse parse_drop(const char* text, std::array<uint32_t, kMaxUports + 1>* drop) {
  const uint32_t n = web_vlan_ports();
  uint32_t p = 0;
  const char* s = text;
  while (*s != '\0') {
    while (*s == ' ') ++s;
    const char* end = s;
    while (*end != '\0' && *end != ',' && *end != ' ') ++end;
    const size_t len = static_cast<size_t>(end - s);
    const char* next = end;
    while (*next == ' ') ++next;
    if (*next != '\0' && *next != ',') return DropParse::bad;
    if (len == 0) {
      if (*next == '\0' && p > 0) break;  // a trailing separator
      return DropParse::bad;
    }
    if (++p > n) return DropParse::too_many;
    if (len != 1 || (s[0] != '0' && s[0] != '1')) return DropParse::bad;
    (*drop)[p] = static_cast<uint32_t>(s[0] - '0');
    s = *next == ',' ? next + 1 : next;
  }
  return DropParse::ok;
}

bool port_lport(uint32_t uport, int32_t* lp) {
  uint32_t l = 0;
  if (uport < 1 || uport > web_vlan_ports() || uport_to_ulpm(static_cast<int32_t>(uport), &l) != 0) return false;
  *lp = static_cast<int32_t>(l);
  return true;
}

}  // namespace

// ---- port settings --------------------------------------------------------------

int ssphandler_portsetting_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const uint32_t n = web_vlan_ports();
  std::array<uint32_t, kMaxUports + 1> pvid{};
  std::array<bool, kMaxUports + 1> protect{};
  std::array<uint32_t, kMaxUports + 1> drop{};

  // The whole form is checked before anything changes.
  const bool fields_ok = web_vlan_form_is(call, {"pvid", "protect", "dropnq"});
  if (!fields_ok || !parse_pvids(web_form_value(call, 0), &pvid)) {
    event_logf(LOG_ERROR, LOGMOD_PORT, "Configurac?es de Porta: PVID nao e um vlan id  inexistente.\n");
    return refuse(call, req, kPortTitle, kPvidAbsent);
  }
  for (uint32_t p = 1; p <= n; ++p) {
    if (wss_vlanmgr_exists(pvid[p]) == 0) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "Configurac?es de Porta: PVID nao e um vlan id  inexistente.\n");
      return refuse(call, req, kPortTitle, kPvidAbsent);
    }
    // A port's PVID is one of its own VLANs.
    if (pvid[p] != wss_portmgr_pvid_get(p - 1) && wss_vlanmgr_port_is_member(pvid[p], p) != 1) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "Porta %s n\xe3o pertence \xe0 VLAN %u!", web_vlan_port_name(p).c_str(), pvid[p]);
      return refuse(call, req, kPortTitle, msg);
    }
  }
  if (!parse_protect(web_form_value(call, 1), &protect)) return refuse(call, req, kPortTitle, kProtectBad);
  switch (parse_drop(web_form_value(call, 2), &drop)) {
    case DropParse::ok:
      break;
    case DropParse::too_many:
    case DropParse::bad:
      return refuse(call, req, kDropTitle, kDropIndex);
  }

  // PVIDs.
  for (uint32_t p = 1; p <= n; ++p) {
    if (pvid[p] == wss_portmgr_pvid_get(p - 1)) continue;
    UserPortBitmap one;
    if (upbmp_alloc(&one, static_cast<int32_t>(n)) != 0) return web_vlan_error_page(call, req, -2);
    upbmp_add(&one, static_cast<int32_t>(p));
    const int rv = wss_vlanmgr_pvid_set(&one, pvid[p], nullptr);
    upbmp_free(&one);
    if (rv != 0) {
      event_logf(LOG_ERROR, LOGMOD_PORT, "%s: wss_vlanmgr_pvid_set porta %u %s.\n", "Configuracao de Porta", p, "falhou");
      return refuse_saving(call, req, kPortTitle, bcm_errmsg(rv), "portconf");  // the ports already changed
    }
  }
  if (int rv = save_items(call, req, kPortTitle, {"portconf"}); rv != 0) return rv;

  apply_protected(protect);
  if (int rv = save_items(call, req, kEdgeTitle, {"protected"}); rv != 0) return rv;

  for (uint32_t p = 1; p <= n; ++p) {
    int32_t lp = 0;
    if (!port_lport(p, &lp)) break;
    if (wss_vlanmgr_drop_non1q_set(lp, drop[p]) < 0) {
      event_logf(LOG_WARNING, LOGMOD_VLAN, "%s", "Ativar Descartar Quadros Nao-1Q :  wss_vlanmgr_drop_non1q_set falhou");
      return refuse_saving(call, req, kDropTitle, kDropFailed, "noneq");
    }
  }
  if (int rv = save_items(call, req, kDropTitle, {"noneq"}); rv != 0) return rv;
  event_logf(LOG_INFO, LOGMOD_VLAN, "Ativar Descartar Quadros Nao-1Q");
  return 0;
}

int ssphandler_private_vlan_edge_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  std::array<bool, kMaxUports + 1> protect{};
  if (!web_vlan_form_is(call, {"ppbm"}) || !parse_protect(web_form_value(call, 0), &protect)) {
    return refuse(call, req, kEdgeTitle, kProtectBad);
  }
  apply_protected(protect);
  return save_items(call, req, kEdgeTitle, {"protected"});
}

int ssphandler_vlaningressfilter_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t mode = 0;
  if (!web_vlan_form_is(call, {"checkvid"}) || !web_form_u32(web_form_value(call, 0), 2, &mode)) {
    return web_vlan_error_page(call, req, -13);
  }
  const uint32_t n = web_vlan_ports();
  for (uint32_t p = 1; p <= n; ++p) {
    int32_t lp = 0;
    if (!port_lport(p, &lp)) return 0;
    if (wss_vlanmgr_ingress_filter_set(lp, mode) < 0) {
      event_logf(LOG_WARNING, LOGMOD_VLAN, "%s",
                 "Aplicar Filtro de Entrada na VLAN : wss_vlanmgr_ingress_filter_set falhou");
      // The ports before it already changed.
      return refuse_saving(call, req, kIngressTitle, "wss_vlanmgr_ingress_filter_set falhou", "ingressfilter");
    }
  }
  if (int rv = save_items(call, req, kIngressTitle, {"ingressfilter"}); rv != 0) return rv;
  event_logf(LOG_INFO, LOGMOD_VLAN, "Aplicar Filtro de Entrada na VLAN.");
  return 0;
}

int ssphandler_new_default_vid_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t vid = 0;
  if (!web_vlan_form_is(call, {"vlanid"}) || !web_form_u32(web_form_value(call, 0), 4094, &vid)) {
    return refuse(call, req, kDefaultTitle, kDefaultFailed);
  }
  if (vid == 0) return 0;  // the blank first option
  if (wss_vlanmgr_exists(vid) == 0 || bcmx_vlan_default_set(static_cast<bcm_vlan_t>(vid)) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "Alterar VLAN ID Padrao : Nao foi possivel definir  VLAN ID padrao!");
    return refuse(call, req, kDefaultTitle, kDefaultFailed);
  }
  if (int rv = save_items(call, req, kDefaultTitle, {"vlan"}); rv != 0) return rv;
  event_logf(LOG_INFO, LOGMOD_VLAN, "%s = %d", "Alterar VLAN ID de Gerenciamento: VID Padrao", static_cast<int>(vid));
  return 0;
}

// ---- tags ---------------------------------------------------------------------------------

void sspvar_portsetting_tag(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  const uint32_t n = web_vlan_ports();
  const uint32_t i = params->p[0];
  uint32_t uport = 0;
  if (params->p[2] == 27) uport = i + 1;
  else if (params->p[2] == 30) uport = i + (n - n / 2) + 1;
  int32_t lp = 0;
  if (uport == 0 || !port_lport(uport, &lp)) return;
  uint32_t on = 0;
  switch (params->p[1]) {
    case 26:
      if (wss_vlanmgr_drop_non1q_get(lp, &on) != 0) {
        event_logf(LOG_WARNING, LOGMOD_VLAN, "obter Descartar Nao-1Q :  wss_vlanmgr_drop_non1q_get falhou");
      } else if (on != 0) {
        ssp_tag_string(result, "checked");
      }
      break;
    case 28:
      if (wss_vlanmgr_protected_port_get(lp, &on) != 0) {
        event_logf(LOG_WARNING, LOGMOD_VLAN, "obter porta protegida :  wss_vlanmgr_protected_port_get falhou");
      } else if (on != 0) {
        ssp_tag_string(result, "checked");
      }
      break;
    case 29:
      ssp_tag_int(result, static_cast<int32_t>(wss_portmgr_pvid_get(uport - 1)));
      break;
    default:
      break;
  }
}

void sspvar_ingressfilter_tag(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] != 33) return;
  int32_t lp = 0;
  uint32_t mode = 0;
  if (!port_lport(1, &lp) || wss_vlanmgr_ingress_filter_get(lp, &mode) != 0) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "obter Filtro de Entrada na VLAN : wss_vlanmgr_ingress_filter_get falhou");
    return;
  }
  if (mode == params->p[1]) ssp_tag_string(result, "checked");
}
