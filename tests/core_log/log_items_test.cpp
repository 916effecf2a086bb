// The configuration items of the event log against the fake medium.
#include <cstring>
#include <string>
#include <vector>

#include "core/log/log_items.h"
#include "tests/core_log/log_fixture.h"
#include "tests/support/fake_accessors.h"

namespace {

using fake_medium::io;

class LogItemsTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    fake_medium::reset();
    logger_init();
  }
  void load_text(const char* text) {
    fake_medium::reset();
    if (text != nullptr) fake_medium::text = std::string(text);
  }
};

TEST_F(LogItemsTest, MaskItemsAnswerVersionAndSize) {
  for (auto cb : {ramlogger_item_callback, flashlogger_item_callback, conslogger_item_callback}) {
    EXPECT_EQ(static_cast<uint32_t>(cb(SERIALIZE_OP_VERSION, &io)), 0x88740001u);
    EXPECT_EQ(cb(SERIALIZE_OP_COUNT, &io), 10);
  }
  EXPECT_EQ(static_cast<uint32_t>(servlogger_item_callback(SERIALIZE_OP_VERSION, &io)), 0x88740001u);
  EXPECT_EQ(servlogger_item_callback(SERIALIZE_OP_COUNT, &io), 144);
}

// A text that is not a whole number keeps the mask and still loads (the
// group's other items must not fall back to their defaults for it).
TEST_F(LogItemsTest, MaskItemLoadsWholeNumbersOnly) {
  struct Case {
    const char* text;
    int32_t result;
    uint32_t mask;
  } cases[] = {{"0x7", 10, 7},        {"3", 10, 3},   {"017", 10, 15}, {"0xffffffff", 10, 0xffffffff},
               {"0x1ffffffff", 10, 15}, {"7x", 10, 15}, {"", 10, 15},    {"-1", 10, 15},
               {" 3", 10, 15},        {nullptr, 10, 15}};
  LogSink* ram = logger_ram();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(none)");
    ram->ops.set_mask(15, ram);
    load_text(c.text);
    EXPECT_EQ(ramlogger_item_callback(SERIALIZE_OP_LOAD, &io), c.result);
    EXPECT_EQ(ram->ops.get_mask(ram), c.mask);
  }
}

TEST_F(LogItemsTest, MaskItemsSaveTheirSinksMask) {
  logger_console()->ops.set_mask(0x3, logger_console());
  logger_flash()->ops.set_mask(0xff, logger_flash());
  load_text(nullptr);
  EXPECT_EQ(conslogger_item_callback(SERIALIZE_OP_SAVE, &io), 10);
  EXPECT_EQ(fake_medium::text, "0x3");
  EXPECT_EQ(flashlogger_item_callback(SERIALIZE_OP_SAVE, &io), 10);
  EXPECT_EQ(fake_medium::text, "0xff");
  // Loading into the console sink changes what reaches the console.
  load_text("0x1");
  EXPECT_EQ(conslogger_item_callback(SERIALIZE_OP_LOAD, &io), 10);
  EXPECT_EQ(logger_console()->ops.get_mask(logger_console()), 1u);
  EXPECT_EQ(logcore_union_mask() & 0x1, 0x1u);
}

TEST_F(LogItemsTest, MaskOfAMissingSinkIsSavedAsZero) {
  logger_teardown();
  nvram_set("flashlog_address", "0xbc040000");  // refused: no flash log
  logger_init();
  ASSERT_EQ(logger_flash(), nullptr);
  load_text(nullptr);
  EXPECT_EQ(flashlogger_item_callback(SERIALIZE_OP_SAVE, &io), 10);
  EXPECT_EQ(fake_medium::text, "0x0");
  load_text("0x3");
  EXPECT_EQ(flashlogger_item_callback(SERIALIZE_OP_LOAD, &io), 10);
}

TEST_F(LogItemsTest, ServloggerRoundTripsTheSlots) {
  ASSERT_EQ(logger_syslog_add("first", "192.0.2.1", 514, 1), 0);
  ASSERT_EQ(logger_syslog_add("twelve_chars", "198.51.100.255", 1514, 23), 1);
  ASSERT_EQ(logger_syslog_add("third", "192.0.2.3", 600, 4), 2);
  logger_syslog_get(0, nullptr)->ops.set_mask(0x7, logger_syslog_get(0, nullptr));
  logger_syslog_get(1, nullptr)->ops.set_mask(0x1, logger_syslog_get(1, nullptr));
  logger_syslog_delete(0);

  fake_medium::reset();
  EXPECT_EQ(servlogger_item_callback(SERIALIZE_OP_SAVE, &io), 144);
  ASSERT_EQ(fake_medium::bytes.size(), 144u);
  const uint8_t* slot1 = fake_medium::bytes.data() + 36;
  EXPECT_EQ(fake_medium::bytes[0], 0) << "slot 0 is unused";
  EXPECT_STREQ(reinterpret_cast<const char*>(slot1), "twelve_chars");
  EXPECT_STREQ(reinterpret_cast<const char*>(slot1 + 13), "198.51.100.255");
  EXPECT_EQ(slot1[29] | slot1[30] << 8, 1514);
  EXPECT_EQ(slot1[31], 23);
  EXPECT_EQ(slot1[32], 0x1);

  // Loading replaces every running server; stored slots fill from slot 0.
  ASSERT_EQ(logger_syslog_add("stale", "192.0.2.9", 514, 1), 0);
  fake_medium::rewind();
  EXPECT_EQ(servlogger_item_callback(SERIALIZE_OP_LOAD, &io), 144);
  char* name = nullptr;
  uint16_t port = 0;
  uint8_t facility = 0;
  LogSink* s0 = logger_syslog_get(0, &name);
  EXPECT_STREQ(name, "twelve_chars");
  EXPECT_STREQ(logger_syslog_server(s0, &port, &facility), "198.51.100.255");
  EXPECT_EQ(port, 1514);
  EXPECT_EQ(facility, 23);
  EXPECT_EQ(s0->ops.get_mask(s0), 0x1u);
  LogSink* s1 = logger_syslog_get(1, &name);
  EXPECT_STREQ(name, "third");
  EXPECT_NE(s1, nullptr);
  EXPECT_EQ(logger_syslog_get(2, nullptr), nullptr);
  EXPECT_EQ(logger_syslog_get(3, nullptr), nullptr);
}

TEST_F(LogItemsTest, ShortServloggerRecordFailsAndABadSlotIsSkipped) {
  ASSERT_EQ(logger_syslog_add("keep", "192.0.2.1", 514, 1), 0);
  fake_medium::reset();
  fake_medium::bytes.assign(100, 0);  // shorter than a record
  EXPECT_EQ(servlogger_item_callback(SERIALIZE_OP_LOAD, &io), -1);
  EXPECT_NE(logger_syslog_get(0, nullptr), nullptr);

  // A stored slot with a name and server text without terminators, and one
  // whose address is refused: the good slot is still applied.
  fake_medium::reset();
  fake_medium::bytes.assign(144, 'A');
  std::memset(fake_medium::bytes.data() + 36, 0, 108);
  std::memcpy(fake_medium::bytes.data() + 36, "ok", 3);
  std::memcpy(fake_medium::bytes.data() + 36 + 13, "192.0.2.7", 10);
  EXPECT_EQ(servlogger_item_callback(SERIALIZE_OP_LOAD, &io), 144);
  char* name = nullptr;
  EXPECT_NE(logger_syslog_get(0, &name), nullptr);
  EXPECT_STREQ(name, "ok");
  EXPECT_EQ(logger_syslog_get(1, nullptr), nullptr);
}

}  // namespace
