// The account, the system texts and the small network settings, through
// their accessors and their configuration item callbacks.
#include <gtest/gtest.h>

#include <string>

#include "core/net/ip_settings.h"
#include "core/system/account.h"
#include "core/system/system_name.h"
#include "tests/support/fake_accessors.h"

namespace {

using fake_medium::io;

class Account : public ::testing::Test {
 protected:
  void SetUp() override {
    account_reset();
    fake_medium::reset();
  }
  void TearDown() override { account_reset(); }
};

TEST_F(Account, FactoryAccountIsAdminWithTheEmptyPassword) {
  EXPECT_EQ(account_check_password("admin", ""), 1);
  EXPECT_EQ(account_check_password("admin", "admin"), 0);
  EXPECT_EQ(account_check_password("Admin", ""), 0);
  EXPECT_EQ(account_check_password("admin", nullptr), 0);
  EXPECT_EQ(account_check_password(nullptr, ""), 0);
}

TEST_F(Account, NameAndPasswordHoldFifteenCharacters) {
  const std::string fifteen(15, 'x');
  const std::string sixteen(16, 'y');
  EXPECT_EQ(user_set_name(sixteen.c_str()), 0);
  EXPECT_EQ(user_set_name(nullptr), 0);
  EXPECT_EQ(user_set_password(sixteen.c_str()), 0);
  EXPECT_EQ(user_set_password(nullptr), 0);
  EXPECT_EQ(account_check_password("admin", ""), 1);  // refusals changed nothing

  EXPECT_EQ(user_set_name(fifteen.c_str()), 1);
  EXPECT_EQ(user_set_password(fifteen.c_str()), 1);
  EXPECT_EQ(account_check_password(fifteen.c_str(), fifteen.c_str()), 1);
  EXPECT_EQ(account_check_password(fifteen.c_str(), sixteen.c_str()), 0);
  EXPECT_EQ(account_check_password(fifteen.c_str(), fifteen.substr(0, 14).c_str()), 0);
}

TEST_F(Account, GetNameNeedsRoomForTheTerminator) {
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(user_get_name(buf, 5), 0);
  EXPECT_STREQ(buf, "zzzzzzz");
  EXPECT_EQ(user_get_name(buf, 6), 1);
  EXPECT_STREQ(buf, "admin");
  EXPECT_EQ(user_get_name(buf, 0), 0);
  EXPECT_EQ(user_get_name(nullptr, 6), 0);
}

TEST_F(Account, PasswordItemRoundTripKeepsNoReadablePassword) {
  ASSERT_EQ(user_set_password("s3cret-pass"), 1);
  EXPECT_EQ(password_item_cb(SERIALIZE_OP_VERSION, &io), static_cast<int32_t>(0x88740003));
  EXPECT_EQ(password_item_cb(SERIALIZE_OP_COUNT, &io), 49);
  ASSERT_EQ(password_item_cb(SERIALIZE_OP_SAVE, &io), 49);
  ASSERT_EQ(fake_medium::bytes.size(), 49u);
  const std::string stored(fake_medium::bytes.begin(), fake_medium::bytes.end());
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);

  account_reset();
  EXPECT_EQ(account_check_password("admin", "s3cret-pass"), 0);
  fake_medium::rewind();
  ASSERT_EQ(password_item_cb(SERIALIZE_OP_LOAD, &io), 49);
  EXPECT_EQ(account_check_password("admin", "s3cret-pass"), 1);
  EXPECT_EQ(account_check_password("admin", ""), 0);

  // The same password saved again is stored under another salt.
  ASSERT_EQ(user_set_password("s3cret-pass"), 1);
  fake_medium::bytes.clear();
  ASSERT_EQ(password_item_cb(SERIALIZE_OP_SAVE, &io), 49);
  EXPECT_NE(std::string(fake_medium::bytes.begin(), fake_medium::bytes.end()), stored);
}

TEST_F(Account, PasswordItemLoadsTheFactoryRecordAndRefusesUnknownKinds) {
  ASSERT_EQ(user_set_password("before"), 1);
  fake_medium::bytes.assign(49, 0);
  ASSERT_EQ(password_item_cb(SERIALIZE_OP_LOAD, &io), 49);
  EXPECT_EQ(account_check_password("admin", ""), 1);

  ASSERT_EQ(user_set_password("kept"), 1);
  fake_medium::bytes.assign(49, 0);
  fake_medium::bytes[0] = 7;
  fake_medium::rewind();
  EXPECT_LT(password_item_cb(SERIALIZE_OP_LOAD, &io), 0);
  fake_medium::bytes.resize(10);  // a short record
  fake_medium::rewind();
  EXPECT_LT(password_item_cb(SERIALIZE_OP_LOAD, &io), 0);
  EXPECT_EQ(account_check_password("admin", "kept"), 1);
}

TEST_F(Account, EmptyPasswordSavedAndLoadedBack) {
  ASSERT_EQ(user_set_password("x"), 1);
  ASSERT_EQ(user_set_password(""), 1);
  ASSERT_EQ(password_item_cb(SERIALIZE_OP_SAVE, &io), 49);
  ASSERT_EQ(user_set_password("other"), 1);
  ASSERT_EQ(password_item_cb(SERIALIZE_OP_LOAD, &io), 49);
  EXPECT_EQ(account_check_password("admin", ""), 1);
}

TEST_F(Account, UsernameItem) {
  EXPECT_EQ(username_item_cb(SERIALIZE_OP_VERSION, &io), static_cast<int32_t>(0x88740001));
  EXPECT_EQ(username_item_cb(SERIALIZE_OP_COUNT, &io), 15);
  ASSERT_EQ(username_item_cb(SERIALIZE_OP_SAVE, &io), 15);
  EXPECT_EQ(fake_medium::text, "admin");

  fake_medium::text = "operator";
  ASSERT_EQ(username_item_cb(SERIALIZE_OP_LOAD, &io), 15);
  EXPECT_EQ(account_check_password("operator", ""), 1);
  // A missing text, or one too long for a name, leaves the name alone.
  fake_medium::text.reset();
  ASSERT_EQ(username_item_cb(SERIALIZE_OP_LOAD, &io), 15);
  fake_medium::text = std::string(16, 'n');
  ASSERT_EQ(username_item_cb(SERIALIZE_OP_LOAD, &io), 15);
  EXPECT_EQ(account_check_password("operator", ""), 1);
}

// ---- system name, location and contact ------------------------------------

TEST(SystemName, TextsHold255CharactersAndItemsRoundTrip) {
  using Get = int (*)(char*);
  using Set = int (*)(const char*);
  struct Case {
    Get get;
    Set set;
    ConfigItemCallback cb;
  };
  const Case cases[] = {{sysname_get_name, sysname_set_name, sysname_item_cb},
                        {sysname_get_location, sysname_set_location, syslocate_item_cb},
                        {sysname_get_contact, sysname_set_contact, syscontact_item_cb}};
  for (const Case& c : cases) {
    fake_medium::reset();
    char buf[kSysTextSize];
    const std::string full(255, 'a');
    EXPECT_EQ(c.set(full.c_str()), 1);
    EXPECT_EQ(c.get(buf), 1);
    EXPECT_EQ(std::string(buf), full);
    EXPECT_EQ(c.set((full + "bcd").c_str()), 1);
    c.get(buf);
    EXPECT_EQ(std::string(buf), full);

    EXPECT_EQ(c.cb(SERIALIZE_OP_VERSION, &io), static_cast<int32_t>(0x88740001));
    EXPECT_EQ(c.cb(SERIALIZE_OP_COUNT, &io), 255);
    c.set("Rack 4, row B");
    EXPECT_EQ(c.cb(SERIALIZE_OP_SAVE, &io), 255);
    EXPECT_EQ(fake_medium::text, "Rack 4, row B");
    c.set("");
    c.get(buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(c.cb(SERIALIZE_OP_LOAD, &io), 255);
    c.get(buf);
    EXPECT_STREQ(buf, "Rack 4, row B");
    fake_medium::text.reset();
    EXPECT_EQ(c.cb(SERIALIZE_OP_LOAD, &io), 255);  // nothing stored: unchanged
    c.get(buf);
    EXPECT_STREQ(buf, "Rack 4, row B");
    c.set("");
  }
}

// ---- IP stack settings and BOOTP flag ------------------------------------------

TEST(IpSettings, RangesAndTheIpconfRecord) {
  fake_medium::reset();
  EXPECT_EQ(ipconf_set_value(255), 0);
  EXPECT_EQ(ipconf_set_value(256), -4);
  uint32_t v = 0;
  ipconf_get_value(&v);
  EXPECT_EQ(v, 255u);
  EXPECT_EQ(ipconf_set_flag(1), 0);
  EXPECT_EQ(ipconf_set_flag(2), -4);
  ipconf_get_flag(&v);
  EXPECT_EQ(v, 1u);

  ASSERT_EQ(ipconf_set_value(64), 0);
  ASSERT_EQ(ipconf_set_flag(0), 0);
  EXPECT_EQ(ipconf_item_cb(SERIALIZE_OP_VERSION, &io), static_cast<int32_t>(0x88740001));
  EXPECT_EQ(ipconf_item_cb(SERIALIZE_OP_COUNT, &io), 2);
  ASSERT_EQ(ipconf_item_cb(SERIALIZE_OP_SAVE, &io), 2);
  EXPECT_EQ(fake_medium::bytes, (std::vector<uint8_t>{64, 0}));

  fake_medium::bytes = {32, 1};
  ASSERT_EQ(ipconf_item_cb(SERIALIZE_OP_LOAD, &io), 2);
  ipconf_get_value(&v);
  EXPECT_EQ(v, 32u);
  ipconf_get_flag(&v);
  EXPECT_EQ(v, 1u);
  // A stored flag out of range is refused and the flag kept.
  fake_medium::bytes = {70, 9};
  fake_medium::rewind();
  ASSERT_EQ(ipconf_item_cb(SERIALIZE_OP_LOAD, &io), 2);
  ipconf_get_value(&v);
  EXPECT_EQ(v, 70u);
  ipconf_get_flag(&v);
  EXPECT_EQ(v, 1u);
  ipconf_set_value(64);
  ipconf_set_flag(0);
}

TEST(IpSettings, BootpItem) {
  fake_medium::reset();
  bootp_flag_set(0);
  EXPECT_EQ(bootp_item_cb(SERIALIZE_OP_VERSION, &io), static_cast<int32_t>(0x88740001));
  EXPECT_EQ(bootp_item_cb(SERIALIZE_OP_COUNT, &io), 1);
  fake_medium::bytes = {5};
  ASSERT_EQ(bootp_item_cb(SERIALIZE_OP_LOAD, &io), 1);
  EXPECT_EQ(bootp_flag_get(), 1u);
  fake_medium::bytes.clear();
  ASSERT_EQ(bootp_item_cb(SERIALIZE_OP_SAVE, &io), 1);
  EXPECT_EQ(fake_medium::bytes, std::vector<uint8_t>{1});
  fake_medium::fail = true;
  EXPECT_LT(bootp_item_cb(SERIALIZE_OP_LOAD, &io), 0);
  EXPECT_EQ(bootp_flag_get(), 1u);
  bootp_flag_set(0);
}

}  // namespace
