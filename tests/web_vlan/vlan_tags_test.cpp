// The VLAN page tags over a small table: VLAN 1 (every port but 3 and 4),
// VLAN 10 (1 untagged, 2 tagged, 5 and 6 = LAG 2 tagged), VLAN 20 (3
// untagged, 2 untagged, 4 tagged).
#include <gtest/gtest.h>

#include <string>

#include "core/ports/lacp_ports.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/port_bitmap.h"
#include "web/pages/vlan_tags.h"

namespace {

int lacp_runs(int32_t) { return 0; }
int lag2_keys(int32_t index, uint16_t* key) {
  *key = index == 4 || index == 5 ? 2 : static_cast<uint16_t>(1001 + index);
  return 0;
}

class VlanTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_vlans_8021q();
    lacp_ports_register({lacp_runs, lag2_keys});
    ASSERT_EQ(wss_vlanmgr_create(10), 0);
    ASSERT_EQ(wss_vlanmgr_create(20), 0);
    Bmp m10{1, 2, 5, 6};
    Bmp u10{1};
    ASSERT_EQ(wss_vlanmgr_set(10, &m10.b, &u10.b), 0);
    Bmp m20{2, 3, 4};
    Bmp u20{2, 3};
    ASSERT_EQ(wss_vlanmgr_set(20, &m20.b, &u20.b), 0);
    wss_portmgr_pvid_set(2, 20);
    wss_portmgr_pvid_set(3, 20);
    Bmp m1;
    Bmp u1;
    for (int p = 1; p <= 26; ++p) {
      if (p != 3 && p != 4) {
        upbmp_add(&m1.b, p);
        upbmp_add(&u1.b, p);
      }
    }
    ASSERT_EQ(wss_vlanmgr_set(1, &m1.b, &u1.b), 0);
  }
  void TearDown() override {
    ssp_private_free(&req_, ssp_key(&ssphandler_showvlan_cgi));
    lacp_ports_register({nullptr, nullptr});
    wss_vlanmgr_reset();
  }
  std::string tag(uint16_t p0, uint16_t p1 = 0, uint16_t p2 = 0) {
    SspTagParams params{{p0, p1, p2}};
    SspTagResult r;
    sspvar_vlan_tag(&params, &r, &req_);
    if (r.kind == SSP_TAG_INT) return std::to_string(r.num);
    if (r.kind == SSP_TAG_STRING) return r.str;
    return "(none)";
  }
  WebRequest req_;
};

TEST_F(VlanTagsTest, MembershipTextsOfTheCurrentVlan) {
  const std::string zeros = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
  // No VLAN chosen: VLAN 1 with every entry '0'.
  EXPECT_EQ(tag(18), "1");
  EXPECT_EQ(tag(21), zeros);
  EXPECT_EQ(tag(20), zeros);
  EXPECT_EQ(tag(22, 2), zeros);
  EXPECT_EQ(tag(38), "disabled");

  web_vlan_current_set(&req_, 10);
  EXPECT_EQ(tag(18), "10");
  EXPECT_EQ(tag(21), "1,2,0,0,2,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(tag(22, 2), "0,0,0,0,5,5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(tag(22, 1), zeros);
  EXPECT_EQ(tag(20), zeros) << "only VLAN 1 shows where its ports are elsewhere";
  EXPECT_EQ(tag(38), "(none)");

  // VLAN 1: the later VLAN of the table decides (port 2 untagged in 20).
  web_vlan_current_set(&req_, 1);
  EXPECT_EQ(tag(20), "1,1,1,2,2,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(tag(21), "1,1,0,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1");
}

TEST_F(VlanTagsTest, TableLoopAndPvidOptions) {
  const SspTagParams none{{0, 0, 0}};
  EXPECT_EQ(ssploop_vlan_tag_index(&none, 2, &req_), 1);
  EXPECT_EQ(ssploop_vlan_tag_index(&none, 3, &req_), 0);
  EXPECT_EQ(tag(0, 0), "1");
  EXPECT_EQ(tag(1, 2), "20");
  EXPECT_EQ(tag(0, 3), "(none)");
  EXPECT_EQ(tag(0, 0xffff), "(none)");

  wss_portmgr_pvid_set(1, 20);  // port 2
  EXPECT_EQ(tag(25, 2, 1), "<OPTION value=20 selected >20</OPTION>");
  EXPECT_EQ(tag(25, 1, 1), "<OPTION  value=10>10</OPTION>");
  EXPECT_EQ(tag(25, 0, 1), "<OPTION  value=1>1</OPTION>");
  // Port 3 is no member of VLAN 1 or 10; VLAN 1 is offered all the same.
  EXPECT_EQ(tag(25, 1, 2), "(none)");
  EXPECT_EQ(tag(25, 0, 2), "<OPTION  value=1>1</OPTION>");
  EXPECT_EQ(tag(25, 0, 26), "(none)") << "beyond the last port";
  // Second column: index 0 is port 14.
  EXPECT_EQ(tag(31, 0, 0), "<OPTION value=1 selected >1</OPTION>");
  EXPECT_EQ(tag(31, 0, 13), "(none)");

  EXPECT_EQ(tag(3), "1");
  EXPECT_EQ(tag(5), "8021q");
  EXPECT_EQ(tag(7), "4094");
  EXPECT_EQ(tag(2, 0), "checked");
  EXPECT_EQ(tag(2, 26), "(none)");
  EXPECT_EQ(tag(99), "(none)");
}

TEST(VlanStates, ParseAndFormat) {
  fresh_vlans_8021q();
  struct Case {
    const char* text;
    const char* shown;
  } const cases[] = {
      {"", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
      {"12x9", "1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
      {"22222222222222222222222221111", "2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,1"},
  };
  for (const Case& c : cases) {
    uint64_t m = 0;
    uint64_t u = 0;
    web_vlan_parse_states(c.text, &m, &u);
    char out[64];
    web_vlan_format_states(out, sizeof out, m, u);
    EXPECT_STREQ(out, c.shown) << c.text;
  }
  wss_vlanmgr_reset();
}

}  // namespace
