// The time page (zone, daylight saving, SNTP or a manual date and time) and
// the ping page. The clock, SNTP and ping belong to the system core; these
// handlers check the posted fields, call it and show the page again.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config/serialize.h"
#include "core/kit/bcm_errmsg.h"
#include "core/log/event_log.h"
#include "core/net/ping.h"
#include "core/net/sntp.h"
#include "core/system/datetime.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_ping_cgi(SspHandlerCall* call, WebRequest* req);

namespace {

constexpr const char* kNotSaved = "N\xe3o \xe9 poss\xedvel salvar na nvram";

constexpr const char* kTimeTitle = "Erro ao Configurar Data e Hora.";
constexpr int32_t kSntpWait = 5;
constexpr uint32_t kSntpTextSize = 1024;

struct PingMark {
  uint8_t ran;
  uint8_t shown;
};

int time_refuse(SspHandlerCall* call, WebRequest* req, const char* message) {
  return web_error_page(call, req, kTimeTitle, message, kWebRetryText, kWebRetryAction);
}

int days_in_month(uint32_t month, uint32_t year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// A dotted-quad IPv4 text the SNTP client accepts.
bool sntp_server_valid(const char* text) {
  in_addr a{};
  return std::strlen(text) < kSntpServerMax && text[0] != '\0' && inet_pton(AF_INET, text, &a) == 1;
}

}  // namespace

// ---- time.htm ----------------------------------------------------------------------

void sspvar_time_tag_clock(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uintptr_t key = ssp_key(sspvar_time_tag_clock);
  auto* tm = static_cast<std::tm*>(ssp_private_get(req, key));
  if (tm == nullptr || ssp_private_size(req, key) != sizeof(std::tm)) {
    tm = static_cast<std::tm*>(ssp_private_alloc(req, key, sizeof(std::tm)));
    if (tm == nullptr) {
      ssp_tag_int(result, 0);
      return;
    }
    *tm = std::tm{};
    time_get_broken_down(tm);
  }
  uint32_t u = 0;
  switch (params->p[0]) {
    case 0: ssp_tag_int(result, tm->tm_year + 1900); break;
    case 1: ssp_tag_int(result, tm->tm_mon + 1); break;
    case 2: ssp_tag_int(result, tm->tm_mday); break;
    case 3: ssp_tag_int(result, tm->tm_hour); break;
    case 4: ssp_tag_int(result, tm->tm_min); break;
    case 5: ssp_tag_int(result, tm->tm_sec); break;
    case 6:
      if (time_get_zone(&u) != 0) u = 0;
      ssp_tag_int(result, static_cast<int32_t>(u));
      break;
    case 7:
      if (time_get_dst(&u) != 0) u = 0;
      ssp_tag_int(result, static_cast<int32_t>(u));
      break;
    default: ssp_tag_int(result, 0); break;
  }
}

void sspvar_time_tag_sntp(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  uint32_t u = 0;
  switch (params->p[0]) {
    case 8: {
      char server[kSntpTextSize] = {};
      if (sntp_get_server(server, sizeof server) != 0) server[0] = '\0';
      ssp_tag_escaped(req, result, server);
      break;
    }
    case 9:
      if (sntp_get_enable(&u) != 0) u = 0;
      ssp_tag_int(result, static_cast<int32_t>(u));
      break;
    case 10:
      if (sntp_get_interval(&u) != 0) u = 0;
      ssp_tag_int(result, static_cast<int32_t>(u));
      break;
    default: break;
  }
}

int ssploop_time_tag_once(const SspTagParams*, uint32_t index, WebRequest*) { return index == 0 ? 1 : 0; }

int ssphandler_settime_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const uint32_t n = call->count;
  if (n != 4 && n != 5 && n != 8 && n != 9) return 0;  // nothing changes
  const uint32_t k =
      (n >= 2 && call->vars[1].name != nullptr && strcasecmp(call->vars[1].name, "Daylight") == 0) ? 1 : 0;
  // The Daylight box adds exactly one variable: a count that does not match
  // the box is a form of another shape and changes nothing.
  if ((n == 5 || n == 9) != (k == 1)) return time_refuse(call, req, "Formul\xe1rio inv\xe1lido");

  uint32_t zone = 0;
  if (!web_form_u32(web_form_value(call, 0), kTimeZoneCount - 1, &zone)) {
    return time_refuse(call, req, "Fuso hor\xe1rio inv\xe1lido");
  }
  uint32_t cur_zone = kTimeZoneNone;
  uint32_t cur_dst = 0;
  time_get_zone(&cur_zone);
  time_get_dst(&cur_dst);
  uint32_t enabled = 0;
  sntp_get_enable(&enabled);

  if (n <= 5) {  // SNTP
    const char* server = web_form_value(call, 2 + k);
    uint32_t interval = 0;
    if (!sntp_server_valid(server)) {
      return time_refuse(call, req, "Endere\xe7o inv\xe1lido para o servidor SNTP");
    }
    if (!web_form_u32(web_form_value(call, 3 + k), 0x7fffffff, &interval) || interval == 0) {
      return time_refuse(call, req, "Intervalo inv\xe1lido para o servidor SNTP");
    }
    time_set_zone(zone);
    if (cur_dst != k) time_set_dst(k);
    char current[kSntpServerMax] = {};
    sntp_get_server(current, sizeof current);
    const bool server_changed = std::strcmp(current, server) != 0;
    if (server_changed && sntp_set_server(server) != 0) {
      return time_refuse(call, req, "Endere\xe7o inv\xe1lido para o servidor SNTP");
    }
    uint32_t cur_interval = 0;
    sntp_get_interval(&cur_interval);
    if (interval != cur_interval) sntp_set_interval(interval);
    const bool just_enabled = enabled == 0;
    if (just_enabled) sntp_set_enable(1);
    const bool saved = config_save_item("time") == 1;
    if (server_changed || just_enabled) sntp_query(server, kSntpWait);
    return saved ? 0 : time_refuse(call, req, kNotSaved);
  }

  // Manual date and time: every field is checked before anything changes.
  uint32_t f[6] = {};
  static constexpr uint32_t kMax[6] = {31, 12, 2037, 23, 59, 59};
  for (uint32_t i = 0; i < 6; ++i) {
    if (!web_form_u32(web_form_value(call, 2 + k + i), kMax[i], &f[i])) {
      return time_refuse(call, req, "Data ou hora inv\xe1lida");
    }
  }
  if (f[1] < 1 || f[2] < 1903 || f[0] < 1 || static_cast<int>(f[0]) > days_in_month(f[1], f[2])) {
    return time_refuse(call, req, "Data ou hora inv\xe1lida");
  }
  if (zone != cur_zone) time_set_zone(zone);
  if (cur_dst != k) time_set_dst(k);
  if (enabled != 0) sntp_set_enable(0);
  std::tm tm{};
  tm.tm_mday = static_cast<int>(f[0]);
  tm.tm_mon = static_cast<int>(f[1]) - 1;
  tm.tm_year = static_cast<int>(f[2]) - 1900;
  tm.tm_hour = static_cast<int>(f[3]);
  tm.tm_min = static_cast<int>(f[4]);
  tm.tm_sec = static_cast<int>(f[5]);
  tm.tm_isdst = -1;
  time_set_datetime(&tm);
  return config_save_item("time") == 1 ? 0 : time_refuse(call, req, kNotSaved);
}

int ssphandler_updatetime_cgi(SspHandlerCall* call, WebRequest*) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  char server[kSntpServerMax] = {};
  if (sntp_get_server(server, sizeof server) == 0 && server[0] != '\0') sntp_query(server, kSntpWait);
  return 0;
}

// ---- ping.htm -------------------------------------------------------------------------

int web_ping_error_page(SspHandlerCall* call, WebRequest* req, int code) {
  return web_error_page(call, req, "PING", bcm_errmsg(code), kWebRetryText, kWebRetryAction);
}

void sspvar_ping_tag_octet(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] <= 3) ssp_tag_int(result, 0);
}

int ssploop_ping_tag_result(const SspTagParams*, uint32_t index, WebRequest* req) {
  if (index != 0) return 0;
  auto* mark = static_cast<PingMark*>(ssp_private_get(req, ssp_key(ssphandler_ping_cgi)));
  if (mark == nullptr || mark->ran == 0 || mark->shown != 0) return 0;
  mark->shown = 1;
  return 1;
}

void sspvar_ping_tag_result(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  switch (params->p[0]) {
    case 4:
      web_addr_to_text(req->tag_buffer, sizeof req->tag_buffer,
                       htonl(static_cast<uint32_t>(ping_get_stat(kPingStatTarget))));
      ssp_tag_string(result, req->tag_buffer);
      break;
    case 5:
      ssp_tag_string(result, ping_get_stat(kPingStatReplied) > 0 ? "foi alcan\xe7" "ado!"
                                                                 : " n\xe3o foi alcan\xe7" "ado!");
      break;
    case 6: ssp_tag_int(result, ping_get_stat(kPingStatSent)); break;
    case 7: ssp_tag_int(result, ping_get_stat(kPingStatReceived)); break;
    case 8: ssp_tag_int(result, ping_get_stat(kPingStatSent) - ping_get_stat(kPingStatReceived)); break;
    default: break;
  }
}

int ssphandler_ping_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  auto* mark = static_cast<PingMark*>(ssp_private_alloc(req, ssp_key(ssphandler_ping_cgi), sizeof(PingMark)));
  if (mark != nullptr) *mark = PingMark{1, 0};
  if (call->count != 4) return 0;
  uint32_t addr = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t octet = 0;
    // Each octet is taken modulo 256; a field that is not a number counts
    // as 0, as an empty one does.
    if (!web_form_u32(web_form_value(call, i), 0xffffffffu, &octet)) octet = 0;
    addr = (addr << 8) | (octet & 0xff);
  }
  if (addr == 0) return 0;
  const int32_t rc = ping_host(addr, 4, 0);
  if (rc < 0) {
    event_log(LOG_WARNING, LOGMOD_PING, "Ocorrencia do servidor de PING falhou");
    return web_ping_error_page(call, req, rc);
  }
  char text[16];
  web_addr_to_text(text, sizeof text, htonl(addr));
  event_logf(LOG_INFO, LOGMOD_PING, "PING server %s%s", text,
             ping_get_stat(kPingStatReplied) > 0 ? "foi alcancado!" : "nao foi alcancado!");
  return 0;
}
