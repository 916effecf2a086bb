// The handlers of the shell's commands "bcm", "logout", "mii", "save", "show"
// and "enable" (argv as cli_shell.h's shell_cmd_fn). Each runs in the thread
// of the session that typed it and prints to that session's console.
#pragma once

#include <cstdint>

int shell_cmd_bcm(int32_t argc, char** argv);
int shell_cmd_logout(int32_t argc, char** argv);
int shell_cmd_mii(int32_t argc, char** argv);
int shell_cmd_save(int32_t argc, char** argv);
int shell_cmd_show(int32_t argc, char** argv);
int shell_cmd_enable(int32_t argc, char** argv);
