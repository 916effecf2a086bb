#include "lldp/lldp_engine.h"
#include "lldp/lldp_init.h"

LldpEngine g_lldp{};

int FE_LLDP_Init() { return 0; }
