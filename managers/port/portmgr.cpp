#include "managers/port/portmgr.h"

int wss_portmgr_init() { return 0; }
int wss_portmgr_pvid_init() { return 1; }
