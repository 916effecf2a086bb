// A request through the engine: form text, cookies, the calls to the realm
// hook and the handler, cache headers and 304, reply headers, streamed
// uploads, private blocks and the request's socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/web_driver.h"
#include "tests/web_engine/page_items.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What the hook and the handler saw, in order.
std::vector<std::string> g_log;
Pairs g_vars;

const char* op_name(uint32_t op) {
  static const char* const names[] = {"lookup", "open",    "header",     "cookie",     "cgi",  "upload",
                                      "status", "hdr_out", "set_cookie", "filename",   "close"};
  return op < 11 ? names[op] : "?";
}

void log_call(const char* who, const SspHandlerCall* c) {
  std::string s = std::string(who) + ":" + op_name(c->op);
  if (c->op == SSP_OP_HEADER || c->op == SSP_OP_COOKIE) {
    s += c->name != nullptr ? " " + std::string(c->name) + "=" + c->value : " end";
  }
  g_log.push_back(s);
}

const SspItem kPage[] = {text_item("page", SSP_ITEM_LAST)};
const SspItem kOther[] = {text_item("other", SSP_ITEM_LAST)};
const SspItem kLoopPage[] = {text_item("a"), text_item("b", SSP_ITEM_LAST)};

int h_record(SspHandlerCall* c, WebRequest*) {
  log_call("h", c);
  if (c->op == SSP_OP_CGI) {
    g_vars.clear();
    for (uint32_t i = 0; i < c->count; ++i) g_vars.emplace_back(c->vars[i].name, c->vars[i].value);
  }
  return 0;
}

int hook_record(SspHandlerCall* c, WebRequest*) {
  log_call("hook", c);
  return 0;
}

// The login-hook pattern: at the end of the headers the reply becomes
// another page and no handler acts.
int hook_divert(SspHandlerCall* c, WebRequest*) {
  log_call("hook", c);
  if (c->op == SSP_OP_HEADER && c->name == nullptr) {
    c->items = kOther;
    c->flags = (c->flags & ~(SSP_F_CGI | SSP_F_UPLOAD)) | SSP_F_REDIRECT;
    return 1;
  }
  if (c->op == SSP_OP_STATUS && (c->flags & SSP_F_REDIRECT) != 0) {
    c->name = "302 Found";
    return 1;
  }
  if (c->op == SSP_OP_HEADER_OUT && (c->flags & SSP_F_REDIRECT) != 0) {
    c->name = "Location";
    c->value = "http://127.0.0.1/login.htm";
    c->flags &= ~SSP_F_REDIRECT;
    return 1;
  }
  return 0;
}

int h_reply_headers(SspHandlerCall* c, WebRequest*) {
  switch (c->op) {
    case SSP_OP_SET_COOKIE:
      c->name = "Switch";
      c->value = "ABC";
      c->flags &= ~SSP_F_SET_COOKIE;
      return 1;
    case SSP_OP_HEADER_OUT:
      c->name = "X-One";
      c->value = "1";
      c->flags &= ~SSP_F_HEADER_OUT;
      return 1;
    case SSP_OP_FILENAME:
      c->name = "kt4780vx.cfg";
      return 1;
    case SSP_OP_STATUS:
      c->name = "200 OK";
      return 1;
    default:
      return 0;
  }
}

// Answers every call for a header and never clears its flag.
int h_stubborn(SspHandlerCall* c, WebRequest*) {
  if (c->op != SSP_OP_HEADER_OUT) return 0;
  c->name = "X-Again";
  c->value = "1";
  return 1;
}

int h_bad_header(SspHandlerCall* c, WebRequest*) {
  if (c->op == SSP_OP_HEADER_OUT) {
    c->name = "X-Bad";
    c->value = "1\r\nSet-Cookie: evil=1";
    c->flags &= ~SSP_F_HEADER_OUT;
    return 1;
  }
  if (c->op == SSP_OP_FILENAME) {
    c->name = "a\"b.cfg";
    return 1;
  }
  return 0;
}

int h_to_other(SspHandlerCall* c, WebRequest* req) {
  if (c->op != SSP_OP_CGI) return 0;
  uint32_t flags = 0;
  c->items = ssp_url_items(req, "/Other.htm", &flags);
  return 1;
}

const SspUrl kUrls[] = {
    {"", nullptr, kPage, 0x201},
    {"asset.gif", nullptr, kPage, SSP_F_PUBLIC | SSP_F_CACHE},
    {"bare.htm", nullptr, kPage, 0},
    {"multi.htm", nullptr, kLoopPage, 0},
    {"form.cgi", h_record, kPage, SSP_F_CGI},
    {"handled.htm", h_record, kPage, 0},
    {"cookies.cgi", h_record, kPage, SSP_F_COOKIES | SSP_F_HEADERS | SSP_F_OPEN_CLOSE},
    {"hidden.htm", nullptr, kPage, SSP_F_INTERNAL},
    {"other.htm", nullptr, kOther, SSP_F_INTERNAL},
    {"headers.cgi", h_reply_headers, kPage, SSP_F_SET_COOKIE | SSP_F_HEADER_OUT | SSP_F_STATUS},
    {"switch.cfg", h_reply_headers, kLoopPage, SSP_F_ATTACHMENT | SSP_F_NOCACHE},
    {"stubborn.cgi", h_stubborn, kPage, SSP_F_HEADER_OUT},
    {"bad.cfg", h_bad_header, kPage, SSP_F_HEADER_OUT | SSP_F_ATTACHMENT},
    {"switch.cgi", h_to_other, kPage, SSP_F_CGI},
    {"broken.csv", h_to_other, kLoopPage, SSP_F_CGI},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealms[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const SspRealm kHookRealms[] = {
    {"/", kUrls, hook_record, SSP_F_HEADERS | SSP_F_COOKIES | SSP_F_CGI | SSP_F_STATUS},
    {nullptr, nullptr, nullptr, 0}};
const SspRealm kDivertRealms[] = {
    {"/", kUrls, hook_divert, SSP_F_HEADERS | SSP_F_STATUS | SSP_F_HEADER_OUT},
    {nullptr, nullptr, nullptr, 0}};

class SspRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_vars.clear();
  }
};

// ---- form text ---------------------------------------------------------------

TEST_F(SspRequest, FormTextDecoding) {
  const struct {
    const char* text;
    Pairs vars;
  } cases[] = {
      {"a=1&name=ab%20c+d", {{"a", "1"}, {"name", "ab c d"}}},
      {"", {}},
      {"novalue&b=2", {}},
      {"a=1&novalue&b=2", {{"a", "1"}}},
      {"=v&e=", {{"", "v"}, {"e", ""}}},
      {"p=%41%2b%zz%4", {{"p", "A+%zz%4"}}},
      {"n%3D=%3d", {{"n=", "="}}},
      {"a=1\r\nignored&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&\r\nb=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1\r\n", {{"a", "1"}}},
      {"a=x&a=y", {{"a", "x"}, {"a", "y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    g_vars.clear();
    const std::string body = c.text;
    const WebReply post = web_drive(kRealms, "POST /form.cgi HTTP/1.0\r\nContent-Length: " +
                                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(post.replied);
    EXPECT_EQ(g_vars, c.vars);
    if (body.find('\r') == std::string::npos) {
      g_vars = {{"stale", ""}};
      web_drive(kRealms, "GET /form.cgi?" + body + " HTTP/1.0\r\n\r\n");
      EXPECT_EQ(g_vars, c.vars);
    }
  }
}

TEST_F(SspRequest, FormTextLimits) {
  // 300 pairs: the first 256 are kept.
  std::string body;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    body += 'v';
    body += n;
    body += '=';
    body += n;
    body += '&';
  }
  body.pop_back();
  web_drive(kRealms, "POST /form.cgi HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
            WebDriveOptions{.body_piece = 100});
  ASSERT_EQ(g_vars.size(), 256u);
  EXPECT_EQ(g_vars.back(), std::make_pair(std::string("v255"), std::string("255")));

  // A body longer than the text area is cut; so is a query.
  const std::string big = "k=" + std::string(6000, 'x');
  web_drive(kRealms, "POST /form.cgi HTTP/1.0\r\nContent-Length: 6002\r\n\r\n" + big,
            WebDriveOptions{.body_piece = 1000});
  ASSERT_EQ(g_vars.size(), 1u);
  EXPECT_EQ(g_vars[0].second, std::string(kSspTextSize - 1 - 2, 'x'));
  web_drive(kRealms, "GET /form.cgi?" + big + " HTTP/1.0\r\n\r\n");
  ASSERT_EQ(g_vars.size(), 1u);
  EXPECT_EQ(g_vars[0].second, std::string(kSspTextSize - 2 - 2, 'x'));

  // A POST's query is not form text.
  web_drive(kRealms, "POST /form.cgi?q=1 HTTP/1.0\r\nContent-Length: 3\r\n\r\nb=2");
  EXPECT_EQ(g_vars, (Pairs{{"b", "2"}}));
}

// ---- headers, cookies, calls ---------------------------------------------------

TEST_F(SspRequest, HeadersAndCookiesReachHookThenHandler) {
  // The cookie line's name in any case (as HTTP/2 clients write it).
  for (const std::string name : {"Cookie", "cookie", "COOKIE"}) {
    SCOPED_TRACE(name);
    g_log.clear();
    const WebReply r = web_drive(kHookRealms,
                                 "GET /cookies.cgi HTTP/1.0\r\nHost: sw\r\n" + name +
                                 ": Switch=0123;  WSSHID=ff;bad; c=3\r\n\r\n");
    EXPECT_TRUE(r.replied);
    const std::vector<std::string> want = {
        "h:open",
        "hook:header Host=sw",
        "h:header Host=sw",
        "hook:header " + name + "=Switch=0123;  WSSHID=ff;bad; c=3",
        "h:header " + name + "=Switch=0123;  WSSHID=ff;bad; c=3",
        "hook:cookie Switch=0123",
        "h:cookie Switch=0123",
        "hook:cookie WSSHID=ff",
        "h:cookie WSSHID=ff",
        "hook:header end",
        "h:header end",
        "hook:cgi",
        "hook:status",
        "h:close",
    };
    EXPECT_EQ(g_log, want);
  }
}

TEST_F(SspRequest, CookieTooLongForTheTextAreaIsNotSplit) {
  const std::string cookie = "Switch=" + std::string(4090, 'c');
  web_drive(kRealms, "GET /cookies.cgi?" + std::string(10, 'q') + " HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
  for (const std::string& s : g_log) EXPECT_EQ(s.find("h:cookie"), std::string::npos) << s;
  // Nobody asks for cookies: not split either.
  g_log.clear();
  web_drive(kHookRealms, "GET /bare.htm HTTP/1.0\r\nCookie: a=1\r\n\r\n");
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "hook:cookie a=1"), 1);
}

TEST_F(SspRequest, HookAtEndOfHeadersDivertsTheReply) {
  const WebReply r = web_drive(kDivertRealms, "POST /form.cgi HTTP/1.0\r\nContent-Length: 3\r\n\r\na=1");
  EXPECT_EQ(r.status, "302 Found");
  EXPECT_EQ(r.header("Location"), "http://127.0.0.1/login.htm");
  EXPECT_EQ(r.body, "other");
  EXPECT_TRUE(g_vars.empty());
  for (const std::string& s : g_log) EXPECT_NE(s, "h:cgi");
}

TEST_F(SspRequest, HandlerAnswersWithAnotherPage) {
  const WebReply r = web_drive(kRealms, "GET /switch.cgi HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.body, "other");
}

TEST_F(SspRequest, OpenAndCloseCallsPairEvenWithoutReply) {
  // The headers never end: the request is freed without a reply.
  const WebReply r = web_drive(kRealms, "GET /cookies.cgi HTTP/1.0\r\nHost: x\r\n");
  EXPECT_TRUE(r.opened);
  EXPECT_FALSE(r.replied);
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.front(), "h:open");
  EXPECT_EQ(g_log.back(), "h:close");
}

// ---- lookup ------------------------------------------------------------------

TEST_F(SspRequest, UrlLookup) {
  const struct {
    const char* url;
    const char* row;  // null: no match
  } cases[] = {
      {"/", ""},
      {"/ASSET.GIF", "asset.gif"},
      {"/css/deep/Asset.Gif", "asset.gif"},
      {"/img/", ""},
      {"/asset.gif/", ""},
      {"/nothing.htm", nullptr},
      {"asset.gif", nullptr},  // the realm's path is not a prefix
      {"/hidden.htm", "hidden.htm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const SspRealm* realms = kRealms;
    const SspUrl* row = ssp_url_lookup(&realms, c.url);
    if (c.row == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_STREQ(row->name, c.row);
      EXPECT_EQ(realms, kRealms);
    }
  }
  // The first realm whose path is a prefix wins; the list pointer moves to it.
  static const SspUrl a_urls[] = {{"x.htm", nullptr, kOther, 0}, {nullptr, nullptr, nullptr, 0}};
  static const SspRealm two[] = {{"/a/", a_urls, nullptr, 0}, {"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
  const SspRealm* realms = two;
  EXPECT_EQ(ssp_url_lookup(&realms, "/a/X.htm"), &a_urls[0]);
  EXPECT_EQ(realms, &two[0]);
  realms = two;
  EXPECT_EQ(ssp_url_lookup(&realms, "/b/x.htm"), nullptr);
  // A realm without the row: the next realm whose path fits is tried.
  realms = two;
  EXPECT_EQ(ssp_url_lookup(&realms, "/a/asset.gif"), &kUrls[1]);
  EXPECT_EQ(realms, &two[1]);
}

TEST_F(SspRequest, CountedTableIsHalvedInItsFoldedOrder) {
  // With A-Z read as a-z, "_" (between "Z" and "a" as bytes) comes first.
  static const SspUrl sorted[] = {{"", nullptr, kOther, 0},      {"_x.htm", nullptr, kOther, 0},
                                  {"a.htm", nullptr, kOther, 0}, {"B.htm", nullptr, kOther, 0},
                                  {"c.htm", nullptr, kOther, 0}, {nullptr, nullptr, nullptr, 0}};
  static const SspRealm counted[] = {{"/", sorted, nullptr, 0, 5}, {nullptr, nullptr, nullptr, 0}};
  const struct {
    const char* url;
    int row;  // -1: none
  } cases[] = {{"/", 0},         {"/_X.HTM", 1}, {"/A.htm", 2}, {"/b.htm", 3}, {"/B.HTM", 3}, {"/dir/C.Htm", 4},
               {"/b.htm.", -1}, {"/b.ht", -1},  {"/ab.htm", -1}, {"/d.htm", -1}, {"/^x.htm", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const SspRealm* realms = counted;
    EXPECT_EQ(ssp_url_lookup(&realms, c.url), c.row < 0 ? nullptr : &sorted[c.row]);
  }
}

TEST_F(SspRequest, InternalAndUnknownRowsAreRefused) {
  for (const char* raw : {"GET /hidden.htm HTTP/1.0\r\n\r\n", "GET /OTHER.htm HTTP/1.0\r\n\r\n",
                          "GET /nothing.htm HTTP/1.0\r\n\r\n", "HEAD / HTTP/1.0\r\n\r\n"}) {
    SCOPED_TRACE(raw);
    const WebReply r = web_drive(kRealms, raw);
    EXPECT_FALSE(r.opened);
    EXPECT_FALSE(r.replied);
  }
  // The method in small letters is still a GET.
  const WebReply r = web_drive(kRealms, "get / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.body, "page");
}

int hook_lookup(SspHandlerCall* c, WebRequest*) {
  if (c->op != SSP_OP_LOOKUP) return 0;
  if (std::string(c->value) == "/alias.htm") {
    c->url = &kUrls[2];  // bare.htm
    return 1;
  }
  return 0;
}

TEST_F(SspRequest, LookupHookReplacesTheRow) {
  static const SspUrl urls[] = {{"alias.htm", nullptr, kOther, SSP_F_INTERNAL}, {"x.htm", nullptr, kOther, 0},
                                {nullptr, nullptr, nullptr, 0}};
  static const SspRealm realms[] = {{"/", urls, hook_lookup, SSP_F_LOOKUP}, {nullptr, nullptr, nullptr, 0}};
  EXPECT_EQ(web_drive(realms, "GET /alias.htm HTTP/1.0\r\n\r\n").body, "page");
  EXPECT_EQ(web_drive(realms, "GET /x.htm HTTP/1.0\r\n\r\n").body, "other");
}

// ---- reply headers -------------------------------------------------------------

constexpr const char* kCacheHeaders[] = {"Cache-Control: max-age=2592000", "Last-Modified: Tue, 15 Jan 1980 09:00:00 GMT",
                                         "Expires: Mon, 31 Dec 2046 23:59:59 GMT"};
constexpr const char* kNoCacheHeaders[] = {"Cache-Control: no-cache", "Pragma: no-cache", "Expires: -1"};
constexpr const char* kPageType = "text/html; charset=ISO-8859-1";

// The lines every reply starts with: its type, then no sniffing and no
// framing by other sites; then the rest.
std::vector<std::string> typed(const std::string& type, std::vector<std::string> rest = {}) {
  std::vector<std::string> lines = {"Content-Type: " + type, "X-Content-Type-Options: nosniff",
                                    "X-Frame-Options: SAMEORIGIN", "Content-Security-Policy: frame-ancestors 'self'"};
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

TEST_F(SspRequest, CacheHeadersAnd304) {
  const std::vector<std::string> cache(std::begin(kCacheHeaders), std::end(kCacheHeaders));
  const std::vector<std::string> nocache(std::begin(kNoCacheHeaders), std::end(kNoCacheHeaders));
  const char* ims = "If-Modified-Since: Tue, 15 Jan 1980 09:00:00 GMT\r\n";
  const struct {
    const char* url;
    bool if_modified;
    const char* status;
    std::vector<std::string> headers;
    const char* body;
    int32_t length;
  } cases[] = {
      {"/asset.gif", false, "200 OK", typed("image/gif", cache), "page", 4},
      {"/asset.gif", true, "304 Not Modified", typed("image/gif"), "", 0},
      {"/bare.htm", false, "200 OK", typed(kPageType, cache), "page", 4},  // one text, no handler: cacheable
      {"/bare.htm", true, "304 Not Modified", typed(kPageType), "", 0},
      {"/", true, "200 OK", typed(kPageType, nocache), "page", 4},  // no-cache row
      {"/handled.htm", true, "200 OK", typed(kPageType, nocache), "page", 4},
      {"/multi.htm", true, "200 OK", typed(kPageType, nocache), "ab", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + (c.if_modified ? " if-modified" : ""));
    const WebReply r = web_drive(kRealms, std::string("GET ") + c.url + " HTTP/1.0\r\n" + (c.if_modified ? ims : "") + "\r\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers, c.headers);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.content_length, c.length);
  }
  // Field names are matched without case.
  const WebReply r = web_drive(kRealms, "GET /asset.gif HTTP/1.0\r\nif-modified-since: x\r\n\r\n");
  EXPECT_EQ(r.status, "304 Not Modified");
  const WebReply raw = web_drive(kRealms, "GET /asset.gif HTTP/1.0\r\n\r\n");
  EXPECT_EQ(raw.raw,
            "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 4\r\nContent-Type: image/gif\r\n"
            "X-Content-Type-Options: nosniff\r\nX-Frame-Options: SAMEORIGIN\r\n"
            "Content-Security-Policy: frame-ancestors 'self'\r\nCache-Control: max-age=2592000\r\nLast-Modified: Tue, 15 Jan 1980 09:00:00 GMT\r\n"
            "Expires: Mon, 31 Dec 2046 23:59:59 GMT\r\n\r\npage");
}

TEST_F(SspRequest, HandlerReplyHeaders) {
  const WebReply r = web_drive(kRealms, "GET /headers.cgi HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.headers, typed(kPageType, {"Cache-Control: no-cache", "Pragma: no-cache", "Expires: -1",
                                          "Set-Cookie: Switch=ABC; path=/", "X-One: 1"}));

  // A download: the file name from the handler; over TLS only "Expires: -1".
  const WebReply d = web_drive(kRealms, "GET /switch.cfg HTTP/1.0\r\n\r\n");
  EXPECT_EQ(d.headers, typed("text/plain; charset=ISO-8859-1",
                             {"Cache-Control: no-cache", "Pragma: no-cache", "Expires: -1",
                              "Content-Disposition: attachment; filename=\"kt4780vx.cfg\""}));
  const WebReply t = web_drive(kRealms, "GET /switch.cfg HTTP/1.0\r\n\r\n", WebDriveOptions{.tls = 1});
  EXPECT_EQ(t.headers, typed("text/plain; charset=ISO-8859-1",
                             {"Expires: -1", "Content-Disposition: attachment; filename=\"kt4780vx.cfg\""}));
  EXPECT_EQ(t.body, "ab");
}

TEST_F(SspRequest, EveryReplyNamesItsTypeFirst) {
  // By the suffix of the file asked for, in any case.
  const std::pair<const char*, const char*> types[] = {
      {"", kPageType},          {"frame.HTM", kPageType},         {"aging.cgi", kPageType},
      {"left.css", "text/css"}, {"tree.js", "text/javascript"},   {"logo.JPG", "image/jpeg"},
      {"port.gif", "image/gif"}, {"desc.xml", "text/xml"},        {"events.csv", "text/csv; charset=ISO-8859-1"},
      {"firmware.bin", "application/octet-stream"}, {"odd.xyz", "application/octet-stream"},
  };
  for (const auto& [name, type] : types) EXPECT_STREQ(ssp_content_type(name), type) << name;
  // A handler that answers with another page (an error page) answers with a
  // page, whatever the file asked for.
  EXPECT_EQ(web_drive(kRealms, "GET /broken.csv HTTP/1.0\r\n\r\n").header("Content-Type"), kPageType);
  EXPECT_EQ(web_drive(kRealms, "GET /switch.cgi HTTP/1.0\r\n\r\n").header("Content-Type"), kPageType);
  // A handler that never stops giving headers cannot crowd them out.
  const WebReply s = web_drive(kRealms, "GET /stubborn.cgi HTTP/1.0\r\n\r\n");
  EXPECT_EQ(std::vector<std::string>(s.headers.begin(), s.headers.begin() + 4), typed(kPageType));
}

TEST_F(SspRequest, UnsafeOrEndlessReplyHeadersAreBounded) {
  const WebReply s = web_drive(kRealms, "GET /stubborn.cgi HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(s.replied);
  EXPECT_LE(s.headers.size(), 32u);
  EXPECT_EQ(s.body, "page");
  // A line break in a value never starts a header of its own; a quote in a
  // file name falls back to the row's name.
  const WebReply b = web_drive(kRealms, "GET /bad.cfg HTTP/1.0\r\n\r\n");
  EXPECT_FALSE(b.has_header("X-Bad"));
  EXPECT_FALSE(b.has_header("Set-Cookie"));
  EXPECT_EQ(b.header("Content-Disposition"), "attachment; filename=\"bad.cfg\"");
}

// ---- uploads -------------------------------------------------------------------

struct UploadSeen {
  int64_t start = -2;  // expected size at the start call (-2: no start)
  std::string data;
  bool contiguous = true;
  int64_t end = -2;    // offset at the end call (-2: no end)
  int calls_after_end = 0;
};
UploadSeen g_up;
bool g_stop_at_start = false;

int h_upload(SspHandlerCall* c, WebRequest*) {
  if (c->op != SSP_OP_UPLOAD) return 0;
  if (g_up.end != -2) ++g_up.calls_after_end;
  if (c->data == nullptr && c->offset == -1) {
    g_up.start = c->length;
    if (g_stop_at_start) {
      c->flags &= ~SSP_F_UPLOAD;
      return 1;
    }
  } else if (c->data == nullptr) {
    g_up.end = c->offset;
  } else {
    if (c->offset != static_cast<int64_t>(g_up.data.size())) g_up.contiguous = false;
    g_up.data.append(reinterpret_cast<const char*>(c->data), c->length);
  }
  return 0;
}

const SspUrl kUploadUrls[] = {{"up.cgi", h_upload, kPage, 0x108081}, {nullptr, nullptr, nullptr, 0}};
const SspRealm kUploadRealms[] = {{"/", kUploadUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

std::string multipart(const std::string& file, std::string part_header = "") {
  const std::string boundary = "----WebKitFormBoundaryX3a";
  if (part_header.empty()) {
    part_header = "Content-Disposition: form-data; name=\"firmware\"; filename=\"f.bin\"\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n";
  }
  return "--" + boundary + "\r\n" + part_header + file + "\r\n--" + boundary + "--\r\n";
}

WebReply post_upload(const std::string& body, uint32_t piece, int64_t length = -1) {
  g_up = UploadSeen{};
  const std::string cl = std::to_string(length >= 0 ? length : static_cast<int64_t>(body.size()));
  return web_drive(kUploadRealms,
                   "POST /up.cgi HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=----WebKitFormBoundaryX3a\r\n"
                   "Content-Length: " + cl + "\r\n\r\n" + body,
                   WebDriveOptions{.body_piece = piece});
}

TEST_F(SspRequest, UploadStreamsTheFileWithoutTrailer) {
  std::string file;
  for (int i = 0; i < 10000; ++i) file += static_cast<char>(i * 7);
  file += "\r\n--";  // bytes that look like the trailer's start belong to the file
  const std::string body = multipart(file);
  // Pieces that cut the part header, the file and the trailer anywhere.
  for (uint32_t piece : {1u, 3u, 7u, 100u, 1400u, 4096u, 65536u}) {
    SCOPED_TRACE(piece);
    g_stop_at_start = false;
    const WebReply r = post_upload(body, piece);
    EXPECT_TRUE(r.replied);
    EXPECT_EQ(g_up.start, static_cast<int64_t>(file.size()));
    EXPECT_TRUE(g_up.data == file);
    EXPECT_TRUE(g_up.contiguous);
    EXPECT_EQ(g_up.end, static_cast<int64_t>(file.size()));
    EXPECT_EQ(g_up.calls_after_end, 0);
    EXPECT_EQ(r.body, "page");
  }
}

TEST_F(SspRequest, UploadEdgeCases) {
  g_stop_at_start = false;
  // Content-Length smaller than part header and trailer: nothing to deliver.
  const std::string small = multipart("abc");
  post_upload(small, 4096, static_cast<int64_t>(small.find("\r\n\r\n") + 4 + 5));
  EXPECT_EQ(g_up.start, 0);
  EXPECT_TRUE(g_up.data.empty());
  EXPECT_EQ(g_up.end, 0);

  // An empty file.
  post_upload(multipart(""), 5);
  EXPECT_EQ(g_up.start, 0);
  EXPECT_EQ(g_up.end, 0);

  // A part header that never ends counts as an empty file.
  post_upload("--b\r\nContent-Disposition: form-data\r\n" + std::string(6000, 'h'), 512);
  EXPECT_EQ(g_up.start, 0);
  EXPECT_TRUE(g_up.data.empty());
  EXPECT_EQ(g_up.end, 0);
  post_upload("--b\r\nno blank line", 4096);
  EXPECT_EQ(g_up.start, 0);
  EXPECT_EQ(g_up.end, 0);
  EXPECT_EQ(g_up.calls_after_end, 0);

  // The handler stops the upload at the start: nothing more, no end call.
  g_stop_at_start = true;
  post_upload(multipart(std::string(5000, 'f')), 1000);
  g_stop_at_start = false;
  EXPECT_EQ(g_up.start, 5000);
  EXPECT_TRUE(g_up.data.empty());
  EXPECT_EQ(g_up.end, -2);

  // A handler that does not ask for the upload gets the body as form text.
  g_vars.clear();
  web_drive(kRealms, "POST /form.cgi HTTP/1.0\r\nContent-Length: 5\r\n\r\nx=abc");
  EXPECT_EQ(g_vars, (Pairs{{"x", "abc"}}));
}

// What a request's body may hold: the form text area, or an upload's file
// as its handler names it; a refused body reaches no handler but the
// upload's start, and the reply has the refusal's status and page.
int h_limited(SspHandlerCall* c, WebRequest* req) {
  if (c->op == SSP_OP_UPLOAD_LIMIT) {
    c->length = 20000;
    return 1;
  }
  return h_upload(c, req);
}
const SspItem kRefusal[] = {text_item("refused", SSP_ITEM_LAST)};
const SspUrl kLimitUrls[] = {{"form.cgi", h_record, kPage, SSP_F_CGI | SSP_F_STATUS},
                             {"lim.cgi", h_limited, kPage, 0x108081},
                             {"up.cgi", h_upload, kPage, 0x108081},
                             {nullptr, nullptr, nullptr, 0}};
const SspRealm kLimitUrlsRealms[] = {{"/", kLimitUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

TEST_F(SspRequest, BodyLimitAndRefusal) {
  HttpdListener listener{"T", 80, 0, kLimitUrlsRealms, -1};
  struct Case {
    const char* url;
    int32_t limit;
    bool upload;
  } cases[] = {
      {"/form.cgi", static_cast<int32_t>(kSspTextSize - 1), false},
      {"/lim.cgi", static_cast<int32_t>(20000 + 2 * kSspTextSize), true},
      {"/up.cgi", static_cast<int32_t>(kSspTextSize - 1), true},  // names no limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    g_up = UploadSeen{};
    g_log.clear();
    WebRequest* req = ssp_request_open(SSP_METHOD_POST, c.url, nullptr, -1, &listener);
    ASSERT_NE(req, nullptr);
    ssp_request_set_length(req, 50000);
    ssp_request_header(req, nullptr, nullptr);
    bool upload = !c.upload;
    EXPECT_EQ(ssp_request_body_limit(req, &upload), c.limit);
    EXPECT_EQ(upload, c.upload);
    ssp_request_refuse_body(req, 50000, "413 Request Entity Too Large", kRefusal);
    int32_t length = -1;
    EXPECT_STREQ(ssp_request_dispatch(req, &length), "413 Request Entity Too Large");
    EXPECT_EQ(length, 7);  // the refusal is one text: its length goes out
    EXPECT_TRUE(g_log.empty()) << g_log.front();  // no form handed over, no status asked
    EXPECT_EQ(g_up.start, c.upload ? 50000 : -2);
    EXPECT_EQ(g_up.end, c.upload ? 0 : -2);
    char body[100];
    const uint32_t n = ssp_reply_fill(req, body, sizeof body);
    EXPECT_EQ(std::string(body, n), "refused");
    ssp_request_free(req);
  }
}

TEST_F(SspRequest, NegativeLengthChangesNothing) {
  HttpdListener listener{"T", 80, 0, kUploadRealms, -1};
  WebRequest* req = ssp_request_open(SSP_METHOD_POST, "/up.cgi", nullptr, -1, &listener);
  ASSERT_NE(req, nullptr);
  ssp_request_set_length(req, -100);
  EXPECT_EQ(req->content_length, 0);
  g_up = UploadSeen{};
  const std::string body = multipart("data");
  ssp_request_body(req, reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
  ssp_request_body(req, nullptr, 0);
  EXPECT_EQ(g_up.start, 0);
  EXPECT_TRUE(g_up.data.empty());
  ssp_request_free(req);
  // The driver, like the server, closes on a negative length.
  EXPECT_FALSE(web_drive(kUploadRealms, "POST /up.cgi HTTP/1.0\r\nContent-Length: -5\r\n\r\n").replied);
}

// ---- private blocks and the socket ----------------------------------------------

int owner_a(SspHandlerCall*, WebRequest*) { return 0; }

TEST_F(SspRequest, PrivateBlocks) {
  WebRequest* req = new WebRequest;
  const uintptr_t k1 = ssp_key(owner_a);
  const uintptr_t k2 = ssp_key(owner_a, 1);
  EXPECT_EQ(ssp_private_get(req, k1), nullptr);
  EXPECT_EQ(ssp_private_size(req, k1), 0u);
  auto* a = static_cast<uint32_t*>(ssp_private_alloc(req, k1, 8));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
  a[0] = 11;
  a[1] = 12;
  auto* b = static_cast<char*>(ssp_private_alloc(req, k2, 3));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ssp_private_get(req, k1), a);
  EXPECT_EQ(ssp_private_size(req, k2), 3u);
  // Large enough: the same block, data kept.
  EXPECT_EQ(ssp_private_alloc(req, k1, 4), a);
  EXPECT_EQ(a[1], 12u);
  // Larger: a new block of that size.
  void* big = ssp_private_alloc(req, k1, 4096);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(ssp_private_size(req, k1), 4096u);
  EXPECT_EQ(ssp_private_get(req, k1), big);
  ssp_private_free(req, k1);
  EXPECT_EQ(ssp_private_get(req, k1), nullptr);
  EXPECT_EQ(ssp_private_get(req, k2), b);
  ssp_private_free(req, k1);  // already gone
  // The rest goes with the request (the leak checker watches).
  req->url = &kUrls[0];
  ssp_request_free(req);
}

int g_peer_port = 0;
std::string g_peer;
uint32_t g_tls = 9;
int h_socket(SspHandlerCall* c, WebRequest* req) {
  if (c->op != SSP_OP_CGI) return 0;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int fd = ssp_request_socket(req, &g_tls);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    char text[INET_ADDRSTRLEN];
    g_peer = inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    g_peer_port = ntohs(a.sin_port);
  }
  return 0;
}

TEST_F(SspRequest, RequestSocketShowsThePeer) {
  static const SspUrl urls[] = {{"s.cgi", h_socket, kPage, SSP_F_CGI}, {nullptr, nullptr, nullptr, 0}};
  static const SspRealm realms[] = {{"/", urls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
  web_drive(realms, "GET /s.cgi HTTP/1.0\r\n\r\n", WebDriveOptions{.peer = "127.0.0.2", .tls = 1});
  EXPECT_EQ(g_peer, "127.0.0.2");
  EXPECT_NE(g_peer_port, 0);
  EXPECT_EQ(g_tls, 1u);
  web_drive(realms, "GET /s.cgi HTTP/1.0\r\n\r\n", WebDriveOptions{.peer = "127.0.0.7"});
  EXPECT_EQ(g_peer, "127.0.0.7");
  EXPECT_EQ(g_tls, 0u);
}

}  // namespace
