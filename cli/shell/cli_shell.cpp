// The shell loop, the command table, and how a line becomes commands.
#include "cli/shell/cli_shell.h"

#include <arpa/inet.h>
#include <strings.h>

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "cli/shell/shell_commands.h"
#include "cli/shell/shell_line.h"
#include "cli/shell/shell_login.h"
#include "cli/shell/shell_session.h"
#include "core/net/addr_parse.h"
#include "core/net/ping.h"
#include "platform/os/printf.h"

namespace {

int shell_cmd_help(int32_t argc, char** argv);
int shell_cmd_question(int32_t argc, char** argv);
int shell_cmd_ping(int32_t argc, char** argv);

constexpr std::array<shell_cmd, 9> kShellCommands{{
    {"bcm", shell_cmd_bcm, "", "exit shell"},
    {"help", shell_cmd_help, "", "Displays Help information"},
    {"?", shell_cmd_question, "", "Displays Help information"},
    {"logout", shell_cmd_logout, "", "Exit"},
    {"mii", shell_cmd_mii, "", "MII Storm Control Rate"},
    {"ping", shell_cmd_ping, "", "Pings a remote host"},
    {"save", shell_cmd_save, "", "Save configurations"},
    {"show", shell_cmd_show, "", "Display commands"},
    {"enable", shell_cmd_enable, "", "Enter XCLI interface"},
}};

constexpr const char* kPrompt = "COMMAND>";

int print_help() {
  for (const auto& row : kShellCommands) {
    if (row.handler == shell_cmd_bcm || row.handler == shell_cmd_mii) continue;
    con_printf("%s\t\t  %s\n\r", row.name, row.help);
  }
  return 0;
}

int shell_cmd_help(int32_t, char**) { return print_help(); }
int shell_cmd_question(int32_t, char**) { return print_help(); }

int shell_cmd_ping(int32_t argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-help") == 0) {
    con_puts("usage: ping <host>");
    return 0;
  }
  if (ip_from_string_strict(argv[1], nullptr) != 0) {
    con_puts("Invalid IP address!");
    return 0;
  }
  ping_host(ntohl(inet_addr(argv[1])), 4, kPingFlagPrint);
  return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the command that starts at p ends (its ';' or the NUL), skipping
// quoted text.
char* command_end(char* p) {
  bool quoted = false;
  for (; *p != '\0'; ++p) {
    if (quoted && *p == '\\' && p[1] != '\0') {
      ++p;
    } else if (*p == '"') {
      quoted = !quoted;
    } else if (*p == ';' && !quoted) {
      break;
    }
  }
  return p;
}

}  // namespace

void shell_split_command(char** pos, ShellCommandWords& cmd) {
  cmd = ShellCommandWords{};
  char* p = *pos;
  char* const end = command_end(p);
  *pos = *end == ';' ? end + 1 : nullptr;
  *end = '\0';
  while (p < end) {
    while (p < end && is_blank(*p)) ++p;
    if (p >= end) break;
    if (cmd.argc == kShellMaxWords) {
      con_printf("Too many arguments - stopped at: '%s'\n", p);
      // The dropped word still has to be stepped over.
    }
    char* word = p;
    char* out = p;
    bool quoted = false;
    while (p < end && (quoted || !is_blank(*p))) {
      if (*p == '"') {
        quoted = !quoted;
        ++p;
        continue;
      }
      if (quoted && *p == '\\' && p + 1 < end) ++p;
      *out++ = *p++;
    }
    if (quoted) con_puts("Unbalanced string!");
    const bool more = p < end;
    if (more) ++p;
    *out = '\0';
    if (cmd.argc < kShellMaxWords) cmd.argv[static_cast<size_t>(cmd.argc++)] = word;
    if (!more) break;
  }
}

namespace {

const shell_cmd* lookup(const char* word) {
  const size_t len = std::strlen(word);
  const shell_cmd* candidate = nullptr;
  for (const auto& row : kShellCommands) {
    if (strncasecmp(row.name, word, len) == 0) {
      candidate = &row;
      break;
    }
  }
  if (candidate == nullptr) return nullptr;
  if (len >= std::strlen(candidate->name)) return candidate;
  bool ambiguous = false;
  for (const auto& row : kShellCommands) {
    if (&row == candidate || strncasecmp(row.name, word, len) != 0) continue;
    if (!ambiguous) con_printf("Ambiguous command '%s', choices are: %s", word, candidate->name);
    con_printf(" %s", row.name);
    ambiguous = true;
  }
  if (!ambiguous) return candidate;
  con_printf("\n");
  return nullptr;
}

}  // namespace

int shell_run_line(char* line) {
  char* pos = line;
  while (pos != nullptr) {
    ShellCommandWords cmd;
    shell_split_command(&pos, cmd);
    if (cmd.argc == 0) continue;
    const shell_cmd* row = lookup(cmd.argv[0]);
    if (row == nullptr) {
      con_printf("**Error: Illegal command:\"%s\"\n", cmd.argv[0]);
      continue;
    }
    row->handler(cmd.argc, cmd.argv.data());
    if (row->handler == shell_cmd_bcm) return 1;
    if (shell_session().ended) return 0;
  }
  return 0;
}

int cli_shell_run(uint32_t skip_login) {
  ShellSession& session = shell_session();
  session = ShellSession{};
  if (skip_login != 1 && cli_console_login() == 0) return 0;
  std::array<char, kShellLineSize> line{};
  for (;;) {
    con_printf("%s ", kPrompt);
    line.fill('\0');
    if (shell_line_read(line.data(), static_cast<uint32_t>(line.size()), 0) == 0) return 0;
    char* p = line.data();
    while (is_blank(*p)) ++p;
    if (*p != '\0' && shell_run_line(p) == 1) return 0;
    if (session.ended) return 0;
    if (session.logout) {
      session.logout = false;
      return 0;
    }
  }
}
