// MSTP on the switch: the engine lock and the diagnostic command.
#pragma once

#include "core/proto/pdep_lock.h"

// The engine lock "MSTPLOCK" (0 before the boot initialisation).
LockId mstp_lock_id();
// The "mstp" console command.
int FE_Mstp_DiagCommand(int argc, char** argv);
