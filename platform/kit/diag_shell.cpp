// The kit's diagnostic shell.
#include "platform/kit/diag_shell.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/bcm_types.h"
#include "platform/kit/diag_tables.h"
#include "platform/os/os.h"

// Without the system's definition linked in, the shell starts at its own
// prompt.
int sh_product_cli_hook() __attribute__((weak));

namespace {

constexpr size_t kMaxLine = 255;
constexpr size_t kMaxArgs = 32;
constexpr size_t kMaxVarName = 31;
constexpr size_t kMaxVarValue = 255;
constexpr size_t kMaxCommands = 64;

struct ShCommand {
  std::string name;   // as shown in help; upper-case leading letters may
                      // be typed alone ("SHell": "sh")
  std::string usage;
  sh_cmd_fn fn = nullptr;
};

struct Shell {
  std::mutex mu;
  bool initialised = false;
  std::vector<ShCommand> commands;
  std::map<std::string, std::string> vars;
  int unit = 0;  // unit of the running sh_process
};

Shell& shell() {
  static Shell* s = new Shell;
  return *s;
}

void out_text(std::string_view text) { os_console_write(text.data(), text.size()); }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A typed word matches a command name when it equals it, or when the name
// starts with at least two capitals and the word is a prefix at least that
// long ("sh" for "SHell").
bool name_matches(std::string_view typed, std::string_view name) {
  if (iequal(typed, name)) return true;
  size_t caps = 0;
  while (caps < name.size() && std::isupper(static_cast<unsigned char>(name[caps]))) ++caps;
  if (caps < 2 || caps == name.size() || typed.size() < caps || typed.size() > name.size()) {
    return false;
  }
  return iequal(typed, name.substr(0, typed.size()));
}

bool var_name_valid(std::string_view name) {
  if (name.empty() || name.size() > kMaxVarName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// Result of "exit" and "quit" (no command returns it): leave sh_process.
constexpr int kShExit = 0x7fff0001;

int cmd_help(int argc, char** argv);

int cmd_exit(int /*argc*/, char** /*argv*/) { return kShExit; }

int cmd_shell(int argc, char** /*argv*/) {
  if (argc > 1) return SH_CMD_USAGE;
  if (sh_product_cli_hook != nullptr) sh_product_cli_hook();
  return SH_CMD_OK;
}

int cmd_ps(int argc, char** /*argv*/) {
  if (argc != 1) return SH_CMD_USAGE;
  os_console_printf("%-4s %s\n", "PRI", "NAME");
  os_thread_foreach([](const OsThread* t, void*) {
    os_console_printf("%-4d %s\n", os_thread_priority(t), os_thread_name(t));
  }, nullptr);
  return SH_CMD_OK;
}

int show_table(int argc, DiagTable table) {
  if (argc != 1) return SH_CMD_USAGE;
  std::vector<std::string> lines;
  const int rv = diag_table_lines(table, shell().unit, lines);
  for (const std::string& l : lines) {
    out_text(l);
    out_text("\n");
  }
  if (rv != 0) os_console_printf("Error: cannot read the table\n");
  return rv == 0 ? SH_CMD_OK : SH_CMD_FAIL;
}

int cmd_ports(int argc, char** /*argv*/) { return show_table(argc, DiagTable::kPorts); }
int cmd_l2(int argc, char** /*argv*/) { return show_table(argc, DiagTable::kL2); }
int cmd_vlan(int argc, char** /*argv*/) { return show_table(argc, DiagTable::kVlan); }
int cmd_stg(int argc, char** /*argv*/) { return show_table(argc, DiagTable::kStg); }
int cmd_trunk(int argc, char** /*argv*/) { return show_table(argc, DiagTable::kTrunk); }

int cmd_counters(int argc, char** argv) {
  if (argc != 2) return SH_CMD_USAGE;
  int port = -1;
  const std::string_view text = argv[1];
  if (!text.empty() && text.size() <= 2 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    port = std::atoi(argv[1]);
  }
  if (port < 0 || port >= BCM_UNIT_PORTS) {
    os_console_printf("counters: no such port: %s\n", argv[1]);
    return SH_CMD_FAIL;
  }
  std::vector<std::string> lines;
  const int rv = diag_counter_lines(shell().unit, port, lines);
  for (const std::string& l : lines) {
    out_text(l);
    out_text("\n");
  }
  if (rv != 0) os_console_printf("counters: cannot read port %d\n", port);
  return rv == 0 ? SH_CMD_OK : SH_CMD_FAIL;
}

int cmd_printenv(int argc, char** /*argv*/) {
  if (argc != 1) return SH_CMD_USAGE;
  std::map<std::string, std::string> vars;
  {
    Shell& s = shell();
    std::lock_guard<std::mutex> lk(s.mu);
    vars = s.vars;
  }
  for (const auto& [name, value] : vars) os_console_printf("%s=%s\n", name.c_str(), value.c_str());
  return SH_CMD_OK;
}

int cmd_setenv(int argc, char** argv) {
  if (argc != 2 && argc != 3) return SH_CMD_USAGE;
  if (sh_var_set(argv[1], argc == 3 ? argv[2] : nullptr) != BCM_E_NONE) {
    os_console_printf("setenv: bad variable name or value\n");
    return SH_CMD_FAIL;
  }
  return SH_CMD_OK;
}

void add_builtin(Shell& s, const char* name, const char* usage, sh_cmd_fn fn) {
  s.commands.push_back(ShCommand{name, usage, fn});
}

// Looks a command up; returns false when none matches.
bool find_command(std::string_view typed, ShCommand& found) {
  Shell& s = shell();
  std::lock_guard<std::mutex> lk(s.mu);
  for (const ShCommand& c : s.commands) {
    if (name_matches(typed, c.name)) {
      found = c;
      return true;
    }
  }
  return false;
}

int cmd_help(int /*argc*/, char** /*argv*/) {
  std::vector<ShCommand> cmds;
  {
    Shell& s = shell();
    std::lock_guard<std::mutex> lk(s.mu);
    cmds = s.commands;
  }
  for (const ShCommand& c : cmds) os_console_printf("%-10s %s\n", c.name.c_str(), c.usage.c_str());
  return SH_CMD_OK;
}

// Splits a line into words; double quotes group words with blanks.
bool split_line(std::string_view line, std::vector<std::string>& words) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i])))) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        word.push_back(line[i]);
      }
      ++i;
    }
    if (quoted) return false;
    if (words.size() == kMaxArgs) return false;
    words.push_back(std::move(word));
  }
  return true;
}

int run_line(std::string_view line) {
  std::vector<std::string> words;
  if (!split_line(line, words)) {
    os_console_printf("Error: unbalanced quotes or too many arguments\n");
    return SH_CMD_FAIL;
  }
  if (words.empty()) return SH_CMD_OK;
  ShCommand cmd;
  if (!find_command(words[0], cmd)) {
    os_console_printf("Unknown command: %s\n", words[0].c_str());
    return SH_CMD_FAIL;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int rv = cmd.fn(static_cast<int>(words.size()), argv.data());
  if (rv == SH_CMD_USAGE) os_console_printf("Usage: %s\n", cmd.usage.c_str());
  return rv;
}

// Reads one line from the console with simple editing. last_cr carries a
// CR that ended the previous line, so that its LF is not an empty line.
void read_line(std::string& line, bool echo, bool& last_cr) {
  line.clear();
  enum class Esc { kNone, kStart, kCsi } esc = Esc::kNone;
  for (;;) {
    unsigned char c = 0;
    if (os_console_read(&c, 1, kOsForever) != 1) continue;
    // Swallow terminal escape sequences (arrow keys and the like).
    if (esc == Esc::kStart) {
      esc = c == '[' ? Esc::kCsi : Esc::kNone;
      continue;
    }
    if (esc == Esc::kCsi) {
      if (c >= 0x40 && c <= 0x7e) esc = Esc::kNone;
      continue;
    }
    const bool after_cr = last_cr;
    last_cr = false;
    switch (c) {
      case '\r':
        last_cr = true;
        if (echo) out_text("\n");
        return;
      case '\n':
        if (after_cr) continue;  // the second half of CR LF
        if (echo) out_text("\n");
        return;
      case 0x08:
      case 0x7f:
        if (!line.empty()) {
          line.pop_back();
          if (echo) out_text("\b \b");
        }
        continue;
      case 0x15:  // Ctrl-U
        if (echo) {
          for (size_t i = 0; i < line.size(); ++i) out_text("\b \b");
        }
        line.clear();
        continue;
      case 0x1b:
        esc = Esc::kStart;
        continue;
      default:
        break;
    }
    if (c < 0x20) continue;
    if (line.size() >= kMaxLine) {
      if (echo) out_text("\a");
      continue;
    }
    line.push_back(static_cast<char>(c));
    if (echo) os_console_write(&c, 1);
  }
}

}  // namespace

int diag_init() {
  Shell& s = shell();
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.initialised) return BCM_E_NONE;
  s.initialised = true;
  add_builtin(s, "help", "help - list the commands", cmd_help);
  add_builtin(s, "?", "? - list the commands", cmd_help);
  add_builtin(s, "exit", "exit - leave the shell", cmd_exit);
  add_builtin(s, "quit", "quit - leave the shell", cmd_exit);
  add_builtin(s, "SHell", "SHell - run the system's console session", cmd_shell);
  add_builtin(s, "ps", "ps - list the threads", cmd_ps);
  add_builtin(s, "ports", "ports - port status", cmd_ports);
  add_builtin(s, "l2", "l2 - the L2 address table", cmd_l2);
  add_builtin(s, "vlan", "vlan - the VLAN table", cmd_vlan);
  add_builtin(s, "stg", "stg - spanning-tree groups and port states", cmd_stg);
  add_builtin(s, "trunk", "trunk - trunk groups", cmd_trunk);
  add_builtin(s, "counters", "counters <port> - MIB counters of a chip port (0-26)", cmd_counters);
  add_builtin(s, "printenv", "printenv - list the shell variables", cmd_printenv);
  add_builtin(s, "setenv", "setenv <name> [<value>] - set (or remove) a shell variable",
              cmd_setenv);
  return BCM_E_NONE;
}

int sh_process(int unit, const char* prompt, int interactive) {
  diag_init();
  {
    Shell& s = shell();
    std::lock_guard<std::mutex> lk(s.mu);
    s.unit = unit < 0 ? 0 : unit;
  }
  if (sh_product_cli_hook != nullptr) sh_product_cli_hook();
  std::array<char, 64> prompt_text{};
  std::snprintf(prompt_text.data(), prompt_text.size(), "%s.%d> ",
                prompt != nullptr ? prompt : "BCM", unit < 0 ? 0 : unit);
  std::string line;
  bool last_cr = false;
  for (;;) {
    if (interactive != 0) out_text(prompt_text.data());
    read_line(line, interactive != 0, last_cr);
    if (run_line(line) == kShExit) return SH_CMD_OK;
  }
}

int sh_command_register(const char* name, const char* usage, sh_cmd_fn fn) {
  if (name == nullptr || fn == nullptr || name[0] == '\0' || std::strlen(name) > kMaxVarName) {
    return BCM_E_PARAM;
  }
  for (const char* p = name; *p != '\0'; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p)) || std::iscntrl(static_cast<unsigned char>(*p))) {
      return BCM_E_PARAM;
    }
  }
  diag_init();
  Shell& s = shell();
  std::lock_guard<std::mutex> lk(s.mu);
  for (const ShCommand& c : s.commands) {
    if (iequal(c.name, name)) return BCM_E_EXISTS;
  }
  if (s.commands.size() >= kMaxCommands) return BCM_E_FULL;
  s.commands.push_back(ShCommand{name, usage != nullptr ? usage : name, fn});
  return BCM_E_NONE;
}

int sh_var_set(const char* name, const char* value) {
  if (name == nullptr || !var_name_valid(name)) return BCM_E_PARAM;
  if (value != nullptr && std::strlen(value) > kMaxVarValue) return BCM_E_PARAM;
  Shell& s = shell();
  std::lock_guard<std::mutex> lk(s.mu);
  if (value == nullptr) {
    s.vars.erase(name);
  } else {
    s.vars[name] = value;
  }
  return BCM_E_NONE;
}

int sh_var_set_integer(const char* name, int value) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%d", value);
  return sh_var_set(name, text.data());
}

int sh_var_get(const char* name, char* out, size_t len) {
  if (name == nullptr || out == nullptr || len == 0) return BCM_E_PARAM;
  Shell& s = shell();
  std::lock_guard<std::mutex> lk(s.mu);
  auto it = s.vars.find(name);
  if (it == s.vars.end()) return BCM_E_NOT_FOUND;
  std::snprintf(out, len, "%s", it->second.c_str());
  return static_cast<int>(it->second.size());
}
