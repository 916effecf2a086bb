// The address table pages: the table read from the chip fifteen entries a
// page, one address looked up, the learned entries cleared, the ageing time,
// and the static unicast entries listed, added and deleted. The table and the
// static entries belong to the static-address manager, the ageing time to the
// chip; these pages read and change them and save the items "l2" and "aging".
#include <cstdint>
#include <cstring>

#include "core/config/serialize.h"
#include "core/kit/bcm_errmsg.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "managers/l2/l2age.h"
#include "managers/l2/l2static.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "web/pages/l2_pages.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

namespace {

constexpr uint32_t kRowsPerPage = 15;
constexpr uint32_t kAgeMax = 1048575;
constexpr uint32_t kLookupRow = 500;
constexpr size_t kMacTextMax = 17;

constexpr const char* kAgingTitle = "ERRO AO DEFINIR AGING TIME";
constexpr const char* kDumpTitle = "Esvaziamento da Tabela L2";
constexpr const char* kLookupTitle = "Erro ao localizar entrada na Tabela L2";
constexpr const char* kAddTitle = "Erro ao inserir uma entrada na tabela L2 ";
constexpr const char* kDelTitle = "Apagar entrada da tabela L2";
constexpr const char* kBadMacOrVid = "Endere\xe7o MAC ou VLAN ID inv\xe1lido ou n\xe3o existente!";
constexpr const char* kPortMapFailed =
    "Transfer\xeancia de n\xfamero da porta do usu\xe1rio para n\xfamero de porta l\xf3gica falhou";


// A MAC text of the forms: at most 17 characters that the address parser takes.
bool parse_mac(const char* text, uint8_t mac[6]) {
  return text != nullptr && std::strlen(text) <= kMacTextMax && mac_from_string(text, mac) == 0;
}

// A VLAN id of the forms: 1 to 4094 in decimal digits.
bool parse_vid(const char* text, uint32_t* vid) { return web_form_u32(text, 4094, vid) && *vid != 0; }

uint32_t dump_page(WebRequest* req) {
  const auto* p = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(&ssphandler_pagel2dump_cgi)));
  return p != nullptr ? *p : 0;
}

uint32_t snapshot_total() {
  const int32_t n = l2table_snapshot_count(0);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool is_cpu_port(bcmx_lport_t lport) {
  return lport == -2 || (lport >= 0 && (bcmx_lport_flags(lport) & BCMX_PORT_F_CPU) != 0);
}

// The port column of an entry: "HOST", a port number, "G1" or "G2"; nothing
// (and an internal-failure event naming the tag) when the port is no user port.
void port_column(const bcmx_l2_addr_t& a, bool flags_test, const char* tag, SspTagResult* result) {
  if (is_cpu_port(a.lport) || (flags_test && (a.flags & BCM_L2_COPY_TO_CPU) != 0)) {
    ssp_tag_string(result, "HOST");
    return;
  }
  uint32_t up = 0;
  const int rv = a.lport >= 0 ? ulpm_to_uport(static_cast<uint32_t>(a.lport), &up) : -1;
  if (rv != 0) {
    event_logf(LOG_ERROR, LOGMOD_L2, "%s (lport=%d uport=%d rv=%d).", tag, a.lport, static_cast<int>(up), rv);
    return;
  }
  const uint32_t n = web_port_count();
  if (up + 1 == n)
    ssp_tag_string(result, "G1");
  else if (up == n)
    ssp_tag_string(result, "G2");
  else
    ssp_tag_int(result, static_cast<int32_t>(up));
}

// Columns shared by the table, the lookup result and the static list.
void entry_column(uint32_t col, uint32_t number, const bcmx_l2_addr_t& a, bool flags_test, const char* tag,
                  SspTagResult* result, WebRequest* req) {
  switch (col) {
    case 0:
      port_column(a, flags_test, tag, result);
      break;
    case 2:
      ssp_tag_int(result, static_cast<int32_t>(number));
      break;
    case 3:
      ssp_tag_printf(req, result, "%02X-%02X-%02X-%02X-%02X-%02X", a.mac[0], a.mac[1], a.mac[2], a.mac[3], a.mac[4],
                     a.mac[5]);
      break;
    case 4:
      ssp_tag_int(result, a.vid);
      break;
    case 5:
      ssp_tag_string(result, (a.flags & BCM_L2_STATIC) != 0 ? "est\xe1tico&nbsp;" : "din\xe2mico&nbsp;");
      break;
    case 6:
      ssp_tag_int(result, a.rtag);
      break;
    default:
      break;
  }
}

// The VLAN exists when the kit reads its member lists; lists_ok false when
// the lists could not be made.
bool vlan_exists(uint32_t vid, bool* lists_ok) {
  bcmx_lplist_t tagged{};
  bcmx_lplist_t untagged{};
  *lists_ok = false;
  if (bcmx_lplist_init(&tagged, 64, 0) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_L2, "Lista de portas com tag nao pode ser iniciada\n");
    event_logf(LOG_WARNING, LOGMOD_L2, "bcmx_lplist_init falhou!");
    return false;
  }
  if (bcmx_lplist_init(&untagged, 64, 0) != BCM_E_NONE) {
    bcmx_lplist_free(&tagged);
    event_logf(LOG_WARNING, LOGMOD_L2, "Lista de portas sem tag nao pode ser iniciada\n");
    event_logf(LOG_WARNING, LOGMOD_L2, "bcmx_lplist_init falhou!");
    return false;
  }
  *lists_ok = true;
  const bool ok = bcmx_vlan_port_get(static_cast<bcm_vlan_t>(vid), &tagged, &untagged) >= 0;
  bcmx_lplist_free(&tagged);
  bcmx_lplist_free(&untagged);
  return ok;
}

int add_refused(SspHandlerCall* call, WebRequest* req, const char* message, const char* event, uint32_t level) {
  event_logf(level, LOGMOD_L2, "%s", event);
  return web_error_page(call, req, kAddTitle, message, kWebRetryText, kWebRetryAction);
}

}  // namespace

// ---- CGI handlers -------------------------------------------------------------

int ssphandler_aging_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  // Box cleared: nothing posted, ageing off. Box ticked: the box and the
  // time. Anything else (the box without a time, a time that is no number,
  // surplus fields) is refused as the kit refuses a bad value.
  uint32_t age = 0;
  int rc = BCM_E_NONE;
  if (call->count != 0 && (call->count != 2 || !web_form_u32(web_form_value(call, 1), kAgeMax, &age)))
    rc = BCM_E_PARAM;
  int old_age = 0;
  if (rc == BCM_E_NONE) rc = l2_age_get(&old_age);
  if (rc == BCM_E_NONE) rc = l2_age_set(static_cast<int>(age));
  if (rc != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_AGING, "%s %s", "A definicao de Aging da Tabela L2 falhou", bcm_errmsg(rc));
    return web_error_page(call, req, kAgingTitle, bcm_errmsg(rc), kWebRetryText, kWebRetryAction);
  }
  if (config_save_item("aging") != 1) {
    // Not saved: the chip keeps the time that is stored.
    l2_age_set(old_age);
    event_logf(LOG_ERROR, LOGMOD_AGING, "%s %s", "A definicao de Aging da Tabela L2 falhou",
               "Nao pode ser salvo na nvram");
    return web_error_page(call, req, kAgingTitle, "N\xe3o \xe9 poss\xedvel salvar na nvram", kWebRetryText,
                          kWebRetryAction);
  }
  event_logf(LOG_INFO, LOGMOD_AGING, "%s %d %s", "Definir Aging da Tabela L2", static_cast<int>(age), "segundo(s)");
  return 0;
}

int ssphandler_l2dump_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (l2table_snapshot_fill() != 0) {
    event_logf(LOG_WARNING, LOGMOD_L2, "Tabela L2 ARL nao pode acessar");
    return web_error_page(call, req, kDumpTitle, "Tabela ARL n\xe3o pode ser acessada!", kWebRetryText,
                          kWebRetryAction);
  }
  return 0;
}

int ssphandler_pagel2dump_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  // The page asked for, kept between the first and the last page: a page
  // number that is no number counts as 0, one before the first shows the
  // first, one past the last shows the last.
  uint32_t cur = 0;
  uint32_t mode = 0;
  if (!web_form_u32(web_form_value(call, 0), kL2SnapshotMax, &cur)) cur = 0;
  const bool next = web_form_u32(web_form_value(call, 1), 1, &mode) && mode == 1;
  const uint32_t total = snapshot_total();
  const uint32_t last = total == 0 ? 0 : (total - 1) / kRowsPerPage;
  uint32_t page = next ? cur + 1 : (cur == 0 ? 0 : cur - 1);
  if (page > last) page = last;
  auto* block = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(&ssphandler_pagel2dump_cgi), sizeof(uint32_t)));
  if (block != nullptr) *block = page;
  return 0;
}

int ssphandler_l2lookup_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 2) return 0;
  uint8_t mac[6];
  uint32_t vid = 0;
  if (!parse_vid(web_form_value(call, 1), &vid) || !parse_mac(web_form_value(call, 0), mac)) {
    event_logf(LOG_WARNING, LOGMOD_L2, "Localizacao de entrada na tabela L2 Endereco MAC invalido ou  VLAN ID!");
    return web_error_page(call, req, kLookupTitle, kBadMacOrVid, kWebRetryText, kWebRetryAction);
  }
  bcmx_l2_addr_t found{};
  if (bcmx_l2_addr_get(mac, static_cast<bcm_vlan_t>(vid), &found) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_L2, "Localizacao de entrada na tabela L2 Endereco MAC nao foi  encontrado");
    return web_error_page(call, req, kLookupTitle, "O Endere\xe7o MAC inserido n\xe3o foi encontrado!", kWebRetryText,
                          kWebRetryAction);
  }
  auto* block = static_cast<bcmx_l2_addr_t*>(
      ssp_private_alloc(req, ssp_key(&ssploop_arl_tag_index), sizeof(bcmx_l2_addr_t)));
  if (block != nullptr) *block = found;
  event_logf(LOG_INFO, LOGMOD_L2, "%s : MAC = %02x:%02x:%02x:%02x:%02x:%02x, vid = %d",
             "Localizacao de entrada na tabela L2", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
             static_cast<int>(vid));
  return 0;
}

int ssphandler_l2clear_cgi(SspHandlerCall* call, WebRequest* /*req*/) {
  if (call->op != SSP_OP_CGI) return 0;
  l2table_clear_dynamic();
  return 0;
}

int ssphandler_l2add_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 6) return 0;
  if (l2static_count() >= kL2StaticMax) {
    return add_refused(call, req, "Endere\xe7o MAC est\xe1tico L2 cheio!",
                       "Adicao de Endereco estatico MAC : MAC estatico L2  endereco cheio", LOG_WARNING);
  }
  // A VLAN id that is no number in 1..4094 names no VLAN.
  uint32_t vid = 0;
  const bool vid_text_ok = parse_vid(web_form_value(call, 2), &vid);
  bool lists_ok = false;
  const bool exists = vid_text_ok ? vlan_exists(vid, &lists_ok) : (lists_ok = true, false);
  if (!lists_ok) {
    return add_refused(call, req, "bcmx_lplist_init falhou!",
                       "Adicao de Endereco estatico L2 :  bcmx_lplist_init falhou", LOG_WARNING);
  }
  if (!exists) {
    return add_refused(call, req, "VLAN ID n\xe3o existe!", "Adicao de Endereco estatico L2 : VLAN ID nao  existe",
                       LOG_WARNING);
  }
  uint8_t mac[6];
  if (!parse_mac(web_form_value(call, 0), mac)) {
    return add_refused(call, req, kBadMacOrVid, "Adicao de Endereco estatico L2 : Endereco MAC  ou VLAN ID invalido",
                       LOG_WARNING);
  }
  if ((mac[0] & 1) != 0) {
    return add_refused(call, req, "Endere\xe7o Multicast n\xe3o pode ser adicionado",
                       "Adicao de Endereco estatico L2 : Endereco MAC  Multicast", LOG_WARNING);
  }
  l2static_entry e;
  bcmx_l2_addr_init(&e.addr, mac, static_cast<bcm_vlan_t>(vid));
  // Port 0 is the switch itself (its CPU port); 1..N a user port.
  uint32_t port = 0;
  uint32_t lport = 0;
  if (!web_form_u32(web_form_value(call, 1), web_port_count(), &port) ||
      (port != 0 && uport_to_ulpm(static_cast<int32_t>(port), &lport) != 0) ||
      (port == 0 && bcmx_lport_local_cpu_get(0) == BCMX_LPORT_INVALID)) {
    return add_refused(call, req, kPortMapFailed,
                       "Adicao de Endereco estatico L2 : Transferencia de numero da  porta do usuario para numero de "
                       "porta logica falhou",
                       LOG_WARNING);
  }
  if (port == 0) {
    e.addr.lport = bcmx_lport_local_cpu_get(0);
    e.addr.flags = BCM_L2_SETPRI;
    e.addr.cos_dst = 7;
  } else {
    e.addr.lport = static_cast<bcmx_lport_t>(lport);
  }
  // The hidden fields: no trunk group (empty), a route tag of 0..15 and a
  // mode of 0..3, as the saved item keeps them.
  uint32_t rtag = 0;
  uint32_t mode = 0;
  if (*web_form_value(call, 3) != '\0' || !web_form_u32(web_form_value(call, 4), 15, &rtag) ||
      !web_form_u32(web_form_value(call, 5), 3, &mode)) {
    return add_refused(call, req, kBadMacOrVid, "Adicao de Endereco estatico L2 : Endereco MAC  ou VLAN ID invalido",
                       LOG_WARNING);
  }
  e.addr.rtag = static_cast<int>(rtag);
  e.addr.flags |= BCM_L2_STATIC;
  static constexpr uint32_t kModeFlags[] = {0, BCM_L2_DISCARD_DST, BCM_L2_DISCARD_SRC, BCM_L2_COPY_TO_CPU};
  e.addr.flags |= kModeFlags[mode];
  if (l2static_exists(&e) != 0) {
    return add_refused(call, req, "Endere\xe7o MAC est\xe1tico L2 j\xe1 existe",
                       "Adicao de Endereco estatico L2 : Endereco MAC  estatico existente", LOG_WARNING);
  }
  if (l2static_add(&e) != 1) {
    return add_refused(call, req, "Adi\xe7\xe3o de Endere\xe7o MAC Est\xe1tico falhou",
                       "Adicao de Endereco estatico L2 : Adicao de Endereco MAC  estatico L2 falhou", LOG_WARNING);
  }
  if (config_save_item("l2") != 1) {
    // Not saved: the entry goes again, so the table matches what is stored.
    l2static_delete(&e);
    return add_refused(call, req, "N\xe3o \xe9 poss\xedvel salvar na nvram",
                       "Adicao de Endereco estatico L2 : Nao pode ser salvo na  nvram", LOG_ERROR);
  }
  event_logf(LOG_INFO, LOGMOD_L2, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x, vid = %d",
             "Adicionar Endereco estatico L2", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], static_cast<int>(vid));
  return 0;
}

int ssphandler_l2del_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 2) return 0;
  uint8_t mac[6];
  uint32_t vid = 0;
  if (!parse_vid(web_form_value(call, 1), &vid) || !parse_mac(web_form_value(call, 0), mac)) return 0;
  l2static_entry key;
  bcmx_l2_addr_init(&key.addr, mac, static_cast<bcm_vlan_t>(vid));
  // Kept to put back when the change cannot be saved.
  l2static_entry kept;
  bool found = false;
  for (int32_t i = 0; i < l2static_count() && !found; ++i) {
    found = l2static_get_by_index(i, &kept) == 1 && std::memcmp(kept.addr.mac, mac, 6) == 0 && kept.addr.vid == vid;
  }
  if (!found || l2static_delete(&key) != 1) {
    event_logf(LOG_WARNING, LOGMOD_L2, "Exclusao de endereco estatico L2 falhou");
    return web_error_page(call, req, kDelTitle, "Excluir Endere\xe7o MAC est\xe1tico L2 falhou", kWebRetryText,
                          kWebRetryAction);
  }
  if (config_save_item("l2") != 1) {
    l2static_add(&kept);
    event_logf(LOG_ERROR, LOGMOD_L2, "Exclusao de endereco estatico L2 : Gravacao na nvram  falhou");
    return web_error_page(call, req, kDelTitle, "Salvar na nvram falhou", kWebRetryText, kWebRetryAction);
  }
  event_logf(LOG_INFO, LOGMOD_L2, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x, vid = %d",
             "Exclusao de endereco estatico L2 :", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
             static_cast<int>(vid));
  return 0;
}

// ---- tags -----------------------------------------------------------------------

void sspvar_aging_tag_time(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  int seconds = 0;
  if (l2_age_get(&seconds) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_AGING, "Falha ao obter Age Time da Tabela L2");
    seconds = 0;
  }
  if (params->p[0] == 0) {
    if (seconds >= 1) ssp_tag_string(result, "checked");
  } else if (params->p[0] == 1) {
    ssp_tag_int(result, seconds);
  }
}

void sspvar_arl_tag_page(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t page = dump_page(req);
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(page));
      break;
    case 1:
      if (page == 0) ssp_tag_string(result, "disabled");
      break;
    case 2:
      if (kRowsPerPage * page + kRowsPerPage >= snapshot_total()) ssp_tag_string(result, "disabled");
      break;
    default:
      break;
  }
}

int ssploop_arl_tag_dump(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  return index < kRowsPerPage && kRowsPerPage * dump_page(req) + index < snapshot_total() ? 1 : 0;
}

void sspvar_arl_tag_dump(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t number = kRowsPerPage * dump_page(req) + params->p[1];
  l2static_entry e;
  if (l2table_snapshot_get_by_index(static_cast<int32_t>(number), &e) != 1) return;
  entry_column(params->p[0], number, e.addr, true, "sspvar_arl_tag_dump : ulpm_to_uport falhou", result, req);
}

void sspvar_arl_tag_total(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* /*req*/) {
  ssp_tag_int(result, l2table_snapshot_count(0));
}

void sspvar_arl_tag_static(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* /*req*/) {
  ssp_tag_int(result, l2table_snapshot_count(1));
}

void sspvar_arl_tag_dynamic(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* /*req*/) {
  ssp_tag_int(result, l2table_snapshot_count(2));
}

int ssploop_arl_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req) {
  if (params->p[0] == kLookupRow) return index == 0 && ssp_private_get(req, ssp_key(&ssploop_arl_tag_index)) != nullptr;
  return static_cast<int32_t>(index) < l2static_count() ? 1 : 0;
}

void sspvar_arl_tag_address(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  constexpr const char* kTag = "sspvar_arl_tag_address : ulpm_to_uport  falhou";
  if (params->p[1] == kLookupRow) {
    const auto* found = static_cast<const bcmx_l2_addr_t*>(ssp_private_get(req, ssp_key(&ssploop_arl_tag_index)));
    if (found != nullptr) entry_column(params->p[0], 0, *found, false, kTag, result, req);
    return;
  }
  l2static_entry e;
  if (l2static_get_by_index(params->p[1], &e) != 1) return;
  entry_column(params->p[0], params->p[1], e.addr, false, kTag, result, req);
}

int ssploop_l2add_tag_port(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index < web_port_count() ? 1 : 0;
}

void sspvar_l2add_tag_port(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t port = params->p[0] + 1u;
  const uint32_t n = web_port_count();
  if (params->p[2] == 1)
    ssp_tag_int(result, static_cast<int32_t>(port));
  else if (port + 1 < n)
    ssp_tag_printf(req, result, "%02u", port);
  else if (port + 1 == n)
    ssp_tag_string(result, "G1");
  else if (port == n)
    ssp_tag_string(result, "G2");
}
