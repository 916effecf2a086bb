// Three small page areas: GVRP for the switch and per port, the DHCP relay
// (on/off, server, the VLANs it listens on) and port mirroring. GVRP and the
// relay belong to their managers, mirroring to the switch chip; the pages
// read and set them through those and save the item at once. Every form is
// checked whole before the first change.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/config/mgmtvlan.h"
#include "core/config/serialize.h"
#include "core/kit/bcm_errmsg.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "managers/dhcprelay/dhcprelay.h"
#include "managers/gvrp/gvrp.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_mirror.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_gvrpmodify_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mode_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_gvrp_tag_port(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

constexpr const char* kGvrpTitle = "GVRP";
constexpr const char* kRelayTitle = "DHCP Relay";
constexpr const char* kMirrorTitle = "Espelho";
constexpr const char* kBadFields = "Par\xe2metros inv\xe1lidos!";
constexpr const char* kNotSaved = "N\xe3o \xe9 poss\xedvel salvar na nvram";

// The port whose GVRP setting "gvrpmodify.htm" showed last (0: none yet):
// the fallback of a GVRP form posted without its port field.
uint32_t g_gvrp_port = 0;


int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

// A saved item, or the refusal page when the flash write failed.
int save_item(SspHandlerCall* call, WebRequest* req, const char* item, const char* title) {
  if (config_save_item(item) != 1) return refuse(call, req, title, kNotSaved);
  return 0;
}

// "0" or "1".
bool flag_field(const char* text, uint32_t* out) { return web_form_u32(text, 1, out); }

// A user port number 1..N.
bool port_field(const char* text, uint32_t* out) {
  uint32_t p = 0;
  if (!web_form_u32(text, web_port_count(), &p) || p == 0) return false;
  *out = p;
  return true;
}

// ---- GVRP ----------------------------------------------------------------------------

// The user port (other than uport) that shares uport's LACP admin key and
// already runs GVRP; 0 when none, or when uport has no LACP record.
uint32_t gvrp_port_in_same_lag(uint32_t uport) {
  uint16_t key = 0;
  const auto index = static_cast<int32_t>(uport) - 1;
  if (lacp_port_check(index) != 0 || lacp_port_admin_key(index, &key) != 0) return 0;
  for (uint32_t p = 1; p <= web_port_count(); ++p) {
    uint16_t other = 0;
    const auto i = static_cast<int32_t>(p) - 1;
    if (p == uport || lacp_port_check(i) != 0 || lacp_port_admin_key(i, &other) != 0 || other != key) continue;
    if (gvrp_port_enabled(p) != 0) return p;
  }
  return 0;
}

// ---- DHCP relay ----------------------------------------------------------------------

uint32_t management_vlan() {
  uint32_t vid = 1;
  if (mgmtvlan_get(&vid) != 0) vid = 1;
  return vid;
}

// A relay server: a dotted IPv4 address of a single host (not 0.x, loopback,
// multicast or broadcast).
bool relay_server_ok(const char* text) {
  uint8_t ip[4] = {};
  if (std::strlen(text) > 15 || ip_from_string_strict(text, ip) != 0) return false;
  return ip[0] != 0 && ip[0] != 127 && ip[0] < 224;
}

// The relay VLAN list of the form: up to 8 existing VIDs joined by ",".
// 0 with the VIDs in slots (the rest 0), or the refusal's message.
const char* relay_vlan_list(const char* text, std::array<uint16_t, kDhcpRelayVlans>* slots) {
  constexpr size_t kMaxText = 39;
  slots->fill(0);
  const size_t len = std::strlen(text);
  char buf[kMaxText + 1] = {};
  if (len > kMaxText) {
    // More than eight VIDs of up to four digits cannot fit.
    return "N\xfamero M\xe1ximo de VLAN's s\xe3o 8!";
  }
  std::memcpy(buf, text, len);
  const uint32_t mgmt = management_vlan();
  uint32_t n = 0;
  char* cursor = nullptr;
  for (char* tok = web_strtok_r(buf, ",", &cursor); tok != nullptr; tok = web_strtok_r(nullptr, ",", &cursor)) {
    uint32_t vid = 0;
    if (std::strlen(tok) > 4 || !web_form_u32(tok, 4094, &vid) || vid == 0 || wss_vlanmgr_exists(vid) != 1) {
      return bcm_errmsg(-13);
    }
    if (vid == mgmt) return "A VLAN de Gerenciamento n\xe3o pode ser adicionada!";
    for (uint32_t i = 0; i < n; ++i) {
      if ((*slots)[i] == vid) return "Esta VLAN j\xe1 foi adicionada!";
    }
    if (n == kDhcpRelayVlans) return "N\xfamero M\xe1ximo de VLAN's s\xe3o 8!";
    (*slots)[n++] = static_cast<uint16_t>(vid);
  }
  return nullptr;
}

// ---- mirroring -----------------------------------------------------------------------

uint32_t half() { return (web_port_count() + 1) / 2; }

// A port in the event texts: its number, or "G1"/"G2" for the last two. A
// buffer of kPortTextSize holds it for any number.
constexpr size_t kPortTextSize = 12;
void port_text(uint32_t uport, char* out, size_t size) {
  const uint32_t n = web_port_count();
  if (n >= 2 && uport >= n - 1) {
    std::snprintf(out, size, "G%u", uport - (n - 2));
  } else {
    std::snprintf(out, size, "%u", uport);
  }
}

// A port set of the form: one '0' or '1' per user port, at most N of them.
bool port_set_field(const char* text, std::array<bool, 64>* set) {
  set->fill(false);
  const size_t len = std::strlen(text);
  if (len > web_port_count() || len > set->size()) return false;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] != '0' && text[i] != '1') return false;
    (*set)[i] = text[i] == '1';
  }
  return true;
}

// The mirror flags of a user port (0 when unreadable or unmapped).
uint32_t mirror_flags(uint32_t uport, bcmx_lport_t* dest) {
  int lp = 0;
  bcmx_lport_t d = 0;
  uint32_t flags = 0;
  if (!uport_lport(static_cast<int32_t>(uport), &lp) || bcmx_mirror_port_get(lp, &d, &flags) != BCM_E_NONE) return 0;
  if (dest != nullptr) *dest = d;
  return flags;
}

// The mirror-to user port of the first port of [first, last] with any
// mirror flag; 0 when none. Each port's flags are read once per request:
// every row of the page asks.
uint32_t mirror_to_in(WebRequest* req, uint32_t first, uint32_t last) {
  struct PortMirror {
    uint32_t flags;
    bcmx_lport_t dest;
  };
  for (uint32_t p = first; p <= last && p <= web_port_count(); ++p) {
    PortMirror scratch{};
    const PortMirror* m = web_port_fact(req, ssp_key(&mirror_to_in), p, &scratch, [](uint32_t u, PortMirror* out) {
      out->dest = 0;
      out->flags = mirror_flags(u, &out->dest);
      return true;
    });
    if (m == nullptr || (m->flags & 0x7) == 0) continue;
    const bcmx_lport_t d = m->dest;
    uint32_t u = 0;
    return ulpm_to_uport(static_cast<uint32_t>(d), &u) == 0 ? u : 0;
  }
  return 0;
}

// 1 when the port is mirrored in that direction (ingress or egress); a
// failed read logs the page's text.
bool mirrored(uint32_t uport, bool ingress) {
  int lp = 0;
  int on = 0;
  if (uport < 1 || uport > web_port_count() || !uport_lport(static_cast<int32_t>(uport), &lp)) return false;
  const int rv = ingress ? bcmx_mirror_ingress_get(lp, &on) : bcmx_mirror_egress_get(lp, &on);
  if (rv != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_MIRROR, "%s",
               ingress ? "Configurar Espelhamento: Falha ao obter portas de emtrada"
                       : "Configurar Espelhamento: Falha ao obter portas de Saida");
    return false;
  }
  return on != 0;
}

// The mode that the page shows: the one chosen by "mode.cgi" in this
// request, else the chip's (-1 when it cannot be read), read once per
// request.
int shown_mirror_mode(WebRequest* req) {
  const auto* chosen = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(&ssphandler_mode_cgi)));
  if (chosen != nullptr) return static_cast<int>(*chosen);
  const uintptr_t key = ssp_key(&shown_mirror_mode);
  if (const auto* kept = static_cast<const int*>(ssp_private_get(req, key))) return *kept;
  int mode = 0;
  if (bcmx_mirror_mode_get(&mode) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_MIRROR, "%s", "Configurar Espelhamento: Falha ao obter modo de espelhamento");
    mode = -1;
  }
  if (auto* kept = static_cast<int*>(ssp_private_alloc(req, key, sizeof(int)))) *kept = mode;
  return mode;
}

int mirror_kit_error(SspHandlerCall* call, WebRequest* req, int code) {
  return refuse(call, req, kMirrorTitle, bcm_errmsg(code));
}

// The event text listing the ports of a set: " %d," or " %s," each.
void log_port_list(const char* head, const std::array<bool, 64>& set) {
  char list[256] = "";
  size_t used = 0;
  bool any = false;
  for (uint32_t p = 1; p <= web_port_count() && p <= set.size(); ++p) {
    if (!set[p - 1]) continue;
    char name[kPortTextSize];
    port_text(p, name, sizeof name);
    const int w = std::snprintf(list + used, sizeof list - used, " %s,", name);
    if (w > 0 && static_cast<size_t>(w) < sizeof list - used) used += static_cast<size_t>(w);
    any = true;
  }
  if (any) event_logf(LOG_INFO, LOGMOD_MIRROR, "%s %s", head, list);
}

}  // namespace

// ---- GVRP handlers and tags -----------------------------------------------------------

int ssphandler_modechange_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t mode = 0;
  if (call->count != 1 || !flag_field(web_form_value(call, 0), &mode)) return refuse(call, req, kGvrpTitle, kBadFields);
  gvrp_admin_enabled_set(mode);
  gvrp_enable_set(static_cast<uint8_t>(mode));
  return save_item(call, req, "gvrp", kGvrpTitle);
}

int ssphandler_gvrpmodify_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t port = 0;
  if (call->count != 1 || !port_field(web_form_value(call, 0), &port)) return refuse(call, req, kGvrpTitle, kBadFields);
  auto* shown = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(&ssphandler_gvrpmodify_cgi), sizeof(uint32_t)));
  if (shown != nullptr) *shown = port;
  return 0;
}

// Variables: "gvrp" (0, 1), the submit button (absent when the form is sent
// without it), and last the port the form was shown for ("port"); without
// that field the port the page showed last.
int ssphandler_gvrp_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t on = 0;
  uint32_t port = g_gvrp_port;
  const uint32_t last = call->count - 1;
  const bool named = call->count >= 2 && std::strcmp(call->vars[last].name, "port") == 0;
  if (call->count < 1 || call->count > 3 || !flag_field(web_form_value(call, 0), &on) ||
      (named && !port_field(web_form_value(call, last), &port)) || port == 0) {
    return refuse(call, req, kGvrpTitle, kBadFields);
  }
  if (gvrp_admin_enabled_get() == 0) return refuse(call, req, kGvrpTitle, "GVRP est\xe1 desativado!");
  if (on == 1) {
    if (const uint32_t other = gvrp_port_in_same_lag(port); other != 0) {
      char message[64];
      std::snprintf(message, sizeof message, "GVRP j\xe1" "foi ativado na porta %u no mesmo LAG!", other);
      return refuse(call, req, kGvrpTitle, message);
    }
  }
  gvrp_port_set(static_cast<uint8_t>(on), port);
  return save_item(call, req, "gvrp", kGvrpTitle);
}

void sspvar_gvrp_tag_mode(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  const bool on = gvrp_admin_enabled_get() != 0;
  if ((params->p[0] == 0 && !on) || (params->p[0] == 1 && on)) ssp_tag_string(result, "selected");
}

int ssploop_gvrp_tag_on(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index == 0 && gvrp_admin_enabled_get() != 0 ? 1 : 0;
}

void sspvar_gvrp_tag_state(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  const uint32_t port = params->p[0] + 1u;
  if (port > web_port_count()) return;
  ssp_tag_string(result, gvrp_port_enabled(port) != 0 ? "Ativado" : "Desativado");
}

// The port of the form: the one chosen in this request, else the one shown
// last, else port 1. It becomes the current GVRP port.
void sspvar_gvrp_tag_port(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const auto* chosen = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(&ssphandler_gvrpmodify_cgi)));
  uint32_t port = chosen != nullptr ? *chosen : g_gvrp_port;
  if (port < 1 || port > web_port_count()) port = 1;
  g_gvrp_port = port;
  // p0 = 25: the plain number (the form's port field).
  if (params->p[0] == 25 || port < 25) {
    ssp_tag_int(result, static_cast<int32_t>(port));
  } else {
    ssp_tag_printf(req, result, "G%u", port - 24);
  }
}

void sspvar_gvrp_tag_selected(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  if (params->p[0] == 0 || (params->p[0] == 1 && g_gvrp_port != 0 && gvrp_port_enabled(g_gvrp_port) != 0)) {
    ssp_tag_string(result, "selected");
  }
}

// ---- DHCP relay handlers and tags -----------------------------------------------------

// Variables: "mode" (0, 1), "ip1" (the server; not posted while off).
int ssphandler_dhcprelay_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t mode = 0;
  if (call->count < 1 || call->count > 2 || !flag_field(web_form_value(call, 0), &mode)) {
    return refuse(call, req, kRelayTitle, kBadFields);
  }
  uint32_t enabled = 0;
  dhcprelay_get_enable(&enabled);
  if (mode == 1) {
    const char* server = web_form_value(call, 1);
    if (!relay_server_ok(server)) return refuse(call, req, kRelayTitle, "Endere\xe7o IP inv\xe1lido!");
    if (enabled != 0) dhcprelay_stop();
    dhcprelay_set_enable(1);
    dhcprelay_set_server(server);
    dhcprelay_start();
  } else {
    uint16_t vlans[kDhcpRelayVlans] = {};
    dhcprelay_get_vlans(vlans);
    const uint32_t mgmt = management_vlan();
    for (uint16_t v : vlans) {
      if (v == 0) break;
      if (v != mgmt) cpuport_vlan_remove(v);
    }
    cpuport_vlan_add(mgmt);
    const uint16_t none[kDhcpRelayVlans] = {};
    dhcprelay_set_vlans(none);
    dhcprelay_set_enable(0);
    dhcprelay_set_server("0.0.0.0");
    // The relay stops listening too, as when the console turns it off.
    if (enabled != 0) dhcprelay_stop();
  }
  return save_item(call, req, "dhcprelayinfo", kRelayTitle);
}

// Variable: "vlan_interface", the relay VLANs joined by ",". The CPU port
// joins the new ones and leaves those dropped from the list.
int ssphandler_setvlan_interface_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count > 1) return refuse(call, req, kRelayTitle, kBadFields);
  std::array<uint16_t, kDhcpRelayVlans> slots{};
  if (const char* message = relay_vlan_list(web_form_value(call, 0), &slots); message != nullptr) {
    return refuse(call, req, kRelayTitle, message);
  }
  uint16_t old[kDhcpRelayVlans] = {};
  dhcprelay_get_vlans(old);
  const uint32_t mgmt = management_vlan();
  for (uint16_t v : old) {
    if (v == 0 || v == mgmt) continue;
    bool kept = false;
    for (uint16_t s : slots) kept = kept || s == v;
    if (!kept) cpuport_vlan_remove(v);
  }
  for (uint16_t v : slots) {
    if (v != 0) cpuport_vlan_add(v);
  }
  dhcprelay_set_vlans(slots.data());
  return save_item(call, req, "dhcprelayinfo", kRelayTitle);
}

void sspvar_dhcprelay_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  if (params->p[0] == 0) {
    ssp_tag_int(result, static_cast<int32_t>(management_vlan()));
  } else if (params->p[0] == 2) {
    uint32_t enabled = 0;
    dhcprelay_get_enable(&enabled);
    if (params->p[1] == enabled) ssp_tag_string(result, "selected");
  }
}

void sspvar_dhcprelay_tag_list(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  if (params->p[0] == 1) {
    uint16_t vlans[kDhcpRelayVlans] = {};
    dhcprelay_get_vlans(vlans);
    char text[160] = "";
    size_t used = 0;
    for (uint16_t v : vlans) {
      if (v == 0) continue;
      const int w = std::snprintf(text + used, sizeof text - used, " <option>%u</option> ", v);
      if (w > 0 && static_cast<size_t>(w) < sizeof text - used) used += static_cast<size_t>(w);
    }
    ssp_tag_printf(req, result, "%s", text);
  } else if (params->p[0] == 3) {
    char server[17] = {};
    dhcprelay_get_server(server);
    ssp_tag_escaped(req, result, server);
  }
}

// ---- mirroring handlers and tags --------------------------------------------------------

int ssphandler_mode_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t mode = 0;
  if (call->count != 1 || !flag_field(web_form_value(call, 0), &mode)) {
    return refuse(call, req, kMirrorTitle, kBadFields);
  }
  auto* shown = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(&ssphandler_mode_cgi), sizeof(uint32_t)));
  if (shown != nullptr) *shown = mode;
  return 0;
}

// Variables: "ipbm", "epbm" (one '0'/'1' per user port), "mtp" (the
// mirror-to user port), "mode"; or "mode" alone.
int ssphandler_mirror_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t mode = 0;
  if ((call->count != 1 && call->count != 4) || !flag_field(web_form_value(call, call->count == 1 ? 0 : 3), &mode)) {
    return refuse(call, req, kMirrorTitle, kBadFields);
  }
  std::array<bool, 64> in{};
  std::array<bool, 64> out{};
  uint32_t mtp = 0;
  int mtp_lport = 0;
  char mtp_name[kPortTextSize] = "";
  if (mode == 1) {
    const char* mtp_text = web_form_value(call, 2);
    if (call->count != 4 || !port_set_field(web_form_value(call, 0), &in) ||
        !port_set_field(web_form_value(call, 1), &out)) {
      return refuse(call, req, kMirrorTitle, kBadFields);
    }
    if (!port_field(mtp_text, &mtp) || !uport_lport(static_cast<int32_t>(mtp), &mtp_lport)) {
      char message[64];
      std::snprintf(message, sizeof message, "%s %.16s", "Falha ao mapear porta logica de", mtp_text);
      event_logf(LOG_ERROR, LOGMOD_MIRROR, "%s", message);
      return refuse(call, req, kMirrorTitle, message);
    }
    if (in[mtp - 1] || out[mtp - 1]) {
      return refuse(call, req, "Definir Espelhamento",
                    "N\xe3o \xe9 poss\xedvel definir porta de entrada/sa\xed" "da para a mesma porta.");
    }
    port_text(mtp, mtp_name, sizeof mtp_name);
  }
  if (const int rv = bcmx_mirror_mode_set(mode == 1 ? BCM_MIRROR_L2 : BCM_MIRROR_DISABLE); rv != BCM_E_NONE) {
    event_logf(LOG_ERROR, LOGMOD_MIRROR, "%s(%s) %s", "Configurar Espelhamento: Configurar modo de Espelhamento",
               mode == 1 ? "L2" : "Disable", "falhou");
    return mirror_kit_error(call, req, rv < 0 ? rv : -19);
  }
  if (mode == 0) {
    for (uint32_t p = 1; p <= web_port_count(); ++p) {
      int lp = 0;
      if (uport_lport(static_cast<int32_t>(p), &lp)) bcmx_mirror_port_set(lp, 0, 0);
    }
    event_logf(LOG_INFO, LOGMOD_MIRROR, "%s", "Desativar Modo de Espelhamento");
    return save_item(call, req, "mirror", kMirrorTitle);
  }
  for (uint32_t p = 1; p <= web_port_count(); ++p) {
    int lp = 0;
    if (!uport_lport(static_cast<int32_t>(p), &lp)) continue;
    uint32_t flags = BCM_MIRROR_PORT_ENABLE;
    if (in[p - 1]) flags |= BCM_MIRROR_PORT_INGRESS;
    if (out[p - 1]) flags |= BCM_MIRROR_PORT_EGRESS;
    if (const int rv = bcmx_mirror_port_set(lp, mtp_lport, flags); rv != BCM_E_NONE) {
      event_logf(LOG_ERROR, LOGMOD_MIRROR, "%s", "Configurar Espelhamento: Falha ao definir portas espelho");
      return mirror_kit_error(call, req, rv < 0 ? rv : -19);
    }
  }
  event_logf(LOG_INFO, LOGMOD_MIRROR, "%s %s", "Ativar modo de Espelhamento: Definir mtp para a porta: ", mtp_name);
  log_port_list("Configurar Espelhamento: Portas de Entrada:", in);
  log_port_list("Configurar Espelhamento: Portas de Saida:", out);
  return save_item(call, req, "mirror", kMirrorTitle);
}

void sspvar_mirror_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr const char* kModes[] = {"Desativada", "Ativada"};
  const uint32_t p1 = params->p[1];
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, 2);
      break;
    case 1:
      ssp_tag_int(result, static_cast<int32_t>(p1));
      break;
    case 2:
      if (static_cast<int>(p1) == shown_mirror_mode(req)) ssp_tag_string(result, "selected");
      break;
    case 3:
      if (p1 < 2) ssp_tag_string(result, kModes[p1]);
      break;
    case 4:
    case 5:
      if (mirrored(p1 + 1, params->p[0] == 4)) ssp_tag_string(result, "checked");
      break;
    case 7:
    case 8:
      if (mirrored(p1 + half() + 1, params->p[0] == 7)) ssp_tag_string(result, "checked");
      break;
    case 6:
      if (p1 + 1 <= half() && mirror_to_in(req, 1, half()) == p1 + 1) ssp_tag_string(result, "checked");
      break;
    case 9:
      if (mirror_to_in(req, half() + 1, web_port_count()) == p1 + half() + 1) ssp_tag_string(result, "checked");
      break;
    default:
      break;
  }
}

int ssploop_mirror_tag_modes(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index < 2 ? 1 : 0;
}

