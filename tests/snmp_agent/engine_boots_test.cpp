// snmpEngineBoots across starts: one more at every start, kept in two files
// so that one damaged file loses nothing, latched at its top, and started
// again at 1 only when nothing readable is left.
#include "snmp/agent/engine_boots.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class EngineBootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/engine-boots-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void put(const char* name, const std::string& data) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
  }
  std::string kept(const char* name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(EngineBootsTest, EveryStartCountsOneMoreAndKeepsItInBothFiles) {
  EXPECT_EQ(engine_boots_advance(dir_), 1u);
  EXPECT_EQ(engine_boots_advance(dir_), 2u);
  EXPECT_EQ(engine_boots_advance(dir_), 3u);
  EXPECT_EQ(kept("engine-boots"), "3\n");
  EXPECT_EQ(kept("engine-boots.copy"), "3\n");
}

TEST_F(EngineBootsTest, TheLargerReadableCountWinsAndNothingReadableStartsAgain) {
  struct Case {
    const char* what;
    const char* first;  // nullptr: no file
    const char* copy;
    uint32_t expected;
  };
  const Case cases[] = {
      {"a kill between the two writes", "8\n", "7\n", 9},
      {"the copy lost", "8\n", nullptr, 9},
      {"the first damaged", "\xff\xfe" "8\n", "8\n", 9},
      {"the copy empty", "8\n", "", 9},
      {"without newline", "41", "41", 42},
      {"both damaged", "-4\n", "1e3\n", 1},
      {"zero and past the top", "0\n", "2147483648\n", 1},
      {"longer than a count", "00000000000000000000008\n", "12345678901\n", 1},
      {"at the top it stays", "2147483647\n", "5\n", kEngineBootsMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ + "/engine-boots");
    std::filesystem::remove(dir_ + "/engine-boots.copy");
    if (c.first != nullptr) put("engine-boots", c.first);
    if (c.copy != nullptr) put("engine-boots.copy", c.copy);
    EXPECT_EQ(engine_boots_advance(dir_), c.expected);
    const std::string written = std::to_string(c.expected) + "\n";
    EXPECT_EQ(kept("engine-boots"), written);
    EXPECT_EQ(kept("engine-boots.copy"), written);
  }
}

TEST_F(EngineBootsTest, ACountThatCannotBeKeptIsStillGiven) {
  const std::string missing = dir_ + "/no-such-directory";
  EXPECT_EQ(engine_boots_advance(missing), 1u);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
