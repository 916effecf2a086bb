#include <gtest/gtest.h>

#include <vector>

#include "core/config/item_defaults.h"
#include "core/ports/board.h"
#include "managers/macguard/secmacmgr.h"
#include "managers/qos/qos_items.h"
#include "managers/qos/qosmgr.h"
#include "managers/storm/storm.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_mirror.h"
#include "platform/kit/bcm_rate.h"
#include "platform/kit/bcmx_lport.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"

namespace {

const ConfigAccessors* io() { return &fake_medium::io; }

class Items : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    qosmgr_init();
    wss_secmacmgr_reset();
    storm_global_reset();
    fake_medium::reset();
  }
  static std::vector<uint8_t> defaults(const char* name) {
    std::vector<uint8_t> out;
    config_item_defaults(name)->record(board_info(), out);
    return out;
  }
  static std::vector<uint8_t> save(ConfigItemCallback cb) {
    fake_medium::reset();
    EXPECT_EQ(cb(SERIALIZE_OP_SAVE, io()), cb(SERIALIZE_OP_COUNT, io()));
    return fake_medium::bytes;
  }
  static void load(ConfigItemCallback cb, const std::vector<uint8_t>& rec) {
    fake_medium::reset();
    fake_medium::bytes = rec;
    EXPECT_EQ(cb(SERIALIZE_OP_LOAD, io()), static_cast<int32_t>(rec.size()));
  }
  static int lport(int32_t p) {
    int lp = 0;
    uport_lport(p, &lp);
    return lp;
  }
};

TEST_F(Items, SizesAndVersions) {
  EXPECT_EQ(qos_item_cb(SERIALIZE_OP_COUNT, io()), 2420);
  EXPECT_EQ(rate_item_cb(SERIALIZE_OP_COUNT, io()), 1073);
  EXPECT_EQ(mirror_item_cb(SERIALIZE_OP_COUNT, io()), 9);
  EXPECT_EQ(macguard_item_cb(SERIALIZE_OP_COUNT, io()), 605);
  EXPECT_EQ(qos_item_cb(SERIALIZE_OP_VERSION, io()), static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 3));
  EXPECT_EQ(rate_item_cb(SERIALIZE_OP_VERSION, io()), static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 2));
  EXPECT_EQ(mirror_item_cb(SERIALIZE_OP_VERSION, io()), static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1));
  EXPECT_EQ(macguard_item_cb(SERIALIZE_OP_VERSION, io()), static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 3));
}

// The factory records load and save back byte for byte.
TEST_F(Items, FactoryRecordsRoundTrip) {
  struct Case {
    const char* name;
    ConfigItemCallback cb;
  };
  for (const Case& c : {Case{"qos", qos_item_cb}, Case{"rate", rate_item_cb}, Case{"mirror", mirror_item_cb},
                        Case{"macguard", macguard_item_cb}}) {
    const auto rec = defaults(c.name);
    load(c.cb, rec);
    EXPECT_EQ(save(c.cb), rec) << c.name;
  }
  // What the QoS defaults mean.
  uint32_t v = 0;
  EXPECT_EQ(qosmgr_dscp_base_get_by_index(5, &v), 1);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(qosmgr_dscp_base_get_by_index(45, &v), 1);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(qosmgr_dscp_base_get_by_index(50, &v), 1);
  EXPECT_EQ(v, 2u);
  int mode = 0;
  int w[BCM_COS_COUNT];
  int delay = 0;
  bcmx_cosq_sched_get(&mode, w, &delay);
  EXPECT_EQ(mode, BCM_COSQ_WEIGHTED_ROUND_ROBIN);
  int rate = 0;
  int flags = 0;
  bcmx_rate_mcast_get(&rate, &flags, bcmx_lport_local_cpu_get(0));
  EXPECT_EQ(rate, 256);
  EXPECT_EQ(flags, 6);
  EXPECT_EQ(wss_secmacmgr_l2addr_maxnum_get(), 64);
}

TEST_F(Items, ChangedSettingsRoundTrip) {
  qosmgr_mode_set(kQosModeDscp);
  qosmgr_dscp_base_set_by_index(46, 3);
  qos_port_mod_priority_by_index(4, 1);
  const uint8_t ip[4] = {192, 0, 2, 0};
  const uint8_t mask[4] = {255, 255, 255, 0};
  qosmgr_ip_base_add(ip, mask, 2);
  bcmx_port_rate_ingress_set(lport(2), 1024, 1024);
  bcmx_rate_bcast_set(64, BCM_RATE_BCAST, lport(7));
  storm_global_set(1);
  bcmx_mirror_mode_set(BCM_MIRROR_L2);
  bcmx_mirror_port_set(lport(1), lport(5), BCM_MIRROR_PORT_ENABLE | BCM_MIRROR_PORT_INGRESS);
  bcmx_mirror_port_set(lport(4), lport(5), BCM_MIRROR_PORT_ENABLE | BCM_MIRROR_PORT_EGRESS);
  wss_secmacmgr_enable_set(1);
  wss_secmacmgr_l2addr_maxnum_set(10);
  secmac_entry e;
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 9};
  std::copy(mac, mac + 6, e.addr.mac);
  e.addr.vid = 1;
  e.addr.flags = BCM_L2_STATIC;
  e.addr.lport = lport(3);
  ASSERT_EQ(wss_secmacmgr_l2addr_add(&e), 1);
  wss_secmacmgr_port_mode_set(lport(8), kSecmacGuarded);

  const auto q = save(qos_item_cb);
  const auto r = save(rate_item_cb);
  const auto m = save(mirror_item_cb);
  const auto g = save(macguard_item_cb);
  EXPECT_EQ(m[1], lport(5));
  EXPECT_EQ(m[2], 0x01 | 0x80);  // port 1 ingress, port 4 egress
  EXPECT_EQ(g[576 + 7], '1');
  EXPECT_EQ(g[604], 1);

  fresh_chip_and_board();
  qosmgr_init();
  wss_secmacmgr_reset();
  storm_global_reset();
  load(qos_item_cb, q);
  load(rate_item_cb, r);
  load(mirror_item_cb, m);
  load(macguard_item_cb, g);
  EXPECT_EQ(save(qos_item_cb), q);
  EXPECT_EQ(save(rate_item_cb), r);
  EXPECT_EQ(save(mirror_item_cb), m);
  EXPECT_EQ(save(macguard_item_cb), g);
  uint32_t scope = 0;
  storm_global_get(&scope);
  EXPECT_EQ(scope, 1u);
  EXPECT_EQ(qosmgr_ip_base_cnt_get(), 1u);
}

// Counts past the tables load what the tables hold, and a short record
// changes nothing.
TEST_F(Items, OversizedCountsAndShortRecords) {
  auto q = defaults("qos");
  q[880] = 200;  // IP entries
  load(qos_item_cb, q);
  EXPECT_EQ(qosmgr_ip_base_cnt_get(), 128u);
  auto g = defaults("macguard");
  g[604] = 100;
  for (int i = 0; i < 64; ++i) {
    g[i * 9] = 0x02;
    g[i * 9 + 5] = static_cast<uint8_t>(i + 1);
    g[i * 9 + 6] = 1;  // VLAN 1
    g[i * 9 + 8] = static_cast<uint8_t>(lport(1));
  }
  load(macguard_item_cb, g);
  EXPECT_EQ(wss_secmacmgr_l2addr_num_get(), 64);

  qosmgr_mode_set(kQosModeTos);
  auto shortq = defaults("qos");
  shortq.resize(100);
  fake_medium::reset();
  fake_medium::bytes = shortq;
  EXPECT_LT(qos_item_cb(SERIALIZE_OP_LOAD, io()), 0);
  uint32_t mode = 0;
  qosmgr_mode_get(&mode);
  EXPECT_EQ(mode, kQosModeTos);
}

}  // namespace
