// The web server's request parsing (request line, headers, body) fed in
// pieces through one connection slot, each read as it comes (a line that a
// piece leaves unended is carried to the next read), with a page engine that
// takes every request and answers a short page, and refuses a body above
// 3000 bytes (none of which may then reach it), as none of a request whose
// framing is refused (a bad or twice different length, a transfer coding)
// may. A request that breaks HTTP is answered by the connection itself; an
// opened one must still be freed, and the carried line never outgrows the
// input buffer.
//
// Input: pieces, each a 2-byte big-endian length (cut at 5000) and that many
// bytes; each piece is one write of the client.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "web/server/httpd_conn.h"

namespace {

WebRequest g_req;
int64_t g_announced = -1;
int64_t g_body_bytes = 0;
bool g_open = false;
bool g_refused = false;

WebRequest* f_open(uint8_t method, const char* url, const char* query, int, const HttpdListener*) {
  if (method > SSP_METHOD_POST || url == nullptr || query == nullptr) abort();
  g_open = true;
  g_refused = false;
  g_announced = -1;
  g_body_bytes = 0;
  return &g_req;
}
void f_header(WebRequest* r, const char* name, const char* value) {
  if (r != &g_req || !g_open) abort();
  if (name != nullptr && value == nullptr) abort();
  if (name != nullptr) (void)(std::strlen(name) + std::strlen(value));
}
void f_set_length(WebRequest*, int32_t n) {
  if (n < 0) abort();
  g_announced = n;
}
void f_body(WebRequest*, const uint8_t* data, uint32_t n) {
  if (g_refused) abort();
  if (data == nullptr) return;
  if (n == 0 || n > kHttpdIoSize) abort();
  g_body_bytes += n;
}
const char* f_dispatch(WebRequest*, int32_t* len) {
  *len = 5;
  return nullptr;
}
const char* f_reply_header(WebRequest*) { return nullptr; }
uint32_t f_reply_fill(WebRequest*, char* out, uint32_t room) {
  const uint32_t n = room < 5 ? room : 5;
  std::memcpy(out, "hello", n);
  return n;
}
void f_free(WebRequest* r) {
  if (r != &g_req || !g_open) abort();
  g_open = false;
}

bool f_body_admit(WebRequest*, int32_t length, bool* long_body) {
  if (length <= 0) abort();
  g_refused = length > 3000;
  *long_body = length > 1000;
  return !g_refused;
}

void f_refuse(WebRequest* r, int status) {
  if (r != &g_req || !g_open || (status != 400 && status != 411 && status != 501)) abort();
  g_refused = true;
}

const HttpdEngine kEngine = {f_open,         f_header,     f_set_length, f_body,       f_dispatch,
                             f_reply_header, f_reply_fill, f_free,       nullptr,      nullptr,
                             f_body_admit,   nullptr,      f_refuse};

size_t readable_bytes(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  httpd_engine_set(&kEngine);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return 0;
  static HttpdConnection slot;
  slot = HttpdConnection{};
  slot.socket = sv[0];
  slot.state = HTTPD_ACCEPTED;
  httpd_conn_event(&slot, HTTPD_EV_ACCEPTED);
  char sink[8192];
  size_t pos = 0;
  while (pos + 2 <= size && slot.state != HTTPD_FREE) {
    size_t len = (size_t{data[pos]} << 8 | data[pos + 1]) % 5001;
    pos += 2;
    if (len > size - pos) len = size - pos;
    if (len > 0 && write(sv[1], data + pos, len) != static_cast<ssize_t>(len)) break;
    pos += len;
    for (int guard = 0; guard < 8 && slot.state != HTTPD_FREE && readable_bytes(sv[0]) > 0; ++guard)
      httpd_conn_event(&slot, HTTPD_EV_READABLE);
    for (int guard = 0; guard < 8 && slot.state >= HTTPD_REPLY_HEADERS; ++guard) {
      while (read(sv[1], sink, sizeof sink) > 0) {
      }
      httpd_conn_event(&slot, HTTPD_EV_WRITABLE);
    }
    if (g_open && g_announced >= 0 && g_body_bytes > g_announced) abort();
    if (slot.carry_len >= kHttpdIoSize) abort();
  }
  if (slot.state != HTTPD_FREE) httpd_conn_close(&slot);
  if (g_open) abort();  // every opened request is freed
  close(sv[1]);
  return 0;
}
