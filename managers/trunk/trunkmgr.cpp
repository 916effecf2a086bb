#include "managers/trunk/trunkmgr.h"

int trunkmgr_init() { return 0; }
