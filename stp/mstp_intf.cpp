#include "stp/mstp_intf.h"

int FE_MstpBootInit() { return 0; }
