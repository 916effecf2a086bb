// One HTTP/1.0 exchange per connection slot: request line, headers and body
// go to the page engine as they arrive (a line that a read leaves unended
// waits in the slot for the next read); the reply comes back from it into
// the slot's output room, a page of unknown length rendered whole first so
// that its headers name its length, and is written to the non-blocking
// socket while it takes it, then the connection is closed.
#include "web/server/httpd_conn.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "web/server/httpd_tls.h"
#include "web/server/web_auth.h"

namespace {

// The longest host an absolute request target may name, with its port.
constexpr size_t kHttpdMaxTargetHost = 264;

// The shared input buffer: filled by one read (after the slot's carried
// line) and parsed in the same call; nothing of a request stays in it
// between calls (one thread uses it).
char g_io[kHttpdIoSize + 1];
uint32_t g_io_pos = 0;
uint32_t g_io_len = 0;

// The next line of the input buffer, its CR LF (or LF) cut off; *len its
// length. "" at the end of the data, null when no line feed ends the rest.
char* next_line(size_t* len) {
  *len = 0;
  if (g_io_pos >= g_io_len) return g_io + g_io_len;
  char* start = g_io + g_io_pos;
  char* lf = static_cast<char*>(std::memchr(start, '\n', g_io_len - g_io_pos));
  if (lf == nullptr) return nullptr;
  *lf = '\0';
  char* end = lf;
  if (end > start && end[-1] == '\r') *--end = '\0';
  g_io_pos = static_cast<uint32_t>(lf + 1 - g_io);
  *len = static_cast<size_t>(end - start);
  return start;
}

// A page's request waits for a login turn or for the work its handler
// started.
uint64_t page_hold_until(WebRequest* req, uint64_t deadline_us) {
  const uint64_t login = web_login_hold_until(req, deadline_us);
  return login != 0 ? login : ssp_request_work_hold(req, deadline_us);
}

const HttpdEngine kPageEngine = {ssp_request_open,   ssp_request_header,     ssp_request_set_length,
                                 ssp_request_body,   ssp_request_dispatch,   ssp_reply_header,
                                 ssp_reply_fill,     ssp_request_free,       page_hold_until,
                                 web_login_hold_end, web_request_body_admit, ssp_request_work_done,
                                 web_request_refuse, ssp_request_set_peer};
const HttpdEngine* g_engine = &kPageEngine;

constexpr long kAgain = kHttpdTlsAgain;
// A held reply starts this long before the connection's time is up, so that
// the loop's pass that starts it comes before the one that would close it.
constexpr uint64_t kHoldMarginUs = 100000;

bool is_blank(char ch) {
  return ch == ' ' || ch == '\f' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\t';
}

// ---- what a request may hold (RFC 9110 5.5, 5.6.2; RFC 9112 2.2, 3, 5) ----

bool is_digit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
bool is_alpha(unsigned char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool is_hex(unsigned char ch) { return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// A character of a method or a header name.
bool is_tchar(unsigned char ch) {
  return is_alpha(ch) || is_digit(ch) || (ch != '\0' && std::strchr("!#$%&'*+-.^_`|~", ch) != nullptr);
}
// A byte of a request line: visible ASCII other than the double quote (no
// URI holds one, and the token reader would start a quoted part there), or
// the blanks its words are split on.
bool is_request_line_byte(unsigned char ch) {
  return (ch > 0x20 && ch < 0x7f && ch != '"') || ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f';
}
// A byte of a header value: visible, a blank, or above 127. NUL, a bare CR
// and the other control characters are not.
bool is_field_byte(unsigned char ch) { return ch == '\t' || (ch >= 0x20 && ch != 0x7f); }

// A Host value as a URI gives it: host [":" port], the host a name of
// unreserved characters, %-escapes and sub-delimiters (empty included), or
// an address in brackets (RFC 3986 3.2.2).
bool valid_host_value(const char* v) {
  const auto unreserved_or_sub = [](unsigned char ch) {
    return is_alpha(ch) || is_digit(ch) || (ch != '\0' && std::strchr("-._~!$&'()*+,;=", ch) != nullptr);
  };
  const char* p = v;
  if (*p == '[') {
    const char* end = std::strchr(p + 1, ']');
    if (end == nullptr || end == p + 1) return false;
    for (++p; p < end; ++p)
      if (!unreserved_or_sub(static_cast<unsigned char>(*p)) && *p != ':') return false;
    ++p;
  } else {
    while (*p != '\0' && *p != ':') {
      if (*p == '%') {
        if (!is_hex(static_cast<unsigned char>(p[1])) || !is_hex(static_cast<unsigned char>(p[2]))) return false;
        p += 3;
        continue;
      }
      if (!unreserved_or_sub(static_cast<unsigned char>(*p))) return false;
      ++p;
    }
  }
  if (*p == ':') {
    ++p;
    while (is_digit(static_cast<unsigned char>(*p))) ++p;
  }
  return *p == '\0';
}

// The request line's method: SSP_METHOD_*, or the status it is refused
// with: 400 for a word that is no method, 501 for a method the server does
// not have (HEAD among them: the page engine knows GET and POST only).
int method_of(const char* m, size_t len) {
  if (len == 0) return 400;
  for (size_t i = 0; i < len; ++i)
    if (!is_tchar(static_cast<unsigned char>(m[i]))) return 400;
  if (len == 3 && strncasecmp(m, "GET", 3) == 0) return SSP_METHOD_GET;
  if (len == 4 && strncasecmp(m, "POST", 4) == 0) return SSP_METHOD_POST;
  return 501;
}

// The request line's version: 0 when it is taken (*http10 set for HTTP/1.0
// and older, and for a line without one, an HTTP/0.9 line read as
// HTTP/1.0), else 400 for a malformed one and 505 for a major
// version above 1. A higher minor version of 1 is served as 1.1.
uint16_t version_status(const char* v, bool* http10) {
  if (v == nullptr) {
    *http10 = true;
    return 0;
  }
  if (strncasecmp(v, "HTTP/", 5) != 0 || !is_digit(static_cast<unsigned char>(v[5])) || v[6] != '.' ||
      !is_digit(static_cast<unsigned char>(v[7])) || v[8] != '\0')
    return 400;
  if (v[5] > '1') return 505;
  *http10 = v[5] == '0' || v[7] == '0';
  return 0;
}

// The status of a line that no line feed ends in the data of this read,
// 0 when it is only cut short: a byte no line may hold (a bare CR, NUL, a
// control character) is 400 already; a line that fills the whole input
// buffer is larger than the server takes: a request line 414 (or the status
// of its method, when the method is wrong or is all the buffer holds),
// a header line 431.
uint16_t unended_line_status(const char* p, size_t len, bool full, bool request_line) {
  // A CR as the very last byte may be the start of the line's CR LF.
  const size_t check = len > 0 && p[len - 1] == '\r' ? len - 1 : len;
  for (size_t i = 0; i < check; ++i) {
    const auto ch = static_cast<unsigned char>(p[i]);
    if (request_line ? !is_request_line_byte(ch) : !is_field_byte(ch)) return 400;
  }
  if (!full) return 0;
  if (!request_line) return 431;
  size_t m = 0;
  while (m < len && !is_blank(p[m])) ++m;
  const int method = method_of(p, m);
  if (m == len) return method == 400 ? 400 : 501;  // a method longer than any the server has
  return method > SSP_METHOD_POST ? static_cast<uint16_t>(method) : 414;
}

// A header line as "name:value": the name a token right before the colon
// (no blank between them), the value every byte after it without the
// blanks around it. False for anything else: a line that starts with a
// blank (a folded line), a name with another character, NUL or a bare CR.
bool split_header(char* line, size_t len, const char** name, const char** value) {
  size_t colon = 0;
  while (colon < len && is_tchar(static_cast<unsigned char>(line[colon]))) ++colon;
  if (colon == 0 || colon == len || line[colon] != ':') return false;
  for (size_t i = colon + 1; i < len; ++i)
    if (!is_field_byte(static_cast<unsigned char>(line[i]))) return false;
  line[colon] = '\0';
  size_t v = colon + 1;
  while (v < len && (line[v] == ' ' || line[v] == '\t')) ++v;
  size_t end = len;
  while (end > v && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  line[end] = '\0';
  *name = line;
  *value = line + v;
  return true;
}

// ---- refusals the connection answers itself -------------------------------------

struct Refusal {
  uint16_t status;
  const char* reason;
  const char* message;
};
constexpr Refusal kRefusals[] = {
    {400, "Bad Request", "Requisi\xe7\xe3o recusada: ela n\xe3o segue o protocolo HTTP!"},
    {414, "URI Too Long", "Requisi\xe7\xe3o recusada: o endere\xe7o pedido \xe9 longo demais!"},
    {431, "Request Header Fields Too Large",
     "Requisi\xe7\xe3o recusada: os cabe\xe7" "alhos enviados s\xe3o grandes demais!"},
    {501, "Not Implemented", "Requisi\xe7\xe3o recusada: este m\xe9todo n\xe3o \xe9 aceito!"},
    {505, "HTTP Version Not Supported", "Requisi\xe7\xe3o recusada: esta vers\xe3o do HTTP n\xe3o \xe9 aceita!"},
};

// The request body length of a Content-Length value: decimal digits with
// optional blanks around them, at most INT32_MAX; -1 for anything else (a
// sign, another base, a list, an empty value, a larger number).
int32_t parse_length(const char* v) {
  while (*v == ' ' || *v == '\t') ++v;
  if (*v < '0' || *v > '9') return -1;
  int64_t n = 0;
  while (*v >= '0' && *v <= '9') {
    n = n * 10 + (*v - '0');
    if (n > INT32_MAX) return -1;
    ++v;
  }
  while (*v == ' ' || *v == '\t') ++v;
  return *v == '\0' ? static_cast<int32_t>(n) : -1;
}

// A request's refusal: 400 (a length or framing that cannot be told) wins
// over 411 and 501.
void refuse_with(HttpdConnection* c, uint16_t status) {
  if (c->refusal == 0 || status == 400) c->refusal = status;
}

// One Transfer-Encoding line: its codings, in order, after those of the
// lines before it. The server decodes none.
void note_transfer(HttpdConnection* c, const char* value) {
  c->transfer |= HTTPD_TE_SEEN;
  bool any = false;
  for (const char* p = value; *p != '\0';) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == '\0') break;
    const char* end = p;
    while (*end != '\0' && *end != ',' && *end != ';' && *end != ' ' && *end != '\t') ++end;
    const size_t len = static_cast<size_t>(end - p);
    // A coding after "chunked": the body's end cannot be told.
    if ((c->transfer & HTTPD_TE_CHUNKED_LAST) != 0) c->transfer |= HTTPD_TE_FAULTY;
    if (len == 7 && strncasecmp(p, "chunked", 7) == 0) {
      c->transfer |= HTTPD_TE_CHUNKED_LAST;
    } else {
      c->transfer = static_cast<uint8_t>((c->transfer & ~HTTPD_TE_CHUNKED_LAST) | HTTPD_TE_OTHER);
    }
    any = true;
    // Parameters of the coding run to the next comma.
    p = end;
    while (*p != '\0' && *p != ',') ++p;
  }
  if (!any) c->transfer |= HTTPD_TE_FAULTY;
}

// The status that the request's framing gets, 0 when it is taken. A
// transfer coding makes the length unknown whatever Content-Length says:
// one that does not end in "chunked", or any in an HTTP/1.0 request, leaves
// the body's end unknown (400); "chunked" alone asks for the length the
// server needs (411); other codings the server does not take (501).
uint16_t framing_refusal(const HttpdConnection* c) {
  uint16_t status = c->refusal;
  if ((c->transfer & HTTPD_TE_SEEN) != 0 && status != 400) {
    if (c->http10 || (c->transfer & (HTTPD_TE_FAULTY | HTTPD_TE_CHUNKED_LAST)) != HTTPD_TE_CHUNKED_LAST)
      status = 400;
    else
      status = (c->transfer & HTTPD_TE_OTHER) != 0 ? 501 : 411;
  }
  return status;
}

// Reads into buf: the count, 0 at the peer's end, kAgain when nothing is
// there yet, -1 on failure.
long conn_read(HttpdConnection* c, char* buf, size_t len) {
  if (c->tls != nullptr) return httpd_tls_read(c->tls, buf, len);
  for (;;) {
    const ssize_t n = recv(c->socket, buf, len, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kAgain;
    return -1;
  }
}

// Keeps the unended line from start to the end of the buffer for the next
// read (the caller has found it no longer than the buffer).
void carry_line(HttpdConnection* c, uint32_t start) {
  c->carry_len = g_io_len - start;
  std::memmove(c->carry, g_io + start, c->carry_len);
}

// Sends from buf: the count taken, kAgain when the socket has no room, -1 on
// failure. (No MSG_MORE: where the segment size is larger than the send
// buffer, as on loopback, corked bytes would wait for ever.)
long conn_write(HttpdConnection* c, const char* buf, size_t len) {
  if (c->tls != nullptr) return httpd_tls_write(c->tls, buf, len);
  for (;;) {
    const ssize_t n = send(c->socket, buf, len, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kAgain;
    return -1;
  }
}

// Appends text and CR LF to the output when both fit; false otherwise.
bool out_line(HttpdConnection* c, const char* text, size_t len) {
  if (c->out_len + len + 2 > kHttpdOutSize) return false;
  std::memcpy(c->out + c->out_len, text, len);
  c->out[c->out_len + len] = '\r';
  c->out[c->out_len + len + 1] = '\n';
  c->out_len += static_cast<uint32_t>(len + 2);
  return true;
}

// The status line and the fixed headers of the reply.
void reply_start(HttpdConnection* c) {
  int32_t length = 0;
  const char* status = g_engine->dispatch(c->request, &length);
  if (status == nullptr || status[0] == '\0' || std::strpbrk(status, "\r\n") != nullptr) status = "200 OK";
  c->content_length = length > 0 ? length : 0;
  c->out_pos = 0;
  // A status text longer than 200 bytes is cut; the line stays one line.
  // Every reply starts here: put together without a format.
  char* out = c->out;
  const auto put = [&out](const char* text, size_t len) {
    std::memcpy(out, text, len);
    out += len;
  };
  constexpr char kStart[] = "HTTP/1.0 ";
  constexpr char kClose[] = "\r\nConnection: close\r\n";
  put(kStart, sizeof kStart - 1);
  put(status, strnlen(status, 200));
  put(kClose, sizeof kClose - 1);
  if (length > 0) {
    constexpr char kLength[] = "Content-Length: ";
    put(kLength, sizeof kLength - 1);
    out = std::to_chars(out, out + 16, length).ptr;
    put("\r\n", 2);
    c->length_told = true;
  }
  c->out_len = static_cast<uint32_t>(out - c->out);
  c->state = HTTPD_REPLY_HEADERS;
  // A 304 has no body, and names no length of one.
  if (std::strncmp(status, "304", 3) == 0) c->length_told = true;
}

// Renders the whole page into the slot's page and names its length in the
// headers. False when the page is larger than kHttpdPageMax: what is
// rendered goes first, the rest as it comes.
bool page_render(HttpdConnection* c) {
  size_t len = 0;
  bool whole = false;
  while (len < kHttpdPageMax) {
    const auto room = static_cast<uint32_t>(std::min(kHttpdOutSize, kHttpdPageMax - len));
    if (c->page.size() < len + room) c->page.resize(len + room);
    const uint32_t n = std::min(g_engine->reply_fill(c->request, c->page.data() + len, room), room);
    len += n;
    if (n < room) {
      whole = true;
      break;
    }
  }
  c->from_page = true;
  c->page_pos = 0;
  c->page_len = static_cast<uint32_t>(len);
  if (!whole) return false;
  char line[40] = "Content-Length: ";
  char* end = std::to_chars(line + 16, line + sizeof line, len).ptr;
  c->length_told = out_line(c, line, static_cast<size_t>(end - line));
  c->content_length = c->length_told ? static_cast<int32_t>(len) : 0;
  return c->length_told;
}

// Produces reply bytes into the slot's output room until it is full or the
// reply is complete (state 7).
void reply_produce(HttpdConnection* c) {
  while (c->out_len < kHttpdOutSize) {
    if (c->state == HTTPD_REPLY_HEADERS) {
      const char* h = g_engine->reply_header(c->request);
      if (h == nullptr) {
        // Every reply names its length: a page whose length the engine did
        // not know is rendered whole first (it is rendered whole before
        // its send in any case, as a rule into the output room).
        if (!c->length_told && !c->from_page) page_render(c);
        if (!out_line(c, "", 0)) return;
        c->state = HTTPD_REPLY_BODY;
        continue;
      }
      // The engine's own cache headers come as several lines in one text;
      // values that handlers give are checked by the engine before they
      // reach a header (a download names its own length). A line that does
      // not fit the room is dropped.
      if (out_line(c, h, std::strlen(h)) && strncasecmp(h, "Content-Length:", 15) == 0) c->length_told = true;
      continue;
    }
    if (c->state != HTTPD_REPLY_BODY) return;
    const auto room = static_cast<uint32_t>(kHttpdOutSize - c->out_len);
    if (c->from_page && c->page_pos < c->page_len) {
      const uint32_t n = std::min(room, c->page_len - c->page_pos);
      std::memcpy(c->out + c->out_len, c->page.data() + c->page_pos, n);
      c->out_len += n;
      c->page_pos += n;
      // A page larger than the slot renders goes on as it comes.
      if (c->page_pos == c->page_len && c->length_told) c->state = HTTPD_REPLY_DONE;
      return;
    }
    if (c->from_page && c->length_told) {
      c->state = HTTPD_REPLY_DONE;
      return;
    }
    const uint32_t n = std::min(g_engine->reply_fill(c->request, c->out + c->out_len, room), room);
    c->out_len += n;
    if (n < room) c->state = HTTPD_REPLY_DONE;
    return;
  }
}

// Sends the pending output: 1 all sent, 0 the socket took part of it (the
// rest waits in the slot), -1 failed.
int out_flush(HttpdConnection* c) {
  while (c->out_pos < c->out_len) {
    const long n = conn_write(c, c->out + c->out_pos, c->out_len - c->out_pos);
    if (n == kAgain) return 0;
    if (n <= 0) return -1;
    c->out_pos += static_cast<uint32_t>(n);
    c->last_activity = sal_time();
  }
  c->out_pos = 0;
  c->out_len = 0;
  return 1;
}

// Reads and drops what a refused request's client still sends; closes at
// its end (or a failure). A pass reads a bounded amount, so that one
// client cannot keep the loop here.
void drain(HttpdConnection* c) {
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t n = recv(c->socket, g_io, kHttpdIoSize, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    httpd_conn_close(c);
    return;
  }
}

// The end of a refusal's reply: nothing more is written (the client sees
// the end), what the client still sends is dropped until it closes, at
// most kHttpdLingerUs (the loop's tick closes the slot then).
void linger_start(HttpdConnection* c) {
  shutdown(c->socket, SHUT_WR);
  c->draining = true;
  c->deadline_us = clk_now_us() + kHttpdLingerUs;
  drain(c);
}

// Writes the reply while the socket takes it; closes after the last byte.
void reply_pump(HttpdConnection* c) {
  for (;;) {
    const int r = out_flush(c);
    if (r < 0) {
      httpd_conn_close(c);
      return;
    }
    if (r == 0) return;
    if (c->state == HTTPD_REPLY_DONE) {
      // The whole reply is out: a TLS session ends with its close_notify,
      // so that the client tells the end from a cut connection.
      if (c->tls != nullptr) httpd_tls_close_notify(c->tls);
      if (c->linger)
        linger_start(c);
      else
        httpd_conn_close(c);
      return;
    }
    // More sends follow the first: Nagle's algorithm would hold each of
    // them back until the peer acknowledged the one before. A reply of one
    // send (most pages) needs no option at all.
    if (!c->nodelay) {
      const int one = 1;
      setsockopt(c->socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      c->nodelay = true;
    }
    reply_produce(c);
    if (c->out_len == 0 && c->state != HTTPD_REPLY_DONE) return;
  }
}

// The reply starts and goes out as far as it can.
void reply_begin(HttpdConnection* c) {
  c->hold_until_us = 0;
  c->deadline_us = 0;
  // The request is complete: its place among those still coming in is free.
  // A refused one may still be coming in: it keeps its place until it is
  // closed.
  if (!c->linger) c->startup.release();
  reply_start(c);
  reply_produce(c);
  reply_pump(c);
}

// Answers a request that breaks the protocol at once, with its status and a
// short page, and closes after it: no handler acts on it (one opened is
// freed), and whatever more of it comes is dropped.
void refuse_now(HttpdConnection* c, uint16_t status) {
  if (c->request != nullptr) {
    WebRequest* r = c->request;
    c->request = nullptr;
    g_engine->free(r);
  }
  c->hold_until_us = 0;
  c->deadline_us = 0;
  c->linger = true;
  const Refusal* r = &kRefusals[0];
  for (const Refusal& k : kRefusals)
    if (k.status == status) r = &k;
  char body[512];
  int body_len = std::snprintf(body, sizeof body,
                               "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" "
                               "content=\"text/html; charset=ISO-8859-1\"><title>%u %s</title></head>"
                               "<body><h1>%u %s</h1><p>%s</p></body></html>\n",
                               r->status, r->reason, r->status, r->reason, r->message);
  body_len = std::clamp(body_len, 0, static_cast<int>(sizeof body) - 1);
  size_t n = static_cast<size_t>(std::snprintf(c->out, kHttpdOutSize,
                                               "HTTP/1.0 %u %s\r\nConnection: close\r\nContent-Length: %d\r\n"
                                               "Content-Type: %s\r\n",
                                               r->status, r->reason, body_len, ssp_content_type("")));
  c->out_len = static_cast<uint32_t>(n);
  for (const char* line : kSspGuardLines) out_line(c, line, std::strlen(line));
  for (const char* const* line = kSspNoCacheLines; *line != nullptr; ++line) out_line(c, *line, std::strlen(*line));
  out_line(c, "", 0);
  n = c->out_len;
  std::memcpy(c->out + n, body, static_cast<size_t>(body_len));
  c->out_len = static_cast<uint32_t>(n + static_cast<size_t>(body_len));
  c->out_pos = 0;
  c->content_length = body_len;
  c->state = HTTPD_REPLY_DONE;
  reply_pump(c);
}

// The latest start of a held reply: before the idle limit (counted from the
// last byte, in whole seconds) and the request's deadline close the slot.
uint64_t hold_deadline(const HttpdConnection* c, uint64_t now) {
  const uint32_t idle = sal_time() - c->last_activity;
  uint64_t end = now + (idle + 1 < kHttpdIdleS ? uint64_t{kHttpdIdleS - idle - 1} * 1000000 : 0);
  if (c->deadline_us != 0 && c->deadline_us < end) end = c->deadline_us;
  return end > now + kHoldMarginUs ? end - kHoldMarginUs : now;
}

// The end of the request: answered now, or once the engine's wait is over
// (a login from an address that failed several times), which never runs
// past the connection's own limits. The loop's tick starts a reply that
// waited; the request keeps its place meanwhile.
void request_complete(HttpdConnection* c) {
  const uint64_t now = clk_now_us();
  const uint64_t until = g_engine->hold_until != nullptr ? g_engine->hold_until(c->request, hold_deadline(c, now)) : 0;
  if (until > now) {
    c->hold_until_us = until;
    return;
  }
  reply_begin(c);
}

// Header lines from the buffer's position. Returns false when the
// connection was closed or the reply has started.
bool parse_headers(HttpdConnection* c) {
  while (g_io_pos < g_io_len) {
    const uint32_t start = g_io_pos;
    size_t len = 0;
    char* line = next_line(&len);
    if (line == nullptr) {
      const uint16_t status =
          unended_line_status(g_io + start, g_io_len - start, start == 0 && g_io_len == kHttpdIoSize, false);
      if (status != 0) {
        refuse_now(c, status);
      } else {
        carry_line(c, start);
      }
      return false;
    }
    if (len == 0) {
      // An HTTP/1.1 request names the host it is for (RFC 9112 3.2).
      if (!c->http10 && c->host_lines == 0) {
        refuse_now(c, 400);
        return false;
      }
      g_engine->header(c->request, nullptr, nullptr);
      if (const uint16_t status = framing_refusal(c); status != 0) {
        // Answered at once; whatever of the body has come is dropped.
        if (g_engine->refuse == nullptr) {
          httpd_conn_close(c);
          return false;
        }
        g_engine->refuse(c->request, status);
        c->content_length = 0;
        c->linger = true;
        reply_begin(c);
        return false;
      }
      if (c->content_length == 0) {
        request_complete(c);
        return false;
      }
      bool long_body = false;
      if (g_engine->body_admit != nullptr && !g_engine->body_admit(c->request, c->content_length, &long_body)) {
        // Answered at once; whatever of the body has come is dropped.
        c->content_length = 0;
        c->linger = true;
        reply_begin(c);
        return false;
      }
      if (long_body) {
        // A logged-in client's upload: no longer a connection of a client
        // without the password, and held to a rate instead of the deadline.
        c->long_body = true;
        c->startup.release();
        c->deadline_us = clk_now_us() + kHttpdRequestDeadlineUs;
      }
      c->state = HTTPD_BODY;
      return true;
    }
    if (++c->header_lines > kHttpdMaxHeaderLines) {
      refuse_now(c, 431);
      return false;
    }
    const char* name = nullptr;
    const char* value = nullptr;
    if (!split_header(line, len, &name, &value)) {
      refuse_now(c, 400);
      return false;
    }
    if (strcasecmp(name, "Host") == 0) {
      // One Host line, and one a URI could hold (RFC 9112 3.2), whatever
      // the target's form; beside an absolute target it is checked, not
      // used.
      if (++c->host_fields > 1 || (!c->absolute_target && ++c->host_lines > 1) || !valid_host_value(value)) {
        refuse_now(c, 400);
        return false;
      }
      if (c->absolute_target) continue;
    } else if (strcasecmp(name, "Content-Length") == 0) {
      // A malformed length, or two that differ: where the body ends cannot
      // be told. The same length twice is one.
      const int32_t n = parse_length(value);
      if (n < 0 || (c->length_seen && n != c->content_length)) {
        refuse_with(c, 400);
      } else if (c->refusal == 0) {
        c->content_length = n;
        g_engine->set_length(c->request, n);
      }
      c->length_seen = true;
    } else if (strcasecmp(name, "Transfer-Encoding") == 0) {
      note_transfer(c, value);
    }
    g_engine->header(c->request, name, value);
  }
  return true;
}

void parse_body(HttpdConnection* c) {
  if (g_io_pos < g_io_len && c->content_length > 0) {
    // Bytes beyond the announced length are not part of the request.
    uint32_t n = g_io_len - g_io_pos;
    if (n > static_cast<uint32_t>(c->content_length)) n = static_cast<uint32_t>(c->content_length);
    g_engine->body(c->request, reinterpret_cast<const uint8_t*>(g_io + g_io_pos), n);
    g_io_pos = g_io_len;
    c->content_length -= static_cast<int32_t>(n);
    if (c->long_body) {
      const uint64_t window_end = clk_now_us() + kHttpdRequestDeadlineUs;
      c->deadline_us += uint64_t{n} * 1000000u / kHttpdUploadMinRate;
      if (c->deadline_us > window_end) c->deadline_us = window_end;
    }
  }
  if (c->content_length != 0) return;
  g_engine->body(c->request, nullptr, 0);
  request_complete(c);
}

// The request line's status: 0 when it is taken (*m its method, *url and
// *version its words), else the status it is refused with.
uint16_t split_request_line(char* line, size_t len, uint8_t* m, char** url, const char** version) {
  for (size_t i = 0; i < len; ++i)
    if (!is_request_line_byte(static_cast<unsigned char>(line[i]))) return 400;
  char* cursor = line;
  const char* method = httpd_next_token(&cursor);
  *url = httpd_next_token(&cursor);
  *version = httpd_next_token(&cursor);
  if (method == nullptr || *url == nullptr || httpd_next_token(&cursor) != nullptr) return 400;
  const int kind = method_of(method, std::strlen(method));
  if (kind == 400) return 400;
  bool http10 = false;
  if (const uint16_t status = version_status(*version, &http10); status != 0) return status;
  if (kind > SSP_METHOD_POST) return static_cast<uint16_t>(kind);
  *m = static_cast<uint8_t>(kind);
  return 0;
}

// A target in absolute form (RFC 9112 3.2.2: "http://host:port/path?query",
// also https), which a server must take as well as the origin form: 1 with
// *url moved to the origin form that follows the authority ("/" when the
// path is empty) and the authority copied to host; 0 for any other target;
// -1 when the authority is no valid host or longer than host.
int absolute_target(char** url, std::span<char> host) {
  char* t = *url;
  const size_t scheme = strncasecmp(t, "http://", 7) == 0 ? 7 : strncasecmp(t, "https://", 8) == 0 ? 8 : 0;
  if (scheme == 0) return 0;
  char* authority = t + scheme;
  char* rest = authority + std::strcspn(authority, "/?");
  const size_t len = static_cast<size_t>(rest - authority);
  if (len == 0 || len >= host.size()) return -1;
  std::memcpy(host.data(), authority, len);
  host[len] = '\0';
  if (!valid_host_value(host.data())) return -1;
  if (*rest != '/') *--rest = '/';  // the authority's last byte is copied: its place holds the root
  *url = rest;
  return 1;
}

// The request line. Returns false when the connection was closed or
// refused, or the line is not whole yet.
bool parse_request_line(HttpdConnection* c) {
  size_t len = 0;
  char* line = next_line(&len);
  if (line == nullptr) {
    const uint16_t status = unended_line_status(g_io, g_io_len, g_io_len == kHttpdIoSize, true);
    if (status != 0) {
      refuse_now(c, status);
    } else {
      carry_line(c, 0);
    }
    return false;
  }
  uint8_t m = SSP_METHOD_GET;
  char* url = nullptr;
  const char* version = nullptr;
  if (const uint16_t status = split_request_line(line, len, &m, &url, &version); status != 0) {
    refuse_now(c, status);
    return false;
  }
  version_status(version, &c->http10);
  std::array<char, kHttpdMaxTargetHost> host{};
  const int absolute = absolute_target(&url, host);
  // Past an absolute target's authority every target is a path (RFC 9112
  // 3.2): another scheme, a word without "/", is no request of this server.
  if (absolute < 0 || url[0] != '/') {
    refuse_now(c, 400);
    return false;
  }
  char* query = std::strchr(url, '?');
  if (query != nullptr)
    *query++ = '\0';
  else
    query = url + std::strlen(url);
  c->request = g_engine->open(m, url, query, c->socket, c->listener);
  if (c->request == nullptr) {
    httpd_conn_close(c);
    return false;
  }
  if (c->peer_known && g_engine->peer != nullptr) g_engine->peer(c->request, c->peer_address);
  if (absolute > 0) {
    // The target's host is the request's; a Host line is then ignored
    // (RFC 9112 3.2.2).
    c->absolute_target = true;
    c->host_lines = 1;
    g_engine->header(c->request, "Host", host.data());
  }
  c->content_length = 0;
  c->state = HTTPD_HEADERS;
  return true;
}

// One read and what it brings.
void on_readable(HttpdConnection* c) {
  c->last_activity = sal_time();
  if (c->draining) {
    drain(c);
    return;
  }
  if (c->tls != nullptr && httpd_tls_handshaking(c->tls)) {
    const long h = httpd_tls_handshake(c->tls);
    if (h == kAgain) return;
    if (h < 0) {
      httpd_conn_close(c);
      return;
    }
  }
  // A line an earlier read left unended comes first.
  const uint32_t carried = c->carry_len;
  const long n = conn_read(c, g_io + carried, kHttpdIoSize - carried);
  if (n == kAgain) return;
  if (n == 0) {
    httpd_conn_close(c);
    return;
  }
  if (n < 0) {
    // A failed read: the connection is gone whatever its state.
    httpd_conn_close(c);
    return;
  }
  std::memcpy(g_io, c->carry, carried);
  c->carry_len = 0;
  g_io_len = carried + static_cast<uint32_t>(n);
  g_io_pos = 0;
  g_io[g_io_len] = '\0';
  // Bytes after a complete request that waits for its answer are dropped.
  if (c->hold_until_us != 0) return;
  switch (c->state) {
    case HTTPD_REQUEST_LINE:
      if (!parse_request_line(c)) return;
      [[fallthrough]];
    case HTTPD_HEADERS:
      if (!parse_headers(c) || c->state != HTTPD_BODY) return;
      [[fallthrough]];
    case HTTPD_BODY:
      parse_body(c);
      return;
    default:
      // Bytes after a complete request are dropped; a reply that waited for
      // the TLS session's input may go on now.
      if (c->out_pos < c->out_len) reply_pump(c);
      return;
  }
}

void on_writable(HttpdConnection* c) {
  if (c->draining) return;
  if (c->tls != nullptr && httpd_tls_handshaking(c->tls)) {
    const long h = httpd_tls_handshake(c->tls);
    if (h < 0 && h != kAgain) httpd_conn_close(c);
    return;
  }
  if (c->state >= HTTPD_REPLY_HEADERS) reply_pump(c);
}

}  // namespace

char* httpd_next_line() {
  size_t len = 0;
  return next_line(&len);
}

char* httpd_next_token(char** cursor) {
  if (cursor == nullptr || *cursor == nullptr) return nullptr;
  char* p = *cursor;
  while (is_blank(*p)) ++p;
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  char* token = p;
  while (*p != '\0' && !is_blank(*p)) {
    if (*p == '"') {
      // A quoted part: the token is what lies between the quotes.
      token = p + 1;
      p = std::strchr(token, '"');
      if (p == nullptr) p = token + std::strlen(token);
      break;
    }
    ++p;
  }
  if (*p != '\0') {
    *p = '\0';
    *cursor = p + 1;
  } else {
    *cursor = p;
  }
  return token;
}

size_t httpd_io_load(const void* data, size_t len) {
  if (len > kHttpdIoSize) len = kHttpdIoSize;
  if (len > 0) std::memcpy(g_io, data, len);
  g_io[len] = '\0';
  g_io_len = static_cast<uint32_t>(len);
  g_io_pos = 0;
  return len;
}

void httpd_engine_set(const HttpdEngine* engine) { g_engine = engine != nullptr ? engine : &kPageEngine; }

bool httpd_conn_wants_write(const HttpdConnection* c) {
  if (c->draining) return false;
  if (c->tls != nullptr && (httpd_tls_handshaking(c->tls) || c->out_pos < c->out_len))
    return httpd_tls_wants_write(c->tls);
  return c->state >= HTTPD_REPLY_HEADERS;
}

void httpd_conn_close(HttpdConnection* c) {
  // The socket first: the client waits for its end, not for the request's
  // release.
  if (c->socket >= 0) close(c->socket);
  c->socket = -1;
  c->peer_known = false;
  if (c->request != nullptr) {
    WebRequest* r = c->request;
    c->request = nullptr;
    if (c->hold_until_us != 0 && g_engine->hold_end != nullptr) g_engine->hold_end(r);
    g_engine->free(r);
  }
  c->startup.release();
  c->tls_wait = false;
  if (c->tls != nullptr) httpd_tls_free(c->tls);
  c->tls = nullptr;
  c->new_exchange();
  // A large page's room goes; a usual one's stays for the next.
  if (c->page.capacity() > kHttpdPageKeep) std::vector<char>().swap(c->page);
  c->state = HTTPD_FREE;
}

void httpd_conn_end_early(HttpdConnection* c) {
  if (c == nullptr || c->state == HTTPD_FREE) return;
  if (c->hold_until_us == 0 || c->request == nullptr) {
    httpd_conn_close(c);
    return;
  }
  if (g_engine->hold_end != nullptr) g_engine->hold_end(c->request);
  reply_begin(c);
}

void httpd_conn_event(HttpdConnection* c, uint32_t events) {
  if (c == nullptr || c->state == HTTPD_FREE) return;
  // Nothing is read or written before the TLS session exists.
  if (c->tls_wait) events &= HTTPD_EV_TICK | HTTPD_EV_ACCEPTED | HTTPD_EV_PEER_CLOSED;
  if (events & HTTPD_EV_PEER_CLOSED) {
    httpd_conn_close(c);
    return;
  }
  if (events & HTTPD_EV_ACCEPTED) {
    if (c->state != HTTPD_ACCEPTED) return;
    c->state = HTTPD_REQUEST_LINE;
    c->request = nullptr;
    c->last_activity = sal_time();
    c->new_exchange();
    c->deadline_us = clk_now_us() + kHttpdRequestDeadlineUs;
    if (!(events & HTTPD_EV_READABLE)) return;
  }
  if ((events & HTTPD_EV_TICK) && c->state != HTTPD_ACCEPTED) {
    // The idle limit restarts at every byte; the request deadline does not,
    // so a client that trickles its request cannot hold the slot.
    // A held reply that is due starts first: its wait was bounded by the
    // limits; one that the limits overtake anyway is answered, not closed.
    const uint64_t now = clk_now_us();
    if (c->hold_until_us != 0 &&
        (now >= c->hold_until_us || (g_engine->hold_over != nullptr && g_engine->hold_over(c->request)))) {
      reply_begin(c);
      if (c->state == HTTPD_FREE) return;
    } else if (sal_time() - c->last_activity >= kHttpdIdleS || (c->deadline_us != 0 && now >= c->deadline_us)) {
      httpd_conn_end_early(c);
      return;
    }
  }
  if (events & HTTPD_EV_READABLE) {
    on_readable(c);
    if (c->state == HTTPD_FREE) return;
  }
  if (events & HTTPD_EV_WRITABLE) on_writable(c);
}
