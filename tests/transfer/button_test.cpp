// The reset button's press counter and the lease renewal's timing.
#include <gtest/gtest.h>

#include <vector>

#include "core/system/reset_button.h"
#include "platform/board/board.h"

namespace {

// What each poll answers while the button is held for `held` polls and then
// released for two more.
std::vector<int> polls_for(uint32_t held) {
  board_button_hold(held);
  std::vector<int> out;
  for (uint32_t i = 0; i < held + 2; ++i) out.push_back(reset_button_poll());
  board_button_hold(0);
  return out;
}

TEST(ResetButton, ShortAndLongPresses) {
  EXPECT_EQ(polls_for(0), (std::vector<int>{0, 0}));
  EXPECT_EQ(polls_for(1), (std::vector<int>{0, 1, 0}));
  std::vector<int> twenty(20, 0);
  twenty.push_back(1);
  twenty.push_back(0);
  EXPECT_EQ(polls_for(20), twenty);
  // The 21st pressed poll fires the long press; a release then is nothing.
  std::vector<int> long_press(20, 0);
  long_press.push_back(2);
  long_press.push_back(0);
  long_press.push_back(0);
  EXPECT_EQ(polls_for(21), long_press);
}

TEST(LeaseRenewal, DueAtTheFirstMultipleOfFivePastFortyPercent) {
  auto first_due = [](uint32_t lease) {
    for (uint32_t s = 0; s < 2 * lease + 10; ++s) {
      for (uint32_t half = 0; half < 2; ++half) {
        // Ticks of 10 ms, from a start that is not 0 and polls twice a second.
        const uint32_t start = 0xfffff000u;
        if (dhcp_lease_renewal_due(start + s * 100 + half * 50, start, lease)) return static_cast<int64_t>(s);
      }
    }
    return int64_t{-1};
  };
  EXPECT_EQ(first_due(100), 45);
  EXPECT_EQ(first_due(3600), 1445);
  EXPECT_EQ(first_due(120), 50);
  EXPECT_EQ(first_due(0), -1);
}

}  // namespace
