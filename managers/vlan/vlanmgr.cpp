#include "managers/vlan/vlanmgr.h"

int wss_vlanmgr_init() { return 0; }
