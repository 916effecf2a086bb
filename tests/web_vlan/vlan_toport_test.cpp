// The port-to-VLAN page's tags: the port or LAG shown, its state in every
// VLAN, and the list of every VID even when it outgrows the tag buffer.
#include <gtest/gtest.h>

#include <string>

#include "core/ports/lacp_ports.h"
#include "managers/vlan/vlanmgr.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/port_bitmap.h"
#include "tests/support/web_driver.h"
#include "web/pages/vlan_tags.h"

int ssphandler_toport_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_vlantoport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

int lacp_runs(int32_t) { return 0; }
// Ports 5 and 6 carry LAG 2's key; port 1 the default key of its own.
int lag2_keys(int32_t index, uint16_t* key) {
  *key = index == 4 || index == 5 ? 2 : static_cast<uint16_t>(1001 + index);
  return 0;
}

class VlanToPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_vlans_8021q();
    lacp_ports_register({lacp_runs, lag2_keys});
    ASSERT_EQ(wss_vlanmgr_create(10), 0);
    Bmp m{2, 5, 6};
    Bmp u{5, 6};
    ASSERT_EQ(wss_vlanmgr_set(10, &m.b, &u.b), 0);
  }
  void TearDown() override {
    lacp_ports_register({nullptr, nullptr});
    wss_vlanmgr_reset();
  }
  // The tag's text with the port id pc chosen (0: none).
  static std::string tag(uint32_t pc, uint16_t p0, uint16_t p1 = 0) {
    auto* req = new WebRequest;
    if (pc != 0) {
      const std::string id = std::to_string(pc);
      SspFormVar vars[] = {{"portid", id.c_str()}, {"curpage", "1"}};
      SspHandlerCall call;
      call.op = SSP_OP_CGI;
      call.vars = vars;
      call.count = 2;
      EXPECT_EQ(ssphandler_toport_cgi(&call, req), 0);
    }
    SspTagParams params{{p0, p1, 0}};
    SspTagResult r;
    sspvar_vlantoport_tag(&params, &r, req);
    std::string out = r.kind == SSP_TAG_INT ? std::to_string(r.num) : (r.kind == SSP_TAG_STRING ? r.str : "(none)");
    ssp_request_free(req);
    return out;
  }
};

TEST_F(VlanToPortTest, PortAndLagViews) {
  struct Case {
    uint32_t pc;
    uint16_t p0, p1;
    const char* out;
  } const cases[] = {
      {0, 9, 0, "1"},        {0, 14, 0, "1,0"},   {2, 14, 0, "1,2"},      {5, 14, 0, "1,1"},
      {27, 14, 0, "0"},      {0, 11, 2, "1,1"},   {0, 11, 1, "0,0"},      {0, 11, 0, "0,0"},
      {1, 10, 0, "0"},       {2, 10, 0, "1"},     {28, 10, 0, "1"},       {27, 10, 0, "0"},
      {1, 13, 0, "0"},       {5, 13, 0, "1"},     {28, 13, 0, "0"},       {28, 17, 28, "selected"},
      {28, 17, 27, " "},     {2, 17, 1, "selected"}, {2, 17, 2, " "},     {0, 12, 0, "1,10"},
      {0, 8, 0, "2"},        {0, 15, 0, "10"},    {0, 16, 0, "1"},        {0, 23, 0, "selected"},
      {0, 23, 1, " "},       {0, 6, 4, "5"},      {0, 24, 1, "(none)"},   {0, 99, 0, "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(tag(c.pc, c.p0, c.p1), c.out) << c.pc << " tag " << c.p0 << " " << c.p1;
  EXPECT_NE(tag(0, 24, 24).find("UnTagged"), std::string::npos);
}

TEST_F(VlanToPortTest, EveryVidIsPrintedBeyondTheTagBuffer) {
  for (uint32_t v = 1000; v < 1254; ++v) ASSERT_EQ(wss_vlanmgr_create(v), 0) << v;
  const SspItem page[] = {
      {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 12, 0, 0, SspItemTarget{.var = sspvar_vlantoport_tag}},
  };
  const SspUrl urls[] = {{"vids.htm", nullptr, page, 0}, {nullptr, nullptr, nullptr, 0}};
  const SspRealm realm[] = {{"/", urls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
  const WebReply r = web_drive(realm, "GET /vids.htm HTTP/1.1\r\n\r\n");
  std::string want = "1,10";
  for (uint32_t v = 1000; v < 1254; ++v) {
    want += ',';
    want += std::to_string(v);
  }
  ASSERT_GT(want.size(), kSspTagBufferSize);
  EXPECT_EQ(r.body, want);
}

}  // namespace
