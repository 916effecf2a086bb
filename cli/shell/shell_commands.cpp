#include "cli/shell/shell_commands.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/shell/cli_shell.h"
#include "cli/shell/shell_login.h"
#include "cli/shell/shell_session.h"
#include "cli/shell/shell_show.h"
#include "cli/xcli/xcmd.h"
#include "core/config/config_writer.h"
#include "core/config/serialize.h"
#include "platform/kit/bcm_rate.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/os/printf.h"

namespace {

constexpr ConfigGroupMask kAllGroups = 0xFFFFFFFFu;

bool starts_with(const char* word, const char* keyword) {
  return word != nullptr && std::strncmp(word, keyword, std::strlen(keyword)) == 0;
}

bool is(const char* word, const char* keyword) { return word != nullptr && std::strcmp(word, keyword) == 0; }

void mii_usage() {
  con_puts("usage: mii storm set <storm_control_value> ...... Configure MII Storm Control Rate, 0 means No Limit ");
  con_puts("       mii storm get ............................ Dispaly MII Storm Control Rate, 0 means No Limit ");
}

void mii_unfinished() {
  con_puts("Unfinished command! ");
  mii_usage();
}

// A whole number in C notation (decimal, 0x hexadecimal, leading-0 octal)
// that fits 32 bits; anything else is refused rather than read as 0, which
// would mean every group.
bool parse_mask(const char* text, ConfigGroupMask* out) {
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<ConfigGroupMask>(v);
  return true;
}

int save_factory() {
  con_puts("Please copy the following array as factory defaults.\n");
  const int32_t size = config_size_group(kAllGroups);
  if (size < 0) return 0;
  const uint32_t total = static_cast<uint32_t>(size) + 4;
  con_printf("/* Total data size: 0x%X (%u) bytes */\n0x%02X, 0x%02X, 0x%02X, 0x%02X,", total, total, total & 0xFF,
             (total >> 8) & 0xFF, (total >> 16) & 0xFF, total >> 24);
  return config_dump_group(kAllGroups);
}

}  // namespace

// On the serial console the shell goes on into the kit's diagnostic shell; in
// a connection the shell returns and the session closes the connection, which
// is all this command does there.
int shell_cmd_bcm(int32_t, char**) { return 0; }

int shell_cmd_logout(int32_t, char**) {
  ShellSession& s = shell_session();
  if (shell_console_is_socket()) {
    s.logout = true;
  } else if (cli_console_login() == 0) {
    s.ended = true;
  }
  return 0;
}

int shell_cmd_mii(int32_t argc, char** argv) {
  if (argc < 2) {
    mii_usage();
    return 0;
  }
  const char* action = argv[1];
  int32_t value_at = 2;
  if (is(argv[1], "storm")) {
    if (argc < 3) {
      mii_unfinished();
      return 0;
    }
    action = argv[2];
    value_at = 3;
  }
  const bcmx_lport_t cpu = bcmx_lport_local_cpu_get(0);
  if (is(action, "get")) {
    int rate = 0;
    int flags = 0;
    bcmx_rate_bcast_get(&rate, &flags, cpu);
    con_printf("MII Storm Control Rate = %d kbps\n", rate);
  } else if (is(action, "set")) {
    if (argc <= value_at) {
      mii_unfinished();
      return 0;
    }
    long v = std::strtol(argv[value_at], nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    const int rate = static_cast<int>(v);
    bcmx_rate_bcast_set(rate, 4, cpu);
    bcmx_rate_mcast_set(rate, 6, cpu);
    bcmx_rate_dlfbc_set(rate, 7, cpu);
  }
  return 0;
}

int shell_cmd_save(int32_t argc, char** argv) {
  // Never in the middle of a restore: that would store a half-loaded text.
  ConfigWriterPass pass;
  if (!xcmd_writer_admitted(pass)) return 0;
  int ok = 0;
  if (argc >= 2 && is(argv[1], "all")) {
    ok = config_save_all_request();
  } else if (argc >= 2 && is(argv[1], "factory")) {
    ok = save_factory();
  } else if (argc == 3 && is(argv[1], "name")) {
    ok = config_save_item(argv[2]);
  } else if (argc == 3 && is(argv[1], "group")) {
    ConfigGroupMask mask = 0;
    if (!parse_mask(argv[2], &mask)) {
      shell_save_usage("save");
      return 0;
    }
    ok = config_save_group(mask);
  } else {
    shell_save_usage("save");
    return 0;
  }
  con_printf("result=%s\n", ok != 0 ? "OK" : "FAIL");
  return 0;
}

int shell_cmd_show(int32_t argc, char** argv) {
  const int32_t n = argc - 1;
  if (n <= 0) {
    shell_show_usage();
  } else if (n == 1) {
    if (starts_with(argv[1], "port")) {
      shell_show_port_all();
    } else if (starts_with(argv[1], "network")) {
      shell_show_network();
    } else if (starts_with(argv[1], "system")) {
      shell_show_system();
    } else {
      shell_show_usage();
    }
  } else if (shell_is_port_word(argv[2])) {
    shell_show_port(argv[2]);
  } else if (n == 2 && starts_with(argv[2], "statistics")) {
    shell_show_port_stats_all();
  } else if (n == 3 && starts_with(argv[2], "statistics") && shell_is_port_word(argv[3])) {
    shell_port_stats(argv[3]);
  } else {
    shell_show_usage();
  }
  return 0;
}

int shell_cmd_enable(int32_t, char**) {
  // Ctrl-D at its own login goes back to "COMMAND>"; a connection that is
  // gone reads Ctrl-D there as well and ends the session then.
  if (cli_console_login() == 0) return 0;
  const uint32_t r = xcli_session_run("Switch# ");
  if (r != 0 && r != 3) con_printf("return: ERROR %d!\n", static_cast<int>(r));
  return 0;
}
