// The switch both test files of this program stand on: the product board,
// the protocol support layer and RSTP's one-time start, on the manual clock
// so that no protocol timer runs by itself. Brought up once per program.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/proto_sup.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/sim/sim.h"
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

// Trunk 0 of these ports (none: no trunk 0), once the trunk's handlers
// (told on the kit's deferred-call thread) have run unless told not to wait.
inline void set_trunk(std::initializer_list<int32_t> ports, bool wait = true) {
  UserPortBitmap members{};
  if (ports.size() != 0) {
    ASSERT_EQ(upbmp_alloc(&members, 26), 0);
    for (int32_t p : ports) upbmp_add(&members, p);
  }
  ASSERT_EQ(trunkmgr_set(0, &members), 0);
  if (ports.size() != 0) upbmp_free(&members);
  if (wait) {
    ASSERT_TRUE(test_wait::wait_until([] { return sal_dpc_pending() == 0; }));
  }
}

// Ports first..last as trunk 0, once the trunk's handlers have run.
inline void make_trunk(int32_t first, int32_t last) {
  UserPortBitmap members{};
  ASSERT_EQ(upbmp_alloc(&members, 26), 0);
  for (int32_t p = first; p <= last; ++p) upbmp_add(&members, p);
  ASSERT_EQ(trunkmgr_set(0, &members), 0);
  upbmp_free(&members);
  ASSERT_TRUE(test_wait::wait_until([] { return sal_dpc_pending() == 0; }));
}

// A LAG of ports 1 and 2 losing and regaining each member in turn: the
// member whose link changes, its new state and the members after it.
struct TrunkMemberStep {
  const char* what;
  int32_t port;
  int up;
  std::initializer_list<int32_t> members;
};
inline const TrunkMemberStep kTrunkMemberSteps[] = {{"member 2 cut", 2, 0, {1}},
                                                    {"member 2 back", 2, 1, {1, 2}},
                                                    {"member 1 cut", 1, 0, {2}},
                                                    {"member 1 back", 1, 1, {1, 2}}};

// A port's link as its wire would have it (100 Mb/s full duplex), reported
// by the kit's link scan.
inline void force_link(int32_t uport, int up) {
  force_front_link(uport, up, up != 0 ? 100 : 0, up != 0 ? BCM_PORT_DUPLEX_FULL : -1);
}

// Holds the kit's deferred-call thread (trunk changes wait to be told)
// until released.
class DpcHold {
 public:
  DpcHold() {
    sal_dpc(&hold, this, nullptr, nullptr, nullptr);
    EXPECT_TRUE(test_wait::wait_until([this] { return held_.load(); }));
  }
  ~DpcHold() { release(); }
  void release() { go_ = true; }

 private:
  static void hold(void* self, void*, void*, void*) {
    auto* h = static_cast<DpcHold*>(self);
    h->held_ = true;
    test_wait::wait_until([h] { return h->go_.load(); });
  }
  std::atomic<bool> held_{false};
  std::atomic<bool> go_{false};
};
