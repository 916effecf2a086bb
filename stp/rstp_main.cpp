#include "stp/rstp_intf.h"

int FE_RstpInit() { return 0; }
