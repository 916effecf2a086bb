// The page engine: the request context, the page items that the template
// compiler makes from the templates under web/assets, the URL tables of the
// realms, and the calls with which the HTTP state machine hands a request
// to a page's handlers and takes the reply back.
//
// Everything here runs on the "httpd" thread, one request at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct HttpdListener;
struct WebRequest;
struct SspItem;
struct SspUrl;

// ---- flag bits of URL rows, realms and the request's copy ------------------

enum : uint32_t {
  SSP_F_NOCACHE = 0x1,
  SSP_F_CACHE = 0x2,
  SSP_F_POST_FORM = 0x4,  // the pages post this form: the main realm refuses a GET
  SSP_F_ADMIN = 0x80,
  SSP_F_INTERNAL = 0x100,
  SSP_F_PUBLIC = 0x200,
  SSP_F_IF_MODIFIED = 0x400,  // run time
  SSP_F_REDIRECT = 0x800,     // run time
  SSP_F_HEADERS = 0x1000,
  SSP_F_COOKIES = 0x2000,
  SSP_F_CGI = 0x4000,
  SSP_F_UPLOAD = 0x8000,
  SSP_F_STATUS = 0x10000,
  SSP_F_HEADER_OUT = 0x20000,
  SSP_F_SET_COOKIE = 0x40000,
  SSP_F_ATTACHMENT = 0x80000,
  SSP_F_OPEN_CLOSE = 0x100000,
  SSP_F_LOOKUP = 0x200000,           // realms only
  SSP_F_WORK = 0x400000,             // the form's reply waits for work beside the server
  SSP_F_ANY_NAME = 0x800000,         // realms only: a name it does not hold takes its "(default)" row
  SSP_F_OWN_TEXT_CHECK = 0x1000000,  // the handler answers a field with a control character itself
  SSP_F_COOKIE_SEEN = 0x8000000,     // run time
  SSP_F_PANEL_SESSION = 0x80000000u, // run time
};

// ---- handler calls -----------------------------------------------------------

enum SspOp : uint32_t {
  SSP_OP_LOOKUP = 0,  // realm hooks only
  SSP_OP_OPEN = 1,
  SSP_OP_HEADER = 2,
  SSP_OP_COOKIE = 3,
  SSP_OP_CGI = 4,
  SSP_OP_UPLOAD = 5,
  SSP_OP_STATUS = 6,
  SSP_OP_HEADER_OUT = 7,
  SSP_OP_SET_COOKIE = 8,
  SSP_OP_FILENAME = 9,
  SSP_OP_CLOSE = 10,
  SSP_OP_UPLOAD_LIMIT = 11,  // the largest file an upload takes, out in length
  // A complete form whose reply waits for work that runs beside the server
  // (rows with SSP_F_WORK): in offset the latest time (platform clock, us)
  // the reply may start; out in offset the time to wait until, 0 for none.
  SSP_OP_WORK_HOLD = 12,
  // While such a reply waits: out in length 1 once the work is done.
  SSP_OP_WORK_DONE = 13,
};

struct SspFormVar {
  const char* name;   // URL-decoded, in the request's text area
  const char* value;
};

// The record handed to URL handlers and realm hooks. A handler that returns
// 1 gives the engine back items, flags and the out fields it set; any other
// result leaves the request as it was. Out fields are null/0 at the call.
struct SspHandlerCall {
  uint32_t op = 0;
  const SspItem* items = nullptr;
  uint32_t flags = 0;
  // SSP_OP_HEADER: header name (null: end of headers) and value.
  // SSP_OP_COOKIE: cookie name and value.
  // SSP_OP_HEADER_OUT, SSP_OP_SET_COOKIE: name and value out.
  // SSP_OP_STATUS: status text out in name ("302 Found").
  // SSP_OP_FILENAME: file name out in name.
  // SSP_OP_LOOKUP: the URL text in value.
  const char* name = nullptr;
  const char* value = nullptr;
  // SSP_OP_CGI: the form variables, in the order they were posted.
  const SspFormVar* vars = nullptr;
  uint32_t count = 0;
  // SSP_OP_UPLOAD: a piece of the uploaded file (data null: start, with
  // offset -1 and length the expected file size; end, with offset the bytes
  // delivered and length 0).
  const uint8_t* data = nullptr;
  int64_t offset = 0;
  uint32_t length = 0;
  // SSP_OP_LOOKUP: the row found (in), a replacement row (out).
  const SspUrl* url = nullptr;
};

using SspHandler = int (*)(SspHandlerCall* call, WebRequest* req);

// ---- page items and tags -----------------------------------------------------

struct SspTagParams {
  uint16_t p[3];
};

enum : uint32_t {
  SSP_TAG_NONE = 0,
  SSP_TAG_STRING = 1,  // str, NUL-terminated
  SSP_TAG_INT = 2,     // num, printed "%d"
  SSP_TAG_BYTES = 3,   // length bytes from str, at most 1024 printed
};

struct SspTagResult {
  uint32_t kind = SSP_TAG_NONE;
  const char* str = nullptr;
  int32_t num = 0;
  uint32_t length = 0;
};

using SspVarTag = void (*)(const SspTagParams* params, SspTagResult* result, WebRequest* req);
// Not 0: one more pass of the loop body with this index.
using SspLoopTag = int (*)(const SspTagParams* params, uint32_t index, WebRequest* req);

enum : uint8_t {
  SSP_ITEM_TEXT = 0,
  SSP_ITEM_LOOP = 1,
  SSP_ITEM_VAR = 2,
  SSP_ITEM_KIND = 0x03,
  SSP_ITEM_P0_LEVEL = 0x10,  // parameter 0 names a loop level
  SSP_ITEM_P1_LEVEL = 0x20,
  SSP_ITEM_P2_LEVEL = 0x40,
  SSP_ITEM_LAST = 0x80,
};

inline constexpr uint32_t kSspMaxLoopDepth = 3;

union SspItemTarget {
  const char* text;
  SspVarTag var;
  SspLoopTag loop;  // null in a loop's end item
};

struct SspItem {
  uint8_t flags;
  uint8_t jump;     // loop head and end: the distance between them in items
  uint16_t param0;  // text item: its length
  uint16_t param1;
  uint16_t param2;
  SspItemTarget target;
};

// ---- realms and URL tables ---------------------------------------------------

struct SspUrl {
  const char* name;  // file name without directory; null ends a table
  SspHandler handler;
  const SspItem* items;
  uint32_t flags;
};

struct SspRealm {
  const char* path;  // null ends a realm list
  const SspUrl* urls;
  SspHandler hook;
  uint32_t flags;    // the operations the hook receives
  // The page compiler's tables give their number of rows, which are in the
  // order of their names with A-Z read as a-z: the lookup halves them. 0:
  // rows in any order, read one by one.
  uint32_t rows = 0;
};

// The realm lists the listeners serve (generated from web/assets/urls.txt).
extern const SspRealm ssp_realms_main[];
extern const SspRealm ssp_realms_redirect[];

// The row for a URL: the part after its last "/" compared without regard to
// case, in the realms of the list whose path is a prefix of the URL, in their
// order. On success *realms moves to the matched realm.
const SspUrl* ssp_url_lookup(const SspRealm** realms, const char* url);

// ---- the request -----------------------------------------------------------

inline constexpr size_t kSspTextSize = 4096;
inline constexpr size_t kSspTagBufferSize = 1024;
// The most one ssp_reply_body call gives.
inline constexpr size_t kSspPieceSize = 1400;
inline constexpr size_t kSspMaxFormVars = 256;

enum : uint8_t { SSP_METHOD_GET = 0, SSP_METHOD_POST = 1 };

struct SspPrivate;

// The request context. Handlers read it through the calls below; the engine
// owns the rest.
struct WebRequest {
  const SspUrl* url = nullptr;
  const SspItem* items = nullptr;
  uint32_t flags = 0;
  uint32_t text_offset = 0;
  uint16_t loop_index[kSspMaxLoopDepth] = {};
  uint8_t loop_depth = 0;
  uint8_t method = SSP_METHOD_GET;
  char text[kSspTextSize] = {};
  uint32_t text_length = 0;
  const HttpdListener* listener = nullptr;
  const SspRealm* realms = nullptr;
  const SspRealm* realm = nullptr;
  SspPrivate* priv = nullptr;
  int socket = -1;
  // The client's IPv4 address (network order) as the connection was taken,
  // when the server gave it (ssp_request_set_peer).
  uint32_t peer_address = 0;
  bool peer_known = false;
  // The room in which a tag formats its value (the value must be complete
  // when the tag returns: the next tag may overwrite it).
  char tag_buffer[kSspTagBufferSize] = {};
  // The piece ssp_reply_body gives out (filled before it is read).
  char piece[kSspPieceSize];
  // Engine state below.
  int32_t content_length = 0;   // announced request body
  uint32_t item = 0;            // current item while rendering
  const char* status = nullptr; // reply status chosen at dispatch
  uint32_t engine = 0;          // SSP_ENGINE_* bits
  uint32_t reply_lines = 0;     // reply header lines given so far
  const char* const* fixed_lines = nullptr;  // the rest of the cache header lines
  uint8_t own_lines = 0;        // content type and framing lines given so far
  // A streamed upload: the part header gathered so far (in the text area),
  // then the bytes handed over, the part header and trailer sizes and the
  // file size expected from the Content-Length.
  uint8_t upload_phase = 0;
  uint32_t upload_delivered = 0;
  uint32_t upload_header = 0;
  uint32_t upload_trailer = 0;
  uint32_t upload_expected = 0;
};

enum : uint32_t {
  SSP_ENGINE_OPENED = 0x1,      // the handler had its open call
  SSP_ENGINE_DISPATCHED = 0x2,  // the reply is chosen
  SSP_ENGINE_PAGE_END = 0x4,    // the page output has ended
  SSP_ENGINE_LOOP_AGAIN = 0x8,  // the loop head is reached from its end item
  SSP_ENGINE_REFUSED = 0x10,    // the body was refused unread: the reply is fixed
};

// The HTTP state machine's calls.
WebRequest* ssp_request_open(uint8_t method, const char* url, const char* query, int socket,
                             const HttpdListener* listener);
// The client's IPv4 address (network order), known from the accept, so
// that no handler asks the socket for it.
void ssp_request_set_peer(WebRequest* req, uint32_t address);
void ssp_request_header(WebRequest* req, const char* name, const char* value);
void ssp_request_set_length(WebRequest* req, int32_t length);
void ssp_request_body(WebRequest* req, const uint8_t* data, uint32_t length);
// The status text (null: "200 OK") and the reply's Content-Length (0: none).
const char* ssp_request_dispatch(WebRequest* req, int32_t* content_length);
// The next reply header line, without CR/LF, or null.
const char* ssp_reply_header(WebRequest* req);
// Writes the next bytes of the page to out: room of them, or fewer (none
// included) when the page ends there. The server fills its output room so.
uint32_t ssp_reply_fill(WebRequest* req, char* out, uint32_t room);
// The next piece of the page, at most *length (and kSspPieceSize) bytes, in
// the request's own piece room (*length set to the count), or null at the
// end: the same bytes as ssp_reply_fill, for a caller that wants pieces.
const char* ssp_reply_body(WebRequest* req, uint32_t* length);
void ssp_request_free(WebRequest* req);

// The largest body the request takes once its headers are in: what the form
// text area holds, or for a streamed upload the largest file its handler
// takes (SSP_OP_UPLOAD_LIMIT) with room for the part's header and trailer.
// *upload (when not null) tells which.
int32_t ssp_request_body_limit(WebRequest* req, bool* upload);
// Refuses an announced body of length bytes before any of it is read: an
// upload's handler is told of a file of that size (and answers with its own
// refusal), any other request answers with page; then no hook or handler
// acts on the request any more and the reply has status.
void ssp_request_refuse_body(WebRequest* req, int32_t length, const char* status, const SspItem* page);

// A complete form's wait for the work its handler started beside the
// server (SSP_OP_WORK_HOLD): the time to wait until, at most deadline_us;
// 0 for every other request, so that its reply starts at once.
uint64_t ssp_request_work_hold(WebRequest* req, uint64_t deadline_us);
// True once the work that a waiting form's reply waits for is done
// (SSP_OP_WORK_DONE).
bool ssp_request_work_done(WebRequest* req);

// Refuses the request at the end of its headers, its body unread and no
// handler told: no hook or handler acts on it any more and the reply is
// page with status.
void ssp_request_refuse(WebRequest* req, const char* status, const SspItem* page);

// Splits a NUL-terminated form text ("a=1&b=2") into at most max pairs,
// URL-decoded in place; the count of pairs.
uint32_t ssp_form_parse(char* text, SspFormVar* vars, uint32_t max);

// The header lines that follow the type of every reply: no browser may take
// the body for another type, and only the switch's own pages may frame it
// (its interface is a frameset of its own pages, so framing by the same
// origin stays allowed).
inline constexpr const char* kSspGuardLines[] = {"X-Content-Type-Options: nosniff", "X-Frame-Options: SAMEORIGIN",
                                                 "Content-Security-Policy: frame-ancestors 'self'"};
// The cache lines of a reply that no one may keep (null ends them).
inline constexpr const char* kSspNoCacheLines[] = {"Cache-Control: no-cache", "Pragma: no-cache", "Expires: -1",
                                                   nullptr};

// The media type of a row's file, by the suffix of its name ("" and ".cgi"
// are pages); application/octet-stream for a suffix of no known kind.
const char* ssp_content_type(const char* name);

// The page items of another URL of the request's realms, with its flags.
const SspItem* ssp_url_items(WebRequest* req, const char* url, uint32_t* flags);

// Private blocks: per-request data keyed by a pointer-sized value, by
// convention the owner's address (plus a small number for a second block).
void* ssp_private_alloc(WebRequest* req, uintptr_t key, size_t size);
void* ssp_private_get(WebRequest* req, uintptr_t key);
size_t ssp_private_size(WebRequest* req, uintptr_t key);
void ssp_private_free(WebRequest* req, uintptr_t key);
template <typename F>
uintptr_t ssp_key(F* owner, uintptr_t n = 0) {
  return reinterpret_cast<uintptr_t>(owner) + n;
}

// The request's socket; *is_tls (when not null) gets bit 0 of the
// listener's TLS flag.
int ssp_request_socket(WebRequest* req, uint32_t* is_tls);

// ---- tag helpers -----------------------------------------------------------

void ssp_tag_string(SspTagResult* result, const char* text);
void ssp_tag_int(SspTagResult* result, int32_t value);
// Formats into the request's tag buffer (cut at its size) and prints it.
void ssp_tag_printf(WebRequest* req, SspTagResult* result, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Prints a text that came from outside (a name, a description, a log line)
// HTML-escaped through the tag buffer (cut at a whole character), each
// control character as '?'.
void ssp_tag_escaped(WebRequest* req, SspTagResult* result, const char* text);
