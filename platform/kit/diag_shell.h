// The switch kit's diagnostic shell on the serial console (prompt "BCM.0> ").
//
// sh_process first hands the console to the system through
// sh_product_cli_hook, then serves its own prompt until "exit" or "quit".
#pragma once

#include <cstddef>

// Defined by the system: runs the system's own console session and returns
// when the operator leaves it. The shell skips the call when no definition
// is linked in.
int sh_product_cli_hook();

// Command results.
enum : int {
  SH_CMD_OK = 0,
  SH_CMD_FAIL = -1,
  SH_CMD_USAGE = -2,  // the shell prints the command's usage
};

// A diagnostic command: argv[0] is the command name; argv[argc] is null.
using sh_cmd_fn = int (*)(int argc, char** argv);

// Prepares the shell (built-in commands, variables). Calling it again does
// nothing. Returns 0.
int diag_init();
// Runs the shell on the console. unit < 0 means the first unit (0). prompt is
// the prompt's stem ("BCM" gives "BCM.0> "). With interactive 0 nothing is
// echoed and no prompt is printed. Returns 0 when the operator leaves.
int sh_process(int unit, const char* prompt, int interactive);

// Adds a command (names compare case-insensitively). Returns 0,
// BCM_E_PARAM, BCM_E_EXISTS or BCM_E_FULL.
int sh_command_register(const char* name, const char* usage, sh_cmd_fn fn);

// Shell variables ("units" and the operator's own). Names are 1-31
// characters of letters, digits and '_'; values at most 255 characters.
// A null value removes the variable. Returns 0 or BCM_E_PARAM.
int sh_var_set(const char* name, const char* value);
int sh_var_set_integer(const char* name, int value);
// Copies the value (truncated to len - 1, NUL-terminated). Returns its full
// length, or BCM_E_NOT_FOUND / BCM_E_PARAM.
int sh_var_get(const char* name, char* out, size_t len);
