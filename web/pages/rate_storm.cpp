// The rate-limit and storm-control pages: per user port the ingress and
// egress limits, and the storm control of broadcast, multicast and unknown
// unicast for one port or for every port. Both are the chip's settings; the
// storm manager keeps only whether the last storm setting was for every
// port. A form is checked whole before the chip is touched.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/storm/storm.h"
#include "platform/kit/bcm_rate.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_setrate_show_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_storm_show_per_port_cgi(SspHandlerCall* call, WebRequest* req);
bool web_storm_port_get(uint32_t uport, uint32_t* type, uint32_t* rate);
bool web_rate_value_ok(uint32_t uport, uint32_t rate);
bool web_storm_rate_ok(uint32_t uport, uint32_t rate);

namespace {

constexpr const char* kRateTitle = "Definir a taxa";
constexpr const char* kNoPort =
    "Transfer\xeancia de n\xfamero da porta do usu\xe1rio para n\xfamero de porta l\xf3gica falhou";
constexpr const char* kStormPortTitle = "Receber Storm";
constexpr const char* kStormNoPort =
    "Convers\xe3o de porta l\xf3gica para porta do usu\xe1rio falhou";
constexpr const char* kStormTitle = "Definir Storm";
constexpr const char* kMcastFailed = "bcmx_rate_mcast_set  falhou";
constexpr const char* kDlfFailed = "bcmx_rate_dlfbc_set  falhou";
constexpr uint32_t kFastMax = 102400;  // 10/100 ports

struct NamedRate {
  const char* name;
  uint32_t kbps;
};
constexpr NamedRate kRates[] = {
    {"Sem Limite", 0},      {"64 Kbps", 64},        {"128 Kbps", 128},      {"256 Kbps", 256},
    {"512 Kbps", 512},      {"1 Mbps", 1024},       {"1.500 Mbps", 1536},   {"2 Mbps", 2048},
    {"3 Mbps", 3072},       {"4 Mbps", 4096},       {"5 Mbps", 5120},       {"6 Mbps", 6144},
    {"7 Mbps", 7168},       {"8 Mbps", 8192},       {"9 Mbps", 9216},       {"10 Mbps", 10240},
    {"20 Mbps", 20480},     {"30 Mbps", 30720},     {"40 Mbps", 40960},     {"50 Mbps", 51200},
    {"60 Mbps", 61440},     {"70 Mbps", 71680},     {"80 Mbps", 81920},     {"90 Mbps", 92160},
    {"100 Mbps", 102400},   {"200 Mbps", 204800},   {"400 Mbps", 409600},   {"600 Mbps", 614400},
    {"800 Mbps", 819200},   {"1 Gbps", 1024000},
};
constexpr NamedRate kStormRates[] = {
    {"Sem Limite", 0}, {"64 Kbps", 64},       {"256 Kbps", 256},        {"1 Mbps", 1024},
    {"10 Mbps", 10240}, {"64 Mbps", 65536},   {"100 Mbps", 102400},     {"1 Gbps", 1024000},
};

struct StormType {
  int flags;
  const char* text;  // of the events
  const char* name;  // of the page
};
constexpr StormType kTypes[] = {
    {0, "", "Desativado"},
    {BCM_RATE_BCAST, "BC", "Somente Broadcast"},
    {BCM_RATE_BCAST | BCM_RATE_MCAST, "BC+MC", "Broadcast, Multicast Conhecido"},
    {BCM_RATE_BCAST | BCM_RATE_DLF, "BC+DLF", "Broadcast, Unicast Desconhecido"},
    {BCM_RATE_ALL, "BC+MC+DLF", "Broadcast, Multicast, Unicast Desconhecido"},
};


bool lport_of(uint32_t uport, int* lp) {
  return uport >= 1 && uport <= web_port_count() && uport_lport(static_cast<int32_t>(uport), lp);
}

// "G1" and "G2" for the last two ports, else the number.
const char* port_text(char* out, size_t size, uint32_t uport) {
  const uint32_t n = web_port_count();
  if (n >= 2 && uport + 1 >= n) std::snprintf(out, size, "G%u", uport + 2 - n);
  else std::snprintf(out, size, "%u", uport);
  return out;
}

int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

// The shown port of a page: its handler's block, else port 1.
uint32_t shown_port(WebRequest* req, SspHandler owner) {
  const auto* p = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(owner)));
  return p != nullptr ? *p : 1;
}

bool show_port(WebRequest* req, SspHandler owner, uint32_t uport) {
  auto* slot = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(owner), sizeof(uint32_t)));
  if (slot == nullptr) return false;
  *slot = uport;
  return true;
}

// The three storm limits of a port; 0, or which call was refused (1
// multicast or broadcast, 2 unknown unicast).
int storm_apply(int lp, uint32_t rate, int flags) {
  const int r = static_cast<int>(rate);
  if (bcmx_rate_mcast_set(r, flags, lp) != BCM_E_NONE || bcmx_rate_bcast_set(r, flags, lp) != BCM_E_NONE) return 1;
  if (bcmx_rate_dlfbc_set(r, flags, lp) != BCM_E_NONE) return 2;
  return 0;
}

int storm_refused(SspHandlerCall* call, WebRequest* req, int which) {
  if (which == 2) {
    event_logf(LOG_ERROR, LOGMOD_RATE, "Definir Storm: bcmx_rate_dlfbc_set  falhou.\n");
    return refuse(call, req, kStormTitle, kDlfFailed);
  }
  event_logf(LOG_ERROR, LOGMOD_RATE, "Definir Storm: bcmx_rate_mcast_set  falhou.\n");
  return refuse(call, req, kStormTitle, kMcastFailed);
}

// Joins the names (quoted) or the values of a table with ",".
void print_table(WebRequest* req, SspTagResult* result, const NamedRate* table, size_t count, bool names) {
  char* out = req->tag_buffer;
  size_t used = 0;
  out[0] = '\0';
  for (size_t i = 0; i < count; ++i) {
    const char* sep = i > 0 ? "," : "";
    const int w = names ? std::snprintf(out + used, kSspTagBufferSize - used, "%s\"%s\"", sep, table[i].name)
                        : std::snprintf(out + used, kSspTagBufferSize - used, "%s%u", sep, table[i].kbps);
    if (w < 0 || static_cast<size_t>(w) >= kSspTagBufferSize - used) break;
    used += static_cast<size_t>(w);
  }
  ssp_tag_string(result, out);
}

int rate_get(uint32_t uport, bool egress, uint32_t* rate) {
  int lp = 0;
  uint32_t burst = 0;
  if (!lport_of(uport, &lp)) return BCM_E_PORT;
  return egress ? bcmx_port_rate_egress_get(lp, rate, &burst) : bcmx_port_rate_ingress_get(lp, rate, &burst);
}

// A port's limit in one direction as the page shows it, read once per
// request (the list and the chosen port's fields both show it).
struct ShownRate {
  int rc;
  uint32_t rate;
};
ShownRate shown_rate(WebRequest* req, uint32_t uport, bool egress) {
  ShownRate scratch{};
  auto read = [egress](uint32_t p, ShownRate* out) {
    out->rate = 0;
    out->rc = rate_get(p, egress, &out->rate);
    return true;
  };
  const ShownRate* r = web_port_fact(req, ssp_key(&rate_get, egress ? 1 : 0), uport, &scratch, read);
  if (r != nullptr) return *r;
  ShownRate direct{};
  read(uport, &direct);
  return direct;
}

// A port's storm type and rate (web_storm_port_get), read once per request.
struct ShownStorm {
  uint32_t type;
  uint32_t rate;
};
bool shown_storm(WebRequest* req, uint32_t uport, uint32_t* type, uint32_t* rate) {
  ShownStorm scratch{};
  const ShownStorm* s = web_port_fact(req, ssp_key(&storm_apply), uport, &scratch, [](uint32_t p, ShownStorm* out) {
    return web_storm_port_get(p, &out->type, &out->rate);
  });
  if (s == nullptr) return false;
  *type = s->type;
  *rate = s->rate;
  return true;
}

}  // namespace

// ---- checks and reading ---------------------------------------------------------------

// The limits the rate page offers: 0, 64-kbit/s steps to 1792, 1-Mbit/s
// steps from 2048 to 102400, 8-Mbit/s steps from 106496 to 1015808 and
// 1024000; above 102400 on Gigabit ports only.
bool web_rate_value_ok(uint32_t uport, uint32_t r) {
  const bool step = (r <= 1792 && r % 64 == 0) || (r >= 2048 && r <= 102400 && r % 1024 == 0) ||
                    (r >= 106496 && r <= 1015808 && r % 8192 == 0) || r == 1024000;
  const uint32_t n = web_port_count();
  const bool gigabit = n >= 2 && uport + 1 >= n;
  return step && (gigabit || r <= kFastMax);
}

// A storm rate of the table; 1 Gbit/s only on a Gigabit port (uport 0, all
// ports, never).
bool web_storm_rate_ok(uint32_t uport, uint32_t rate) {
  const uint32_t n = web_port_count();
  const bool gigabit = uport != 0 && n >= 2 && uport + 1 >= n;
  for (const NamedRate& r : kStormRates) {
    if (r.kbps == rate) return gigabit || rate <= kFastMax;
  }
  return false;
}

bool web_storm_port_get(uint32_t uport, uint32_t* type, uint32_t* rate) {
  int lp = 0;
  if (!lport_of(uport, &lp)) return false;
  struct Read {
    int (*get)(int*, int*, bcmx_lport_t);
    int bit;
  };
  static constexpr Read kReads[] = {{bcmx_rate_mcast_get, BCM_RATE_MCAST},
                                    {bcmx_rate_dlfbc_get, BCM_RATE_DLF},
                                    {bcmx_rate_bcast_get, BCM_RATE_BCAST}};
  int all = 0;
  uint32_t found = 0;
  for (const Read& rd : kReads) {
    int r = 0;
    int f = 0;
    if (rd.get(&r, &f, lp) != BCM_E_NONE) return false;
    all |= f;
    if ((f & rd.bit) != 0) found = static_cast<uint32_t>(r);
  }
  for (uint32_t t = 0; t < std::size(kTypes); ++t) {
    if (kTypes[t].flags == all) {
      *type = t + 1;
      *rate = found;
      return true;
    }
  }
  return false;
}

// ---- CGI handlers ------------------------------------------------------------------------

int ssphandler_setrate_show_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t uport = 0;
  if (call->count != 1 || !web_form_u32(web_form_value(call, 0), web_port_count(), &uport) || uport == 0 ||
      !show_port(req, &ssphandler_setrate_show_cgi, uport)) {
    return refuse(call, req, kRateTitle, kNoPort);
  }
  return 0;
}

int ssphandler_setrate_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t uport = 0;
  int lp = 0;
  if (call->count > 3 || !web_form_u32(web_form_value(call, 0), web_port_count(), &uport) || !lport_of(uport, &lp)) {
    event_logf(LOG_ERROR, LOGMOD_RATE,
               "Definir Taxa: Transferencia de numero da porta do usuario  para numero de porta logica falhou\n");
    return refuse(call, req, kRateTitle, kNoPort);
  }
  uint32_t ingress = 0;
  uint32_t egress = 0;
  const bool with_egress = call->count == 3;
  if (!web_form_u32(web_form_value(call, 1), 1024000, &ingress) || !web_rate_value_ok(uport, ingress)) {
    return refuse(call, req, kRateTitle, "Configurar Taxa de Entrada falhou");
  }
  if (with_egress &&
      (!web_form_u32(web_form_value(call, 2), 1024000, &egress) || !web_rate_value_ok(uport, egress))) {
    return refuse(call, req, kRateTitle, "Configurar Taxa de Sa\xed" "da falhou");
  }
  show_port(req, &ssphandler_setrate_show_cgi, uport);
  char pt[8];
  port_text(pt, sizeof pt, uport);
  uint32_t cur_in = 0;
  uint32_t cur_eg = 0;
  uint32_t burst = 0;
  if (bcmx_port_rate_ingress_get(lp, &cur_in, &burst) != BCM_E_NONE) {
    event_logf(LOG_ERROR, LOGMOD_RATE, "%s: %s #%s %s", "Definir Taxa", "Obter Porta", pt, "taxa de entrada falhou.\n");
    return refuse(call, req, kRateTitle, "Obter Taxa de Entrada falhou");
  }
  if (with_egress && bcmx_port_rate_egress_get(lp, &cur_eg, &burst) != BCM_E_NONE) {
    event_logf(LOG_ERROR, LOGMOD_RATE, "Definir Taxa: Obter taxa de saida falhou.\n");
    return refuse(call, req, kRateTitle, "Obter Taxa de Sa\xed" "da falhou");
  }
  if (ingress != cur_in) {
    if (bcmx_port_rate_ingress_set(lp, ingress, ingress) != BCM_E_NONE) {
      event_logf(LOG_ERROR, LOGMOD_RATE, "%s: %s #%s %s", "Definir Taxa", "Obter Porta", pt,
                 "taxa de entrada falhou.\n");
      return refuse(call, req, kRateTitle, "Configurar Taxa de Entrada falhou");
    }
  }
  if (with_egress && egress != cur_eg && bcmx_port_rate_egress_set(lp, egress, egress) != BCM_E_NONE) {
    if (ingress != cur_in) bcmx_port_rate_ingress_set(lp, cur_in, cur_in);
    event_logf(LOG_ERROR, LOGMOD_RATE, "Definir Taxa: Definir taxa de saida falhou.\n");
    return refuse(call, req, kRateTitle, "Configurar Taxa de Sa\xed" "da falhou");
  }
  if (config_save_item("rate") != 1) {
    if (ingress != cur_in) bcmx_port_rate_ingress_set(lp, cur_in, cur_in);
    if (with_egress && egress != cur_eg) bcmx_port_rate_egress_set(lp, cur_eg, cur_eg);
    return refuse(call, req, kRateTitle, "Configurar Taxa de Entrada falhou");
  }
  if (ingress != cur_in) {
    if (ingress == 0) {
      event_logf(LOG_INFO, LOGMOD_RATE, "%s #%s %s", "Definir Porta", pt, "taxa de entrada Sem Limite\n");
    } else {
      event_logf(LOG_INFO, LOGMOD_RATE, "%s #%s %s %dKbps.\n", "Definir Porta", pt, "taxa de entrada",
                 static_cast<int>(ingress));
    }
  }
  return 0;
}

int ssphandler_storm_show_per_port_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t uport = 0;
  if (call->count != 1 || !web_form_u32(web_form_value(call, 0), web_port_count(), &uport) || uport == 0 ||
      !show_port(req, &ssphandler_storm_show_per_port_cgi, uport)) {
    return refuse(call, req, kStormPortTitle, kStormNoPort);
  }
  return 0;
}

int ssphandler_storm_per_port_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t uport = 0;
  int lp = 0;
  if (call->count > 3 || !web_form_u32(web_form_value(call, 0), web_port_count(), &uport) ||
      (uport != 0 && !lport_of(uport, &lp))) {
    event_logf(LOG_ERROR, LOGMOD_RATE, "Conversao de porta logica para porta do usuario  falhou");
    return refuse(call, req, kStormPortTitle, kStormNoPort);
  }
  // The type, 1..5; the rate, one of the table (none needed for type 1,
  // which removes the limits whatever was posted).
  uint32_t type = 0;
  uint32_t rate = 0;
  if (!web_form_u32(web_form_value(call, 1), std::size(kTypes), &type) || type == 0) {
    return refuse(call, req, kStormTitle, kMcastFailed);
  }
  if (call->count == 3 || type != 1) {
    if (!web_form_u32(web_form_value(call, 2), 1024000, &rate) || !web_storm_rate_ok(uport, rate)) {
      return refuse(call, req, kStormTitle, kMcastFailed);
    }
  }
  if (type == 1) rate = 0;
  const StormType& t = kTypes[type - 1];
  // Every port must have its logical port before the first is changed.
  const uint32_t first = uport != 0 ? uport : 1;
  const uint32_t last = uport != 0 ? uport : web_port_count();
  for (uint32_t p = first; p <= last; ++p) {
    if (!lport_of(p, &lp)) {
      event_logf(LOG_ERROR, LOGMOD_RATE, "Conversao de porta logica para porta do usuario  falhou");
      return refuse(call, req, kStormPortTitle, kStormNoPort);
    }
  }
  for (uint32_t p = first; p <= last; ++p) {
    lport_of(p, &lp);
    if (const int which = storm_apply(lp, rate, t.flags); which != 0) return storm_refused(call, req, which);
  }
  storm_global_set(uport == 0 ? 1 : 0);
  show_port(req, &ssphandler_storm_show_per_port_cgi, first);
  if (config_save_item("rate") != 1) return refuse(call, req, kStormTitle, kMcastFailed);
  const bool limited = rate != 0 && t.flags != 0;
  if (uport != 0) {
    if (limited) {
      event_logf(LOG_INFO, LOGMOD_RATE, "%s, %s %dKbps %s %d\n", "Definir Storm Control", t.text,
                 static_cast<int>(rate), "for port", static_cast<int>(uport));
    } else {
      event_logf(LOG_INFO, LOGMOD_RATE, "%s %d\n", "Definir Storm Control Sem Limite para porta",
                 static_cast<int>(uport));
    }
  } else if (limited) {
    event_logf(LOG_INFO, LOGMOD_RATE, "%s, %s %dKbps %s\n", "Definir Storm Control", t.text, static_cast<int>(rate),
               "para o Sistema");
  } else {
    event_logf(LOG_INFO, LOGMOD_RATE, "Definir Storm Control Sem Limite para  sistema\n");
  }
  return 0;
}

// ---- tags ------------------------------------------------------------------------------------

void sspvar_rate_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t shown = shown_port(req, &ssphandler_setrate_show_cgi);
  const uint32_t p1 = params->p[1];
  uint32_t v = 0;
  switch (params->p[0]) {
    case 0:
      print_table(req, result, kRates, std::size(kRates), true);
      break;
    case 1:
      print_table(req, result, kRates, std::size(kRates), false);
      break;
    case 2:
    case 3: {
      const ShownRate r = shown_rate(req, shown, params->p[0] == 3);
      if (r.rc == BCM_E_NONE) ssp_tag_int(result, static_cast<int32_t>(r.rate));
      break;
    }
    case 4:
      ssp_tag_int(result, static_cast<int32_t>(shown));
      break;
    case 5:
      if (p1 + 1 == shown) ssp_tag_string(result, "selected");
      break;
    case 7:
    case 8: {
      // The egress column is left out when the chip cannot report it (asked
      // once per request).
      const uintptr_t key = ssp_key(&sspvar_rate_tag_var);
      auto* kept = static_cast<int*>(ssp_private_get(req, key));
      int rc = 0;
      if (kept != nullptr) {
        rc = *kept;
      } else {
        uint32_t burst = 0;
        rc = bcmx_port_rate_egress_get(0, &v, &burst);
        if ((kept = static_cast<int*>(ssp_private_alloc(req, key, sizeof(int)))) != nullptr) *kept = rc;
      }
      if (rc != BCM_E_NONE) ssp_tag_string(result, "<!--");
      break;
    }
    case 9:
    case 11: {
      uint32_t uport = 0;
      if (params->p[2] == 10) uport = p1 + 1;
      else if (params->p[2] == 12) uport = p1 + (web_port_count() + 1) / 2 + 1;
      const ShownRate r = shown_rate(req, uport, params->p[0] == 11);
      if (r.rc != BCM_E_NONE) ssp_tag_string(result, "--");
      else if (r.rate == 0) ssp_tag_string(result, "Sem Limite");
      else ssp_tag_printf(req, result, "%d %s", static_cast<int>(r.rate), "kbps");
      break;
    }
    default:
      break;
  }
}

int ssploop_rate_tag_once(const SspTagParams*, uint32_t index, WebRequest*) { return index == 0 ? 1 : 0; }

void sspvar_storm_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const bool has_block = ssp_private_get(req, ssp_key(&ssphandler_storm_show_per_port_cgi)) != nullptr;
  const uint32_t shown = shown_port(req, &ssphandler_storm_show_per_port_cgi);
  const uint32_t p1 = params->p[1];
  uint32_t type = 0;
  uint32_t rate = 0;
  switch (params->p[0]) {
    case 0:
      print_table(req, result, kStormRates, std::size(kStormRates), true);
      break;
    case 1:
      print_table(req, result, kStormRates, std::size(kStormRates), false);
      break;
    case 2:
      if (shown_storm(req, shown, &type, &rate)) ssp_tag_int(result, static_cast<int32_t>(rate));
      break;
    case 3:
      ssp_tag_int(result, static_cast<int32_t>(shown));
      break;
    case 4: {
      uint32_t word = 0;
      storm_global_get(&word);
      if (word != 0) ssp_tag_string(result, "checked");
      break;
    }
    case 5:
      if (shown_storm(req, shown, &type, &rate)) ssp_tag_int(result, static_cast<int32_t>(type));
      break;
    case 6:
      if (has_block && p1 + 1 == shown) ssp_tag_string(result, "selected");
      break;
    case 7:
      if (shown_storm(req, p1 + 1, &type, &rate)) ssp_tag_string(result, kTypes[type - 1].name);
      break;
    case 8:
      if (!shown_storm(req, p1 + 1, &type, &rate)) break;
      if (type == 1) ssp_tag_string(result, "--");
      else ssp_tag_printf(req, result, "%d %s", static_cast<int>(rate), "kbps");
      break;
    default:
      break;
  }
}
