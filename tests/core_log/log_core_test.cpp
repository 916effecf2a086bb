// The core: levels, masks, the formatting buffer and the sink list.
#include <string>

#include "tests/core_log/log_fixture.h"

namespace {

class LogCoreTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    logcore_init();
    ASSERT_EQ(logcore_register(&sink_), 1);
    sink_.ops.set_mask(0xffffffffu, &sink_);
  }
  CaptureSink sink_;
};

TEST_F(LogCoreTest, LevelAboveSevenIsWrittenAsLocal4) {
  event_logf(9, LOGMOD_VLAN, "x%d", 1);
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].level, 7);
  EXPECT_STREQ(event_level_name(sink_.events[0].level), "LOCAL4");
  EXPECT_EQ(sink_.events[0].text, "x1");
  // The core itself keeps levels up to 31 for direct writers.
  logcore_write(300, LOGMOD_VLAN, "y");
  EXPECT_EQ(sink_.events.back().level, 31);
}

TEST_F(LogCoreTest, NamesClampTheirIndex) {
  EXPECT_STREQ(event_level_name(0), "ERROR");
  EXPECT_STREQ(event_level_name(1000), "LOCAL4");
  EXPECT_STREQ(event_module_name(33), "GERAL");
  EXPECT_STREQ(event_module_name(39), "PERSIST\xcaNCIA");
  EXPECT_STREQ(event_module_name(67), "LOCKPORT");
  EXPECT_STREQ(event_module_name(68), "");
  EXPECT_STREQ(event_module_name(5000), "");
  EXPECT_STREQ(event_module_name(16), "(Others)");
  EXPECT_STREQ(event_module_name(11), event_module_name(52));
}

TEST_F(LogCoreTest, FormattedTextIsCutAt1023Bytes) {
  std::string long_text(2000, 'a');
  event_logf(LOG_INFO, LOGMOD_GERAL, "%s", long_text.c_str());
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].text, std::string(1023, 'a'));
  // A ready text has no limit of its own.
  event_log(LOG_INFO, LOGMOD_GERAL, long_text.c_str());
  EXPECT_EQ(sink_.events[1].text.size(), 2000u);
}

TEST_F(LogCoreTest, MasksSelectSinksAndTheUnionFollowsChanges) {
  CaptureSink second;
  ASSERT_EQ(logcore_register(&second), 1);
  sink_.ops.set_mask(1u << LOG_ERROR, &sink_);
  second.ops.set_mask(1u << LOG_INFO, &second);
  EXPECT_EQ(logcore_union_mask(), (1u << LOG_ERROR) | (1u << LOG_INFO));
  // Callers skip building an event no sink takes.
  EXPECT_TRUE(event_log_wants(LOG_ERROR));
  EXPECT_TRUE(event_log_wants(LOG_INFO));
  EXPECT_FALSE(event_log_wants(LOG_DEBUG));

  event_log(LOG_ERROR, LOGMOD_GERAL, "e");
  event_log(LOG_INFO, LOGMOD_GERAL, "i");
  event_log(LOG_DEBUG, LOGMOD_GERAL, "d");
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].text, "e");
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_EQ(second.events[0].text, "i");

  logcore_unregister(&second);
  EXPECT_EQ(logcore_union_mask(), 1u << LOG_ERROR);
  EXPECT_FALSE(event_log_wants(LOG_INFO));
  event_log(LOG_INFO, LOGMOD_GERAL, "gone");
  EXPECT_EQ(second.events.size(), 1u);
}

TEST_F(LogCoreTest, SinksReceiveEventsInRegistrationOrderWithModule) {
  CaptureSink second;
  ASSERT_EQ(logcore_register(&second), 1);
  second.ops.set_mask(0xff, &second);
  event_logf(LOG_WARNING, LOGMOD_LACP, "%s", "user %s%n");  // outside text stays text
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_EQ(second.events[0].module, LOGMOD_LACP);
  EXPECT_EQ(second.events[0].text, "user %s%n");
  EXPECT_EQ(sink_.events[0].text, "user %s%n");
}

TEST_F(LogCoreTest, NothingIsLoggedWithoutTheCore) {
  logcore_shutdown();
  EXPECT_FALSE(event_log_wants(LOG_ERROR));
  event_log(LOG_ERROR, LOGMOD_GERAL, "lost");
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_EQ(logcore_register(&sink_), 0);
  EXPECT_EQ(logcore_register(nullptr), 0);
}

}  // namespace
