#include "cli/ssh/ssh_auth.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "cli/shell/login_methods.h"
#include "core/log/printable.h"
#include "core/system/account.h"

namespace {

constexpr int32_t kMaxFailures = 4;  // the fifth failed request ends the connection
constexpr size_t kServerPasswordMax = 24;

// The names come from the client, and the text goes back to it to be
// shown on its terminal: no control character goes with them.
std::string bounded(const char* format, std::string_view a, std::string_view b, std::string_view c,
                    std::string_view d) {
  std::array<char, 4 * 256 + 64> text{};  // the four names whole, each cut to 255
  std::snprintf(text.data(), text.size(), format, PrintableText(a).c_str(), PrintableText(b).c_str(),
                PrintableText(c).c_str(), PrintableText(d).c_str());
  return text.data();
}

}  // namespace

int auth_password(SshAuthRecord& rec, const char* password) {
  if (password == nullptr) return 0;
  const uint8_t method = login_method_get();
  // The servers get the password cut to 23 characters.
  std::array<char, kServerPasswordMax> copy{};
  std::snprintf(copy.data(), copy.size(), "%s", password);
  // The local account's hashing runs for every name, so the time of a
  // refusal does not tell whether the name is the administrator's.
  const LoginDecision d = login_decide(method, rec.user.c_str(), password, copy.data());
  login_secret_clear(copy.data(), copy.size());
  switch (d) {
    case LoginDecision::server_accepted:
      rec.valid = 1;
      return 1;
    case LoginDecision::local_accepted:
      return rec.valid == 1 ? 1 : 0;
    case LoginDecision::refused:
    case LoginDecision::local_refused:
      break;
  }
  return 0;
}

SshAuthResult input_userauth_request(SshAuthRecord& rec, std::string_view user_in, std::string_view service,
                                     std::string_view method, const char* password) {
  SshAuthResult result;
  std::string_view user = user_in;
  std::string_view style;
  if (const size_t colon = user.find(':'); colon != std::string_view::npos) {
    style = user.substr(colon + 1);
    user = user.substr(0, colon);
  }
  ++rec.attempt;
  if (rec.attempt == 1) {
    std::array<char, kAccountTextMax + 1> admin{};
    user_get_name(admin.data(), admin.size());
    rec.valid = user == admin.data() && service == "ssh-connection" ? 1 : 0;
    rec.user.assign(user);
    rec.service.assign(service);
    rec.style.assign(style);
  } else if (user != rec.user || service != rec.service) {
    result.kind = SshAuthResult::disconnect;
    result.text = bounded("Change of username or service not allowed: (%s,%s) -> (%s,%s)", rec.user, rec.service,
                          user, service);
    return result;
  }
  int authenticated = 0;
  if (method == "password") authenticated = auth_password(rec, password) > 0 ? 1 : 0;
  if (authenticated == 1) {
    rec.success = 1;
    result.kind = SshAuthResult::success;
    return result;
  }
  if (rec.failures >= kMaxFailures) {
    result.kind = SshAuthResult::disconnect;
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), "Too many authentication failures for %.100s",
                  PrintableText(rec.user).c_str());
    result.text = text.data();
    return result;
  }
  ++rec.failures;
  return result;
}
