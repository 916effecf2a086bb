// The LLDPDU walk and decoders on hand-built LLDPDUs: what is kept, what
// discards the whole LLDPDU, and the remote record's comparison and release.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "lldp/lldp_engine.h"
#include "lldp/lldp_tlv.h"
#include "platform/kit/sal.h"
#include "tests/lldp/lldpdu_builder.h"

namespace {

struct RecordFree {
  void operator()(LldpRemoteData* r) const { FG_LLDP_FreeRemoteSystemData(r); }
};
using Record = std::unique_ptr<LldpRemoteData, RecordFree>;

struct Walk {
  Record record{FG_LLDP_AllocateRemoteSystemData()};
  int result = -1;
  uint32_t dropped = 0;
  uint32_t unrecognised = 0;
  uint32_t error = 0;
};

Walk walk(const Bytes& pdu) {
  Walk w;
  // An exact-size copy, so a read past the LLDPDU is caught by the sanitizer.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[pdu.size() + 1]);
  if (!pdu.empty()) std::memcpy(copy.get(), pdu.data(), pdu.size());
  w.result = FL_LLDP_ValidateTLV(0, copy.get(), static_cast<int32_t>(pdu.size()), w.record.get(), &w.dropped,
                                 &w.unrecognised, &w.error);
  return w;
}

class LldpCodec : public ::testing::Test {
 protected:
  void SetUp() override { lldp_debug_level_set(-1); }
  void TearDown() override { lldp_debug_level_set(1); }
};

TEST_F(LldpCodec, DecodesTheBasicTlvs) {
  const Bytes pdu = lldpdu({
      tlv(4, text("port 7")),
      tlv(5, text("peer")),
      tlv(6, text("Debian GNU/Linux")),
      tlv(7, {0x00, 0x14, 0x00, 0x10}),
      // Management address 192.0.2.7, ifIndex 3, OID 1.3.6 (3 octets).
      tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 3, 0x2b, 0x06, 0x01}),
  });
  Walk w = walk(pdu);
  ASSERT_EQ(w.result, 1);
  EXPECT_EQ(w.error, 0u);
  const LldpRemoteData& r = *w.record;
  EXPECT_EQ(r.chassis_subtype, 4);
  const uint8_t mac[] = {0x02, 0x10, 0x18, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(r.chassis_id, mac, sizeof(mac)), 0);
  EXPECT_EQ(r.port_subtype, 5);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.port_id), "eth0");
  EXPECT_EQ(r.ttl, 120u);
  ASSERT_NE(r.basic, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.basic->port_desc), "port 7");
  EXPECT_STREQ(reinterpret_cast<const char*>(r.basic->system_name), "peer");
  EXPECT_EQ(r.basic->cap_supported, 0x14);
  EXPECT_EQ(r.basic->cap_enabled, 0x10);
  ASSERT_EQ(FG_LLDP_ListCount(&r.basic->man_addrs), 1u);
  void* value = nullptr;
  ASSERT_EQ(FG_LLDP_ListGetNth(&r.basic->man_addrs, 0, nullptr, &value), 0);
  const auto* addr = static_cast<const LldpManAddrEntry*>(value);
  EXPECT_EQ(addr->addr_string_length, 5);
  EXPECT_EQ(addr->subtype, 1);
  EXPECT_EQ(addr->address[0], 192);
  EXPECT_EQ(addr->address[3], 7);
  EXPECT_EQ(addr->if_subtype, 2u);
  EXPECT_EQ(addr->if_number, 3u);
  ASSERT_NE(addr->oid, nullptr);
  EXPECT_EQ(addr->oid->length, 3);
  EXPECT_EQ(r.ieee8021, nullptr);
  EXPECT_EQ(r.med, nullptr);
}

TEST_F(LldpCodec, AcceptsTheEdgesOfEachLength) {
  const Bytes long_id(255, 'x');
  struct Case {
    const char* name;
    Bytes pdu;
  };
  const Case cases[] = {
      {"bytes after End", cat({lldpdu({}), Bytes{1, 2, 3}})},
      {"TTL of length 3", cat({chassis_mac(1), port_ifname("a"), tlv(3, {0, 60, 9}), end_tlv()})},
      {"chassis id of 255 octets", cat({tlv(1, cat({Bytes{7}, long_id})), port_ifname("a"), ttl(5), end_tlv()})},
      {"empty port description", lldpdu({tlv(4, {})})},
      {"management address of length 9", lldpdu({tlv(8, {2, 6, 0xaa, 2, 0, 0, 0, 1, 0})})},
      {"management address of length 167",
       lldpdu({tlv(8, cat({Bytes{32, 6}, Bytes(31, 0xaa), Bytes{2, 0, 0, 0, 1, 128}, Bytes(128, 0x2e)}))})},
      {"PVID TLV with an extra octet", lldpdu({org(kOui8021, 1, {0, 10, 0})})},
      {"VLAN name of 32 octets", lldpdu({org(kOui8021, 3, cat({Bytes{0, 10, 32}, Bytes(32, 'v')}))})},
      {"coordinate LCI of 16 octets", lldpdu({org(kOuiMed, 3, cat({Bytes{1}, Bytes(16, 0)}))})},
      {"civic address with two elements",
       lldpdu({org(kOuiMed, 3, {2, 11, 2, 'F', 'R', 1, 2, 'a', 'b', 3, 2, 'c', 'd'})})},
      {"ECS ELIN", lldpdu({org(kOuiMed, 3, cat({Bytes{3}, text("5551234567")}))})},
      {"empty inventory text", lldpdu({org(kOuiMed, 5, {})})},
  };
  for (const Case& c : cases) {
    Walk w = walk(c.pdu);
    EXPECT_EQ(w.result, 1) << c.name;
    EXPECT_EQ(w.error, 0u) << c.name;
  }
}

TEST_F(LldpCodec, DiscardsMalformedLldpdus) {
  struct Case {
    const char* name;
    Bytes pdu;
  };
  const Case cases[] = {
      {"empty", {}},
      {"Port ID first", cat({port_ifname("a"), chassis_mac(1), ttl(120), end_tlv()})},
      {"no TTL", cat({chassis_mac(1), port_ifname("a"), end_tlv()})},
      {"no End TLV", cat({chassis_mac(1), port_ifname("a"), ttl(120)})},
      {"one stray byte instead of End", cat({chassis_mac(1), port_ifname("a"), ttl(120), Bytes{0}})},
      {"TLV length past the frame", cat({chassis_mac(1), port_ifname("a"), ttl(120), Bytes{0x08, 0x20, 'x'}})},
      {"chassis id of length 1", cat({tlv(1, {4}), port_ifname("a"), ttl(120), end_tlv()})},
      {"chassis id of length 257", cat({tlv(1, Bytes(257, 1)), port_ifname("a"), ttl(120), end_tlv()})},
      {"TTL of length 1", cat({chassis_mac(1), port_ifname("a"), tlv(3, {1}), end_tlv()})},
      {"second chassis id", lldpdu({chassis_mac(2)})},
      {"second TTL", lldpdu({ttl(5)})},
      {"capabilities of length 5", lldpdu({tlv(7, {0, 4, 0, 4, 0})})},
      {"management address of length 8", lldpdu({tlv(8, {1, 6, 2, 0, 0, 0, 1, 0})})},
      {"management address of length 168", lldpdu({tlv(8, cat({Bytes{32, 6}, Bytes(166, 0)}))})},
      {"address string past the TLV", lldpdu({tlv(8, {40, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 0})})},
      {"OID string past the TLV", lldpdu({tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 9, 1})})},
      {"organizationally specific TLV of 3 octets", lldpdu({tlv(127, {0x00, 0x80, 0xc2})})},
      {"VLAN name length past the TLV", lldpdu({org(kOui8021, 3, {0, 10, 9, 'v', 'l'})})},
      {"empty VLAN name TLV", lldpdu({org(kOui8021, 3, {0, 10})})},
      {"protocol identity past the TLV", lldpdu({org(kOui8021, 4, {5, 1, 2})})},
      {"MAC/PHY of one octet too many", lldpdu({org(kOui8023, 1, {3, 0, 0, 0, 16, 0})})},
      {"maximum frame size of length 7", lldpdu({org(kOui8023, 4, {5, 0xee, 0})})},
      {"power via MDI of length 6", lldpdu({org(kOui8023, 2, {0x06, 1})})},
      {"network policy of length 9", lldpdu({org(kOuiMed, 2, {1, 0, 0, 0, 0})})},
      {"coordinate LCI of 15 octets", lldpdu({org(kOuiMed, 3, cat({Bytes{1}, Bytes(15, 0)}))})},
      {"civic LCI length past the TLV", lldpdu({org(kOuiMed, 3, {2, 9, 2, 'F', 'R'})})},
      {"inventory text of 33 octets", lldpdu({org(kOuiMed, 5, Bytes(33, 'h'))})},
  };
  for (const Case& c : cases) {
    Walk w = walk(c.pdu);
    EXPECT_EQ(w.result, 0) << c.name;
    EXPECT_EQ(w.error, 1u) << c.name;
  }
}

TEST_F(LldpCodec, KeepsUnknownTlvsOncePerType) {
  Walk w = walk(lldpdu({
      tlv(9, {1}),
      tlv(20, {1}),
      tlv(20, {2, 2}),
      tlv(126, {}),
      org({0x00, 0x00, 0x5e}, 1, {1}),
      org({0x00, 0x00, 0x5f}, 1, {2}),
      // Unknown subtypes of known organisations are kept, not refused.
      org(kOui8021, 9, {7}),
      org(kOuiMed, 12, {}),
  }));
  ASSERT_EQ(w.result, 1);
  EXPECT_EQ(w.unrecognised, 8u);
  LldpList* unknown = &w.record->unknown;
  ASSERT_EQ(FG_LLDP_ListCount(unknown), 4u);  // 127, 126, 20, 9 (descending)
  const uint8_t types[] = {127, 126, 20, 9};
  for (uint32_t i = 0; i < 4; ++i) {
    void* value = nullptr;
    ASSERT_EQ(FG_LLDP_ListGetNth(unknown, i, nullptr, &value), 0);
    EXPECT_EQ(static_cast<LldpUnknownTlv*>(value)->type, types[i]);
  }
  void* value = nullptr;
  FG_LLDP_ListGetNth(unknown, 2, nullptr, &value);
  EXPECT_EQ(static_cast<LldpUnknownTlv*>(value)->length, 2);
  FG_LLDP_ListGetNth(unknown, 0, nullptr, &value);
  const auto* last_org = static_cast<LldpUnknownTlv*>(value);
  ASSERT_EQ(last_org->length, 4);  // the whole information string, OUI included
  EXPECT_EQ(last_org->value[0], 0x00);
  EXPECT_EQ(last_org->value[1], 0x12);
  EXPECT_EQ(last_org->value[3], 12);
}

TEST_F(LldpCodec, DecodesOrganizationallySpecificTlvs) {
  Walk w = walk(lldpdu({
      org(kOui8021, 1, {0, 100}),
      org(kOui8021, 2, {0x06, 0, 7}),
      org(kOui8021, 3, cat({Bytes{0, 5, 6}, text("VLAN 5")})),
      org(kOui8021, 3, cat({Bytes{0, 9, 6}, text("VLAN 9")})),
      org(kOui8021, 3, cat({Bytes{0, 9, 5}, text("nine!")})),
      org(kOui8021, 4, {4, 'R', 'S', 'T', 'P'}),
      org(kOui8023, 1, {0x03, 0x6c, 0x01, 0x00, 0x10}),
      org(kOui8023, 3, {0x03, 0, 0, 0, 2}),
      org(kOui8023, 4, {0x05, 0xee}),
      org(kOuiMed, 1, {0x00, 0x33, 3}),
      // Application 1, U 0, T 1, VLAN 100, priority 5, DSCP 46.
      org(kOuiMed, 2, {1, 0x40, 0xc9, 0x6e}),
      org(kOuiMed, 4, {0x5f, 0x01, 0x2c}),
      org(kOuiMed, 5, text("rev A")),
      org(kOuiMed, 9, text("maker")),
  }));
  ASSERT_EQ(w.result, 1);
  const LldpRemoteData& r = *w.record;
  ASSERT_NE(r.ieee8021, nullptr);
  EXPECT_EQ(r.ieee8021->present, 0x0fu);
  EXPECT_EQ(r.ieee8021->pvid, 100);
  ASSERT_EQ(FG_LLDP_ListCount(&r.ieee8021->vlan_names), 2u);
  void* value = nullptr;
  FG_LLDP_ListGetNth(const_cast<LldpList*>(&r.ieee8021->vlan_names), 0, nullptr, &value);
  EXPECT_EQ(static_cast<LldpVlanNameEntry*>(value)->vid, 9);
  EXPECT_EQ(std::memcmp(static_cast<LldpVlanNameEntry*>(value)->name, "nine!\0", 6), 0);
  ASSERT_NE(r.ieee8023, nullptr);
  EXPECT_EQ(r.ieee8023->present, 0x0d);
  EXPECT_EQ(r.ieee8023->mau_type, 16);
  EXPECT_EQ(r.ieee8023->agg_port_id, 2u);
  EXPECT_EQ(r.ieee8023->max_frame_size, 1518);
  ASSERT_NE(r.med, nullptr);
  EXPECT_EQ(r.med->present, LLDP_MED_CAP | LLDP_MED_POLICY | LLDP_MED_POWER | LLDP_MED_HW_REV);
  EXPECT_EQ(r.med->capabilities, 0x33);
  EXPECT_EQ(r.med->device_class, 3);
  EXPECT_EQ(r.med->power_type, 1);
  EXPECT_EQ(r.med->power_source, 1);
  EXPECT_EQ(r.med->power_priority, 15);
  EXPECT_EQ(r.med->power_value, 300);
  EXPECT_STREQ(r.med->inventory.hw_rev, "rev A");
  EXPECT_STREQ(r.med->inventory.manufacturer, "maker");
  FG_LLDP_ListGetNth(const_cast<LldpList*>(&r.med->policies), 0, nullptr, &value);
  const auto* policy = static_cast<LldpMedPolicyEntry*>(value);
  EXPECT_EQ(policy->app_type, 1);
  EXPECT_EQ(policy->policy.unknown, 0u);
  EXPECT_EQ(policy->policy.tagged, 0x40u);
  EXPECT_EQ(policy->policy.vlan_id, 100);
  EXPECT_EQ(policy->policy.priority, 5);
  EXPECT_EQ(policy->policy.dscp, 46);
}

TEST_F(LldpCodec, ReadsEveryFormOfPowerViaMdi) {
  // PD, supported and enabled, signal pairs, class 4; the 802.3at octets
  // (type 2 PD, PSE source, priority high, 25.0 W asked and given) and the
  // 802.3bt ones after them.
  const Bytes base = {0x06, 0x01, 0x05};
  const Bytes at = {0x51, 0x00, 0xfa, 0x00, 0xfa};
  const Bytes bt = {0x00, 0xfa, 0x00, 0xfa, 0x00, 0xfa, 0x00, 0xfa, 0x12, 0x34, 0x05, 0x01, 0x2c, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    Bytes value;
  };
  const Case cases[] = {
      {"7 octets", base},
      {"12 octets (802.3at)", cat({base, at})},
      {"29 octets (802.3bt)", cat({base, at, bt})},
  };
  for (const Case& c : cases) {
    Walk w = walk(lldpdu({tlv(5, text("phone")), org(kOui8023, 2, c.value), org(kOui8023, 4, {0x05, 0xee})}));
    ASSERT_EQ(w.result, 1) << c.name;
    EXPECT_EQ(w.error, 0u) << c.name;
    EXPECT_EQ(w.unrecognised, 0u) << c.name;
    ASSERT_NE(w.record->ieee8023, nullptr) << c.name;
    const Lldp8023Data& d = *w.record->ieee8023;
    EXPECT_EQ(d.present, LLDP_8023_POWER | LLDP_8023_MAX_FRAME) << c.name;
    EXPECT_EQ(d.mdi_power_support, 0x06) << c.name;
    EXPECT_EQ(d.pse_power_pair, 0x01) << c.name;
    EXPECT_EQ(d.power_class, 0x05) << c.name;
    EXPECT_EQ(d.max_frame_size, 1518) << c.name;
  }
}

TEST_F(LldpCodec, ComparesRecords) {
  const Bytes base = lldpdu({tlv(5, text("peer")), tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 0}), tlv(20, {1})});
  Walk a = walk(base);
  Walk b = walk(base);
  EXPECT_EQ(FG_LLDP_MSAPCompare(a.record.get(), b.record.get()), 1);
  Walk bare1 = walk(lldpdu({}));
  Walk bare2 = walk(lldpdu({}));
  EXPECT_EQ(FG_LLDP_MSAPCompare(bare1.record.get(), bare2.record.get()), 1);
  const Bytes others[] = {
      lldpdu({tlv(5, text("peer")), tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 0}), tlv(20, {1})}, 1, 121),
      lldpdu({tlv(5, text("peer")), tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 0}), tlv(20, {2})}),
      lldpdu({tlv(5, text("peer")), tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 0}),
              tlv(8, {5, 1, 192, 0, 2, 8, 2, 0, 0, 0, 3, 0}), tlv(20, {1})}),
      lldpdu({tlv(5, text("peer")), tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 0}), tlv(20, {1}),
              org(kOui8023, 4, {0x05, 0xee})}),
  };
  for (const Bytes& other : others) {
    Walk c = walk(other);
    ASSERT_EQ(c.result, 1);
    EXPECT_EQ(FG_LLDP_MSAPCompare(a.record.get(), c.record.get()), 0);
  }
  EXPECT_EQ(FG_LLDP_MSAPCompare(nullptr, nullptr), 1);
  EXPECT_EQ(FG_LLDP_MSAPCompare(a.record.get(), nullptr), 0);
}

TEST_F(LldpCodec, FreeingARecordReleasesEverything) {
  const SalAllocStats before = sal_alloc_stats("Proto");
  {
    Walk w = walk(lldpdu({
        tlv(4, text("p")), tlv(8, {5, 1, 192, 0, 2, 7, 2, 0, 0, 0, 3, 2, 1, 2}),
        tlv(8, {5, 1, 192, 0, 2, 8, 2, 0, 0, 0, 3, 0}), org(kOui8021, 2, {0x06, 0, 7}),
        org(kOui8021, 3, {0, 9, 1, 'a'}), org(kOui8021, 4, {1, 'x'}), org(kOui8023, 4, {0x05, 0xee}),
        org(kOuiMed, 2, {1, 0x40, 0xc9, 0x6e}), org(kOuiMed, 2, {2, 0x40, 0xc9, 0x6e}), tlv(30, {1, 2}),
    }));
    ASSERT_EQ(w.result, 1);
    EXPECT_GT(sal_alloc_stats("Proto").blocks, before.blocks);
  }
  EXPECT_EQ(sal_alloc_stats("Proto").blocks, before.blocks);
  FG_LLDP_FreeRemoteSystemData(nullptr);
}

TEST_F(LldpCodec, OutOfMemoryDropsOnlyTheTlv) {
  Walk w;
  const Bytes pdu = lldpdu({tlv(5, text("peer")), org(kOui8023, 4, {0x05, 0xee})});
  sal_alloc_fail_next(1, "Proto");  // the basic set
  w.result = FL_LLDP_ValidateTLV(0, pdu.data(), static_cast<int32_t>(pdu.size()), w.record.get(), &w.dropped,
                                 &w.unrecognised, &w.error);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.dropped, 1u);
  EXPECT_EQ(w.record->basic, nullptr);
  EXPECT_NE(w.record->ieee8023, nullptr);
}

}  // namespace
