// The RSTP pages: switching RSTP on and off with the bridge times, the ports
// that take part, the settings of a range of ports and the status tables.
// The RSTP engine keeps every setting; a form is checked whole before the
// engine is called, and "rstpconf" is saved only when the engine took a
// change.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "stp/rstp_intf.h"
#include "stp/rstp_main.h"
#include "stp/rstp_types.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_rstpset_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rstpjoin_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rstppset_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rstpport_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_rstp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_rstp_bridge_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_rstpport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_rstpport_tag_to(const SspTagParams* params, uint32_t index, WebRequest* req);

namespace {

// Member bitmaps of up to 256 ports.
using MemberMap = std::array<uint8_t, 32>;

bool rstp_on() { return FE_Rstp_IsEnabled() == 1; }
uint32_t user_ports() { return static_cast<uint32_t>(board_info().uport_count); }
uint32_t rstp_ports() {
  const uint32_t n = FE_Rstp_GetNumPorts();
  return n < 256 ? n : 255;
}

bool named(const SspHandlerCall* call, uint32_t i, const char* name) {
  return i < call->count && std::strcmp(call->vars[i].name, name) == 0;
}

// Saves the item after a change: 0, or the error page when the NVRAM did
// not take it (the change stays in force until a restart).
int save(SspHandlerCall* call, WebRequest* req) {
  if (config_save_item("rstpconf") == 1) return 0;
  return web_error_page(call, req, "RSTP", kWebNotSaved, kWebRetryText, kWebRetryAction);
}

// The port of the port-properties page (1 when none was stored).
uint32_t stored_port(WebRequest* req) {
  const auto* p = static_cast<const uint32_t*>(
      ssp_private_get(req, reinterpret_cast<uintptr_t>(&ssphandler_rstpport_cgi)));
  return p != nullptr ? *p : 1;
}

uint32_t field(uint32_t port, uint32_t f) { return rstp_port_info(static_cast<uint16_t>(port), f); }

// "Sim" / "Não".
const char* yes_no(bool v) { return v ? "Sim" : "N\xe3o"; }

// The label of a user port: "%02d", "G1" or "G2" for the last two.
void port_label(WebRequest* req, SspTagResult* result, uint32_t port) {
  const uint32_t n = user_ports();
  if (port == 0 || port > n) return;
  if (port + 1 < n) {
    ssp_tag_printf(req, result, "%02u", port);
  } else {
    ssp_tag_string(result, port == n ? "G2" : "G1");
  }
}

}  // namespace

// ---- CGI handlers ---------------------------------------------------------------

int ssphandler_rstpset_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  bool changed = false;
  if (call->count == 0) {
    if (rstp_on() && FE_Rstp_Disable() == 0) return save(call, req);
    return 0;
  }
  if (call->count != 4 || !named(call, 0, "rstpen") || !named(call, 1, "rpri") || !named(call, 2, "mage") ||
      !named(call, 3, "fdelay")) {
    return 0;
  }
  // The standard's ranges, and the relation of max age and forward delay:
  // a form outside them changes nothing (not even the switch).
  uint32_t pri = 0;
  uint32_t max_age = 0;
  uint32_t delay = 0;
  if (!web_form_u32(call->vars[1].value, 61440, &pri) || pri % 4096 != 0) return 0;
  if (!web_form_u32(call->vars[2].value, 40, &max_age) || max_age < 6) return 0;
  if (!web_form_u32(call->vars[3].value, 30, &delay) || delay < 4) return 0;
  if (max_age > 2 * (delay - 1)) return 0;
  if (!rstp_on()) {
    const int rc = FE_Rstp_Enable(user_ports());
    if (rc == static_cast<int>(kRstpErrModeBusy)) {
      return web_error_page(call, req, "Erro ao ativar RSTP", "MSTP J\xc1 EST\xc1 ATIVADO!", " Retornar ",
                            "document.location='rstp.htm';");
    }
    if (rc != 0) return 0;
    changed = true;
  }
  uint16_t current = 0;
  if (FE_Rstp_GetBridgePriority(&current) == 0 && current != pri && FE_Rstp_SetBridgePriority(pri) == 0) {
    changed = true;
  }
  // Max age and forward delay are checked together by the engine: the one
  // that makes room for the other goes first.
  uint16_t cur_age = 0;
  uint16_t cur_delay = 0;
  FE_Rstp_GetMaxAge(&cur_age);
  FE_Rstp_GetForwardDelay(&cur_delay);
  const bool delay_first = delay > cur_delay;
  for (int step = 0; step < 2; ++step) {
    if ((step == 0) == delay_first) {
      if (cur_delay != delay && FE_Rstp_SetForwardDelay(delay) == 0) changed = true;
    } else {
      if (cur_age != max_age && FE_Rstp_SetMaxAge(max_age) == 0) changed = true;
    }
  }
  return changed ? save(call, req) : 0;
}

int ssphandler_rstpjoin_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const uint32_t n = rstp_ports();
  if (!rstp_on() || call->count != 1 || !named(call, 0, "values")) return 0;
  const char* text = call->vars[0].value;
  if (std::strlen(text) != n) return 0;
  MemberMap want{};
  for (uint32_t i = 0; i < n; ++i) {
    if (text[i] == '1') {
      want[i / 8] = static_cast<uint8_t>(want[i / 8] | (1u << (i % 8)));
    } else if (text[i] != '0') {
      return 0;
    }
  }
  MemberMap now{};
  FE_Rstp_GetMemberPorts(now.data());
  if (std::memcmp(want.data(), now.data(), (n + 7) / 8) == 0) return 0;
  MemberMap inverted{};
  for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = static_cast<uint8_t>(~want[i]);
  const int added = FE_Rstp_SetMemberPorts(want.data(), 1);
  const int removed = FE_Rstp_SetMemberPorts(inverted.data(), 0);
  return added == 0 || removed == 0 ? save(call, req) : 0;
}

int ssphandler_rstppset_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (!rstp_on() || call->count != 7) return 0;
  const bool auto_cost = named(call, 2, "atcost");
  if (!named(call, 0, "port") || !named(call, 1, "port2") || !(auto_cost || named(call, 2, "cost")) ||
      !named(call, 3, "pri") || !named(call, 4, "edge") || !named(call, 5, "rtgd") || !named(call, 6, "p2p")) {
    return 0;
  }
  const uint32_t n = rstp_ports();
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t cost = 0;
  uint32_t pri = 0;
  uint32_t edge = 0;
  uint32_t guard = 0;
  uint32_t p2p = 0;
  if (!web_form_u32(call->vars[0].value, n, &from) || from == 0) return 0;
  if (!web_form_u32(call->vars[1].value, n, &to) || to < from) return 0;
  if (!auto_cost && (!web_form_u32(call->vars[2].value, 200000000, &cost) || cost == 0)) return 0;
  if (!web_form_u32(call->vars[3].value, 240, &pri) || pri % 16 != 0) return 0;
  if (!web_form_u32(call->vars[4].value, 1, &edge)) return 0;
  if (!web_form_u32(call->vars[5].value, 1, &guard)) return 0;
  if (!web_form_u32(call->vars[6].value, 2, &p2p)) return 0;
  bool changed = false;
  for (uint32_t p = from; p <= to; ++p) {
    uint32_t member = 0;
    if (FE_Rstp_GetPortMember(static_cast<uint8_t>(p), &member) != 0 || member != 1) continue;
    const auto port = static_cast<uint16_t>(p);
    if (field(p, 7) != cost && FE_Rstp_SetPortPathCost(port, cost) == 0) changed = true;
    if (field(p, 6) != pri && FE_Rstp_SetPortPriority(port, pri) == 0) changed = true;
    if (field(p, 9) != edge && FE_Rstp_SetPortAdminEdge(port, edge) == 0) changed = true;
    if (field(p, 10) != guard && FE_Rstp_SetPortRootGuard(port, guard) == 0) changed = true;
    if (guard == 1) FE_Rstp_RegRxHandler();
    if (field(p, 8) != p2p && FE_Rstp_SetPortAdminP2P(port, p2p) == 0) changed = true;
  }
  return changed ? save(call, req) : 0;
}

int ssphandler_rstpport_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t port = 1;
  if (call->count == 1 && (!web_form_u32(call->vars[0].value, user_ports(), &port) || port == 0)) port = 1;
  const auto key = reinterpret_cast<uintptr_t>(&ssphandler_rstpport_cgi);
  auto* slot = static_cast<uint32_t*>(ssp_private_get(req, key));
  if (slot == nullptr) slot = static_cast<uint32_t*>(ssp_private_alloc(req, key, sizeof(uint32_t)));
  if (slot != nullptr) *slot = port;
  return 0;
}

// ---- tags -----------------------------------------------------------------------

void sspvar_rstp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t code = params->p[0];
  const uint32_t port = static_cast<uint32_t>(params->p[1]) + 1;
  const bool on = rstp_on();
  if (code >= 3 && code <= 9) {
    if (!on || !rstp_port_member(port)) {
      ssp_tag_string(result, "-");
      return;
    }
  }
  switch (code) {
    case 0: {
      if (!on) break;
      const uint32_t n = rstp_ports();
      char text[260];
      for (uint32_t p = 1; p <= n; ++p) text[p - 1] = rstp_port_member(p) ? '1' : '0';
      text[n] = '\0';
      ssp_tag_printf(req, result, "%s", text);
      break;
    }
    case 1:
      if (on && rstp_port_member(port)) ssp_tag_string(result, "checked");
      break;
    case 2:
      ssp_tag_string(result, "Sim");
      break;
    case 3:
      ssp_tag_int(result, static_cast<int32_t>(field(port, 1)));
      break;
    case 4:
      ssp_tag_int(result, static_cast<int32_t>(field(port, 6)));
      break;
    case 5:
      ssp_tag_string(result, yes_no(field(port, 3) != 0));
      break;
    case 6:
      ssp_tag_string(result, yes_no(field(port, 4) != 0));
      break;
    case 7:
      ssp_tag_string(result, yes_no(field(port, 2) != 0));
      break;
    case 8:
    case 9: {
      char text[32] = {};
      if (FE_Rstp_GetPortInfo(static_cast<uint16_t>(port), text, code == 8 ? 0 : 5, sizeof text) == 0) {
        text[sizeof text - 1] = '\0';
        ssp_tag_printf(req, result, "%s", text);
      }
      break;
    }
    case 10:
      if (on) ssp_tag_string(result, "checked");
      break;
    case 11: {
      char text[40] = {};
      uint32_t pri = 32768;
      if (on && FE_Rstp_GetRootIdText(text, sizeof text) == 0) {
        text[sizeof text - 1] = '\0';
        uint32_t v = 0;
        size_t k = 0;
        while (text[k] == ' ') ++k;
        const size_t first = k;
        while (text[k] >= '0' && text[k] <= '9' && v < 100000) v = v * 10 + static_cast<uint32_t>(text[k++] - '0');
        if (k > first) pri = v;
      }
      ssp_tag_int(result, static_cast<int32_t>(pri));
      break;
    }
    case 12:
    case 13: {
      uint16_t v = code == 12 ? 20 : 15;
      if (on) (code == 12 ? FE_Rstp_GetRootMaxAge(&v) : FE_Rstp_GetRootForwardDelay(&v));
      ssp_tag_int(result, v);
      break;
    }
    case 14: {
      char text[40] = {};
      if (on && FE_Rstp_GetRootIdText(text, sizeof text) == 0) {
        text[sizeof text - 1] = '\0';
        ssp_tag_printf(req, result, "%s", text);
      } else {
        ssp_tag_string(result, "------------");
      }
      break;
    }
    default:
      break;
  }
}

void sspvar_rstp_bridge_tag(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  const bool on = rstp_on();
  uint16_t v = 0;
  switch (params->p[0]) {
    case 11:
      v = 32768;
      if (on) FE_Rstp_GetBridgePriority(&v);
      break;
    case 12:
      v = 20;
      if (on) FE_Rstp_GetMaxAge(&v);
      break;
    case 13:
      v = 15;
      if (on) FE_Rstp_GetForwardDelay(&v);
      break;
    default:
      break;
  }
  ssp_tag_int(result, v);
}

void sspvar_rstpport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t q = stored_port(req);
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(field(q, 9)));
      break;
    case 1:
      ssp_tag_int(result, static_cast<int32_t>(field(q, 8)));
      break;
    case 2:
      ssp_tag_int(result, static_cast<int32_t>(field(q, 10)));
      break;
    case 3:
      ssp_tag_int(result, static_cast<int32_t>(q));
      break;
    case 4:
    case 5: {
      const uint32_t p = static_cast<uint32_t>(params->p[1]) + q;
      if (p > user_ports()) break;
      if (params->p[0] == 4) {
        ssp_tag_int(result, static_cast<int32_t>(p));
      } else {
        port_label(req, result, p);
      }
      break;
    }
    case 6:
      ssp_tag_int(result, static_cast<int32_t>(field(q, 7)));
      break;
    case 7:
      if (field(q, 7) == 0) ssp_tag_string(result, "checked");
      break;
    case 8:
      ssp_tag_int(result, static_cast<int32_t>(field(q, 6)));
      break;
    default:
      break;
  }
}

// The "to" choices of the port-properties page: the stored port and up.
int ssploop_rstpport_tag_to(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  return index + stored_port(req) <= user_ports() ? 1 : 0;
}
