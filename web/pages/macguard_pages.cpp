// The MAC guard pages: the global enable, which ports are guarded, the
// table of secure addresses (paged, 15 a page) and the operator's limit.
// The settings belong to the MAC guard manager; these pages read and change
// them and save the "macguard" item.
#include <array>
#include <cstdint>
#include <cstring>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "managers/macguard/secmacmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcmx_lport.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_pageshow_secmac_cgi(SspHandlerCall* call, WebRequest* req);

namespace {

constexpr uint32_t kPerPage = 15;
constexpr const char* kItem = "macguard";
constexpr const char* kTitle = "MAC Guard";
constexpr const char* kAddTitle = "Adicionar endere\xe7o MAC seguro";
constexpr const char* kUnguardFailed = "Guarda de MAC : Definir Guarda de MAC na porta como inativo  falhou!";
constexpr const char* kGuardFailed = "Guarda de MAC : Definir Guarda de MAC na porta como  ativo falhou!";
constexpr const char* kRemoveFailed = "Guarda de MAC : Excluir Endereco MAC Seguro  falhou";


int page_error(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

// Whether user port u is guarded now (its authorisation mode carries the
// guard bit); false for a port without a logical port.
bool port_guarded(uint32_t uport) {
  int lport = 0;
  if (!uport_lport(static_cast<int32_t>(uport), &lport)) return false;
  uint32_t flags = 0;
  wss_secmacmgr_port_mode_get(lport, &flags);
  return (flags & kSecmacGuarded) != 0;
}

// The per-port block the manager keeps: '1' guarded, '0' not, from the
// ports' live modes.
void store_ports() {
  std::array<uint8_t, 64> block;
  block.fill('0');
  for (uint32_t u = 1; u <= web_port_count() && u <= block.size(); ++u) {
    if (port_guarded(u)) block[u - 1] = '1';
  }
  wss_secmacmgr_ports_store(block.data());
}

uint32_t current_page(WebRequest* req) {
  const auto* page = static_cast<const uint32_t*>(
      ssp_private_get(req, reinterpret_cast<uintptr_t>(&ssphandler_pageshow_secmac_cgi)));
  return page != nullptr ? *page : 0;
}

void log_entry(const char* what, const secmac_entry& e) {
  const uint8_t* m = e.addr.mac;
  event_logf(LOG_INFO, LOGMOD_MACGUARD, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x, vid = %d", what, m[0], m[1], m[2],
             m[3], m[4], m[5], e.addr.vid);
}

// Saves the item after a change the switch made: 0, or the error page when
// the NVRAM did not take it (the change stays in force until a restart).
int saved(SspHandlerCall* call, WebRequest* req) {
  if (config_save_item(kItem) == 1) return 0;
  event_logf(LOG_ERROR, LOGMOD_MACGUARD, "%s", "Guarda de MAC : Falha ao salvar na nvram");
  return page_error(call, req, kTitle, "N\xe3o \xe9 poss\xedvel salvar na nvram");
}

// The form's VLAN field: a decimal 1..4094, else 0.
uint32_t form_vid(const char* text) {
  uint32_t vid = 0;
  if (!web_form_u32(text, 4094, &vid)) return 0;
  return vid;
}

}  // namespace

// ---- CGI handlers -------------------------------------------------------------

int ssphandler_macguard_mode_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  uint32_t enable = 0;
  if (!web_form_u32(call->vars[0].value, 1, &enable)) return 0;
  wss_secmacmgr_enable_set(enable);
  event_logf(LOG_INFO, LOGMOD_MACGUARD, "%s : %s", "Definir modo de Guarda de MAC",
             enable != 0 ? "Ativado" : "Desativado");
  bool removal_failed = false;
  if (enable == 0) {
    for (uint32_t u = 1; u <= web_port_count(); ++u) {
      int lport = 0;
      if (!port_guarded(u) || !uport_lport(static_cast<int32_t>(u), &lport)) continue;
      if (wss_secmacmgr_port_mode_set(lport, kSecmacUnguarded) != 0) {
        event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", kUnguardFailed);
      }
    }
    // An entry the chip will not give up stays in the table; the others
    // are still removed and the disable goes on.
    int32_t i = 0;
    while (i < wss_secmacmgr_l2addr_num_get()) {
      secmac_entry e;
      if (wss_secmacmgr_l2addr_get_by_index(i, &e) != 1) break;
      if (wss_secmacmgr_l2addr_delete(&e) != 1) {
        event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", kRemoveFailed);
        removal_failed = true;
        ++i;
      }
    }
    if (wss_secmacmgr_l2addr_maxnum_set(kSecmacEntries) != 1) {
      event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", "Guarda de MAC :  Swss_secmacmgr_l2addr_maxnum_set falhou!");
    }
    store_ports();
  }
  if (removal_failed) {
    const bool stored = config_save_item(kItem) == 1;
    return web_error_page_saved(call, req, kTitle, "Falha ao excluir Endere\xe7o MAC Seguro", stored, kWebRetryText,
                                kWebRetryAction);
  }
  return saved(call, req);
}

int ssphandler_macguard_ports_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  const char* ppbm = call->vars[0].value;
  const size_t len = std::strlen(ppbm);
  const uint32_t n = web_port_count();
  // One character per port at least (as the page posts), the stored block
  // at most; only '0' and '1'.
  if (len < n || len > 64 || std::strspn(ppbm, "01") != len) return 0;
  for (uint32_t u = 1; u <= n; ++u) {
    int lport = 0;
    if (!uport_lport(static_cast<int32_t>(u), &lport)) continue;
    const bool want = ppbm[u - 1] == '1';
    const bool now = port_guarded(u);
    if (want && !now) {
      if (wss_secmacmgr_port_mode_set(lport, kSecmacGuarded) != 0)
        event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", kGuardFailed);
    } else if (!want && now) {
      if (wss_secmacmgr_port_mode_set(lport, kSecmacUnguarded) != 0)
        event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", kUnguardFailed);
    }
  }
  store_ports();
  return saved(call, req);
}

int ssphandler_pageshow_secmac_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 2) return 0;
  uint32_t cur = 0;
  uint32_t mode = 0;
  if (!web_form_u32(call->vars[0].value, kSecmacEntries, &cur) || !web_form_u32(call->vars[1].value, 1, &mode))
    return 0;
  // Pages that hold no entry are not shown: the page stays within 0..last.
  const auto count = static_cast<uint32_t>(wss_secmacmgr_l2addr_num_get());
  const uint32_t last = count == 0 ? 0 : (count - 1) / kPerPage;
  uint32_t page = mode == 1 ? cur + 1 : (cur == 0 ? 0 : cur - 1);
  if (page > last) page = last;
  auto* block = static_cast<uint32_t*>(
      ssp_private_alloc(req, reinterpret_cast<uintptr_t>(&ssphandler_pageshow_secmac_cgi), sizeof(uint32_t)));
  if (block != nullptr) *block = page;
  return 0;
}

int ssphandler_secmacadd_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 3) return 0;
  if (wss_secmacmgr_l2addr_num_get() >= wss_secmacmgr_l2addr_maxnum_get()) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", "Guarda de MAC : Adicao de Endereco MAC Seguro cheia");
    return page_error(call, req, kTitle, "Adicionar Endere\xe7o MAC Seguro est?cheio!");
  }
  const uint32_t vid = form_vid(call->vars[1].value);
  if (vid != 0 && wss_vlanmgr_exists(vid) != 1) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", "Adicao de Endereco MAC Seguro : VLAN ID nao  existe");
    return page_error(call, req, kAddTitle, "VLAN ID n\xe3o existe!");
  }
  secmac_entry e;
  if (vid == 0 || mac_from_string(call->vars[0].value, e.addr.mac) != 0) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", "Adicao de Endereco MAC Seguro : Endereco MAC  ou VLAN ID invalida");
    return page_error(call, req, kAddTitle, "Endere\xe7o MAC ou VLAN ID inv\xe1lido ou n\xe3o existente!");
  }
  if ((e.addr.mac[0] & 1) != 0) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", "Adicao de Endereco MAC Seguro :Endereco MAC de  Multicast");
    return page_error(call, req, kAddTitle, "Endere\xe7o Multicast n\xe3o pode ser adicionado");
  }
  e.addr.vid = static_cast<bcm_vlan_t>(vid);
  uint32_t uport = 0;
  uint32_t lport = 0;
  if (!web_form_u32(call->vars[2].value, web_port_count(), &uport) ||
      (uport != 0 && uport_to_ulpm(static_cast<int32_t>(uport), &lport) != 0)) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s",
               "Adicao de Endereco MAC Seguro : Transferencia de numero  da porta do usuario para numero de porta "
               "logica falhou");
    return page_error(call, req, kAddTitle,
                      "Transfer\xeancia de n\xfamero da porta do usu\xe1rio para n\xfamero de porta l\xf3gica falhou");
  }
  if (uport == 0) {
    // Port 0: the switch itself.
    e.addr.lport = bcmx_lport_local_cpu_get(0);
    e.addr.flags = BCM_L2_SETPRI;
    e.addr.cos_dst = 7;
  } else {
    e.addr.lport = static_cast<bcmx_lport_t>(lport);
  }
  e.addr.flags |= BCM_L2_STATIC;
  if (wss_secmacmgr_l2addr_exists(&e) != 0) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s",
               "Adicao de Endereco MAC Seguro : Guarda de MAC  Endereco MAC seguro ja existe");
    return page_error(call, req, kAddTitle, "Guarda de MAC para o Endere\xe7o MAC j\xe1 existe!");
  }
  if (wss_secmacmgr_l2addr_add(&e) != 1) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", "Guarda de MAC : Adicao de Endereco MAC Seguro  falhou");
    return page_error(call, req, kTitle, "Flha ao adicionar Endere\xe7o MAC Seguro");
  }
  log_entry("Adicionar Endereco MAC Seguro", e);
  return saved(call, req);
}

int ssphandler_secmacdel_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 2) return 0;
  secmac_entry e;
  const uint32_t vid = form_vid(call->vars[1].value);
  if (vid == 0 || mac_from_string(call->vars[0].value, e.addr.mac) != 0) return 0;
  e.addr.vid = static_cast<bcm_vlan_t>(vid);
  // A link to an entry that is gone (another operator removed it) changes
  // nothing and saves nothing.
  if (wss_secmacmgr_l2addr_exists(&e) == 0) return 0;
  if (wss_secmacmgr_l2addr_delete(&e) != 1) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s", kRemoveFailed);
    return page_error(call, req, kTitle, "Falha ao excluir Endere\xe7o MAC Seguro");
  }
  log_entry("Excluir Endereco MAC Seguro", e);
  return saved(call, req);
}

int ssphandler_secmacnum_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  uint32_t value = 0;
  // Any decimal that fits; the manager refuses what is above its table.
  if (!web_form_u32(call->vars[0].value, 1000000, &value)) return 0;
  const auto n = static_cast<int32_t>(value);
  if (n < wss_secmacmgr_l2addr_num_get()) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s",
               "Guarda de MAC : Alerta : Definir Seguranca  numero MAC de origem \xa8\xa6 menor que as entradas "
               "existentes");
    return page_error(call, req, kTitle,
                      "Alerta : Defini\xe7\xe3o de Endere\xe7o MAC Seguro de Origem ?menor que as entradas existentes!");
  }
  if (wss_secmacmgr_l2addr_maxnum_set(n) != 1) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s",
               "Guarda de MAC : Numero do MAC Seguro de Origem  nao pode estar do limite maximo");
    return page_error(call, req, kTitle,
                      "N\xfamero de Endere\xe7os MAC Seguros de Origem n\xe3o pode estar acima do limite m\xe1ximo!");
  }
  event_logf(LOG_INFO, LOGMOD_MACGUARD, "%s number = %d", "Adicionar Endereco MAC Seguro", n);
  // The limit is saved at once with the rest of the item, so that it is
  // never lost by a restart before the next change.
  return saved(call, req);
}

// ---- tags -----------------------------------------------------------------------

int ssploop_macguard_tag_enabled(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index == 0 && wss_secmacmgr_enable_get() != 0 ? 1 : 0;
}

void sspvar_macguard_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, kSecmacEntries);
      break;
    case 1:
      ssp_tag_int(result, static_cast<int32_t>(wss_secmacmgr_enable_get()));
      break;
    case 2:
      if (params->p[1] < web_port_count() && port_guarded(params->p[1] + 1u)) ssp_tag_string(result, "checked");
      break;
    case 3:
      ssp_tag_int(result, wss_secmacmgr_l2addr_maxnum_get());
      break;
    default:
      break;
  }
}

void sspvar_macguard_tag_page(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t page = current_page(req);
  const auto count = static_cast<uint32_t>(wss_secmacmgr_l2addr_num_get());
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(page));
      break;
    case 1:
      if (page == 0) ssp_tag_string(result, "disabled");
      break;
    case 2:
      if (kPerPage * page + kPerPage >= count) ssp_tag_string(result, "disabled");
      break;
    default:
      break;
  }
}

int ssploop_macguard_tag_entry(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  const auto count = static_cast<uint32_t>(wss_secmacmgr_l2addr_num_get());
  return index < kPerPage && kPerPage * current_page(req) + index < count ? 1 : 0;
}

void sspvar_secmac_tag_dump(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t index = kPerPage * current_page(req) + params->p[1];
  secmac_entry e;
  if (wss_secmacmgr_l2addr_get_by_index(static_cast<int32_t>(index), &e) != 1) return;
  switch (params->p[0]) {
    case 0: {
      if (e.addr.lport == bcmx_lport_local_cpu_get(0)) {
        ssp_tag_string(result, "HOST");
        break;
      }
      uint32_t uport = 0;
      const int rv = ulpm_to_uport(static_cast<uint32_t>(e.addr.lport), &uport);
      if (rv != 0) {
        event_logf(LOG_ERROR, LOGMOD_MACGUARD, "%s (lport=%d uport=%d rv=%d).",
                   "sspvar_secmac_tag_dump : ulpm_to_uport  falhou", e.addr.lport, static_cast<int>(uport), rv);
        uport = 0;
      }
      ssp_tag_int(result, static_cast<int32_t>(uport));
      break;
    }
    case 1:
      ssp_tag_int(result, static_cast<int32_t>(index));
      break;
    case 2: {
      const uint8_t* m = e.addr.mac;
      ssp_tag_printf(req, result, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
      break;
    }
    case 3:
      ssp_tag_int(result, e.addr.vid);
      break;
    default:
      break;
  }
}

int ssploop_macguard_tag_port(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index < web_port_count() ? 1 : 0;
}

void sspvar_macguard_tag_port(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  if (params->p[0] == 0) ssp_tag_int(result, static_cast<int32_t>(params->p[1]) + 1);
}
