// The engine end to end on the chip model: what the switch sends and when,
// what it learns from its neighbours, ageing on the manual clock, and the
// counters.
#include <cstring>

#include "core/net/netif.h"
#include "lldp/lldp_tlv.h"
#include "platform/kit/bcm_port.h"
#include "platform/net/net_if.h"
#include "tests/lldp/engine_fixture.h"

namespace {

constexpr uint16_t kPort = 2;  // user port 3

// The TLVs (type, information) of an LLDP frame, up to End.
std::vector<std::pair<uint8_t, Bytes>> tlvs_of(const Bytes& frame) {
  std::vector<std::pair<uint8_t, Bytes>> out;
  size_t at = 14;
  while (at + 2 <= frame.size()) {
    const uint8_t type = frame[at] >> 1;
    const size_t len = static_cast<size_t>(((frame[at] & 1) << 8) | frame[at + 1]);
    if (at + 2 + len > frame.size()) break;
    out.emplace_back(type, Bytes(frame.begin() + static_cast<long>(at) + 2,
                                 frame.begin() + static_cast<long>(at + 2 + len)));
    if (type == 0) break;
    at += 2 + len;
  }
  return out;
}

bool has_med(const Bytes& frame) {
  for (const auto& [type, info] : tlvs_of(frame)) {
    if (type == 127 && info.size() >= 3 && Bytes(info.begin(), info.begin() + 3) == kOuiMed) return true;
  }
  return false;
}

TEST_F(LldpEngineTest, SendsNothingUntilTheManagementAddressFlagIsSet) {
  sim::Endpoint& ep = plug(kPort + 1);
  advance_ms(65000);
  EXPECT_TRUE(lldp_frames(ep).empty());
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(kPort, 1), 0);
  advance_ms(30000);
  auto frames = lldp_frames(ep);
  ASSERT_EQ(frames.size(), 1u);
  const Bytes& f = frames[0];
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), kLldpDst);
  uint8_t mac[6];
  FE_PdepGetPortMac(0, kPort + 1, mac);
  EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), Bytes(mac, mac + 6));
  // The frame decodes as a valid LLDPDU.
  LldpRemoteData* r = FG_LLDP_AllocateRemoteSystemData();
  uint32_t dropped = 0, unrec = 0, err = 0;
  EXPECT_EQ(FL_LLDP_ValidateTLV(0, f.data() + 14, static_cast<int32_t>(f.size() - 14), r, &dropped, &unrec, &err), 1);
  EXPECT_EQ(r->ttl, 120u);
  FG_LLDP_FreeRemoteSystemData(r);
  // Then one every msgTxInterval.
  advance_ms(30000);
  EXPECT_EQ(lldp_frames(ep).size(), 1u);
  LldpPortTxStats tx{};
  ASSERT_EQ(FE_LLDP_GetPortStats(kPort, &tx, nullptr), 0);
  EXPECT_EQ(tx.frames_out, 2u);
}

TEST_F(LldpEngineTest, BuildsTheInformationLldpduByteForByte) {
  ASSERT_EQ(FE_LLDP_SetPortEnableTxTLVs(4, 0x0f), 0);
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(4, 1), 0);
  uint8_t buf[500];
  const int32_t n = FL_LLDP_MibConstrInfoLLDPU(4, buf, sizeof(buf));
  ASSERT_GT(n, 0);
  Bytes pdu(buf, buf + n);
  uint8_t sw[6];
  FE_PdepGetSwitchMac(0, sw);
  uint8_t pm[6];
  FE_PdepGetPortMac(0, 5, pm);
  const Bytes chassis = cat({Bytes{0x02, 0x07, 0x04}, Bytes(sw, sw + 6)});
  const Bytes port_id = cat({Bytes{0x04, 0x07, 0x03}, Bytes(pm, pm + 6)});
  const Bytes ttl_tlv{0x06, 0x02, 0x00, 0x78};
  const std::string desc = "Quelvarin KT4780VX, Port #5";
  const Bytes port_desc = cat({Bytes{0x08, static_cast<uint8_t>(desc.size())}, text(desc)});
  ASSERT_GE(pdu.size(), 22u + port_desc.size());
  EXPECT_EQ(Bytes(pdu.begin(), pdu.begin() + 9), chassis);
  EXPECT_EQ(Bytes(pdu.begin() + 9, pdu.begin() + 18), port_id);
  EXPECT_EQ(Bytes(pdu.begin() + 18, pdu.begin() + 22), ttl_tlv);
  EXPECT_EQ(Bytes(pdu.begin() + 22, pdu.begin() + 22 + static_cast<long>(port_desc.size())), port_desc);
  const Bytes caps{0x0e, 0x04, 0x00, 0x04, 0x00, 0x04};
  EXPECT_NE(std::search(pdu.begin(), pdu.end(), caps.begin(), caps.end()), pdu.end());
  EXPECT_EQ(Bytes(pdu.end() - 2, pdu.end()), (Bytes{0, 0}));
  // The shutdown LLDPDU: the same identifiers, TTL 0, End.
  const int32_t s = FL_LLDP_MibConstrShutdownLLDPU(4, buf, sizeof(buf));
  EXPECT_EQ(Bytes(buf, buf + s), cat({chassis, port_id, Bytes{0x06, 0x02, 0, 0, 0, 0}}));
  // Too small a buffer is refused.
  EXPECT_EQ(FL_LLDP_MibConstrInfoLLDPU(4, buf, 13), -1);
}

TEST_F(LldpEngineTest, EncodesTheManagementAddressAndTtl) {
  net_if_reset();
  netif_init();
  ASSERT_EQ(netif_configure("eth1", NETIF_MODE_STATIC, "192.168.0.1", "255.255.255.0", "0.0.0.0"), 1);
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(4, 1), 0);
  uint8_t pdu[500];
  const int32_t n = FG_LLDP_SetBasicTLV(4, pdu, sizeof(pdu));
  // The OID field holds the identifier BER-encoded (1.3 as 43, 2021 in two
  // octets), as peers decode it.
  const Bytes man_addr{0x10, 0x15, 0x05, 0x01, 192, 168, 0, 1, 0x02, 0, 0, 0, 5,
                       9,    0x2b, 0x06, 0x01, 0x04, 0x01, 0x8f, 0x65, 0x0a, 0x05};
  EXPECT_EQ(Bytes(pdu, pdu + n), man_addr);
  // Without an address of its own (unconfigured, loopback) the switch
  // names none.
  for (const char* addr : {"127.0.0.1", "0.0.0.0"}) {
    ASSERT_EQ(netif_configure("eth1", NETIF_MODE_STATIC, addr, "255.0.0.0", "0.0.0.0"), 1) << addr;
    EXPECT_EQ(FG_LLDP_SetBasicTLV(4, pdu, sizeof(pdu)), 0) << addr;
  }
  net_if_reset();
  netif_init();
  EXPECT_EQ(FG_LLDP_SetBasicTLV(4, pdu, sizeof(pdu)), 0);
  net_if_reset();

  LldpLocalManAddr addr{};
  const uint8_t ip[4] = {192, 168, 0, 1};
  ASSERT_EQ(FE_LLDP_GetLocalManagementAddress(4, 1, ip, &addr), 0);
  EXPECT_EQ(addr.addr_string_length, 5);
  EXPECT_EQ(addr.if_number, 5u);
  EXPECT_EQ(addr.if_subtype, 2u);
  EXPECT_EQ(addr.oid_length, 21);
  EXPECT_STREQ(addr.oid, "1.3.6.1.4.1.2021.10.5");
  uint8_t buf[6];
  ASSERT_EQ(FE_LLDP_SetTTL(21845, 3), 0);
  ASSERT_EQ(FG_LLDP_SetTtlTLV(0, buf, sizeof(buf), 0), 4);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0x06, 0x02, 0xff, 0xff}));
  ASSERT_EQ(FE_LLDP_SetTTL(6553, 10), 0);
  ASSERT_EQ(FG_LLDP_SetTtlTLV(0, buf, sizeof(buf), 0), 4);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0x06, 0x02, 0xff, 0xfa}));
  EXPECT_EQ(FG_LLDP_SetTtlTLV(0, buf, 5, 0), -1);
}

// What a 100 Mb/s port says about itself in the 802.3 MAC/PHY TLV: its own
// abilities as ifMauAutoNegCapAdvertisedBits, no Gigabit ones.
TEST_F(LldpEngineTest, MacPhyAdvertisesWhatThePortHas) {
  Lldp8023Data d{};
  ASSERT_EQ(FE_LLDP_GetLocal8023Data(kPort, &d), 0);
  uint32_t lport = 0;
  ASSERT_EQ(uport_to_ulpm(kPort + 1, &lport), 0);
  uint32_t advert = 0;
  ASSERT_EQ(bcmx_port_advert_get(static_cast<bcmx_lport_t>(lport), &advert), 0);
  uint16_t want = 0x4000 | 0x2000 | 0x0800 | 0x0400;  // 10BASE-T, 100BASE-TX, HD and FD
  if ((advert & BCM_PORT_ABIL_PAUSE) == BCM_PORT_ABIL_PAUSE) want |= 0x0020;
  EXPECT_EQ(d.pmd_advertised, want);
  EXPECT_EQ(d.pmd_advertised & 0x000f, 0);  // no 1000BASE-X/-T bits
  ASSERT_EQ(bcmx_port_advert_set(static_cast<bcmx_lport_t>(lport), BCM_PORT_ABIL_100MB_FD | BCM_PORT_ABIL_PAUSE_TX),
            0);
  ASSERT_EQ(FE_LLDP_GetLocal8023Data(kPort, &d), 0);
  EXPECT_EQ(d.pmd_advertised, 0x0400 | 0x0040);  // 100BASE-TX FD, asymmetric PAUSE
  ASSERT_EQ(bcmx_port_advert_set(static_cast<bcmx_lport_t>(lport), advert), 0);
  // A Gigabit port on copper.
  ASSERT_EQ(uport_to_ulpm(25, &lport), 0);
  ASSERT_EQ(bcmx_port_advert_get(static_cast<bcmx_lport_t>(lport), &advert), 0);
  ASSERT_EQ(FE_LLDP_GetLocal8023Data(24, &d), 0);
  if ((advert & BCM_PORT_ABIL_1000MB_FD) != 0) {
    EXPECT_NE(d.pmd_advertised & 0x0005, 0);
  }
}

// The LLDP-MED capabilities TLV names exactly the LLDP-MED TLVs sent
// (TIA-1057 10.2.2.3); the switch has no extended power to tell.
TEST_F(LldpEngineTest, MedCapabilitiesMatchTheTlvsSent) {
  struct Case {
    uint8_t mask;
    uint16_t caps;
  };
  const Case cases[] = {
      {0x1f, 0x0025},  // capabilities, location, inventory (no policy configured, no power)
      {0x01, 0x0001},
      {0x09, 0x0001},
      {0x11, 0x0021},
      {0x05, 0x0005},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(FE_LLDP_SetPortEnableMedTxTLVs(kPort, c.mask), 0);
    uint8_t buf[600];
    const int32_t n = FG_LLDP_SetMEDTLV(kPort, buf, sizeof(buf));
    ASSERT_GT(n, 0);
    uint16_t sent = 0;
    uint16_t caps = 0xffff;
    for (int32_t at = 0; at + 6 <= n;) {
      const uint32_t len = static_cast<uint32_t>(((buf[at] & 1) << 8) | buf[at + 1]);
      const uint8_t subtype = buf[at + 5];
      if (subtype == 1) caps = static_cast<uint16_t>((buf[at + 6] << 8) | buf[at + 7]);
      if (subtype == 4) ADD_FAILURE() << "extended power TLV sent";
      sent |= static_cast<uint16_t>(subtype >= 5 ? 0x20 : 1u << (subtype - 1));
      at += static_cast<int32_t>(len) + 2;
    }
    EXPECT_EQ(caps, c.caps) << int{c.mask};
    EXPECT_EQ(caps, sent) << int{c.mask};
  }
}

TEST_F(LldpEngineTest, LearnsANeighbourAndAgesItOut) {
  sim::Endpoint& ep = plug(kPort + 1);
  send(ep, lldpdu({tlv(5, text("peer")), tlv(7, {0, 0x14, 0, 0x10})}, 9, 120));
  LldpRemoteSystemData sys{};
  ASSERT_EQ(FE_LLDP_GetMSAPSystemData(0, kPort, 0, &sys), 0);
  EXPECT_EQ(sys.chassis_id[5], 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(sys.port_id), "eth0");
  EXPECT_STREQ(reinterpret_cast<const char*>(sys.system_name), "peer");
  EXPECT_EQ(sys.cap_enabled, 0x10);
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, kPort, 1, &sys), -4);
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, kPort + 1, 0, &sys), -7);
  uint8_t ports[16];
  ASSERT_EQ(FE_LLDP_GetMSAPPorts(0, ports), 0);
  EXPECT_EQ(ports[0], 1u << kPort);
  EXPECT_EQ(table_stats().inserts, 1u);
  EXPECT_EQ(rx_stats(kPort).frames_in, 1u);

  // Repeated every 30 s with TTL 120: never aged out.
  for (int i = 0; i < 5; ++i) {
    advance_ms(30000);
    send(ep, lldpdu({tlv(5, text("peer")), tlv(7, {0, 0x14, 0, 0x10})}, 9, 120));
  }
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, kPort, 0, &sys), 0);
  EXPECT_EQ(table_stats().inserts, 1u);
  // Silent: gone 120 s after the last LLDPDU.
  advance_ms(119000);
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, kPort, 0, &sys), 0);
  advance_ms(2000);
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, kPort, 0, &sys), -7);
  EXPECT_EQ(rx_stats(kPort).ageouts, 1u);
  EXPECT_EQ(table_stats().ageouts, 1u);
}

TEST_F(LldpEngineTest, CountsBadLldpdusAndRefusesASecondNeighbour) {
  sim::Endpoint& ep = plug(kPort + 1);
  send(ep, cat({port_ifname("a"), chassis_mac(1), ttl(120), end_tlv()}));
  LldpPortRxStats rx = rx_stats(kPort);
  EXPECT_EQ(rx.frames_in, 1u);
  EXPECT_EQ(rx.frames_discarded, 1u);
  EXPECT_EQ(rx.frames_in_error, 1u);
  EXPECT_EQ(table_stats().drops, 1u);

  send(ep, lldpdu({tlv(50, {1}), org({0x00, 0x00, 0x5e}, 1, {2})}, 1));
  send(ep, lldpdu({}, 2));  // another MSAP on the same port
  rx = rx_stats(kPort);
  EXPECT_EQ(rx.tlvs_unrecognised, 2u);
  EXPECT_EQ(rx.frames_discarded, 2u);
  EXPECT_EQ(rx.frames_in_error, 1u);
  LldpRemoteSystemData sys{};
  ASSERT_EQ(FE_LLDP_GetMSAPSystemData(0, kPort, 0, &sys), 0);
  EXPECT_EQ(sys.chassis_id[5], 1);
  uint16_t count = 0;
  ASSERT_EQ(FE_LLDP_GetMSAPUnknownTLVCount(0, kPort, 0, &count), 0);
  EXPECT_EQ(count, 2u);
  uint8_t type = 0;
  uint8_t info[10];
  uint16_t length = sizeof(info);
  ASSERT_EQ(FE_LLDP_GetMSAPUnknownTLV(0, kPort, 0, 0, &type, info, &length), 0);
  EXPECT_EQ(type, 127);
  EXPECT_EQ(length, 5);
  length = 1;
  EXPECT_EQ(FE_LLDP_GetMSAPUnknownTLV(0, kPort, 0, 0, &type, info, &length), -4);

  // A shutdown LLDPDU from the stored neighbour deletes it at once.
  send(ep, lldpdu({}, 1, 0));
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, kPort, 0, &sys), -7);
  EXPECT_EQ(table_stats().deletes, 1u);
  EXPECT_EQ(table_stats().ageouts, 0u);
}

TEST_F(LldpEngineTest, AFloodStaysBounded) {
  sim::Endpoint& ep = plug(kPort + 1);
  const SalAllocStats before = sal_alloc_stats("Proto");
  const Bytes good = lldpdu({tlv(5, text("peer"))}, 1);
  Bytes frame = cat({kLldpDst, Bytes{0x02, 0, 0, 0, 0, 1}, Bytes{0x88, 0xcc}, good});
  for (int i = 0; i < 2000; ++i) ep.send(frame);
  settle();
  settle();
  const LldpPortRxStats rx = rx_stats(kPort);
  EXPECT_EQ(table_stats().inserts, 1u);
  EXPECT_LE(rx.frames_in, 2000u);
  EXPECT_LT(sal_alloc_stats("Proto").blocks, before.blocks + 64);
}

TEST_F(LldpEngineTest, AnMedNeighbourStartsTheFastStart) {
  sim::Endpoint& ep = plug(kPort + 1);
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(kPort, 1), 0);
  ASSERT_EQ(FE_LLDP_SetPortEnableMedTxTLVs(kPort, 0x1f), 0);
  advance_ms(31000);
  auto frames = lldp_frames(ep);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(has_med(frames[0]));
  // An LLDP-MED neighbour appears while the 2 s txDelay runs.
  send(ep, lldpdu({org(kOuiMed, 1, {0x00, 0x33, 3})}, 4));
  uint32_t device_class = 0;
  uint16_t supported = 0, current = 0;
  ASSERT_EQ(FE_LLDP_GetMSAPMEDData(0, kPort, 0, &device_class, &supported, &current), 0);
  EXPECT_EQ(device_class, 3u);
  EXPECT_EQ(current, 1u);
  advance_ms(3500);
  frames = lldp_frames(ep);
  ASSERT_EQ(frames.size(), 3u);  // at the txDelay expiry, then once a second
  for (const Bytes& f : frames) EXPECT_TRUE(has_med(f));
  // Then back to one per msgTxInterval, still with LLDP-MED.
  advance_ms(30000);
  frames = lldp_frames(ep);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(has_med(frames[0]));
}

TEST_F(LldpEngineTest, ShutdownAndBackToTransmit) {
  sim::Endpoint& ep = plug(kPort + 1);
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(kPort, 1), 0);
  advance_ms(31000);
  ASSERT_EQ(lldp_frames(ep).size(), 1u);
  ASSERT_EQ(FE_LLDP_SetPortAdminState(kPort, LLDP_ADMIN_RX_ONLY), 0);
  settle();
  auto frames = lldp_frames(ep);
  ASSERT_EQ(frames.size(), 1u);
  const auto tlvs = tlvs_of(frames[0]);
  ASSERT_EQ(tlvs.size(), 4u);
  EXPECT_EQ(tlvs[2].second, (Bytes{0, 0}));  // TTL 0
  // Set back to transmit while the shutdown timer runs: honoured when it ends.
  advance_ms(1000);
  ASSERT_EQ(FE_LLDP_SetPortAdminState(kPort, LLDP_ADMIN_TX_RX), 0);
  advance_ms(35000);
  EXPECT_EQ(lldp_frames(ep).size(), 1u);
  uint32_t admin = 0;
  ASSERT_EQ(FE_LLDP_GetPortAdminState(kPort, &admin), 0);
  EXPECT_EQ(admin, LLDP_ADMIN_TX_RX);
}

TEST_F(LldpEngineTest, SettersCheckTheirRanges) {
  struct Case {
    const char* name;
    int rc;
    int expected;
  };
  const Case cases[] = {
      {"TTL 32768x2", FE_LLDP_SetTTL(32768, 2), -4},
      {"TTL 4x4", FE_LLDP_SetTTL(4, 4), -4},
      {"TTL 30x11", FE_LLDP_SetTTL(30, 11), -4},
      {"TTL 7x4 with txDelay 2", FE_LLDP_SetTTL(7, 4), -4},
      {"TTL 8x4", FE_LLDP_SetTTL(8, 4), 0},
      {"TTL 30x4", FE_LLDP_SetTTL(30, 4), 0},
      {"txDelay 7", FE_LLDP_SetTxDelay(7), 0},
      {"txDelay 8", FE_LLDP_SetTxDelay(8), -4},
      {"txDelay 0", FE_LLDP_SetTxDelay(0), -4},
      {"txDelay 8193", FE_LLDP_SetTxDelay(8193), -4},
      {"notification 4", FE_LLDP_SetNotificationInterval(4), -4},
      {"notification 3601", FE_LLDP_SetNotificationInterval(3601), -4},
      {"reinit 0", FE_LLDP_SetReInitDelay(0), -4},
      {"reinit 11", FE_LLDP_SetReInitDelay(11), -4},
      {"fast start 0", FE_LLDP_SetPortMedFastStartConfig(0), -4},
      {"fast start 11", FE_LLDP_SetPortMedFastStartConfig(11), -4},
      {"port 26", FE_LLDP_SetPortEnableTxTLVs(26, 1), -4},
      {"admin 99", FE_LLDP_SetPortAdminState(0, 99), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
  uint8_t mask = 0;
  ASSERT_EQ(FE_LLDP_SetPortEnableTxTLVs(1, 0xff), 0);
  ASSERT_EQ(FE_LLDP_GetPortEnableTxTLVs(1, &mask), 0);
  EXPECT_EQ(mask, 0x0f);
  ASSERT_EQ(FE_LLDP_SetPortEnableMedTxTLVs(1, 0xff), 0);
  ASSERT_EQ(FE_LLDP_GetPortEnableMedTxTLVs(1, &mask), 0);
  EXPECT_EQ(mask, 0x1f);
  uint32_t flag = 7;
  ASSERT_EQ(FE_LLDP_SetPortEnableTxManAddr(1, 2), 0);
  ASSERT_EQ(FE_LLDP_GetPortEnableTxManAddr(1, &flag), 0);
  EXPECT_EQ(flag, 0u);
  uint32_t device_class = 0;
  ASSERT_EQ(FE_LLDP_GetPortMedDeviceClass(&device_class), 0);
  EXPECT_EQ(device_class, 4u);
}

// The three linked timers together: their relations hold on the values
// given, never on the ones they replace, and a refusal changes none.
TEST_F(LldpEngineTest, TimersTogetherAreCheckedOnTheirNewValues) {
  ASSERT_EQ(FE_LLDP_SetTimers(30, 4, 2), 0);
  const struct {
    const char* name;
    uint16_t interval;
    uint8_t hold;
    uint16_t delay;
    int expected;
  } cases[] = {
      {"txDelay 10 with interval 40", 40, 4, 10, 0},  // apart: 10 > 30/4 refused
      {"interval 20000 with hold 3", 20000, 3, 2, 0},  // apart: 20000 x 4 refused
      {"txDelay over a quarter", 40, 4, 11, -4},
      {"interval x hold over 65535", 20000, 4, 2, -4},
      {"hold 11", 30, 11, 2, -4},
      {"interval 4", 4, 2, 1, -4},
      {"txDelay 0", 30, 4, 0, -4},
  };
  for (const auto& c : cases) {
    uint16_t interval = 0, delay = 0;
    uint8_t hold = 0;
    ASSERT_EQ(FE_LLDP_GetTTL(&interval, &hold), 0);
    ASSERT_EQ(FE_LLDP_GetTxDelay(&delay), 0);
    EXPECT_EQ(FE_LLDP_SetTimers(c.interval, c.hold, c.delay), c.expected) << c.name;
    uint16_t now_interval = 0, now_delay = 0;
    uint8_t now_hold = 0;
    ASSERT_EQ(FE_LLDP_GetTTL(&now_interval, &now_hold), 0);
    ASSERT_EQ(FE_LLDP_GetTxDelay(&now_delay), 0);
    if (c.expected == 0) {
      EXPECT_EQ(now_interval, c.interval) << c.name;
      EXPECT_EQ(now_hold, c.hold) << c.name;
      EXPECT_EQ(now_delay, c.delay) << c.name;
    } else {
      EXPECT_EQ(now_interval, interval) << c.name;
      EXPECT_EQ(now_hold, hold) << c.name;
      EXPECT_EQ(now_delay, delay) << c.name;
    }
  }
}

TEST(LldpStopped, EveryInterfaceAnswersNotRunning) {
  uint16_t interval = 0;
  uint8_t hold = 0;
  EXPECT_EQ(FE_LLDP_GetTTL(&interval, &hold), -17);
  EXPECT_EQ(FE_LLDP_GetTTL(nullptr, nullptr), -17);
  EXPECT_EQ(FE_LLDP_SetPortAdminState(0, 1), -17);
  EXPECT_EQ(FE_LLDP_SetLocalInfoChanged(), -17);
  LldpRemoteSystemData sys{};
  EXPECT_EQ(FE_LLDP_GetMSAPSystemData(0, 0, 0, &sys), -17);
  LldpLocalSystemData local{};
  EXPECT_EQ(FE_LLDP_GetLocalSystemData(&local), -17);
}

}  // namespace

// The local 802.1 VLAN data follows the VLAN manager's member sets: the count
// and the n-th lookup walk the same VIDs in ascending order.
TEST_F(LldpEngineTest, LocalVlansFollowTheVlanManager) {
  wss_vlanmgr_init();
  UserPortBitmap member{}, untagged{};
  upbmp_alloc(&member, board_info().uport_count);
  upbmp_alloc(&untagged, board_info().uport_count);
  upbmp_add(&member, 3);
  for (uint32_t vid : {30u, 10u}) {
    ASSERT_EQ(wss_vlanmgr_create(vid), 0);
    ASSERT_EQ(wss_vlanmgr_set(vid, &member, &untagged), 0);
  }
  uint16_t count = 0;
  ASSERT_EQ(FE_LLDP_GetLocal8021VlansCount(2, &count), 0);  // user port 3
  EXPECT_EQ(count, 2);
  std::vector<uint16_t> vids;
  for (uint16_t n = 0; n < count; ++n) {
    uint16_t vid = 0;
    ASSERT_EQ(FE_LLDP_GetLocal8021Vlans(2, n, &vid), 0);
    vids.push_back(vid);
  }
  EXPECT_EQ(vids, (std::vector<uint16_t>{10, 30}));
  ASSERT_EQ(FE_LLDP_GetLocal8021VlansCount(4, &count), 0);  // user port 5: in no VLAN
  EXPECT_EQ(count, 0);
  upbmp_free(&member);
  upbmp_free(&untagged);
  wss_vlanmgr_reset();
}
