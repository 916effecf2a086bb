// The QoS pages: the map of the 802.1p priorities to the chip's queues, the
// scheduling of the queues and their weights, the enhanced mode with its DSCP
// and IP-precedence tables, and the per-port high priority. The queue map
// and the scheduling are the chip's; the rest belongs to the QoS manager.
// Every form is checked whole before the first value is applied; a value
// the chip or the manager refuses puts back what the form had changed.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/qos/qosmgr.h"
#include "platform/kit/bcm_cosq.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int web_cosq_count(WebRequest* req);
int web_qos_list_parse(const char* text, uint32_t max_count, uint32_t max_value, uint32_t* out,
                       uint32_t* count);

namespace {

constexpr const char* kMapTitle = "Definir Mapa de QoS";
constexpr const char* kEnhance = "Definir aprimoramento QoS";
constexpr uint32_t kMaxWeight = 15;
constexpr uint32_t kDscpCount = 64;
constexpr uint32_t kTosCount = 8;
constexpr uint32_t kPrioCount = 8;
constexpr uint32_t kTopPriority = 3;  // shown "4 (Alta)"

struct NamedValue {
  uint32_t value;
  const char* name;
};
constexpr NamedValue kModes[] = {{kQosModeDisabled, "Desativado"},
                                 {kQosModeDscp, "DSCP"},
                                 {kQosModeTos, "Preced\xeancia IP"}};
constexpr NamedValue kScheds[] = {{BCM_COSQ_STRICT, "Strict Priority"},
                                  {BCM_COSQ_WEIGHTED_ROUND_ROBIN, "Weighted Round Robin"}};

// The queue count last read from the chip (the board's 4 until then).
uint32_t g_last_queues = 4;


uint32_t queues(WebRequest* req) { return static_cast<uint32_t>(web_cosq_count(req)); }

int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

struct Sched {
  int mode = 0;
  int weights[BCM_COS_COUNT] = {};
  int delay = 0;
};

bool sched_read(Sched* s) {
  if (bcmx_cosq_sched_get(&s->mode, s->weights, &s->delay) == BCM_E_NONE) return true;
  event_logf(LOG_ERROR, LOGMOD_QOS, "bcmx_cosq_sched_get : falhou");
  return false;
}

// The refusal of a list handler: the title and the text of each case.
struct ListTexts {
  const char* title;
  const char* too_many;
  const char* refused;
  const char* refused_title = nullptr;  // when not the title
};

// Parses the form's first variable; false (refusal page made) when the
// list has too many values or one that is not a number up to max_value.
bool read_list(SspHandlerCall* call, WebRequest* req, const ListTexts& t, uint32_t max_count, uint32_t max_value,
               uint32_t* out, int* rv) {
  uint32_t count = 0;
  const int r = call->count > 1 ? -2 : web_qos_list_parse(web_form_value(call, 0), max_count, max_value, out, &count);
  if (r == 0) return true;
  if (r == -1) *rv = refuse(call, req, t.title, t.too_many);
  else *rv = refuse(call, req, t.refused_title != nullptr ? t.refused_title : t.title, t.refused);
  return false;
}

bool save_qos() { return config_save_item("qos") == 1; }

}  // namespace

// ---- shared reading ---------------------------------------------------------------

int web_cosq_count(WebRequest* req) {
  const uintptr_t key = ssp_key(&web_cosq_count);
  if (const auto* kept = static_cast<const uint32_t*>(ssp_private_get(req, key))) return static_cast<int>(*kept);
  int numq = 0;
  if (bcmx_cosq_config_get(&numq) == BCM_E_NONE && numq >= 1 && numq <= BCM_COS_COUNT) {
    g_last_queues = static_cast<uint32_t>(numq);
  }
  if (auto* block = static_cast<uint32_t*>(ssp_private_alloc(req, key, sizeof(uint32_t)))) *block = g_last_queues;
  return static_cast<int>(g_last_queues);
}

// Values separated by ",", blanks around each skipped; an empty text is an
// empty list. 0 with the values; -1 more than max_count values; -2 a value
// that is empty, not decimal or above max_value.
int web_qos_list_parse(const char* text, uint32_t max_count, uint32_t max_value, uint32_t* out,
                       uint32_t* count) {
  *count = 0;
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '\0') return 0;
  for (;;) {
    while (*p == ' ') ++p;
    uint64_t v = 0;
    uint32_t digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 10) return -2;
      v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    }
    while (*p == ' ') ++p;
    if (digits == 0 || v > max_value || (*p != ',' && *p != '\0')) return -2;
    if (*count == max_count) return -1;
    out[(*count)++] = static_cast<uint32_t>(v);
    if (*p == '\0') return 0;
    ++p;
  }
}

// ---- CGI handlers -------------------------------------------------------------------

int ssphandler_cos_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const uint32_t q = queues(req);
  std::array<uint32_t, kPrioCount> want{};  // missing values: queue 0
  int rv = 0;
  const ListTexts texts{"Aplicar altera\xe7\xe3o de fila para 802.1p(CoS)", "index >= MAX_PRIORITY_NUM",
                        "N\xe3o \xe9 poss\xedvel definir mapa de fila CoS!", kMapTitle};
  if (!read_list(call, req, texts, kPrioCount, q - 1, want.data(), &rv)) return rv;
  std::array<int, kPrioCount> old{};
  for (uint32_t p = 0; p < kPrioCount; ++p) {
    if (bcmx_cosq_mapping_get(static_cast<int>(p), &old[p]) != BCM_E_NONE) {
      event_logf(LOG_ERROR, LOGMOD_QOS, "bcmx_cosq_mapping_get : falhou");
      return refuse(call, req, kMapTitle, "N\xe3o \xe9 poss\xedvel definir mapa de fila CoS!");
    }
  }
  for (uint32_t p = 0; p < kPrioCount; ++p) {
    if (bcmx_cosq_mapping_set(static_cast<int>(p), static_cast<int>(want[p])) != BCM_E_NONE) {
      for (uint32_t k = 0; k < p; ++k) bcmx_cosq_mapping_set(static_cast<int>(k), old[k]);
      event_logf(LOG_WARNING, LOGMOD_QOS, "Definir Mapa de QoS : Mapa de fila CoS nao pode ser configurado");
      return refuse(call, req, kMapTitle, "N\xe3o \xe9 poss\xedvel definir mapa de fila CoS!");
    }
  }
  if (!save_qos()) return refuse(call, req, kMapTitle, "N\xe3o \xe9 poss\xedvel definir mapa de fila CoS!");
  char text[320];
  size_t used = static_cast<size_t>(std::snprintf(text, sizeof text, "QoS Map Set :"));
  for (uint32_t p = 0; p < kPrioCount && used < sizeof text; ++p) {
    const int w = std::snprintf(text + used, sizeof text - used, " priority = %u map to queue %u,", p, want[p]);
    if (w < 0) break;
    used += static_cast<size_t>(w);
  }
  event_logf(LOG_INFO, LOGMOD_QOS, "%s", text);
  return 0;
}

int ssphandler_queue_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  constexpr const char* kSetFailed = "N\xe3o \xe9 poss\xedvel configurar modo de agendamento!";
  Sched s;
  if (!sched_read(&s)) {
    event_logf(LOG_WARNING, LOGMOD_QOS, "Definir Mapa de QoS : modo de agendamento nao foi obtido");
    return refuse(call, req, kMapTitle, "N\xe3o \xe9 poss\xedvel obter modo de agendamento!");
  }
  const uint32_t q = queues(req);
  uint32_t mode = 0;
  if (call->count < 1 || call->count > 1 + q || !web_form_u32(web_form_value(call, 0), BCM_COSQ_WEIGHTED_ROUND_ROBIN,
                                                                &mode) ||
      (mode != BCM_COSQ_STRICT && mode != BCM_COSQ_WEIGHTED_ROUND_ROBIN)) {
    return refuse(call, req, kMapTitle, kSetFailed);
  }
  // Each weight is named by its queue ("w0" .. "w<q-1>"), once, 1..15;
  // they are checked in either mode and applied in weighted round robin.
  Sched want = s;
  bool seen[BCM_COS_COUNT] = {};
  for (uint32_t i = 1; i < call->count; ++i) {
    const char* name = call->vars[i].name != nullptr ? call->vars[i].name : "";
    uint32_t n = 0;
    uint32_t w = 0;
    if (name[0] != 'w' || !web_form_u32(name + 1, q - 1, &n) || seen[n] ||
        !web_form_u32(web_form_value(call, i), kMaxWeight, &w) || w == 0) {
      return refuse(call, req, kMapTitle, kSetFailed);
    }
    seen[n] = true;
    if (mode == BCM_COSQ_WEIGHTED_ROUND_ROBIN) want.weights[n] = static_cast<int>(w);
  }
  want.mode = static_cast<int>(mode);
  if (bcmx_cosq_sched_set(want.mode, want.weights, want.delay) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_QOS, "Definir Mapa de QoS : modo de agendamento nao foi obtido");
    return refuse(call, req, kMapTitle, kSetFailed);
  }
  if (!save_qos()) {
    bcmx_cosq_sched_set(s.mode, s.weights, s.delay);
    return refuse(call, req, kMapTitle, kSetFailed);
  }
  event_logf(LOG_INFO, LOGMOD_QOS, mode == BCM_COSQ_STRICT ? "Definir Mapa de QoS : modo de fila 3D Strict  Priority"
                                                           : "Definir Mapa de QoS : modo de fila 3D Weight  Round Robin");
  return 0;
}

int ssphandler_qos_enhance_mode_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr const char* kNames[] = {"ENHANCE_MODE_DISABLED", "ENHANCE_MODE_DSCP_BASED_QOS",
                                           "ENHANCE_MODE_TOS_BASED_QOS"};
  uint32_t mode = 0;
  if (call->count != 1 || !web_form_u32(web_form_value(call, 0), kQosModeTos, &mode)) {
    event_logf(LOG_ERROR, LOGMOD_QOS, "Definir aprimoramento QoS : modo 3D DESCONHECIDO");
    return refuse(call, req, kEnhance, "Modo de QoS desconhecido!");
  }
  uint32_t old = 0;
  qosmgr_mode_get(&old);
  if (qosmgr_mode_set(mode) != 1) return refuse(call, req, kEnhance, "qosmgr_mode_set falhou");
  if (!save_qos()) {
    qosmgr_mode_set(old);
    return refuse(call, req, kEnhance, "qosmgr_mode_set falhou");
  }
  event_logf(LOG_INFO, LOGMOD_QOS, "Definir aprimoramento QoS : modo 3D  %s", kNames[mode]);
  return 0;
}

namespace {

// The DSCP and IP-precedence tables: up to `count` priorities 0..3.
int enhance_table(SspHandlerCall* call, WebRequest* req, uint32_t count, const ListTexts& texts,
                  int (*get)(uint32_t, uint32_t*), int (*set)(uint32_t, uint32_t), const char* done) {
  if (call->op != SSP_OP_CGI) return 0;
  std::array<uint32_t, kDscpCount> want{};
  std::array<uint32_t, kDscpCount> old{};
  int rv = 0;
  if (!read_list(call, req, texts, count, kTopPriority, want.data(), &rv)) return rv;
  for (uint32_t i = 0; i < count; ++i) get(i, &old[i]);
  for (uint32_t i = 0; i < count; ++i) {
    if (set(i, want[i]) != 1) {
      for (uint32_t k = 0; k <= i; ++k) set(k, old[k]);
      return refuse(call, req, texts.title, texts.refused);
    }
  }
  if (!save_qos()) {
    for (uint32_t k = 0; k < count; ++k) set(k, old[k]);
    return refuse(call, req, texts.title, texts.refused);
  }
  event_logf(LOG_INFO, LOGMOD_QOS, "%s", done);
  return 0;
}

int port_priority_get(uint32_t i, uint32_t* out) { return qosmgr_port_priority_get_by_index(i, out); }
int port_priority_set(uint32_t i, uint32_t v) { return qos_port_mod_priority_by_index(i, static_cast<int32_t>(v)); }

}  // namespace

int ssphandler_qos_enhance_dscp_cgi(SspHandlerCall* call, WebRequest* req) {
  const ListTexts texts{"Aplicar mudan\xe7" "a de prioridade para QoS por DSCP", "index >= MAX_QOS_DSCP_BASE_NUM",
                        "qosmgr_dscp_base_set_by_index falhou"};
  return enhance_table(call, req, kDscpCount, texts, qosmgr_dscp_base_get_by_index, qosmgr_dscp_base_set_by_index,
                       "Definir aprimoramento QoS : alterar mapa de qos baseado  em DSCP");
}

int ssphandler_qos_enhance_tos_cgi(SspHandlerCall* call, WebRequest* req) {
  const ListTexts texts{"Aplicar mudan\xe7" "a de prioridade para QoS por ToS", "index >= MAX_QOS_TOS_BASE_NUM",
                        "qosmgr_tos_base_set_by_index falhou"};
  return enhance_table(call, req, kTosCount, texts, qosmgr_tos_base_get_by_index, qosmgr_tos_base_set_by_index,
                       "Definir aprimoramento QoS : alterar mapa de qos baseado  em ToS");
}

int ssphandler_qos_enhance_port_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const ListTexts texts{"Aplicar mudan\xe7" "a de prioridade para QoS por porta", "index >= webutil_show_error",
                        "qos_port_mod_priority_by_index falhou"};
  const uint32_t n = web_port_count();
  std::array<uint32_t, kQosPorts> want{};
  std::array<uint32_t, kQosPorts> old{};
  int rv = 0;
  if (!read_list(call, req, texts, n, 1, want.data(), &rv)) return rv;
  for (uint32_t i = 0; i < n; ++i) port_priority_get(i, &old[i]);
  for (uint32_t i = 0; i < n; ++i) {
    if (port_priority_set(i, want[i]) != 1) {
      for (uint32_t k = 0; k <= i; ++k) port_priority_set(k, old[k]);
      return refuse(call, req, texts.title, texts.refused);
    }
  }
  if (!save_qos()) {
    for (uint32_t k = 0; k < n; ++k) port_priority_set(k, old[k]);
    return refuse(call, req, texts.title, texts.refused);
  }
  event_logf(LOG_INFO, LOGMOD_QOS, "%s", "Definir aprimoramento QoS : alterar mapa de qos baseado  em portas");
  return 0;
}

// ---- tags ----------------------------------------------------------------------------------

namespace {

uint32_t enhanced_mode() {
  uint32_t m = 0;
  qosmgr_mode_get(&m);
  return m;
}

// Joins count numbers from value(i) with "," into the tag buffer.
template <typename F>
void print_joined(WebRequest* req, SspTagResult* result, uint32_t count, F value, const char* tail = "") {
  char* out = req->tag_buffer;
  size_t used = 0;
  out[0] = '\0';
  for (uint32_t i = 0; i < count; ++i) {
    const int w = std::snprintf(out + used, kSspTagBufferSize - used, "%s%u", i > 0 ? "," : "", value(i));
    if (w < 0 || static_cast<size_t>(w) >= kSspTagBufferSize - used) break;
    used += static_cast<size_t>(w);
  }
  if (used + std::strlen(tail) < kSspTagBufferSize) std::memcpy(out + used, tail, std::strlen(tail) + 1);
  ssp_tag_string(result, out);
}

uint32_t queue_of(uint32_t prio) {
  int q = 0;
  if (bcmx_cosq_mapping_get(static_cast<int>(prio), &q) != BCM_E_NONE) {
    event_logf(LOG_ERROR, LOGMOD_QOS, "bcmx_cosq_mapping_get : falhou");
    return 0;
  }
  return static_cast<uint32_t>(q);
}

// A table number: the integer (format 3) or two digits.
void print_number(WebRequest* req, SspTagResult* result, uint32_t v, uint32_t format) {
  if (format == 3) ssp_tag_int(result, static_cast<int32_t>(v));
  else ssp_tag_printf(req, result, "%02u", v);
}

}  // namespace

void sspvar_qos_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t p1 = params->p[1];
  switch (params->p[0]) {
    case 5:
      if (p1 < std::size(kModes)) ssp_tag_int(result, static_cast<int32_t>(kModes[p1].value));
      break;
    case 6:
      if (p1 < std::size(kModes) && enhanced_mode() == kModes[p1].value) ssp_tag_string(result, "selected");
      break;
    case 7:
      if (p1 < std::size(kModes)) ssp_tag_string(result, kModes[p1].name);
      break;
    case 13:
      print_joined(req, result, kPrioCount, queue_of);
      break;
    case 14:
    case 15:
    case 17:
      ssp_tag_string(result, "false");
      break;
    case 16:
      ssp_tag_int(result, static_cast<int32_t>(kMaxWeight));
      break;
    case 18: {
      Sched s;
      sched_read(&s);
      const uint32_t q = queues(req);
      print_joined(
          req, result, q,
          [&](uint32_t i) { return s.mode == BCM_COSQ_STRICT ? 1u : static_cast<uint32_t>(s.weights[i]); },
          q == 1 ? ",0" : "");
      break;
    }
    case 19:
      ssp_tag_int(result, static_cast<int32_t>(queues(req)));
      break;
    case 20:
      if (p1 < std::size(kScheds)) ssp_tag_int(result, static_cast<int32_t>(kScheds[p1].value));
      break;
    case 21: {
      Sched s;
      if (p1 < std::size(kScheds) && sched_read(&s) && static_cast<uint32_t>(s.mode) == kScheds[p1].value) {
        ssp_tag_string(result, "selected");
      }
      break;
    }
    case 22:
      if (p1 < std::size(kScheds)) ssp_tag_string(result, kScheds[p1].name);
      break;
    case 23:
      if (p1 < BCM_COS_COUNT) ssp_tag_int(result, static_cast<int32_t>(p1 + 1));
      break;
    case 24: {
      const uint32_t q = queues(req);
      if (q == 1) break;
      if (p1 == 0) ssp_tag_string(result, "&nbsp;&nbsp;(Low)");
      else if (p1 == q - 1) ssp_tag_string(result, "&nbsp;&nbsp;(High)");
      break;
    }
    case 25:
      ssp_tag_int(result, static_cast<int32_t>(p1));
      break;
    case 26:
    case 33:
      ssp_tag_int(result, static_cast<int32_t>(p1 + 1));
      break;
    case 34:
      if (p1 + 1 == queues(req)) ssp_tag_string(result, "selected");
      break;
    default:
      break;
  }
}

int ssploop_qos_tag_modes(const SspTagParams*, uint32_t index, WebRequest*) { return index < 3 ? 1 : 0; }
int ssploop_qos_tag_sched(const SspTagParams*, uint32_t index, WebRequest*) { return index < 2 ? 1 : 0; }
int ssploop_qos_tag_queue(const SspTagParams*, uint32_t index, WebRequest* req) {
  return index < queues(req) ? 1 : 0;
}
int ssploop_qos_tag_weight(const SspTagParams*, uint32_t index, WebRequest*) { return index < kMaxWeight ? 1 : 0; }

int ssploop_qos_tag_mode(const SspTagParams* params, uint32_t index, WebRequest*) {
  if (index != 0) return 0;
  switch (params->p[0]) {
    case 0:
      return enhanced_mode() == kQosModeDscp ? 1 : 0;
    case 1:
      return enhanced_mode() == kQosModeTos ? 1 : 0;
    case 27:
    case 28:
      return 0;
    default:
      return 1;
  }
}

int ssploop_qos_tag_dscp(const SspTagParams* params, uint32_t index, WebRequest*) {
  if (params->p[0] == 2) return index < kDscpCount ? 1 : 0;
  if (params->p[0] == 8) return index < kDscpCount / 2 ? 1 : 0;
  return 0;
}

void sspvar_qos_tag_dscpno(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[0];
  if (params->p[1] == 2 || params->p[1] == 9) print_number(req, result, i, params->p[2]);
  else if (params->p[1] == 10) print_number(req, result, i + kDscpCount / 2, params->p[2]);
}

void sspvar_qos_tag_dscpprio(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  uint32_t prio = 0;
  if (params->p[1] == 4 && qosmgr_dscp_base_get_by_index(params->p[0], &prio) == 1) {
    ssp_tag_int(result, static_cast<int32_t>(prio));
  }
}

int ssploop_qos_tag_tos(const SspTagParams* params, uint32_t index, WebRequest*) {
  if (params->p[0] == 2) return index < kTosCount ? 1 : 0;
  if (params->p[0] == 8) return index < kTosCount / 2 ? 1 : 0;
  return 0;
}

void sspvar_qos_tag_tosno(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[0];
  if (params->p[1] == 2 || params->p[1] == 9) print_number(req, result, i, params->p[2]);
  else if (params->p[1] == 10) print_number(req, result, i + kTosCount / 2, params->p[2]);
}

void sspvar_qos_tag_tosprio(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  uint32_t prio = 0;
  if (params->p[1] == 4 && qosmgr_tos_base_get_by_index(params->p[0], &prio) == 1) {
    ssp_tag_int(result, static_cast<int32_t>(prio));
  }
}

void sspvar_qos_tag_portprio(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[1] != 4) return;
  const uint32_t n = web_port_count();
  const uint32_t half = (n + 1) / 2;
  uint32_t index = params->p[0];
  if (params->p[2] == 10) index += half;
  else if (params->p[2] == 11) index += half > 0 ? half - 1 : 0;
  else if (params->p[2] == 12) index += n >= 2 ? n - 2 : 0;
  uint32_t on = 0;
  if (qosmgr_port_priority_get_by_index(index, &on) == 1 && on != 0) ssp_tag_string(result, "checked");
}

int ssploop_qos_tag_ip(const SspTagParams* params, uint32_t index, WebRequest*) {
  if (params->p[0] == 2) return index < kQosIpEntries ? 1 : 0;
  if (params->p[0] == 29) return index < qosmgr_ip_base_cnt_get() ? 1 : 0;
  return 0;
}

void sspvar_qos_tag_ip(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[0];
  uint8_t ip[4] = {};
  uint8_t mask[4] = {};
  uint32_t prio = 0;
  if (qosmgr_ip_base_get_by_index(i, ip, mask, &prio) != 1) return;
  char text[16];
  switch (params->p[1]) {
    case 4:
      ssp_tag_int(result, static_cast<int32_t>(prio));
      break;
    case 28:
      web_ip_to_text(text, sizeof text, ip);
      ssp_tag_printf(req, result, "%s", text);
      break;
    case 32:
      web_ip_to_text(text, sizeof text, mask);
      ssp_tag_printf(req, result, "%s", text);
      break;
    case 30:
      print_number(req, result, i + 1, params->p[2]);
      break;
    default:
      break;
  }
}

int ssploop_qos_tag_ipbase(const SspTagParams* params, uint32_t index, WebRequest*) {
  if (index != 0) return 0;
  return params->p[0] != 31 || qosmgr_ip_base_cnt_get() > 0 ? 1 : 0;
}

int ssploop_cos_tag_priority(const SspTagParams*, uint32_t index, WebRequest*) { return index < kPrioCount ? 1 : 0; }

void sspvar_cos_tag_map(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  const uint32_t prio = params->p[0];
  if (prio >= kPrioCount) return;
  ssp_tag_int(result, static_cast<int32_t>(params->p[1] == 2 ? prio : queue_of(prio)));
}

int ssploop_qos_tag_once(const SspTagParams*, uint32_t index, WebRequest*) { return index == 0 ? 1 : 0; }

int ssploop_qos_tag_qnum(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < static_cast<uint32_t>(BCM_COS_COUNT) ? 1 : 0;
}
