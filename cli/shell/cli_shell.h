// The console login shell ("COMMAND>") and its displays.
#pragma once

#include <cstdint>

int cli_shell_run(uint32_t skip_login);
void shell_show_network();
