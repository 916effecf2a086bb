// Login sessions and access control through the page engine: the session
// cookie, its renewal and expiry, the login, logout, password and
// login-method handlers, the cross-site guard and the redirect realm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "auth/radius/radius_login.h"
#include "auth/tacacs/tac_login.h"
#include "cli/shell/login_methods.h"
#include "core/config/ipaccess.h"
#include "core/config/session_timeout.h"
#include "core/log/log_core.h"
#include "core/net/login_guard.h"
#include "core/net/service_listener.h"
#include "core/proto/sys_events.h"
#include "core/system/account.h"
#include "platform/clock/clock.h"
#include "tests/support/capture_sink.h"
#include "tests/support/web_driver.h"
#include "tests/web_engine/page_items.h"
#include "web/pages/system_pages.h"
#include "web/pages/web_common.h"
#include "web/server/web_auth.h"

namespace {

// ---- a small site with the login rows -------------------------------------------

int g_cgi_calls = 0;
int count_cgi(SspHandlerCall* call, WebRequest*) {
  if (call->op == SSP_OP_CGI) ++g_cgi_calls;
  return 0;
}
// A download with its own header: counts every call that would act.
int g_download_acts = 0;
int download(SspHandlerCall* call, WebRequest*) {
  if (call->op == SSP_OP_CGI || call->op == SSP_OP_FILENAME || call->op == SSP_OP_HEADER_OUT) ++g_download_acts;
  if (call->op == SSP_OP_HEADER_OUT) {
    call->flags &= ~SSP_F_HEADER_OUT;
    call->name = "X-Download";
    call->value = "1";
    return 1;
  }
  return 0;
}

// An upload of files up to kUploadMax bytes: what its start heard, and its
// own refusal of a larger file.
constexpr uint32_t kUploadMax = 100000;
int64_t g_upload_start = -1;
int upload_rows(SspHandlerCall* call, WebRequest* req) {
  if (call->op == SSP_OP_UPLOAD_LIMIT) {
    call->length = kUploadMax;
    return 1;
  }
  if (call->op != SSP_OP_UPLOAD || call->data != nullptr || call->offset >= 0) return 0;
  g_upload_start = call->length;
  return call->length > kUploadMax ? web_error_page(call, req, "Upload", "grande", nullptr, nullptr) : 0;
}

const SspItem kFrame[] = {text_item("frameset", SSP_ITEM_LAST)};
const SspItem kLoginWin[] = {text_item("login form", SSP_ITEM_LAST)};
const SspItem kSystem[] = {text_item("system", SSP_ITEM_LAST)};
const SspItem kPassword[] = {text_item("password", SSP_ITEM_LAST)};
const SspItem kLoginAuth[] = {text_item("method="), var_item(sspvar_loginauth_tag_method, 0, 0, 0, SSP_ITEM_LAST)};
const SspItem kRedirect[] = {var_item(sspvar_system_tag_info, 9), text_item("://"),
                             var_item(sspvar_system_tag_info, 10), text_item("/"),
                             var_item(sspvar_redirect_tag_page, 0, 0, 0, SSP_ITEM_LAST)};
const SspItem kError[] = {var_item(sspvar_errormsg_tag_title),    text_item("|"),
                          var_item(sspvar_errormsg_tag_message),  text_item("|"),
                          var_item(sspvar_errormsg_tag_linktext), text_item("|"),
                          var_item(sspvar_errormsg_tag_linkaction, 0, 0, 0, SSP_ITEM_LAST)};
const SspItem kXml[] = {text_item("<root/>", SSP_ITEM_LAST)};

const SspUrl kMainUrls[] = {
    {"", nullptr, kFrame, 0x201},
    {"aging.cgi", count_cgi, kSystem, 0x4004},
    {"errormsg.htm", nullptr, kError, 0x301},
    {"leave_page.cgi", ssphandler_leave_page_cgi, kFrame, 0x4000},
    {"login.cgi", ssphandler_login_cgi, kFrame, 0x66205},
    {"login_win.htm", nullptr, kLoginWin, 0x201},
    {"loginauth.htm", nullptr, kLoginAuth, 0x81},
    {"loginauth_sta.cgi", ssphandler_loginauth_sta_cgi, kLoginAuth, 0x4080},
    {"logout.cgi", ssphandler_logout_cgi, kFrame, 0x46001},
    {"password.cgi", ssphandler_password_cgi, kPassword, 0x4080},
    {"password.htm", nullptr, kPassword, 0x81},
    {"redirect.htm", nullptr, kRedirect, 0x101},
    {"setvlan.cgi", count_cgi, kSystem, 0x4000},
    {"switch.cfg", download, kSystem, 0xa4080},
    {"system.htm", nullptr, kSystem, 0x1},
    {"up.cgi", upload_rows, kSystem, 0x108081},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kMain[] = {{"/", kMainUrls, web_auth_hook, 0x73000}, {nullptr, nullptr, nullptr, 0}};

const SspUrl kRedirectUrls[] = {
    {"", ssphandler_https_redirect, kFrame, 0x30200},
    {"l2devicedesc.xml", nullptr, kXml, 0x201},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRedirectRealm[] = {{"/", kRedirectUrls, web_redirect_hook, 0x10000}, {nullptr, nullptr, nullptr, 0}};

// ---- login servers played by the test ---------------------------------------------

int32_t g_tac_result = kTacNoServer;
int32_t g_radius_result = kRadiusNoServer;
int g_remote_calls = 0;
int32_t fake_tacacs(const char*, const char*) {
  ++g_remote_calls;
  return g_tac_result;
}
int32_t fake_radius(const char*, const char*) {
  ++g_remote_calls;
  return g_radius_result;
}
const LoginBackend kFakeServers = {tac_get_login_method, fake_tacacs, fake_radius};

std::vector<SysEvent> g_auth_failures;
void on_auth_failure(const SysEvent& e, void*) { g_auth_failures.push_back(e); }

// The Switch token of a reply's Set-Cookie line, "" when none or dropped.
std::string switch_cookie(const WebReply& r) {
  for (const std::string& h : r.headers) {
    if (h.rfind("Set-Cookie: Switch=", 0) != 0) continue;
    const std::string v = h.substr(std::strlen("Set-Cookie: Switch="));
    return v.substr(0, v.find(';'));
  }
  return "";
}
std::string set_cookie_line(const WebReply& r, const char* name) {
  const std::string prefix = std::string("Set-Cookie: ") + name + "=";
  for (const std::string& h : r.headers) {
    if (h.rfind(prefix, 0) == 0) return h;
  }
  return "";
}

class WebAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logcore_init();
    ASSERT_EQ(logcore_register(&sink_), 1);
    sink_.ops.set_mask(0xffffffffu, &sink_);
    clk_manual_enable(true);
    account_reset();
    session_set_timeout(0);
    ipaccess_set_enabled(0);
    uint8_t empty[kIpAccessListSize] = {};
    ipaccess_set_list(empty);
    tac_set_login_method(kLoginLocal);
    login_backend_set(&kFakeServers);
    g_tac_result = kTacNoServer;
    g_radius_result = kRadiusNoServer;
    g_remote_calls = 0;
    g_cgi_calls = 0;
    g_download_acts = 0;
    g_auth_failures.clear();
    ASSERT_EQ(sys_event_subscribe(sys_event_bit(SYS_EVENT_AUTH_FAILURE), on_auth_failure, nullptr), 0);
    web_auth_reset();
  }
  void TearDown() override {
    web_auth_reset();
    sys_event_reset();
    login_backend_set(nullptr);
    tac_set_login_method(kLoginLocal);
    account_reset();
    session_set_timeout(0);
    logcore_unregister(&sink_);
    clk_manual_enable(false);
  }

  static WebDriveOptions from(const std::string& peer, uint32_t tls = 0) {
    WebDriveOptions o;
    o.peer = peer;
    o.tls = tls;
    o.port = tls != 0 ? 443 : 80;
    return o;
  }
  // The switch's own address as a redirect names it: the listener's port
  // where the host moved it, unless it is the scheme's own.
  static std::string own(uint32_t tls = 0) {
    const uint16_t nominal = tls != 0 ? 443 : 80;
    const uint16_t port = service_port_number(nominal);
    return std::string(tls != 0 ? "https" : "http") + "://127.0.0.1" +
           (port == nominal ? "" : ":" + std::to_string(port));
  }

  WebReply get(const std::string& path, const std::string& cookie = "", const std::string& peer = "127.0.0.1",
               const std::string& extra = "") {
    std::string raw = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra;
    if (!cookie.empty()) raw += "Cookie: Switch=" + cookie + "\r\n";
    raw += "\r\n";
    return web_drive(kMain, raw, from(peer));
  }
  WebReply post(const std::string& path, const std::string& body, const std::string& cookie_header = "",
                const std::string& peer = "127.0.0.1", const std::string& extra = "", uint32_t tls = 0) {
    std::string raw = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra;
    if (!cookie_header.empty()) raw += "Cookie: " + cookie_header + "\r\n";
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return web_drive(kMain, raw, from(peer, tls));
  }
  WebReply login(const std::string& user, const std::string& password, const std::string& rtime = "3594000000.4",
                 const std::string& peer = "127.0.0.1", const std::string& cookies = "") {
    return post("/login.cgi", "username=" + user + "&password=" + password + "&rtime=" + rtime, cookies, peer);
  }
  // Logs in as the factory account and returns the session token.
  std::string session(const std::string& peer = "127.0.0.1", const std::string& rtime = "3594000000") {
    const WebReply r = login("admin", "", rtime, peer);
    EXPECT_EQ(r.status, "302 Found");
    return switch_cookie(r);
  }
  bool logged_in(const std::string& token, const std::string& peer = "127.0.0.1") {
    return get("/system.htm", token, peer).status == "200 OK";
  }
  bool logged(const std::string& text) const {
    for (const auto& e : sink_.events) {
      if (e.text == text) return true;
    }
    return false;
  }

  CaptureSink sink_;
};

// ---- pages without and with a session ------------------------------------------------

TEST_F(WebAuthTest, LoginPagesAreServedWithoutSessionOthersGoToTheLogin) {
  EXPECT_EQ(get("/").body, "frameset");
  EXPECT_EQ(get("/login_win.htm").body, "login form");

  const WebReply r = get("/system.htm");
  EXPECT_EQ(r.status, "302 Found");
  EXPECT_EQ(r.header("Location"), own() + "/login_nb_timeout.htm");
  EXPECT_EQ(r.body, own() + "/login_nb_timeout.htm");
  EXPECT_EQ(set_cookie_line(r, "Switch"), "");  // no cookie came, none is dropped
  EXPECT_TRUE(logged("Pagina system.htm requisicao nao autorizada; Redirecionado para o login."));

  // A cookie that is no session is dropped.
  const WebReply bad = get("/system.htm", "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(bad.status, "302 Found");
  EXPECT_EQ(set_cookie_line(bad, "Switch"),
            "Set-Cookie: Switch=INVALID; expires=Tue, 15-Jan-1980 10:10:10 GMT; HttpOnly; SameSite=Strict; path=/");
}

TEST_F(WebAuthTest, RefusedRequestReachesNoHandler) {
  const WebReply r = post("/setvlan.cgi", "vid=1&p=1111");
  EXPECT_EQ(r.status, "302 Found");
  EXPECT_EQ(g_cgi_calls, 0);
  const WebReply dl = get("/switch.cfg");
  EXPECT_EQ(dl.status, "302 Found");
  EXPECT_FALSE(dl.has_header("Content-Disposition"));
  EXPECT_FALSE(dl.has_header("X-Download"));
  EXPECT_EQ(g_download_acts, 0);
  // A session lets it through.
  const std::string token = session();
  EXPECT_EQ(post("/setvlan.cgi", "vid=1", "Switch=" + token).status, "200 OK");
  EXPECT_EQ(g_cgi_calls, 1);
  const WebReply ok = get("/switch.cfg", token);
  EXPECT_EQ(ok.header("Content-Disposition"), "attachment; filename=\"switch.cfg\"");
  EXPECT_EQ(ok.header("X-Download"), "1");
}

TEST_F(WebAuthTest, LoginGivesARandomTokenCookieThatEachRequestRenews) {
  const WebReply r = login("admin", "", "3594000000.6");
  EXPECT_EQ(r.status, "302 Found");
  EXPECT_EQ(r.header("Location"), own() + "/login_in.htm");
  const std::string token = switch_cookie(r);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(set_cookie_line(r, "Switch"), "Set-Cookie: Switch=" + token + "; HttpOnly; SameSite=Strict; path=/");
  // The browser's identity, kept ten years of its half-second clock.
  EXPECT_NE(std::find(r.headers.begin(), r.headers.end(),
                      "Set-Cookie: WSSHID=D6381680; expires=Sun, 16-Dec-2036 11:11:11 GMT; path=/login.cgi; HttpOnly; "
                      "SameSite=Strict"),
            r.headers.end());
  EXPECT_TRUE(logged("Usuario admin Usuario conectado de 127.0.0.1"));

  const WebReply page = get("/system.htm", token);
  EXPECT_EQ(page.body, "system");
  EXPECT_EQ(switch_cookie(page), token);
  // The token is read in either case, and only whole and hexadecimal.
  std::string upper = token;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const struct {
    std::string cookie;
    bool in;
  } tokens[] = {{upper, true},
                {token.substr(0, 31) + "g", false},
                {token.substr(0, 31), false},
                {token + "0", false},
                {token.substr(0, 30) + " " + token.substr(31), false}};
  for (const auto& t : tokens) EXPECT_EQ(logged_in(t.cookie), t.in) << t.cookie;

  // A second login makes a different token.
  EXPECT_NE(session("127.0.0.1", "77"), token);
  EXPECT_EQ(web_sessions_count(), 2u);
}

TEST_F(WebAuthTest, CookieOverTlsIsSecure) {
  const WebReply r = post("/login.cgi", "username=admin&password=&rtime=5", "", "127.0.0.1", "", 1);
  EXPECT_EQ(r.header("Location"), own(1) + "/login_in.htm");
  const std::string line = set_cookie_line(r, "Switch");
  EXPECT_NE(line.find("; HttpOnly; SameSite=Strict; Secure; path=/"), std::string::npos) << line;
}

TEST_F(WebAuthTest, WrongCredentialsAreRefusedAndReported) {
  const WebReply r = login("admin", "nope");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.body, "ERRO!|Usu\xe1rio ou senha incorretos!| Tentar Novamente |history.go(-1)");
  EXPECT_EQ(switch_cookie(r), "");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  EXPECT_EQ(web_sessions_count(), 0u);
  EXPECT_TRUE(logged("Nome de usuario de accesso invalido(admin) ou senha de 127.0.0.1"));
  ASSERT_EQ(g_auth_failures.size(), 1u);
  EXPECT_EQ(g_auth_failures[0].source, uint32_t{SYS_AUTH_WEB});

  // A form without the three fields makes no session and no page.
  const WebReply partial = post("/login.cgi", "username=admin&password=");
  EXPECT_EQ(partial.body, "");
  EXPECT_EQ(switch_cookie(partial), "");
  EXPECT_EQ(web_sessions_count(), 0u);
}

TEST_F(WebAuthTest, CookieIsBoundToTheClientAddress) {
  const std::string a = session("127.0.0.2", "1");
  const std::string b = session("127.0.0.3", "2");
  EXPECT_TRUE(logged_in(a, "127.0.0.2"));
  EXPECT_TRUE(logged_in(b, "127.0.0.3"));
  EXPECT_FALSE(logged_in(a, "127.0.0.4"));
  EXPECT_FALSE(logged_in(a, "127.0.0.3"));
  // The refusal does not end the session of its own address.
  EXPECT_TRUE(logged_in(a, "127.0.0.2"));
}

TEST_F(WebAuthTest, NinthLoginIsRefused) {
  for (int i = 0; i < 8; ++i) session("127.0.0.1", std::to_string(100 + i));
  const WebReply r = login("admin", "", "999");
  EXPECT_EQ(r.body, "ERRO!|N\xfamero m\xe1ximo de usu\xe1rios logados foi atingido!| Tentar Novamente |history.go(-1)");
  EXPECT_EQ(switch_cookie(r), "");
  EXPECT_TRUE(logged("Usuario conectado de 127.0.0.1 rejeitado devido ao max. de usuarios"));
  EXPECT_EQ(web_sessions_count(), 8u);
}

TEST_F(WebAuthTest, SameBrowserLoggingInAgainTakesItsSessionOver) {
  const WebReply first = login("admin", "", "1000", "127.0.0.2");
  const std::string old_token = switch_cookie(first);
  // The browser sends its identity back with the next login.
  const WebReply again = login("admin", "", "2000", "127.0.0.2", "WSSHID=3E8");
  const std::string new_token = switch_cookie(again);
  ASSERT_FALSE(new_token.empty());
  EXPECT_NE(new_token, old_token);
  EXPECT_EQ(set_cookie_line(again, "WSSHID"), "");  // it has one already
  EXPECT_TRUE(logged("Usuario 127.0.0.2 foi apropriado."));
  EXPECT_EQ(web_sessions_count(), 1u);
  EXPECT_FALSE(logged_in(old_token, "127.0.0.2"));
  EXPECT_TRUE(logged_in(new_token, "127.0.0.2"));

  // The same identity from another address takes nothing over.
  login("admin", "", "3000", "127.0.0.3", "WSSHID=3E8");
  EXPECT_EQ(web_sessions_count(), 2u);
  EXPECT_TRUE(logged_in(new_token, "127.0.0.2"));
}

TEST_F(WebAuthTest, LoginWithALiveSessionKeepsIt) {
  const std::string token = session();
  const WebReply r = login("admin", "", "4000", "127.0.0.1", "Switch=" + token);
  EXPECT_EQ(r.status, "302 Found");
  EXPECT_EQ(switch_cookie(r), "");
  EXPECT_EQ(web_sessions_count(), 1u);
  EXPECT_TRUE(logged_in(token));
}

TEST_F(WebAuthTest, IdleSessionExpiresAtTheTimeLimit) {
  session_set_timeout(300);
  const std::string token = session();
  clk_advance_us(300ull * 1000000);
  EXPECT_TRUE(logged_in(token));  // exactly the limit: still alive, and renewed
  clk_advance_us(300ull * 1000000);
  EXPECT_TRUE(logged_in(token));
  clk_advance_us(301ull * 1000000);
  EXPECT_FALSE(logged_in(token));
  EXPECT_TRUE(logged("Usuario 127.0.0.1 expirou."));
  EXPECT_EQ(web_sessions_count(), 0u);

  // No time-out: 3600 days.
  session_set_timeout(0);
  const std::string lasting = session();
  clk_advance_us(3000ull * 86400 * 1000000);
  EXPECT_TRUE(logged_in(lasting));
}

TEST_F(WebAuthTest, LeavingThePagesEndsTheSessionTenSecondsLater) {
  session_set_timeout(300);
  const std::string token = session();
  EXPECT_EQ(get("/leave_page.cgi?confirm=yes", token).status, "200 OK");
  clk_advance_us(5ull * 1000000);
  EXPECT_TRUE(logged_in(token));  // came back in time: renewed in full
  clk_advance_us(200ull * 1000000);
  EXPECT_TRUE(logged_in(token));

  get("/leave_page.cgi?confirm=yes", token);
  clk_advance_us(11ull * 1000000);
  EXPECT_FALSE(logged_in(token));

  // Anything but "yes" does not shorten; nor does a limit below 11 s.
  const std::string other = session();
  get("/leave_page.cgi?confirm=no", other);
  clk_advance_us(100ull * 1000000);
  EXPECT_TRUE(logged_in(other));
  session_set_timeout(10);
  get("/leave_page.cgi?confirm=yes", other);
  clk_advance_us(10ull * 1000000);
  EXPECT_TRUE(logged_in(other));
}

TEST_F(WebAuthTest, LogoutEndsTheSession) {
  const std::string token = session();
  const std::string other = session("127.0.0.2", "9");
  const WebReply r = get("/logout.cgi", token);
  EXPECT_EQ(r.body, "frameset");
  EXPECT_EQ(switch_cookie(r), "INVALID");
  EXPECT_TRUE(logged("Usuario desconectado de  127.0.0.1"));
  EXPECT_FALSE(logged_in(token));
  EXPECT_TRUE(logged_in(other, "127.0.0.2"));
  // Without a session logout.cgi is only a redirect to the login.
  EXPECT_EQ(get("/logout.cgi").status, "302 Found");
  EXPECT_EQ(web_sessions_count(), 1u);
}

// ---- the password ----------------------------------------------------------------------

TEST_F(WebAuthTest, PasswordChangeIsCheckedAndEndsEverySession) {
  const std::string mine = session();
  const std::string other = session("127.0.0.2", "5");
  struct Case {
    const char* body;
    const char* message;
  } refused[] = {
      {"old=x&new=abc&cfm=abc", "Senha antiga incorreta!"},
      {"old=&new=abc&cfm=abd", "Nova senha n\xe3o confere!"},
      {"old=&new=0123456789abcdef&cfm=0123456789abcdef", "A senha n\xe3o pode exceder 15 caracteres!"},
  };
  for (const Case& c : refused) {
    const WebReply r = post("/password.cgi", c.body, "Switch=" + mine);
    EXPECT_EQ(r.body, std::string("Alterar senha|") + c.message + "| Tentar Novamente |history.go(-1)") << c.body;
  }
  EXPECT_EQ(web_sessions_count(), 2u);
  EXPECT_EQ(account_check_password("admin", ""), 1);

  const WebReply ok = post("/password.cgi", "old=&new=0123456789abcde&cfm=0123456789abcde", "Switch=" + mine);
  EXPECT_EQ(ok.body, "password");
  EXPECT_EQ(switch_cookie(ok), "INVALID");
  EXPECT_TRUE(logged("Senha alterada"));
  EXPECT_EQ(account_check_password("admin", "0123456789abcde"), 1);
  EXPECT_EQ(web_sessions_count(), 0u);
  EXPECT_FALSE(logged_in(mine));
  EXPECT_FALSE(logged_in(other, "127.0.0.2"));
  EXPECT_EQ(login("admin", "").body.rfind("ERRO!", 0), 0u);
  EXPECT_EQ(login("admin", "0123456789abcde").status, "302 Found");
}

TEST_F(WebAuthTest, PasswordChangedElsewhereEndsTheSessions) {
  const std::string token = session();
  ASSERT_EQ(user_set_password("fromcli"), 1);
  EXPECT_FALSE(logged_in(token));
}

// ---- login methods and the access list ---------------------------------------------------

TEST_F(WebAuthTest, LoginMethodsDecideAsConfigured) {
  ASSERT_EQ(user_set_password("local"), 1);
  struct Case {
    uint8_t method;
    int32_t tac, radius;
    const char* password;
    bool accepted;
  } cases[] = {
      {kLoginLocal, kTacAccepted, kRadiusAccepted, "local", true},
      {kLoginLocal, kTacAccepted, kRadiusAccepted, "remote", false},
      {kLoginTacacs, kTacAccepted, 0, "remote", true},
      {kLoginTacacs, kTacNoServer, 0, "local", false},
      {kLoginTacacsThenLocal, kTacNoServer, 0, "local", true},
      {kLoginTacacsThenLocal, kTacRefused, 0, "local", false},
      {kLoginRadius, 0, kRadiusAccepted, "remote", true},
      {kLoginRadius, 0, kRadiusNoServer, "local", false},
      {kLoginRadiusThenLocal, 0, kRadiusNoServer, "local", true},
      {kLoginRadiusThenLocal, 0, kRadiusRejected, "local", false},
      {9, kTacAccepted, kRadiusAccepted, "local", true},  // unknown: local
  };
  for (const Case& c : cases) {
    web_auth_reset();
    tac_set_login_method(c.method);
    g_tac_result = c.tac;
    g_radius_result = c.radius;
    const WebReply r = login("admin", c.password);
    EXPECT_EQ(r.status == "302 Found", c.accepted) << int(c.method) << " " << c.password;
    EXPECT_EQ(web_sessions_count(), c.accepted ? 1u : 0u);
  }
}

TEST_F(WebAuthTest, AccessListRefusesOtherAddresses) {
  uint8_t list[kIpAccessListSize] = {};
  std::memcpy(list + kIpAccessSlotSize, "127.0.0.5", 9);
  ipaccess_set_list(list);
  ipaccess_set_enabled(1);
  const WebReply r = login("admin", "", "1", "127.0.0.1");
  EXPECT_EQ(r.body, "ERRO!|Endere\xe7o IP n\xe3o autorizado!| Tentar Novamente |history.go(-1)");
  EXPECT_EQ(g_auth_failures.size(), 1u);
  EXPECT_EQ(web_sessions_count(), 0u);
  EXPECT_EQ(login("admin", "", "1", "127.0.0.5").status, "302 Found");
  ipaccess_set_enabled(0);
  EXPECT_EQ(login("admin", "", "2", "127.0.0.1").status, "302 Found");
}

// Wrong passwords from one address: one authentication-failure event for
// the burst, and after three of them that address's next login waits before
// it is checked; other addresses and other pages do not wait, and a right
// password ends the address's run of failures.
TEST_F(WebAuthTest, GuessingPostsOneEventPerBurstAndHoldsItsAddress) {
  // The wait a posted form would get (its turn given back afterwards).
  const auto hold_of = [](const char* url, const char* peer, const std::string& form) {
    HttpdListener listener{};
    listener.realms = kMain;
    WebRequest* req =
        ssp_request_open(SSP_METHOD_POST, url, nullptr, web_driver_detail::switch_end("127.0.0.1", peer), &listener);
    EXPECT_NE(req, nullptr);
    ssp_request_set_length(req, static_cast<int32_t>(form.size()));
    ssp_request_header(req, nullptr, nullptr);
    ssp_request_body(req, reinterpret_cast<const uint8_t*>(form.data()), static_cast<uint32_t>(form.size()));
    ssp_request_body(req, nullptr, 0);
    const uint64_t until = web_login_hold_until(req, UINT64_MAX);
    web_login_hold_end(req);
    ssp_request_free(req);
    return until > clk_now_us() ? until - clk_now_us() : 0;
  };
  const std::string form = "username=admin&password=x&rtime=1";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hold_of("/login.cgi", "127.0.0.2", form), 0u) << i;
    EXPECT_EQ(login("admin", "nope", "1", "127.0.0.2").status, "200 OK");
  }
  EXPECT_EQ(g_auth_failures.size(), 1u);
  EXPECT_EQ(hold_of("/login.cgi", "127.0.0.2", form), 1000000u);
  // Given back: the next one waits as long, not a delay more.
  EXPECT_EQ(hold_of("/login.cgi", "127.0.0.2", form), 1000000u);
  // Only a form that login.cgi checks takes a turn.
  EXPECT_EQ(hold_of("/login.cgi", "127.0.0.2", ""), 0u);
  EXPECT_EQ(hold_of("/login.cgi", "127.0.0.2", "username=admin"), 0u);
  EXPECT_EQ(hold_of("/login_win.htm", "127.0.0.2", form), 0u);
  EXPECT_EQ(hold_of("/login.cgi", "127.0.0.3", form), 0u);
  EXPECT_EQ(login("admin", "", "2", "127.0.0.3").status, "302 Found");
  login("admin", "nope", "1", "127.0.0.2");
  EXPECT_EQ(g_auth_failures.size(), 1u);
  EXPECT_EQ(login_throttle().failures(inet_addr("127.0.0.2")), 4u);
  EXPECT_EQ(login("admin", "", "3", "127.0.0.2").status, "302 Found");
  EXPECT_EQ(login_throttle().failures(inet_addr("127.0.0.2")), 0u);
}

// A login whose turn would come only after its connection's time is up is
// answered at once with an error page and nothing is checked or counted;
// within its time it waits for its turn and is checked.
TEST_F(WebAuthTest, LoginWhoseTurnComesTooLateIsAnsweredUnchecked) {
  for (int i = 0; i < 3; ++i) login("admin", "nope", "1", "127.0.0.2");
  WebDriveOptions o = from("127.0.0.2");
  uint64_t held = 1;
  o.complete = [&held](WebRequest* req) { held = web_login_hold_until(req, clk_now_us() + 900'000); };
  const std::string right = "username=admin&password=&rtime=1";
  const std::string raw = "POST /login.cgi HTTP/1.0\r\nContent-Length: " + std::to_string(right.size()) +
                          "\r\n\r\n" + right;
  WebReply r = web_drive(kMain, raw, o);
  EXPECT_EQ(held, 0u);
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.body, "ERRO!|Muitas tentativas de acesso; tente novamente mais tarde!| Tentar Novamente |history.go(-1)");
  EXPECT_EQ(login_throttle().failures(inet_addr("127.0.0.2")), 3u);
  EXPECT_EQ(web_sessions_count(), 0u);
  o.complete = [&held](WebRequest* req) {
    held = web_login_hold_until(req, clk_now_us() + 1'100'000);
    clk_advance_us(held - clk_now_us());
  };
  r = web_drive(kMain, raw, o);
  EXPECT_NE(held, 0u);
  EXPECT_EQ(r.status, "302 Found");
  EXPECT_EQ(login_throttle().failures(inet_addr("127.0.0.2")), 0u);
}

TEST_F(WebAuthTest, LoginMethodPageChecksTheServers) {
  const std::string token = session();
  const std::string cookie = "Switch=" + token;
  EXPECT_EQ(post("/loginauth_sta.cgi", "auth_type=1", cookie).body,
            "Tacacs+|Por favor, adicione um servidor tacacs+ primeiro!||");
  EXPECT_EQ(post("/loginauth_sta.cgi", "auth_type=3", cookie).body,
            "RADIUS|Por favor, adicione um servidor Radius, primeiro!||");
  EXPECT_EQ(post("/loginauth_sta.cgi", "auth_type=7", cookie).body.rfind("ERRO!|", 0), 0u);
  EXPECT_EQ(post("/loginauth_sta.cgi", "auth_type=2x", cookie).body.rfind("ERRO!|", 0), 0u);
  uint8_t method = 0;
  tac_get_login_method(&method);
  EXPECT_EQ(method, kLoginLocal);

  EXPECT_EQ(post("/loginauth_sta.cgi", "auth_type=4", cookie).body, "method=4");
  tac_get_login_method(&method);
  EXPECT_EQ(method, kLoginRadiusThenLocal);
  EXPECT_EQ(get("/loginauth.htm", token).body, "method=4");
}

// ---- requests from other sites and the Host header -------------------------------------

TEST_F(WebAuthTest, StateChangesFromAnotherSiteAreRefused) {
  const std::string token = session();
  const std::string cookie = "Switch=" + token;
  const char* foreign[] = {
      "Origin: http://evil.example\r\n",
      "Origin: null\r\n",
      "Referer: http://evil.example/page.htm\r\n",
      "Origin: http://127.0.0.1\r\nReferer: http://127.0.0.2/x\r\n",
      "Origin: http://127.0.0.1:8080\r\n",
      "Referer: ftp://127.0.0.1/\r\n",
  };
  for (const char* h : foreign) {
    const WebReply r = post("/setvlan.cgi", "vid=2", cookie, "127.0.0.1", h);
    EXPECT_EQ(r.body.rfind("ERRO!|Requisi\xe7\xe3o recusada", 0), 0u) << h;
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  }
  EXPECT_EQ(g_cgi_calls, 0);
  // A GET of a CGI row changes state too.
  get("/setvlan.cgi?vid=2", token, "127.0.0.1", "Referer: http://evil.example/\r\n");
  EXPECT_EQ(g_cgi_calls, 0);

  const char* own[] = {
      "",
      "Origin: http://127.0.0.1\r\n",
      "Origin: HTTP://127.0.0.1:80\r\n",
      "Referer: http://127.0.0.1/vlan.htm?x=1\r\n",
  };
  for (const char* h : own) post("/setvlan.cgi", "vid=2", cookie, "127.0.0.1", h);
  EXPECT_EQ(g_cgi_calls, 4);
  // Pages that change nothing are served whatever the referrer.
  EXPECT_EQ(get("/system.htm", token, "127.0.0.1", "Referer: http://evil.example/\r\n").body, "system");
}

TEST_F(WebAuthTest, FormsThePagesPostRefuseGet) {
  const std::string token = session();
  const WebReply r = get("/aging.cgi?aging_en=1&aging_time=144", token);
  EXPECT_EQ(r.status, "405 Method Not Allowed");
  EXPECT_EQ(r.header("Allow"), "POST");
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(r.body.rfind("ERRO!|Requisi\xe7\xe3o recusada", 0), 0u) << r.body;
  EXPECT_EQ(g_cgi_calls, 0);
  EXPECT_TRUE(logged_in(token));
  // Posted, the form acts; a CGI that the pages reach by a link keeps its GET.
  EXPECT_EQ(post("/aging.cgi", "aging_en=1&aging_time=144", "Switch=" + token).status, "200 OK");
  EXPECT_EQ(g_cgi_calls, 1);
  EXPECT_EQ(get("/setvlan.cgi?vid=2", token).status, "200 OK");
  EXPECT_EQ(g_cgi_calls, 2);
  // Without a session the login comes first, as for any page.
  EXPECT_EQ(get("/aging.cgi?aging_en=1&aging_time=144").status, "302 Found");
  EXPECT_EQ(g_cgi_calls, 2);
  // A login by GET (the password in the address) opens no session.
  web_auth_reset();
  const WebReply l = get("/login.cgi?username=admin&password=&rtime=1");
  EXPECT_EQ(l.status, "405 Method Not Allowed");
  EXPECT_EQ(switch_cookie(l), "");
  EXPECT_EQ(web_sessions_count(), 0u);
}

TEST_F(WebAuthTest, LoginFromAnotherSiteIsRefused) {
  const WebReply r =
      post("/login.cgi", "username=admin&password=&rtime=1", "", "127.0.0.1", "Origin: http://evil.example\r\n");
  EXPECT_EQ(r.body.rfind("ERRO!|", 0), 0u);
  EXPECT_EQ(switch_cookie(r), "");
  EXPECT_EQ(web_sessions_count(), 0u);
}

TEST_F(WebAuthTest, HostValidityAndRedirectsToTheSwitchItself) {
  struct Case {
    const char* host;
    bool valid;
  } cases[] = {
      {"switch.lab", true},  {"10.0.0.1", true},      {"10.0.0.1:8080", true}, {"Sw-1.Lab:80", true},
      {"", false},           {"a b", false},          {"evil.com/x", false},   {"999.1.1.1", false},
      {"host:0", false},     {"host:65536", false},   {"host:", false},        {"-bad.lab", false},
      {"bad-.lab", false},   {"a..b", false},         {"x\"><script>", false}, {"h:1:2", false},
      {"[::1]:80", false},   {"01.2.3.4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(web_host_is_valid(c.host), c.valid ? 1 : 0) << c.host;

  // A redirect and the links of its page name the switch's own address,
  // whatever Host the client named, valid or not, or none.
  for (const char* host : {"Host: sw.lab:8080\r\n", "Host: evil.example\r\n", "Host: evil\"/><x\r\n", ""}) {
    SCOPED_TRACE(host);
    const WebReply r = web_drive(kMain, std::string("GET /system.htm HTTP/1.0\r\n") + host + "\r\n", from("127.0.0.1"));
    EXPECT_EQ(r.header("Location"), own() + "/login_nb_timeout.htm");
    EXPECT_EQ(r.body, own() + "/login_nb_timeout.htm");
  }
  const WebReply tls = web_drive(kMain, "GET /system.htm HTTP/1.1\r\nHost: evil.example\r\n\r\n", from("127.0.0.1", 1));
  EXPECT_EQ(tls.header("Location"), own(1) + "/login_nb_timeout.htm");
}

// ---- request bodies ----------------------------------------------------------------------

// A body larger than its request takes is refused at the headers, unread,
// before any handler acts; only a logged-in upload may take long.
TEST_F(WebAuthTest, BodiesAreCheckedAgainstWhatTheRequestTakes) {
  const std::string token = session();
  const std::string refusal =
      "ERRO!|Requisi\xe7\xe3o recusada: o conte\xfa" "do enviado excede o tamanho aceito por esta p\xe1gina!| Tentar "
      "Novamente |history.go(-1)";
  const int32_t upload_limit = kUploadMax + 2 * kSspTextSize;
  struct Case {
    const char* what;
    const char* path;
    bool with_session;
    int32_t length;
    bool refused;
    bool long_body;
  } cases[] = {
      {"login form that fills the text area", "/login.cgi", false, kSspTextSize - 1, false, false},
      {"login form one byte more", "/login.cgi", false, kSspTextSize, true, false},
      {"login form of a megabyte", "/login.cgi", false, 1000000, true, false},
      {"form with a session", "/setvlan.cgi", true, kSspTextSize, true, false},
      {"upload without a session", "/up.cgi", false, 100, false, false},
      {"large upload without a session", "/up.cgi", false, kSspTextSize, true, false},
      {"upload with a session at its limit", "/up.cgi", true, upload_limit, false, true},
      {"upload with a session past its limit", "/up.cgi", true, upload_limit + 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_cgi_calls = 0;
    g_upload_start = -1;
    WebDriveOptions o;
    o.body_admit = web_request_body_admit;
    std::string raw = std::string("POST ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (c.with_session) raw += "Cookie: Switch=" + token + "\r\n";
    raw += "Content-Length: " + std::to_string(c.length) + "\r\n\r\n";
    if (!c.refused) raw += std::string(static_cast<size_t>(c.length), 'x');
    const WebReply r = web_drive(kMain, raw, o);
    ASSERT_TRUE(r.replied);
    EXPECT_EQ(r.body_refused, c.refused);
    EXPECT_EQ(r.long_body, c.long_body);
    if (!c.refused) continue;
    EXPECT_EQ(r.status, "413 Request Entity Too Large");
    EXPECT_FALSE(r.has_header("Location"));
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_EQ(g_cgi_calls, 0);
    if (std::string(c.path) == "/up.cgi" && c.with_session) {
      // The upload's handler heard of the file's size and refused it itself.
      EXPECT_EQ(g_upload_start, upload_limit + 1);
      EXPECT_EQ(r.body, "Upload|grande||");
    } else {
      EXPECT_EQ(r.body, refusal);
      EXPECT_EQ(g_upload_start, -1);
    }
  }
  // No login was tried, and the session lives on.
  EXPECT_TRUE(g_auth_failures.empty());
  EXPECT_EQ(web_sessions_count(), 1u);
  EXPECT_TRUE(logged_in(token));
}

// ---- the redirect realm --------------------------------------------------------------------

TEST_F(WebAuthTest, PlainPortOfHttpsModeRedirects) {
  WebReply r = web_drive(kRedirectRealm, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(r.status, "302 Found");
  // The HTTPS port where the host moved it (8443 beside other programs).
  const uint16_t port = service_port_number(443);
  EXPECT_EQ(r.header("Location"), port == 443 ? std::string("https://127.0.0.1/")
                                              : "https://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_TRUE(logged("Non-HTTPS Pagina  acessado de 127.0.0.1"));
  r = web_drive(kRedirectRealm, "GET /l2devicedesc.xml HTTP/1.1\r\n\r\n");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.body, "<root/>");
  EXPECT_FALSE(web_drive(kRedirectRealm, "GET /system.htm HTTP/1.1\r\n\r\n").opened);
}

}  // namespace
