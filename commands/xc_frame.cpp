#include "commands/xc_frame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli/xcli/xcli_keys.h"
#include "core/log/event_log.h"
#include "core/log/log_core.h"
#include "core/log/logger.h"
#include "core/ports/board.h"
#include "platform/os/printf.h"

int32_t xcmd_uport_parse(const char* text) {
  if (text == nullptr) return 0;
  if (text[0] == 'g' && (text[1] == '1' || text[1] == '2') && text[2] == '\0') return kXcFastPorts + text[1] - '0';
  int32_t port = 0;
  if (text[0] >= '0' && text[0] <= '9' && text[1] == '\0') {
    port = text[0] - '0';
  } else if (text[0] >= '1' && text[0] <= '4' && text[1] >= '0' && text[1] <= '9' && text[2] == '\0') {
    port = (text[0] - '0') * 10 + (text[1] - '0');
  }
  return port <= kXcFastPorts ? port : 0;
}

int32_t xcmd_uport_format(int32_t uport, char* out) {
  if (out == nullptr || uport < 1 || uport > kXcUserPorts) return -1;
  if (uport > kXcFastPorts)
    std::snprintf(out, 3, "g%d", uport - kXcFastPorts);
  else
    std::snprintf(out, 3, "%d", uport);
  return 1;
}

int cli_console_key_poll(uint8_t* key) { return xcli_key_wait_for(key, 0); }

XcPage xc_page_wait(const char* prompt, bool upper_q) {
  con_printf("%s", prompt);
  for (;;) {
    uint8_t key = 0;
    if (xcli_key_wait(&key) == 0) return XcPage::ended;
    if (key == ' ') return XcPage::next;
    if (key == 'q' || (upper_q && key == 'Q')) return XcPage::quit;
  }
}

void xc_warn_invalid_port() { con_printf("Warning : Invalid input, please input 1-%d,g1-g2!\n", kXcFastPorts); }

bool xc_page_rows(int* rows, uint32_t* result, int page_rows) {
  if (*rows < page_rows) {
    ++*rows;
    return true;
  }
  const XcPage pg = xc_page_wait(kXcPromptPress, true);
  if (pg == XcPage::next) {
    *rows = 1;
    return true;
  }
  if (pg == XcPage::ended) *result = XCMD_LOGOUT;
  else con_printf("\n");
  return false;
}

std::string xc_uport_word(int32_t uport) {
  char w[8] = "";
  if (xcmd_uport_format(uport, w) != 1) std::snprintf(w, sizeof w, "%d", static_cast<int>(uport));
  return w;
}

int32_t xc_util::n_ports() { return board_info().uport_count; }

uint32_t xc_left_out_ports(xcmd_ctx* ctx, const char* what, const std::string& ports, const char* why) {
  if (ports.empty()) return XCMD_OK;
  const std::string note = std::string(what) + " on ports " + ports + " (" + why + ")";
  return xcmd_save_note(ctx, note.c_str());
}

uint32_t xc_left_out_notes(xcmd_ctx* ctx, const std::vector<std::string>& notes) {
  for (const std::string& n : notes) {
    if (const uint32_t r = xcmd_save_note(ctx, n.c_str()); r != XCMD_OK) return r;
  }
  return XCMD_OK;
}

void xc_refuse(uint32_t level, uint32_t module, const char* format, ...) {
  char text[kLogTextMax];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  event_log(level, module, text);
  xcmd_line_refused();
  LogSink* console = logger_console();
  const bool console_shows = con_sink_get() == nullptr && console != nullptr &&
                             (console->ops.get_mask(console) & (1u << level)) != 0;
  if (console_shows) return;
  // The session's line: the text without the blanks and line ends after it.
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '\r')) --n;
  con_printf("%.*s\n", static_cast<int>(n), text);
}

void xc_warn(const char* line) {
  xcmd_line_refused();
  con_puts(line);
}

void xc_warnf(const char* format, ...) {
  xcmd_line_refused();
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  con_printf("%s", text);
}
