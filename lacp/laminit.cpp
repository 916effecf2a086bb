#include "lacp/laminit.h"

int FE_LamInit() { return 0; }
void FE_LamRestoreConfig() {}
