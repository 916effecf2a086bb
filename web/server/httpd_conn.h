// The web server's connection slots and the HTTP/1.0 exchange each slot
// runs: read the request line, the headers and a body, hand them to the page
// engine as they arrive, then write the reply and close. Private to
// web/server (the server loop and the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/net/login_policy.h"
#include "web/server/httpd.h"
#include "web/server/ssp.h"

struct HttpdTlsSession;

enum HttpdConnState : uint32_t {
  HTTPD_FREE = 0,
  HTTPD_ACCEPTED = 1,
  HTTPD_REQUEST_LINE = 2,
  HTTPD_HEADERS = 3,
  HTTPD_BODY = 4,
  HTTPD_REPLY_HEADERS = 5,
  HTTPD_REPLY_BODY = 6,
  HTTPD_REPLY_DONE = 7,
};

// Events handed to httpd_conn_event (a bit set).
enum : uint32_t {
  HTTPD_EV_TICK = 1,
  HTTPD_EV_ACCEPTED = 2,
  HTTPD_EV_PEER_CLOSED = 4,
  HTTPD_EV_WRITABLE = 8,
  HTTPD_EV_READABLE = 16,
};

inline constexpr int kHttpdSlots = 32;
inline constexpr uint32_t kHttpdIdleS = 45;
// From the accept to the end of the request (the TLS handshake, the headers
// and the body) a connection has this long, however it trickles its bytes;
// and a request has at most this many header lines.
inline constexpr uint64_t kHttpdRequestDeadlineUs = 10000000;
// The one body that may take longer, a logged-in client's upload, must keep
// up this rate: each byte moves the deadline on by 1/rate s, to at most the
// request deadline's length ahead of now.
inline constexpr uint32_t kHttpdUploadMinRate = 1024;  // bytes a second
inline constexpr uint32_t kHttpdMaxHeaderLines = 64;
// How long a refused request's bytes are read and dropped after its reply.
inline constexpr uint64_t kHttpdLingerUs = 2000000;
// The slots' connections whose request is not complete yet are counted per
// client address (login_admit, core/net/login_policy.h), one place a slot.
static_assert(kWebStartups.cap == static_cast<uint32_t>(kHttpdSlots));
inline constexpr size_t kHttpdIoSize = 4096;
// A slot's output room: the page engine fills it in one call, and it goes
// out in one send, so that a reply of every static asset (the largest is
// 8.3 KB) with its headers, and most pages, costs one system call (over TLS
// one record, which holds 16 KB); what the socket does not take stays here
// until it is writable again.
inline constexpr size_t kHttpdOutSize = 11200;
static_assert(kHttpdOutSize <= 16384, "one TLS record");
// A page the engine renders (its length unknown before) is rendered whole
// into the slot's page first, so that its headers name its length; one
// larger than this goes out as it is rendered, ended by the close.
inline constexpr size_t kHttpdPageMax = 4 * 1024 * 1024;
inline constexpr size_t kHttpdPageKeep = 64 * 1024;

// What one exchange of a slot keeps, from its accept to its close: a slot
// starts each connection, and ends it, with these defaults (one assignment,
// so that a field added here is reset everywhere).
struct HttpdExchange {
  // While the request is read: body bytes still expected; once the reply
  // starts: the reply's Content-Length (0: none sent).
  int32_t content_length = 0;
  // Output produced but not yet taken by the socket: out[out_pos, out_len).
  uint32_t out_pos = 0;
  uint32_t out_len = 0;
  bool nodelay = false;  // TCP_NODELAY set (replies of more than one send)
  // Platform clock: the whole request is due by then (0: none). Kept while
  // a complete request is held; cleared when its reply starts.
  uint64_t deadline_us = 0;
  uint64_t hold_until_us = 0;  // a complete request waits until then (0: none)
  bool long_body = false;      // a logged-in upload: its bytes move the deadline on
  uint32_t header_lines = 0;
  // The framing of the request as its headers give it: a request whose
  // length cannot be told is answered with refusal (an HTTP status code)
  // at the end of its headers, its body unread.
  uint16_t refusal = 0;
  uint8_t transfer = 0;       // HTTPD_TE_* bits of its Transfer-Encoding lines
  bool length_seen = false;   // a Content-Length line came
  bool http10 = false;        // an HTTP/1.0 (or older) request line
  uint8_t host_lines = 0;     // Host lines so far (an absolute target counts as one)
  uint8_t host_fields = 0;    // Host lines as such
  // The start of a line that no read has ended yet (in the slot's carry).
  uint32_t carry_len = 0;
  // The request line named its target in absolute form (http://host/path):
  // its authority is the request's host, and Host lines are only checked.
  bool absolute_target = false;
  // The reply refuses a request whose bytes may still be coming: after it
  // the slot reads and drops them (draining) until the client closes, for
  // at most kHttpdLingerUs, so that the close does not reset the
  // connection under a client still sending, before it read the reply.
  bool linger = false;
  bool draining = false;
  // The reply's headers name its length (the server's line, or one of the
  // engine's own).
  bool length_told = false;
  // The reply's body comes from the slot's page (rendered whole before the
  // headers went out): page[page_pos, page_len) is still to go.
  bool from_page = false;
  uint32_t page_pos = 0;
  uint32_t page_len = 0;
};

struct HttpdConnection : HttpdExchange {
  int socket = -1;
  uint32_t state = HTTPD_FREE;
  WebRequest* request = nullptr;
  uint32_t last_activity = 0;  // seconds of uptime
  const HttpdListener* listener = nullptr;
  // The client's IPv4 address (network order) from the accept; peer_known
  // false for a connection of another family.
  uint32_t peer_address = 0;
  bool peer_known = false;
  HttpdTlsSession* tls = nullptr;
  // The connection's place among those whose request is not complete yet
  // (empty for a slot that took none).
  StartupTicket startup;
  // A connection of a TLS port that came before the server's key was made:
  // no session and nothing read yet (the server loop starts it).
  bool tls_wait = false;
  char out[kHttpdOutSize];
  // A rendered page, whole (HttpdExchange::from_page); its room stays for
  // the slot's next pages up to kHttpdPageKeep.
  std::vector<char> page;
  // The request line or header line a read left unended (TCP keeps no
  // segment boundaries): the next read goes on from it. Shorter than the
  // input buffer (a longer line is refused).
  char carry[kHttpdIoSize];

  // Starts the exchange's state from its defaults.
  void new_exchange() { static_cast<HttpdExchange&>(*this) = HttpdExchange{}; }
};

// Transfer-Encoding as the request lines give it (the server takes none).
enum : uint8_t {
  HTTPD_TE_SEEN = 1,
  HTTPD_TE_CHUNKED_LAST = 2,  // the last coding so far is "chunked"
  HTTPD_TE_FAULTY = 4,        // an empty list, or "chunked" before another coding
  HTTPD_TE_OTHER = 8,         // a coding other than "chunked"
};

// The state machine of one slot.
void httpd_conn_event(HttpdConnection* c, uint32_t events);
// Frees the request, closes the socket and the TLS session, frees the slot.
void httpd_conn_close(HttpdConnection* c);
// Ends a connection whose request has not been answered, before its time:
// a held request is answered at once (the engine's refusal), anything else
// closed.
void httpd_conn_end_early(HttpdConnection* c);
// True while the slot waits for room to write (pending output, or a TLS
// handshake or record that waits for the socket).
bool httpd_conn_wants_write(const HttpdConnection* c);

// ---- the shared input buffer and its readers ---------------------------------

// The next line of the input buffer (CR LF or LF cut off), "" at the end of
// the data, null when no line feed ends the rest.
char* httpd_next_line();
// The next blank-separated token at *cursor (a double-quoted part is one
// token without its quotes), null at the end of the text.
char* httpd_next_token(char** cursor);
// Loads the input buffer with data (cut at its size), position 0; for tests
// and the fuzz target. Returns the bytes loaded.
size_t httpd_io_load(const void* data, size_t len);

// ---- the page engine as the exchange sees it ----------------------------------

// The engine's calls; the server uses the page engine's, tests put a fake in.
struct HttpdEngine {
  WebRequest* (*open)(uint8_t method, const char* url, const char* query, int socket,
                      const HttpdListener* listener);
  void (*header)(WebRequest* req, const char* name, const char* value);
  void (*set_length)(WebRequest* req, int32_t length);
  void (*body)(WebRequest* req, const uint8_t* data, uint32_t length);
  const char* (*dispatch)(WebRequest* req, int32_t* content_length);
  const char* (*reply_header)(WebRequest* req);
  // Writes the next reply bytes to out: room of them, or fewer when the
  // reply ends there.
  uint32_t (*reply_fill)(WebRequest* req, char* out, uint32_t room);
  void (*free)(WebRequest* req);
  // The time (platform clock) before which a complete request must not be
  // answered, 0 or a time passed for at once; never after deadline_us, when
  // the connection's time is up. Null: never waits.
  uint64_t (*hold_until)(WebRequest* req, uint64_t deadline_us);
  // A held request is answered before its time, or closed: it is not
  // checked. Null: nothing to do.
  void (*hold_end)(WebRequest* req);
  // At the end of the headers, for a body of length bytes: false refuses it
  // unread (the engine has made the reply); *long_body set lets it take
  // longer than the request deadline at the minimum rate. Null: any body.
  bool (*body_admit)(WebRequest* req, int32_t length, bool* long_body);
  // True when a held request may be answered before its time: the work it
  // waits for is done (the worker then calls httpd_wake). Null: holds last
  // their time.
  bool (*hold_over)(WebRequest* req);
  // The request's framing is refused with status (400, 411 or 501) at the
  // end of its headers: the engine makes the reply, and no handler acts on
  // the request. Null: such a request is closed with nothing sent.
  void (*refuse)(WebRequest* req, int status);
  // The client's IPv4 address (network order) as accept gave it, told once
  // the request is open. Null: the engine asks the socket when it needs it.
  void (*peer)(WebRequest* req, uint32_t address);
};
// Null restores the page engine.
void httpd_engine_set(const HttpdEngine* engine);

// ---- the server loop's state ----------------------------------------------------

// The slot table (kHttpdSlots rows).
HttpdConnection* httpd_slots();
// Non-zero while the HTTPS mode was on at the server's start.
uint32_t httpd_tls_mode();
