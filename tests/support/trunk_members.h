// The trunk manager's members of one trunk as a list of user ports (empty
// when the trunk is not configured). Header-only for several test programs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcmx_lport.h"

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

// Members of the kit's trunk, or -1 when the kit has no such trunk.
inline int kit_member_count(int trunk) {
  bcmx_trunk_add_info_t info;
  if (bcmx_trunk_get(trunk, &info) != BCM_E_NONE) return -1;
  const int n = bcmx_lplist_count(&info.ports);
  bcmx_lplist_free(&info.ports);
  return n;
}
