// The event-log view (fifty entries a page, newest first), the search by
// level and category and the export "events.csv". The stored entries belong
// to the event log; these pages only read them. Every piece of state lives
// in the request's private blocks except the oldest sequence number that the
// index column counts from.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log/logger.h"
#include "web/pages/log_pages.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_logview_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_logfind_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_logresult_cgi(SspHandlerCall* call, WebRequest* req);
int ssploop_logresult_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);

namespace {

constexpr uint32_t kTextSize = 256;
constexpr uint32_t kFirstProductModule = LOGMOD_GERAL;
constexpr uint32_t kLastProductModule = LOGMOD_LOCKPORT;

struct ViewState {
  uint32_t target;
  uint32_t page;
  uint32_t pages;
  uint32_t newest;
};

struct Criteria {
  uint32_t target;
  uint32_t mask;
  uint32_t category;  // 0xffffffff: every category
};

// The entry being printed, and the search walk's position.
struct CurrentEntry {
  LogEntry entry;
  char text[kTextSize];
  uint32_t oldest;
  uint32_t position;  // the next entry read is position - 1
};

// The oldest entry of the log last opened; the index column counts from it.
uint32_t g_oldest = 0;

uintptr_t view_key() { return ssp_key(ssphandler_logview_htm); }
uintptr_t links_key() { return ssp_key(ssphandler_logview_htm, 1); }
uintptr_t find_key() { return ssp_key(ssphandler_logfind_htm); }
uintptr_t criteria_key() { return ssp_key(ssphandler_logresult_cgi); }
uintptr_t entry_key() { return ssp_key(ssploop_logresult_tag_index, 1); }

LogSink* stored_sink(uint32_t target) { return target == 1 ? logger_flash() : logger_ram(); }

// A posted target: 1 (the flash log) when the field reads as the decimal
// number 1, else 0 (the RAM log).
uint32_t target_of(const char* text) {
  uint32_t v = 0;
  return web_form_u32(text, 0xffffffffu, &v) && v == 1 ? 1 : 0;
}

// A number in C notation (decimal, 0x hex, 0 octal) with an optional sign,
// nothing after it; false for anything else.
bool parse_auto(const char* text, int64_t* out) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 24) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0') return false;
  *out = v;
  return true;
}

// The 32-bit value of a field in C notation: -1 and 0xffffffff both give
// every bit; anything else outside 32 bits or unreadable gives fallback.
uint32_t field_u32(const char* text, uint32_t fallback) {
  int64_t v = 0;
  if (!parse_auto(text, &v) || v < -2147483648LL || v > 0xffffffffLL) return fallback;
  return static_cast<uint32_t>(v);
}

CurrentEntry* current(WebRequest* req) {
  auto* e = static_cast<CurrentEntry*>(ssp_private_get(req, entry_key()));
  return e;
}

bool read_entry(LogSink* sink, uint32_t sequence, CurrentEntry* e) {
  e->entry = LogEntry{};
  e->entry.sequence = sequence;
  e->text[0] = '\0';
  if (sink->ops.read(&e->entry, e->text, kTextSize, sink) <= 0) return false;
  e->text[kTextSize - 1] = '\0';
  return true;
}

// The entry's time ("%04d/%2d/%2d %2d:%02d:%02d"); the clock already counts
// local time.
void time_text(uint32_t seconds, char* out, size_t size) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::snprintf(out, size, "%04d/%2d/%2d %2d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
}

// Search criteria from the three posted fields (cat, mask, target).
int fill_criteria(SspHandlerCall* call, WebRequest* req) {
  auto* c = static_cast<Criteria*>(ssp_private_alloc(req, criteria_key(), sizeof(Criteria)));
  if (c == nullptr) return -1;
  c->category = field_u32(call->vars[0].value, 0xffffffffu);
  c->mask = field_u32(call->vars[1].value, 0);
  c->target = target_of(call->vars[2].value);
  return 0;
}

int fall_back(SspHandlerCall* call, WebRequest* req) {
  if (web_page_answer(call, req, "/loggers.htm") == 0) return 0;
  call->flags |= SSP_F_NOCACHE;
  return 1;
}

}  // namespace

// ---- handlers ---------------------------------------------------------------------

int ssphandler_logview_htm(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  // Without exactly its two fields the page shows the RAM log's first page.
  uint32_t target = 0;
  int64_t page = 1;
  if (call->count == 2) {
    target = target_of(call->vars[0].value);
    if (!parse_auto(call->vars[1].value, &page) || page < 1) page = 1;
  }
  auto* state = static_cast<ViewState*>(ssp_private_alloc(req, view_key(), sizeof(ViewState)));
  auto* links = static_cast<LogPageLinks*>(ssp_private_alloc(req, links_key(), sizeof(LogPageLinks)));
  LogSink* sink = stored_sink(target);
  if (state == nullptr || links == nullptr || sink == nullptr) {
    ssp_private_free(req, view_key());
    ssp_private_free(req, links_key());
    return fall_back(call, req);
  }
  uint32_t oldest = 0;
  const uint32_t count = sink->ops.count(&oldest, sink);
  const uint32_t pages = log_page_count(count);
  if (page > pages) page = pages;
  *state = ViewState{target, static_cast<uint32_t>(page), pages, oldest + count - 1};
  g_oldest = oldest;
  *links = log_page_links(pages, state->page);
  return 0;
}

int ssphandler_logfind_htm(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 1) return 0;
  auto* target = static_cast<uint32_t*>(ssp_private_alloc(req, find_key(), sizeof(uint32_t)));
  if (target == nullptr) return fall_back(call, req);
  *target = target_of(call->vars[0].value);
  return 0;
}

int ssphandler_logresult_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI || call->count != 3) return 0;
  if (fill_criteria(call, req) != 0) return fall_back(call, req);
  return 0;
}

int ssphandler_events_csv(SspHandlerCall* call, WebRequest* req) {
  if (call->op == SSP_OP_FILENAME) {
    call->name = "events.csv";
    return 1;
  }
  if (call->op == SSP_OP_CGI && call->count == 3) fill_criteria(call, req);
  return 0;
}

// ---- log view tags -------------------------------------------------------------------

namespace {
const ViewState* view(WebRequest* req) { return static_cast<const ViewState*>(ssp_private_get(req, view_key())); }
}  // namespace

void sspvar_logview_tag_name(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const ViewState* s = view(req);
  ssp_tag_string(result, s != nullptr && s->target == 1 ? "FLASH" : "Mem\xf3ria ");
}

void sspvar_logview_tag_target(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const ViewState* s = view(req);
  ssp_tag_int(result, s != nullptr ? static_cast<int32_t>(s->target) : 0);
}

void sspvar_logview_tag_page(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const ViewState* s = view(req);
  const int32_t page = s != nullptr ? static_cast<int32_t>(s->page) : 1;
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, page);
      break;
    case 2:
      ssp_tag_int(result, page - 1);
      break;
    case 3:
      ssp_tag_int(result, page + 1);
      break;
    default:
      break;
  }
}

void sspvar_logview_tag_pages(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const ViewState* s = view(req);
  ssp_tag_int(result, s != nullptr ? static_cast<int32_t>(s->pages) : 1);
}

int ssploop_logview_tag_nav(const SspTagParams* params, uint32_t index, WebRequest* req) {
  const ViewState* s = view(req);
  if (index != 0 || s == nullptr || s->pages < 2) return 0;
  switch (params->p[0]) {
    case 1:
      return 1;
    case 2:
      return s->page >= 2 ? 1 : 0;
    case 3:
      return s->page < s->pages ? 1 : 0;
    default:
      return 0;
  }
}

int ssploop_logview_tag_links(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  return index < kLogViewLinks && ssp_private_get(req, links_key()) != nullptr ? 1 : 0;
}

void sspvar_logview_tag_link(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const ViewState* s = view(req);
  const auto* l = static_cast<const LogPageLinks*>(ssp_private_get(req, links_key()));
  const uint32_t i = params->p[0];
  if (s == nullptr || l == nullptr || i >= kLogViewLinks || l->kind[i] == LOGLINK_EMPTY) return;
  const char* tail = l->kind[i] == LOGLINK_COMMA ? ",&nbsp;" : l->kind[i] == LOGLINK_GAP ? "&nbsp;...&nbsp;" : "";
  if (l->page[i] == s->page) {
    ssp_tag_printf(req, result, "%u%s", l->page[i], tail);
  } else {
    ssp_tag_printf(req, result, "<a href=\"logview.htm?target=%u&page=%u\">%u</a>%s", s->target, l->page[i],
                   l->page[i], tail);
  }
}

int ssploop_logview_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  const ViewState* s = view(req);
  if (s == nullptr || index >= kLogViewPerPage) return 0;
  LogSink* sink = stored_sink(s->target);
  if (sink == nullptr) return 0;
  const int64_t sequence = static_cast<int64_t>(s->newest) - int64_t{kLogViewPerPage} * (s->page - 1) - index;
  if (sequence < 0) return 0;
  auto* e = static_cast<CurrentEntry*>(ssp_private_alloc(req, entry_key(), sizeof(CurrentEntry)));
  if (e == nullptr) return 0;
  return read_entry(sink, static_cast<uint32_t>(sequence), e) ? 1 : 0;
}

// ---- entry tags (the log view, the search result and the export) ---------------------

void sspvar_logentry_tag_index(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const CurrentEntry* e = current(req);
  if (e != nullptr) ssp_tag_printf(req, result, "%u", e->entry.sequence - g_oldest + 1);
}

void sspvar_logentry_tag_level(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const CurrentEntry* e = current(req);
  if (e != nullptr) ssp_tag_string(result, event_level_name(e->entry.level));
}

void sspvar_logentry_tag_category(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const CurrentEntry* e = current(req);
  if (e != nullptr) ssp_tag_string(result, event_module_name(e->entry.module));
}

void sspvar_logentry_tag_time(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const CurrentEntry* e = current(req);
  if (e == nullptr) return;
  char text[40];
  time_text(e->entry.time, text, sizeof text);
  ssp_tag_printf(req, result, "%s", text);
}

void sspvar_logentry_tag_message(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const CurrentEntry* e = current(req);
  if (e != nullptr) ssp_tag_escaped(req, result, e->text);
}

// The export's quoted cells: the time and the message.
void sspvar_logentry_tag_csvtime(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const CurrentEntry* e = current(req);
  if (e == nullptr) return;
  char text[40];
  time_text(e->entry.time, text, sizeof text);
  log_csv_cell(req->tag_buffer, sizeof req->tag_buffer, text);
  ssp_tag_string(result, req->tag_buffer);
}

void sspvar_logentry_tag_csvmessage(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const CurrentEntry* e = current(req);
  if (e == nullptr) return;
  log_csv_cell(req->tag_buffer, sizeof req->tag_buffer, e->text);
  ssp_tag_string(result, req->tag_buffer);
}

// ---- search tags -----------------------------------------------------------------------

void sspvar_logfind_tag_target(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const auto* t = static_cast<const uint32_t*>(ssp_private_get(req, find_key()));
  ssp_tag_int(result, t != nullptr ? static_cast<int32_t>(*t) : 0);
}

int ssploop_logfind_tag_category(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index <= kLastProductModule - kFirstProductModule ? 1 : 0;
}

void sspvar_logfind_tag_catid(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  ssp_tag_int(result, static_cast<int32_t>(kFirstProductModule + params->p[0]));
}

void sspvar_logfind_tag_catname(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  ssp_tag_string(result, event_module_name(kFirstProductModule + params->p[0]));
}

void sspvar_logresult_tag_target(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* req) {
  const auto* c = static_cast<const Criteria*>(ssp_private_get(req, criteria_key()));
  ssp_tag_string(result, c != nullptr && c->target == 1 ? "FLASH" : "Memory");
}

int ssploop_logresult_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  // Without posted criteria: the RAM log, every level and category.
  Criteria c{0, 0xffffffffu, 0xffffffffu};
  if (const auto* posted = static_cast<const Criteria*>(ssp_private_get(req, criteria_key())); posted != nullptr)
    c = *posted;
  LogSink* sink = stored_sink(c.target);
  if (sink == nullptr) return 0;
  CurrentEntry* e = nullptr;
  if (index == 0) {
    e = static_cast<CurrentEntry*>(ssp_private_alloc(req, entry_key(), sizeof(CurrentEntry)));
    if (e == nullptr) return 0;
    uint32_t oldest = 0;
    const uint32_t count = sink->ops.count(&oldest, sink);
    e->oldest = oldest;
    e->position = oldest + count;
    g_oldest = oldest;
    if (count == 0) return 0;
  } else {
    e = current(req);
    if (e == nullptr) return 0;
  }
  while (e->position != e->oldest) {
    --e->position;
    if (!read_entry(sink, e->position, e)) return 0;
    if (c.category != 0xffffffffu && c.category != e->entry.module) continue;
    if ((c.mask & (1u << (e->entry.level % 32))) == 0) continue;
    return 1;
  }
  return 0;
}
