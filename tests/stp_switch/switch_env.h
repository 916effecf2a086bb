// The switch both test files of this program stand on: the product board,
// the protocol support layer and RSTP's one-time start, on the manual clock
// so that no protocol timer runs by itself. Brought up once per program.
#pragma once

#include <gtest/gtest.h>

#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/clock/clock.h"
#include "stp/rstp_intf.h"
#include "tests/support/fresh_chip.h"

inline void rstp_switch_up() {
  static bool up = false;
  if (up) return;
  up = true;
  clk_manual_enable(true);
  fresh_chip_and_board();
  ASSERT_EQ(board_info().uport_count, 26);
  trunkmgr_init();
  FE_ProtoSupInit();
  FE_RstpInit();
}
