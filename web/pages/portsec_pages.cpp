// The port security pages: each port's lock mode and learning limit, and the
// secure static addresses of a port, authorised in the chip and kept in the
// port security manager's lists. Every change is saved as the item
// "lockport"; a change that cannot be applied whole or saved is undone.
#include <cstdint>
#include <cstring>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "managers/portsec/portsec.h"
#include "platform/kit/bcm_auth.h"
#include "platform/kit/bcmx_lport.h"
#include "web/pages/l2_pages.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

namespace {

constexpr uint32_t kRowsPerPage = 15;
// The saved item keeps user ports 1 to 24.
constexpr auto kItemPorts = static_cast<uint32_t>(kPortsecPorts);
constexpr size_t kMacTextMax = 17;

constexpr const char* kModeTitle = "Definir modo de seguran\xe7" "a por MAC";
constexpr const char* kAddTitle = "Erro ao inserir Endere\xe7o MAC na Tabela de Seguran\xe7" "a.";
constexpr const char* kDelTitle = "Apagar Endere\xe7o MAC est\xe1tico seguro";
constexpr const char* kPortMapFailed =
    "Transfer\xeancia de n\xfamero da porta do usu\xe1rio para n\xfamero de porta l\xf3gica falhou";
constexpr const char* kAddFailed = "Adi\xe7\xe3o de Endere\xe7o Est\xe1tico MAC Seguro falhou";
constexpr const char* kAddFull = "Adi\xe7\xe3o de Endere\xe7o Est\xe1tico MAC Seguro cheia";
constexpr const char* kDelFailed = "Excluir Endere\xe7o Est\xe1tico MAC Seguro falhou";

// The port the page shows when a request names none (0: none chosen).
uint32_t g_current_port = 0;

// The ports these pages set: 1..n, at most those the saved item keeps.
// Counted once per request: every tag and field check asks.
uint32_t n_ports(WebRequest* req) {
  const uintptr_t key = ssp_key(&ssploop_portsec_tag_port);
  if (const auto* kept = static_cast<const uint32_t*>(ssp_private_get(req, key))) return *kept;
  const int n = portsec_port_count();
  const uint32_t count = n <= 0 ? 0 : static_cast<uint32_t>(n) < kItemPorts ? static_cast<uint32_t>(n) : kItemPorts;
  if (auto* kept = static_cast<uint32_t*>(ssp_private_alloc(req, key, sizeof(uint32_t)))) *kept = count;
  return count;
}

// The port a request works on: the one its form named (so that two operators
// never see or change each other's port), else the shared one.
uintptr_t request_port_key() { return ssp_key(&ssphandler_l2secmac_showport_cgi); }

uint32_t current_port(WebRequest* req) {
  const auto* p = static_cast<const uint32_t*>(ssp_private_get(req, request_port_key()));
  return p != nullptr ? *p : g_current_port;
}

// A posted port: 0 (none) or 1..n; anything else is no port.
bool parse_port(WebRequest* req, const char* text, uint32_t* port) { return web_form_u32(text, n_ports(req), port); }

void set_current_port(WebRequest* req, uint32_t port) {
  g_current_port = port;
  auto* p = static_cast<uint32_t*>(ssp_private_alloc(req, request_port_key(), sizeof(uint32_t)));
  if (p != nullptr) *p = port;
}

bool lport_of(WebRequest* req, uint32_t port, int32_t* lport) {
  uint32_t lp = 0;
  if (port == 0 || port > n_ports(req) || uport_to_ulpm(static_cast<int32_t>(port), &lp) != 0) return false;
  *lport = static_cast<int32_t>(lp);
  return true;
}

bool parse_mac(const char* text, uint8_t mac[6]) {
  return text != nullptr && std::strlen(text) <= kMacTextMax && mac_from_string(text, mac) == 0;
}

void port_mode(WebRequest* req, uint32_t port, uint32_t* mode, uint32_t* limit) {
  *mode = 0;
  *limit = 0;
  int32_t lp = 0;
  if (lport_of(req, port, &lp)) portsec_mode_get(lp, mode, limit);
}

uint32_t secmac_page(WebRequest* req) {
  const auto* p = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(&ssphandler_page_secmac_cgi)));
  return p != nullptr ? *p : 0;
}

// The number of secure addresses the list shows: the port's, or all.
uint32_t secmac_count(WebRequest* req) {
  const uint32_t port = current_port(req);
  if (port == 0) return portsec_secmac_total_get();
  int32_t lp = 0;
  const portsec_port* rec = lport_of(req, port, &lp) ? portsec_port_record(lp) : nullptr;
  return rec != nullptr ? rec->mac_count : 0;
}

// The user port of row p1 of the two-column table (p2 = 6 left, 7 right).
uint32_t table_port(WebRequest* req, uint32_t index, uint32_t column) {
  const uint32_t half = (n_ports(req) + 1) / 2;
  return column == 7 ? index + half + 1 : index + 1;
}

const char* mode_name(uint32_t mode) {
  static constexpr const char* kNames[] = {"Nenhum", "Cadeado Est\xe1tico", "Static mode with reject function",
                                           "Cadeado Din\xe2mico", "Dynamic mode with checks SA in ARL"};
  return mode <= kPortsecModeMax ? kNames[mode] : "";
}

int mode_refused(SspHandlerCall* call, WebRequest* req, uint32_t port) {
  const uint32_t n = static_cast<uint32_t>(board_info().uport_count);
  if (port + 1 >= n && port <= n && port >= 1)
    event_logf(LOG_ERROR, LOGMOD_LOCKPORT, "%s #G%d: %s.\n", "Definir Porta", static_cast<int>(port + 2 - n),
               "Configurar modo de MAC Seguro falhou");
  else
    event_logf(LOG_ERROR, LOGMOD_LOCKPORT, "%s #%d: %s.\n", "Definir Porta", static_cast<int>(port),
               "Configurar modo de MAC Seguro falhou");
  return web_error_page(call, req, kModeTitle, "Definir modo de Seguran\xe7" "a por MAC falhou", kWebRetryText,
                        kWebRetryAction);
}

// The refusal of a secure address the kit (or the port's list) did not take.
int add_refused(SspHandlerCall* call, WebRequest* req, int rc) {
  constexpr const char* kEvent = "Adicao de Endereco MAC Estatico Seguro : Adicao ";
  if (rc == BCM_E_FULL) {
    event_logf(LOG_WARNING, LOGMOD_LOCKPORT, "%s %s", kEvent, "de Endereco MAC seguro cheia");
    return web_error_page(call, req, kAddTitle, kAddFull, kWebRetryText, kWebRetryAction);
  }
  if (rc == BCM_E_EXISTS) {
    event_logf(LOG_WARNING, LOGMOD_LOCKPORT, "%s %s", kEvent, "Endereco MAC Seguro jaexiste");
    return web_error_page(call, req, kAddTitle, "Adi\xe7\xe3o de Endere\xe7o Est\xe1tico MAC Seguro existe!",
                          kWebRetryText, kWebRetryAction);
  }
  if (rc == BCM_E_CONFIG) {
    event_logf(LOG_WARNING, LOGMOD_LOCKPORT, "%s %s", kEvent, "Endereco MAC Seguro existe em outra porta");
    return web_error_page(call, req, kAddTitle,
                          "Endere\xe7o Est\xe1tico MAC Seguro j\xe1 existe em outra porta!", kWebRetryText,
                          kWebRetryAction);
  }
  event_logf(LOG_WARNING, LOGMOD_LOCKPORT, "%s %s", kEvent, "Endereco MAC Seguro falhou");
  return web_error_page(call, req, kAddTitle, kAddFailed, kWebRetryText, kWebRetryAction);
}

}  // namespace

uint32_t web_portsec_current_port() { return g_current_port; }

// ---- CGI handlers -------------------------------------------------------------

int ssphandler_l2secmac_showport_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t port = 0;
  if (parse_port(req, web_form_value(call, 0), &port)) set_current_port(req, port);
  return 0;
}

int ssphandler_port_security_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t port = 0;
  const bool port_ok = parse_port(req, web_form_value(call, 0), &port);
  if (port_ok) set_current_port(req, port);
  if (call->count < 2 || (port_ok && port == 0)) return 0;
  int32_t lp = 0;
  if (!port_ok || !lport_of(req, port, &lp)) {
    event_logf(LOG_ERROR, LOGMOD_LOCKPORT, "%s",
               "Configurar modo de MAC Seguro: Transferencia de numero da  porta do usuario para numero de porta "
               "logica falhou");
    return web_error_page(call, req, kModeTitle, kPortMapFailed, kWebRetryText, kWebRetryAction);
  }
  // "0" none, "1" static lock, "2" dynamic lock with a limit of 0..24; the
  // limit field is posted only for the dynamic lock.
  const char* choice = web_form_value(call, 1);
  uint32_t mode = 0;
  uint32_t limit = 0;
  if (std::strcmp(choice, "1") == 0) {
    mode = 1;
  } else if (std::strcmp(choice, "2") == 0) {
    mode = 3;
    if (!web_form_u32(web_form_value(call, 2), kPortsecLimitMax, &limit)) return mode_refused(call, req, port);
  } else if (std::strcmp(choice, "0") != 0) {
    return mode_refused(call, req, port);
  }
  uint32_t old_mode = 0;
  uint32_t old_limit = 0;
  portsec_mode_get(lp, &old_mode, &old_limit);
  if (portsec_mode_set(lp, mode, limit) != 0) return mode_refused(call, req, port);
  if (config_save_item("lockport") != 1) {
    portsec_mode_set(lp, old_mode, old_limit);
    event_logf(LOG_ERROR, LOGMOD_LOCKPORT, "%s",
               "Salvar configurac?es de Seguranca das portas : Nao pode ser salvo  na nvram!");
    return web_error_page(call, req, "Salvar Altera\xe7\xf5" "es na Seguran\xe7" "a das Portas",
                          "N\xe3o \xe9 poss\xedvel salvar na nvram", kWebRetryText, kWebRetryAction);
  }
  return 0;
}

int ssphandler_page_secmac_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  // A third field names the port the list shows.
  uint32_t port = 0;
  if (call->count >= 3 && parse_port(req, web_form_value(call, 2), &port)) set_current_port(req, port);
  uint32_t cur = 0;
  uint32_t mode = 0;
  if (!web_form_u32(web_form_value(call, 0), 1000, &cur)) cur = 0;
  const bool next = web_form_u32(web_form_value(call, 1), 1, &mode) && mode == 1;
  const uint32_t count = secmac_count(req);
  const uint32_t last = count == 0 ? 0 : (count - 1) / kRowsPerPage;
  uint32_t page = next ? cur + 1 : (cur == 0 ? 0 : cur - 1);
  if (page > last) page = last;
  auto* block = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(&ssphandler_page_secmac_cgi), sizeof(uint32_t)));
  if (block != nullptr) *block = page;
  return 0;
}

int ssphandler_l2add_static_secmac_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t port = 0;
  const bool port_ok = parse_port(req, web_form_value(call, 0), &port);
  if (port_ok) set_current_port(req, port);
  if (call->count != 2) return 0;
  uint8_t mac[6];
  if (!parse_mac(web_form_value(call, 1), mac)) {
    event_logf(LOG_WARNING, LOGMOD_LOCKPORT, "Adicao de Endereco MAC Estatico Seguro : Endereco MAC invalido");
    return web_error_page(call, req, kAddTitle, "Endere\xe7o de MAC inv\xe1lido", kWebRetryText, kWebRetryAction);
  }
  int32_t lp = 0;
  if (!port_ok || (port != 0 && !lport_of(req, port, &lp))) {
    event_logf(LOG_WARNING, LOGMOD_LOCKPORT,
               "Endereco MAC Estatico Seguro : Transferencia de numero da  porta do usuario para numero de porta "
               "logica falhou");
    return web_error_page(call, req, kAddTitle, kPortMapFailed, kWebRetryText, kWebRetryAction);
  }
  // The switch itself holds no secure addresses.
  const int rc = port == 0 ? BCM_E_PORT : portsec_secmac_add(lp, mac);
  if (rc != BCM_E_NONE) return add_refused(call, req, rc);
  if (config_save_item("lockport") != 1) {
    // Not saved: the address goes again, so the port matches what is stored.
    portsec_secmac_remove(lp, mac);
    event_logf(LOG_ERROR, LOGMOD_LOCKPORT, "Adicao de Endereco MAC Estatico Seguro : Nao pode  ser salvo na nvram");
    return web_error_page(call, req, kAddTitle, "N\xe3o \xe9 poss\xedvel salvar na nvram", kWebRetryText,
                          kWebRetryAction);
  }
  event_logf(LOG_INFO, LOGMOD_LOCKPORT, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x, lport = %d",
             "Adicao de Endereco MAC Estatico Seguro", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], lp);
  return 0;
}

int ssphandler_l2del_static_secmac_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 2) return 0;
  uint8_t mac[6];
  if (!parse_mac(web_form_value(call, 0), mac)) return 0;
  uint32_t port = 0;
  int32_t lp = 0;
  if (!parse_port(req, web_form_value(call, 1), &port) || !lport_of(req, port, &lp)) {
    event_logf(LOG_WARNING, LOGMOD_LOCKPORT,
               "Endereco MAC Estatico Seguro : Transferencia de numero da  porta do usuario para numero de porta "
               "logica falhou");
    return web_error_page(call, req, kDelTitle, kPortMapFailed, kWebRetryText, kWebRetryAction);
  }
  set_current_port(req, port);
  // Only an address of the port's list is deleted: the chip and the list
  // change together or not at all.
  const int rc = portsec_secmac_remove(lp, mac);
  if (rc == BCM_E_NOT_FOUND) {
    event_logf(LOG_WARNING, LOGMOD_LOCKPORT,
               "Exclusao de Endereco MAC Estatico Seguro : Adicao  Endereco MAC seguro nao encontrado");
    return web_error_page(call, req, kDelTitle, "Excluir Endere\xe7o Est\xe1tico MAC Seguro n\xe3o encontrado!",
                          kWebRetryText, kWebRetryAction);
  }
  if (rc != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_LOCKPORT,
               "Exclusao de Endereco MAC Estatico Seguro  : Exclusao de Endereco MAC seguro falhou");
    return web_error_page(call, req, kDelTitle, kDelFailed, kWebRetryText, kWebRetryAction);
  }
  if (config_save_item("lockport") != 1) {
    // Not saved: the address comes back.
    portsec_secmac_add(lp, mac);
    event_logf(LOG_ERROR, LOGMOD_LOCKPORT, "Exclusao de Endereco MAC Estatico Seguro :  Falha ao salvar na nvram");
    return web_error_page(call, req, kDelTitle, "Salvar na nvram falhou", kWebRetryText, kWebRetryAction);
  }
  event_logf(LOG_INFO, LOGMOD_LOCKPORT, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x, lport = %d",
             "Excluir Endereco MAC Estatico Seguro", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], lp);
  return 0;
}

// ---- tags -----------------------------------------------------------------------

int ssploop_portsec_tag_port(const SspTagParams* params, uint32_t index, WebRequest* req) {
  const uint32_t n = n_ports(req);
  const uint32_t passes = params->p[0] == 5 ? n : params->p[0] == 100 ? (n + 1) / 2 : n + 1;
  return index < passes ? 1 : 0;
}

void sspvar_portsec_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t port = current_port(req);
  uint32_t mode = 0;
  uint32_t limit = 0;
  port_mode(req, port, &mode, &limit);
  switch (params->p[0]) {
    case 1:
      if (params->p[1] == n_ports(req))
        ssp_tag_string(result, "Escolher");
      else
        ssp_tag_int(result, params->p[1] + 1);
      break;
    case 2:
      ssp_tag_int(result, params->p[1]);
      break;
    case 5:
      if (port == 0)
        ssp_tag_string(result, "All");
      else
        ssp_tag_printf(req, result, "%02u", port);
      break;
    case 8:
      ssp_tag_int(result, port != 0 && mode == 3 ? 1 : 0);
      break;
    case 9:
      ssp_tag_int(result, static_cast<int32_t>(limit));
      break;
    case 11:
      ssp_tag_int(result, port != 0 && mode == 1 ? 1 : 0);
      break;
    default:
      break;
  }
}

void sspvar_portsec_tag_selected(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t port = current_port(req);
  uint32_t mode = 0;
  uint32_t limit = 0;
  port_mode(req, port, &mode, &limit);
  bool selected = false;
  switch (params->p[0]) {
    case 0:
      // The choice "Escolher" (the pass after the last port) while none is chosen.
      selected = port == 0 ? params->p[1] == n_ports(req) : params->p[1] + 1u == port;
      break;
    case 1:
      selected = mode == 0;
      break;
    case 2:
      selected = mode == 1;
      break;
    case 3:
      selected = mode == 3;
      break;
    case 4:
      selected = params->p[1] == limit;
      break;
    case 8:
      ssp_tag_printf(req, result, "%02u", port == 0 ? 1u : port);
      return;
    default:
      return;
  }
  ssp_tag_string(result, selected ? "selected" : " ");
}

int ssploop_portsec_tag_limit(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index <= kPortsecLimitMax ? 1 : 0;
}

void sspvar_portsec_tag_portno(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t port = table_port(req, params->p[0], params->p[1]);
  if (port == n_ports(req) + 1 || port > n_ports(req) + 1)
    ssp_tag_string(result, "&nbsp;");
  else if (params->p[2] == 10)
    ssp_tag_int(result, static_cast<int32_t>(port));
  else
    ssp_tag_printf(req, result, "%02u", port);
}

void sspvar_portsec_tag_mode(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t port = table_port(req, params->p[1], params->p[2]);
  if (port > n_ports(req)) return;
  uint32_t mode = 0;
  uint32_t limit = 0;
  port_mode(req, port, &mode, &limit);
  if (params->p[0] == 4)
    ssp_tag_int(result, static_cast<int32_t>(limit));
  else if (params->p[0] == 5)
    ssp_tag_string(result, mode_name(mode));
}

int ssploop_portsec_tag_secmac(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  return index < kRowsPerPage && kRowsPerPage * secmac_page(req) + index < secmac_count(req) ? 1 : 0;
}

void sspvar_portsec_tag_secmac(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t number = kRowsPerPage * secmac_page(req) + params->p[1];
  const uint32_t port = current_port(req);
  int32_t lp = -1;
  if (port != 0 && !lport_of(req, port, &lp)) return;
  uint32_t node_lport = 0;
  uint8_t mac[6];
  if (portsec_secmac_get_by_index(static_cast<int32_t>(number), lp, &node_lport, mac) != 1) return;
  switch (params->p[0]) {
    case 3:
      ssp_tag_int(result, static_cast<int32_t>(number + 1));
      break;
    case 4:
      ssp_tag_printf(req, result, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
      break;
    case 5: {
      if ((bcmx_lport_flags(static_cast<bcmx_lport_t>(node_lport)) & BCMX_PORT_F_CPU) != 0) {
        ssp_tag_string(result, "HOST");
        break;
      }
      uint32_t up = 0;
      const int rv = ulpm_to_uport(node_lport, &up);
      if (rv != 0) {
        event_logf(LOG_ERROR, LOGMOD_LOCKPORT, "%s (lport=%d uport=%d rv=%d).",
                   "sspvar_arl_tag_dump : ulpm_to_uport falhou", static_cast<int>(node_lport), static_cast<int>(up),
                   rv);
        up = 0;
      }
      ssp_tag_int(result, static_cast<int32_t>(up));
      break;
    }
    default:
      break;
  }
}

void sspvar_portsec_tag_page(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t page = secmac_page(req);
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(page));
      break;
    case 12:
      if (page == 0) ssp_tag_string(result, "disabled");
      break;
    case 13:
      if (kRowsPerPage * page + kRowsPerPage >= secmac_count(req)) ssp_tag_string(result, "disabled");
      break;
    default:
      break;
  }
}
