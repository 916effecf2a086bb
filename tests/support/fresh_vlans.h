// A fresh switch in 802.1Q mode: the chip and board of fresh_chip.h, the
// VLAN manager's start state (VLAN 1 holding every port) and PVID 1 on every
// port. Header-only for several test programs.
#pragma once

#include <cstdint>

#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "tests/support/fresh_chip.h"

inline void fresh_vlans_8021q() {
  fresh_chip_and_board();
  wss_vlanmgr_init();
  wss_vlanmgr_mode_set(0, 0);
  for (uint32_t i = 0; i < 26; ++i) wss_portmgr_pvid_set(i, 1);
}
