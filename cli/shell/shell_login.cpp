#include "cli/shell/shell_login.h"

#include <array>
#include <cstring>

#include "auth/tacacs/tac_login.h"
#include "cli/shell/login_methods.h"
#include "cli/shell/shell_line.h"
#include "core/system/account.h"
#include "platform/os/printf.h"

namespace {

constexpr int kPasswordTries = 3;

enum class Step { ok, ended, restart };

// The typed name and password of one login, wiped when the login is over.
struct Credentials {
  std::array<char, kShellLineSize> user{};
  std::array<char, kShellLineSize> password{};
  Credentials() = default;
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  ~Credentials() { login_secret_clear(password.data(), password.size()); }
};

// One prompt and its answer without leading tabs; false when the input ended.
bool ask(const char* prompt, std::array<char, kShellLineSize>& out, bool mask) {
  con_printf("%s ", prompt);
  if (shell_field_read(out.data(), static_cast<uint32_t>(out.size()), mask ? 1 : 0) == 0) return false;
  size_t skip = 0;
  while (out[skip] == '\t') ++skip;
  if (skip > 0) std::memmove(out.data(), out.data() + skip, std::strlen(out.data() + skip) + 1);
  return true;
}

// Whether the method read now still leads along the path that started.
bool same_path(uint8_t started, uint8_t now) {
  if (login_method_is_local(started)) return login_method_is_local(now);
  if (started == kLoginRadius || started == kLoginRadiusThenLocal)
    return now == kLoginRadius || now == kLoginRadiusThenLocal;
  return now == started;
}

// Local account: the name first, until it is the administrator's; then up to
// three passwords before the name is asked again.
Step local_login(uint8_t method, Credentials& c) {
  for (;;) {
    if (!ask("Username:", c.user, false)) return Step::ended;
    if (!same_path(method, login_method_get())) return Step::restart;
    std::array<char, kAccountTextMax + 1> admin{};
    if (user_get_name(admin.data(), static_cast<uint32_t>(admin.size())) == 0 ||
        std::strcmp(admin.data(), c.user.data()) != 0) {
      con_puts("Incorrect username!");
      continue;
    }
    for (int i = 0; i < kPasswordTries; ++i) {
      if (!ask("Password:", c.password, true)) return Step::ended;
      if (!same_path(method, login_method_get())) return Step::restart;
      if (login_accepted(login_decide(method, c.user.data(), c.password.data()))) return Step::ok;
      con_puts("Incorrect password!");
    }
  }
}

// TACACS+ or RADIUS, with the local account where the method falls back.
Step remote_login(uint8_t method, Credentials& c) {
  for (;;) {
    if (!ask("Username:", c.user, false)) return Step::ended;
    if (!ask("Password:", c.password, true)) return Step::ended;
    const uint8_t now = login_method_get();
    if (!same_path(method, now)) return Step::restart;
    if (login_accepted(login_decide(now, c.user.data(), c.password.data()))) return Step::ok;
    con_puts("Incorrect username or password!");
  }
}

}  // namespace

int cli_console_login() {
  Credentials c;
  for (;;) {
    const uint8_t method = login_method_get();
    const Step s = login_method_is_local(method) ? local_login(method, c) : remote_login(method, c);
    if (s == Step::ok) return 1;
    if (s == Step::ended) {
      con_printf("\n");
      return 0;
    }
  }
}
