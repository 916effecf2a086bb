// snmpEngineBoots across starts: one more at every start, kept in two files
// and an NVRAM variable, latched at its top, and taken only when every copy
// reads and two hold the highest count. When it is not taken on a board that
// ran before, or a copy cannot be written, the run is tagged, and a tagged
// run's engine ID is one no other run takes.
#include "snmp/agent/engine_boots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"

namespace {

std::string hex(const std::array<uint8_t, kEngineTagLen>& tag) {
  std::string out;
  char b[3];
  for (uint8_t v : tag) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

class EngineBootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(state_), 0);
    nvram_init();
    std::filesystem::create_directories(dir_);
  }
  void put(const char* name, const char* data) {
    const std::string path = dir_ + "/" + name;
    if (data == nullptr) {
      std::filesystem::remove(path);
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    }
  }
  void put_all(const char* first, const char* copy, const char* nvram) {
    put("engine-boots", first);
    put("engine-boots.copy", copy);
    if (nvram == nullptr) {
      nvram_unset(kEngineBootsVar);
    } else {
      nvram_set(kEngineBootsVar, nvram);
    }
  }
  std::string kept(const char* name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // What every copy holds, or "differ".
  std::string kept_everywhere() {
    const std::string first = kept("engine-boots");
    const char* nv = nvram_get(kEngineBootsVar);
    return first == kept("engine-boots.copy") && nv != nullptr && first == nv ? first : "differ";
  }
  EngineBootsRun advance(bool new_board = false) {
    EngineBootsRun run;
    EXPECT_EQ(engine_boots_advance(dir_, new_board, &run), 0);
    return run;
  }
  TempDir tmp_{"engine-boots"};
  const std::string state_ = tmp_.path();
  const std::string dir_ = state_ + "/snmp";
};

TEST_F(EngineBootsTest, EveryStartCountsOneMoreInEveryCopyUnderTheConfiguredEngineId) {
  for (uint32_t want = 1; want <= 3; ++want) {
    const EngineBootsRun run = advance(want == 1);
    EXPECT_EQ(run.boots, want);
    EXPECT_FALSE(run.tagged);
  }
  EXPECT_EQ(kept_everywhere(), "3\n");
  // The NVRAM copy was committed, not only set.
  nvram_init();
  EXPECT_STREQ(nvram_get(kEngineBootsVar), "3\n");
}

TEST_F(EngineBootsTest, TheCountIsTakenWhenEveryCopyReadsAndTwoHoldTheHighest) {
  const std::string tag(32, 'a');
  const std::string tagged = "41 " + tag + "\n";
  struct Case {
    const char* what;
    const char* first;
    const char* copy;
    const char* nvram;
    uint32_t expected;
    bool keeps_tag;
  };
  const Case cases[] = {
      {"a kill after the second write", "8\n", "8\n", "7\n", 9, false},
      {"the first file not written", "7\n", "8\n", "8\n", 9, false},
      {"an older count in NVRAM", "12\n", "12\n", "5\n", 13, false},
      {"without newline", "41", "41", "41", 42, false},
      {"a tagged count goes on with its tag", tagged.c_str(), tagged.c_str(), tagged.c_str(), 42, true},
      {"the tagged count held by two", "41\n", tagged.c_str(), tagged.c_str(), 42, true},
      {"at the top it stays", "2147483647\n", "2147483647\n", "5\n", kEngineBootsMax, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_all(c.first, c.copy, c.nvram);
    const EngineBootsRun run = advance();
    EXPECT_EQ(run.boots, c.expected);
    EXPECT_EQ(run.tagged, c.keeps_tag);
    if (c.keeps_tag) {
      EXPECT_EQ(hex(run.tag), tag);
    }
    const std::string written = std::to_string(c.expected) + (c.keeps_tag ? " " + tag : "") + "\n";
    EXPECT_EQ(kept_everywhere(), written);
  }
}

// Copies left holding an older count than the last start's: the count is
// not taken, as if it were lost.
TEST_F(EngineBootsTest, ACountNotHeldByTwoAgreeingCopiesStartsATaggedCount) {
  const std::string tag(32, 'a');
  const std::string tagged = "41 " + tag + "\n";
  struct Case {
    const char* what;
    const char* first;  // nullptr: no such copy
    const char* copy;
    const char* nvram;
  };
  const Case cases[] = {
      {"a kill after the first write", "8\n", "7\n", "7\n"},
      {"both files garbage", "\xff\xfe" "8\n", "1e3\n", "8\n"},
      {"both files empty", "", "", "8\n"},
      {"both files deleted", nullptr, nullptr, "8\n"},
      {"the NVRAM copy lost", "8\n", "8\n", nullptr},
      {"the NVRAM copy garbage", "8\n", "8\n", "-8\n"},
      {"one file lost", "8\n", nullptr, "8\n"},
      {"one file garbage", "8\n", "8 zz\n", "8\n"},
      {"three counts", "12\n", "11\n", "5\n"},
      {"the highest count alone", tagged.c_str(), "40\n", "40\n"},
      {"the same count, one tagged", "41\n", tagged.c_str(), "41 " "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"},
  };
  std::set<std::string> tags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_all(c.first, c.copy, c.nvram);
    const EngineBootsRun run = advance();
    EXPECT_EQ(run.boots, 1u);
    ASSERT_TRUE(run.tagged);
    EXPECT_NE(hex(run.tag), tag);
    EXPECT_TRUE(tags.insert(hex(run.tag)).second);
    EXPECT_EQ(kept_everywhere(), "1 " + hex(run.tag) + "\n");
  }
  // A board made at this start has a new engine ID already: no tag.
  put_all("8\n", nullptr, nullptr);
  const EngineBootsRun made = advance(true);
  EXPECT_EQ(made.boots, 1u);
  EXPECT_FALSE(made.tagged);
}

TEST_F(EngineBootsTest, ACountThatCannotBeWrittenEverywhereTagsThisRunAlone) {
  put_all("8\n", "8\n", "8\n");
  // A directory where a copy's temporary file goes makes its write fail.
  for (const std::string& blocker : {dir_ + "/engine-boots.tmp", state_ + "/nvram.bin.tmp"}) {
    SCOPED_TRACE(blocker);
    std::filesystem::create_directory(blocker);
    const EngineBootsRun first = advance();
    const EngineBootsRun second = advance();
    EXPECT_TRUE(first.tagged);
    EXPECT_TRUE(second.tagged);
    EXPECT_NE(first.tag, second.tag);
    std::filesystem::remove(blocker);
    // The copies that were written carry the count on, untagged.
    const EngineBootsRun after = advance();
    EXPECT_FALSE(after.tagged);
    EXPECT_EQ(after.boots, second.boots + 1);
  }
  EXPECT_EQ(kept_everywhere(), "14\n");
  // No directory at all: the count is still given.
  const std::string missing = state_ + "/no-such-directory";
  EngineBootsRun run;
  ASSERT_EQ(engine_boots_advance(missing, false, &run), 0);
  EXPECT_TRUE(run.tagged);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(EngineBootsEngineId, ATaggedRunTakesAnEngineIdOfItsOwnForEachConfiguredOne) {
  const std::vector<uint8_t> mac_id{0x80, 0x00, 0x07, 0xe5, 0x04, 0x02, 0x10, 0x18, 0x4c, 0xd3, 0x6a};
  const std::vector<uint8_t> other_id{0x80, 0x00, 0x07, 0xe5, 0x04, 0x0a, 0x0b};
  std::array<uint8_t, 32> out{};

  EngineBootsRun plain;
  ASSERT_EQ(engine_boots_engine_id(plain, mac_id, out), mac_id.size());
  EXPECT_TRUE(std::equal(mac_id.begin(), mac_id.end(), out.begin()));

  auto tagged_id = [&](uint8_t tag_byte, const std::vector<uint8_t>& configured) {
    EngineBootsRun run;
    run.tagged = true;
    run.tag.fill(tag_byte);
    const size_t len = engine_boots_engine_id(run, configured, out);
    EXPECT_EQ(len, 21u);
    return std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(len));
  };
  const std::vector<uint8_t> a = tagged_id(1, mac_id);
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 5), (std::vector<uint8_t>{0x80, 0x00, 0x07, 0xe5, 0x05}));
  EXPECT_EQ(tagged_id(1, mac_id), a) << "the same all run long";
  EXPECT_NE(tagged_id(2, mac_id), a);
  EXPECT_NE(tagged_id(1, other_id), a);
  // Too small a buffer gives nothing rather than part of an ID.
  EngineBootsRun run;
  run.tagged = true;
  EXPECT_EQ(engine_boots_engine_id(run, mac_id, std::span<uint8_t>(out.data(), 20)), 0u);
  EXPECT_EQ(engine_boots_engine_id(plain, mac_id, std::span<uint8_t>(out.data(), 5)), 0u);
}

}  // namespace
