// The chip API's own contract: bring-up, result codes, the operations this
// chip refuses, logical-port lists and the tables as the API reads them back.
#include "platform/clock/clock.h"
#include "platform/kit/bcm_drv.h"
#include "tests/platform_sim/sim_fixture.h"

namespace simtest {
namespace {

TEST_F(SimTest, UnitBringUpAsTheStartUpDoesIt) {
  EXPECT_EQ(sysconf_init(), BCM_E_NONE);
  ASSERT_EQ(sysconf_probe(), 1);
  EXPECT_EQ(sysconf_attach(0), BCM_E_NONE);
  EXPECT_EQ(sysconf_attach(1), BCM_E_UNIT);
  EXPECT_EQ(bcm_attached_count(), 1);
  EXPECT_EQ(system_init(0), BCM_E_NONE);

  bcm_unit_info_t info;
  ASSERT_EQ(bcm_unit_info_get(0, &info), BCM_E_NONE);
  EXPECT_NE(info.chip_flags & 0x00200000u, 0u);
  EXPECT_EQ(info.chip_flags & 0xffe00000u & ~0x00200000u, 0u);
  int forwarding = 0;
  for (int p = 0; p < 64; ++p) {
    if (!BCM_PBMP_MEMBER(info.port_pbmp, p)) continue;
    const bool fwd = (info.port_type[p] & 0x60) != 0 || BCM_PBMP_MEMBER(info.cpu_pbmp, p);
    EXPECT_EQ(bcm_port_stp_set(0, p, fwd ? BCM_STG_STP_FORWARD : BCM_STG_STP_DISABLE), BCM_E_NONE);
    forwarding += fwd ? 1 : 0;
    EXPECT_EQ(info.port_flags[p] & BCM_PORT_FLAGS_STACK, 0u);
  }
  EXPECT_EQ(forwarding, 27);
  EXPECT_EQ(info.port_type[0], static_cast<uint32_t>(BCM_PORT_TYPE_FE));
  EXPECT_EQ(info.port_type[25], static_cast<uint32_t>(BCM_PORT_TYPE_GE));
  EXPECT_EQ(info.port_type[24], 0u);
  EXPECT_TRUE(BCM_PBMP_MEMBER(info.cpu_pbmp, 24));
  EXPECT_EQ(BCM_PBMP_COUNT(info.cpu_pbmp), 1);
  EXPECT_EQ(bcm_stk_my_modid_set(0, 0), BCM_E_UNAVAIL);
  EXPECT_EQ(bcmx_device_attach(0), BCM_E_NONE);
  EXPECT_EQ(bcm_l2_init(0), BCM_E_NONE);
  EXPECT_EQ(bcm_mcast_init(0), BCM_E_NONE);
  EXPECT_EQ(bcm_port_enable_set(0, 3, 0), BCM_E_NONE);
  EXPECT_EQ(bcm_port_enable_set(0, 27, 0), BCM_E_PORT);
  EXPECT_EQ(bcm_unit_info_get(2, &info), BCM_E_UNIT);
  EXPECT_EQ(et_soc_rx_threshold_set(0, 256, 512, 640), BCM_E_NONE);
  EXPECT_EQ(et_soc_rx_threshold_set(0, 512, 256, 640), BCM_E_PARAM);
  int lo = 0, mid = 0, hi = 0;
  ASSERT_EQ(et_soc_rx_threshold_get(0, &lo, &mid, &hi), BCM_E_NONE);
  EXPECT_EQ(hi, 640);
}

TEST_F(SimTest, OperationsThisChipRefuses) {
  int mode = 0;
  EXPECT_EQ(bcmx_port_ifilter_set(1, 1), BCM_E_UNAVAIL);
  EXPECT_EQ(bcmx_port_ifilter_get(1, &mode), BCM_E_UNAVAIL);
  EXPECT_EQ(bcmx_port_ifilter_set(99, 1), BCM_E_PORT);
  EXPECT_EQ(bcm_stk_my_modid_set(0, 1), BCM_E_UNAVAIL);
  EXPECT_EQ(bcmx_switch_control_set(BCM_SWITCH_LOOP_DETECT, 1), BCM_E_UNAVAIL);
  EXPECT_EQ(bcmx_vlan_control_set(BCM_VLAN_CONTROL_SHARED_LEARNING, 1), BCM_E_NONE);
  EXPECT_EQ(bcmx_vlan_control_set(BCM_VLAN_CONTROL_DROP_UNKNOWN, 1), BCM_E_UNAVAIL);

  // Field processor: the unit refuses, the multi-unit layer reports success.
  bcm_field_qset_t qset;
  qset.w[0] = 0x20000;
  qset.w[1] = 0x100;
  bcm_field_group_t g = 0;
  bcm_field_entry_t e = 0;
  EXPECT_EQ(bcm_field_group_create(0, qset, 0, &g), BCM_E_UNAVAIL);
  EXPECT_EQ(bcm_field_entry_install(0, 1), BCM_E_UNAVAIL);
  ASSERT_EQ(bcmx_field_group_create(qset, 0, &g), BCM_E_NONE);
  ASSERT_EQ(bcmx_field_entry_create(g, &e), BCM_E_NONE);
  bcm_field_entry_t e2 = 0;
  ASSERT_EQ(bcmx_field_entry_create(g, &e2), BCM_E_NONE);
  EXPECT_NE(e, e2);
  EXPECT_EQ(bcmx_field_qualify_ip(e, 0xc0000201, 0xffffffff), BCM_E_NONE);
  EXPECT_EQ(bcmx_field_action_add(e, 11, 2, 0), BCM_E_NONE);
  EXPECT_EQ(bcmx_field_entry_install(e), BCM_E_NONE);
  EXPECT_EQ(bcmx_field_entry_remove(e), BCM_E_NONE);
  EXPECT_EQ(bcmx_field_entry_destroy(e), BCM_E_NONE);
  EXPECT_EQ(bcmx_field_entry_create(g, nullptr), BCM_E_PARAM);
}

TEST(LplistTest, EdgeCases) {
  bcmx_lplist_t z{};  // never initialised: empty and usable
  EXPECT_EQ(bcmx_lplist_count(&z), 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(bcmx_lplist_add(&z, i % 27), BCM_E_NONE);
  EXPECT_EQ(bcmx_lplist_count(&z), 40);
  EXPECT_EQ(z.lp_last, 39);
  EXPECT_EQ(z.lp_ports[39], 39 % 27);
  EXPECT_EQ(bcmx_lplist_clear(&z), BCM_E_NONE);
  EXPECT_EQ(z.lp_last, -1);
  EXPECT_FALSE(bcmx_lplist_member(&z, 0));
  EXPECT_EQ(bcmx_lplist_free(&z), BCM_E_NONE);
  EXPECT_EQ(z.lp_ports, nullptr);
  EXPECT_EQ(bcmx_lplist_add(&z, 5), BCM_E_NONE);  // usable again after free
  EXPECT_EQ(bcmx_lplist_free(&z), BCM_E_NONE);

  bcmx_lplist_t l;
  ASSERT_EQ(bcmx_lplist_init(&l, 0, 0), BCM_E_NONE);
  EXPECT_EQ(l.lp_last, -1);
  ASSERT_EQ(bcmx_lplist_populate(&l, BCMX_PORT_F_CPU), BCM_E_NONE);
  ASSERT_EQ(bcmx_lplist_count(&l), 1);
  EXPECT_EQ(l.lp_ports[0], 24);
  ASSERT_EQ(bcmx_lplist_populate(&l, BCMX_PORT_F_GE), BCM_E_NONE);
  EXPECT_EQ(bcmx_lplist_count(&l), 3);
  bcmx_lplist_free(&l);
  ASSERT_EQ(bcmx_lplist_init(&l, 64, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_lplist_populate(&l, BCMX_PORT_F_VALID), BCM_E_NONE);
  EXPECT_EQ(bcmx_lplist_count(&l), 27);
  EXPECT_EQ(bcmx_lplist_to_pbmp(&l, 0).bits, (uint64_t{1} << 27) - 1);
  EXPECT_EQ(bcmx_lplist_to_pbmp(&l, 1).bits, 0u);
  bcmx_lplist_free(&l);

  EXPECT_EQ(bcmx_lplist_init(nullptr, 4, 0), BCM_E_PARAM);
  EXPECT_EQ(bcmx_lplist_init(&l, -1, 0), BCM_E_PARAM);
  EXPECT_EQ(bcmx_lplist_add(nullptr, 1), BCM_E_PARAM);
  bcmx_lplist_t broken{nullptr, 3, 2};  // last beyond the storage
  EXPECT_EQ(bcmx_lplist_add(&broken, 1), BCM_E_PARAM);
  EXPECT_EQ(bcmx_lplist_count(nullptr), 0);

  // Logical ports.
  EXPECT_EQ(bcmx_lport_count(), 27);
  int n = 0;
  for (bcmx_lport_t lp = bcmx_lport_first(); lp != BCMX_LPORT_INVALID; lp = bcmx_lport_next(lp)) ++n;
  EXPECT_EQ(n, 27);
  EXPECT_EQ(bcmx_lport_next(26), BCMX_LPORT_INVALID);
  EXPECT_EQ(bcmx_lport_next(-5), BCMX_LPORT_INVALID);
  EXPECT_EQ(bcmx_lport_flags(0), static_cast<uint32_t>(BCMX_PORT_F_VALID | BCMX_PORT_F_FE));
  EXPECT_EQ(bcmx_lport_flags(26), static_cast<uint32_t>(BCMX_PORT_F_VALID | BCMX_PORT_F_GE));
  EXPECT_EQ(bcmx_lport_flags(24), static_cast<uint32_t>(BCMX_PORT_F_VALID | BCMX_PORT_F_CPU));
  EXPECT_EQ(bcmx_lport_flags(27), 0u);
  int unit = -1;
  bcm_port_t port = -1;
  EXPECT_EQ(bcmx_lport_to_unit_port(13, &unit, &port), BCM_E_NONE);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(port, 13);
  EXPECT_EQ(bcmx_lport_to_unit_port(27, &unit, &port), BCM_E_PORT);
  EXPECT_EQ(bcmx_lport_to_unit_port(-1, &unit, &port), BCM_E_PORT);
  EXPECT_EQ(bcmx_unit_port_to_lport(0, 26), 26);
  EXPECT_EQ(bcmx_unit_port_to_lport(1, 3), BCMX_LPORT_INVALID);
  EXPECT_EQ(bcmx_unit_port_to_lport(0, 27), BCMX_LPORT_INVALID);
  EXPECT_EQ(bcmx_lport_local_cpu_get(0), 24);
  EXPECT_EQ(bcmx_lport_local_cpu_get(1), BCMX_LPORT_INVALID);
}

TEST_F(SimTest, VlanTableThroughLogicalPorts) {
  bcmx_lplist_t members{};
  bcmx_lplist_t untagged{};
  bcmx_lplist_add(&members, 1);
  bcmx_lplist_add(&members, 24);
  bcmx_lplist_add(&untagged, 1);
  EXPECT_EQ(bcmx_vlan_port_add(20, &members, &untagged), BCM_E_NOT_FOUND);
  ASSERT_EQ(bcmx_vlan_create(20), BCM_E_NONE);
  EXPECT_EQ(bcmx_vlan_create(20), BCM_E_EXISTS);
  EXPECT_EQ(bcmx_vlan_create(0), BCM_E_PARAM);
  EXPECT_EQ(bcmx_vlan_create(4095), BCM_E_PARAM);
  ASSERT_EQ(bcmx_vlan_port_add(20, &members, &untagged), BCM_E_NONE);

  // Re-adding a member with new tagging changes only its tagging.
  bcmx_lplist_t none{};
  bcmx_lplist_t one{};
  bcmx_lplist_add(&one, 1);
  ASSERT_EQ(bcmx_vlan_port_add(20, &one, &none), BCM_E_NONE);
  bcmx_lplist_t m{};
  bcmx_lplist_t u{};
  bcmx_lplist_add(&m, 9);  // replaced, not appended to
  ASSERT_EQ(bcmx_vlan_port_get(20, &m, &u), BCM_E_NONE);
  ASSERT_EQ(bcmx_lplist_count(&m), 2);
  EXPECT_EQ(m.lp_ports[0], 1);
  EXPECT_EQ(m.lp_ports[1], 24);
  EXPECT_EQ(bcmx_lplist_count(&u), 0);

  bcm_vlan_data_t* list = nullptr;
  int count = 0;
  ASSERT_EQ(bcm_vlan_list_by_pbmp(0, pbmp({1}), &list, &count), BCM_E_NONE);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0].vlan_tag, 1);
  EXPECT_EQ(list[1].vlan_tag, 20);
  EXPECT_FALSE(BCM_PBMP_MEMBER(list[1].ut_port_bitmap, 1));
  EXPECT_EQ(bcm_vlan_list_destroy(0, list, count), BCM_E_NONE);
  ASSERT_EQ(bcm_vlan_list_by_pbmp(0, pbmp({5}), &list, &count), BCM_E_NONE);
  EXPECT_EQ(count, 1);
  bcm_vlan_list_destroy(0, list, count);

  ASSERT_EQ(bcmx_vlan_port_remove(20, &one), BCM_E_NONE);
  ASSERT_EQ(bcmx_vlan_port_get(20, &m, &u), BCM_E_NONE);
  EXPECT_EQ(bcmx_lplist_count(&m), 1);
  bcmx_lplist_t bad{};
  bcmx_lplist_add(&bad, 40);
  EXPECT_EQ(bcmx_vlan_port_add(20, &bad, &none), BCM_E_PORT);

  bcm_vlan_t def = 0;
  ASSERT_EQ(bcmx_vlan_default_get(&def), BCM_E_NONE);
  EXPECT_EQ(def, 1);
  EXPECT_EQ(bcmx_vlan_default_set(30), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_vlan_destroy(1), BCM_E_BADID);
  EXPECT_EQ(bcmx_vlan_destroy(20), BCM_E_NONE);
  EXPECT_EQ(bcmx_vlan_destroy(20), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_vlan_port_get(20, &m, &u), BCM_E_NOT_FOUND);
  for (auto* l : {&members, &untagged, &none, &one, &m, &u, &bad}) bcmx_lplist_free(l);
}

TEST_F(SimTest, SpanningTreeGroups) {
  int count = 0;
  ASSERT_EQ(bcmx_stg_count_get(&count), BCM_E_NONE);
  EXPECT_GE(count, 17);
  bcm_stg_t def = 0;
  ASSERT_EQ(bcmx_stg_default_get(&def), BCM_E_NONE);
  EXPECT_EQ(def, 1);
  ASSERT_EQ(bcmx_vlan_create(30), BCM_E_NONE);
  ASSERT_EQ(bcmx_stg_create_id(2), BCM_E_NONE);
  EXPECT_EQ(bcmx_stg_create_id(2), BCM_E_EXISTS);
  EXPECT_EQ(bcmx_stg_create_id(BCM_STG_MAX + 1), BCM_E_BADID);
  ASSERT_EQ(bcmx_stg_vlan_add(2, 30), BCM_E_NONE);
  EXPECT_EQ(bcmx_stg_vlan_add(2, 31), BCM_E_NOT_FOUND);
  bcm_stg_t stg = 0;
  ASSERT_EQ(bcmx_vlan_stg_get(30, &stg), BCM_E_NONE);
  EXPECT_EQ(stg, 2);
  int state = -1;
  ASSERT_EQ(bcmx_stg_stp_get(2, 4, &state), BCM_E_NONE);
  EXPECT_EQ(state, BCM_STG_STP_DISABLE);
  ASSERT_EQ(bcmx_stg_stp_set(2, 4, BCM_STG_STP_FORWARD), BCM_E_NONE);
  EXPECT_EQ(bcmx_stg_stp_set(2, 4, 5), BCM_E_PARAM);
  EXPECT_EQ(bcmx_stg_stp_set(3, 4, BCM_STG_STP_FORWARD), BCM_E_NOT_FOUND);

  // bcmx_port_stp_* is the default STG's state.
  ASSERT_EQ(bcmx_port_stp_set(4, BCM_STG_STP_BLOCK), BCM_E_NONE);
  ASSERT_EQ(bcmx_stg_stp_get(1, 4, &state), BCM_E_NONE);
  EXPECT_EQ(state, BCM_STG_STP_BLOCK);
  bcm_port_info_t info;
  ASSERT_EQ(bcmx_port_info_get(4, &info), BCM_E_NONE);
  EXPECT_EQ(info.stp_state, BCM_STG_STP_BLOCK);

  EXPECT_EQ(bcmx_stg_destroy(1), BCM_E_BADID);
  ASSERT_EQ(bcmx_stg_destroy(2), BCM_E_NONE);
  ASSERT_EQ(bcmx_vlan_stg_get(30, &stg), BCM_E_NONE);
  EXPECT_EQ(stg, 1);  // back in the default STG
  ASSERT_EQ(bcmx_stg_create(&stg), BCM_E_NONE);
  EXPECT_EQ(stg, 2);
  ASSERT_EQ(bcmx_vlan_stg_set(30, stg), BCM_E_NONE);
  ASSERT_EQ(bcmx_stg_init(), BCM_E_NONE);
  ASSERT_EQ(bcmx_vlan_stg_get(30, &stg), BCM_E_NONE);
  EXPECT_EQ(stg, 1);
  ASSERT_EQ(bcmx_stg_stp_get(1, 4, &state), BCM_E_NONE);
  EXPECT_EQ(state, BCM_STG_STP_BLOCK);  // states survive
}

TEST_F(SimTest, L2TableThroughTheApi) {
  const Mac m = host(1);
  bcmx_l2_addr_t a;
  bcmx_l2_addr_init(&a, m.data(), 1);
  EXPECT_EQ(a.tgid, BCM_TRUNK_INVALID);
  a.lport = 27;
  EXPECT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_PORT);
  a.lport = 3;
  a.vid = 0;
  EXPECT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_PARAM);
  a.vid = 1;
  a.flags = BCM_L2_STATIC;
  ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
  bcmx_l2_addr_t b;
  bcmx_l2_addr_init(&b, host(2).data(), 1);
  b.lport = 3;
  ASSERT_EQ(bcmx_l2_addr_add(&b, nullptr), BCM_E_NONE);
  bcmx_l2_addr_t got;
  ASSERT_EQ(bcmx_l2_addr_get(m.data(), 1, &got), BCM_E_NONE);
  EXPECT_EQ(got.flags, static_cast<uint32_t>(BCM_L2_STATIC));
  EXPECT_EQ(got.lport, 3);
  EXPECT_EQ(bcmx_l2_addr_get(m.data(), 2, &got), BCM_E_NOT_FOUND);

  // Delete by port spares static entries unless asked.
  ASSERT_EQ(bcmx_l2_addr_delete_by_port(3, 0), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_get(m.data(), 1, &got), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_get(host(2).data(), 1, &got), BCM_E_NOT_FOUND);
  ASSERT_EQ(bcmx_l2_addr_add(&b, nullptr), BCM_E_NONE);
  ASSERT_EQ(bcm_robo_l2_clear(0), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_get(host(2).data(), 1, &got), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_l2_addr_get(m.data(), 1, &got), BCM_E_NONE);

  // The snapshot walk sees unicast and multicast entries.
  const Mac g = {0x01, 0x00, 0x5e, 0x01, 0x01, 0x01};
  bcmx_mcast_addr_t rec;
  ASSERT_EQ(bcmx_mcast_addr_init(&rec, g.data(), 1), BCM_E_NONE);
  bcmx_lplist_add(&rec.ports, 5);
  ASSERT_EQ(bcmx_mcast_addr_add(&rec), BCM_E_NONE);
  bcmx_mcast_addr_free(&rec);
  struct Walk {
    int unicast = 0;
    int mcast = 0;
  } walk;
  ASSERT_EQ(bcm_l2_traverse(
                0,
                [](int, bcm_l2_addr_t* e, void* w) {
                  auto* s = static_cast<Walk*>(w);
                  ((e->flags & BCM_L2_MCAST) != 0 ? s->mcast : s->unicast) += 1;
                  return 0;
                },
                &walk),
            BCM_E_NONE);
  EXPECT_EQ(walk.unicast, 1);
  EXPECT_EQ(walk.mcast, 1);

  ASSERT_EQ(bcmx_l2_addr_delete(m.data(), 1), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_delete(m.data(), 1), BCM_E_NOT_FOUND);
  ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
  ASSERT_EQ(bcm_l2_init(0), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_addr_get(m.data(), 1, &got), BCM_E_NOT_FOUND);

  EXPECT_GT(bcmx_l2_bpdu_count(), 2);
  const Mac pae = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
  EXPECT_EQ(bcmx_l2_bpdu_set(2, pae.data()), BCM_E_NONE);
  EXPECT_EQ(bcmx_l2_bpdu_set(bcmx_l2_bpdu_count(), pae.data()), BCM_E_PARAM);
}

TEST_F(SimTest, MulticastGroupsThroughTheApi) {
  const Mac g = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x09};
  EXPECT_EQ(bcmx_mcast_join(g.data(), 1, 3), BCM_MCAST_JOIN_ADDED);
  EXPECT_EQ(bcmx_mcast_join(g.data(), 1, 4), BCM_MCAST_JOIN_UPDATED);
  EXPECT_EQ(bcmx_mcast_leave(g.data(), 1, 3), BCM_MCAST_LEAVE_UPDATED);
  EXPECT_EQ(bcmx_mcast_leave(g.data(), 1, 3), BCM_MCAST_LEAVE_NOTFOUND);
  EXPECT_EQ(bcmx_mcast_join(g.data(), 1, 99), BCM_E_PORT);
  EXPECT_EQ(bcmx_mcast_join(host(1).data(), 1, 3), BCM_E_PARAM);

  bcmx_mcast_addr_t rec;
  ASSERT_EQ(bcmx_mcast_addr_init(&rec, g.data(), 1), BCM_E_NONE);
  EXPECT_EQ(bcmx_mcast_addr_add(&rec), BCM_E_EXISTS);
  ASSERT_EQ(bcmx_mcast_port_get(g.data(), 1, &rec), BCM_E_NONE);
  ASSERT_EQ(bcmx_lplist_count(&rec.ports), 1);
  EXPECT_EQ(rec.ports.lp_ports[0], 4);
  bcmx_lplist_add(&rec.ports, 6);
  ASSERT_EQ(bcmx_mcast_port_add(&rec), BCM_E_NONE);
  bcmx_lplist_clear(&rec.ports);
  bcmx_lplist_add(&rec.ports, 4);
  ASSERT_EQ(bcmx_mcast_port_remove(&rec), BCM_E_NONE);
  ASSERT_EQ(bcmx_mcast_port_get(g.data(), 1, &rec), BCM_E_NONE);
  ASSERT_EQ(bcmx_lplist_count(&rec.ports), 1);
  EXPECT_EQ(rec.ports.lp_ports[0], 6);
  EXPECT_EQ(bcmx_mcast_port_get(g.data(), 2, &rec), BCM_E_NOT_FOUND);
  ASSERT_EQ(bcmx_mcast_addr_remove(g.data(), 1), BCM_E_NONE);
  EXPECT_EQ(bcmx_mcast_addr_remove(g.data(), 1), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_mcast_addr_free(&rec), BCM_E_NONE);
}

TEST_F(SimTest, TrunksThroughTheApi) {
  bcmx_trunk_add_info_t info;
  ASSERT_EQ(bcmx_trunk_add_info_init(&info), BCM_E_NONE);
  EXPECT_EQ(info.dlf_index, -1);
  EXPECT_EQ(bcmx_trunk_set(0, &info), BCM_E_NOT_FOUND);
  ASSERT_EQ(bcmx_trunk_create_id(0), BCM_E_NONE);
  EXPECT_EQ(bcmx_trunk_create_id(0), BCM_E_EXISTS);
  EXPECT_EQ(bcmx_trunk_create_id(BCM_TRUNK_MAX), BCM_E_BADID);
  for (int p = 0; p < 9; ++p) bcmx_lplist_add(&info.ports, p);
  EXPECT_EQ(bcmx_trunk_set(0, &info), BCM_E_PARAM);  // more than 8 ports
  bcmx_lplist_clear(&info.ports);
  bcmx_lplist_add(&info.ports, 24);
  EXPECT_EQ(bcmx_trunk_set(0, &info), BCM_E_PORT);  // the CPU port
  bcmx_lplist_clear(&info.ports);
  bcmx_lplist_add(&info.ports, 1);
  bcmx_lplist_add(&info.ports, 3);
  info.psc = BCM_TRUNK_PSC_SRCMAC;
  ASSERT_EQ(bcmx_trunk_set(0, &info), BCM_E_NONE);

  int tid = -1;
  ASSERT_EQ(bcmx_trunk_create(&tid), BCM_E_NONE);
  EXPECT_EQ(tid, 1);
  bcmx_lplist_clear(&info.ports);
  bcmx_lplist_add(&info.ports, 3);  // moves from trunk 0
  ASSERT_EQ(bcmx_trunk_set(1, &info), BCM_E_NONE);
  EXPECT_EQ(bcm_trunk_find(0, 3), 1);
  EXPECT_EQ(bcm_trunk_find(0, 1), 0);

  bcmx_trunk_add_info_t out{};
  ASSERT_EQ(bcmx_trunk_get(0, &out), BCM_E_NONE);
  ASSERT_EQ(bcmx_lplist_count(&out.ports), 1);
  EXPECT_EQ(out.ports.lp_ports[0], 1);
  EXPECT_EQ(out.psc, BCM_TRUNK_PSC_SRCMAC);
  int psc = 0;
  ASSERT_EQ(bcmx_trunk_psc_get(0, &psc), BCM_E_NONE);
  EXPECT_EQ(psc, BCM_TRUNK_PSC_SRCMAC);
  ASSERT_EQ(bcmx_trunk_destroy(0), BCM_E_NONE);
  EXPECT_EQ(bcmx_trunk_destroy(0), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_trunk_get(0, &out), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcm_trunk_find(0, 1), BCM_TRUNK_INVALID);
  bcmx_lplist_free(&out.ports);
  bcmx_trunk_add_info_free(&info);
}

TEST_F(SimTest, PortSettingsReadBack) {
  // Link and speed come from the wire and what the control socket forces.
  int link = -1;
  ASSERT_EQ(bcmx_port_link_status_get(3, &link), BCM_E_NONE);
  EXPECT_EQ(link, 0);
  sim_port_carrier_set(0, 3, true);
  ASSERT_EQ(bcmx_port_link_status_get(3, &link), BCM_E_NONE);
  EXPECT_EQ(link, 1);
  int speed = 0;
  int duplex = -1;
  ASSERT_EQ(bcmx_port_speed_get(3, &speed), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_duplex_get(3, &duplex), BCM_E_NONE);
  EXPECT_EQ(speed, 100);
  EXPECT_EQ(duplex, BCM_PORT_DUPLEX_FULL);
  ASSERT_EQ(bcmx_port_advert_set(3, BCM_PORT_ABIL_10MB_HD | BCM_PORT_ABIL_10MB_FD | BCM_PORT_ABIL_1000MB_FD), 0);
  uint32_t adv = 0;
  ASSERT_EQ(bcmx_port_advert_get(3, &adv), BCM_E_NONE);
  EXPECT_EQ(adv, static_cast<uint32_t>(BCM_PORT_ABIL_10MB_HD | BCM_PORT_ABIL_10MB_FD));  // no 1000 on FE
  ASSERT_EQ(bcmx_port_speed_get(3, &speed), BCM_E_NONE);
  EXPECT_EQ(speed, 10);
  ASSERT_EQ(bcmx_port_autoneg_set(3, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_speed_set(3, 100), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_duplex_set(3, BCM_PORT_DUPLEX_HALF), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_speed_get(3, &speed), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_duplex_get(3, &duplex), BCM_E_NONE);
  EXPECT_EQ(speed, 100);
  EXPECT_EQ(duplex, BCM_PORT_DUPLEX_HALF);
  EXPECT_EQ(bcmx_port_speed_set(3, 1000), BCM_E_PARAM);
  EXPECT_EQ(bcmx_port_speed_set(25, 1000), BCM_E_NONE);
  ASSERT_EQ(sim::port_force_link(0, 3, sim::LinkForce{1, 10, 1}), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_speed_get(3, &speed), BCM_E_NONE);
  EXPECT_EQ(speed, 10);
  EXPECT_EQ(sim::port_force_link(0, 3, sim::LinkForce{1, 1000, 1}), BCM_E_PARAM);
  ASSERT_EQ(sim::port_force_link(0, 3, sim::LinkForce{0, 0, -1}), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_link_status_get(3, &link), BCM_E_NONE);
  EXPECT_EQ(link, 0);

  // The combo port's copper record drives the port while copper is active.
  bcm_phy_config_t cfg;
  ASSERT_EQ(bcmx_port_medium_config_get(25, BCM_PORT_MEDIUM_COPPER, &cfg), BCM_E_NONE);
  cfg.autoneg_enable = 0;
  cfg.force_speed = 100;
  cfg.force_duplex = BCM_PORT_DUPLEX_FULL;
  ASSERT_EQ(bcmx_port_medium_config_set(25, BCM_PORT_MEDIUM_COPPER, &cfg), BCM_E_NONE);
  int an = -1;
  ASSERT_EQ(bcmx_port_autoneg_get(25, &an), BCM_E_NONE);
  EXPECT_EQ(an, 0);
  ASSERT_EQ(bcmx_port_speed_get(25, &speed), BCM_E_NONE);
  EXPECT_EQ(speed, 100);
  EXPECT_EQ(bcmx_port_medium_config_get(3, BCM_PORT_MEDIUM_FIBER, &cfg), BCM_E_PARAM);
  int medium = 0;
  ASSERT_EQ(sim::port_medium_set(0, 26, BCM_PORT_MEDIUM_FIBER), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_medium_get(26, &medium), BCM_E_NONE);
  EXPECT_EQ(medium, BCM_PORT_MEDIUM_FIBER);

  // The selective read fills only what the mask names.
  bcm_port_info_t info;
  info.action_mask = BCM_PORT_ATTR_UNTAG_PRI_MASK | BCM_PORT_ATTR_UNTAG_VLAN_MASK;
  info.speed = -7;
  ASSERT_EQ(bcmx_port_untagged_vlan_set(5, 44), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_untagged_priority_set(5, 6), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_selective_get(5, &info), BCM_E_NONE);
  EXPECT_EQ(info.untagged_vlan, 44);
  EXPECT_EQ(info.untagged_priority, 6);
  EXPECT_EQ(info.speed, -7);
  EXPECT_EQ(bcmx_port_untagged_vlan_set(5, 0), BCM_E_PARAM);
  EXPECT_EQ(bcmx_port_untagged_priority_set(5, 8), BCM_E_PARAM);
  EXPECT_EQ(bcmx_port_mdix_set(5, 4), BCM_E_PARAM);
  EXPECT_EQ(bcmx_port_mdix_set(24, 0), BCM_E_UNAVAIL);
  EXPECT_EQ(bcmx_port_frame_max_set(5, 63), BCM_E_PARAM);
  EXPECT_EQ(bcmx_port_enable_get(5, nullptr), BCM_E_PARAM);
  EXPECT_EQ(bcmx_port_enable_set(27, 1), BCM_E_PORT);
}

TEST_F(SimTest, StoredSettingsRoundTrip) {
  // Rates and storm control.
  ASSERT_EQ(bcmx_rate_mcast_set(1024, BCM_RATE_MCAST | BCM_RATE_BCAST, 4), BCM_E_NONE);
  ASSERT_EQ(bcmx_rate_bcast_set(2048, BCM_RATE_BCAST, 4), BCM_E_NONE);
  int rate = 0;
  int flags = 0;
  ASSERT_EQ(bcmx_rate_mcast_get(&rate, &flags, 4), BCM_E_NONE);
  EXPECT_EQ(rate, 1024);
  EXPECT_EQ(flags, BCM_RATE_MCAST | BCM_RATE_BCAST);
  EXPECT_EQ(bcmx_rate_dlfbc_set(1, 8, 4), BCM_E_PARAM);
  uint32_t kb = 0;
  uint32_t burst = 0;
  ASSERT_EQ(bcmx_port_rate_egress_set(4, 512, 512), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_rate_egress_get(4, &kb, &burst), BCM_E_NONE);
  EXPECT_EQ(kb, 512u);

  // CoS.
  EXPECT_EQ(bcmx_cosq_mapping_set(8, 0), BCM_E_PARAM);
  EXPECT_EQ(bcmx_cosq_mapping_set(7, 4), BCM_E_PARAM);
  ASSERT_EQ(bcmx_cosq_mapping_set(7, 0), BCM_E_NONE);
  int q = -1;
  ASSERT_EQ(bcmx_cosq_mapping_get(7, &q), BCM_E_NONE);
  EXPECT_EQ(q, 0);
  ASSERT_EQ(bcmx_cosq_config_set(2), BCM_E_NONE);
  ASSERT_EQ(bcmx_cosq_mapping_get(5, &q), BCM_E_NONE);
  EXPECT_EQ(q, 1);
  int w[BCM_COS_COUNT] = {1, 2, 3, 4};
  ASSERT_EQ(bcmx_cosq_sched_set(BCM_COSQ_WEIGHTED_ROUND_ROBIN, w, 9), BCM_E_NONE);
  int mode = 0;
  int delay = 0;
  int wr[BCM_COS_COUNT] = {};
  ASSERT_EQ(bcmx_cosq_sched_get(&mode, wr, &delay), BCM_E_NONE);
  EXPECT_EQ(mode, BCM_COSQ_WEIGHTED_ROUND_ROBIN);
  EXPECT_EQ(wr[2], 3);
  EXPECT_EQ(delay, 9);
  ASSERT_EQ(bcmx_cosq_init(), BCM_E_NONE);
  ASSERT_EQ(bcmx_cosq_config_get(&q), BCM_E_NONE);
  EXPECT_EQ(q, 4);

  // 802.1X.
  EXPECT_EQ(bcmx_auth_mode_set(3, 0), BCM_E_PARAM);
  EXPECT_EQ(bcmx_auth_mode_set(3, BCM_AUTH_MODE_AUTH | BCM_AUTH_MODE_UNAUTH), BCM_E_PARAM);
  ASSERT_EQ(bcmx_auth_mode_set(3, 0xa4), BCM_E_NONE);
  uint32_t am = 0;
  ASSERT_EQ(bcmx_auth_mode_get(3, &am), BCM_E_NONE);
  EXPECT_EQ(am, 0xa4u);
  ASSERT_EQ(bcmx_auth_mac_add(3, host(1).data()), BCM_E_NONE);
  EXPECT_EQ(bcmx_auth_mac_add(3, host(1).data()), BCM_E_EXISTS);
  for (int i = 2; i <= BCM_AUTH_MAC_MAX; ++i) ASSERT_EQ(bcmx_auth_mac_add(3, host(static_cast<uint8_t>(i)).data()), 0);
  EXPECT_EQ(bcmx_auth_mac_add(3, host(200).data()), BCM_E_FULL);
  EXPECT_EQ(bcmx_auth_mac_delete(3, host(200).data()), BCM_E_NOT_FOUND);
  EXPECT_EQ(bcmx_auth_mac_delete(3, host(1).data()), BCM_E_NONE);
  EXPECT_EQ(bcmx_auth_mac_delete_all(3), BCM_E_NONE);
  EXPECT_EQ(bcmx_auth_mac_delete(3, host(2).data()), BCM_E_NOT_FOUND);

  // Driver registers by id and by name agree.
  const int reg = drv_reg_by_name("NEW_CONTROL");
  ASSERT_GT(reg, 0);
  const int fld = drv_field_by_name(static_cast<uint32_t>(reg), "MLF_FM_EN");
  ASSERT_GT(fld, 0);
  const uint32_t addr = drv_reg_addr(0, static_cast<uint32_t>(reg), 0, 0);
  const int len = drv_reg_length_get(0, static_cast<uint32_t>(reg));
  uint32_t buf[2] = {};
  ASSERT_EQ(drv_reg_read(0, addr, buf, len), BCM_E_NONE);
  const uint32_t one = 1;
  ASSERT_EQ(drv_reg_field_set(0, static_cast<uint32_t>(reg), buf, static_cast<uint32_t>(fld), &one), BCM_E_NONE);
  ASSERT_EQ(drv_reg_write(0, addr, buf, len), BCM_E_NONE);
  uint64_t v = 0;
  ASSERT_EQ(drv_reg_field_read_by_name(0, "NEW_CONTROL", "MLF_FM_EN", &v), BCM_E_NONE);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(drv_reg_by_name("NO_SUCH_REG"), BCM_E_NOT_FOUND);
  // The control field that link aggregation sets: an 8-bit register, bit 0.
  ASSERT_EQ(drv_reg_length_get(0, DRV_REG_MNG_CONTROL), 1);
  ASSERT_EQ(drv_trap_set(0, 1), BCM_E_NONE);
  ASSERT_EQ(drv_reg_read(0, drv_reg_addr(0, DRV_REG_MNG_CONTROL, 0, 0), buf, 1), BCM_E_NONE);
  ASSERT_EQ(drv_reg_field_set(0, DRV_REG_MNG_CONTROL, buf, DRV_FLD_MNG_RX_BPDU_EN, &one), BCM_E_NONE);
  ASSERT_EQ(drv_reg_write(0, DRV_REG_MNG_CONTROL, buf, 1), BCM_E_NONE);
  ASSERT_EQ(drv_reg_read(0, DRV_REG_MNG_CONTROL, buf, 1), BCM_E_NONE);
  EXPECT_EQ(buf[0], 0x11u);

  // Port-security property: mode and limit.
  ASSERT_EQ(drv_port_set(0, pbmp({2}), DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_NUM, 2), BCM_E_NONE);
  uint32_t val = 0;
  ASSERT_EQ(drv_port_get(0, 2, DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_NUM, &val), BCM_E_NONE);
  EXPECT_EQ(val, 2u);
  EXPECT_EQ(drv_port_set(0, pbmp({2}), 99, 0), BCM_E_PARAM);
}

TEST_F(SimTest, DynamicLockLimitsLearning) {
  attach({2, 3});
  ASSERT_EQ(drv_port_set(0, pbmp({2}), DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_NUM, 2), BCM_E_NONE);
  for (uint8_t h = 1; h <= 3; ++h) at(2).send(frame(kBcast, host(h), 0x0800));
  auto got = at(3).take();
  EXPECT_EQ(got.size(), 2u);  // the third new source is refused
  bcmx_l2_addr_t a;
  EXPECT_EQ(bcmx_l2_addr_get(host(3).data(), 1, &a), BCM_E_NOT_FOUND);
  at(2).send(frame(kBcast, host(1), 0x0800));  // a known source still passes
  EXPECT_EQ(at(3).take().size(), 1u);
}

// Static lock: the port's secure address is a static entry of that port in
// its PVID from the moment it is added, before the host speaks and after
// any ageing; the same address from another port is switched but never takes
// the entry. The entry follows the PVID and leaves with the address.
TEST_F(SimTest, StaticLockSecureAddressIsAStaticEntryOfItsPort) {
  clk_manual_enable(true);
  attach({1, 2, 3});
  ASSERT_EQ(bcmx_l2_age_timer_set(10), BCM_E_NONE);
  ASSERT_EQ(drv_port_set(0, pbmp({2}), DRV_PORT_PROP_SEC_MAC_MODE_STATIC_ACCEPT, 0), BCM_E_NONE);
  ASSERT_EQ(bcmx_auth_mac_add(2, host(2).data()), BCM_E_NONE);
  const auto entry_port = [](uint16_t vid) {
    bcmx_l2_addr_t a;
    if (bcmx_l2_addr_get(host(2).data(), vid, &a) != BCM_E_NONE) return -1;
    EXPECT_EQ(a.flags, static_cast<uint32_t>(BCM_L2_STATIC));
    return static_cast<int>(a.lport);
  };
  const auto to_secure_reaches = [&] {
    take_all();
    at(1).send(frame(host(2), host(1), 0x0800));
    std::vector<int> ports;
    for (const auto& [port, frames] : take_all()) ports.push_back(port);
    return ports;
  };
  EXPECT_EQ(entry_port(1), 2);
  EXPECT_EQ(to_secure_reaches(), std::vector<int>{2});

  at(3).send(frame(kBcast, host(2), 0x0800));  // the secure address from another port
  at(2).send(frame(kBcast, host(7), 0x0800));  // not secure: dropped, not learned
  bcmx_l2_addr_t a;
  EXPECT_EQ(bcmx_l2_addr_get(host(7).data(), 1, &a), BCM_E_NOT_FOUND);
  clk_advance_us(30'000'000);
  EXPECT_EQ(entry_port(1), 2);
  EXPECT_EQ(to_secure_reaches(), std::vector<int>{2});

  // A new PVID takes the entry along; another port's static entry in the
  // new VLAN is left alone.
  ASSERT_EQ(bcm_vlan_create(0, 10), BCM_E_NONE);
  ASSERT_EQ(bcm_vlan_port_add(0, 10, pbmp({1, 2, 3}), pbmp({1, 2, 3})), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_untagged_vlan_set(2, 10), BCM_E_NONE);
  EXPECT_EQ(entry_port(1), -1);
  EXPECT_EQ(entry_port(10), 2);
  ASSERT_EQ(bcm_vlan_create(0, 20), BCM_E_NONE);
  bcmx_l2_addr_t other;
  bcmx_l2_addr_init(&other, host(2).data(), 20);
  other.lport = 3;
  other.flags = BCM_L2_STATIC;
  ASSERT_EQ(bcmx_l2_addr_add(&other, nullptr), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_untagged_vlan_set(2, 20), BCM_E_NONE);
  EXPECT_EQ(entry_port(20), 3);
  ASSERT_EQ(bcmx_port_untagged_vlan_set(2, 10), BCM_E_NONE);
  EXPECT_EQ(entry_port(20), 3);
  EXPECT_EQ(entry_port(10), 2);

  ASSERT_EQ(bcmx_auth_mac_delete(2, host(2).data()), BCM_E_NONE);
  EXPECT_EQ(entry_port(10), -1);
  ASSERT_EQ(bcmx_auth_mac_add(2, host(2).data()), BCM_E_NONE);
  ASSERT_EQ(bcmx_auth_mac_delete_all(2), BCM_E_NONE);
  EXPECT_EQ(entry_port(10), -1);
  EXPECT_EQ(entry_port(20), 3);
  clk_manual_enable(false);
}

TEST_F(SimTest, DumpsForTheControlSocket) {
  std::vector<std::string> lines;
  for (std::string_view t : {"ports", "vlan", "stg", "l2", "mcast", "trunk", "cos", "rate", "mirror", "auth",
                             "switch", "regs", "counters"}) {
    lines.clear();
    EXPECT_EQ(sim::dump(0, t, "", lines), BCM_E_NONE) << t;
    EXPECT_FALSE(lines.empty() && t != "mcast" && t != "trunk" && t != "mirror") << t;
  }
  lines.clear();
  ASSERT_EQ(sim::dump(0, "vlan", "", lines), BCM_E_NONE);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "vlan    1 stg  1 members 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26 "
                      "untagged 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,25,26");
  lines.clear();
  EXPECT_EQ(sim::dump(0, "counters", "3", lines), BCM_E_NONE);
  EXPECT_EQ(lines.size(), static_cast<size_t>(snmpValCount));
  EXPECT_EQ(sim::dump(0, "counters", "27", lines), BCM_E_PARAM);
  EXPECT_EQ(sim::dump(0, "port", "x", lines), BCM_E_PARAM);
  EXPECT_EQ(sim::dump(0, "nothing", "", lines), BCM_E_NOT_FOUND);
  EXPECT_EQ(sim::dump(9, "vlan", "", lines), BCM_E_UNIT);
}

TEST_F(SimTest, EveryAccessCountsOnceAndTheCountReadsFree) {
  const uint64_t before = sim::access_count(0);
  int enable = 0;
  uint32_t flags = 0;
  ASSERT_EQ(bcmx_port_enable_get(3, &enable), BCM_E_NONE);
  ASSERT_EQ(bcmx_port_learn_get(3, &flags), BCM_E_NONE);
  EXPECT_EQ(sim::access_count(0), before + 2);
  std::vector<std::string> lines;
  ASSERT_EQ(sim::dump(0, "accesses", "", lines), BCM_E_NONE);
  EXPECT_EQ(lines, std::vector<std::string>{"accesses " + std::to_string(before + 2)});
  EXPECT_EQ(sim::access_count(0), before + 2);
}

struct LinkLog {
  std::vector<std::pair<int, int>> changes;
  static void fn(void* ctx, int unit, int port) { static_cast<LinkLog*>(ctx)->changes.push_back({unit, port}); }
};

TEST_F(SimTest, LinkChangesAreReported) {
  LinkLog log;
  // A change from before the listener was set is not reported by the next
  // access, whatever it touches.
  sim_port_carrier_set(0, 7, true);
  sim::link_notify_set(&LinkLog::fn, &log);
  int enable = 0;
  ASSERT_EQ(bcmx_port_enable_get(7, &enable), BCM_E_NONE);
  sim_port_carrier_set(0, 4, true);
  sim_port_carrier_set(0, 4, true);  // no change, no report
  ASSERT_EQ(sim::port_force_link(0, 4, sim::LinkForce{-1, 10, -1}), BCM_E_NONE);  // speed change
  ASSERT_EQ(bcmx_port_enable_set(4, 0), BCM_E_NONE);  // not a link change
  sim_port_carrier_set(0, 4, false);
  sim::link_notify_set(nullptr, nullptr);
  ASSERT_EQ(log.changes.size(), 3u);
  EXPECT_EQ(log.changes[0], std::make_pair(0, 4));
}

}  // namespace
}  // namespace simtest
