// The LACP object store, the module's named static and LACP trunks, the
// trunk read-outs and printouts, on the manual-clock engine.
#include <string>

#include "lacp/lam_pdb.h"
#include "lacp/lam_trunk.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/bcm_trunk.h"
#include "tests/lacp/lacp_fixture.h"
#include "tests/support/mem_console.h"
#include "tests/support/trunk_members.h"

namespace {

using namespace lacp_test;

LamTrunkObject trunk_obj(const std::string& name) {
  LamTrunkObject o{};
  std::snprintf(o.name, sizeof o.name, "%s", name.c_str());
  o.is_static = 1;
  return o;
}

const uint8_t* map_of(std::initializer_list<uint32_t> ports) {
  static thread_local uint8_t m[16];
  std::memset(m, 0, sizeof m);
  for (uint32_t p : ports) lam_set(m, p);
  return m;
}

LamPortRecord* port_rec(uint32_t p) { return lam_port(p); }

bool kit_mcast_member(const uint8_t* mac, uint16_t vlan, uint32_t port) {
  uint32_t lport = 0;
  int unit = 0;
  bcm_port_t bport = 0;
  if (uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport) != 0) return false;
  if (bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &bport) != BCM_E_NONE) return false;
  bcm_pbmp_t pbmp{}, ubmp{};
  if (bcm_mcast_port_get(unit, mac, vlan, &pbmp, &ubmp) != BCM_E_NONE) return false;
  return BCM_PBMP_MEMBER(pbmp, bport);
}

std::string captured(void (*fn)()) {
  MemConsole con;
  {
    ConsoleScope scope(con);
    fn();
  }
  return con.output();
}

using LamStore = Lacp;

TEST_F(LamStore, TablesKeysAndLimits) {
  // Unknown types.
  uint8_t buf[280] = {};
  EXPECT_EQ(FG_LamPdbUpdate(buf, 3), -1);
  EXPECT_EQ(FG_LamPdbDelete(buf, 6), -1);
  EXPECT_EQ(FG_LamPdbDelete(buf, EN_LAM_PDB_PORT_AGG_MAP), 0);

  // 32 trunk names fit, a 33rd does not; a stored name is replaced in place.
  for (int i = 0; i < 32; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "t%d", i);
    LamTrunkObject o = trunk_obj(name);
    ASSERT_EQ(FG_LamPdbUpdate(&o, EN_LAM_PDB_TRUNK), 0) << i;
  }
  LamTrunkObject extra = trunk_obj("t32");
  EXPECT_EQ(FG_LamPdbUpdate(&extra, EN_LAM_PDB_TRUNK), -1);
  LamTrunkObject again = trunk_obj("t7");
  again.count = 3;
  EXPECT_EQ(FG_LamPdbUpdate(&again, EN_LAM_PDB_TRUNK), 0);
  LamTrunkObject got{};
  ASSERT_EQ(FG_LamPdbGetTrunk(&got, "t7"), 0);
  EXPECT_EQ(got.count, 3);
  // Deleting by name frees the slot; an unknown name is no error.
  LamTrunkObject gone = trunk_obj("t3");
  EXPECT_EQ(FG_LamPdbDelete(&gone, EN_LAM_PDB_TRUNK), 0);
  EXPECT_EQ(FG_LamPdbGetTrunk(&got, "t3"), -1);
  EXPECT_EQ(FG_LamPdbDelete(&gone, EN_LAM_PDB_TRUNK), 0);
  EXPECT_EQ(FG_LamPdbUpdate(&extra, EN_LAM_PDB_TRUNK), 0);

  // Keyed tables: one slot per key, 128 keys at most.
  for (uint32_t p = 0; p < kLamPdbSlots; ++p) {
    LamPortAggMapEntry e{p, 0, p % 26, 1, 2, 3, 4, {}};
    ASSERT_EQ(FG_LamPdbUpdate(&e, EN_LAM_PDB_PORT_AGG_MAP), 0) << p;
  }
  LamPortAggMapEntry e{5, 0, 9, 7, 7, 7, 7, {}};
  EXPECT_EQ(FG_LamPdbUpdate(&e, EN_LAM_PDB_PORT_AGG_MAP), 0);
  LamPortAggMapEntry one{kLamPdbSlots, 0, 0, 0, 0, 0, 0, {}};
  EXPECT_EQ(FG_LamPdbUpdate(&one, EN_LAM_PDB_PORT_AGG_MAP), -1);
  LamPortAggMapEntry out{};
  ASSERT_EQ(FG_LamPdbGetPortAggMap(&out, 5), 0);
  EXPECT_EQ(out.agg_index, 9u);
  EXPECT_EQ(FG_LamPdbGetAgg(nullptr, 1024), -1);
  LamPdbAggObject snap{};
  EXPECT_EQ(FG_LamPdbGetAgg(&snap, 1024), -1);

  uint8_t en[16] = {0x05};
  EXPECT_EQ(FG_LamPdbUpdate(en, EN_LAM_PDB_ENABLED_PORTS), 0);

  // A second restore empties every table.
  FE_LamRestoreConfig();
  uint8_t now[16] = {0xff};
  EXPECT_EQ(FG_LamPdbGetEnabledPorts(now), 0);
  EXPECT_EQ(now[0], 0);
  EXPECT_EQ(FG_LamPdbGetTrunk(&got, "t7"), -1);
  EXPECT_EQ(FG_LamPdbGetPortAggMap(&out, 5), -1);
}

TEST_F(LamStore, EnablingLacpStoresTheEnabledPorts) {
  enable({2, 4});
  uint8_t en[16] = {};
  FG_LamPdbGetEnabledPorts(en);
  EXPECT_EQ(en[0], 0x14);
  uint8_t off[16] = {0x04};
  ASSERT_EQ(FE_LamDisablePorts(off), 0);
  FG_LamPdbGetEnabledPorts(en);
  EXPECT_EQ(en[0], 0x10);
}

TEST_F(LamStore, StoredSnapshotAndPortValuesAreApplied) {
  LamPdbAggObject snap{};
  snap.agg_id = 1025;
  std::snprintf(snap.name, sizeof snap.name, "Uplink");
  snap.actor_oper_key = 4242;
  snap.up = 1;
  snap.collector_max_delay = 33;
  ASSERT_EQ(FG_LamPdbUpdate(&snap, EN_LAM_PDB_AGGREGATOR), 0);
  {
    LAM_LOCK();
    LamAggRecord* a = lam_agg_by_id(1025);
    FG_LamResetAgg(a);
    EXPECT_STREQ(a->name, "Uplink");
    EXPECT_EQ(a->B_AggActorOperKey, 4242);
    EXPECT_EQ(a->B_AggState, 1u);
    EXPECT_EQ(a->B_CollectorMaxDelay, 33u);
  }
  LamPdbPortLacp pl{};
  pl.port = 3;
  pl.actor_admin_key = 555;
  pl.actor_port_pri = 9;
  ASSERT_EQ(FG_LamPdbUpdate(&pl, EN_LAM_PDB_PORT_LACP), 0);
  enable({3});
  LAM_LOCK();
  EXPECT_EQ(port_rec(3)->B_PortActorAdminKey, 555);
  EXPECT_EQ(port_rec(3)->lacp->B_ActorPortPri, 9);
}

using LamTrunks = Lacp;

TEST_F(LamTrunks, StaticTrunkLifecycle) {
  EXPECT_EQ(FE_LamCheckTrunkPorts(map_of({0, 1})), 0);
  ASSERT_EQ(FE_LamCreateTrunk("T1", map_of({0, 1}), 2, 0, 1), 0);
  const int32_t t = trunkmgr_trunk_of_port(1);
  ASSERT_GE(t, 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), t);
  EXPECT_EQ(kit_member_count(t), 2);
  uint32_t idx = 99;
  ASSERT_EQ(FG_TmmFindAggByTrunkId(t, &idx), 0);
  {
    LAM_LOCK();
    LamAggRecord* a = VG_LamAggList[idx];
    EXPECT_EQ(a->B_TrunkType, TRUNK_STATIC);
    EXPECT_STREQ(a->B_TrunkName, "T1");
    EXPECT_EQ(a->B_DesignatedPort, 0);
    for (uint32_t p : {0u, 1u}) {
      EXPECT_EQ(port_rec(p)->agg, a);
      EXPECT_EQ(port_rec(p)->B_PortActorOperKey, port_rec(p)->B_PortPartnerOperKey);
    }
    EXPECT_EQ(port_rec(0)->B_PortActorOperKey, port_rec(1)->B_PortActorOperKey);
  }
  EXPECT_EQ(FE_LamIsPortInTrunk(0), 256);
  EXPECT_EQ(FE_LamIsPortInTrunk(5), 274);
  EXPECT_EQ(FE_LamIsPortInTrunk(200), 252);
  EXPECT_EQ(FE_LamCheckTrunkPorts(map_of({1, 2})), 256);
  LamTrunkObject stored{};
  ASSERT_EQ(FG_LamPdbGetTrunk(&stored, "T1"), 0);
  EXPECT_EQ(stored.is_static, 1);
  EXPECT_EQ(stored.ports[0], 0x03);

  // A stored name, a port running LACP.
  EXPECT_EQ(FE_LamCreateTrunk("T1", map_of({2, 3}), 2, 0, 1), 262);
  enable({4});
  EXPECT_EQ(FE_LamCreateTrunk("T2", map_of({4, 5}), 2, 0, 1), 258);

  // Adding a port; a member again is refused.
  ASSERT_EQ(FE_LamAddPortToTrunk(t, 2), 0);
  EXPECT_EQ(FE_LamAddPortToTrunk(t, 2), 275);
  EXPECT_EQ(FE_LamAddPortToTrunk(t, 300), 252);
  EXPECT_EQ(kit_member_count(t), 3);
  FG_LamPdbGetTrunk(&stored, "T1");
  EXPECT_EQ(stored.ports[0], 0x07);

  // Removing the designated port: the next lowest member takes over and the
  // aggregator's multicast memberships follow it.
  const uint8_t group[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
  {
    LAM_LOCK();
    LamMcastEntry m{};
    std::memcpy(m.mac, group, 6);
    m.vlan = 1;
    VG_LamAggList[idx]->mcast.push_back(m);
  }
  ASSERT_EQ(FE_LamRemovePortFromTrunk(t, 0), 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(1), -1);
  EXPECT_EQ(FE_LamIsPortInTrunk(0), 274);
  {
    LAM_LOCK();
    EXPECT_EQ(VG_LamAggList[idx]->B_DesignatedPort, 1);
  }
  EXPECT_TRUE(kit_mcast_member(group, 1, 1));
  // Removing another member leaves the designated port.
  ASSERT_EQ(FE_LamRemovePortFromTrunk(t, 2), 0);
  {
    LAM_LOCK();
    EXPECT_EQ(VG_LamAggList[idx]->B_DesignatedPort, 1);
  }
  EXPECT_EQ(FE_LamRemovePortFromTrunk(t, 2), 274);

  // The last member leaves: the trunk is gone but remembered by its id.
  ASSERT_EQ(FE_LamRemovePortFromTrunk(t, 1), 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(2), -1);
  EXPECT_EQ(kit_member_count(t), -1);
  EXPECT_EQ(FG_TmmFindAggByTrunkId(t, &idx), 276);
  const LamTrunkInfoEntry* e = lam_trunk_info_entry(t);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "T1");
  EXPECT_EQ(e->is_static, 1u);
  EXPECT_EQ(FE_LamRemovePortFromTrunk(t, 1), 276);
  EXPECT_EQ(FE_LamRemovePortFromTrunk(t == 5 ? 6 : 5, 1), 274);  // a free entry
  EXPECT_EQ(FE_LamRemovePortFromTrunk(40, 1), 276);              // no entry
  FG_LamPdbGetTrunk(&stored, "T1");
  EXPECT_EQ(stored.ports[0], 0x00);

  // Adding a port through the remembered trunk creates it again.
  ASSERT_EQ(FE_LamAddPortToTrunk(t, 3), 0);
  const int32_t t2 = trunkmgr_trunk_of_port(4);
  ASSERT_GE(t2, 0);
  LamTrunkInfo ti{};
  std::snprintf(ti.name, sizeof ti.name, "T1");
  ASSERT_EQ(FE_LamGetTrunkInfo(-1, &ti), 0);
  EXPECT_EQ(ti.kind, 1u);
  EXPECT_EQ(ti.port_count, 1u);
  EXPECT_EQ(ti.ports[0], 0x08);
  EXPECT_EQ(ti.trunk_id, t2);

  // Deleting it: the port is an individual link again, the object is gone.
  ASSERT_EQ(FG_LamDeleteTrunk(t2), 0);
  EXPECT_EQ(trunkmgr_trunk_of_port(4), -1);
  EXPECT_EQ(FE_LamIsPortInTrunk(3), 274);
  EXPECT_EQ(FG_LamPdbGetTrunk(&stored, "T1"), -1);
  EXPECT_EQ(FG_LamDeleteTrunk(-1), 276);
  {
    LAM_LOCK();
    ASSERT_NE(port_rec(3)->agg, nullptr);
    EXPECT_EQ(port_rec(3)->agg->B_TrunkType, TRUNK_INDIVIDUAL);
  }
}

TEST_F(LamTrunks, LongNamesAreCut) {
  const std::string longname(40, 'x');
  ASSERT_EQ(FE_LamCreateTrunk(longname.c_str(), map_of({0, 1}), 2, 0, 1), 0);
  LamTrunkObject stored{};
  ASSERT_EQ(FG_LamPdbGetTrunk(&stored, longname.substr(0, 31).c_str()), 0);
  EXPECT_EQ(std::string(stored.name), longname.substr(0, 31));
  LAM_LOCK();
  EXPECT_EQ(std::string(port_rec(0)->agg->B_TrunkName), longname.substr(0, 31));
}

TEST_F(LamTrunks, ModuleShutdownDeletesStaticTrunks) {
  ASSERT_EQ(FE_LamCreateTrunk("T1", map_of({0, 1}), 2, 0, 1), 0);
  ASSERT_EQ(trunkmgr_count(), 1u);
  FL_LamUnInit();
  EXPECT_EQ(trunkmgr_count(), 0u);
}

TEST_F(LamTrunks, ReadOutsWithBadIds) {
  LamTrunkInfo ti{};
  uint32_t v = 0;
  EXPECT_EQ(FE_LamGetTrunkInfo(5, &ti), 251);
  EXPECT_EQ(FE_LamGetTrunkInfo(1024 + 26, &ti), 251);
  EXPECT_EQ(FE_LamGetTrunkInfo(1024, &ti), 276);  // an individual link
  EXPECT_EQ(FE_LamGetTrunkInfo(1024, nullptr), 293);
  std::snprintf(ti.name, sizeof ti.name, "nope");
  EXPECT_EQ(FE_LamGetTrunkInfo(-1, &ti), 276);
  EXPECT_EQ(FE_LamGetAggId(200, &v), 252);
  EXPECT_EQ(FE_LamGetAggId(0, nullptr), 293);
  ASSERT_EQ(FE_LamGetAggId(0, &v), 0);
  EXPECT_EQ(v, 1024u);
  ASSERT_EQ(FE_LamGetAggId(1030, &v), 0);
  EXPECT_EQ(v, 1030u);
  EXPECT_EQ(FE_LamGetAggInfo(200, &ti), 252);
  EXPECT_EQ(FE_LamGetAggInfo(0, nullptr), 293);
  ASSERT_EQ(FE_LamGetAggInfo(0, &ti), 0);
  EXPECT_EQ(ti.kind, TRUNK_INDIVIDUAL);
  uint32_t kind = 0;
  EXPECT_EQ(FE_LamGetTrunkOrPort(0, &kind), 0);
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(FE_LamGetTrunkOrPort(999, &kind), -1);
  EXPECT_EQ(FE_LamGetTrunkList(nullptr), 293);
  EXPECT_EQ(FG_TmmFindAggByTrunkId(-1, &v), 276);
  EXPECT_EQ(FE_LamAddPortToTrunk(-1, 0), 276);
  EXPECT_EQ(FE_LamCheckTrunkPorts(map_of({})), 257);
  EXPECT_EQ(FE_LamCheckTrunkPorts(map_of({0, 100})), 252);

  ASSERT_EQ(FE_LamCreateTrunk("T1", map_of({2, 3}), 2, 0, 1), 0);
  LamTrunkList list{};
  ASSERT_EQ(FE_LamGetTrunkList(&list), 0);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(list.first_agg_id, 1024u);
  EXPECT_EQ(list.aggs[0], 0x04);  // aggregator 1026, the first member's
  EXPECT_EQ(FE_LamGetTrunkOrPort(3, &kind), 1026);
  EXPECT_EQ(kind, 1u);
}

TEST_F(LamTrunks, LacpTrunkTakesItsNameFromThePorts) {
  partner_ports = {{0, true}, {1, true}};
  ASSERT_EQ(FE_LamCreateTrunk("LagA", map_of({0, 1}), 2, 1, 1), 0);
  run_ms(5000);
  LamTrunkInfo ti{};
  std::snprintf(ti.name, sizeof ti.name, "LagA");
  ASSERT_EQ(FE_LamGetTrunkInfo(-1, &ti), 0);
  EXPECT_EQ(ti.kind, 0u);
  EXPECT_EQ(ti.ports[0], 0x03);
  ASSERT_GE(ti.trunk_id, 0);
  LamTrunkObject stored{};
  ASSERT_EQ(FG_LamPdbGetTrunk(&stored, "LagA"), 0);
  EXPECT_EQ(stored.is_static, 0);
  EXPECT_EQ(FE_LamIsPortInTrunk(0), 256);

  // A member leaves (LACP stops on it) and comes back under the trunk's name.
  ASSERT_EQ(FE_LamRemovePortFromTrunk(ti.trunk_id, 1), 0);
  run_ms(500);
  EXPECT_EQ(FE_LamGetPortInfo(1, nullptr), 279);
  FG_LamPdbGetTrunk(&stored, "LagA");
  EXPECT_EQ(stored.ports[0], 0x01);
  ASSERT_EQ(FE_LamAddPortToTrunk(ti.trunk_id, 1), 0);
  run_ms(5000);
  ASSERT_EQ(FE_LamGetTrunkInfo(-1, &ti), 0);
  EXPECT_EQ(ti.ports[0], 0x03);
  FG_LamPdbGetTrunk(&stored, "LagA");
  EXPECT_EQ(stored.ports[0], 0x03);

  // Deleting the LACP trunk stops LACP on its ports and forgets the object.
  ASSERT_EQ(FG_LamDeleteTrunk(ti.trunk_id), 0);
  run_ms(500);
  EXPECT_EQ(FE_LamGetPortInfo(0, nullptr), 279);
  EXPECT_EQ(FE_LamGetPortInfo(1, nullptr), 279);
  EXPECT_EQ(FG_LamPdbGetTrunk(&stored, "LagA"), -1);
  LAM_LOCK();
  EXPECT_EQ(port_rec(0)->trunk_name[0], 0);
}

TEST_F(LamTrunks, DynamicNameOfAggregator1024) {
  partner_ports = {{0, true}, {1, true}};
  enable({0, 1});
  run_ms(5000);
  LamTrunkInfo ti{};
  ASSERT_EQ(FE_LamGetTrunkInfo(1024, &ti), 0);
  EXPECT_STREQ(ti.name, "Dynamic1024");
}

TEST_F(LamTrunks, PrintoutsShowTheKeyFields) {
  ASSERT_EQ(FE_LamCreateTrunk("T1", map_of({0, 1}), 2, 0, 1), 0);
  std::string out = captured([] { FE_LamShowTrunks(); });
  EXPECT_NE(out.find("Aggregator 1024"), std::string::npos) << out;
  EXPECT_NE(out.find("Static"), std::string::npos);
  EXPECT_NE(out.find("T1"), std::string::npos);
  out = captured([] { FE_LamShowPort(0); });
  EXPECT_NE(out.find("Aggregator"), std::string::npos) << out;
  EXPECT_NE(out.find("1024"), std::string::npos);
  partner_ports = {{4, true}};
  enable({4});
  run_ms(5000);
  out = captured([] {
    LamPortInfo i{};
    FE_LamGetPortInfo(4, &i);
    FE_LamPrintPortInfo(&i);
  });
  EXPECT_NE(out.find("Current"), std::string::npos) << out;
  EXPECT_NE(out.find("Collecting and Distributing"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(LamTrunks, FirstAttachedPortGivesTheAggregatorItsMacAndVlans) {
  // Port index 2 becomes a tagged member of VLAN 5; port 3 stays in VLAN 1 only.
  uint32_t lport = 0;
  int unit = 0;
  bcm_port_t bport = 0;
  ASSERT_EQ(uport_to_ulpm(3, &lport), 0);
  ASSERT_EQ(bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &bport), BCM_E_NONE);
  bcm_pbmp_t pbmp, ubmp;
  BCM_PBMP_CLEAR(pbmp);
  BCM_PBMP_CLEAR(ubmp);
  BCM_PBMP_PORT_ADD(pbmp, bport);
  ASSERT_EQ(bcm_vlan_create(unit, 5), BCM_E_NONE);
  ASSERT_EQ(bcm_vlan_port_add(unit, 5, pbmp, ubmp), BCM_E_NONE);

  LAM_LOCK();
  LamAggRecord* a = port_rec(2)->agg;
  ASSERT_NE(a, nullptr);
  const uint32_t id = a->B_AggId;
  uint8_t changed[16] = {};
  FG_LamDetachPortFromAgg(2, changed);
  EXPECT_EQ(a->B_DesignatedPort, -1);  // an emptied individual aggregator is reset
  EXPECT_FALSE(lam_bit(a->vlan_member, 5));

  FG_LamAttachPortToAgg(2, id, TRUNK_STATIC, changed);
  EXPECT_EQ(a->B_DesignatedPort, 2);
  EXPECT_EQ(std::memcmp(a->agg_mac, port_rec(2)->B_MacAddress, 6), 0);
  EXPECT_TRUE(lam_bit(a->vlan_member, 5));
  EXPECT_FALSE(lam_bit(a->vlan_untagged, 5));
  EXPECT_TRUE(lam_bit(a->vlan_member, 1));
  EXPECT_TRUE(lam_bit(a->vlan_untagged, 1));

  // A second port changes none of these.
  FG_LamDetachPortFromAgg(3, changed);
  FG_LamAttachPortToAgg(3, id, TRUNK_STATIC, changed);
  EXPECT_EQ(a->B_DesignatedPort, 2);
  EXPECT_EQ(std::memcmp(a->agg_mac, port_rec(2)->B_MacAddress, 6), 0);
  EXPECT_TRUE(lam_bit(a->vlan_member, 5));
  EXPECT_EQ(a->att_count, 2u);
}

}  // namespace
