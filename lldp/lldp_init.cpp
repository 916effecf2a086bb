#include "lldp/lldp_init.h"

int FE_LLDP_Init() { return 0; }
