// The login side of a request from anyone: the Host, Origin, Referer and
// Cookie headers and the login form, through the main realm's hook and the
// login and password handlers. Nothing may crash, a Location header names
// only a valid host, and no session appears without the right password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/system/account.h"
#include "tests/support/web_driver.h"
#include "web/pages/system_pages.h"
#include "web/pages/web_common.h"
#include "web/server/web_auth.h"

namespace {

constexpr SspItem text_page(const char* s) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | SSP_ITEM_LAST), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
const SspItem kPage[] = {text_page("page")};
const SspItem kRedirect[] = {
    {SSP_ITEM_VAR, 0, 10, 0, 0, SspItemTarget{.var = sspvar_system_tag_info}},
    {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 0, 0, 0, SspItemTarget{.var = sspvar_redirect_tag_page}},
};
const SspItem kError[] = {
    {SSP_ITEM_VAR, 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_title}},
    {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_message}},
};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"login.cgi", ssphandler_login_cgi, kPage, 0x66201},
    {"logout.cgi", ssphandler_logout_cgi, kPage, 0x46001},
    {"password.cgi", ssphandler_password_cgi, kPage, 0x4080},
    {"redirect.htm", nullptr, kRedirect, 0x101},
    {"system.htm", nullptr, kPage, 0x1},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, web_auth_hook, 0x73000}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/login.cgi", "/logout.cgi", "/password.cgi", "/system.htm"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    // An empty password keeps each login check quick; the name is one the
    // fuzzer cannot reach through the constant-time comparison.
    account_reset();
    user_set_name("fz7f3a9c21e0");
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  // Fields: host, origin, referer, cookie, body, split at newlines.
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string field[5];
  for (std::string& f : field) {
    const size_t nl = in.find('\n');
    f = std::string(in.substr(0, nl));
    if (!f.empty() && f.back() == '\r') f.pop_back();
    in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
  }
  std::string raw = std::string("POST ") + kPaths[data[0] % 4] + " HTTP/1.1\r\n";
  if (data[0] & 4) raw += "Host: " + field[0] + "\r\n";
  if (data[0] & 8) raw += "Origin: " + field[1] + "\r\n";
  if (data[0] & 16) raw += "Referer: " + field[2] + "\r\n";
  if (data[0] & 32) raw += "Cookie: " + field[3] + "\r\n";
  // The top bit announces more than the body holds: refused at the headers.
  const size_t announced = field[4].size() + ((data[0] & 128) != 0 ? kSspTextSize : 0);
  raw += "Content-Length: " + std::to_string(announced) + "\r\n\r\n" + field[4];
  WebDriveOptions opt;
  opt.tls = (data[0] >> 6) & 1u;
  opt.body_admit = web_request_body_admit;
  const WebReply r = web_drive(kRealm, raw, opt);
  const std::string location = r.header("Location");
  if (!location.empty()) {
    const size_t start = location.find("://");
    if (start == std::string::npos) std::abort();
    const std::string host = location.substr(start + 3, location.find('/', start + 3) - start - 3);
    if (web_host_is_valid(host.c_str()) != 1) std::abort();
  }
  // Only the account's name opens a session, and it is not to be guessed.
  if (web_sessions_count() != 0) std::abort();
  web_auth_reset();
  return 0;
}
