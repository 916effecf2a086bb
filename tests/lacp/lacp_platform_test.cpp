// The port platform layer, the aggregator registries, the chip bit set at
// restore and the port dump, on the LACP fixture.
#include <future>
#include <string>

#include "core/proto/xbcmx.h"
#include "lacp/lasl_intf.h"
#include "lacp/lam_types.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_stat.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/sim/sim_io.h"
#include "tests/lacp/lacp_fixture.h"
#include "tests/support/mem_console.h"

namespace {

using namespace lacp_test;

int chip_port(uint32_t port) {
  uint32_t lport = 0;
  int unit = 0;
  bcm_port_t bport = 0;
  EXPECT_EQ(uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport), 0);
  EXPECT_EQ(bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &bport), BCM_E_NONE);
  return bport;
}

// Runs every deferred call queued so far (they run in order on "bcmDPC").
void drain_dpc() {
  std::promise<void> done;
  ASSERT_EQ(sal_dpc([](void* p, void*, void*, void*) { static_cast<std::promise<void>*>(p)->set_value(); }, &done,
                    nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A frame as the chip hands it to the CPU: tag after the source address, CRC.
std::vector<uint8_t> cpu_frame(const uint8_t dst[6], uint16_t vid) {
  const uint8_t head[] = {0, 0, 0, 0, 0, 0, 0x52, 0x54, 0, 0, 0, 9, 0x81, 0x00, static_cast<uint8_t>(vid >> 8),
                          static_cast<uint8_t>(vid), 0x88, 0x09, 0x01, 0x01};
  std::vector<uint8_t> f(sizeof head + 110 + 4, 0);
  std::memcpy(f.data(), head, sizeof head);
  std::memcpy(f.data(), dst, 6);
  return f;
}

int rx(uint32_t port, std::vector<uint8_t>& f) {
  uint32_t lport = 0;
  EXPECT_EQ(uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport), 0);
  bcm_pkt_t pkt{};
  bcm_pkt_one_buf_setup(&pkt, f.data(), static_cast<int>(f.size()));
  pkt.pkt_len = static_cast<int>(f.size());
  pkt.rx_port = static_cast<int>(lport);
  return FL_PalRxHandler(0, &pkt, nullptr);
}

struct RxSeen {
  uint32_t port = 0;
  uint16_t length = 0;
  uint16_t vid = 0;
  uint32_t type = 0;
  std::vector<uint8_t> frame;
};
std::vector<RxSeen> g_rx;

void record_rx(uint32_t port, PalFrameInfo* info, void*) {
  g_rx.push_back({port, info->length, info->vid, info->type, {info->frame, info->frame + info->length}});
}

TEST_F(Lacp, PalReceiveTakesSlowProtocolFramesOnly) {
  const uint8_t other[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
  auto f = cpu_frame(other, 1);
  EXPECT_EQ(rx(2, f), BCM_RX_NOT_HANDLED);

  // LACP holds 0x0d: a handler for an overlapping type, or beyond 0x10, is refused.
  EXPECT_EQ(FE_PalRegRcvHandler(record_rx, nullptr, 0x04), nullptr);
  EXPECT_EQ(FE_PalRegRcvHandler(record_rx, nullptr, 0x20), nullptr);

  // No handler at all: consumed and dropped.
  FG_LamUninitPal();
  g_rx.clear();
  f = cpu_frame(kLacpDestMac, 7);
  EXPECT_EQ(rx(2, f), BCM_RX_HANDLED);
  EXPECT_TRUE(g_rx.empty());

  PalHandler* h = FE_PalRegRcvHandler(record_rx, nullptr, 0x04);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(rx(2, f), BCM_RX_HANDLED);
  ASSERT_EQ(g_rx.size(), 1u);
  EXPECT_EQ(g_rx[0].port, 2u);
  EXPECT_EQ(g_rx[0].vid, 7);
  EXPECT_EQ(g_rx[0].type, 0x04u);
  EXPECT_EQ(g_rx[0].length, f.size() - 8);  // less the CRC and the tag
  EXPECT_EQ(0, std::memcmp(g_rx[0].frame.data(), kLacpDestMac, 6));
  EXPECT_EQ(g_rx[0].frame[12], 0x88);
  FE_PalUnRegRcvHandler(h);
}

struct StateCall {
  int who;
  uint32_t port;
  uint32_t up;
};
std::mutex g_state_mu;
std::vector<StateCall> g_state;

void record_state(uint32_t port, uint32_t up, void* cookie) {
  std::lock_guard<std::mutex> g(g_state_mu);
  g_state.push_back({static_cast<int>(reinterpret_cast<intptr_t>(cookie)), port, up});
}

TEST_F(Lacp, PalReportsOnlyChangesOfTheLinkNewestHandlerFirst) {
  PalHandler* a = FE_PalRegPortStateHandler(record_state, reinterpret_cast<void*>(1));
  PalHandler* b = FE_PalRegPortStateHandler(record_state, reinterpret_cast<void*>(2));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  pal_link_report(6, 0);  // never reported up: nothing
  for (uint32_t link : {1u, 0u, 0u, 1u}) pal_link_report(5, link);
  drain_dpc();
  FE_PalUnRegPortStateHandler(a);
  FE_PalUnRegPortStateHandler(b);
  std::lock_guard<std::mutex> g(g_state_mu);
  std::vector<std::tuple<int, uint32_t, uint32_t>> got;
  for (const auto& c : g_state) got.emplace_back(c.who, c.port, c.up);
  const std::vector<std::tuple<int, uint32_t, uint32_t>> want = {{2, 5, 1}, {1, 5, 1}, {2, 5, 0},
                                                                  {1, 5, 0}, {2, 5, 1}, {1, 5, 1}};
  EXPECT_EQ(got, want);
  g_state.clear();
}

void wire_out(void* ctx, int, int, const uint8_t* frame, size_t len) {
  static_cast<std::vector<uint8_t>*>(ctx)->assign(frame, frame + len);
}

TEST_F(Lacp, PalSendsOnAVlanAsThePortsMembershipSays) {
  pal_set_tx_hook({});
  bcm_pbmp_t members;
  bcm_pbmp_t untagged;
  BCM_PBMP_CLEAR(members);
  BCM_PBMP_CLEAR(untagged);
  BCM_PBMP_PORT_ADD(members, chip_port(2));
  BCM_PBMP_PORT_ADD(untagged, chip_port(2));
  BCM_PBMP_PORT_ADD(members, chip_port(3));
  ASSERT_EQ(bcm_vlan_create(0, 5), BCM_E_NONE);
  ASSERT_EQ(bcm_vlan_port_add(0, 5, members, untagged), BCM_E_NONE);
  std::vector<uint8_t> out[3];
  for (uint32_t i = 0; i < 3; ++i) sim_port_output_set(0, chip_port(2 + i), wire_out, &out[i]);

  struct Case {
    uint32_t port;
    int16_t vlan;
    int rc;
    int tagged;  // -1: nothing leaves
  };
  for (const Case& c : {Case{2, 5, 0, 0}, Case{3, 5, 0, 1}, Case{4, 5, 368, -1}, Case{4, -1, 0, 0},
                        Case{3, 77, 360, -1}}) {
    for (auto& o : out) o.clear();
    uint8_t* f = FE_PalAllocFrame(64);
    ASSERT_NE(f, nullptr);
    std::memset(f, 0, 64);
    std::memcpy(f, kLacpDestMac, 6);
    f[12] = 0x88;
    f[13] = 0x09;
    EXPECT_EQ(FE_PalSendFrame(f, 64, c.port, c.vlan), c.rc) << c.port << " " << c.vlan;
    const auto& got = out[c.port - 2];
    if (c.tagged < 0) {
      EXPECT_TRUE(got.empty()) << c.port << " " << c.vlan;
      continue;
    }
    ASSERT_GE(got.size(), 14u) << c.port << " " << c.vlan;
    EXPECT_EQ(got[12] == 0x81 && got[13] == 0x00, c.tagged == 1) << c.port << " " << c.vlan;
  }
  for (uint32_t i = 0; i < 3; ++i) wire::none_attach(0, chip_port(2 + i));
}

TEST_F(Lacp, PalStatisticsAndMulticastGoThroughTheKit) {
  std::vector<uint8_t> f(64, 0);
  const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 0x42};
  const uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x43};
  std::memcpy(f.data(), dst, 6);
  std::memcpy(f.data() + 6, src, 6);
  f[12] = 0x08;
  for (int i = 0; i < 3; ++i) sim_port_input(0, chip_port(2), f.data(), f.size());
  uint32_t words[kPalStatWords];
  std::memset(words, 0xee, sizeof words);
  ASSERT_EQ(FE_PalGetPortStats(2, words), 0);
  uint32_t v[2];
  for (uint32_t c = 0; c <= 10; ++c) {
    xbcmx_stat_get(2, c, v);
    EXPECT_EQ(words[c], v[0]) << c;
  }
  for (uint32_t c = 57; c <= 63; ++c) {
    xbcmx_stat_get(2, c, v);
    EXPECT_EQ(words[11 + 2 * (c - 57)], v[1]) << c;
    EXPECT_EQ(words[12 + 2 * (c - 57)], v[0]) << c;
  }
  EXPECT_EQ(words[snmpIfInUcastPkts], 3u);
  EXPECT_EQ(words[12], 3u);  // counter 57, low word
  EXPECT_EQ(words[25], 0u);
  EXPECT_EQ(words[26], 0u);

  const uint8_t group[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
  auto member = [&] {
    return sim::chip_read(0, [&](const sim::Chip& c) {
      sim::L2Key k;
      k.vid = 1;
      std::memcpy(k.mac.data(), group, 6);
      auto it = c.mcast.find(k);
      return it != c.mcast.end() && BCM_PBMP_MEMBER(it->second.members, chip_port(2));
    });
  };
  EXPECT_EQ(FE_PalMcastJoin(group, 1, 2), 0);
  EXPECT_TRUE(member());
  EXPECT_EQ(FE_PalMcastLeave(group, 1, 2), 0);
  EXPECT_FALSE(member());
  EXPECT_EQ(FE_PalMcastJoin(group, 1, 500), -1);
}

// ---- aggregator registries ---------------------------------------------------------

struct AggCall {
  uint32_t agg;
  uint32_t a;
  uint32_t b;
};
std::mutex g_agg_mu;
std::vector<AggCall> g_states;
std::vector<AggCall> g_speeds;

void on_state(uint32_t agg, uint32_t state, void*, uint32_t) {
  std::lock_guard<std::mutex> g(g_agg_mu);
  g_states.push_back({agg, state, 0});
}
void on_speed(uint32_t agg, uint32_t speed, uint32_t duplex, void*) {
  std::lock_guard<std::mutex> g(g_agg_mu);
  g_speeds.push_back({agg, speed, duplex});
}

std::vector<uint32_t> states_of(uint32_t agg) {
  std::lock_guard<std::mutex> g(g_agg_mu);
  std::vector<uint32_t> out;
  for (const auto& c : g_states)
    if (c.agg == agg) out.push_back(c.a);
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> speeds_of(uint32_t agg) {
  std::lock_guard<std::mutex> g(g_agg_mu);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& c : g_speeds)
    if (c.agg == agg) out.emplace_back(c.a, c.b);
  return out;
}

void clear_calls() {
  std::lock_guard<std::mutex> g(g_agg_mu);
  g_states.clear();
  g_speeds.clear();
}

class LaslCallbacks : public Lacp {
 protected:
  void SetUp() override {
    Lacp::SetUp();
    clear_calls();
    state_h = FE_LaslRegPortStateCallback(on_state, nullptr);
    speed_h = FE_LaslRegPortSpeedChangeCallback(on_speed, nullptr);
    ASSERT_NE(state_h, nullptr);
    ASSERT_NE(speed_h, nullptr);
  }
  void TearDown() override {
    FE_LaslUnRegPortStateCallback(state_h);
    FE_LaslUnRegPortSpeedChangeCallback(speed_h);
    Lacp::TearDown();
  }
  LaslHandler* state_h = nullptr;
  LaslHandler* speed_h = nullptr;
};

TEST_F(LaslCallbacks, StateOnFirstAndLastDistributingPortSpeedAndDuplexSummed) {
  partner_ports = {{0, true}, {1, true}};
  enable({0, 1});
  run_ms(5000);
  const auto id = static_cast<uint32_t>(info(0).agg_id);
  LamAggRecord* a = nullptr;
  ASSERT_EQ(FE_LaslGetAggregator(0, &a), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->B_AggId, id);
  EXPECT_EQ(a->B_AggState, 1u);
  EXPECT_EQ(a->B_AggSpeed, 200u);
  EXPECT_EQ(a->B_AggDuplex, 1u);
  ASSERT_FALSE(states_of(id).empty());
  EXPECT_EQ(states_of(id).back(), 1u);
  auto speeds = speeds_of(id);
  ASSERT_FALSE(speeds.empty());
  EXPECT_EQ(std::count(speeds.begin(), speeds.end(), std::make_pair(200u, 1u)), 1);
  EXPECT_EQ(speeds.back(), std::make_pair(200u, 1u));

  clear_calls();
  run_ms(3000);  // nothing changes, nobody is told
  EXPECT_TRUE(states_of(id).empty());
  EXPECT_TRUE(speeds_of(id).empty());

  link(1, 0);
  FL_LamPortStateHandler(1, 0, nullptr);
  run_ms(500);
  // Port 1 still distributes (reprogramming the trunk may hold the members
  // off for a moment).
  EXPECT_TRUE(states_of(id).empty() || states_of(id).back() == 1u);
  clear_calls();
  link(0, 0);
  FL_LamPortStateHandler(0, 0, nullptr);
  run_ms(500);
  EXPECT_EQ(states_of(id), std::vector<uint32_t>{0});

  clear_calls();
  link(0, 1);
  FL_LamPortStateHandler(0, 1, nullptr);
  run_ms(5000);
  EXPECT_EQ(info(0).mux_state, 3);
  EXPECT_EQ(states_of(static_cast<uint32_t>(info(0).agg_id)), std::vector<uint32_t>{1});
}

// An aggregator's state changes while the caller holds the module lock: the
// callbacks wait until it is given, and may then use the module from any
// thread.
TEST_F(LaslCallbacks, CallbacksRunWithNoModuleLockHeld) {
  static std::vector<int> from_other_thread;
  from_other_thread.clear();
  LaslHandler* h = FE_LaslRegPortStateCallback(
      [](uint32_t, uint32_t, void*, uint32_t) {
        auto other = std::async(std::launch::async, [] {
          LamAggRecord* a = nullptr;
          return FE_LaslGetAggregator(5, &a);
        });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        from_other_thread.push_back(other.get());
      },
      nullptr);
  ASSERT_NE(h, nullptr);
  LamAggRecord* a = nullptr;
  ASSERT_EQ(FE_LaslGetAggregator(5, &a), 0);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->B_AggState, 1u);  // port 5 alone, up, as an individual link
  {
    LAM_LOCK();
    {
      LAM_LOCK();
      lam_port(5)->B_RxTxEnabled = 0;
      uint8_t map[16] = {};
      lam_set(map, lam_agg_index(a));
      FG_LaslUpdateAggState(map);
    }
    EXPECT_EQ(a->B_AggState, 0u);
    EXPECT_TRUE(states_of(a->B_AggId).empty());
  }
  EXPECT_EQ(states_of(a->B_AggId), std::vector<uint32_t>{0});
  EXPECT_EQ(from_other_thread, std::vector<int>{0});
  FE_LaslUnRegPortStateCallback(h);
  FE_LaslUnRegPortStateCallback(nullptr);  // ignored
}

std::vector<std::pair<uint32_t, uint32_t>> g_agg_rx;  // aggregator id, cookie

void agg_rx(uint32_t agg, PalFrameInfo*, void* cookie) {
  g_agg_rx.emplace_back(agg, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cookie)));
}

TEST_F(Lacp, AggregatorReceiveHandlersByFrameTypeWhileTheAggregatorIsUp) {
  g_agg_rx.clear();
  EXPECT_EQ(FE_LaslRegRcvHandler(agg_rx, nullptr, 0), nullptr);
  EXPECT_EQ(FE_LaslRegRcvHandler(agg_rx, nullptr, 9), nullptr);
  LaslHandler* one = FE_LaslRegRcvHandler(agg_rx, reinterpret_cast<void*>(1), 1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(FE_LaslRegRcvHandler(agg_rx, reinterpret_cast<void*>(9), 1), nullptr);
  LaslHandler* eight = FE_LaslRegRcvHandler(agg_rx, reinterpret_cast<void*>(8), 8);
  ASSERT_NE(eight, nullptr);

  LamAggRecord* a = nullptr;
  ASSERT_EQ(FE_LaslGetAggregator(5, &a), 0);
  ASSERT_NE(a, nullptr);
  std::vector<uint8_t> f(64, 0);
  PalFrameInfo fi{f.data(), 64, 0, f.data(), 0, 0x08};
  FL_LamRecvHandler(5, &fi, nullptr);  // not a slow-protocol frame: the aggregator's
  fi.type = 0x01;
  FG_LaslRcvFrame(5, &fi);
  fi.type = 0x02;
  FG_LaslRcvFrame(5, &fi);  // nobody takes type 2
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{a->B_AggId, 8}, {a->B_AggId, 1}};
  EXPECT_EQ(g_agg_rx, want);

  link(5, 0);
  FL_LamPortStateHandler(5, 0, nullptr);
  g_agg_rx.clear();
  fi.type = 0x01;
  FG_LaslRcvFrame(5, &fi);
  EXPECT_TRUE(g_agg_rx.empty());
  FE_LaslUnRegRcvHandler(one);
  FE_LaslUnRegRcvHandler(eight);
}

TEST_F(Lacp, GetAggregatorByPortOrId) {
  const uint32_t n = board_info().uport_count;
  struct Case {
    uint32_t id;
    int rc;
    int agg_index;  // -1: no record expected
  };
  for (const Case& c : {Case{0, 0, 0}, Case{n - 1, 0, static_cast<int>(n - 1)}, Case{n, 252, -1},
                        Case{1024, 0, 0}, Case{1024 + n - 1, 0, static_cast<int>(n - 1)},
                        Case{1024 + n, 252, -1}, Case{1023, 252, -1}}) {
    LamAggRecord* a = nullptr;
    EXPECT_EQ(FE_LaslGetAggregator(c.id, &a), c.rc) << c.id;
    if (c.agg_index < 0) continue;
    ASSERT_NE(a, nullptr) << c.id;
    EXPECT_EQ(a->B_AggId, 1024u + static_cast<uint32_t>(c.agg_index)) << c.id;
  }
}

// ---- restore and dump ----------------------------------------------------------------

TEST_F(Lacp, RestoreSetsTheSlowProtocolReceiveBitKeepingTheOthers) {
  const uint32_t addr = drv_reg_addr(0, DRV_REG_MNG_CONTROL, 0, 0);
  uint32_t reg[2] = {};
  ASSERT_EQ(drv_reg_write(0, addr, reg, 1), BCM_E_NONE);
  ASSERT_EQ(drv_trap_set(0, 1), BCM_E_NONE);
  FE_LamRestoreConfig();
  ASSERT_EQ(drv_reg_read(0, addr, reg, 1), BCM_E_NONE);
  EXPECT_EQ(reg[0] & 0x11u, 0x11u);
}

TEST_F(Lacp, PortDumpShowsTheRecordsThePortHas) {
  partner_ports = {{0, true}};
  enable({0});
  run_ms(5000);
  {
    LAM_LOCK();
    uint8_t scratch[16] = {};
    FG_LamDetachPortFromAgg(6, scratch);
  }
  MemConsole con;
  std::string lacp_port, plain_port, no_agg, no_record;
  {
    ConsoleScope scope(con);
    FE_LamShowPortInfo(0);
    lacp_port = con.take_output();
    FE_LamShowPortInfo(5);
    plain_port = con.take_output();
    FE_LamShowPortInfo(6);
    no_agg = con.take_output();
    FE_LamShowPortInfo(300);
    no_record = con.take_output();
  }
  for (std::string* s : {&lacp_port, &plain_port, &no_agg, &no_record}) std::erase(*s, '\r');
  EXPECT_EQ(lacp_port.rfind("\nLACP Info for port 1:\n  B_PortEnabled=1 B_LacpEnabled=1 B_RxTxEnabled=1\n", 0), 0u)
      << lacp_port;
  for (const char* line : {"\n  AGG B_AggState=1 B_AggSpeed=100\n", "\n  AGG B_AttPortList: 0 \n",
                           "\n  LACP B_ActorSysPri=30610\n", "\n  LACP B_MuxStMcState=3 ", "\n  B_MacAddress="})
    EXPECT_NE(lacp_port.find(line), std::string::npos) << line << lacp_port;
  EXPECT_EQ(lacp_port.substr(lacp_port.size() - 2), "\n\n");
  EXPECT_NE(plain_port.find("  AGG B_AggId=1029 B_AggIsIndividual="), std::string::npos) << plain_port;
  EXPECT_EQ(plain_port.find("LACP B_"), std::string::npos) << plain_port;
  EXPECT_NE(no_agg.find("  B_MacAddress="), std::string::npos) << no_agg;
  EXPECT_EQ(no_agg.find("AGG"), std::string::npos) << no_agg;
  EXPECT_EQ(no_record, "\nLACP Info for port 301:\n");
}

}  // namespace
