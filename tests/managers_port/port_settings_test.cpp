// The port-settings manager: forced modes, auto-negotiation and flow control
// as the chip and the store hold them afterwards, the combo ports' media, and
// the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>

#include "core/ports/board.h"
#include "managers/port/port_settings.h"
#include "platform/kit/bcm_port.h"
#include "tests/support/fresh_chip.h"

namespace {

constexpr int kFast = 3;
constexpr int kCombo = 25;
constexpr uint32_t kPause = BCM_PORT_ABIL_PAUSE_TX | BCM_PORT_ABIL_PAUSE_RX;

bcmx_lport_t lp(int uport) {
  bcmx_lport_t l = 0;
  uport_lport(uport, &l);
  return l;
}

uint32_t advert(int uport) {
  uint32_t a = 0;
  bcmx_port_advert_get(lp(uport), &a);
  return a;
}

bcm_phy_config_t copper(int uport) {
  bcm_phy_config_t c;
  bcmx_port_medium_config_get(lp(uport), BCM_PORT_MEDIUM_COPPER, &c);
  return c;
}

class PortSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    for (uint32_t i = 0; i < kPortSettingsSlots; ++i) {
      port_flowctrl_set(i, 0);
      port_speed_duplex_set(i, 0, 0);
    }
  }
};

TEST_F(PortSettingsTest, ForcedModeReachesChipStoreAndAdvertisement) {
  struct Case {
    int port;
    int autoneg;
    int speed;
    int duplex;
  };
  const Case cases[] = {
      {kFast, 1, 10, 0},  {kFast, 1, 100, 1}, {kFast, 0, 10, 1},
      {kFast, 0, 100, 0}, {kCombo, 1, 10, 1}, {kCombo, 0, 100, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(port_settings_autoneg_set(c.port, c.autoneg, true, "t"), 0);
    int an = -1;
    ASSERT_EQ(port_settings_speed_set(c.port, c.speed, c.duplex, "t", 0, &an), 0);
    int speed = 0;
    int duplex = 0;
    ASSERT_EQ(port_settings_forced_get(c.port, &speed, &duplex), 0);
    EXPECT_EQ(speed, c.speed) << c.port;
    EXPECT_EQ(duplex, c.duplex) << c.port;
    int got_an = -1;
    ASSERT_EQ(port_settings_autoneg_get(c.port, &got_an), 0);
    EXPECT_EQ(got_an, c.autoneg);
    const uint32_t bits = port_settings_speed_abilities(c.speed, c.duplex);
    if (c.autoneg == 1) {
      EXPECT_EQ(advert(c.port) & BCM_PORT_ABIL_SPEED_MASK, bits) << c.port << " " << c.speed;
    }
    if (port_settings_is_combo(c.port)) {
      EXPECT_EQ(an, -1);  // the copper record holds it
      EXPECT_EQ(port_speed_get(c.port - 1), 0);
      EXPECT_EQ(copper(c.port).force_speed, c.speed);
    } else {
      EXPECT_EQ(an, c.autoneg);
      EXPECT_EQ(port_speed_get(c.port - 1), c.speed);
      EXPECT_EQ(port_duplex_get(c.port - 1), c.duplex);
      if (c.autoneg == 0) {
        int chip_speed = 0;
        bcmx_port_speed_get(lp(c.port), &chip_speed);
        EXPECT_EQ(chip_speed, c.speed);
      }
    }
  }
}

TEST_F(PortSettingsTest, FlowControlStoresPausesAndAdvertises) {
  for (int fc : {1, 0}) {
    for (int an : {1, 0}) {
      ASSERT_EQ(port_settings_autoneg_set(kFast, an, true, "t"), 0);
      ASSERT_EQ(port_settings_flow_set(kFast, fc, "t"), 0);
      EXPECT_EQ(port_flowctrl_get(kFast - 1), fc);
      int tx = -1;
      int rx = -1;
      ASSERT_EQ(bcmx_port_pause_get(lp(kFast), &tx, &rx), BCM_E_NONE);
      EXPECT_EQ(tx, fc);
      EXPECT_EQ(rx, fc);
      if (an == 1) {
        EXPECT_EQ((advert(kFast) & kPause) != 0, fc == 1);
      }
      // Switching auto-negotiation on again advertises the stored choice.
      ASSERT_EQ(port_settings_autoneg_set(kFast, 1, false, "t"), 0);
      EXPECT_EQ((advert(kFast) & kPause) != 0, fc == 1);
    }
  }
  // Showing puts a pause changed behind the manager's back as stored.
  ASSERT_EQ(port_settings_flow_set(kFast, 1, "t"), 0);
  bcmx_port_pause_set(lp(kFast), 0, 0);
  bool on = false;
  ASSERT_EQ(port_settings_pause_refresh(kFast, &on), 0);
  EXPECT_TRUE(on);
  port_status st;
  ASSERT_EQ(port_settings_status_get(kFast, &st), 0);
  EXPECT_EQ(st.tx_pause, 1);
  EXPECT_EQ(st.rx_pause, 1);
}

// A port list's row holds what the status and the configured
// auto-negotiation give one by one, the combo port's from its copper
// medium whichever medium is active.
TEST_F(PortSettingsTest, ListingIsTheStatusAndTheConfiguredAutoNegotiation) {
  ASSERT_EQ(sim::port_force_link(0, lp(kFast), sim::LinkForce{1, 10, 0}), BCM_E_NONE);
  ASSERT_EQ(sim::port_medium_set(0, lp(kCombo), BCM_PORT_MEDIUM_FIBER), BCM_E_NONE);
  for (int an : {0, 1}) {
    ASSERT_EQ(port_settings_autoneg_set(kFast, an, true, "t"), 0);
    ASSERT_EQ(port_settings_autoneg_set(kCombo, an, true, "t"), 0);
    for (int p : {kFast, kCombo}) {
      port_listing row;
      ASSERT_EQ(port_settings_listing_get(p, &row), 0);
      port_status st;
      ASSERT_EQ(port_settings_status_get(p, &st), 0);
      int configured = -1;
      ASSERT_EQ(port_settings_autoneg_get(p, &configured), 0);
      EXPECT_EQ(row.an, configured) << p << " " << an;
      EXPECT_EQ(row.an, an) << p;
      EXPECT_EQ(std::make_tuple(row.st.link, row.st.speed, row.st.duplex, row.st.an, row.st.link_rc),
                std::make_tuple(st.link, st.speed, st.duplex, st.an, st.link_rc))
          << p << " " << an;
    }
  }
  sim::port_medium_set(0, lp(kCombo), BCM_PORT_MEDIUM_COPPER);
  sim::port_force_link(0, lp(kFast), sim::LinkForce{});
  port_listing row;
  EXPECT_EQ(port_settings_listing_get(99, &row), -18);
}

TEST_F(PortSettingsTest, AdminStateAndTheFactoryStateProbe) {
  EXPECT_EQ(port_settings_changed(kFast), 0);
  ASSERT_EQ(port_settings_admin_set(kFast, 0, true), 0);
  int en = -1;
  ASSERT_EQ(port_settings_admin_get(kFast, &en), 0);
  EXPECT_EQ(en, 0);
  EXPECT_EQ(port_settings_changed(kFast), 1);
  ASSERT_EQ(port_settings_admin_set(kFast, 1, false), 0);
  EXPECT_EQ(port_settings_changed(kFast), 0);
  ASSERT_EQ(port_settings_flow_set(kFast, 1, "t"), 0);
  EXPECT_EQ(port_settings_changed(kFast), 1);
  ASSERT_EQ(port_settings_flow_set(kFast, 0, "t"), 0);
  ASSERT_EQ(port_settings_speed_set(kFast, 10, 1, "t", 0, nullptr), 0);
  EXPECT_EQ(port_settings_changed(kFast), 1);
  // A combo port's auto-negotiation is its copper record's flag.
  EXPECT_EQ(port_settings_changed(kCombo), 0);
  ASSERT_EQ(port_settings_autoneg_set(kCombo, 0, true, "t"), 0);
  EXPECT_EQ(port_settings_changed(kCombo), 1);
  ASSERT_EQ(port_settings_autoneg_set(kCombo, 1, true, "t"), 0);
  EXPECT_EQ(port_settings_changed(kCombo), 0);
}

TEST_F(PortSettingsTest, ComboMediaAndRefusals) {
  for (int speed : {100, 1000}) {
    ASSERT_EQ(port_settings_fibre_set(kCombo, speed), 0);
    int got = 0;
    ASSERT_EQ(port_settings_fibre_get(kCombo, &got), 0);
    EXPECT_EQ(got, speed);
  }
  ASSERT_EQ(port_settings_copper1000_set(kCombo), 0);
  EXPECT_EQ(copper(kCombo).force_speed, 1000);
  EXPECT_EQ(copper(kCombo).force_duplex, 1);

  int v = 0;
  port_status st;
  struct Refusal {
    const char* what;
    std::function<int(int)> call;
  };
  const Refusal calls[] = {
      {"admin set", [](int p) { return port_settings_admin_set(p, 1, false); }},
      {"admin get", [&](int p) { return port_settings_admin_get(p, &v); }},
      {"speed", [](int p) { return port_settings_speed_set(p, 10, 1, "t", 0, nullptr); }},
      {"autoneg set", [](int p) { return port_settings_autoneg_set(p, 1, true, "t"); }},
      {"autoneg get", [&](int p) { return port_settings_autoneg_get(p, &v); }},
      {"flow", [](int p) { return port_settings_flow_set(p, 1, "t"); }},
      {"forced get", [&](int p) { return port_settings_forced_get(p, &v, &v); }},
      {"status", [&](int p) { return port_settings_status_get(p, &st); }},
  };
  for (const Refusal& r : calls) {
    for (int p : {0, -1, 99}) EXPECT_EQ(r.call(p), -18) << r.what << " " << p;
  }
  // The fibre and the 1000 copper mode are the combo ports' alone.
  EXPECT_EQ(port_settings_fibre_set(kFast, 100), -16);
  EXPECT_EQ(port_settings_fibre_get(kFast, &v), -16);
  EXPECT_EQ(port_settings_copper1000_set(kFast), -16);
  EXPECT_EQ(port_settings_changed(99), 0);
  // Nothing refused reached the store.
  EXPECT_EQ(port_flowctrl_get(98), 0);
}

}  // namespace
