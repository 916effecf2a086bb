// The menu's visibility loop: hidden features, the log viewers that follow
// the sinks made at start-up, and the single pass.
#include "web/pages/menu.h"

#include <memory>

#include "tests/core_log/log_fixture.h"

namespace {

class MenuTest : public LogTest {
 protected:
  int shown(uint16_t entry, uint32_t index = 0) {
    SspTagParams params{{entry, 0, 0}};
    return ssploop_menu_tag_index(&params, index, req_.get());
  }
  std::unique_ptr<WebRequest> req_ = std::make_unique<WebRequest>();
};

TEST_F(MenuTest, HiddenFeaturesAndTheRestAfterStart) {
  logger_init();
  for (uint16_t entry = 0; entry < 60; ++entry) {
    SCOPED_TRACE(entry);
    const bool hidden = entry == 3 || entry == 15 || entry == 23 || entry == 24 || entry == 27 ||
                        entry == 28 || entry == 34 || entry == 37;
    EXPECT_EQ(shown(entry), hidden ? 0 : 1);
    EXPECT_EQ(shown(entry, 1), 0) << "the body runs at most once";
  }
  EXPECT_EQ(shown(0xffff), 1) << "unknown numbers are shown";
}

TEST_F(MenuTest, LogViewersFollowTheSinks) {
  // Before start-up neither sink exists.
  EXPECT_EQ(shown(MENU_RAM_LOGS), 0);
  EXPECT_EQ(shown(MENU_FLASH_LOGS), 0);
  EXPECT_EQ(shown(MENU_LOGGING), 1);

  // A flash log region over the configuration sector: no flash sink.
  nvram_set("flashlog_address", "0xbc000000");
  nvram_set("flashlog_sectors", "1");
  logger_init();
  ASSERT_EQ(logger_flash(), nullptr);
  EXPECT_EQ(shown(MENU_RAM_LOGS), 1);
  EXPECT_EQ(shown(MENU_FLASH_LOGS), 0);
  logger_teardown();

  nvram_unset("flashlog_address");
  nvram_unset("flashlog_sectors");
  logger_init();
  ASSERT_NE(logger_flash(), nullptr);
  EXPECT_EQ(shown(MENU_RAM_LOGS), 1);
  EXPECT_EQ(shown(MENU_FLASH_LOGS), 1);
}

}  // namespace
