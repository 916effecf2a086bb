// An in-process web request for unit tests: a raw HTTP request is split into
// its request line, headers and body and handed to the page engine in the
// order the server's connection state machine uses, and the reply comes back
// as the server would send it (status line, "Connection: close", the
// Content-Length when there is one, the headers, the body in pieces).
//
// The request runs over a real loopback TCP connection, so handlers that ask
// the socket for the client's or the switch's address (getpeername,
// getsockname) get the addresses chosen here: any of 127.0.0.0/8 (Linux
// answers on the whole range), e.g. peer "127.0.0.2" for a second browser.
// The engine never reads or writes that socket, so one connection per pair
// of addresses serves every request: a connection per request costs more
// than most requests (a fuzz target makes thousands a second) and leaves a
// closed connection in TIME_WAIT behind each time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "web/server/httpd.h"
#include "web/server/ssp.h"

struct WebDriveOptions {
  uint32_t body_piece = 4096;          // body bytes per ssp_request_body call
  uint32_t reply_piece = 1400;         // reply bytes per send
  bool piece_view = false;             // the body through ssp_reply_body, not the fill
  std::string peer = "127.0.0.1";      // the client's address
  std::string local = "127.0.0.1";     // the switch's address
  uint32_t tls = 0;                    // the listener's TLS flag
  uint16_t port = 80;                  // the listener's port number
  bool connect = true;                 // false: no socket at all (socket -1)
  // The server's check of an announced body at the end of the headers
  // (HttpdEngine::body_admit); null: every body is taken.
  bool (*body_admit)(WebRequest* req, int32_t length, bool* long_body) = nullptr;
  // Called with the complete request before it is dispatched, as the
  // server's hold would be.
  std::function<void(WebRequest*)> complete;
};

struct WebReply {
  bool opened = false;   // the engine took the request line
  bool replied = false;  // a reply was sent (else the connection closed silently)
  std::string status;    // "200 OK"
  int32_t content_length = 0;
  std::vector<std::string> headers;  // reply header lines after the first two
  std::string body;
  std::string raw;       // every byte sent
  std::vector<size_t> body_pieces;  // the size of each body piece sent
  bool body_refused = false;  // the body check refused the body before it was read
  bool long_body = false;     // the body check let it take longer than the deadline

  // The value of the first header line of that name (any case), or "".
  std::string header(std::string_view name) const {
    for (const std::string& h : headers) {
      const size_t colon = h.find(':');
      if (colon == std::string::npos || colon != name.size()) continue;
      if (strncasecmp(h.data(), name.data(), name.size()) != 0) continue;
      size_t v = colon + 1;
      while (v < h.size() && h[v] == ' ') ++v;
      return h.substr(v);
    }
    return "";
  }
  bool has_header(std::string_view name) const {
    for (const std::string& h : headers) {
      if (h.size() > name.size() && h[name.size()] == ':' &&
          strncasecmp(h.data(), name.data(), name.size()) == 0) {
        return true;
      }
    }
    return false;
  }
};

namespace web_driver_detail {

// A connected loopback TCP pair: [0] the switch's end, [1] the client's.
struct LoopbackPair {
  int fd[2] = {-1, -1};
  LoopbackPair(const std::string& local, const std::string& peer) {
    const int lst = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, local.c_str(), &a.sin_addr);
    if (lst < 0 || bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lst, 1) != 0) {
      if (lst >= 0) close(lst);
      return;
    }
    socklen_t len = sizeof a;
    getsockname(lst, reinterpret_cast<sockaddr*>(&a), &len);
    fd[1] = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    inet_pton(AF_INET, peer.c_str(), &b.sin_addr);
    if (fd[1] >= 0 && bind(fd[1], reinterpret_cast<sockaddr*>(&b), sizeof b) == 0 &&
        connect(fd[1], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      fd[0] = accept(lst, nullptr, nullptr);
    }
    close(lst);
  }
  ~LoopbackPair() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;
};

// The switch's end of the kept connection from peer to local (-1 when none
// could be made).
inline int switch_end(const std::string& local, const std::string& peer) {
  static std::mutex lock;
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<LoopbackPair>> pairs;
  std::lock_guard<std::mutex> held(lock);
  std::unique_ptr<LoopbackPair>& pair = pairs[{local, peer}];
  if (pair == nullptr || pair->fd[0] < 0) pair = std::make_unique<LoopbackPair>(local, peer);
  return pair->fd[0];
}

inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The next blank-separated token of line from at (empty at the end); at
// moves past the one character that ended it.
inline std::string next_token(std::string_view line, size_t& at) {
  while (at < line.size() && is_blank(line[at])) ++at;
  const size_t start = at;
  while (at < line.size() && !is_blank(line[at])) ++at;
  std::string token(line.substr(start, at - start));
  if (at < line.size()) ++at;
  return token;
}

}  // namespace web_driver_detail

// Runs one request through the engine over the realm list.
inline WebReply web_drive(const SspRealm* realms, std::string_view raw, const WebDriveOptions& opt = {}) {
  using namespace web_driver_detail;
  WebReply reply;
  const int socket = opt.connect ? switch_end(opt.local, opt.peer) : -1;
  HttpdListener listener{};
  std::strncpy(listener.name, "TEST", sizeof listener.name - 1);
  listener.port = opt.port;
  listener.tls = opt.tls;
  listener.realms = realms;
  listener.socket = -1;

  // Request line.
  size_t eol = raw.find('\n');
  if (eol == std::string_view::npos) return reply;
  std::string_view line = raw.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t at = 0;
  const std::string method = next_token(line, at);
  uint8_t m;
  if (strcasecmp(method.c_str(), "GET") == 0) {
    m = SSP_METHOD_GET;
  } else if (strcasecmp(method.c_str(), "POST") == 0) {
    m = SSP_METHOD_POST;
  } else {
    return reply;
  }
  std::string url = next_token(line, at);
  if (url.empty()) return reply;
  std::string query;
  const bool has_query = url.find('?') != std::string::npos;
  if (has_query) {
    query = url.substr(url.find('?') + 1);
    url.resize(url.find('?'));
  }
  WebRequest* req = ssp_request_open(m, url.c_str(), has_query ? query.c_str() : nullptr, socket, &listener);
  if (req == nullptr) return reply;
  reply.opened = true;

  // Header lines up to the empty line.
  size_t pos = eol + 1;
  int64_t content_length = 0;
  bool headers_done = false;
  while (pos < raw.size()) {
    eol = raw.find('\n', pos);
    if (eol == std::string_view::npos) break;
    std::string_view h = raw.substr(pos, eol - pos);
    pos = eol + 1;
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (h.empty()) {
      ssp_request_header(req, nullptr, nullptr);
      headers_done = true;
      break;
    }
    size_t hat = 0;
    std::string name = next_token(h, hat);
    if (name.empty()) continue;
    name.pop_back();  // the colon
    const std::string value(hat <= h.size() ? h.substr(hat) : std::string_view{});
    if (strcasecmp(name.c_str(), "Content-Length") == 0) {
      content_length = std::strtoll(value.c_str(), nullptr, 10);
      if (content_length < 0 || content_length > INT32_MAX) {
        ssp_request_free(req);
        return reply;
      }
      ssp_request_set_length(req, static_cast<int32_t>(content_length));
    }
    ssp_request_header(req, name.c_str(), value.c_str());
  }
  if (!headers_done) {
    ssp_request_free(req);
    return reply;
  }

  if (content_length > 0 && opt.body_admit != nullptr &&
      !opt.body_admit(req, static_cast<int32_t>(content_length), &reply.long_body)) {
    reply.body_refused = true;
    content_length = 0;
  }

  // The body, piece by piece, until the announced length has arrived.
  if (content_length > 0) {
    const uint32_t piece = std::max<uint32_t>(opt.body_piece, 1);
    while (content_length > 0 && pos < raw.size()) {
      // Bytes beyond the announced length are not part of the request.
      const size_t n = std::min<size_t>({piece, raw.size() - pos, static_cast<size_t>(content_length)});
      ssp_request_body(req, reinterpret_cast<const uint8_t*>(raw.data() + pos), static_cast<uint32_t>(n));
      pos += n;
      content_length -= static_cast<int64_t>(n);
    }
    if (content_length > 0) {  // the client went quiet: the server times out
      ssp_request_free(req);
      return reply;
    }
    ssp_request_body(req, nullptr, 0);
  }

  // The reply.
  if (opt.complete) opt.complete(req);
  int32_t length = 0;
  const char* status = ssp_request_dispatch(req, &length);
  reply.replied = true;
  reply.status = status != nullptr ? status : "200 OK";
  reply.content_length = length;
  std::string head = "HTTP/1.0 " + reply.status + "\r\nConnection: close\r\n";
  if (length > 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
  while (const char* h = ssp_reply_header(req)) {
    // The server drops a line with a line break in it.
    if (std::strpbrk(h, "\r\n") != nullptr) continue;
    head += h;
    head += "\r\n";
    reply.headers.emplace_back(h);
  }
  head += "\r\n";
  reply.raw = head;
  const uint32_t limit = std::max<uint32_t>(opt.reply_piece, 1);
  bool more = true;
  while (more) {
    std::string out;
    if (opt.piece_view) {
      uint32_t n = limit;
      const char* p = ssp_reply_body(req, &n);
      more = p != nullptr;
      if (p != nullptr) out.assign(p, n);
    } else {
      out.resize(limit);
      const uint32_t n = ssp_reply_fill(req, out.data(), limit);
      out.resize(n);
      more = n == limit;
    }
    if (!out.empty()) {
      reply.body_pieces.push_back(out.size());
      reply.body += out;
      reply.raw += out;
    }
  }
  ssp_request_free(req);
  return reply;
}
