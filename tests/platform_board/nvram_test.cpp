#include "platform/board/nvram.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "board_fixture.h"

namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::vector<std::string> all_entries() {
  std::vector<char> buf(kNvramPartitionSize * 2);
  EXPECT_EQ(nvram_getall(buf.data(), static_cast<int>(buf.size())), 0);
  std::vector<std::string> out;
  for (const char* p = buf.data(); *p != '\0'; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

class Nvram : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    nvram_init();  // empty: no file yet
  }
  std::string path() const { return dir_ + "/nvram.bin"; }
};

TEST_F(Nvram, SetGetUnsetGetall) {
  EXPECT_EQ(nvram_get("et0macaddr"), nullptr);
  EXPECT_EQ(nvram_set("et0macaddr", "00:11:22:33:44:55"), 0);
  EXPECT_EQ(nvram_set("HW_VERSION", "1.0"), 0);
  EXPECT_EQ(nvram_set("empty", ""), 0);
  EXPECT_EQ(nvram_set("eq", "a=b"), 0);
  EXPECT_STREQ(nvram_get("et0macaddr"), "00:11:22:33:44:55");
  EXPECT_STREQ(nvram_get("eq"), "a=b");
  const char* old = nvram_get("HW_VERSION");
  EXPECT_EQ(nvram_set("HW_VERSION", "2.0"), 0);
  EXPECT_STREQ(old, "1.0");  // a reader's pointer survives the change
  EXPECT_EQ(nvram_unset("empty"), 0);
  EXPECT_EQ(nvram_unset("never-set"), 0);
  EXPECT_EQ(all_entries(),
            (std::vector<std::string>{"HW_VERSION=2.0", "eq=a=b", "et0macaddr=00:11:22:33:44:55"}));

  for (const char* bad : {"", "a=b"}) EXPECT_EQ(nvram_set(bad, "x"), kNvramInvalid) << bad;
  EXPECT_EQ(nvram_set(nullptr, "x"), kNvramInvalid);
  EXPECT_EQ(nvram_set("x", nullptr), kNvramInvalid);

  // Exactly big enough, then one byte short.
  size_t need = std::string("HW_VERSION=2.0").size() + std::string("eq=a=b").size() +
                std::string("et0macaddr=00:11:22:33:44:55").size() + 3 + 1;
  std::vector<char> buf(need);
  EXPECT_EQ(nvram_getall(buf.data(), static_cast<int>(need)), 0);
  EXPECT_EQ(nvram_getall(buf.data(), static_cast<int>(need - 1)), -1);
  EXPECT_EQ(nvram_getall(nullptr, 100), -1);
}

TEST_F(Nvram, CommitSurvivesARestart) {
  nvram_set("STARTUP", "boot");
  nvram_set("vlan", std::string(5000, 'v').c_str());
  ASSERT_EQ(nvram_commit(), 0);
  nvram_set("uncommitted", "1");
  nvram_init();  // the next start
  EXPECT_STREQ(nvram_get("STARTUP"), "boot");
  EXPECT_EQ(std::string(nvram_get("vlan")), std::string(5000, 'v'));
  EXPECT_EQ(nvram_get("uncommitted"), nullptr);
  EXPECT_EQ(console_text(), "");
}

TEST_F(Nvram, FullPartitionIsRefusedCleanly) {
  nvram_set("small", "1");
  ASSERT_EQ(nvram_commit(), 0);
  const std::string before = file_bytes(path());
  nvram_set("big", std::string(kNvramPartitionSize, 'x').c_str());
  EXPECT_EQ(nvram_commit(), kNvramNoSpace);
  EXPECT_NE(console_text().find("commit refused"), std::string::npos);
  EXPECT_EQ(file_bytes(path()), before);                  // nothing changed on disk
  EXPECT_EQ(std::strlen(nvram_get("big")), kNvramPartitionSize);  // memory kept
  nvram_unset("big");
  nvram_set("other", "2");
  nvram_init();
  EXPECT_STREQ(nvram_get("small"), "1");
  EXPECT_EQ(nvram_get("other"), nullptr);

  // The largest image that fits is accepted.
  nvram_unset("small");
  size_t value_len = kNvramPartitionSize - 16 - std::string("v=").size() - 1 - 1;
  nvram_set("v", std::string(value_len, 'y').c_str());
  EXPECT_EQ(nvram_commit(), 0);
  nvram_set("w", "");
  EXPECT_EQ(nvram_commit(), kNvramNoSpace);
}

TEST_F(Nvram, DamagedFileIsKeptAsideAndNvramStartsEmpty) {
  nvram_set("a", "1");
  nvram_set("b", "22");
  ASSERT_EQ(nvram_commit(), 0);
  const std::string good = file_bytes(path());
  auto with_byte = [&](size_t at, char c) {
    std::string s = good;
    s[at] = c;
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() - 3)},
      {"header only", good.substr(0, 10)},
      {"empty", ""},
      {"garbage", std::string(300, '\x5a')},
      {"bad magic", with_byte(0, 'X')},
      {"bad checksum", with_byte(good.size() - 4, 'Z')},
      {"longer than stated", good + "junk"},
      {"larger than the partition", std::string(kNvramPartitionSize + 10, '\0')},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(path(), c.bytes);
    nvram_set("stale", "x");
    nvram_init();
    ++n;
    const std::string aside = path() + ".corrupt-" + std::to_string(n);
    EXPECT_EQ(file_bytes(aside), c.bytes);  // kept, never deleted
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_TRUE(all_entries().empty());
    std::string msg = console_text();
    EXPECT_NE(msg.find("nvram.bin is damaged"), std::string::npos) << msg;
    EXPECT_NE(msg.find(aside), std::string::npos) << msg;
  }
  // The switch goes on with an empty NVRAM and can commit again.
  nvram_set("a", "3");
  EXPECT_EQ(nvram_commit(), 0);
  nvram_init();
  EXPECT_STREQ(nvram_get("a"), "3");
}

// A child commits two large contents in turn and is killed at random
// moments; the file always loads as one of them, whole.
TEST_F(Nvram, CommitIsAtomicUnderKill) {
  auto fill = [](char c) {
    nvram_init();
    for (int i = 0; i < 90; ++i) {
      std::string name = "item" + std::to_string(i);
      nvram_set(name.c_str(), std::string(1000, static_cast<char>(c + i % 7)).c_str());
    }
    nvram_set("which", std::string(1, c).c_str());
  };
  fill('A');
  ASSERT_EQ(nvram_commit(), 0);
  std::vector<std::string> content_a = all_entries();
  fill('a');
  std::vector<std::string> content_b = all_entries();
  ASSERT_NE(content_a, content_b);

  std::mt19937 rng(12345);
  int seen_a = 0, seen_b = 0;
  for (int round = 0; round < 40; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) {
        fill(i % 2 == 0 ? 'a' : 'A');
        nvram_commit();
      }
    }
    usleep(std::uniform_int_distribution<int>(0, 15000)(rng));
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    nvram_init();
    ASSERT_EQ(console_text(), "") << "round " << round;
    std::vector<std::string> got = all_entries();
    ASSERT_TRUE(got == content_a || got == content_b) << "round " << round;
    (got == content_a ? seen_a : seen_b)++;
  }
  RecordProperty("seen_a", seen_a);
  RecordProperty("seen_b", seen_b);
}

TEST_F(Nvram, LockIsRecursive) {
  nvram_lock();
  nvram_lock();
  EXPECT_EQ(nvram_commit(), 0);  // commit takes the same lock
  nvram_unlock();
  nvram_unlock();
}

}  // namespace
