// The IGMP snooping pages: the switches (snooping, proxy, querier,
// immediate leave), the timers and the static router ports, and the lists
// of learned groups and of router ports learned per VLAN. Every value is
// the IGMP engine's own; the form is checked whole before anything
// changes, and the page then saves "igmpsnoopconf" and "vlan".
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "igmp/igmp.h"
#include "managers/vlan/vlanmgr.h"
#include "web/pages/igmp_pages.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"


namespace {

constexpr const char* kTitle = "IGMP Snooping";
constexpr uint32_t kMaxBoxPort = 52;  // ports above get no router-port box

// The timers of the form with the ranges the page offers.
struct TimerField {
  uint32_t code;
  uint32_t min;
  uint32_t max;
};
constexpr std::array<TimerField, 5> kTimers = {{
    {IGMP_P_ROBUSTNESS, 1, 20},
    {IGMP_P_QUERY_INTERVAL, 10, 600},
    {IGMP_P_RESPONSE_INTERVAL, 2, 200},
    {IGMP_P_LMQ_INTERVAL, 1, 200},
    {IGMP_P_LMQ_COUNT, 1, 20},
}};


// Robustness x query interval + query response interval, as the page shows it.
uint32_t membership_interval() {
  return igmp_param_get(IGMP_P_ROBUSTNESS) * igmp_param_get(IGMP_P_QUERY_INTERVAL) +
         igmp_param_get(IGMP_P_RESPONSE_INTERVAL);
}

struct SnoopLock {
  SnoopLock() { igmp_snoop_lock(); }
  ~SnoopLock() { igmp_snoop_unlock(); }
  SnoopLock(const SnoopLock&) = delete;
  SnoopLock& operator=(const SnoopLock&) = delete;
};

// Router-port rows: one below 16 ports, else (N - 1) / 26 + 1.
uint32_t router_rows() {
  const uint32_t n = web_port_count();
  if (n == 0) return 0;
  return n < 16 ? 1 : (n - 1) / 26 + 1;
}
uint32_t ports_per_row() {
  const uint32_t r = router_rows();
  return r == 0 ? 0 : (web_port_count() + r - 1) / r;
}

// "&nbsp;" and each port of the set: "%d," below N-1, "G1," and "G2".
void port_list_text(WebRequest* req, SspTagResult* result, const IgmpPorts& ports) {
  const uint32_t n = web_port_count();
  char* buf = req->tag_buffer;
  size_t len = 0;
  auto put = [&](const char* fmt, uint32_t v) {
    const int w = std::snprintf(buf + len, kSspTagBufferSize - len, fmt, static_cast<unsigned>(v));
    if (w > 0 && static_cast<size_t>(w) < kSspTagBufferSize - len) len += static_cast<size_t>(w);
  };
  put("&nbsp;", 0);
  for (uint32_t p = 1; p <= n; ++p) {
    if (!igmp_ports_test(ports, p)) continue;
    if (n >= 2 && p == n - 1) put("G1,", 0);
    else if (n >= 2 && p == n) put("G2", 0);
    else put("%u,", p);
  }
  ssp_tag_string(result, buf);
}

// The p-th learned group whose VLAN is configured: its position among all
// groups in *all. False past the end.
bool configured_group(uint32_t p, uint32_t* all, uint32_t* group, uint32_t* vid, IgmpPorts* ports) {
  SnoopLock lk;
  const uint32_t count = igmpDB_group_count();
  uint32_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t g = 0;
    uint32_t v = 0;
    IgmpPorts pp{};
    if (igmpDB_group_get_by_index(i, &g, &v, &pp) != 1) return false;
    if (wss_vlanmgr_exists(v) == 0) continue;
    if (seen++ != p) continue;
    *all = i;
    *group = g;
    *vid = v;
    *ports = pp;
    return true;
  }
  return false;
}

int refuse(SspHandlerCall* call, WebRequest* req, const char* message) {
  return web_error_page(call, req, kTitle, message, kWebRetryText, kWebRetryAction);
}

// The posted form, read and checked whole.
struct SnoopForm {
  bool snooping = false;
  bool proxy = false;
  bool querier = false;
  bool leave = false;
  std::array<uint32_t, kTimers.size()> timers{};
  IgmpPorts routers{};
};

// True when every variable is one of the form's, each at most once, all
// timers present and in range, every router port on the board.
bool read_form(const SspHandlerCall* call, SnoopForm* f) {
  std::array<bool, kTimers.size()> got{};
  bool seen_v = false;
  bool seen_p = false;
  bool seen_q = false;
  bool seen_i = false;
  auto once = [](bool* seen) {
    if (*seen) return false;
    *seen = true;
    return true;
  };
  for (uint32_t i = 0; i < call->count; ++i) {
    const char* name = call->vars[i].name;
    const char* value = call->vars[i].value;
    if (std::strcmp(name, "v") == 0) {
      if (!once(&seen_v)) return false;
      f->snooping = true;
    } else if (std::strcmp(name, "igmp_proxy") == 0) {
      if (!once(&seen_p)) return false;
      f->proxy = true;
    } else if (std::strcmp(name, "igmp_querier") == 0) {
      if (!once(&seen_q)) return false;
      f->querier = true;
    } else if (std::strcmp(name, "igmp_immediate_leave") == 0) {
      if (!once(&seen_i)) return false;
      f->leave = true;
    } else if (name[0] == 'x') {
      // Hidden fields of the page's script: no meaning here.
    } else if (name[0] == 'r') {
      uint32_t p = 0;
      if (!web_form_u32(name + 1, web_port_count(), &p) || p == 0 || p > kMaxBoxPort) return false;
      if (igmp_ports_test(f->routers, p)) return false;
      igmp_ports_add(f->routers, p);
    } else if (name[0] == 'p') {
      uint32_t code = 0;
      if (!web_form_u32(name + 1, 255, &code)) return false;
      size_t k = 0;
      while (k < kTimers.size() && kTimers[k].code != code) ++k;
      if (k == kTimers.size() || got[k]) return false;
      uint32_t v = 0;
      if (!web_form_u32(value, kTimers[k].max, &v) || v < kTimers[k].min) return false;
      got[k] = true;
      f->timers[k] = v;
    } else {
      return false;
    }
  }
  for (bool g : got) {
    if (!g) return false;
  }
  return true;
}

void for_each_vlan(void (*fn)(uint32_t vid)) {
  const uint32_t n = wss_vlanmgr_count();
  for (uint32_t row = 0; row < n; ++row) {
    const uint32_t vid = wss_vlanmgr_vid_get(row);
    if (vid >= 1 && vid <= 4094) fn(vid);
  }
}

}  // namespace

// ---- CGI handler --------------------------------------------------------------

int ssphandler_igmpsnoop_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  SnoopForm f;
  if (!read_form(call, &f)) {
    event_logf(LOG_WARNING, LOGMOD_IGMPSNOOPING, "%s", "IGMP snooping: formulario recusado");
    return refuse(call, req, "Valor inv\xe1lido. Robustez 1-20, intervalo de consulta 10-600, intervalo de resposta "
                             "2-200, intervalo do \xfaltimo membro 1-200, contagem do \xfaltimo membro 1-20.");
  }
  const bool was_on = igmp_param_get(IGMP_P_ENABLE) != 0;
  const uint32_t gmi_before = membership_interval();
  // The values before, for a change that the engine does not take.
  std::array<uint32_t, IGMP_P_IMMEDIATE_LEAVE + 1 - IGMP_P_ENABLE> old{};
  for (uint32_t c = IGMP_P_ENABLE; c <= IGMP_P_IMMEDIATE_LEAVE; ++c) old[c - IGMP_P_ENABLE] = igmp_param_get(c);

  for (size_t k = 0; k < kTimers.size(); ++k) igmp_param_set(kTimers[k].code, f.timers[k]);

  if (was_on && !f.snooping) {
    igmp_snooping_enable_set(0);
    SnoopLock lk;
    for_each_vlan([](uint32_t vid) {
      igmp_vlan_flush(vid);
      igmp_vlan_remove(vid);
    });
  }
  igmp_param_set(IGMP_P_PROXY, f.proxy ? 1 : 0);
  igmp_param_set(IGMP_P_QUERIER, f.querier ? 1 : 0);
  igmp_param_set(IGMP_P_IMMEDIATE_LEAVE, f.leave ? 1 : 0);
  if (f.snooping && !was_on) {
    {
      SnoopLock lk;
      for_each_vlan([](uint32_t vid) { igmp_vlan_add(vid); });
    }
    igmp_snooping_enable_set(1);
    if (!igmp_snooping_enabled()) {
      igmp_snooping_enable_set(0);
      {
        SnoopLock lk;
        for_each_vlan([](uint32_t vid) { igmp_vlan_remove(vid); });
      }
      for (uint32_t c = IGMP_P_ENABLE; c <= IGMP_P_IMMEDIATE_LEAVE; ++c) {
        if (c != IGMP_P_MEMBERSHIP) igmp_param_set(c, old[c - IGMP_P_ENABLE]);
      }
      event_logf(LOG_ERROR, LOGMOD_IGMPSNOOPING, "%s", "IGMP snooping: ligar falhou");
      return refuse(call, req, "Ligar o IGMP snooping falhou.");
    }
  }
  {
    // The static router ports: those ticked while snooping is on, none
    // when it is off.
    SnoopLock lk;
    igmp_router_ports_set(f.snooping ? f.routers : IgmpPorts{});
    if (membership_interval() != gmi_before && igmp_snooping_enabled()) igmp_timers_recompute();
  }
  if (config_save_item("igmpsnoopconf") != 1 || config_save_item("vlan") != 1) {
    event_logf(LOG_ERROR, LOGMOD_IGMPSNOOPING, "%s", "IGMP snooping: gravar configuracao falhou");
    return refuse(call, req, "Gravar a configura\xe7\xe3o falhou.");
  }
  event_logf(LOG_INFO, LOGMOD_IGMPSNOOPING, "IGMP snooping %s pela web", f.snooping ? "ligado" : "desligado");
  return 0;
}

// ---- tags ---------------------------------------------------------------------

void sspvar_igmp_tag_comment(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 11) ssp_tag_string(result, "<!--");
  else if (params->p[0] == 12) ssp_tag_string(result, "-->");
}

// The engine keeps the static router-port map for the whole run.
void sspvar_igmp_tag_routerbmp(const SspTagParams*, SspTagResult*, WebRequest*) {}

void sspvar_igmp_tag_param(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  const auto checked = [&](uint32_t code) {
    if (igmp_param_get(code) != 0) ssp_tag_string(result, "checked");
  };
  switch (params->p[0]) {
    case 6:
      ssp_tag_int(result, static_cast<int32_t>(membership_interval()));
      return;
    case 8:
      checked(IGMP_P_ENABLE);
      return;
    case 13:
      checked(IGMP_P_PROXY);
      return;
    case 14:
      checked(IGMP_P_QUERIER);
      return;
    case 15:
      checked(IGMP_P_IMMEDIATE_LEAVE);
      return;
    default:
      ssp_tag_int(result, static_cast<int32_t>(igmp_param_get(params->p[0])));
      return;
  }
}

int ssploop_igmp_tag_rows(const SspTagParams*, uint32_t index, WebRequest*) { return index < router_rows() ? 1 : 0; }

void sspvar_igmp_tag_ports(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t n = web_port_count();
  const uint32_t per = ports_per_row();
  const uint32_t row = params->p[1];
  if (row >= router_rows()) return;
  IgmpPorts routers{};
  {
    SnoopLock lk;
    routers = igmp_router_ports();
  }
  // 26 cells of a box each outgrow the tag buffer: the text lives in a block.
  constexpr size_t kCell = 64;
  const size_t size = static_cast<size_t>(per) * kCell + 1;
  auto* text = static_cast<char*>(ssp_private_alloc(req, ssp_key(&sspvar_igmp_tag_ports), size));
  if (text == nullptr) return;
  size_t len = 0;
  text[0] = '\0';
  for (uint32_t k = 0; k < per; ++k) {
    const uint32_t p = row * per + k + 1;
    if (p > n) break;
    int w = 0;
    if (params->p[0] == 16) {
      if (n >= 2 && p >= n - 1) w = std::snprintf(text + len, size - len, "<TD><B>G%u</B>\n", p - (n - 2));
      else w = std::snprintf(text + len, size - len, "<TD><B>%u</B>\n", p);
    } else if (params->p[0] == 17) {
      if (p > kMaxBoxPort) continue;
      w = std::snprintf(text + len, size - len, "<TD><INPUT type=checkbox name=r%u %s>\n", p,
                        igmp_ports_test(routers, p) ? "checked" : "");
    }
    if (w < 0 || static_cast<size_t>(w) >= size - len) break;
    len += static_cast<size_t>(w);
  }
  ssp_tag_string(result, text);
}

int ssploop_igmp_tag_group(const SspTagParams*, uint32_t index, WebRequest*) {
  uint32_t all = 0;
  uint32_t g = 0;
  uint32_t v = 0;
  IgmpPorts p{};
  return configured_group(index, &all, &g, &v, &p) ? 1 : 0;
}

void sspvar_igmp_tag_group(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  uint32_t all = 0;
  uint32_t g = 0;
  uint32_t v = 0;
  IgmpPorts ports{};
  if (!configured_group(params->p[1], &all, &g, &v, &ports)) return;
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(all + 1));
      return;
    case 1:
      ssp_tag_int(result, static_cast<int32_t>(v));
      return;
    case 3:
      ssp_tag_printf(req, result, "%u.%u.%u.%u", (g >> 24) & 0xffu, (g >> 16) & 0xffu, (g >> 8) & 0xffu, g & 0xffu);
      return;
    case 4:
      port_list_text(req, result, ports);
      return;
    default:
      return;
  }
}

int ssploop_igmp_tag_vlan(const SspTagParams*, uint32_t index, WebRequest*) {
  if (!igmp_snooping_enabled()) return 0;
  SnoopLock lk;
  return index < igmp_vlan_count() ? 1 : 0;
}

void sspvar_igmp_tag_vlan(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  uint32_t vid = 0;
  IgmpPorts ports{};
  {
    SnoopLock lk;
    if (igmp_vlan_get_by_index(params->p[1], &vid, &ports) != 1) return;
  }
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(params->p[1] + 1));
      return;
    case 1:
      ssp_tag_int(result, static_cast<int32_t>(vid));
      return;
    case 2:
      port_list_text(req, result, ports);
      return;
    default:
      return;
  }
}
