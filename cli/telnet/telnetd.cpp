#include "cli/telnet/telnetd.h"

uintptr_t telnetd_start() { return 0; }
