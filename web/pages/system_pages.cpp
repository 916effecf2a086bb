// The system information page with its name, location and contact form, the
// web session time-out page and the SSH and HTTPS pages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/ssh/sshd.h"
#include "core/config/serialize.h"
#include "core/config/session_timeout.h"
#include "core/log/event_log.h"
#include "core/net/netif.h"
#include "core/system/build_info.h"
#include "core/system/system_name.h"
#include "core/system/system_oid.h"
#include "platform/clock/clock.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"
#include "web/pages/web_common.h"
#include "web/server/httpd.h"
#include "web/server/httpd_item.h"

namespace {

// A decimal value of a form field: digits only, at most max.
bool field_u32(const char* text, uint32_t max, uint32_t* out) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 10) return false;
  uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (v > max) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The value of the posted variable name, or null when it was not posted.
const char* form_value(const SspHandlerCall* call, const char* name) {
  for (uint32_t i = 0; i < call->count; ++i) {
    if (call->vars[i].name != nullptr && std::strcmp(call->vars[i].name, name) == 0) {
      return call->vars[i].value != nullptr ? call->vars[i].value : "";
    }
  }
  return nullptr;
}

void nvram_or_na(SspTagResult* result, WebRequest* req, const char* name) {
  const char* v = nvram_get(name);
  ssp_tag_escaped(req, result, v != nullptr ? v : "N/A");
}

void web_ssl_reboot_job(void*) {
  httpd_job_cancel(web_ssl_reboot_job);
  sal_reboot();
}

}  // namespace

// ---- system.htm -------------------------------------------------------------------------

void sspvar_sysinfo_tag_text(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  char text[kSysTextSize] = {};
  switch (params->p[0]) {
    case 0:
      nvram_or_na(result, req, "DEVICE_NAME");
      return;
    case 6:
      sysname_get_name(text);
      break;
    case 7:
      sysname_get_location(text);
      break;
    case 8:
      sysname_get_contact(text);
      break;
    default:
      return;
  }
  text[sizeof text - 1] = '\0';
  ssp_tag_escaped(req, result, text);
}

void sspvar_sysinfo_tag_version(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  switch (params->p[0]) {
    case 2:
      nvram_or_na(result, req, "CFE_VERSION");
      return;
    case 3:
      ssp_tag_string(result, build_info.firmware_version);
      return;
    case 4:
      ssp_tag_string(result, build_info.build_time);
      return;
    default:
      return;
  }
}

// sys_set.cgi: sysname, syslocation, syscontact in that order. The setters
// cut each text to 255 characters and save their items.
int ssphandler_sys_set_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 3 || std::strcmp(call->vars[0].name, "sysname") != 0 ||
      std::strcmp(call->vars[1].name, "syslocation") != 0 || std::strcmp(call->vars[2].name, "syscontact") != 0) {
    return web_error_page(call, req, "Informa\xe7\xf5\x65s do Sistema", "Par\xe2metros inv\xe1lidos!", kWebRetryText,
                          kWebRetryAction);
  }
  auto value = [&](uint32_t i) { return call->vars[i].value != nullptr ? call->vars[i].value : ""; };
  sysname_set_name(value(0));
  sysname_set_location(value(1));
  sysname_set_contact(value(2));
  return 0;
}

// ---- webadmin.htm -----------------------------------------------------------------------

// The longest time-out the command line takes as well.
constexpr uint32_t kWebTimeoutMax = 65535;

int ssphandler_webadmin_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const char* text = call->count == 1 ? form_value(call, "timeout_time") : nullptr;
  uint32_t seconds = 0;
  if (!field_u32(text, kWebTimeoutMax, &seconds)) {
    return web_error_page(call, req, "Definir Tempo de Sess\xe3o HTTP", "Valor de tempo de sess\xe3o inv\xe1lido!",
                          kWebRetryText, kWebRetryAction);
  }
  if (seconds != session_get_timeout()) {
    session_set_timeout(seconds);
    config_save_item("timeout");
    event_logf(LOG_INFO, LOGMOD_WEB, "%s : %d %s", "Definir Tempo de Sessao HTTP", static_cast<int>(seconds),
               "segundo(s)");
  }
  return 0;
}

// ---- ssh.htm ----------------------------------------------------------------------------

void sspvar_ssh_tag_enabled(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 0 && ssh_enabled_get() != 0) ssp_tag_string(result, "checked");
}

// An unchecked box posts nothing, which counts as 0.
int ssphandler_ssh_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const char* text = form_value(call, "ssh");
  uint32_t on = 0;
  if (call->count > 1 || (text != nullptr && !field_u32(text, 1, &on))) {
    return web_error_page(call, req, "Configurar SSH", "Par\xe2metros inv\xe1lidos!", kWebRetryText, kWebRetryAction);
  }
  ssh_enabled_set(on);
  if (config_save_item("ssh") != 1) {
    return web_error_page(call, req, "Configurar SSH", "Falha ao salvar configura\xe7\xf5\x65s para a NVRAM", nullptr,
                          nullptr);
  }
  return 0;
}

int ssphandler_changekey_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  switch (ssh_host_key_regenerate()) {
    case kSshKeyRegenerated:
      return 0;  // the row's page: the key was changed
    case kSshKeyBusy:
      return web_error_page(call, req, "Alterar chave",
                            "H\xe1 uma conex\xe3o(\xf5\x65s) ativa(s). A Chave n\xe3o pode ser alterada!", nullptr,
                            nullptr);
    case kSshKeyFailed:
      return web_error_page(call, req, "Alterar chave", "Falha ao gerar chave do host manualmente!", nullptr, nullptr);
    default: {
      uint32_t flags = 0;
      const SspItem* items = ssp_url_items(req, "ssh.htm", &flags);
      if (items == nullptr) return 0;
      call->items = items;
      call->flags = flags;
      return 1;
    }
  }
}

// ---- ssl.htm ----------------------------------------------------------------------------

void sspvar_ssl_tag_enabled(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 0 && https_get_mode() != 0) ssp_tag_string(result, "checked");
}

int ssphandler_ssl_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const char* text = form_value(call, "ssl");
  uint32_t mode = 0;
  if (call->count > 1 || (text != nullptr && !field_u32(text, 1, &mode))) {
    return web_error_page(call, req, "Configurar HTTPS (SSL)", "Par\xe2metros inv\xe1lidos!", kWebRetryText,
                          kWebRetryAction);
  }
  if (mode == https_get_mode()) return 0;
  const uint32_t old_mode = https_get_mode();
  https_set_mode(mode);
  if (config_save_item("httpd") <= 0) {
    https_set_mode(old_mode);  // nothing saved: nothing changes
    return web_error_page(call, req, "Configurar HTTPS (SSL)", "Falha ao salvar configura\xe7\xf5\x65s para a NVRAM",
                          nullptr, nullptr);
  }
  event_log(LOG_INFO, LOGMOD_SISTEMA, "Reinicializacao do sistema por requisicao web");
  // The page goes out first; the reboot follows on the timer thread.
  httpd_job_add(1, web_ssl_reboot_job, nullptr);
  return 0;
}

// ---- the system information codes of the system and address pages --------------------

namespace {

// The management interface's current record: eth1 once it has an address,
// else eth0.
void mgmt_config(NetIfConfig* cfg) {
  netif_get_config("eth1", cfg, 0);
  if (cfg->state < NETIF_DHCP_BOUND) {
    netif_get_config("eth0", cfg, 0);
    cfg->name = "eth0";
  } else {
    cfg->name = "eth1";
  }
  cfg->address[sizeof cfg->address - 1] = '\0';
  cfg->netmask[sizeof cfg->netmask - 1] = '\0';
  cfg->gateway[sizeof cfg->gateway - 1] = '\0';
}

// The address mode of the management interface: 1 DHCP, 0 static.
uint32_t mgmt_uses_dhcp() {
  const int mode = netif_get_state("eth1");
  return mode == NETIF_MODE_DHCP || mode == NETIF_MODE_DHCP_FALLBACK ? 1 : 0;
}

}  // namespace

void web_system_info_page(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  NetIfConfig cfg;
  mgmt_config(&cfg);
  switch (params->p[0]) {
    case 1:
      nvram_or_na(result, req, "HW_VERSION");
      return;
    case 5:
      nvram_or_na(result, req, std::strcmp(cfg.name, "eth1") == 0 ? "et1macaddr" : "et0macaddr");
      return;
    case 13:
      ssp_tag_string(result, session_get_timeout() > 0 ? "checked" : "");
      return;
    case 14:
      ssp_tag_int(result, static_cast<int32_t>(session_get_timeout()));
      return;
    case 15: {
      const SnmpObjectId oid = snmp_system_object_id();
      size_t used = 0;
      char* out = req->tag_buffer;
      out[0] = '\0';
      for (uint32_t i = 0; i < oid.count && used < sizeof req->tag_buffer; ++i) {
        const int n = std::snprintf(out + used, sizeof req->tag_buffer - used, i == 0 ? "%ld" : ".%ld", oid.arcs[i]);
        if (n < 0) break;
        used += static_cast<size_t>(n);
      }
      ssp_tag_string(result, out);
      return;
    }
    case 16: {
      const uint32_t dhcp = mgmt_uses_dhcp();
      if (params->p[1] == 3) {
        ssp_tag_string(result, dhcp != 0 ? "1" : "0");
      } else if (params->p[1] <= 1) {
        ssp_tag_string(result, params->p[1] == dhcp ? "selected" : " ");
      }
      return;
    }
    case 18:
      ssp_tag_escaped(req, result, cfg.netmask);
      return;
    case 19:
      ssp_tag_escaped(req, result, cfg.gateway);
      return;
    case 21:
      ssp_tag_string(result, cfg.name);
      return;
    case 23: {
      const uint32_t s = clk_ticks() / 100;
      ssp_tag_printf(req, result, "%d&nbsp;dia(s)&nbsp;e&nbsp;%d:%d:%d", static_cast<int>(s / 86400),
                     static_cast<int>((s % 86400) / 3600), static_cast<int>((s % 3600) / 60), static_cast<int>(s % 60));
      return;
    }
    default:
      return;
  }
}
