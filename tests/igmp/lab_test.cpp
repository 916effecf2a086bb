// IGMP snooping against recorded multicast entries and frames: joins,
// leaves with their group-specific queries, and the querier election.
#include <gtest/gtest.h>

#include "tests/igmp/igmp_lab.h"

namespace {

using igmp_lab::ip;
using igmp_lab::Lab;

constexpr uint32_t kGroup = ip(239, 1, 2, 3);
constexpr uint8_t kQuery = 0x11;

TEST(IgmpLab, ReportsProgramTheGroupOnTheirPorts) {
  Lab lab;
  EXPECT_TRUE(lab.chip_on);
  EXPECT_EQ(lab.receive(3, Lab::report(kGroup, 3)), 2);
  EXPECT_EQ(lab.entry_ports(kGroup), (std::vector<uint32_t>{3}));
  lab.receive(5, Lab::report(kGroup, 5));
  lab.receive(3, Lab::report(kGroup, 3));
  EXPECT_EQ(lab.entry_ports(kGroup), (std::vector<uint32_t>{3, 5}));
  // Without router ports a report goes nowhere else.
  EXPECT_TRUE(lab.sent.empty());
  // A group snooping never learns (224.0.0.x) programs nothing.
  lab.receive(4, Lab::report(ip(224, 0, 0, 9), 4));
  EXPECT_TRUE(lab.entry_ports(ip(224, 0, 0, 9)).empty());
}

TEST(IgmpLab, ALeaveIsAskedAboutThenTheGroupLeavesThePort) {
  Lab lab;
  igmp_param_set(IGMP_P_QUERIER, 1);
  lab.tick(15);  // no other querier heard: this switch queries
  ASSERT_TRUE(igmp_querier_is_active());
  std::vector<uint32_t> general;
  for (const auto& s : lab.take_own()) {
    if (s.type() == kQuery && s.ip_dst() == ip(224, 0, 0, 1)) general.push_back(s.port);
  }
  EXPECT_EQ(general, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  lab.receive(3, Lab::report(kGroup, 3));
  lab.receive(5, Lab::report(kGroup, 5));
  lab.sent.clear();
  lab.receive(3, Lab::leave(kGroup, 3));
  const auto asked = lab.take_own();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].port, 3u);
  EXPECT_EQ(asked[0].type(), kQuery);
  EXPECT_EQ(asked[0].ip_dst(), kGroup);
  EXPECT_EQ(asked[0].frame[38], 239);  // the group asked about
  // Last member time: 2 x 1 s.
  lab.tick(1);
  EXPECT_EQ(lab.entry_ports(kGroup), (std::vector<uint32_t>{3, 5}));
  lab.tick(1);
  EXPECT_EQ(lab.entry_ports(kGroup), (std::vector<uint32_t>{5}));
  lab.receive(5, Lab::leave(kGroup, 5));
  lab.tick(2);
  EXPECT_TRUE(lab.entry_ports(kGroup).empty());
}

TEST(IgmpLab, OnlyALowerAddressedQuerierSilencesTheSwitch) {
  struct Case {
    uint32_t other;
    bool silenced;
  };
  for (const Case& c : {Case{ip(10, 0, 0, 1), true}, Case{ip(10, 0, 0, 9), false}}) {
    SCOPED_TRACE(c.other);
    Lab lab;
    igmp_param_set(IGMP_P_QUERIER, 1);
    lab.tick(15);
    ASSERT_TRUE(igmp_querier_is_active());
    lab.take_own();
    lab.receive(2, Lab::general_query(c.other));
    EXPECT_EQ(igmp_querier_is_active(), !c.silenced);
    // The next query is due at the query interval (125 s); the other
    // querier present interval is 2 x 125 + 10 / 2 = 255 s.
    lab.tick(254);
    size_t own_queries = 0;
    for (const auto& s : lab.take_own()) own_queries += s.type() == kQuery ? 1 : 0;
    if (c.silenced) {
      EXPECT_EQ(own_queries, 0u);
      lab.tick(2);
      EXPECT_TRUE(igmp_querier_is_active());
      EXPECT_FALSE(lab.take_own().empty());
    } else {
      EXPECT_EQ(own_queries, 2u * Lab::kPorts);
    }
  }
}

}  // namespace
