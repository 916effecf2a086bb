#include "cli/telnet/telnet_client.h"

// No outgoing connections yet.
int telnet_client_run(const char*) { return -1; }
