// The HTTP exchange of one slot, driven over a real loopback TCP connection
// with a fake page engine: request parsing, the reply's status line and
// headers, bodies in several reads, the unsent rest of a reply kept in the
// slot, and the closes without a reply.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock/clock.h"
#include "web/server/httpd_conn.h"

namespace {

// Waits until what the client sent (bytes or its end) has reached the
// server's socket, at most a generous deadline.
void arrived(int fd) {
  if (fd < 0) return;
  pollfd p = {fd, POLLIN | POLLRDHUP, 0};
  poll(&p, 1, 30000);
}

// ---- the fake page engine ------------------------------------------------------

struct FakeEngine {
  bool refuse = false;          // open answers null (unknown URL)
  std::string status;           // empty: null (200 OK)
  int32_t reply_length = 0;     // Content-Length handed back by dispatch
  std::vector<std::string> headers_out;
  std::string page;             // the reply body
  // What the exchange handed over.
  int opens = 0, frees = 0, dispatches = 0;
  uint8_t method = 0xff;
  std::string url, query;
  std::vector<std::pair<std::string, std::string>> headers_in;
  bool headers_end = false;
  int32_t length = -1;
  std::vector<std::string> body_pieces;
  bool body_end = false;
  size_t header_pos = 0, page_pos = 0;
  // The body check: a longer body is refused with "413", a body within it
  // may take long when long_body is set.
  int32_t body_limit = INT32_MAX;
  bool long_body = false;
  int admits = 0;
  WebRequest req;
};

FakeEngine* g_fake = nullptr;

// A reply with status whose body the engine rendered: its length follows
// the server's own headers (after the engine's).
std::string rendered(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.0 " + status + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

WebRequest* f_open(uint8_t m, const char* url, const char* query, int, const HttpdListener*) {
  ++g_fake->opens;
  g_fake->method = m;
  g_fake->url = url;
  g_fake->query = query;
  return g_fake->refuse ? nullptr : &g_fake->req;
}
void f_header(WebRequest*, const char* name, const char* value) {
  if (name == nullptr)
    g_fake->headers_end = true;
  else
    g_fake->headers_in.emplace_back(name, value);
}
void f_set_length(WebRequest*, int32_t n) { g_fake->length = n; }
void f_body(WebRequest*, const uint8_t* data, uint32_t n) {
  if (data == nullptr)
    g_fake->body_end = true;
  else
    g_fake->body_pieces.emplace_back(reinterpret_cast<const char*>(data), n);
}
const char* f_dispatch(WebRequest*, int32_t* len) {
  ++g_fake->dispatches;
  *len = g_fake->reply_length;
  return g_fake->status.empty() ? nullptr : g_fake->status.c_str();
}
const char* f_reply_header(WebRequest*) {
  if (g_fake->header_pos >= g_fake->headers_out.size()) return nullptr;
  return g_fake->headers_out[g_fake->header_pos++].c_str();
}
uint32_t f_reply_fill(WebRequest*, char* out, uint32_t room) {
  const size_t n = std::min<size_t>(room, g_fake->page.size() - std::min(g_fake->page_pos, g_fake->page.size()));
  std::memcpy(out, g_fake->page.data() + g_fake->page_pos, n);
  g_fake->page_pos += n;
  return static_cast<uint32_t>(n);
}
void f_free(WebRequest*) { ++g_fake->frees; }
bool f_body_admit(WebRequest*, int32_t length, bool* long_body) {
  ++g_fake->admits;
  if (length > g_fake->body_limit) {
    g_fake->status = "413 Request Entity Too Large";
    return false;
  }
  *long_body = g_fake->long_body;
  return true;
}

const HttpdEngine kFake = {f_open,         f_header,       f_set_length, f_body, f_dispatch,
                           f_reply_header, f_reply_fill,   f_free,       nullptr, nullptr, f_body_admit, nullptr};

int g_refused = 0;  // the status the engine was asked to refuse with
void f_refuse(WebRequest*, int status) {
  g_refused = status;
  g_fake->status = std::to_string(status) + " Refused";
}

// ---- a slot on a loopback connection ------------------------------------------

class HttpdConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake;
    httpd_engine_set(&kFake);
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    listen(l, 1);
    client = socket(AF_INET, SOCK_STREAM, 0);
    // Each feed is one segment, sent at once.
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int s = accept4(l, nullptr, nullptr, SOCK_NONBLOCK);
    close(l);
    ASSERT_GE(s, 0);
    slot = new HttpdConnection;
    slot->socket = s;
    slot->state = HTTPD_ACCEPTED;
    httpd_conn_event(slot, HTTPD_EV_ACCEPTED);
  }
  void TearDown() override {
    if (slot->state != HTTPD_FREE) httpd_conn_close(slot);
    delete slot;
    if (client >= 0) close(client);
    httpd_engine_set(nullptr);
    g_fake = nullptr;
  }

  // Sends bytes from the client, then gives the slot its readable event,
  // as the server loop's polls do while the socket has unread bytes.
  void feed(const std::string& bytes) {
    ASSERT_EQ(send(client, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    arrived(slot->socket);
    for (int i = 0; i < 64; ++i) {
      httpd_conn_event(slot, HTTPD_EV_READABLE);
      int unread = 0;
      if (slot->socket < 0 || ioctl(slot->socket, FIONREAD, &unread) != 0 || unread == 0) break;
    }
  }
  // Everything the client receives until the server closes (or a second of
  // silence).
  std::string reply() {
    std::string out;
    timeval tv{1, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  bool closed() const { return slot->state == HTTPD_FREE && slot->socket == -1; }
  // The client ends its side (after reading a refusal to its end, when the
  // slot lingers to drop the rest of the request); true when the slot is
  // then closed.
  bool finish() {
    shutdown(client, SHUT_WR);
    arrived(slot->socket);
    httpd_conn_event(slot, HTTPD_EV_READABLE);
    return closed();
  }

  FakeEngine fake;
  HttpdConnection* slot = nullptr;
  int client = -1;
};

TEST_F(HttpdConnTest, GetIsAnsweredWithStatusLineHeadersAndPageThenClosed) {
  fake.headers_out = {"Cache-Control: no-cache", "Set-Cookie: a=b"};
  fake.page = "<html>ok</html>";
  fake.reply_length = static_cast<int32_t>(fake.page.size());
  feed("get /a/b/page.htm?x=1&y=2 HTTP/1.1\r\nHost: sw\r\nUser-Agent:  \"quoted agent\"\r\n\r\n");
  EXPECT_TRUE(closed());
  EXPECT_EQ(fake.method, SSP_METHOD_GET);
  EXPECT_EQ(fake.url, "/a/b/page.htm");
  EXPECT_EQ(fake.query, "x=1&y=2");
  ASSERT_EQ(fake.headers_in.size(), 2u);
  EXPECT_EQ(fake.headers_in[0].first, "Host");
  EXPECT_EQ(fake.headers_in[0].second, "sw");
  EXPECT_EQ(fake.headers_in[1].second, "\"quoted agent\"");  // without the blanks around it
  EXPECT_TRUE(fake.headers_end);
  EXPECT_FALSE(fake.body_end);  // no body announced: none handed over
  EXPECT_EQ(fake.frees, 1);
  EXPECT_EQ(reply(),
            "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 15\r\nCache-Control: no-cache\r\n"
            "Set-Cookie: a=b\r\n\r\n<html>ok</html>");
}

// A target in absolute form is the page its path names, and its authority
// the request's host: a Host line beside it is checked, then ignored.
TEST_F(HttpdConnTest, AbsoluteTargetIsServedAsItsPathWithItsHost) {
  struct Case {
    const char* request;
    const char* url;
    const char* query;
    const char* host;
  };
  const Case cases[] = {
      {"GET http://sw/a/page.htm?x=1 HTTP/1.1\r\nHost: other\r\n\r\n", "/a/page.htm", "x=1", "sw"},
      {"GET HTTPS://10.0.0.26:8443/ HTTP/1.1\r\n\r\n", "/", "", "10.0.0.26:8443"},
      {"GET http://sw HTTP/1.0\r\n\r\n", "/", "", "sw"},
      {"GET http://[::1]:80?q HTTP/1.1\r\n\r\n", "/", "q", "[::1]:80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TearDown();
    fake = FakeEngine{};
    fake.page = "page";
    SetUp();
    feed(c.request);
    EXPECT_EQ(reply(), rendered("page"));
    EXPECT_EQ(fake.url, c.url);
    EXPECT_EQ(fake.query, c.query);
    ASSERT_EQ(fake.headers_in.size(), 1u);
    EXPECT_EQ(fake.headers_in[0].first, "Host");
    EXPECT_EQ(fake.headers_in[0].second, c.host);
  }
}

// A status text longer than 200 bytes is cut there; the line stays one line.
TEST_F(HttpdConnTest, LongStatusIsCutAt200Bytes) {
  fake.status = "299 " + std::string(296, 'a');
  fake.page = "ok";
  fake.reply_length = 2;
  feed("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(reply(), "HTTP/1.0 " + fake.status.substr(0, 200) + "\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
}

// Every reply names its length. A page whose length the engine did not know
// is rendered whole first, its length after the engine's headers, however
// large (beyond the output room); a download that names its own length
// keeps it alone; a 304 names none; a page larger than the slot renders
// ahead goes as it comes, ended by the close.
TEST_F(HttpdConnTest, RenderedRepliesNameTheirLength) {
  fake.status = "302 Found";
  // The engine's cache headers come as several lines in one text.
  fake.headers_out = {"Location: https://10.0.0.26/", "Pragma: no-cache\r\nExpires: -1"};
  feed("GET / HTTP/1.0\n\n");  // bare LF line ends are taken too
  EXPECT_EQ(reply(),
            "HTTP/1.0 302 Found\r\nConnection: close\r\nLocation: https://10.0.0.26/\r\n"
            "Pragma: no-cache\r\nExpires: -1\r\nContent-Length: 0\r\n\r\n");
  struct Case {
    const char* what;
    std::string status;
    std::vector<std::string> headers;
    size_t body;
    const char* length;  // the Content-Length line's value; null: none
  };
  const Case cases[] = {
      {"a page", "", {}, 5081, "5081"},
      {"a page beyond the output room", "", {"Cache-Control: no-cache"}, 3 * kHttpdOutSize + 17, "33617"},
      {"a page of the room's size", "", {}, kHttpdOutSize, "11200"},
      {"a download naming its length", "", {"content-length: 9"}, 9, "9"},
      {"not modified", "304 Not Modified", {}, 0, nullptr},
      {"a page larger than the slot renders ahead", "", {}, kHttpdPageMax + 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fake = FakeEngine{};
    fake.status = c.status;
    fake.headers_out = c.headers;
    fake.page.assign(c.body, 'p');
    SetUp();
    feed("GET /p.htm HTTP/1.0\r\n\r\n");
    std::string got;
    char buf[65536];
    for (int rounds = 0; rounds < 200000 && !closed(); ++rounds) {
      const ssize_t n = recv(client, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      httpd_conn_event(slot, HTTPD_EV_WRITABLE);
    }
    got += reply();
    const size_t end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string head = got.substr(0, end + 2);
    EXPECT_EQ(got.size() - end - 4, c.body);
    size_t lines = 0;
    for (size_t at = head.find("ength: "); at != std::string::npos; at = head.find("ength: ", at + 1)) ++lines;
    EXPECT_EQ(lines, c.length != nullptr ? 1u : 0u) << head;
    if (c.length != nullptr) {
      EXPECT_NE(head.find(std::string("ength: ") + c.length + "\r\n"), std::string::npos) << head;
    }
  }
}

TEST_F(HttpdConnTest, PostBodyInSeveralReadsIsHandedOverPieceByPiece) {
  fake.page = "done";
  feed("POST /set.cgi HTTP/1.0\r\ncontent-length: 11\r\n\r\nab");
  EXPECT_EQ(slot->state, HTTPD_BODY);
  EXPECT_EQ(fake.length, 11);
  feed("cdef");
  EXPECT_EQ(slot->state, HTTPD_BODY);
  EXPECT_EQ(fake.dispatches, 0);
  feed("ghijk");
  EXPECT_TRUE(fake.body_end);
  EXPECT_EQ(fake.method, SSP_METHOD_POST);
  EXPECT_EQ(fake.body_pieces, (std::vector<std::string>{"ab", "cdef", "ghijk"}));
  EXPECT_EQ(reply(), rendered("done"));
}

// Requests closed without any reply (for no page of the switch, or a
// length the engine cannot take); the engine's request (when one was
// opened) is freed.
TEST_F(HttpdConnTest, RefusedRequestsAreClosedWithoutReply) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    bool refuse;
  };
  const Case cases[] = {
      {"unknown URL", {"GET /nothing HTTP/1.0\r\n\r\n"}, true},
      {"negative Content-Length", {"POST / HTTP/1.0\r\nContent-Length: -5\r\n\r\n"}, false},
      {"non-numeric Content-Length", {"POST / HTTP/1.0\r\nContent-Length: 12abc\r\n\r\n"}, false},
      {"empty Content-Length", {"POST / HTTP/1.0\r\nContent-Length:\r\n\r\n"}, false},
      {"huge Content-Length", {"POST / HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fake = FakeEngine{};
    fake.refuse = c.refuse;
    SetUp();
    for (const std::string& r : c.reads) {
      if (closed()) break;
      feed(r);
    }
    EXPECT_TRUE(closed());
    EXPECT_EQ(fake.dispatches, 0);
    EXPECT_EQ(fake.frees, fake.opens - (c.refuse ? fake.opens : 0));
    EXPECT_EQ(reply(), "");
  }
}

// A request that breaks the protocol is answered by the connection itself
// with its status (RFC 9112, RFC 9110) and closed: the engine never
// dispatches it, and a request it opened is freed.
TEST_F(HttpdConnTest, MalformedRequestsAreAnsweredWithTheirStatus) {
  struct Case {
    const char* what;
    std::string request;
    int status;  // 0: served
  };
  static const char kBinary[] = "G\0T /\xff\xfe HTTP/1.0\r\n\r\n";
  static const char kNulValue[] = "GET / HTTP/1.0\r\nX-A: a\0b\r\n\r\n";
  const std::string full(kHttpdIoSize, 'a');
  const Case cases[] = {
      {"HEAD", "HEAD / HTTP/1.0\r\n\r\n", 501},
      {"unknown method", "PUT /x HTTP/1.1\r\nHost: sw\r\n\r\n", 501},
      {"method that is no token", "G(T / HTTP/1.0\r\n\r\n", 400},
      {"no URL", "GET\r\n\r\n", 400},
      {"blank line", "   \r\n", 400},
      {"a word after the version", "GET / HTTP/1.0 x\r\n\r\n", 400},
      {"NUL and high bytes", std::string(kBinary, sizeof kBinary - 1), 400},
      {"double quote in the URL", "GET /a\"b HTTP/1.0\r\n\r\n", 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: sw\r\n\r\n", 505},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"HTTP/1.1 with two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", 400},
      {"HTTP/1.0 with two Hosts", "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"Host that is no host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      {"Host with a path", "GET / HTTP/1.1\r\nHost: sw/x\r\n\r\n", 400},
      {"blank before the colon", "GET / HTTP/1.1\r\nHost: sw\r\nX-A : 1\r\n\r\n", 400},
      {"absolute target without a host", "GET http:///x HTTP/1.1\r\nHost: sw\r\n\r\n", 400},
      {"absolute target with user information", "GET http://u@sw/ HTTP/1.1\r\n\r\n", 400},
      {"absolute target beside a Host that is no host", "GET http://sw/ HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      {"absolute target beside two Hosts", "GET http://sw/ HTTP/1.1\r\nHost: sw\r\nHost: sw\r\n\r\n", 400},
      {"target of another scheme", "GET ftp://127.0.0.1/ HTTP/1.1\r\nHost: sw\r\n\r\n", 400},
      {"target that is no path", "GET page.htm HTTP/1.0\r\n\r\n", 400},
      {"no colon", "GET / HTTP/1.0\r\nX-A 1\r\n\r\n", 400},
      {"folded line", "GET / HTTP/1.0\r\nX-A: 1\r\n 2\r\n\r\n", 400},
      {"NUL in a value", std::string(kNulValue, sizeof kNulValue - 1), 400},
      {"bare CR in a value", "GET / HTTP/1.0\r\nX-A: a\rb\r\n\r\n", 400},
      {"bare CR ends the lines", "GET / HTTP/1.1\rHost: sw\r\r", 400},
      {"request line as long as the buffer", "GET /" + full, 414},
      {"method as long as the buffer", full, 501},
      {"unknown method and a long URL", "PUT /" + full, 501},
      {"header line as long as the buffer", "GET / HTTP/1.0\r\nX-A: " + full, 431},
      // Taken as they are.
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 0},
      {"HTTP/1.1 with an empty Host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", 0},
      {"HTTP/1.2 as 1.1", "GET / HTTP/1.2\r\nHost: [::1]:80\r\n\r\n", 0},
      {"no version", "GET /\r\n\r\n", 0},
      {"value without blanks, bytes above 127", "GET / HTTP/1.1\r\nHost:sw:8080\r\nX-A:\xe9\t\r\n\r\n", 0},
      {"header lines up to the cap",
       [] {
         std::string r = "GET / HTTP/1.0\r\n";
         for (uint32_t i = 0; i < kHttpdMaxHeaderLines; ++i) r += "A: b\r\n";
         return r + "\r\n";
       }(),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fake = FakeEngine{};
    fake.page = "page";
    SetUp();
    feed(c.request);
    EXPECT_EQ(fake.frees, fake.opens);
    const std::string got = reply();
    EXPECT_TRUE(c.status == 0 ? closed() : finish());
    if (c.status == 0) {
      EXPECT_EQ(fake.dispatches, 1);
      EXPECT_EQ(got, rendered("page"));
      continue;
    }
    EXPECT_EQ(fake.dispatches, 0);
    EXPECT_EQ(got.substr(0, 13), "HTTP/1.0 " + std::to_string(c.status) + " ") << got;
    // The page is the length the reply gives, of the switch's own type.
    const size_t end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string head = got.substr(0, end + 2);
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(got.size() - end - 4) + "\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Type: text/html; charset=ISO-8859-1\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_NE(got.find("Requisi\xe7\xe3o recusada: "), std::string::npos);
  }
}

// TCP keeps no segment boundaries: a request is read as a stream, each
// line until it is whole, wherever the client's writes cut it. Requests
// cut at seeded random points into up to five reads get what the whole
// request in one read gets; a line still unended keeps the slot waiting
// (within the request's deadline), and one that grows over several reads
// to the size of the input buffer is refused as a line that size is.
TEST_F(HttpdConnTest, RequestsCutAnywhereAreReadAsAStream) {
  const std::string long_value(1500, 'v');
  const std::string requests[] = {
      "GET /a/page.htm?x=1 HTTP/1.1\r\nHost: sw\r\nUser-Agent: t\r\nX-Long: " + long_value + "\r\n\r\n",
      "GET http://sw/page.htm HTTP/1.1\r\nHost: sw\r\n\r\n",
      "POST /set.cgi HTTP/1.0\nContent-Length: 11\nX-A: 1\n\nabcdefghijk",
      "GET http://sw/ HTTP/1.1\r\nHost: sw\r\nHost: sw\r\n\r\n",
      "GET / HTTP/1.0\r\nX-A : 1\r\n\r\n",
  };
  const auto run = [this](const std::vector<std::string>& reads) {
    TearDown();
    fake = FakeEngine{};
    fake.page = "page";
    SetUp();
    for (const std::string& r : reads) {
      if (closed()) break;
      feed(r);
    }
    // The client ends its side: a refused request's slot stops dropping.
    if (!closed()) finish();
    const std::string got = reply();
    return std::make_tuple(got, fake.url, fake.query, fake.headers_in, fake.body_pieces.size() > 0, fake.frees);
  };
  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (const std::string& whole : requests) {
    SCOPED_TRACE(whole.substr(0, 40));
    const auto one_read = run({whole});
    EXPECT_NE(std::get<0>(one_read), "");
    for (int round = 0; round < 20; ++round) {
      std::vector<size_t> cuts;
      const int pieces = 2 + static_cast<int>(rng() % 4);
      for (int i = 1; i < pieces; ++i) cuts.push_back(1 + rng() % (whole.size() - 1));
      std::sort(cuts.begin(), cuts.end());
      cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
      std::vector<std::string> reads;
      size_t from = 0;
      for (size_t cut : cuts) {
        reads.push_back(whole.substr(from, cut - from));
        from = cut;
      }
      reads.push_back(whole.substr(from));
      const auto got = run(reads);
      // A body comes in the pieces its reads give; the rest is as one read.
      EXPECT_EQ(std::get<0>(got), std::get<0>(one_read)) << ::testing::PrintToString(reads);
      EXPECT_EQ(std::get<1>(got), std::get<1>(one_read));
      EXPECT_EQ(std::get<2>(got), std::get<2>(one_read));
      EXPECT_EQ(std::get<3>(got), std::get<3>(one_read));
      EXPECT_EQ(std::get<5>(got), std::get<5>(one_read));
    }
  }
  // An unended line waits; one that grows to the buffer's size is refused.
  TearDown();
  fake = FakeEngine{};
  SetUp();
  feed("GET / HTTP/1.0\r\nX-A: ");
  EXPECT_EQ(slot->state, HTTPD_HEADERS);
  const std::string chunk(1024, 'a');
  for (int i = 0; i < 3; ++i) feed(chunk);
  EXPECT_EQ(slot->state, HTTPD_HEADERS);
  feed(chunk);
  EXPECT_EQ(reply().rfind("HTTP/1.0 431 ", 0), 0u);
  TearDown();
  fake = FakeEngine{};
  SetUp();
  feed("GET /");
  feed(std::string(kHttpdIoSize - 5 - 1, 'p'));
  EXPECT_EQ(slot->state, HTTPD_REQUEST_LINE);
  feed("pp");
  EXPECT_EQ(reply().rfind("HTTP/1.0 414 ", 0), 0u);
}

// A request whose body's end cannot be told, or that comes in a transfer
// coding, is answered by the engine's refusal with the status of its
// framing at the end of its headers, its body unread; a length given twice
// alike is one length.
TEST_F(HttpdConnTest, FramingIsRefusedWithItsStatus) {
  struct Case {
    const char* what;
    const char* headers;
    int status;  // 0: taken
    const char* line = "POST /f.cgi HTTP/1.1\r\nHost: sw\r\n";
  };
  const Case cases[] = {
      {"negative length", "Content-Length: -1\r\n", 400},
      {"signed length", "Content-Length: +3\r\n", 400},
      {"hexadecimal length", "Content-Length: 0x3\r\n", 400},
      {"length list", "Content-Length: 3, 3\r\n", 400},
      {"length past 32 bits", "Content-Length: 99999999999\r\n", 400},
      {"empty length", "Content-Length:\r\n", 400},
      {"two lengths", "Content-Length: 3\r\nContent-Length: 4\r\n", 400},
      {"the same length twice", "Content-Length: 3\r\nContent-Length: 3\r\n", 0},
      {"chunked", "Transfer-Encoding: chunked\r\n", 411},
      {"chunked with a length", "Content-Length: 3\r\nTransfer-Encoding: Chunked\r\n", 411},
      {"gzip then chunked", "Transfer-Encoding: gzip, chunked\r\n", 501},
      {"gzip then chunked on two lines", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
      {"gzip alone", "Transfer-Encoding: gzip\r\n", 400},
      {"chunked not last", "Transfer-Encoding: chunked, gzip\r\n", 400},
      {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
      {"empty coding", "Transfer-Encoding: \r\n", 400},
      {"bad length and chunked", "Content-Length: x\r\nTransfer-Encoding: chunked\r\n", 400},
      {"chunked in HTTP/1.0", "Transfer-Encoding: chunked\r\n", 400, "POST /f.cgi HTTP/1.0\r\n"},
  };
  static HttpdEngine engine = kFake;
  engine.refuse = f_refuse;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fake = FakeEngine{};
    fake.page = "page";
    g_refused = 0;
    SetUp();
    httpd_engine_set(&engine);
    feed(std::string(c.line) + c.headers + "\r\nabc");
    EXPECT_EQ(g_refused, c.status);
    EXPECT_EQ(fake.dispatches, 1);
    EXPECT_TRUE(fake.headers_end);
    if (c.status != 0) {
      EXPECT_TRUE(fake.body_pieces.empty());
      EXPECT_EQ(fake.admits, 0);
      EXPECT_EQ(reply(), rendered("page", std::to_string(c.status) + " Refused"));
      EXPECT_TRUE(finish());
      EXPECT_EQ(fake.frees, 1);
    } else {
      EXPECT_TRUE(closed());
      EXPECT_EQ(fake.frees, 1);
      EXPECT_EQ(fake.length, 3);
      EXPECT_EQ(fake.body_pieces, (std::vector<std::string>{"abc"}));
    }
  }
}

TEST_F(HttpdConnTest, PeerClosingEndsTheSlot) {
  feed("GET / HTTP/1.0\r\n");
  EXPECT_EQ(slot->state, HTTPD_HEADERS);
  shutdown(client, SHUT_WR);
  arrived(slot->socket);
  httpd_conn_event(slot, HTTPD_EV_READABLE);
  EXPECT_TRUE(closed());
  EXPECT_EQ(fake.frees, 1);
}

// A reply larger than the socket takes at once: the rest waits in the slot
// and goes out, in order and whole, as the client reads.
TEST_F(HttpdConnTest, ReplyLargerThanTheSocketBufferArrivesWhole) {
  const int small = 4096;
  setsockopt(slot->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  for (int i = 0; fake.page.size() < 1000000; ++i) fake.page += std::to_string(i) + ",";
  feed("GET /big.htm HTTP/1.0\r\n\r\n");
  ASSERT_FALSE(closed());
  EXPECT_LT(slot->out_pos, slot->out_len);  // the rest the socket did not take
  std::string got;
  char buf[65536];
  for (int rounds = 0; rounds < 20000 && !closed(); ++rounds) {
    const ssize_t n = recv(client, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0)
      got.append(buf, static_cast<size_t>(n));
    else
      usleep(500);
    httpd_conn_event(slot, HTTPD_EV_WRITABLE);
  }
  ASSERT_TRUE(closed());
  got += reply();
  const std::string head = "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(fake.page.size()) + "\r\n\r\n";
  ASSERT_EQ(got.size(), head.size() + fake.page.size());
  EXPECT_EQ(got.substr(0, head.size()), head);
  EXPECT_TRUE(got.substr(head.size()) == fake.page);
}

// A reply that fits the slot's output room leaves in one send: the client
// sees one segment with data (loopback segments hold 64 KB), the headers and
// the body together. Sizes: a small asset, the middle one and the largest
// (8.3 KB), and a page that fills the room to its last byte.
TEST_F(HttpdConnTest, ReplyThatFitsTheRoomIsOneSend) {
  const std::string head = "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: ";
  for (size_t body : {size_t{2044}, size_t{7460}, size_t{8463}, size_t{0}}) {
    if (body == 0) body = kHttpdOutSize - head.size() - 5 - 4;  // "NNNNN", CR LF, CR LF
    SCOPED_TRACE(body);
    TearDown();
    SetUp();
    fake.page.assign(body, 'x');
    fake.page_pos = 0;
    fake.reply_length = static_cast<int32_t>(body);
    feed("GET /x.js HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(closed());
    EXPECT_EQ(reply().size(), head.size() + std::to_string(body).size() + 4 + body);
    tcp_info info{};
    socklen_t len = sizeof info;
    ASSERT_EQ(getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
    EXPECT_EQ(info.tcpi_data_segs_in, 1u);
  }
}

// The whole request is due 10 s after the accept however the client
// trickles it, headers and body alike.
TEST_F(HttpdConnTest, RequestIsDueTenSecondsAfterTheAccept) {
  clk_manual_enable(true);
  for (const char* head : {"GET / HTTP/1.0\r\n", "POST /set.cgi HTTP/1.0\r\nContent-Length: 50\r\n\r\nab"}) {
    SCOPED_TRACE(head);
    TearDown();
    fake = FakeEngine{};
    SetUp();  // accepted at the manual clock's time
    feed(head);
    for (int i = 0; i < 9; ++i) {
      clk_advance_us(1'000'000);
      feed(slot->state == HTTPD_BODY ? "c" : "X-Trickle: 1\r\n");
      httpd_conn_event(slot, HTTPD_EV_TICK);
    }
    EXPECT_FALSE(closed());
    clk_advance_us(1'000'000);
    httpd_conn_event(slot, HTTPD_EV_TICK);
    EXPECT_TRUE(closed());
    EXPECT_EQ(fake.frees, 1);
    EXPECT_EQ(fake.dispatches, 0);
  }
  clk_manual_enable(false);
}

// A body the engine lets take long (a logged-in upload) leaves the client
// without the password's place and must keep up the minimum rate: each
// byte buys 1/rate s, never more than the deadline's length ahead.
TEST_F(HttpdConnTest, LongBodyKeepsTheMinimumRate) {
  clk_manual_enable(true);
  TearDown();
  fake = FakeEngine{};
  fake.long_body = true;
  SetUp();
  const StartupService one[] = {{4, 2}};
  StartupGate gate(2, one);
  ASSERT_EQ(gate.admit(0, 1, &slot->startup), StartupVerdict::admit);
  feed("POST /up.cgi HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n");
  EXPECT_EQ(slot->state, HTTPD_BODY);
  EXPECT_EQ(gate.count(0), 0u);
  // A fast start banks no more than the deadline's length (one read takes
  // at most kHttpdIoSize bytes).
  feed(std::string(4000, 'x'));
  // At the minimum rate for a minute: kept.
  for (int i = 0; i < 60; ++i) {
    clk_advance_us(1'000'000);
    feed(std::string(kHttpdUploadMinRate, 'x'));
    httpd_conn_event(slot, HTTPD_EV_TICK);
  }
  ASSERT_FALSE(closed());
  // A tenth of it: closed about 10/(1 - 0.1) s later.
  int seconds = 0;
  while (!closed() && seconds < 30) {
    clk_advance_us(1'000'000);
    ++seconds;
    feed(std::string(kHttpdUploadMinRate / 10, 'x'));
    httpd_conn_event(slot, HTTPD_EV_TICK);
  }
  EXPECT_TRUE(closed());
  EXPECT_GE(seconds, 11);
  EXPECT_LE(seconds, 12);
  EXPECT_EQ(fake.dispatches, 0);
  clk_manual_enable(false);
}

// A body larger than the engine takes is answered at the headers, before
// any of it is read or handed over.
TEST_F(HttpdConnTest, BodyLargerThanTheEngineTakesIsRefusedAtTheHeaders) {
  fake.body_limit = 100;
  fake.page = "too large";
  feed("POST /login.cgi HTTP/1.0\r\nContent-Length: 101\r\n\r\nusername=");
  EXPECT_EQ(fake.admits, 1);
  EXPECT_TRUE(fake.body_pieces.empty());
  EXPECT_FALSE(fake.body_end);
  EXPECT_EQ(fake.dispatches, 1);
  EXPECT_EQ(reply(), rendered("too large", "413 Request Entity Too Large"));
  EXPECT_TRUE(finish());

  // At the limit it is read; without a body there is nothing to check.
  TearDown();
  fake = FakeEngine{};
  fake.body_limit = 100;
  SetUp();
  feed("POST /login.cgi HTTP/1.0\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'a'));
  EXPECT_TRUE(fake.body_end);
  EXPECT_EQ(reply(), rendered(""));
  TearDown();
  fake = FakeEngine{};
  SetUp();
  feed("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(fake.admits, 0);
}

TEST_F(HttpdConnTest, HeaderLinesBeyondTheCapAreRefused) {
  std::string request = "GET / HTTP/1.0\r\n";
  for (uint32_t i = 0; i < kHttpdMaxHeaderLines; ++i) request += "A: b\r\n";
  feed(request);
  EXPECT_EQ(slot->state, HTTPD_HEADERS);
  feed("A: b\r\n");
  EXPECT_EQ(fake.dispatches, 0);
  EXPECT_EQ(reply().rfind("HTTP/1.0 431 Request Header Fields Too Large\r\n", 0), 0u);
  EXPECT_TRUE(finish());
}

// After a refusal the slot drops what the client still sends, so that the
// close does not reset the connection under a client still writing (which
// could lose the reply before the client read it); it closes at the
// client's end, or kHttpdLingerUs after the reply.
TEST_F(HttpdConnTest, RefusalDropsTheRestOfTheRequestThenCloses) {
  clk_manual_enable(true);
  TearDown();
  SetUp();  // accepted on the manual clock
  feed("GET / HTTP/1.0\r\nX-Big: " + std::string(kHttpdIoSize, 'a'));
  // The reply to its end: nothing more is written.
  EXPECT_EQ(reply().rfind("HTTP/1.0 431 ", 0), 0u);
  EXPECT_FALSE(closed());
  EXPECT_FALSE(httpd_conn_wants_write(slot));
  feed(std::string(20000, 'b'));  // the rest of the header line, dropped
  clk_advance_us(kHttpdLingerUs - 1);
  httpd_conn_event(slot, HTTPD_EV_TICK);
  EXPECT_FALSE(closed());
  clk_advance_us(1);
  httpd_conn_event(slot, HTTPD_EV_TICK);
  EXPECT_TRUE(closed());
  // Nothing was left unread: the connection ended, it was not reset.
  char b;
  EXPECT_EQ(recv(client, &b, 1, MSG_DONTWAIT), 0);
  clk_manual_enable(false);
}

// A complete request that the engine holds is answered by the first tick at
// or after its time, not before; bytes sent meanwhile are dropped. It keeps
// its place among the requests still coming in until its reply starts. The
// engine is told how long the connection's limits let it wait.
uint64_t g_hold_until = 0;
uint64_t g_hold_deadline = 0;
int g_hold_ends = 0;
uint64_t f_hold(WebRequest*, uint64_t deadline_us) {
  g_hold_deadline = deadline_us;
  return g_hold_until;
}
void f_hold_end(WebRequest*) { ++g_hold_ends; }

TEST_F(HttpdConnTest, HeldRequestIsAnsweredAtItsTime) {
  clk_manual_enable(true);
  const HttpdEngine holding = {f_open,         f_header,     f_set_length, f_body,  f_dispatch,   f_reply_header,
                               f_reply_fill,   f_free,       f_hold,       f_hold_end, f_body_admit};
  httpd_engine_set(&holding);
  g_hold_ends = 0;
  const StartupService one[] = {{4, 2}};
  StartupGate gate(2, one);
  ASSERT_EQ(gate.admit(0, 1, &slot->startup), StartupVerdict::admit);
  fake.page = "late";
  g_hold_until = clk_now_us() + 3'000'000;
  feed("POST /login.cgi HTTP/1.0\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_TRUE(fake.body_end);
  EXPECT_EQ(fake.dispatches, 0);
  // Within the request's deadline from the accept, less a little for the
  // loop.
  EXPECT_GT(g_hold_deadline, clk_now_us() + kHttpdRequestDeadlineUs - 1'000'000);
  EXPECT_LE(g_hold_deadline, clk_now_us() + kHttpdRequestDeadlineUs);
  feed("more bytes");
  clk_advance_us(2'999'999);
  httpd_conn_event(slot, HTTPD_EV_TICK);
  EXPECT_EQ(fake.dispatches, 0);
  EXPECT_EQ(gate.count(0), 1u);
  clk_advance_us(1);
  httpd_conn_event(slot, HTTPD_EV_TICK);
  EXPECT_EQ(fake.dispatches, 1);
  EXPECT_EQ(gate.count(0), 0u);
  EXPECT_EQ(g_hold_ends, 0);
  EXPECT_EQ(reply(), rendered("late"));

  // A time already passed does not hold; a slot closed while held gives its
  // place back and tells the engine.
  TearDown();
  fake = FakeEngine{};
  SetUp();
  httpd_engine_set(&holding);
  g_hold_until = clk_now_us();
  feed("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(fake.dispatches, 1);
  TearDown();
  fake = FakeEngine{};
  SetUp();
  httpd_engine_set(&holding);
  ASSERT_EQ(gate.admit(0, 1, &slot->startup), StartupVerdict::admit);
  g_hold_until = clk_now_us() + 1'000'000;
  feed("GET / HTTP/1.0\r\n\r\n");
  shutdown(client, SHUT_WR);
  arrived(slot->socket);
  httpd_conn_event(slot, HTTPD_EV_READABLE);
  EXPECT_TRUE(closed());
  EXPECT_EQ(fake.dispatches, 0);
  EXPECT_EQ(g_hold_ends, 1);
  EXPECT_EQ(gate.count(0), 0u);

  // A hold that the connection's limit overtakes all the same is answered
  // (by the engine, told first), never closed without a word; so is one
  // ended early.
  TearDown();
  fake = FakeEngine{};
  SetUp();
  httpd_engine_set(&holding);
  fake.page = "refused";
  g_hold_until = clk_now_us() + 100'000'000;
  feed("GET / HTTP/1.0\r\n\r\n");
  clk_advance_us(kHttpdIdleS * 1'000'000);
  httpd_conn_event(slot, HTTPD_EV_TICK);
  EXPECT_EQ(g_hold_ends, 2);
  EXPECT_EQ(fake.dispatches, 1);
  EXPECT_EQ(reply(), rendered("refused"));
  TearDown();
  fake = FakeEngine{};
  SetUp();
  httpd_engine_set(&holding);
  fake.page = "early";
  feed("GET / HTTP/1.0\r\n\r\n");
  httpd_conn_end_early(slot);
  EXPECT_EQ(g_hold_ends, 3);
  EXPECT_EQ(reply(), rendered("early"));
  clk_manual_enable(false);
}

// ---- the line and token readers ---------------------------------------------

TEST(HttpdReaders, NextLine) {
  struct Case {
    std::string input;
    std::vector<const char*> lines;  // null: no complete line
  };
  const Case cases[] = {
      {"a\r\nb\n\r\n", {"a", "b", "", ""}},
      {"abc", {nullptr}},
      {"x\nabc", {"x", nullptr}},
      {"\n", {"", ""}},
      {"", {""}},
      {"a\r\r\n", {"a\r"}},
      {std::string("a\0b\nc\n", 6), {"a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    httpd_io_load(c.input.data(), c.input.size());
    for (const char* want : c.lines) {
      const char* got = httpd_next_line();
      if (want == nullptr) {
        EXPECT_EQ(got, nullptr);
        break;
      }
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, want);
    }
  }
  // More than the buffer holds is cut at its size.
  const std::string big(kHttpdIoSize + 100, 'a');
  EXPECT_EQ(httpd_io_load(big.data(), big.size()), kHttpdIoSize);
  EXPECT_EQ(httpd_next_line(), nullptr);
}

TEST(HttpdReaders, NextToken) {
  struct Case {
    const char* input;
    std::vector<const char*> tokens;
  };
  const Case cases[] = {
      {"GET /index.htm HTTP/1.0", {"GET", "/index.htm", "HTTP/1.0"}},
      {" \t\f\v lead   trail \r\n", {"lead", "trail"}},
      {"", {}},
      {"   ", {}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"in side\"y z", {"in side", "y", "z"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"\"\" e", {"", "e"}},
      {"one", {"one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string text = c.input;
    char* cursor = text.data();
    for (const char* want : c.tokens) {
      const char* got = httpd_next_token(&cursor);
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, want);
    }
    EXPECT_EQ(httpd_next_token(&cursor), nullptr);
    EXPECT_EQ(httpd_next_token(&cursor), nullptr);  // stays at the end
  }
  char* none = nullptr;
  EXPECT_EQ(httpd_next_token(&none), nullptr);
}

}  // namespace
