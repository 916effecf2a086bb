#include "core/net/upnp.h"

int FE_UPNP_Init() { return 0; }
