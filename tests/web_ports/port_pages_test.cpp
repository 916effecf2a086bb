// The port pages in-process: the state code of a port as the panel reads it,
// the settings pages' port name and LAG column, and the port that
// setport.cgi chooses a page for.
#include <gtest/gtest.h>

#include <string>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/port/port_settings.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_setport_cgi(SspHandlerCall* call, WebRequest* req);
uint32_t web_port_state_code(uint32_t uport, bool with_link);
void sspvar_setport_tag_ssi(const SspTagParams*, SspTagResult*, WebRequest*);
void sspvar_setport_g1_g2_tag_ssi(const SspTagParams*, SspTagResult*, WebRequest*);

namespace {

constexpr SspItem text(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var(SspVarTag tag, uint16_t p0, uint16_t p1 = 0, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | last), 0, p0, p1, 0, SspItemTarget{.var = tag}};
}

// "FE:" or "GE:" for the page chosen, then the port name, the plain number
// and the LAG column.
const SspItem kFast[] = {
    text("FE:"), var(sspvar_setport_tag_ssi, 15), text("|"), var(sspvar_setport_tag_ssi, 15, 25), text("|"),
    var(sspvar_setport_tag_ssi, 16, 0, SSP_ITEM_LAST),
};
const SspItem kCombo[] = {
    text("GE:"), var(sspvar_setport_g1_g2_tag_ssi, 15), text("|"), var(sspvar_setport_tag_ssi, 15, 25), text("|"),
    var(sspvar_setport_tag_ssi, 16, 0, SSP_ITEM_LAST),
};
const SspItem kError[] = {var(sspvar_errormsg_tag_title, 0, 0, SSP_ITEM_LAST)};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"setport.cgi", ssphandler_setport_cgi, kFast, 0x4000},
    {"setport_g1_g2.htm", nullptr, kCombo, 0x0},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

void trunk(int32_t index, std::initializer_list<int32_t> ports) {
  UserPortBitmap m;
  ASSERT_EQ(upbmp_alloc(&m, board_info().uport_count), 0);
  for (int32_t p : ports) upbmp_add(&m, p);
  ASSERT_EQ(trunkmgr_set(index, &m), 0);
  upbmp_free(&m);
}

class PortPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chip_and_board();
    ASSERT_EQ(trunkmgr_init(), 0);
  }
  void TearDown() override { trunkmgr_init(); }
};

TEST_F(PortPagesTest, StateCodesFollowLinkSpeedDuplexAndEnable) {
  force_front_link(5, 1, 100, BCM_PORT_DUPLEX_FULL);
  force_front_link(6, 1, 10, BCM_PORT_DUPLEX_HALF);
  force_front_link(7, 1, 100, BCM_PORT_DUPLEX_HALF);
  force_front_link(25, 1, 1000, BCM_PORT_DUPLEX_FULL);
  force_front_link(26, 1, 100, BCM_PORT_DUPLEX_FULL);
  force_front_link(8, 1, 100, BCM_PORT_DUPLEX_FULL);
  ASSERT_EQ(port_settings_admin_set(8, 0, false), 0);
  const struct {
    uint32_t port;
    uint32_t with_link, without;
  } cases[] = {
      {1, 0x00, 0x00},  {5, 0x07, 0x00},  {6, 0x01, 0x00},  {7, 0x05, 0x00},
      {8, 0x10, 0x00},  {25, 0x8f, 0x80}, {26, 0x87, 0x80},
      // No such port: unreadable.
      {0, 0x10, 0x10},  {27, 0x10, 0x10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_port_state_code(c.port, true), c.with_link) << c.port;
    EXPECT_EQ(web_port_state_code(c.port, false), c.without) << c.port;
  }
}

TEST_F(PortPagesTest, SettingsPagesNameThePortAndItsTrunk) {
  trunk(0, {3, 4});
  trunk(1, {5, 6});
  trunk(2, {25, 26});
  const struct {
    const char* port;
    const char* shown;
  } cases[] = {
      {"7", "FE:07|7|--"},  {"12", "FE:12|12|--"}, {"24", "FE:24|24|--"},
      {"3", "FE:03|3|01"},  {"6", "FE:06|6|2"},    {"25", "GE:G1|25|3"},
      {"26", "GE:G2|26|3"}, {"007", "FE:07|7|--"},
  };
  for (const auto& c : cases) {
    const WebReply r = web_drive(kRealm, std::string("GET /setport.cgi?port=") + c.port + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.body, c.shown) << c.port;
  }
  // The Gigabit page opened on its own shows the first Gigabit port.
  EXPECT_EQ(web_drive(kRealm, "GET /setport_g1_g2.htm HTTP/1.0\r\n\r\n").body, "GE:G1|25|3");
  // A port that is none of the switch's: the error page, no settings page.
  for (const char* bad : {"0", "27", "-1", "x", "99999999999"}) {
    const WebReply r = web_drive(kRealm, std::string("GET /setport.cgi?port=") + bad + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.body, "Configurar porta") << bad;
  }
}

}  // namespace
