#include "managers/qos/qosmgr.h"

int qosmgr_init() { return 1; }
