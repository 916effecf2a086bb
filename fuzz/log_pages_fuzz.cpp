// The event-log pages' forms from anyone: a form text posted to each of the
// sink, view, search and export handlers, and the page that follows rendered
// with every tag. Nothing may crash, every request gets a reply and the
// level masks keep the bits outside the four the pages set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/log/logger.h"
#include "fuzz/fuzz_pages.h"
#include "platform/board/flash.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_logger_set_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_logger_clr_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_logger_del_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_logger_add_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_logview_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_logfind_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_logresult_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_events_csv(SspHandlerCall* call, WebRequest* req);
void sspvar_logger_tag_count(const SspTagParams*, SspTagResult*, WebRequest*);
int ssploop_logger_tag_server(const SspTagParams*, uint32_t, WebRequest*);
void sspvar_logger_tag_srvname(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_logger_tag_srvfacility(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_logview_tag_page(const SspTagParams*, SspTagResult*, WebRequest*);
int ssploop_logview_tag_links(const SspTagParams*, uint32_t, WebRequest*);
void sspvar_logview_tag_link(const SspTagParams*, SspTagResult*, WebRequest*);
int ssploop_logview_tag_index(const SspTagParams*, uint32_t, WebRequest*);
int ssploop_logresult_tag_index(const SspTagParams*, uint32_t, WebRequest*);
void sspvar_logentry_tag_index(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_logentry_tag_csvmessage(const SspTagParams*, SspTagResult*, WebRequest*);

namespace {

constexpr SspItem text_item(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var_item(SspVarTag tag, uint8_t flags = 0, uint16_t p0 = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | flags), 0, p0, 0, 0, SspItemTarget{.var = tag}};
}
constexpr SspItem loop_head(SspLoopTag tag, uint8_t jump) {
  return SspItem{SSP_ITEM_LOOP, jump, 0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem loop_end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

const SspItem kSinks[] = {
    var_item(sspvar_logger_tag_count),   loop_head(ssploop_logger_tag_server, 3),
    var_item(sspvar_logger_tag_srvname, SSP_ITEM_P0_LEVEL), var_item(sspvar_logger_tag_srvfacility, SSP_ITEM_P0_LEVEL),
    loop_end(3, SSP_ITEM_LAST),
};
const SspItem kView[] = {
    var_item(sspvar_logview_tag_page),      loop_head(ssploop_logview_tag_links, 2),
    var_item(sspvar_logview_tag_link, SSP_ITEM_P0_LEVEL), loop_end(2),
    loop_head(ssploop_logview_tag_index, 3), var_item(sspvar_logentry_tag_index), text_item("|"),
    loop_end(3, SSP_ITEM_LAST),
};
const SspItem kResult[] = {
    loop_head(ssploop_logresult_tag_index, 4), var_item(sspvar_logentry_tag_index), text_item(","),
    var_item(sspvar_logentry_tag_csvmessage), loop_end(4, SSP_ITEM_LAST),
};
const SspItem kError[] = {
    var_item(sspvar_errormsg_tag_title),
    var_item(sspvar_errormsg_tag_message, SSP_ITEM_LAST),
};
const SspItem kLoggers[] = {text_item("loggers", SSP_ITEM_LAST)};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"events.csv", ssphandler_events_csv, kResult, 0x84000},
    {"logfind.htm", ssphandler_logfind_htm, kSinks, 0x4000},
    {"logger_add.cgi", ssphandler_logger_add_cgi, kSinks, 0x4000},
    {"logger_clr.cgi", ssphandler_logger_clr_cgi, kSinks, 0x4000},
    {"logger_del.cgi", ssphandler_logger_del_cgi, kSinks, 0x4000},
    {"logger_set.cgi", ssphandler_logger_set_cgi, kSinks, 0x4000},
    {"loggers.htm", nullptr, kLoggers, 0x0},
    {"logresult.cgi", ssphandler_logresult_cgi, kResult, 0x4000},
    {"logview.htm", ssphandler_logview_htm, kView, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/events.csv",     "/logfind.htm",    "/logger_add.cgi", "/logger_clr.cgi",
                              "/logger_del.cgi", "/logger_set.cgi", "/logresult.cgi",  "/logview.htm"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-log", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0 || flash_reload() != 0) std::abort();
    logger_init();
    for (int i = 0; i < 120; ++i) event_logf(LOG_INFO, LOGMOD_WEB, "entry \"%d\",=x", i);
    return true;
  }();
  static LogSink* const sinks[3] = {logger_ram(), logger_flash(), logger_console()};
  static const uint32_t upper[3] = {
      sinks[0] != nullptr ? sinks[0]->ops.get_mask(sinks[0]) & ~0xfu : 0,
      sinks[1] != nullptr ? sinks[1]->ops.get_mask(sinks[1]) & ~0xfu : 0,
      sinks[2] != nullptr ? sinks[2]->ops.get_mask(sinks[2]) & ~0xfu : 0,
  };
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string raw = std::string("POST ") + kPaths[data[0] % 8] + " HTTP/1.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  const WebReply r = web_drive(kRealm, raw);
  if (!r.replied) std::abort();
  // The levels the pages do not show keep their setting.
  for (size_t i = 0; i < 3; ++i) {
    if (sinks[i] != nullptr && (sinks[i]->ops.get_mask(sinks[i]) & ~0xfu) != upper[i]) std::abort();
  }
  return 0;
}
