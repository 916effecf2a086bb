// The VLAN member editors: a new VLAN with its members (newvlan.cgi), the
// members of one VLAN (setvlan.cgi), and the membership update that every
// membership change of the web goes through. The rules themselves (whole
// trunks, a port's last VLAN, the PVID moves) are the VLAN manager's.
#include "web/pages/vlan_member.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config/serialize.h"
#include "core/kit/bcm_errmsg.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/vlan/vlanmgr.h"
#include "web/pages/vlan_tags.h"
#include "web/pages/web_common.h"

namespace {

uint32_t n_ports() {
  const int32_t n = board_info().uport_count;
  return n < 0 ? 0 : (n > 64 ? 64 : static_cast<uint32_t>(n));
}

uint64_t bit(uint32_t uport) { return uint64_t{1} << (uport - 1); }

// Two user-port bitmaps made from masks, freed with their scope.
struct PortMaps {
  UserPortBitmap member{};
  UserPortBitmap untagged{};
  int rv = 0;
  PortMaps(uint64_t m, uint64_t u) {
    if (upbmp_alloc(&member, board_info().uport_count) != 0) {
      rv = -2;
      return;
    }
    if (upbmp_alloc(&untagged, board_info().uport_count) != 0) {
      rv = -2;
      return;
    }
    for (uint32_t p = 1; p <= n_ports(); ++p) {
      if ((m & bit(p)) == 0) continue;
      upbmp_add(&member, static_cast<int32_t>(p));
      if ((u & bit(p)) != 0) upbmp_add(&untagged, static_cast<int32_t>(p));
    }
  }
  ~PortMaps() {
    upbmp_free(&member);
    upbmp_free(&untagged);
  }
  PortMaps(const PortMaps&) = delete;
  PortMaps& operator=(const PortMaps&) = delete;
};

constexpr const char* kLagRule = "Os membros do LAG %d n\xe3o pertencem \xe0 VLAN %d";
constexpr const char* kLastVlan = "Porta: %s. Somente pertence \xe0 VLAN %d";

// The LAG rule's refusal: trunk t would be split in vid.
int lag_rule_page(SspHandlerCall* call, WebRequest* req, const char* title, int32_t trunk, uint32_t vid) {
  char msg[128];
  std::snprintf(msg, sizeof msg, kLagRule, static_cast<int>(trunk), static_cast<int>(vid));
  return web_error_page(call, req, title, msg, kWebRetryText, kWebRetryAction);
}

int last_vlan_page(SspHandlerCall* call, WebRequest* req, uint64_t ports, uint32_t vid) {
  char list[160];
  web_vlan_port_list(list, sizeof list, ports);
  char msg[256];
  std::snprintf(msg, sizeof msg, kLastVlan, list, static_cast<int>(vid));
  return web_error_page(call, req, "Configurar VLAN", msg, kWebRetryText, kWebRetryAction);
}

void save_logged(const char* item) {
  if (config_save_item(item) != 1) {
    event_logf(LOG_ERROR, LOGMOD_VLAN, "%s: Salvar %s para nvram falhou", "Configurar VLAN", item);
  }
}

// The event text of a change: the members, then the untagged members.
std::string change_text(const char* head, uint32_t vid, uint64_t member, uint64_t untagged,
                        const WebVlanUpdateWords& words) {
  char buf[512];
  std::snprintf(buf, sizeof buf, head, static_cast<int>(vid));
  std::string text = buf;
  if (member != 0) {
    text += words.members;
    web_vlan_port_items(buf, sizeof buf, member);
    text += buf;
  }
  if (untagged != 0) {
    text += words.untagged;
    web_vlan_port_items(buf, sizeof buf, untagged);
    text += buf;
  }
  return text;
}

// A posted membership text: at most one character per user port.
bool states_fit(const char* text) { return std::strlen(text) <= n_ports(); }

}  // namespace

size_t web_vlan_port_items(char* out, size_t size, uint64_t ports) {
  if (size == 0) return 0;
  size_t len = 0;
  out[0] = '\0';
  for (uint32_t p = 1; p <= n_ports(); ++p) {
    if ((ports & bit(p)) == 0) continue;
    char item[16];
    if (p <= 24) std::snprintf(item, sizeof item, " %u,", p);
    else std::snprintf(item, sizeof item, " G%u,", p - 24);
    const size_t l = std::strlen(item);
    if (len + l >= size) break;
    std::memcpy(out + len, item, l + 1);
    len += l;
  }
  return len;
}

size_t web_vlan_port_list(char* out, size_t size, uint64_t ports) {
  if (size == 0) return 0;
  size_t len = 0;
  out[0] = '\0';
  for (uint32_t p = 1; p <= n_ports(); ++p) {
    if ((ports & bit(p)) == 0) continue;
    char item[16];
    if (p <= 24) std::snprintf(item, sizeof item, "%s%u", len == 0 ? "" : ",", p);
    else std::snprintf(item, sizeof item, "%sG%u", len == 0 ? "" : ",", p - 24);
    const size_t l = std::strlen(item);
    if (len + l >= size) break;
    std::memcpy(out + len, item, l + 1);
    len += l;
  }
  return len;
}

bool web_vlan_form_names(const SspHandlerCall* call, const char* const* names, uint32_t required, uint32_t total) {
  if (call->count < required || call->count > total) return false;
  for (uint32_t i = 0; i < call->count; ++i) {
    if (call->vars[i].name == nullptr || std::strcmp(call->vars[i].name, names[i]) != 0) return false;
  }
  return true;
}

int web_vlan_form_error(SspHandlerCall* call, WebRequest* req, const char* title) {
  return web_error_page(call, req, title, bcm_errmsg(-4), kWebRetryText, kWebRetryAction);
}

int web_vlan_membership_update(SspHandlerCall* call, WebRequest* req, uint32_t vid, uint64_t member,
                               uint64_t untagged, const char* title, const WebVlanUpdateWords& words) {
  member &= web_vlan_all_ports();
  untagged &= member;
  PortMaps maps(member, untagged);
  if (maps.rv != 0) return web_vlan_error_page(call, req, maps.rv);
  int32_t detail = 0;
  const int rv = wss_vlanmgr_members_replace(vid, &maps.member, &maps.untagged, &detail);
  if (rv == kVlanErrTrunkSplit && detail > 0) return lag_rule_page(call, req, title, detail, vid);
  if (rv == kVlanErrLastVlan && detail > 0 && static_cast<uint32_t>(detail) <= n_ports()) {
    return last_vlan_page(call, req, bit(static_cast<uint32_t>(detail)), vid);
  }
  if (rv != 0) return web_vlan_error_page(call, req, rv);
  save_logged("vlan");
  save_logged("portconf");
  const std::string text = change_text("Definir Vlan : VLAN ID = %d, ", vid, member, untagged, words);
  event_logf(LOG_INFO, LOGMOD_VLAN, "%s", text.c_str());
  return 0;
}

int ssphandler_newvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static const char* const kNames[] = {"newid", "values"};
  uint32_t vid = 0;
  if (call->count >= 1 && call->vars[0].name != nullptr && std::strcmp(call->vars[0].name, "newid") == 0 &&
      (!web_form_u32(web_form_value(call, 0), 4094, &vid) || vid < 2)) {
    return web_vlan_error_page(call, req, -13);
  }
  if (!web_vlan_form_names(call, kNames, 2, 2) || !states_fit(web_form_value(call, 1))) {
    return web_vlan_form_error(call, req, "VLAN");
  }
  if (wss_vlanmgr_exists(vid) != 0) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : Vlan id %d %s", "Criar VLAN", static_cast<int>(vid), "ja existe");
    return web_error_page(call, req, "Erro ao Inserir VLAN", "Valor Incorreto para a VLAN!", kWebRetryText,
                          kWebRetryAction);
  }
  uint64_t member = 0;
  uint64_t untagged = 0;
  web_vlan_parse_states(web_form_value(call, 1), &member, &untagged);
  PortMaps maps(member, untagged);
  if (maps.rv != 0) return web_vlan_error_page(call, req, maps.rv);
  int32_t trunk = 0;
  if (wss_vlanmgr_trunk_split(&maps.member, &trunk) != 0) return lag_rule_page(call, req, "VLAN", trunk, vid);
  if (int rv = wss_vlanmgr_create(vid); rv != 0) {
    if (rv == -6) {
      char msg[64];
      std::snprintf(msg, sizeof msg, "N\xfamero de VLANs excedido %d", static_cast<int>(kVlanRows));
      return web_error_page(call, req, "VLAN", msg, kWebRetryText, kWebRetryAction);
    }
    return web_error_page(call, req, "VLAN", bcm_errmsg(rv), kWebRetryText, kWebRetryAction);
  }
  // Made by management: kept in the saved settings like a VLAN of the
  // command line.
  wss_vlanmgr_static_set(vid, 1);
  if (member != 0) {
    int32_t detail = 0;
    if (int rv = wss_vlanmgr_members_replace(vid, &maps.member, &maps.untagged, &detail); rv != 0) {
      // The members were refused: the VLAN is not kept either.
      wss_vlanmgr_destroy(vid);
      if (rv == kVlanErrTrunkSplit && detail > 0) return lag_rule_page(call, req, "VLAN", detail, vid);
      return web_vlan_error_page(call, req, rv);
    }
  }
  web_vlan_current_set(req, vid);
  save_logged("vlan");
  const std::string text =
      change_text("Nova Vlan : VLAN ID = %d, ", vid, member, untagged, {"portas membro =", "untagger member port ="});
  event_logf(LOG_INFO, LOGMOD_VLAN, "%s", text.c_str());
  return 0;
}

int ssphandler_setvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static const char* const kNames[] = {"vid", "values", "isavlan"};
  uint32_t vid = 0;
  const bool vid_ok = web_form_u32(web_form_value(call, 0), 4094, &vid) && vid >= 1;
  if (call->count >= 1 && call->vars[0].name != nullptr && std::strcmp(call->vars[0].name, "vid") == 0 &&
      (!vid_ok || wss_vlanmgr_exists(vid) == 0)) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "VLAN %d n\xe3o existe!", vid_ok ? static_cast<int>(vid) : 0);
    return web_error_page(call, req, "Configura\xe7\xe3o da VLAN", msg, kWebRetryText, kWebRetryAction);
  }
  if (!web_vlan_form_names(call, kNames, 2, 3) || !vid_ok || !states_fit(web_form_value(call, 1))) {
    return web_vlan_form_error(call, req, "Configurar VLAN");
  }
  // The ports the page marks as leaving: each must stay in another VLAN.
  const char* isavlan = web_form_value(call, 2);
  if (std::strlen(isavlan) > 99) return web_vlan_form_error(call, req, "Configurar VLAN");
  char copy[100];
  std::snprintf(copy, sizeof copy, "%s", isavlan);
  uint64_t refused = 0;
  char* cursor = nullptr;
  uint32_t k = 0;
  for (char* t = web_strtok_r(copy, ",", &cursor); t != nullptr; t = web_strtok_r(nullptr, ",", &cursor)) {
    ++k;
    uint32_t flag = 0;
    if (k > n_ports() || !web_form_u32(t, 1, &flag)) return web_vlan_form_error(call, req, "Configurar VLAN");
    if (flag != 0 && web_port_in_two_vlans(k) == 0) refused |= bit(k);
  }
  if (refused != 0) return last_vlan_page(call, req, refused, vid);
  web_vlan_current_set(req, vid);
  uint64_t member = 0;
  uint64_t untagged = 0;
  web_vlan_parse_states(web_form_value(call, 1), &member, &untagged);
  return web_vlan_membership_update(call, req, vid, member, untagged, "Configurar VLAN",
                                    {"portas membro =", "portas membro sem tag ="});
}
