// The event-log sink pages: the level masks of the RAM, flash and console
// logs and of each syslog server, adding and removing servers, clearing the
// stored logs. The sinks and servers belong to the event log; these pages
// only read and set them.
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/config/serialize.h"
#include "core/log/logger.h"
#include "core/net/addr_parse.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

namespace {

constexpr ConfigGroupMask kLoggerGroup = 0x02000000;
// The pages show and set the levels ERROR to DEBUG only.
constexpr uint32_t kPageLevels = 0xf;
constexpr const char* kAddTitle = "Acessando - Adicionar servidor";
constexpr const char* kLogTitle = "Acessando";

// Saves the event log's items after a change: 0, or the error page when
// the NVRAM did not take them.
int saved(SspHandlerCall* call, WebRequest* req) {
  if (config_save_group(kLoggerGroup) == 1) return 0;
  return web_error_page(call, req, kLogTitle, "N\xe3o \xe9 poss\xedvel salvar na nvram", kWebRetryText,
                        kWebRetryAction);
}

// Row numbers of the fixed sinks (-1: absent) and the first server row.
struct SinkRows {
  int32_t ram = -1;
  int32_t flash = -1;
  int32_t console = -1;
};

SinkRows sink_rows() {
  SinkRows r;
  int32_t n = 0;
  if (logger_ram() != nullptr) r.ram = n++;
  if (logger_flash() != nullptr) r.flash = n++;
  if (logger_console() != nullptr) r.console = n++;
  // Without a console the servers follow the last fixed row.
  if (r.console < 0) r.console = n - 1;
  return r;
}

// The fixed sink of a page code: 0 RAM, 5 flash, 6 console.
LogSink* fixed_sink(uint32_t code, int32_t* row) {
  const SinkRows r = sink_rows();
  switch (code) {
    case 0:
      if (row != nullptr) *row = r.ram;
      return logger_ram();
    case 5:
      if (row != nullptr) *row = r.flash;
      return logger_flash();
    case 6:
      if (row != nullptr) *row = r.console;
      return logger_console();
    default:
      return nullptr;
  }
}

// The k-th existing syslog server in slot order, or null.
LogSink* nth_server(uint32_t k, uint32_t* slot_out, char** name) {
  uint32_t seen = 0;
  for (uint32_t slot = 0; slot < kSyslogSlots; ++slot) {
    char* n = nullptr;
    LogSink* sink = logger_syslog_get(slot, &n);
    if (sink == nullptr) continue;
    if (seen++ == k) {
      if (slot_out != nullptr) *slot_out = slot;
      if (name != nullptr) *name = n;
      return sink;
    }
  }
  return nullptr;
}

uint32_t server_count() {
  uint32_t n = 0;
  for (uint32_t slot = 0; slot < kSyslogSlots; ++slot) {
    if (logger_syslog_get(slot, nullptr) != nullptr) ++n;
  }
  return n;
}

// 1 to 12 characters, a letter first, then letters, digits and "_".
bool valid_server_name(const char* name) {
  const size_t len = std::strlen(name);
  if (len == 0 || len >= kSyslogNameSize) return false;
  if (std::isalpha(static_cast<unsigned char>(name[0])) == 0) return false;
  for (size_t i = 1; i < len; ++i) {
    const auto ch = static_cast<unsigned char>(name[i]);
    if (std::isalnum(ch) == 0 && ch != '_') return false;
  }
  return true;
}

uint32_t level_bit(uint16_t p1) { return p1 >= 1 && p1 <= 4 ? 1u << (p1 - 1) : 0; }

}  // namespace

// ---- CGI handlers -------------------------------------------------------------

int ssphandler_logger_set_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count < 2 || call->count > 7) return 0;
  std::array<LogSink*, 3 + kSyslogSlots> sinks{logger_ram(), logger_flash(), logger_console()};
  for (uint32_t i = 0; i < kSyslogSlots; ++i) sinks[3 + i] = logger_syslog_get(i, nullptr);
  // Every value is checked before the first is applied.
  std::array<uint32_t, 7> masks{};
  for (uint32_t i = 0; i < call->count; ++i) {
    if (!web_form_u32(call->vars[i].value, kPageLevels, &masks[i])) return 0;
  }
  uint32_t next = 0;
  for (LogSink* sink : sinks) {
    if (sink == nullptr) continue;
    if (next == call->count) break;
    // Levels the page does not show keep their setting.
    const uint32_t kept = sink->ops.get_mask(sink) & ~kPageLevels;
    sink->ops.set_mask(kept | masks[next++], sink);
  }
  return saved(call, req);
}

int ssphandler_logger_clr_cgi(SspHandlerCall* call, WebRequest* /*req*/) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  uint32_t n = 0;
  if (!web_form_u32(call->vars[0].value, 1, &n)) return 0;
  LogSink* sink = n == 0 ? logger_ram() : logger_flash();
  if (sink != nullptr) sink->ops.clear(sink);
  return 0;
}

int ssphandler_logger_del_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  uint32_t row = 0;
  if (!web_form_u32(call->vars[0].value, 1000, &row)) return 0;
  const int32_t console = sink_rows().console;
  if (static_cast<int32_t>(row) <= console || static_cast<int32_t>(row) > console + 5) return 0;
  uint32_t slot = 0;
  if (nth_server(static_cast<uint32_t>(static_cast<int32_t>(row) - console - 1), &slot, nullptr) == nullptr) return 0;
  logger_syslog_delete(slot);
  return saved(call, req);
}

int ssphandler_logger_add_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 4) return 0;
  const char* name = call->vars[0].value;
  const char* address = call->vars[1].value;
  if (ip_from_string_strict(address, nullptr) != 0) {
    return web_error_page(call, req, kAddTitle, "Endere\xe7o IP inv\xe1lido!", kWebRetryText, kWebRetryAction);
  }
  uint32_t port = 0;
  uint32_t facility = 0;
  // The form offers the facilities local0 to local7 (16 to 23); any syslog
  // facility 0..23 is taken, nothing outside. Port and facility stay within
  // what the command line takes, so the server's configuration line reads
  // back the same.
  if (!valid_server_name(name) || !web_form_u32(call->vars[2].value, 65535, &port) || port == 0 ||
      !web_form_u32(call->vars[3].value, kSyslogFacilityMax, &facility) ||
      logger_syslog_add(name, address, static_cast<uint16_t>(port), static_cast<uint8_t>(facility)) < 0) {
    return web_error_page(call, req, kAddTitle, "Falha ao adicionar servidor!", kWebRetryText, kWebRetryAction);
  }
  return saved(call, req);
}

// ---- tags -----------------------------------------------------------------------

void sspvar_logger_tag_count(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* /*req*/) {
  ssp_tag_int(result, sink_rows().console + static_cast<int32_t>(server_count()) + 1);
}

int ssploop_logger_tag_sink(const SspTagParams* params, uint32_t index, WebRequest* /*req*/) {
  return index == 0 && fixed_sink(params->p[0], nullptr) != nullptr ? 1 : 0;
}

void sspvar_logger_tag_row(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  int32_t row = -1;
  if (fixed_sink(params->p[0], &row) != nullptr) ssp_tag_int(result, row);
}

void sspvar_logger_tag_level(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  LogSink* sink = fixed_sink(params->p[0], nullptr);
  if (sink != nullptr && (sink->ops.get_mask(sink) & level_bit(params->p[1])) != 0) ssp_tag_string(result, "checked");
}

int ssploop_logger_tag_server(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return nth_server(index, nullptr, nullptr) != nullptr ? 1 : 0;
}

void sspvar_logger_tag_srvname(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  char* name = nullptr;
  if (nth_server(params->p[0], nullptr, &name) != nullptr && name != nullptr) ssp_tag_escaped(req, result, name);
}

void sspvar_logger_tag_srvaddr(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const char* address = logger_syslog_server(nth_server(params->p[0], nullptr, nullptr), nullptr, nullptr);
  if (address != nullptr) ssp_tag_escaped(req, result, address);
}

void sspvar_logger_tag_srvport(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  uint16_t port = 0;
  if (logger_syslog_server(nth_server(params->p[0], nullptr, nullptr), &port, nullptr) != nullptr)
    ssp_tag_int(result, port);
}

void sspvar_logger_tag_srvfacility(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  uint8_t facility = 0;
  if (logger_syslog_server(nth_server(params->p[0], nullptr, nullptr), nullptr, &facility) == nullptr) return;
  if (facility >= 16 && facility <= 23) {
    ssp_tag_printf(req, result, "local%d", facility - 16);
  } else {
    ssp_tag_int(result, facility);
  }
}

void sspvar_logger_tag_srvlevel(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  LogSink* sink = nth_server(params->p[0], nullptr, nullptr);
  if (sink != nullptr && (sink->ops.get_mask(sink) & level_bit(params->p[1])) != 0) ssp_tag_string(result, "checked");
}

void sspvar_logger_tag_srvrow(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  ssp_tag_int(result, sink_rows().console + 1 + params->p[0]);
}
