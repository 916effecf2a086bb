// The management access list page: the enable word and up to eight
// addresses from which the switch may be managed. The form is checked whole
// before anything changes: every address must be a dotted IPv4 address, none
// twice, and the list cannot be switched on empty or without the address of
// the operator who posts it (that would shut the operator out).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/config/ipaccess.h"
#include "core/config/serialize.h"
#include "core/net/addr_parse.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

namespace {

constexpr const char* kTitle = "Definir IP de Gerenciamento";

using List = std::array<uint8_t, kIpAccessListSize>;

uint32_t enabled_word() {
  uint32_t e = 0;
  ipaccess_get_enabled(&e);
  return e;
}

List stored_list() {
  List l{};
  ipaccess_get_list(l.data());
  return l;
}

int refuse(SspHandlerCall* call, WebRequest* req, const char* message) {
  return web_error_page(call, req, kTitle, message, kWebRetryText, kWebRetryAction);
}

}  // namespace

int ssphandler_ipaccesslist_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t mode = 0;
  if (!web_form_u32(web_form_value(call, 0), 1, &mode)) return 0;
  // Off: the mode alone (the address fields are not posted) or with the
  // eight fields; on: the mode and the eight fields.
  if (!(call->count == 1 + kIpAccessSlots || (mode == 0 && call->count == 1))) return 0;

  List list{};
  if (mode == 1) {
    size_t used = 0;
    bool operator_listed = false;
    char peer[kIpAccessSlotSize] = {};
    const uint32_t peer_addr = web_peer_address(req);
    if (peer_addr != 0) web_addr_to_text(peer, sizeof peer, peer_addr);
    for (uint32_t i = 1; i <= kIpAccessSlots; ++i) {
      const char* value = web_form_value(call, i);
      if (value[0] == '\0') continue;
      uint8_t ip[4];
      if (std::strlen(value) >= kIpAccessSlotSize || ip_from_string_strict(value, ip) != 0) {
        return refuse(call, req, "IP inv\xe1lido na lista!");
      }
      char text[kIpAccessSlotSize];
      web_ip_to_text(text, sizeof text, ip);
      for (size_t k = 0; k < used; ++k) {
        if (std::strcmp(reinterpret_cast<const char*>(list.data() + k * kIpAccessSlotSize), text) == 0) {
          return refuse(call, req, "Existem IP's duplicados na lista!");
        }
      }
      std::memcpy(list.data() + used * kIpAccessSlotSize, text, std::strlen(text) + 1);
      ++used;
      operator_listed = operator_listed || (peer[0] != '\0' && std::strcmp(peer, text) == 0);
    }
    if (used == 0) {
      return refuse(call, req, "Insira pelo menos um endere\xe7o IP de gerenciamento para poder ativar a fun\xe7\xe3o!");
    }
    if (!operator_listed) {
      return refuse(call, req,
                    "O endere\xe7o IP deste computador precisa estar na lista para poder ativar a fun\xe7\xe3o!");
    }
  }

  const uint32_t old_enabled = enabled_word();
  const List old_list = stored_list();
  bool ok = true;
  if (mode != old_enabled) {
    ok = ipaccess_set_enabled(mode) >= 0 && config_save_item("ipaccessifenabled") == 1;
  }
  ok = ok && ipaccess_set_list(list.data()) >= 0 && config_save_item("ipaccesslist") == 1;
  if (!ok) {
    ipaccess_set_list(old_list.data());
    ipaccess_set_enabled(old_enabled);
    config_save_item("ipaccessifenabled");
    config_save_item("ipaccesslist");
    return refuse(call, req, "N\xe3o \xe9 poss\xedvel salvar na nvram");
  }
  return 0;
}

void sspvar_ipaccess_tag_mode(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 0 && params->p[1] == enabled_word()) ssp_tag_string(result, "selected");
}

void sspvar_ipaccess_tag_address(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t n = params->p[0];
  if (n < 1 || n > kIpAccessSlots || enabled_word() != 1) return;
  char entry[kIpAccessSlotSize] = {};
  if (!ipaccess_entry(n - 1, entry)) return;
  entry[kIpAccessSlotSize - 1] = '\0';
  ssp_tag_escaped(req, result, entry);
}
