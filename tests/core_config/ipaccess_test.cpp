// The management access list's entries as several front ends add them at
// once: each add is one step, so none is lost or doubled.
#include "core/config/ipaccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

void clear_list() {
  const std::array<uint8_t, kIpAccessListSize> empty{};
  ipaccess_set_list(empty.data());
}

std::set<std::string> entries() {
  std::set<std::string> out;
  for (size_t i = 0; i < ipaccess_used(); ++i) {
    char e[kIpAccessSlotSize];
    EXPECT_TRUE(ipaccess_entry(i, e));
    out.insert(e);
  }
  return out;
}

TEST(IpAccessList, ConcurrentAddsFillEverySlotOnceAndRefuseTheRest) {
  clear_list();
  // Twelve addresses, each offered twice at once, race for eight slots.
  std::vector<std::thread> writers;
  std::array<int, 24> results{};
  for (int w = 0; w < 24; ++w) {
    writers.emplace_back([w, &results] {
      const std::string address = "192.0.2." + std::to_string(w % 12 + 1);
      results[static_cast<size_t>(w)] = ipaccess_add(address.c_str());
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(ipaccess_used(), kIpAccessSlots);
  EXPECT_EQ(entries().size(), kIpAccessSlots);
  int added = 0;
  for (const int r : results) {
    EXPECT_TRUE(r == 0 || r == kIpAccessFull || r == kIpAccessExists) << r;
    if (r == 0) ++added;
  }
  EXPECT_EQ(added, static_cast<int>(kIpAccessSlots));
  clear_list();
}

TEST(IpAccessList, FullIsReportedBeforeExistsAndStoredEntriesAreReadBounded) {
  // A stored block whose entries fill all 16 bytes, as a damaged record may.
  std::array<uint8_t, kIpAccessListSize> block{};
  block.fill('7');
  ipaccess_set_list(block.data());
  char e[kIpAccessSlotSize];
  ASSERT_TRUE(ipaccess_entry(0, e));
  EXPECT_EQ(std::strlen(e), kIpAccessSlotSize - 1);
  EXPECT_FALSE(ipaccess_entry(kIpAccessSlots, e));
  EXPECT_EQ(ipaccess_add("777777777777777"), kIpAccessFull);

  clear_list();
  EXPECT_EQ(ipaccess_add("10.0.0.1"), 0);
  EXPECT_EQ(ipaccess_add("10.0.0.1"), kIpAccessExists);
  for (const char* bad : {static_cast<const char*>(nullptr), "", "1234567890123456"})
    EXPECT_EQ(ipaccess_add(bad), kIpAccessInvalid);
  EXPECT_EQ(entries(), std::set<std::string>{"10.0.0.1"});
  clear_list();
}

}  // namespace
