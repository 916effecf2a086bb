// The switch both test files of this program stand on: the product board,
// the protocol support layer and RSTP's one-time start, on the manual clock
// so that no protocol timer runs by itself. Brought up once per program.
#pragma once

#include <gtest/gtest.h>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/proto_sup.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "stp/rstp_intf.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/wait_until.h"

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

// A port's link, speed and port-enable words, as the link scan leaves them.
inline void set_port_words(uint32_t p, uint32_t link, uint32_t speed) {
  ProtoPortRecord& r = cvar_switch.ports[p - 1];
  r.w[kPortWordLink] = link;
  r.w[kPortWordSpeed] = speed;
  r.w[kPortWordParticipate] = 1;
}

// Ports first..last as trunk 0, once the trunk's handlers (told on the
// kit's deferred-call thread) have run.
inline void make_trunk(int32_t first, int32_t last) {
  UserPortBitmap members{};
  ASSERT_EQ(upbmp_alloc(&members, 26), 0);
  for (int32_t p = first; p <= last; ++p) upbmp_add(&members, p);
  ASSERT_EQ(trunkmgr_set(0, &members), 0);
  upbmp_free(&members);
  ASSERT_TRUE(test_wait::wait_until([] { return sal_dpc_pending() == 0; }));
}
