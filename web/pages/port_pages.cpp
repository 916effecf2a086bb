// The port list, the settings pages of one port and the front panel: the
// state code of a port, the panel's tags and its polled data, the status
// columns of the port list and the two settings forms. Settings go through
// the port settings manager; the forms are checked whole before anything
// is applied.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "lacp/lam_config.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/port/port_settings.h"
#include "platform/kit/bcm_port.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"
#include "web/server/web_auth.h"

int ssphandler_setport_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_panel_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_portset_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_fiberportset_cgi(SspHandlerCall* call, WebRequest* req);
uint32_t web_port_state_code(uint32_t uport, bool with_link);
void sspvar_panel_tag_states(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_panel_tag_combo(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_panel_tag_size(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_panel_tag_width(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_panel_tag_height(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_panel_tag_picture(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_portconf_tag_status(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_setport_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_setport_g1_g2_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

constexpr const char* kTitle = "Configurar porta";
constexpr const char* kOrigin = "Definir Porta";


bool lport_of(uint32_t uport, uint32_t* lp) {
  return uport >= 1 && uport <= web_port_count() && uport_to_ulpm(static_cast<int32_t>(uport), lp) == 0;
}

bool is_combo(uint32_t uport) {
  return uport >= 1 && uport <= web_port_count() && port_settings_is_combo(static_cast<int32_t>(uport));
}

bool any_combo() {
  static const bool kAny = [] {
    for (uint32_t p = 1; p <= web_port_count(); ++p) {
      if (is_combo(p)) return true;
    }
    return false;
  }();
  return kAny;
}

// The panel mark: set for a browser without a valid session.
uintptr_t panel_mark_key() { return ssp_key(&sspvar_panel_tag_states); }
bool panel_marked(WebRequest* req) { return ssp_private_get(req, panel_mark_key()) != nullptr; }

// The state code the panel shows for a port, read once per request (the
// panel draws each port several times: jack, LEDs, the script's array).
uint32_t shown_state_code(WebRequest* req, uint32_t uport) {
  const bool with_link = !panel_marked(req);
  uint32_t scratch = 0;
  const uint32_t* code = web_port_fact(req, ssp_key(&sspvar_panel_tag_picture), uport, &scratch,
                                       [with_link](uint32_t p, uint32_t* out) {
                                         *out = web_port_state_code(p, with_link);
                                         return true;
                                       });
  return code != nullptr ? *code : web_port_state_code(uport, with_link);
}

// What the port list shows of a port, read once per request (into *scratch
// when the request has no room for it); null for a port that is not 1..N.
const port_listing* listed(WebRequest* req, uint32_t uport, port_listing* scratch) {
  return web_port_fact(req, ssp_key(&sspvar_portconf_tag_status), uport, scratch, [](uint32_t p, port_listing* out) {
    *out = port_listing{};
    port_settings_listing_get(static_cast<int32_t>(p), out);
    return true;
  });
}

// The port chosen by setport.cgi. Without one (the Gigabit page opened on
// its own: a bookmark, a reload) the page shows the first Gigabit port, so
// that every tag prints a value.
uint32_t chosen_port(WebRequest* req) {
  const auto* p = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(&ssphandler_setport_cgi)));
  return p != nullptr ? *p : web_port_count() - 1;
}

// "0" or "1" only.
bool parse_flag(const char* text, int* out) {
  uint32_t v = 0;
  if (!web_form_u32(text, 1, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

struct SpeedCode {
  int speed;
  int duplex;
};
// The one-character speed codes "1".."5"; false for any other text.
bool speed_code(const char* text, SpeedCode* out) {
  static constexpr SpeedCode kCodes[] = {{10, 0}, {10, 1}, {100, 0}, {100, 1}, {1000, 1}};
  uint32_t v = 0;
  if (!web_form_u32(text, 5, &v) || v == 0) return false;
  *out = kCodes[v - 1];
  return true;
}

// "<b>%dMbps Full</b>" or "... Half", the usual speeds without a format.
const char* speed_text(WebRequest* req, int speed, bool full) {
  switch (speed) {
    case 10: return full ? "<b>10Mbps Full</b>" : "<b>10Mbps Half</b>";
    case 100: return full ? "<b>100Mbps Full</b>" : "<b>100Mbps Half</b>";
    case 1000: return full ? "<b>1000Mbps Full</b>" : "<b>1000Mbps Half</b>";
    default: break;
  }
  SspTagResult formatted;
  ssp_tag_printf(req, &formatted, full ? "<b>%dMbps Full</b>" : "<b>%dMbps Half</b>", speed);
  return formatted.str;
}

int speed_to_code(int speed, int duplex) {
  if (speed == 10) return duplex == 1 ? 2 : 1;
  if (speed == 100) return duplex == 1 ? 4 : 3;
  if (speed == 1000) return 5;
  return 1;
}

void port_name(WebRequest* req, SspTagResult* result, uint32_t uport, uint32_t format) {
  const uint32_t n = web_port_count();
  if (format == 25) {
    ssp_tag_int(result, static_cast<int32_t>(uport));
  } else if (uport < 10) {
    ssp_tag_printf(req, result, "0%u", uport);
  } else if (n > 1 && uport == n - 1) {
    ssp_tag_string(result, "G1");
  } else if (n > 0 && uport == n) {
    ssp_tag_string(result, "G2");
  } else {
    ssp_tag_printf(req, result, "%u", uport);
  }
}

int refuse(SspHandlerCall* call, WebRequest* req, const char* message) {
  return web_error_page(call, req, kTitle, message, kWebRetryText, kWebRetryAction);
}

int save_portconf(SspHandlerCall* call, WebRequest* req, const char* message) {
  if (config_save_item("portconf") != 1) {
    event_logf(LOG_ERROR, LOGMOD_PORT, "Definir Porta: Salvar para nvram falhou.\n");
    return refuse(call, req, message);
  }
  return 0;
}

bool lacp_runs(uint32_t uport) { return FE_LamGetPortInfo(static_cast<int32_t>(uport) - 1, nullptr) == 0; }

// Per request: which trunks have a member running LACP.
struct TrunkLacp {
  bool has[64];
};
const TrunkLacp* trunk_lacp(WebRequest* req) {
  const uintptr_t key = ssp_key(&sspvar_setport_tag_ssi, 1);
  if (auto* t = static_cast<const TrunkLacp*>(ssp_private_get(req, key))) return t;
  auto* t = static_cast<TrunkLacp*>(ssp_private_alloc(req, key, sizeof(TrunkLacp)));
  if (t == nullptr) return nullptr;
  *t = TrunkLacp{};
  for (uint32_t p = 1; p <= web_port_count(); ++p) {
    const int32_t tr = trunkmgr_trunk_of_port(static_cast<int32_t>(p));
    if (tr >= 0 && tr < 64 && lacp_runs(p)) t->has[tr] = true;
  }
  return t;
}

// The LAG column: the static trunk's number, or the LACP admin key.
void lag_column(WebRequest* req, SspTagResult* result, uint32_t uport) {
  const int32_t tr = trunkmgr_trunk_of_port(static_cast<int32_t>(uport));
  const bool lacp = lacp_runs(uport);
  const TrunkLacp* t = tr >= 0 ? trunk_lacp(req) : nullptr;
  const bool trunk_lacp_members = t != nullptr && tr < 64 && t->has[tr];
  if (tr >= 0 && !trunk_lacp_members) {
    ssp_tag_printf(req, result, tr == 0 ? "0%d" : "%d", static_cast<int>(tr + 1));
    return;
  }
  if (lacp) {
    uint16_t key = 0;
    if (FE_LamGetPortAdminKey(static_cast<int32_t>(uport) - 1, &key) == 0 && key < 9) {
      ssp_tag_printf(req, result, "0%u", static_cast<unsigned>(key));
      return;
    }
  }
  ssp_tag_string(result, "--");
}

constexpr const char* kNoPort =
    "Transfer\xeancia de n\xfamero da porta do usu\xe1rio para n\xfamero de porta l\xf3gica falhou";
constexpr const char* kBadCount = "cxt->count possui um valor incorreto";

}  // namespace

// ---- the state code and the panel ------------------------------------------------

uint32_t web_port_state_code(uint32_t uport, bool with_link) {
  uint32_t lp = 0;
  if (!lport_of(uport, &lp)) return 0x10;
  const bool combo = is_combo(uport);
  uint32_t code = combo ? 0x80 : 0;
  if (!combo && !with_link) return code;
  // One read of the port gives every bit.
  bcm_port_info_t info;
  info.action_mask = BCM_PORT_ATTR_MEDIUM_MASK;
  if (with_link) {
    info.action_mask |= BCM_PORT_ATTR_ENABLE_MASK | BCM_PORT_ATTR_LINKSTAT_MASK | BCM_PORT_ATTR_SPEED_MASK |
                        BCM_PORT_ATTR_DUPLEX_MASK;
  }
  if (bcmx_port_selective_get(lp, &info) != BCM_E_NONE) return with_link ? code | 0x10 : code;
  if (combo && info.medium == BCM_PORT_MEDIUM_FIBER) code |= 0x40;
  if (!with_link) return code;
  if (info.enable == 0) return code | 0x10;
  if (info.linkstatus != BCM_PORT_LINK_STATUS_UP) return code;
  code |= 0x01;
  if (info.speed >= 11) code |= 0x04;
  if (combo && info.speed >= 101) code |= 0x08;
  if (info.duplex == 1) code |= 0x02;
  return code;
}

void sspvar_panel_tag_states(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  // "0x%x" for each port, comma-separated, without the cost of a format:
  // the panel is the page most often reloaded.
  char* out = req->tag_buffer;
  char* const end = out + kSspTagBufferSize - 1;
  char* at = out;
  for (uint32_t p = 1; p <= web_port_count(); ++p) {
    char item[16];
    char* i = item;
    if (p > 1) *i++ = ',';
    *i++ = '0';
    *i++ = 'x';
    i = std::to_chars(i, item + sizeof item, shown_state_code(req, p), 16).ptr;
    const auto n = static_cast<size_t>(i - item);
    if (n > static_cast<size_t>(end - at)) break;
    std::memcpy(at, item, n);
    at += n;
  }
  *at = '\0';
  ssp_tag_string(result, out);
}

int ssploop_panel_tag_combo(const SspTagParams*, uint32_t index, WebRequest*) {
  return index == 0 && any_combo() ? 1 : 0;
}

void sspvar_panel_tag_size(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[1] == 1 && !is_combo(params->p[0] + 1u)) {
    ssp_tag_string(result, "width=0 height=0");
  } else {
    ssp_tag_string(result, web_port_count() < 27 ? "width=20 height=16" : "width=10 height=10");
  }
}

void sspvar_panel_tag_width(const SspTagParams*, SspTagResult* result, WebRequest*) {
  ssp_tag_int(result, web_port_count() < 27 ? 20 : 10);
}

void sspvar_panel_tag_height(const SspTagParams*, SspTagResult* result, WebRequest*) {
  ssp_tag_int(result, web_port_count() < 27 ? 16 : 10);
}

void sspvar_panel_tag_picture(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t n = web_port_count();
  const uint32_t i = params->p[0];
  const uint32_t kind = params->p[1];
  const uint32_t row = params->p[2];
  uint32_t port = i + 1;
  if (row == 31) port = i + n - n / 2;
  else if (row == 32 || row == 33) port = n - 1;
  else if (row == 34 || row == 35) port = n;
  if (kind == 26 && !is_combo(i + 1)) return;
  const uint32_t code = shown_state_code(req, port);
  const bool up = (code & 0x01) != 0;
  const bool fibre_up = (code & 0x41) == 0x41;
  switch (kind) {
    case 30:
      if (row == 31 || row == 32 || row == 34) {
        ssp_tag_string(result, (code & 0x10) != 0 ? "sw_down_err.gif"
                               : fibre_up         ? "sw_down_jack.gif"
                               : up               ? "sw_down_link.gif"
                                                  : "sw_down_jack.gif");
      } else if (row == 33 || row == 35) {
        ssp_tag_string(result, fibre_up ? "sw_sfpup_linkup.gif" : "sw_sfpup_nolink.gif");
      } else {
        ssp_tag_string(result, (code & 0x10) != 0 ? "sw_up_err.gif" : up ? "sw_up_link.gif" : "sw_up_jack.gif");
      }
      break;
    case 28:
    case 27:
    case 26: {
      const uint32_t bit = kind == 28 ? 0x02 : kind == 27 ? 0x04 : 0x08;
      if ((code & bit) != 0) ssp_tag_string(result, "sw_up_link.gif");
      break;
    }
    default:
      break;
  }
}

int ssphandler_panel_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op == SSP_OP_COOKIE) {
    if (web_session_check(req, call->name, call->value) == 0) {
      call->flags |= SSP_F_PANEL_SESSION;
      return 1;
    }
    return 0;
  }
  if (call->op == SSP_OP_STATUS && (req->flags & SSP_F_PANEL_SESSION) == 0) {
    ssp_private_alloc(req, panel_mark_key(), 1);
  }
  return 0;
}

// ---- the port list -----------------------------------------------------------------

void sspvar_portconf_tag_status(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t row = params->p[2];
  if (row != 20 && row != 22 && row != 29 && row != 31 && row != 32 && row != 34 && row != 0) return;
  const uint32_t uport = web_port_layout_port(row, params->p[0]);
  port_listing scratch;
  const port_listing* listing = listed(req, uport, &scratch);
  if (listing == nullptr) return;
  const port_listing& shown = *listing;
  const port_status& st = shown.st;
  const bool up = st.link_rc == BCM_E_NONE && st.link == 1;
  switch (params->p[1]) {
    case 19:
      if (st.link_rc != BCM_E_NONE) {
        event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%u %s\n", "Obter Porta", uport, "O Status do Link falhou");
      }
      ssp_tag_string(result, up ? "<b>Ativa</b>" : "<b><FONT COLOR=\"#01132b\">Inativa</b>");
      break;
    case 14:
      ssp_tag_string(result, shown.an == 1 ? "<b>Ativada</b>" : "<b>Desativada</b>");
      break;
    case 18:
      if (!up) {
        ssp_tag_string(result, "<b>--</b>");
      } else {
        if (st.speed_rc != BCM_E_NONE) {
          event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%u %s\n", "Obter Porta", uport, "Velocidade Falhou");
        }
        if (st.duplex_rc != BCM_E_NONE) {
          event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%u %s\n", "Obter Porta", uport, "Duplex Falhou.");
        }
        ssp_tag_string(result, speed_text(req, st.speed, st.duplex == 1));
      }
      break;
    case 13:
      if (!up) {
        ssp_tag_string(result, "<b>--</b>");
      } else {
        bool on = false;
        port_settings_pause_refresh(static_cast<int32_t>(uport), &on);
        ssp_tag_string(result, on ? "<b>Ativado</b>" : "<b>Desativado</b>");
      }
      break;
    default:
      break;
  }
}

int ssphandler_setport_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t uport = 0;
  if (call->count < 1 || !web_form_u32(call->vars[0].value, web_port_count(), &uport) || uport == 0) {
    return refuse(call, req, kNoPort);
  }
  auto* slot = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(&ssphandler_setport_cgi), sizeof(uint32_t)));
  if (slot == nullptr) return refuse(call, req, kNoPort);
  *slot = uport;
  if (uport + 1 >= web_port_count()) return web_page_answer(call, req, "/setport_g1_g2.htm");
  return 0;
}

// ---- the settings pages --------------------------------------------------------------

void sspvar_setport_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t uport = chosen_port(req);
  uint32_t lp = 0;
  if (!lport_of(uport, &lp)) return;
  const auto p = static_cast<int32_t>(uport);
  switch (params->p[0]) {
    case 9:
      ssp_tag_int(result, is_combo(uport) ? 1 : 0);
      break;
    case 10: {
      int en = 0;
      port_settings_admin_get(p, &en);
      ssp_tag_int(result, en == 1 ? 1 : 0);
      break;
    }
    case 11:
    case 14: {
      int an = 0;
      if (params->p[0] == 14 && !is_combo(uport)) bcmx_port_autoneg_get(lp, &an);
      else port_settings_autoneg_get(p, &an);
      ssp_tag_int(result, an == 1 ? 1 : 0);
      break;
    }
    case 12:
    case 18: {
      int speed = 0;
      int duplex = 0;
      port_settings_forced_get(p, &speed, &duplex);
      ssp_tag_int(result, speed_to_code(speed, duplex));
      break;
    }
    case 13:
      ssp_tag_int(result, port_flowctrl_get(uport - 1) == 1 ? 1 : 0);
      break;
    case 15:
      port_name(req, result, uport, params->p[1]);
      break;
    case 16:
      lag_column(req, result, uport);
      break;
    case 17: {
      int prio = 0;
      bcmx_port_untagged_priority_get(lp, &prio);
      ssp_tag_int(result, prio);
      break;
    }
    default:
      break;
  }
}

void sspvar_setport_g1_g2_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t uport = chosen_port(req);
  uint32_t lp = 0;
  if (!lport_of(uport, &lp)) return;
  switch (params->p[0]) {
    case 7: {
      int speed = 0;
      port_settings_fibre_get(static_cast<int32_t>(uport), &speed);
      ssp_tag_int(result, speed == 1000 ? 1 : 0);
      break;
    }
    case 8: {
      port_status st;
      port_settings_status_get(static_cast<int32_t>(uport), &st);
      int medium = 0;
      bcmx_port_medium_get(lp, &medium);
      ssp_tag_int(result, st.link != 1 ? 2 : medium == BCM_PORT_MEDIUM_FIBER ? 0 : 1);
      break;
    }
    case 15:
    case 17:
      sspvar_setport_tag_ssi(params, result, req);
      break;
    default:
      break;
  }
}

// port, admin, autonego, speed, flow_ctrl
int ssphandler_portset_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 5) {
    event_logf(LOG_ERROR, LOGMOD_PORT, "Definir Porta: cxt -> count tem um valor incorreto.\n");
    return refuse(call, req, kBadCount);
  }
  uint32_t uport = 0;
  uint32_t lp = 0;
  if (!web_form_u32(call->vars[0].value, web_port_count(), &uport) || !lport_of(uport, &lp) || is_combo(uport)) {
    event_logf(LOG_ERROR, LOGMOD_PORT,
               "Definir Porta: Transferencia de numero da porta do usuario para  numero de porta logica falhou.\n");
    return refuse(call, req, kNoPort);
  }
  int admin = 0;
  int an = 0;
  int fc = 0;
  SpeedCode sc{};
  if (!parse_flag(call->vars[1].value, &admin)) return refuse(call, req, "Falha ao ativar porta");
  if (!parse_flag(call->vars[2].value, &an)) return refuse(call, req, "Falha ao configurar auto-negocia\xe7\xe3o");
  if (!speed_code(call->vars[3].value, &sc) || sc.speed == 1000) {
    return refuse(call, req, "Falha ao configurar Velocidade");
  }
  if (!parse_flag(call->vars[4].value, &fc)) return refuse(call, req, "Falha ao configurar pausa");

  const auto p = static_cast<int32_t>(uport);
  if (port_settings_admin_set(p, admin, false) != 0) {
    port_settings_log_error(kOrigin, p, "Ativar Porta falhou.\n");
    return refuse(call, req, "Falha ao ativar porta");
  }
  event_logf(LOG_INFO, LOGMOD_PORT, "%s #%d %s\n", kOrigin, static_cast<int>(p), admin == 1 ? "Ativado" : "Desativado");
  if (port_settings_autoneg_set(p, an, true, kOrigin) != 0) {
    return refuse(call, req, "Falha ao configurar auto-negocia\xe7\xe3o");
  }
  if (port_settings_speed_set(p, sc.speed, sc.duplex, kOrigin, 0, nullptr) != 0) {
    return refuse(call, req, "Falha ao configurar Velocidade");
  }
  if (port_settings_flow_set(p, fc, kOrigin) != 0) return refuse(call, req, "Falha ao configurar pausa");
  return save_portconf(call, req, "Falha ao salvar para a nvram");
}

// port, admin, c_autonego, c_speed, flow_ctrl, speed (fibre: 1 = 1000)
int ssphandler_fiberportset_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 6) {
    event_logf(LOG_ERROR, LOGMOD_PORT, "Definir Porta: cxt -> count tem um valor incorreto.\n");
    return refuse(call, req, kBadCount);
  }
  uint32_t uport = 0;
  uint32_t lp = 0;
  if (!web_form_u32(call->vars[0].value, web_port_count(), &uport) || !lport_of(uport, &lp) || !is_combo(uport)) {
    event_logf(LOG_ERROR, LOGMOD_PORT,
               "Definir Porta: Transferencia de numero da porta do usuario para  numero de porta logica falhou.\n");
    return refuse(call, req, kNoPort);
  }
  int admin = 0;
  int an = 0;
  int fc = 0;
  int fibre = 0;
  SpeedCode sc{};
  if (!parse_flag(call->vars[1].value, &admin)) return refuse(call, req, "Falha ao ativar porta");
  if (!parse_flag(call->vars[2].value, &an)) return refuse(call, req, "Falha ao configurar auto-negocia\xe7\xe3o");
  if (!speed_code(call->vars[3].value, &sc)) return refuse(call, req, "Falha ao configurar Velocidade");
  if (!parse_flag(call->vars[4].value, &fc)) return refuse(call, req, "Falha ao configurar pausa");
  if (!parse_flag(call->vars[5].value, &fibre)) return refuse(call, req, "Falha ao configurar Velocidade");

  const auto p = static_cast<int32_t>(uport);
  if (port_settings_admin_set(p, admin, true) != 0) {
    port_settings_log_error(kOrigin, p, "Ativar Porta falhou.\n");
    return refuse(call, req, "Falha ao ativar porta");
  }
  event_logf(LOG_INFO, LOGMOD_PORT, "%s #G%d %s\n", kOrigin, static_cast<int>(p - 24),
             admin == 1 ? "Ativado" : "Desativado");
  if (port_settings_autoneg_set(p, an, true, kOrigin) != 0) {
    return refuse(call, req, "Falha ao configurar auto-negocia\xe7\xe3o");
  }
  if (port_settings_speed_set(p, sc.speed, sc.duplex, kOrigin, 0, nullptr) != 0) {
    return refuse(call, req, "Falha ao configurar Velocidade");
  }
  if (port_settings_flow_set(p, fc, kOrigin) != 0) return refuse(call, req, "Falha ao configurar pausa");
  port_settings_fibre_set(p, fibre == 1 ? 1000 : 100);
  return save_portconf(call, req, "Salvar na nvram falhou");
}
