// What the operator's displays show of the port counters: a clear restarts
// them from 0 and leaves the chip's counters, which SNMP and RMON read, as
// they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>

#include "core/config/stat_item.h"
#include "core/ports/board.h"
#include "managers/port/port_counters.h"
#include "platform/kit/bcm_stat.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/sim/sim.h"
#include "tests/support/fresh_chip.h"

namespace {

class PortCountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    port_counters_forget();
  }
  static void chip_add(int32_t uport, bcm_stat_val_t type, uint64_t n) {
    std::lock_guard<std::mutex> lk(sim::chip_mutex(0));
    uint32_t lport = 0;
    ASSERT_EQ(uport_to_ulpm(uport, &lport), 0);
    int unit = 0;
    bcm_port_t port = 0;
    ASSERT_EQ(bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &port), 0);
    sim::chip_ref(0).ports[static_cast<size_t>(port)].mib[static_cast<size_t>(type)] += n;
  }
  static uint64_t chip(int32_t uport, bcm_stat_val_t type) {
    uint32_t lport = 0;
    uint64_t v = 0;
    EXPECT_EQ(uport_to_ulpm(uport, &lport), 0);
    EXPECT_EQ(bcmx_stat_get(static_cast<bcmx_lport_t>(lport), type, &v), BCM_E_NONE);
    return v;
  }
  static uint64_t shown(int32_t uport, bcm_stat_val_t type) {
    uint64_t v = 0xdead;
    EXPECT_EQ(port_counters_get(uport, type, &v), 0);
    return v;
  }
};

TEST_F(PortCountersTest, ClearRestartsTheDisplaysAndLeavesTheChip) {
  chip_add(3, snmpIfInOctets, 5000);
  chip_add(3, snmpEtherStatsRXNoErrors, 0x1'0000'0005ull);
  chip_add(3, snmpIfOutQLen, 9);
  chip_add(4, snmpIfInOctets, 700);
  EXPECT_EQ(shown(3, snmpIfInOctets), 5000u) << "nothing cleared yet";
  ASSERT_EQ(port_counters_clear(3), 0);
  EXPECT_EQ(shown(3, snmpIfInOctets), 0u);
  EXPECT_EQ(chip(3, snmpIfInOctets), 5000u) << "the chip keeps counting";
  EXPECT_EQ(shown(3, snmpIfOutQLen), 9u) << "a queue length is no count";
  EXPECT_EQ(shown(4, snmpIfInOctets), 700u) << "another port";
  chip_add(3, snmpIfInOctets, 64);
  chip_add(3, snmpEtherStatsRXNoErrors, 0xffffffffull);
  EXPECT_EQ(shown(3, snmpIfInOctets), 64u);
  uint32_t low = 0;
  ASSERT_EQ(port_counters_get32(3, snmpEtherStatsRXNoErrors, &low), 0);
  EXPECT_EQ(low, 0xffffffffu);
  // A chip reset below the baseline: the display counts from the reset.
  {
    uint32_t lport = 0;
    ASSERT_EQ(uport_to_ulpm(3, &lport), 0);
    ASSERT_EQ(bcmx_stat_clear(static_cast<bcmx_lport_t>(lport)), BCM_E_NONE);
  }
  chip_add(3, snmpIfInOctets, 10);
  EXPECT_EQ(shown(3, snmpIfInOctets), 10u);
}

TEST_F(PortCountersTest, FactoryDefaultsRestartEveryPortsDisplayAndLeaveTheChip) {
  chip_add(1, snmpIfInOctets, 300);
  chip_add(26, snmpIfOutOctets, 4000);
  stat_item_defaults_hook_set(port_counters_clear_all);
  EXPECT_EQ(stat_item_cb(SERIALIZE_OP_LOAD_DEFAULTS, nullptr), 0);
  stat_item_defaults_hook_set(nullptr);
  EXPECT_EQ(shown(1, snmpIfInOctets), 0u);
  EXPECT_EQ(shown(26, snmpIfOutOctets), 0u);
  EXPECT_EQ(chip(1, snmpIfInOctets), 300u);
  EXPECT_EQ(chip(26, snmpIfOutOctets), 4000u);
}

TEST_F(PortCountersTest, PortsThatAreNotThereAreRefused) {
  uint64_t v = 0;
  for (int32_t port : {0, -1, 27, 1000}) {
    SCOPED_TRACE(port);
    EXPECT_NE(port_counters_clear(port), 0);
    EXPECT_NE(port_counters_get(port, snmpIfInOctets, &v), 0);
  }
  EXPECT_NE(port_counters_get(1, static_cast<bcm_stat_val_t>(snmpValCount), &v), 0);
  EXPECT_NE(port_counters_get32(1, snmpIfInOctets, nullptr), 0);
}

}  // namespace
