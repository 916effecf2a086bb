// The LACP and LAG pages: the LACP system priority and the per-port LACP
// table, the LACP settings and state of one port, the port choice of one LAG
// and the status of every LAG and static trunk. The LACP engine keeps every
// setting and state; the trunk manager and the VLAN membership answer the
// questions of the forms. A form is checked whole before the engine is
// called, and "lacp" is saved only after a change the engine took.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "lacp/lam_config.h"
#include "lacp/lam_types.h"
#include "lacp/pal.h"
#include "managers/trunk/trunkmgr.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_lacp_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_lacpport_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_lacp_port_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_lag_lacp_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_setlag_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_lacp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_lacpport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_lag_lacp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_lag_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

constexpr uint32_t kLags = 3;             // LAG keys 1..3
constexpr uint32_t kLagMaxPorts = 4;
constexpr const char* kUnavailable = "Indispon\xedvel";

using PortMap = std::array<uint8_t, 16>;  // bit = port index

uint32_t n_ports() {
  const auto n = static_cast<uint32_t>(board_info().uport_count);
  return n < 128 ? n : 128;
}
// The last two user ports are the Gigabit ports.
bool gigabit(uint32_t p) { return p + 1 >= n_ports(); }

bool runs(uint32_t p) { return p >= 1 && p <= n_ports() && FE_LamGetPortInfo(static_cast<int32_t>(p - 1), nullptr) == 0; }
bool info_of(uint32_t p, LamPortInfo* info) {
  return p >= 1 && p <= n_ports() && FE_LamGetPortInfo(static_cast<int32_t>(p - 1), info) == 0;
}
uint32_t admin_key(uint32_t p) {
  uint16_t k = 0;
  if (FE_LamGetPortAdminKey(static_cast<int32_t>(p - 1), &k) != 0) return 0xffff;
  return k;
}
int32_t trunk_of(uint32_t p) { return trunkmgr_trunk_of_port(static_cast<int32_t>(p)); }

// A trunk with a member that runs LACP.
bool lacp_trunk(int32_t t) {
  if (t < 0) return false;
  UserPortBitmap m{};
  if (upbmp_alloc(&m, static_cast<int32_t>(n_ports())) != 0) return false;
  bool any = false;
  if (trunkmgr_ports_get(t, &m) == 0) {
    for (uint32_t p = 1; p <= n_ports() && !any; ++p) any = upbmp_test(&m, static_cast<int32_t>(p)) == 1 && runs(p);
  }
  upbmp_free(&m);
  return any;
}

// A key that names the LAG a port of that kind can be in.
bool fits(uint32_t p, uint32_t g) { return gigabit(p) ? g == 3 : (g == 1 || g == 2); }

void set_bit(PortMap& m, uint32_t i) { m[i / 8] = static_cast<uint8_t>(m[i / 8] | (1u << (i % 8))); }

bool link_up(uint32_t p) {
  uint32_t up = 0;
  FE_PalGetPortLinkStatus(p - 1, &up);
  return up != 0;
}

bool aggregated(uint32_t p) {
  LamPortInfo info{};
  return info_of(p, &info) && (info.actor_oper_state & 0x30) == 0x30;
}

// "%d", or "G1"/"G2" for the last two ports, into out.
void label(char* out, size_t size, uint32_t p) {
  if (gigabit(p)) {
    std::snprintf(out, size, "G%u", p + 2 - n_ports());
  } else {
    std::snprintf(out, size, "%u", p);
  }
}

bool named(const SspHandlerCall* call, uint32_t i, const char* name) {
  return i < call->count && std::strcmp(call->vars[i].name, name) == 0;
}

// A text of exactly n characters '0' and '1'.
bool port_string(const char* text, uint32_t n) {
  if (std::strlen(text) != n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (text[i] != '0' && text[i] != '1') return false;
  }
  return true;
}

// Saves the item after a change: 0, or the error page when the NVRAM did
// not take it (the store logs the failure).
int save(SspHandlerCall* call, WebRequest* req) {
  if (config_save_item("lacp") == 1) return 0;
  return web_error_page(call, req, "LACP", "N\xe3o \xe9 poss\xedvel salvar na nvram", kWebRetryText, kWebRetryAction);
}

uint32_t stored(WebRequest* req, SspHandler owner, uint32_t absent) {
  const auto* v = static_cast<const uint32_t*>(ssp_private_get(req, reinterpret_cast<uintptr_t>(owner)));
  return v != nullptr ? *v : absent;
}

void store(WebRequest* req, SspHandler owner, uint32_t value) {
  const auto key = reinterpret_cast<uintptr_t>(owner);
  auto* v = static_cast<uint32_t*>(ssp_private_get(req, key));
  if (v == nullptr) v = static_cast<uint32_t*>(ssp_private_alloc(req, key, sizeof(uint32_t)));
  if (v != nullptr) *v = value;
}

uint32_t lacp_port(WebRequest* req) { return stored(req, &ssphandler_lacp_port_htm, 1); }
uint32_t lag_of_form(WebRequest* req) { return stored(req, &ssphandler_lag_lacp_htm, 1); }

// The member memory of the status page's tags 9, 10 and 13 (one page).
struct LagMemory {
  bool printed[3];
};
LagMemory* lag_memory(WebRequest* req) {
  const auto key = reinterpret_cast<uintptr_t>(&sspvar_lag_tag);
  auto* m = static_cast<LagMemory*>(ssp_private_get(req, key));
  if (m == nullptr) {
    m = static_cast<LagMemory*>(ssp_private_alloc(req, key, sizeof(LagMemory)));
    if (m != nullptr) *m = LagMemory{};
  }
  return m;
}

// A port of LACP LAG g on the status page.
bool lag_member(uint32_t p, uint32_t g) { return runs(p) && admin_key(p) == g && fits(p, g); }
// A port of static trunk g (index g - 1) without LACP.
bool static_member(uint32_t p, uint32_t g) { return g >= 1 && trunk_of(p) == static_cast<int32_t>(g - 1) && !runs(p); }

// Speed and duplex of a port, as "<b>%dMbps/Full</b>" with speed x times.
void speed_text(WebRequest* req, SspTagResult* result, uint32_t p, uint32_t times) {
  uint32_t speed = 0;
  uint32_t duplex = 0;
  if (FE_PalGetPortSpeedDuplex(p - 1, &speed, &duplex) != 0) {
    ssp_tag_string(result, "<b>--</b>");
    return;
  }
  ssp_tag_printf(req, result, "<b>%uMbps/%s</b>", speed * times, duplex != 0 ? "Full" : "Half");
}

const char* bit_text(uint8_t state, uint32_t bit) {
  const bool on = (state & (1u << bit)) != 0;
  switch (bit) {
    case 0:
      return on ? "Active" : "Passive";
    case 1:
      return on ? "Short" : "Long";
    case 3:
      return on ? "In Sync" : "Out of Sync";
    default:
      return on ? "True" : "False";
  }
}

int refuse_lag(SspHandlerCall* call, WebRequest* req, const char* message) {
  return web_error_page(call, req, "Definir Grupo LAG", message, kWebRetryText, kWebRetryAction);
}

}  // namespace

// ---- handlers -------------------------------------------------------------------

int ssphandler_lacp_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 3 || !named(call, 0, "ports") || !named(call, 1, "syspri") || !named(call, 2, "psc")) return 0;
  uint32_t pri = 0;
  uint32_t psc = 0;
  if (!port_string(call->vars[0].value, n_ports()) || !web_form_u32(call->vars[1].value, 65535, &pri) ||
      !web_form_u32(call->vars[2].value, 3, &psc) || psc == 0) {
    return 0;
  }
  uint16_t cur = 0;
  if (FE_LamGetSystemPriority(&cur) == 0 && cur == pri) return 0;
  if (FE_LamSetSystemPriority(static_cast<uint16_t>(pri), 0) == 0) return save(call, req);
  return 0;
}

int ssphandler_lacpport_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 3 || !named(call, 0, "key") || !named(call, 1, "pri") || !named(call, 2, "port")) return 0;
  uint32_t port = 0;
  uint32_t key = 0;
  uint32_t pri = 0;
  if (!web_form_u32(call->vars[2].value, n_ports(), &port) || port == 0) return 0;
  // The keys the command line takes: 1 to 3 name the LAGs, 1000 (the
  // factory key) none.
  if (!web_form_u32(call->vars[0].value, 65535, &key)) {
    return web_error_page(call, req, "LACP",
                          "Chave Administrativa inv\xe1lida: de 0 a 65535 "
                          "(1 a 3 para os grupos LAG, 1000 para nenhum).",
                          kWebRetryText, kWebRetryAction);
  }
  if (!web_form_u32(call->vars[1].value, 65535, &pri)) {
    return web_error_page(call, req, "LACP", "Prioridade da Porta inv\xe1lida: de 0 a 65535.", kWebRetryText,
                          kWebRetryAction);
  }
  const uint32_t old_key = admin_key(port);
  const auto i = static_cast<int32_t>(port - 1);
  PortMap map{};
  set_bit(map, port - 1);
  bool changed = false;
  if (key != old_key) {
    if (runs(port)) {
      PortMap off = map;
      FE_LamDisablePorts(off.data());
    }
    if (FE_LamSetPortAdminKey(i, static_cast<uint16_t>(key), 0) == 0) changed = true;
  }
  uint16_t old_pri = 0;
  if (FE_LamGetPortPriority(i, &old_pri) == 0 && old_pri != pri) {
    if (FE_LamSetPortPriority(i, static_cast<uint16_t>(pri), 0) == 0) {
      changed = true;
      if (runs(port)) {
        PortMap off = map;
        PortMap on = map;
        FE_LamRestartPorts(off.data(), on.data());
      }
    }
  }
  if (changed) return save(call, req);
  return 0;
}

int ssphandler_lacp_port_htm(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t port = 1;
  if (call->count < 1 || !web_form_u32(call->vars[0].value, n_ports(), &port) || port == 0) port = 1;
  store(req, &ssphandler_lacp_port_htm, port);
  return 0;
}

int ssphandler_lag_lacp_htm(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t lag = 1;
  if (call->count < 1 || !web_form_u32(call->vars[0].value, 8, &lag) || lag == 0) lag = 1;
  store(req, &ssphandler_lag_lacp_htm, lag);
  return 0;
}

int ssphandler_setlag_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const uint32_t n = n_ports();
  if (call->count != 3 || !named(call, 0, "ports") || !named(call, 1, "admin_key") || !named(call, 2, "enable_port")) {
    return 0;
  }
  const char* ports = call->vars[0].value;
  const char* enable = call->vars[2].value;
  uint32_t g = 0;
  if (!port_string(ports, n) || !port_string(enable, n) || !web_form_u32(call->vars[1].value, kLags, &g) || g == 0) {
    return 0;
  }
  // The whole form is checked before any key changes.
  std::array<bool, 128> rekey{};
  uint32_t in_lag = 0;
  for (uint32_t p = 1; p <= n; ++p) {
    const uint32_t i = p - 1;
    if (enable[i] == '1' && ports[i] != '1') return 0;
    if (ports[i] != '1') continue;
    const bool on = runs(p);
    const uint32_t k = admin_key(p);
    if (on) {
      rekey[i] = k > 3 || (k < 3 && gigabit(p)) || (k == 3 && !gigabit(p));
    } else {
      rekey[i] = k != g;
    }
    const uint32_t final_key = rekey[i] ? g : k;
    if (final_key != g) continue;  // a port of another LAG, left as it is
    ++in_lag;
    const bool joins = !on || rekey[i];
    if (joins && (!fits(p, g) || (!on && trunk_of(p) >= 0))) return 0;
    if (enable[i] == '1' || joins) {
      uint8_t member[512] = {};
      uint8_t untagged[512] = {};
      bool other_vlan = false;
      if (FE_PalGetPortVlans(i, member, untagged) == 0) {
        for (size_t b = 0; b < sizeof member && !other_vlan; ++b) {
          auto m = static_cast<uint8_t>(member[b] | untagged[b]);
          if (b == 0) m = static_cast<uint8_t>(m & ~0x02u);  // VLAN 1
          other_vlan = m != 0;
        }
      }
      if (other_vlan) {
        char message[64];
        if (gigabit(p)) {
          char name[8];
          label(name, sizeof name, p);
          std::snprintf(message, sizeof message, "A Porta %s pertence a uma VLAN.", name);
        } else {
          std::snprintf(message, sizeof message, "A Porta %u pertence a uma VLAN.", p);
        }
        return refuse_lag(call, req, message);
      }
    }
  }
  if (in_lag > kLagMaxPorts) return refuse_lag(call, req, "N\xfamero m\xe1ximo de portas por grupo s\xe3o 4.");

  bool key_changed = false;
  for (uint32_t p = 1; p <= n; ++p) {
    if (!rekey[p - 1]) continue;
    FE_LamSetPortAdminKey(static_cast<int32_t>(p - 1), static_cast<uint16_t>(g), 0);
    key_changed = true;
  }
  PortMap on{};
  PortMap off{};
  for (uint32_t i = 0; i < n; ++i) {
    if (ports[i] == '1') set_bit(on, i);
    if (key_changed || ports[i] == '0') set_bit(off, i);
  }
  bool enabling = false;
  if (FE_LamRestartPorts(off.data(), on.data(), &enabling) != 0)
    return web_error_page(call, req, "LACP",
                          enabling ? "Falha ao ativar LACP nas portas!" : "Falha ao desativar LACP nas portas!",
                          kWebRetryText, kWebRetryAction);
  return save(call, req);
}

// ---- tags -----------------------------------------------------------------------

void sspvar_lacp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t n = n_ports();
  const uint32_t p = params->p[1] == 1000 ? lacp_port(req) : static_cast<uint32_t>(params->p[1]) + 1;
  const bool port_ok = p >= 1 && p <= n;
  switch (params->p[0]) {
    case 1:
      if (port_ok) ssp_tag_int(result, static_cast<int32_t>(admin_key(p)));
      break;
    case 2: {
      uint16_t v = 0;
      if (port_ok && FE_LamGetPortPriority(static_cast<int32_t>(p - 1), &v) == 0) ssp_tag_int(result, v);
      break;
    }
    case 6: {
      uint16_t v = 0;
      FE_LamGetSystemPriority(&v);
      ssp_tag_int(result, v);
      break;
    }
    case 25: {
      char text[130];
      for (uint32_t q = 1; q <= n; ++q) text[q - 1] = runs(q) ? '1' : '0';
      text[n] = '\0';
      ssp_tag_printf(req, result, "%s", text);
      break;
    }
    case 26: {
      uint32_t c = 1;
      FE_LamGetSelectionCriterion(&c);
      ssp_tag_int(result, c == 2 || c == 3 ? static_cast<int32_t>(c) : 1);
      break;
    }
    case 27: {
      if (!port_ok) break;
      const int32_t t = trunk_of(p);
      const bool on = runs(p);
      const uint32_t k = admin_key(p);
      if (on && k < 4 && t == -1) {
        if ((k == 3 && !gigabit(p)) || (k < 3 && gigabit(p))) {
          ssp_tag_string(result, kUnavailable);
        } else {
          ssp_tag_printf(req, result, "0%u", k);
        }
      } else if (t == -1) {
        ssp_tag_string(result, kUnavailable);
      } else if (on && lacp_trunk(t)) {
        ssp_tag_printf(req, result, "0%u", k);
      } else {
        ssp_tag_printf(req, result, t == 0 ? "0%d" : "%d", t + 1);
      }
      break;
    }
    case 28: {
      LamPortInfo info{};
      if (!port_ok || !info_of(p, &info)) break;
      if ((info.actor_oper_state & 0x30) == 0x30 && trunk_of(p) >= 0) {
        ssp_tag_string(result, "Link Agregado criado na porta");
        break;
      }
      switch (info.rcv_state) {
        case RX_PORT_DISABLED: {
          uint32_t speed = 0;
          uint32_t duplex = 1;
          if (link_up(p) && FE_PalGetPortSpeedDuplex(p - 1, &speed, &duplex) == 0 && duplex == 0) {
            ssp_tag_string(result, "Porta em half duplex");
          } else {
            ssp_tag_string(result, "Porta sem link ou desativada");
          }
          break;
        }
        case RX_EXPIRED:
        case RX_DEFAULTED:
          ssp_tag_string(result, "Aguardado status do parceiro");
          break;
        case RX_CURRENT:
          ssp_tag_string(result, info.selection_state == SEL_TRUE ? "LACP Ativado" : "Waiting for available trunk port");
          break;
        default:
          ssp_tag_string(result, "LACP Ativado");
          break;
      }
      break;
    }
    default:
      break;
  }
}

void sspvar_lacpport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t q = lacp_port(req);
  const uint32_t code = params->p[0];
  LamPortInfo info{};
  const bool on = info_of(q, &info);
  if (code == 0) {
    if (params->p[1] != 0) {
      ssp_tag_int(result, static_cast<int32_t>(q));
    } else if (gigabit(q)) {
      ssp_tag_printf(req, result, "G%u", q + 2 - n_ports());
    } else {
      ssp_tag_printf(req, result, "%02u", q);
    }
    return;
  }
  if (code == 3) {
    ssp_tag_string(result, on ? "LACP status:" : "LACP not enabled for this port!");
    return;
  }
  if (code == 4) {
    const int32_t t = trunk_of(q);
    const uint32_t k = admin_key(q);
    if (on && k < 4 && t == -1) {
      ssp_tag_printf(req, result, "0%u", k);
    } else if (t == -1) {
      ssp_tag_string(result, "N/A");
    } else {
      ssp_tag_printf(req, result, t == 0 ? "0%d" : "%d", t + 1);
    }
    return;
  }
  if (!on) {
    ssp_tag_string(result, "N/A");
    return;
  }
  const bool partner = params->p[1] == 18;
  const bool current = info.rcv_state == RX_CURRENT;
  switch (code) {
    case 5:
      if (info.agg_id < 0) {
        ssp_tag_string(result, "N/A");
      } else {
        ssp_tag_int(result, info.agg_id);
      }
      break;
    case 6:
      ssp_tag_int(result, info.actor_sys_pri);
      break;
    case 7:
      ssp_tag_int(result, info.actor_oper_key);
      break;
    case 8:
      if (current) {
        ssp_tag_int(result, info.partner_oper_key);
      } else {
        ssp_tag_string(result, "N/A");
      }
      break;
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
      if (partner && !current) {
        ssp_tag_string(result, "N/A");
        break;
      }
      static constexpr uint32_t kBit[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
      const uint32_t bit = code == 9 ? 0 : kBit[code];
      ssp_tag_string(result, bit_text(partner ? info.partner_oper_state : info.actor_oper_state, bit));
      break;
    }
    case 19:
      ssp_tag_string(result, FE_LamRcvStateName(info.rcv_state));
      break;
    case 20:
      ssp_tag_string(result, FE_LamPeriodicStateName(info.periodic_state));
      break;
    case 21:
      ssp_tag_string(result, FE_LamSelectedStateName(info.selection_state));
      break;
    case 22:
      ssp_tag_string(result, FE_LamMuxStateName(info.mux_state));
      break;
    case 23:
      ssp_tag_string(result, FE_LamActorChurnStateName(info.actor_churn_state));
      break;
    case 24:
      ssp_tag_string(result, FE_LamPartnerChurnStateName(info.partner_churn_state));
      break;
    default:
      break;
  }
}

void sspvar_lag_lacp_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t g = lag_of_form(req);
  const uint32_t n = n_ports();
  const uint32_t code = params->p[0];
  if (code == 0) {
    ssp_tag_int(result, static_cast<int32_t>(g));
    return;
  }
  if (code == 1) {
    ssp_tag_printf(req, result, "LAG%02u", g);
    return;
  }
  // The port of the block: first i, second i + N - 1 - N/2, last i + N - 2
  // (port indexes).
  const uint32_t i = params->p[1];
  uint32_t index = i;
  if (code == 4 || code == 5) index = i + n - 1 - n / 2;
  if (code == 7 || code == 8) index = i + n - 2;
  const uint32_t p = index + 1;
  if (p < 1 || p > n) return;
  const bool on = runs(p);
  const uint32_t k = admin_key(p);
  if (code == 2 || code == 4 || code == 7) {
    if (on && k < 4 && k != g) {
      ssp_tag_string(result, "Disabled checked");
    } else if (!fits(p, g) || (!on && trunk_of(p) >= 0)) {
      ssp_tag_string(result, "Disabled");
    }
  } else if (code == 3 || code == 5 || code == 6 || code == 8) {
    if (on && k == g) ssp_tag_string(result, "checked");
  }
}

void sspvar_lag_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t code = params->p[0];
  const uint32_t g = params->p[1];
  const uint32_t n = n_ports();
  const uint32_t p = static_cast<uint32_t>(params->p[2]) + 1;
  LagMemory* mem = lag_memory(req);
  LagMemory scratch{};
  if (mem == nullptr) mem = &scratch;
  char name[8];
  switch (code) {
    case 9:
    case 13: {
      if (p > n) break;
      bool& printed = mem->printed[code == 9 ? 0 : 2];
      const bool member = code == 9 ? lag_member(p, g) : static_member(p, g);
      if (member) {
        label(name, sizeof name, p);
        if (code == 13 && gigabit(p)) {
          ssp_tag_printf(req, result, "<b>%s</b>", name);
        } else {
          ssp_tag_printf(req, result, "<b>%s|</b>", name);
        }
        printed = true;
      } else if (p == n && !printed) {
        ssp_tag_string(result, code == 9 ? "<b><FONT COLOR=\"#01132b\">Indispon\xedvel</b>" : "N/A");
      }
      break;
    }
    case 10: {
      if (p > n) break;
      bool& printed = mem->printed[1];
      if (lag_member(p, g) && link_up(p)) {
        label(name, sizeof name, p);
        ssp_tag_printf(req, result, printed ? "<b>,%s</b>" : "<b>%s</b>", name);
        printed = true;
      } else if (p == n && !printed) {
        ssp_tag_string(result, "<B><FONT COLOR=\"#01132b\">Inativo</b>");
      }
      break;
    }
    case 11: {
      uint32_t first = 0;
      uint32_t count = 0;
      for (uint32_t q = 1; q <= n; ++q) {
        if (!lag_member(q, g) || !link_up(q)) continue;
        if (first == 0) first = q;
        if (aggregated(q)) ++count;
      }
      if (count == 0) {
        ssp_tag_string(result, "<b>--</b>");
      } else {
        speed_text(req, result, first, count);
      }
      break;
    }
    case 12: {
      bool any = false;
      for (uint32_t q = 1; q <= n && !any; ++q) any = lag_member(q, g) && link_up(q);
      ssp_tag_string(result, any ? "<b>LACP</b>" : "<b>--</b>");
      break;
    }
    case 14:
      *mem = LagMemory{};
      break;
    case 15:
    case 16:
    case 17: {
      uint32_t first = 0;
      for (uint32_t q = 1; q <= n && first == 0; ++q) {
        if (static_member(q, g) && link_up(q)) first = q;
      }
      if (code == 15) {
        ssp_tag_string(result, first != 0 ? "<b>Ativa</b>" : "<b>Inativa</b>");
      } else if (code == 16) {
        if (first == 0) {
          ssp_tag_string(result, "<b>--</b>");
        } else {
          speed_text(req, result, first, 1);
        }
      } else {
        ssp_tag_string(result, first != 0 ? "<b>Static</b>" : "Port not present");
      }
      break;
    }
    default:
      break;
  }
}
