#include "lacp/laminit.h"

#include "core/ports/board.h"

int FE_LamInit() { return 0; }
void FE_LamRestoreConfig() {}
// Until LACP runs no port has an LACP record.
int FE_PalInit() { return 0; }
int FE_LamGetPortInfo(int32_t port_index, LamPortInfo*) {
  if (port_index < 0 || port_index >= board_info().uport_count) return 252;
  return 279;
}
