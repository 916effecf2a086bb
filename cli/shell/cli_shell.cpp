#include "cli/shell/cli_shell.h"

int cli_shell_run(uint32_t) { return 0; }
void shell_show_network() {}
