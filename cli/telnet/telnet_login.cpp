#include "cli/telnet/telnet_login.h"

#include <array>

#include "cli/shell/login_methods.h"
#include "cli/shell/shell_session.h"
#include "platform/os/printf.h"

int telnet_field_read(char* buffer, uint32_t size, uint32_t mask) {
  if (buffer == nullptr || size < 2) return 0;
  uint32_t n = 0;
  buffer[0] = '\0';
  for (;;) {
    uint8_t key = 0;
    shell_key_read(&key);
    if (key == kKeyCtrlD) return 0;
    if (key == '\r') return 1;
    if (key == 8 || key == 127) {
      if (n > 0) {
        buffer[--n] = '\0';
        con_write("\b \b", 3);
      }
      continue;
    }
    // Only printable characters: a name or password holds nothing else.
    if (key < 32 || key > 126 || n >= size - 1) continue;
    buffer[n++] = static_cast<char>(key);
    buffer[n] = '\0';
    const char echo = mask != 0 ? '*' : static_cast<char>(key);
    con_write(&echo, 1);
  }
}

int telnet_login(uint32_t peer, const LoginGrace& grace) {
  std::array<char, kTelnetFieldSize> user{};
  std::array<char, kTelnetFieldSize> password{};
  struct Wipe {
    std::array<char, kTelnetFieldSize>& p;
    ~Wipe() { login_secret_clear(p.data(), p.size()); }
  } wipe{password};

  const uint8_t method = login_method_get();
  con_printf("\nLogin: ");
  const int got_user = telnet_field_read(user.data(), kTelnetFieldSize, 0);
  con_printf("\n");
  if (got_user == 0) return 0;
  con_printf("Password: ");
  const int got_password = telnet_field_read(password.data(), kTelnetFieldSize, 1);
  con_printf("\n");
  if (got_password == 0) return 0;

  // A source that failed several times waits its turn; a turn that would
  // come after the connection's time is up, or a peer that leaves while it
  // waits, is not checked at all.
  LoginTry attempt(peer);
  if (!attempt.wait(grace)) return 0;
  const LoginDecision d = attempt.check(method, user.data(), password.data());
  if (d == LoginDecision::local_refused) con_puts("Login incorrect!");
  return login_accepted(d) ? 1 : 0;
}
