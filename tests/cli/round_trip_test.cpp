// The running configuration written, read back into a factory-fresh system
// and written again is the same text, and recreates the same settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/xcli/xcmd.h"
#include "tests/cli/cli_test_support.h"

namespace {

class RoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    install_test_command_set();
    scope_ = std::make_unique<ConsoleScope>(console_);
  }
  void TearDown() override { scope_.reset(); }

  static std::string build() {
    std::vector<char> buf(1 << 20);
    uint32_t len = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
    return std::string(buf.data(), len);
  }
  // A factory-fresh system, then the text.
  static void load(const std::string& text) {
    test_feature().reset();
    EXPECT_EQ(xcli_config_load(text.data(), static_cast<uint32_t>(text.size())), XCMD_OK);
  }

  MemConsole console_;
  std::unique_ptr<ConsoleScope> scope_;
};

bool same_settings(const TestFeature& a, const TestFeature& b) {
  return a.name == b.name && a.vlan == b.vlan && a.offset == b.offset && a.mask == b.mask && a.mac == b.mac &&
         a.ip == b.ip && a.ports == b.ports && a.mode == b.mode && a.note == b.note && a.entries == b.entries &&
         a.speed == b.speed && a.description == b.description;
}

TEST_F(RoundTrip, FactoryStateIsOneBangLine) {
  test_feature().reset();
  EXPECT_EQ(build(), "!\n");
}

TEST_F(RoundTrip, EveryKindOfParameterAndInterfaceBlocks) {
  load(
      "test name core\ntest vlan 4094\ntest offset -100\ntest mask 0xffff\ntest mac 00-11-22-aa-bb-cc\n"
      "test ip 192.0.2.1\ntest ports 1-3,5,g1-g2\ntest mode slow\ntest note two  words \n"
      "test entry 1 name one\ntest entry 8 name eight\n"
      "interface 1\n speed 10\n description first port\n interface g2\n speed 100\n"
      "!\ninterface 24\n description  spaced  out\n");
  const std::string first = build();
  EXPECT_EQ(first,
            "!\n"
            "interface 1\n speed 10\n description first port\n"
            "!\n"
            "interface 24\n description spaced  out\n"
            "!\n"
            "interface g2\n speed 100\n"
            "!\ntest name core\n!\ntest vlan 4094\n!\ntest offset -100\n!\ntest mask 0xffff\n"
            "!\ntest mac 00:11:22:AA:BB:CC\n!\ntest ip 192.0.2.1\n!\ntest ports 1-3,5,g1-g2\n"
            "!\ntest mode slow\n!\ntest note two  words \n!\ntest entry 1 name one\n!\ntest entry 8 name eight\n!\n");
  const TestFeature written = test_feature();
  load(first);
  EXPECT_TRUE(same_settings(test_feature(), written));
  EXPECT_EQ(build(), first);
}

TEST_F(RoundTrip, LargeConfiguration) {
  TestFeature& f = test_feature();
  f.reset();
  for (size_t p = 1; p <= 26; ++p) {
    f.speed[p] = p % 3 == 0 ? 0 : (p % 3 == 1 ? 10 : 100);
    f.description[p] = "port " + std::to_string(p) + " of the rack";
  }
  for (size_t i = 0; i < f.entries.size(); ++i) f.entries[i] = std::string(1, 'e').append(std::to_string(i));
  for (size_t p = 1; p <= 26; p += 2) f.ports[p] = true;
  const TestFeature written = f;
  const std::string first = build();
  load(first);
  EXPECT_TRUE(same_settings(test_feature(), written));
  EXPECT_EQ(build(), first);
}

}  // namespace
