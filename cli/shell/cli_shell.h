// The login shell ("COMMAND>") of the serial console, Telnet and SSH: the
// login, the prompt, and the small command table whose "enable" leads into
// the configuration language.
#pragma once

#include <array>
#include <cstdint>

// Runs the shell on the calling thread's console and returns when the session
// ends: the input ended, "bcm", or a line with "logout" on a connection. With
// skip_login 1 the caller has logged the operator in already; any other value
// runs the console login first. Returns 0.
int cli_shell_run(uint32_t skip_login);
// The network status block of "show network".
void shell_show_network();

// A command of the table: argv holds argc words (argv[0] the command word as
// typed), then null pointers up to kShellMaxWords. The result is not used.
using shell_cmd_fn = int (*)(int32_t argc, char** argv);
inline constexpr int32_t kShellMaxWords = 16;

struct shell_cmd {
  const char* name;
  shell_cmd_fn handler;
  const char* usage;
  const char* help;
};

// Runs one line (modified in place) as typed at the prompt. 1 when the shell
// must return at once ("bcm"), else 0.
int shell_run_line(char* line);

// The words of one command of a line, terminated in place in the line.
struct ShellCommandWords {
  std::array<char*, kShellMaxWords + 1> argv{};
  int32_t argc = 0;
};
// Takes the words of the command that starts at *pos (up to its ';' outside
// quotes, or the end of the line) and moves *pos to the next command of the
// line, or null when none follows. Prints "Too many arguments" and
// "Unbalanced string!" as the shell does.
void shell_split_command(char** pos, ShellCommandWords& cmd);
