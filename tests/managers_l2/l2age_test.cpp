// Rapid ageing shortens the chip's ageing time while the operator's time
// stays what every front end reads and what is saved.
#include <gtest/gtest.h>

#include <vector>

#include "managers/l2/l2_items.h"
#include "managers/l2/l2age.h"
#include "platform/kit/bcm_l2.h"
#include "tests/support/fake_accessors.h"

namespace {

int chip_age() {
  int s = -1;
  bcmx_l2_age_timer_get(&s);
  return s;
}

int operator_age() {
  int s = -1;
  EXPECT_EQ(l2_age_get(&s), BCM_E_NONE);
  return s;
}

}  // namespace

TEST(L2Age, RapidAgeingShortensOnlyTheChipsTime) {
  struct Case {
    int configured;
    int set_while_rapid;  // -2: nothing set meanwhile
    int chip_while_rapid;
    int after;
  };
  const Case cases[] = {
      {300, -2, 15, 300},
      {10, -2, 10, 10},     // already shorter: kept
      {0, -2, 15, 0},       // ageing off still ages out the change
      {300, 600, 15, 600},  // a new setting meanwhile is kept for the end
      {300, 5, 5, 5},
      {300, -1, 15, 300},   // refused, nothing changes
  };
  for (const Case& c : cases) {
    ASSERT_EQ(l2_age_set(c.configured), BCM_E_NONE);
    l2_age_rapid(15);
    if (c.set_while_rapid != -2) {
      EXPECT_EQ(l2_age_set(c.set_while_rapid), c.set_while_rapid < 0 ? BCM_E_PARAM : BCM_E_NONE);
    }
    EXPECT_EQ(chip_age(), c.chip_while_rapid) << c.configured << " " << c.set_while_rapid;
    EXPECT_EQ(operator_age(), c.after);
    fake_medium::reset();
    ASSERT_GT(aging_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io), 0);
    EXPECT_EQ(fake_medium::bytes[0] | fake_medium::bytes[1] << 8 | fake_medium::bytes[2] << 16, c.after);
    l2_age_rapid(0);
    EXPECT_EQ(chip_age(), c.after);
    EXPECT_EQ(operator_age(), c.after);
  }
  ASSERT_EQ(l2_age_set(BCM_L2_AGE_DEFAULT), BCM_E_NONE);
  fake_medium::reset();
}
