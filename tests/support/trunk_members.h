// The trunk manager's members of one trunk as a list of user ports (empty
// when the trunk is not configured). Header-only for several test programs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/trunk/trunkmgr.h"

inline std::vector<int32_t> trunk_member_ports(int32_t trunk) {
  std::vector<int32_t> out;
  UserPortBitmap m;
  if (trunkmgr_ports_get(trunk, &m) != 0) return out;
  for (int32_t p = 1; p <= board_info().uport_count; ++p) {
    if (upbmp_test(&m, p) == 1) out.push_back(p);
  }
  upbmp_free(&m);
  return out;
}
