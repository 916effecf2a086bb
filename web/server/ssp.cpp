// The page engine's side of a request: open, headers and cookies, the body
// (form text or a streamed upload), the dispatch to the realm hook and the
// URL handler, the reply headers, the close calls and the private blocks.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

#include "core/config/config_writer.h"
#include "core/log/printable.h"
#include "web/server/httpd.h"
#include "web/server/ssp.h"
#include "web/server/web_auth.h"

struct SspPrivate {
  uintptr_t key;
  size_t size;
  SspPrivate* next;
  // The owner's data follows, aligned for any type.
  alignas(std::max_align_t) unsigned char data[1];
};

namespace {

// The largest form text the area holds, so that a NUL always fits after it.
constexpr uint32_t kTextLimit = kSspTextSize - 1;
// More reply header lines than any reply needs: a hook or handler that
// answers without clearing its flag ends there instead of forever.
constexpr uint32_t kMaxReplyLines = 32;

enum : uint8_t {
  kUploadNone = 0,
  kUploadGather = 1,  // reading the part header
  kUploadStream = 2,  // handing the file over
  kUploadDone = 3,    // ended or stopped: the rest is dropped
};

bool tls_request(const WebRequest* req) {
  return req->listener != nullptr && (req->listener->tls & 1u) != 0;
}

// Takes back what a hook or handler returned with a result of 1. Once the
// reply is chosen its page no longer changes: the length is already out.
void take_back(WebRequest* req, const SspHandlerCall& call) {
  req->flags = call.flags;
  if ((req->engine & SSP_ENGINE_DISPATCHED) == 0) req->items = call.items;
}

SspHandlerCall new_call(const WebRequest* req, uint32_t op) {
  SspHandlerCall call;
  call.op = op;
  call.items = req->items;
  call.flags = req->flags;
  return call;
}

bool hook_wants(const WebRequest* req, uint32_t flag) {
  return req->realm != nullptr && req->realm->hook != nullptr && (req->realm->flags & flag) != 0;
}

bool handler_wants(const WebRequest* req, uint32_t flag) {
  return req->url != nullptr && req->url->handler != nullptr && (req->flags & flag) != 0;
}

// Calls the realm hook with op when the realm asks for flag; true on 1.
bool call_hook(WebRequest* req, SspHandlerCall& call, uint32_t flag) {
  if (!hook_wants(req, flag)) return false;
  call.items = req->items;
  call.flags = req->flags;
  call.url = req->url;
  if (req->realm->hook(&call, req) != 1) return false;
  take_back(req, call);
  return true;
}

// Calls the URL handler with op when the request's flags hold flag.
bool call_handler(WebRequest* req, SspHandlerCall& call, uint32_t flag) {
  if (!handler_wants(req, flag)) return false;
  call.items = req->items;
  call.flags = req->flags;
  if (req->url->handler(&call, req) != 1) return false;
  take_back(req, call);
  return true;
}

bool is_single_text(const SspItem* items) {
  return items != nullptr && (items[0].flags & SSP_ITEM_KIND) == SSP_ITEM_TEXT &&
         (items[0].flags & SSP_ITEM_LAST) != 0;
}

// ---- cookies -----------------------------------------------------------------

void split_cookies(WebRequest* req, const char* value) {
  const size_t len = std::strlen(value);
  if (req->text_length + len >= kSspTextSize) return;
  char* p = req->text + req->text_length;
  std::memcpy(p, value, len);
  p[len] = '\0';
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    char* eq = p + std::strcspn(p, "=;");
    if (*eq != '=') break;  // a piece without "=" ends the split
    *eq = '\0';
    char* name = p;
    char* val = eq + 1;
    char* end = std::strchr(val, ';');
    if (end != nullptr) {
      *end = '\0';
      p = end + 1;
    } else {
      p = val + std::strlen(val);
    }
    SspHandlerCall hook = new_call(req, SSP_OP_COOKIE);
    hook.name = name;
    hook.value = val;
    call_hook(req, hook, SSP_F_COOKIES);
    SspHandlerCall call = new_call(req, SSP_OP_COOKIE);
    call.name = name;
    call.value = val;
    call_handler(req, call, SSP_F_COOKIES);
  }
}

// ---- form text ---------------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" becomes a blank and "%XY" the byte XY; any other "%" stays.
void url_decode(char* s) {
  char* out = s;
  for (const char* in = s; *in != '\0'; ++in) {
    if (*in == '+') {
      *out++ = ' ';
    } else if (*in == '%' && hex_value(in[1]) >= 0 && hex_value(in[2]) >= 0) {
      *out++ = static_cast<char>(hex_value(in[1]) << 4 | hex_value(in[2]));
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

}  // namespace

// Splits the NUL-terminated form text into name/value pairs, decoded in place.
uint32_t ssp_form_parse(char* text, SspFormVar* vars, uint32_t max) {
  uint32_t count = 0;
  char* p = text;
  while (*p != '\0' && count < max) {
    char* q = p;
    while (*q != '\0' && *q != '=' && *q != '&' && *q != '\r') ++q;
    if (*q != '=') break;
    *q = '\0';
    char* name = p;
    char* value = q + 1;
    char* e = value;
    while (*e != '\0' && *e != '&' && *e != '\r') ++e;
    const char end = *e;
    *e = '\0';
    url_decode(name);
    url_decode(value);
    vars[count++] = SspFormVar{name, value};
    if (end == '\0') break;
    p = e + 1;
    if (end == '\r') {
      while (*p != '\0' && *p != '&') ++p;
      if (*p == '&') ++p;
    } else if (*p == '\r') {
      ++p;
      if (*p == '\n') ++p;
    }
  }
  return count;
}

// ---- the state machine's calls ---------------------------------------------------

namespace {

// The "(default)" row of the first realm whose path starts the URL and that
// takes every name (SSP_F_ANY_NAME); on success *realms moves to it.
const SspUrl* any_name_row(const SspRealm** realms, const char* url) {
  for (const SspRealm* realm = *realms; realm->path != nullptr; ++realm) {
    if ((realm->flags & SSP_F_ANY_NAME) == 0 || realm->urls == nullptr ||
        std::strncmp(url, realm->path, std::strlen(realm->path)) != 0)
      continue;
    for (const SspUrl* row = realm->urls; row->name != nullptr; ++row) {
      if (row->name[0] == '\0') {
        *realms = realm;
        return row;
      }
    }
  }
  return nullptr;
}

}  // namespace

WebRequest* ssp_request_open(uint8_t method, const char* url, const char* query, int socket,
                             const HttpdListener* listener) {
  if (url == nullptr || method > SSP_METHOD_POST) return nullptr;
  const SspRealm* realms = listener != nullptr ? listener->realms : ssp_realms_main;
  const SspRealm* realm = realms;
  const SspUrl* row = ssp_url_lookup(&realm, url);
  if (row == nullptr) row = any_name_row(&realm, url);
  if (row == nullptr) return nullptr;

  WebRequest* req = new (std::nothrow) WebRequest;
  if (req == nullptr) return nullptr;
  req->url = row;
  req->items = row->items;
  req->flags = row->flags;
  req->method = method;
  req->listener = listener;
  req->realms = realms;
  req->realm = realm;
  req->socket = socket;

  if (hook_wants(req, SSP_F_LOOKUP)) {
    SspHandlerCall call = new_call(req, SSP_OP_LOOKUP);
    call.url = row;
    call.items = req->items;
    call.flags = req->flags;
    call.value = url;
    if (realm->hook(&call, req) == 1) {
      if (call.url != nullptr && call.url != row) {
        req->url = call.url;
        req->items = call.url->items;
        req->flags = call.url->flags;
      } else {
        take_back(req, call);
      }
    }
  }
  if ((req->flags & SSP_F_INTERNAL) != 0) {
    delete req;
    return nullptr;
  }
  if (method == SSP_METHOD_GET && query != nullptr) {
    // The query and its NUL; a longer one is cut so that the area keeps
    // room for the NUL that ends the form text at dispatch.
    const size_t len = std::min(std::strlen(query), static_cast<size_t>(kTextLimit - 1));
    std::memcpy(req->text, query, len);
    req->text[len] = '\0';
    req->text_length = static_cast<uint32_t>(len + 1);
  }
  if (handler_wants(req, SSP_F_OPEN_CLOSE)) {
    req->engine |= SSP_ENGINE_OPENED;
    SspHandlerCall call = new_call(req, SSP_OP_OPEN);
    call_handler(req, call, SSP_F_OPEN_CLOSE);
  }
  return req;
}

void ssp_request_set_peer(WebRequest* req, uint32_t address) {
  if (req == nullptr) return;
  req->peer_address = address;
  req->peer_known = true;
}

void ssp_request_header(WebRequest* req, const char* name, const char* value) {
  if (req == nullptr) return;
  if (value == nullptr) value = "";
  if (name != nullptr && strcasecmp(name, "If-Modified-Since") == 0) req->flags |= SSP_F_IF_MODIFIED;
  SspHandlerCall hook = new_call(req, SSP_OP_HEADER);
  hook.name = name;
  hook.value = name != nullptr ? value : nullptr;
  call_hook(req, hook, SSP_F_HEADERS);
  SspHandlerCall call = new_call(req, SSP_OP_HEADER);
  call.name = name;
  call.value = name != nullptr ? value : nullptr;
  call_handler(req, call, SSP_F_HEADERS);
  if (name == nullptr) return;
  // Field names are matched without case (RFC 9110 5.1).
  if (strcasecmp(name, "Cookie") == 0 &&
      (hook_wants(req, SSP_F_COOKIES) || handler_wants(req, SSP_F_COOKIES))) {
    split_cookies(req, value);
  }
}

void ssp_request_set_length(WebRequest* req, int32_t length) {
  if (req == nullptr) return;
  req->content_length = length > 0 ? length : 0;
}

namespace {

void append_text(WebRequest* req, const uint8_t* data, uint32_t length) {
  if (req->text_length >= kTextLimit) return;
  const uint32_t n = std::min(length, kTextLimit - req->text_length);
  std::memcpy(req->text + req->text_length, data, n);
  req->text_length += n;
}

// One upload call to the handler while it still asks for the upload.
void upload_call(WebRequest* req, const uint8_t* data, int64_t offset, uint32_t length) {
  if (!handler_wants(req, SSP_F_UPLOAD)) {
    req->upload_phase = kUploadDone;
    return;
  }
  SspHandlerCall call = new_call(req, SSP_OP_UPLOAD);
  call.data = data;
  call.offset = offset;
  call.length = length;
  call_handler(req, call, SSP_F_UPLOAD);
  if ((req->flags & SSP_F_UPLOAD) == 0) req->upload_phase = kUploadDone;
}

void upload_data(WebRequest* req, const uint8_t* data, uint32_t length) {
  const uint32_t room = req->upload_expected - req->upload_delivered;
  const uint32_t n = std::min(length, room);
  if (n == 0) return;
  const uint32_t before = req->upload_delivered;
  req->upload_delivered += n;
  upload_call(req, data, before, n);
}

// A part whose header does not end within the text area (or before the
// body does) counts as an empty file: the handler refuses it at the start.
void upload_refuse(WebRequest* req) {
  req->upload_expected = 0;
  req->upload_phase = kUploadStream;
  upload_call(req, nullptr, -1, 0);
  if (req->upload_phase == kUploadStream) upload_call(req, nullptr, 0, 0);
  req->upload_phase = kUploadDone;
  req->text_length = 0;
}

void upload_gather(WebRequest* req, const uint8_t* data, uint32_t length) {
  if (data == nullptr) {
    upload_refuse(req);
    return;
  }
  const uint32_t had = req->text_length;
  append_text(req, data, length);
  const uint32_t took = req->text_length - had;
  const char* text = req->text;
  const uint32_t n = req->text_length;
  // Look again from a little before the new bytes: the blank line may span
  // two pieces.
  const uint32_t from = had > 3 ? had - 3 : 0;
  const char* end = nullptr;
  for (uint32_t i = from; i + 4 <= n; ++i) {
    if (std::memcmp(text + i, "\r\n\r\n", 4) == 0) {
      end = text + i;
      break;
    }
  }
  if (end == nullptr) {
    if (n >= kTextLimit) upload_refuse(req);
    return;
  }
  const uint32_t header = static_cast<uint32_t>(end - text) + 4;
  const char* line_end = static_cast<const char*>(std::memchr(text, '\r', n));
  // The boundary line runs to the first CR LF, at the latest the blank line.
  uint32_t line = static_cast<uint32_t>(end - text);
  if (line_end != nullptr && line_end + 1 < text + n && line_end[1] == '\n') {
    line = static_cast<uint32_t>(line_end - text);
  }
  req->upload_header = header;
  req->upload_trailer = line + 6;
  const uint64_t overhead = static_cast<uint64_t>(header) + req->upload_trailer;
  const uint64_t total = static_cast<uint64_t>(req->content_length);
  req->upload_expected = total > overhead ? static_cast<uint32_t>(total - overhead) : 0;
  req->upload_delivered = 0;
  req->upload_phase = kUploadStream;
  upload_call(req, nullptr, -1, req->upload_expected);
  if (req->upload_phase == kUploadStream && n > header) {
    upload_data(req, reinterpret_cast<const uint8_t*>(text + header), n - header);
  }
  // Bytes of this piece that the area could not take are file bytes too.
  if (req->upload_phase == kUploadStream && took < length) {
    upload_data(req, data + took, length - took);
  }
  req->text_length = 0;
}

}  // namespace

void ssp_request_body(WebRequest* req, const uint8_t* data, uint32_t length) {
  if (req == nullptr) return;
  if (data == nullptr) length = 0;
  if (req->upload_phase == kUploadNone && handler_wants(req, SSP_F_UPLOAD)) {
    req->upload_phase = kUploadGather;
    req->text_length = 0;
  }
  switch (req->upload_phase) {
    case kUploadNone:
      if (data != nullptr) append_text(req, data, length);
      return;
    case kUploadGather:
      upload_gather(req, data, length);
      return;
    case kUploadStream:
      if (data != nullptr) {
        upload_data(req, data, length);
      } else {
        upload_call(req, nullptr, req->upload_delivered, 0);
        req->upload_phase = kUploadDone;
      }
      return;
    default:
      return;
  }
}

int32_t ssp_request_body_limit(WebRequest* req, bool* upload) {
  if (upload != nullptr) *upload = false;
  if (req == nullptr) return 0;
  if (!handler_wants(req, SSP_F_UPLOAD)) return static_cast<int32_t>(kTextLimit);
  if (upload != nullptr) *upload = true;
  SspHandlerCall call = new_call(req, SSP_OP_UPLOAD_LIMIT);
  // A handler that names no limit takes no more than a form.
  if (!call_handler(req, call, SSP_F_UPLOAD) || call.length == 0) return static_cast<int32_t>(kTextLimit);
  // The part header must end within the text area, and the trailer is the
  // boundary line and a few bytes more.
  const uint64_t limit = uint64_t{call.length} + 2 * kSspTextSize;
  return static_cast<int32_t>(std::min<uint64_t>(limit, INT32_MAX));
}

uint64_t ssp_request_work_hold(WebRequest* req, uint64_t deadline_us) {
  if (req == nullptr || (req->engine & SSP_ENGINE_REFUSED) != 0 || (req->flags & SSP_F_CGI) == 0) return 0;
  SspHandlerCall call = new_call(req, SSP_OP_WORK_HOLD);
  call.offset = static_cast<int64_t>(deadline_us);
  if (!call_handler(req, call, SSP_F_WORK) || call.offset <= 0) return 0;
  return std::min(static_cast<uint64_t>(call.offset), deadline_us);
}

bool ssp_request_work_done(WebRequest* req) {
  if (req == nullptr || (req->engine & SSP_ENGINE_REFUSED) != 0) return false;
  SspHandlerCall call = new_call(req, SSP_OP_WORK_DONE);
  return call_handler(req, call, SSP_F_WORK) && call.length == 1;
}

void ssp_request_refuse_body(WebRequest* req, int32_t length, const char* status, const SspItem* page) {
  if (req == nullptr) return;
  const SspItem* before = req->items;
  if (req->upload_phase == kUploadNone && handler_wants(req, SSP_F_UPLOAD)) {
    req->upload_expected = 0;
    req->upload_delivered = 0;
    req->upload_phase = kUploadStream;
    upload_call(req, nullptr, -1, length > 0 ? static_cast<uint32_t>(length) : 0);
    if (req->upload_phase == kUploadStream) upload_call(req, nullptr, 0, 0);
  }
  ssp_request_refuse(req, status, req->items == before ? page : req->items);
}

void ssp_request_refuse(WebRequest* req, const char* status, const SspItem* page) {
  if (req == nullptr) return;
  req->upload_phase = kUploadDone;
  req->text_length = 0;
  req->items = page;
  // The open/close calls stay: a handler frees what it took at the close.
  req->flags &= ~(SSP_F_CGI | SSP_F_UPLOAD | SSP_F_STATUS | SSP_F_SET_COOKIE | SSP_F_HEADER_OUT |
                  SSP_F_ATTACHMENT | SSP_F_REDIRECT | SSP_F_CACHE | SSP_F_WORK);
  req->flags |= SSP_F_NOCACHE;
  req->status = status;
  req->engine |= SSP_ENGINE_REFUSED;
}

namespace {

bool holds_control(const SspFormVar* vars, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    for (const char* text : {vars[i].name, vars[i].value}) {
      if (text != nullptr && printable_has_control(text)) return true;
    }
  }
  return false;
}

}  // namespace

const char* ssp_request_dispatch(WebRequest* req, int32_t* content_length) {
  if (content_length != nullptr) *content_length = 0;
  if (req == nullptr) return nullptr;
  bool refused = (req->engine & SSP_ENGINE_REFUSED) != 0;
  // The form's change and its saves run under the settings' writer lock; a
  // restore accepted since the headers were read (those of a form are
  // refused then) leaves it untouched.
  std::optional<ConfigWriterPass> pass;
  if (!refused && (hook_wants(req, SSP_F_CGI) || handler_wants(req, SSP_F_CGI))) {
    pass.emplace(0);
    if (!pass->admitted()) {
      SspHandlerCall page = new_call(req, SSP_OP_CGI);
      web_restore_refusal(&page, req);
      ssp_request_refuse(req, "200 OK", page.items);
      refused = true;
    }
  }
  if (!refused && (hook_wants(req, SSP_F_CGI) || handler_wants(req, SSP_F_CGI))) {
    std::array<SspFormVar, kSspMaxFormVars> vars{};
    req->text[std::min(req->text_length, kTextLimit)] = '\0';
    const uint32_t count = ssp_form_parse(req->text, vars.data(), kSspMaxFormVars);
    const bool own_check = req->url != nullptr && (req->url->flags & SSP_F_OWN_TEXT_CHECK) != 0;
    if (!own_check && holds_control(vars.data(), count)) {
      // What a form sets is kept and shown again on consoles and pages: a
      // field with a control character changes nothing. Pages that check
      // their fields so answer in their own words.
      SspHandlerCall page = new_call(req, SSP_OP_CGI);
      web_form_refusal(&page, req);
      ssp_request_refuse(req, "200 OK", page.items);
      refused = true;
    } else {
      SspHandlerCall hook = new_call(req, SSP_OP_CGI);
      hook.vars = vars.data();
      hook.count = count;
      call_hook(req, hook, SSP_F_CGI);
      SspHandlerCall call = new_call(req, SSP_OP_CGI);
      call.vars = vars.data();
      call.count = count;
      call_handler(req, call, SSP_F_CGI);
    }
  }

  const char* status = refused ? req->status : nullptr;
  SspHandlerCall hook = new_call(req, SSP_OP_STATUS);
  if (!refused && call_hook(req, hook, SSP_F_STATUS) && hook.name != nullptr) status = hook.name;
  if (status == nullptr && !refused) {
    SspHandlerCall call = new_call(req, SSP_OP_STATUS);
    if (call_handler(req, call, SSP_F_STATUS) && call.name != nullptr) status = call.name;
  }

  if ((req->flags & SSP_F_NOCACHE) != 0) {
    req->flags &= ~SSP_F_CACHE;
  } else if (req->url->handler == nullptr && is_single_text(req->items)) {
    req->flags |= SSP_F_CACHE;
  } else if ((req->flags & SSP_F_CACHE) == 0) {
    req->flags |= SSP_F_NOCACHE;
  }

  int32_t length = is_single_text(req->items) ? req->items[0].param0 : 0;
  req->text_offset = 0;
  req->text_length = 0;
  req->item = 0;
  req->loop_depth = 0;

  if ((req->flags & SSP_F_IF_MODIFIED) != 0 && (req->flags & SSP_F_CACHE) != 0 &&
      (status == nullptr || std::strncmp(status, "200", 3) == 0)) {
    req->items = nullptr;
    status = "304 Not Modified";
    length = 0;
  }
  req->status = status;
  req->engine |= SSP_ENGINE_DISPATCHED;
  if (content_length != nullptr) *content_length = length;
  return status;
}

namespace {

bool line_safe(const char* s) { return std::strpbrk(s, "\r\n") == nullptr; }

// Formats one reply header line into the text area (through a copy, since
// the values may point anywhere, the text area included).
const char* reply_line(WebRequest* req, const char* format, const char* a, const char* b) {
  std::array<char, kSspTextSize> line;
  const int n = std::snprintf(line.data(), line.size(), format, a, b);
  // The line and its NUL, not the whole area.
  const size_t used = n < 0 ? 0 : std::min(static_cast<size_t>(n), line.size() - 1);
  line[used] = '\0';
  std::memcpy(req->text, line.data(), used + 1);
  ++req->reply_lines;
  return req->text;
}

// A name/value answer of SSP_OP_SET_COOKIE or SSP_OP_HEADER_OUT.
const char* answer_line(WebRequest* req, const SspHandlerCall& call, const char* format) {
  if (call.name == nullptr || call.name[0] == '\0' || call.value == nullptr) return nullptr;
  // A line break in a name or value would start a header of its own.
  if (!line_safe(call.name) || !line_safe(call.value)) return nullptr;
  return reply_line(req, format, call.name, call.value);
}

}  // namespace

namespace {

// The type of every reply, by the file asked for. Pages and texts are
// ISO 8859-1 like the templates.
struct TypeLine {
  const char* suffix;
  const char* line;
};
constexpr const char* kPageLine = "Content-Type: text/html; charset=ISO-8859-1";
constexpr const char* kUnknownLine = "Content-Type: application/octet-stream";
constexpr TypeLine kTypeLines[] = {
    {"", kPageLine},
    {"htm", kPageLine},
    {"html", kPageLine},
    {"cgi", kPageLine},
    {"css", "Content-Type: text/css"},
    {"js", "Content-Type: text/javascript"},
    {"gif", "Content-Type: image/gif"},
    {"jpg", "Content-Type: image/jpeg"},
    {"jpeg", "Content-Type: image/jpeg"},
    {"png", "Content-Type: image/png"},
    {"ico", "Content-Type: image/x-icon"},
    {"xml", "Content-Type: text/xml"},
    {"cfg", "Content-Type: text/plain; charset=ISO-8859-1"},
    {"csv", "Content-Type: text/csv; charset=ISO-8859-1"},
    {"bin", kUnknownLine},
};
constexpr size_t kTypePrefix = sizeof "Content-Type: " - 1;

const char* type_line_of(const char* name) {
  if (name == nullptr) return kPageLine;
  const char* dot = std::strrchr(name, '.');
  const char* suffix = dot != nullptr ? dot + 1 : "";
  for (const TypeLine& t : kTypeLines) {
    if (strcasecmp(t.suffix, suffix) == 0) return t.line;
  }
  return kUnknownLine;
}

// A hook or handler that answered with a page other than the row's (an
// error page, a redirect) answers with a page of the interface.
const char* type_line(const WebRequest* req) {
  if (req->url == nullptr || (req->items != nullptr && req->items != req->url->items)) return kPageLine;
  return type_line_of(req->url->name);
}

}  // namespace

// The cache header lines, one line per call.
constexpr const char* const* kNoCacheLines = kSspNoCacheLines;
constexpr const char* kExpiresLines[] = {"Expires: -1", nullptr};
constexpr const char* kCacheLines[] = {"Cache-Control: max-age=2592000", "Last-Modified: Tue, 15 Jan 1980 09:00:00 GMT",
                                       "Expires: Mon, 31 Dec 2046 23:59:59 GMT", nullptr};

const char* ssp_content_type(const char* name) { return type_line_of(name) + kTypePrefix; }

const char* ssp_reply_header(WebRequest* req) {
  if (req == nullptr || req->reply_lines >= kMaxReplyLines) return nullptr;
  if (req->own_lines <= std::size(kSspGuardLines)) {
    const char* line = req->own_lines == 0 ? type_line(req) : kSspGuardLines[req->own_lines - 1];
    ++req->own_lines;
    ++req->reply_lines;
    return line;
  }
  if ((req->flags & SSP_F_NOCACHE) != 0) {
    req->flags &= ~SSP_F_NOCACHE;
    const bool tls_download = (req->flags & SSP_F_ATTACHMENT) != 0 && tls_request(req);
    req->fixed_lines = tls_download ? kExpiresLines : kNoCacheLines;
  } else if ((req->flags & SSP_F_CACHE) != 0) {
    req->flags &= ~SSP_F_CACHE;
    if ((req->flags & SSP_F_IF_MODIFIED) == 0) req->fixed_lines = kCacheLines;
  }
  if (req->fixed_lines != nullptr) {
    const char* line = *req->fixed_lines++;
    if (*req->fixed_lines == nullptr) req->fixed_lines = nullptr;
    if (line != nullptr) {
      ++req->reply_lines;
      return line;
    }
  }
  // Asked again at every call: a hook or handler that answers clears its
  // flag in the flags it returns.
  const char* line = nullptr;
  SspHandlerCall c3 = new_call(req, SSP_OP_SET_COOKIE);
  if (call_hook(req, c3, SSP_F_SET_COOKIE)) line = answer_line(req, c3, "Set-Cookie: %s=%s; path=/");
  if (line != nullptr) return line;
  SspHandlerCall c4 = new_call(req, SSP_OP_HEADER_OUT);
  if (call_hook(req, c4, SSP_F_HEADER_OUT)) line = answer_line(req, c4, "%s: %s");
  if (line != nullptr) return line;
  SspHandlerCall c5 = new_call(req, SSP_OP_SET_COOKIE);
  if (call_handler(req, c5, SSP_F_SET_COOKIE)) line = answer_line(req, c5, "Set-Cookie: %s=%s; path=/");
  if (line != nullptr) return line;
  if (handler_wants(req, SSP_F_ATTACHMENT)) {
    req->flags &= ~SSP_F_ATTACHMENT;
    SspHandlerCall c6 = new_call(req, SSP_OP_FILENAME);
    const char* file = req->url->name;
    if (req->url->handler(&c6, req) == 1) {
      take_back(req, c6);
      if (c6.name != nullptr && c6.name[0] != '\0') file = c6.name;
    }
    if (!line_safe(file) || std::strchr(file, '"') != nullptr) file = req->url->name;
    return reply_line(req, "Content-Disposition: attachment; filename=\"%s\"%s", file, "");
  }
  SspHandlerCall c7 = new_call(req, SSP_OP_HEADER_OUT);
  if (call_handler(req, c7, SSP_F_HEADER_OUT)) line = answer_line(req, c7, "%s: %s");
  if (line != nullptr) return line;
  return nullptr;
}

void ssp_request_free(WebRequest* req) {
  if (req == nullptr) return;
  if (req->url != nullptr && req->url->handler != nullptr &&
      ((req->engine & SSP_ENGINE_OPENED) != 0 || (req->flags & SSP_F_OPEN_CLOSE) != 0)) {
    SspHandlerCall call = new_call(req, SSP_OP_CLOSE);
    req->url->handler(&call, req);
  }
  SspPrivate* p = req->priv;
  while (p != nullptr) {
    SspPrivate* next = p->next;
    std::free(p);
    p = next;
  }
  req->priv = nullptr;
  delete req;
}

// ---- private blocks ------------------------------------------------------------

namespace {

SspPrivate* find_private(WebRequest* req, uintptr_t key) {
  for (SspPrivate* p = req->priv; p != nullptr; p = p->next) {
    if (p->key == key) return p;
  }
  return nullptr;
}

}  // namespace

void* ssp_private_alloc(WebRequest* req, uintptr_t key, size_t size) {
  if (req == nullptr) return nullptr;
  SspPrivate* old = find_private(req, key);
  if (old != nullptr && old->size >= size) return old->data;
  if (old != nullptr) ssp_private_free(req, key);
  if (size > SIZE_MAX - offsetof(SspPrivate, data)) return nullptr;
  void* mem = std::malloc(offsetof(SspPrivate, data) + std::max<size_t>(size, 1));
  if (mem == nullptr) return nullptr;
  SspPrivate* p = static_cast<SspPrivate*>(mem);
  p->key = key;
  p->size = size;
  p->next = req->priv;
  req->priv = p;
  return p->data;
}

void* ssp_private_get(WebRequest* req, uintptr_t key) {
  if (req == nullptr) return nullptr;
  SspPrivate* p = find_private(req, key);
  return p != nullptr ? p->data : nullptr;
}

size_t ssp_private_size(WebRequest* req, uintptr_t key) {
  if (req == nullptr) return 0;
  SspPrivate* p = find_private(req, key);
  return p != nullptr ? p->size : 0;
}

void ssp_private_free(WebRequest* req, uintptr_t key) {
  if (req == nullptr) return;
  for (SspPrivate** link = &req->priv; *link != nullptr; link = &(*link)->next) {
    if ((*link)->key == key) {
      SspPrivate* p = *link;
      *link = p->next;
      std::free(p);
      return;
    }
  }
}

int ssp_request_socket(WebRequest* req, uint32_t* is_tls) {
  if (is_tls != nullptr) *is_tls = req != nullptr && tls_request(req) ? 1u : 0u;
  return req != nullptr ? req->socket : -1;
}
