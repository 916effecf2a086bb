#include "cli/ssh/sshd.h"

uintptr_t ssh_server_start() { return 0; }
