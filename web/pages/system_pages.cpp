// The system information page with its name, location and contact form, the
// web session time-out page and the SSH and HTTPS pages.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "cli/ssh/sshd.h"
#include "core/config/mgmtvlan.h"
#include "core/config/netif_items.h"
#include "core/config/serialize.h"
#include "core/config/session_timeout.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "core/system/build_info.h"
#include "core/system/system_name.h"
#include "core/system/system_oid.h"
#include "platform/clock/clock.h"
#include "platform/board/nvram.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/sal.h"
#include "web/pages/system_pages.h"
#include "web/pages/web_common.h"
#include "web/server/httpd.h"
#include "web/server/httpd_item.h"
#include "web/server/web_auth.h"

int ssphandler_setip_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_changekey_cgi(SspHandlerCall* call, WebRequest* req);

namespace {

void nvram_or_na(SspTagResult* result, WebRequest* req, const char* name) {
  const char* v = nvram_get(name);
  ssp_tag_escaped(req, result, v != nullptr ? v : "N/A");
}

// The codes of the address pages (below).
bool setip_info(const SspTagParams* params, SspTagResult* result, WebRequest* req);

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
  const bool name = sysname_set_name(web_form_value(call, 0)) == 1;
  const bool location = sysname_set_location(web_form_value(call, 1)) == 1;
  const bool contact = sysname_set_contact(web_form_value(call, 2)) == 1;
  if (!name || !location || !contact) {
    return web_error_page(call, req, "Informa\xe7\xf5\x65s do Sistema", kWebNotSaved, kWebRetryText, kWebRetryAction);
  }
  return 0;
}

// ---- webadmin.htm -----------------------------------------------------------------------

// The longest time-out the command line takes as well.
constexpr uint32_t kWebTimeoutMax = 65535;

int ssphandler_webadmin_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const char* text = call->count == 1 ? web_form_named(call, "timeout_time") : nullptr;
  uint32_t seconds = 0;
  if (!web_form_u32(text, kWebTimeoutMax, &seconds)) {
    return web_error_page(call, req, "Definir Tempo de Sess\xe3o HTTP", "Valor de tempo de sess\xe3o inv\xe1lido!",
                          kWebRetryText, kWebRetryAction);
  }
  if (seconds != session_get_timeout()) {
    session_set_timeout(seconds);
    const bool saved = config_save_item("timeout") == 1;
    event_logf(LOG_INFO, LOGMOD_WEB, "%s : %d %s", "Definir Tempo de Sessao HTTP", static_cast<int>(seconds),
               "segundo(s)");
    if (!saved)
      return web_error_page(call, req, "Definir Tempo de Sess\xe3o HTTP", kWebNotSaved,
                            kWebRetryText, kWebRetryAction);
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
  const char* text = web_form_named(call, "ssh");
  uint32_t on = 0;
  if (call->count > 1 || (text != nullptr && !web_form_u32(text, 1, &on))) {
    return web_error_page(call, req, "Configurar SSH", "Par\xe2metros inv\xe1lidos!", kWebRetryText, kWebRetryAction);
  }
  ssh_enabled_set(on);
  if (config_save_item("ssh") != 1) {
    return web_error_page(call, req, "Configurar SSH", "Falha ao salvar configura\xe7\xf5\x65s para a NVRAM", nullptr,
                          nullptr);
  }
  return 0;
}

namespace {

// The host key worker: one at a time; a form that comes while it runs waits
// for the same key.
struct KeyWork {
  std::mutex lock;
  bool running = false;
  uint32_t started = 0;   // the number of the last worker started
  uint32_t finished = 0;  // the number of the last worker done
  uint32_t result = kSshKeyFailed;
};
KeyWork g_key_work;

// The private block of a form that waits: the worker's number.
struct KeyWait {
  uint32_t number = 0;
};
uintptr_t key_wait() { return ssp_key(ssphandler_changekey_cgi); }

void key_worker(void*) {
  const uint32_t result = ssh_host_key_regenerate();
  {
    std::lock_guard<std::mutex> hold(g_key_work.lock);
    g_key_work.finished = g_key_work.started;
    g_key_work.result = result;
    g_key_work.running = false;
  }
  httpd_wake();
}

// The worker that a form waits for: a running one, or a new one. 0 when
// none can start.
uint32_t key_work_join() {
  std::lock_guard<std::mutex> hold(g_key_work.lock);
  if (g_key_work.running) return g_key_work.started;
  const uint32_t number = g_key_work.started + 1 == 0 ? 1 : g_key_work.started + 1;
  constexpr int kWorkerStack = 65535;
  constexpr int kWorkerPriority = 128;
  const sal_thread_t t = sal_thread_create("httpd_sshkey", kWorkerStack, kWorkerPriority, key_worker, nullptr);
  if (t == nullptr || t == SAL_THREAD_ERROR) return 0;
  g_key_work.running = true;
  g_key_work.started = number;
  return number;
}

// The result of the worker the request waited for; false while it runs or
// when it waited for none.
bool key_work_result(WebRequest* req, uint32_t* result) {
  const auto* wait = static_cast<const KeyWait*>(ssp_private_get(req, key_wait()));
  if (wait == nullptr || wait->number == 0) return false;
  std::lock_guard<std::mutex> hold(g_key_work.lock);
  if (g_key_work.running && g_key_work.started == wait->number) return false;
  // A later worker may have finished since: it made a newer key, also for
  // this form.
  *result = g_key_work.result;
  return true;
}

// The form waits on its own connection while the worker makes the new host
// key, so that the server's other connections go on meanwhile: until the
// deadline for a form that may act, not at all when no worker can start
// (the page then reports the failure).
int key_work_hold(SspHandlerCall*, WebRequest* req) {
  if (!web_request_may_act(req)) return 0;
  auto* wait = static_cast<KeyWait*>(ssp_private_alloc(req, key_wait(), sizeof(KeyWait)));
  if (wait == nullptr) return 0;
  *wait = KeyWait{key_work_join()};
  if (wait->number == 0) return 0;
  return 1;  // offset keeps the deadline
}

}  // namespace

int ssphandler_changekey_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op == SSP_OP_WORK_HOLD) return key_work_hold(call, req);
  if (call->op == SSP_OP_WORK_DONE) {
    uint32_t result = 0;
    call->length = key_work_result(req, &result) ? 1 : 0;
    return 1;
  }
  if (call->op != SSP_OP_CGI) return 0;
  // The key was made by the worker while the request waited; a request that
  // could not wait (no worker, or its time ran out first) has no new key.
  uint32_t result = kSshKeyFailed;
  if (!key_work_result(req, &result)) result = kSshKeyFailed;
  switch (result) {
    case kSshKeyRegenerated:
      return 0;  // the row's page: the key was changed
    case kSshKeyBusy:
      return web_error_page(call, req, "Alterar chave",
                            "H\xe1 uma conex\xe3o(\xf5\x65s) ativa(s). A Chave n\xe3o pode ser alterada!", nullptr,
                            nullptr);
    case kSshKeyFailed:
      return web_error_page(call, req, "Alterar chave", "Falha ao gerar chave do host manualmente!", nullptr, nullptr);
    default:
      return web_page_answer(call, req, "/ssh.htm");
  }
}

// ---- ssl.htm ----------------------------------------------------------------------------

void sspvar_ssl_tag_enabled(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 0 && https_get_mode() != 0) ssp_tag_string(result, "checked");
}

int ssphandler_ssl_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const char* text = web_form_named(call, "ssl");
  uint32_t mode = 0;
  if (call->count > 1 || (text != nullptr && !web_form_u32(text, 1, &mode))) {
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
  // The page goes out first; the reboot follows on the timer thread (one
  // reboot however often the mode is switched before it).
  httpd_job_cancel(web_ssl_reboot_job);
  httpd_job_add(1, web_ssl_reboot_job, nullptr);
  return 0;
}

// ---- the system information codes of the system and address pages --------------------

namespace {


// The address mode of the management interface: 1 DHCP, 0 static.
uint32_t mgmt_uses_dhcp() {
  const int mode = netif_get_state("eth1");
  return mode == NETIF_MODE_DHCP || mode == NETIF_MODE_DHCP_FALLBACK ? 1 : 0;
}

}  // namespace

void sspvar_system_tag_info(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  if (setip_info(params, result, req)) return;
  NetIfConfig cfg;
  web_mgmt_config(&cfg);
  switch (params->p[0]) {
    case 9:
      ssp_tag_string(result, web_request_is_tls(req) ? "https" : "http");
      return;
    case 10:
    case 17: {
      // The links the pages make lead to the switch's own address, never
      // to the Host a client named.
      char own[32];
      ssp_tag_escaped(req, result, web_own_authority(req, own, sizeof own));
      return;
    }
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

// ---- setip.htm: the management address and VLAN ----------------------------------------

namespace {

// Set while the answer page of a DHCP change waits for an address; the
// DHCP job waits for it to clear before it takes the old address down.
std::atomic<uint32_t> g_dhcp_waiting{0};

// The longest the pages and the DHCP job wait for a lease (seconds).
constexpr uint32_t kDhcpWaitMax = 60;

constexpr size_t kAddrText = 16;

struct StaticIpRecord {
  char ip[kAddrText];
  char netmask[kAddrText];
  char gateway[kAddrText];
  char ifname[kAddrText];
};

// The address change that the next job applies: the last one posted wins.
// A job cancels every job of its kind when it runs, so a second post before
// the first job ran would otherwise be dropped with its record; a new post
// also cancels the job of the other kind, which would run after it.
std::mutex g_address_lock;
std::unique_ptr<StaticIpRecord> g_static_pending;
char g_dhcp_ifname[kAddrText] = "eth1";

uintptr_t key_pending() { return ssp_key(ssphandler_setip_cgi); }

const char* pending_address(WebRequest* req) {
  const auto* text = static_cast<const char*>(ssp_private_get(req, key_pending()));
  return text != nullptr && text[0] != '\0' ? text : nullptr;
}

void copy_text(char (&out)[kAddrText], const char* text) { std::snprintf(out, sizeof out, "%s", text); }

const char* config_item_of(const char* ifname) {
  return std::strcmp(ifname, "eth1") == 0 ? "et1config" : "et0config";
}

// The interface whose new address the NVRAM did not take ("" none). The
// job saves after the page has answered, so the address pages say it from
// then on, until the NVRAM holds the address in use (a later save by any
// front end).
char g_unsaved_ifname[kAddrText] = "";

// Saves the interface's address after a job changed it; a save the NVRAM
// did not take is logged and noted for the pages (the pages forget it once
// the NVRAM holds the address in use).
void save_address(const char* ifname) {
  const bool item = config_save_item(config_item_of(ifname)) == 1;
  const bool startup = config_save_item("STARTUP") == 1;
  if (item && startup) return;
  std::lock_guard<std::mutex> hold(g_address_lock);
  copy_text(g_unsaved_ifname, ifname);
  event_logf(LOG_ERROR, LOGMOD_WEB, "%s : %s", "Configurar Endereco IP", "Falha ao salvar na nvram");
}

// True while a job's address change is in force but not in the NVRAM.
bool address_unsaved() {
  std::lock_guard<std::mutex> hold(g_address_lock);
  if (g_unsaved_ifname[0] == '\0') return false;
  if (!netif_item_stored(g_unsaved_ifname)) return true;
  g_unsaved_ifname[0] = '\0';
  return false;
}

void web_static_ip_job(void*) {
  httpd_job_cancel(web_static_ip_job);
  std::unique_ptr<StaticIpRecord> rec;
  {
    std::lock_guard<std::mutex> hold(g_address_lock);
    rec = std::move(g_static_pending);
  }
  if (!rec) return;
  netif_configure(rec->ifname, NETIF_MODE_OFF, nullptr, nullptr, nullptr);
  netif_configure(rec->ifname, NETIF_MODE_STATIC, rec->ip, rec->netmask, rec->gateway);
  save_address(rec->ifname);
}

void web_dhcp_job(void*) {
  httpd_job_cancel(web_dhcp_job);
  char ifname[kAddrText];
  {
    std::lock_guard<std::mutex> hold(g_address_lock);
    copy_text(ifname, g_dhcp_ifname);
  }
  netif_configure(ifname, NETIF_MODE_DHCP_FALLBACK, kNetIfFallbackAddress, kNetIfFallbackNetmask,
                  kNetIfFallbackGateway);
  save_address(ifname);
  // The old address goes only once the run has ended and the waiting page
  // has its answer: taken down during the run, it would end the run and
  // leave the fall-back address.
  for (uint32_t i = 0; i < kDhcpWaitMax; ++i) {
    NetIfConfig cfg;
    netif_get_config("eth1", &cfg, 0);
    const bool running = cfg.state == NETIF_DHCP_REQUESTED || cfg.state == NETIF_DHCP_RUNNING;
    if (!running && g_dhcp_waiting.load() == 0) break;
    clk_sleep_us(1000000);
  }
  g_dhcp_waiting.store(0);
  clk_sleep_us(2000000);
  netif_shutdown("eth1");
}

void start_dhcp_job(const char* ifname) {
  std::lock_guard<std::mutex> hold(g_address_lock);
  httpd_job_cancel(web_static_ip_job);
  httpd_job_cancel(web_dhcp_job);
  g_static_pending.reset();
  copy_text(g_dhcp_ifname, ifname);
  // The waiting page's address tag clears it once it has the lease.
  g_dhcp_waiting.store(1);
  httpd_job_add(1, web_dhcp_job, nullptr);
}

void start_static_ip_job(std::unique_ptr<StaticIpRecord> rec) {
  std::lock_guard<std::mutex> hold(g_address_lock);
  httpd_job_cancel(web_static_ip_job);
  httpd_job_cancel(web_dhcp_job);
  g_static_pending = std::move(rec);
  httpd_job_add(1, web_static_ip_job, nullptr);
}

// The n-th VLAN row in use, or kVlanRows.
uint32_t used_vlan_row(uint32_t n) {
  for (uint32_t row = 0; row < kVlanRows; ++row) {
    if (wss_vlanmgr_vid_get(row) == kVlanFreeVid) continue;
    if (n-- == 0) return row;
  }
  return kVlanRows;
}

bool setip_info(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  switch (params->p[0]) {
    case 11: {
      // Waits for the lease that the DHCP job asks for, a bounded time.
      clk_sleep_us(4000000);
      g_dhcp_waiting.store(1);
      NetIfConfig cfg;
      for (uint32_t i = 0; i < kDhcpWaitMax; ++i) {
        netif_get_config("eth1", &cfg, 0);
        if (cfg.state == NETIF_DHCP_BOUND || cfg.state == NETIF_STATIC) break;
        clk_sleep_us(1000000);
      }
      g_dhcp_waiting.store(0);
      cfg.address[sizeof cfg.address - 1] = '\0';
      ssp_tag_escaped(req, result, cfg.address);
      return true;
    }
    case 12: {
      const char* pending = pending_address(req);
      if (pending != nullptr) ssp_tag_escaped(req, result, pending);
      return true;
    }
    case 20: {
      uint32_t mgmt = 1;
      mgmtvlan_get(&mgmt);
      ssp_tag_string(result, wss_vlanmgr_vid_get(params->p[1]) == mgmt ? "selected" : " ");
      return true;
    }
    default:
      return false;
  }
}

constexpr const char* kSetIpTitle = "Configurar Endere\xe7o IP";
constexpr const char* kVlanTitle = "Alterar ID da VLAN de Gerenciamento";

}  // namespace

// One pass per VLAN that exists; the pass's index is its row's place among
// the rows in use.
int ssploop_setip_tag_vlan(const SspTagParams*, uint32_t index, WebRequest*) {
  return used_vlan_row(index) < kVlanRows ? 1 : 0;
}

// p0 = the loop index: the VID of that VLAN.
void sspvar_setip_tag_vid(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  const uint32_t row = used_vlan_row(params->p[0]);
  if (row < kVlanRows) ssp_tag_int(result, static_cast<int32_t>(wss_vlanmgr_vid_get(row)));
}

// p0 = the loop index: "selected" for the management VLAN.
void sspvar_setip_tag_selected(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t row = used_vlan_row(params->p[0]);
  if (row >= kVlanRows) return;
  SspTagParams p = {{20, static_cast<uint16_t>(row), 0}};
  sspvar_system_tag_info(&p, result, req);
}

// The management interface's address (the form's value, whatever host name
// the browser used).
void sspvar_setip_tag_address(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  NetIfConfig cfg;
  web_mgmt_config(&cfg);
  ssp_tag_escaped(req, result, cfg.address);
}

// One pass while an address change a job made is in force but the NVRAM did
// not take it (a restart would bring the stored address back).
int ssploop_setip_tag_unsaved(const SspTagParams*, uint32_t index, WebRequest*) {
  return index == 0 && address_unsaved() ? 1 : 0;
}

// p0 = 16: one pass when a new address is pending; else one pass when none is.
int ssploop_newip_tag_show(const SspTagParams* params, uint32_t index, WebRequest* req) {
  if (index != 0) return 0;
  const bool pending = pending_address(req) != nullptr;
  return (params->p[0] == 16) == pending ? 1 : 0;
}

// setip.cgi: dhcp, original_dhcp, vlanid, ip, netmask, gateway, ifname,
// original_ip. Every field is checked before anything changes.
int ssphandler_setip_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr const char* kNames[] = {"dhcp",    "original_dhcp", "vlanid", "ip",
                                           "netmask", "gateway",       "ifname", "original_ip"};
  bool shape = call->count == std::size(kNames);
  for (uint32_t i = 0; shape && i < call->count; ++i) {
    shape = call->vars[i].name != nullptr && call->vars[i].value != nullptr &&
            std::strcmp(call->vars[i].name, kNames[i]) == 0;
  }
  uint32_t dhcp = 0;
  uint32_t original_dhcp = 0;
  uint32_t vid = 0;
  if (!shape || !web_form_u32(call->vars[0].value, 1, &dhcp) || !web_form_u32(call->vars[1].value, 1, &original_dhcp) ||
      !web_form_u32(call->vars[2].value, 4094, &vid) || vid == 0) {
    return web_error_page(call, req, kSetIpTitle, "Par\xe2metros inv\xe1lidos!", kWebRetryText, kWebRetryAction);
  }
  const char* ip = call->vars[3].value;
  const char* netmask = call->vars[4].value;
  const char* gateway = call->vars[5].value;
  const char* ifname = call->vars[6].value;
  const char* original_ip = call->vars[7].value;

  if (wss_vlanmgr_exists(vid) != 1) {
    return web_error_page(call, req, kVlanTitle, "A VLAN n\xe3o existe!", kWebRetryText, kWebRetryAction);
  }
  if (wss_vlanmgr_static_get(vid) == 0) {
    return web_error_page(call, req, kVlanTitle, "Uma VLAN Din\xe2mica n\xe3o pode ser definida como a VLAN de Gerenciamento!",
                          nullptr, nullptr);
  }
  if (dhcp == 0) {
    uint8_t a[4];
    uint8_t m[4];
    uint8_t g[4];
    if (ip_from_string_strict(ip, a) != 0 || ip_from_string_strict(netmask, m) != 0 ||
        ip_from_string_strict(gateway, g) != 0 || web_netmask_is_contiguous(m) != 1 ||
        (std::strcmp(ifname, "eth0") != 0 && std::strcmp(ifname, "eth1") != 0)) {
      return web_error_page(call, req, kSetIpTitle, "Endere\xe7o IP, m\xe1scara de sub-rede ou gateway inv\xe1lidos!",
                            kWebRetryText, kWebRetryAction);
    }
    const bool no_gateway = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0;
    for (int i = 0; i < 4 && !no_gateway; ++i) {
      if ((a[i] & m[i]) != (g[i] & m[i])) {
        return web_error_page(call, req, kSetIpTitle, "Endere\xe7o IP e do Gateway est\xe3o em dom\xednios diferentes!",
                              kWebRetryText, kWebRetryAction);
      }
    }
  }

  // The management VLAN.
  uint32_t old_vid = 1;
  mgmtvlan_get(&old_vid);
  if (vid != old_vid) {
    if (cpuport_vlan_add(vid) != 0 || mgmtvlan_set(vid) != 0) {
      return web_error_page(call, req, kVlanTitle, "Falha ao alterar a VLAN de Gerenciamento!", kWebRetryText,
                            kWebRetryAction);
    }
    cpuport_vlan_remove(old_vid);
    if (config_save_item("mgmtvlan") != 1)
      return web_error_page(call, req, kVlanTitle, kWebNotSaved, kWebRetryText,
                            kWebRetryAction);
    event_logf(LOG_INFO, LOGMOD_VLAN, "%s = %d", "Alterar VLAN ID de Gerenciamento : VID Padrao", static_cast<int>(vid));
    if (mgmt_uses_dhcp() != 0) {
      start_dhcp_job("eth1");
      return web_page_answer(call, req, "/dhcp_enable.htm");
    }
  }

  if (dhcp == 0) {
    auto rec = std::make_unique<StaticIpRecord>();
    copy_text(rec->ip, ip);
    copy_text(rec->netmask, netmask);
    copy_text(rec->gateway, gateway);
    copy_text(rec->ifname, ifname);
    char* kept = static_cast<char*>(ssp_private_alloc(req, key_pending(), kAddrText));
    if (kept != nullptr) std::snprintf(kept, kAddrText, "%s", rec->ip);
    start_static_ip_job(std::move(rec));
    if (std::strcmp(ip, original_ip) == 0) return 0;
    return web_page_answer(call, req, "/newip.htm");
  }
  if (dhcp == original_dhcp) return 0;
  start_dhcp_job("eth1");
  return web_page_answer(call, req, "/dhcp_enable.htm");
}
