// The "MLOG" ring: appends, wrap, reads by sequence, clear and restore.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/log/mlog_ring.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& buf, size_t off) {
  return static_cast<uint32_t>(buf[off]) | static_cast<uint32_t>(buf[off + 1]) << 8 |
         static_cast<uint32_t>(buf[off + 2]) << 16 | static_cast<uint32_t>(buf[off + 3]) << 24;
}

std::string text_for(uint32_t seq) { return "event " + std::to_string(seq) + std::string(seq % 37, '.'); }

struct Stored {
  uint32_t seq;
  uint8_t level;
  uint32_t module;
  uint32_t time;
  std::string text;
  bool operator==(const Stored&) const = default;
};

// Everything the ring answers, read the way the pages read it.
std::vector<Stored> read_all(MlogRing& ring) {
  std::vector<Stored> out;
  uint32_t first = 0;
  uint32_t n = ring.count(&first);
  char buf[1100];
  for (uint32_t i = 0; i < n; ++i) {
    LogEntry e;
    e.sequence = first + i;
    EXPECT_TRUE(ring.read(&e, buf, sizeof buf)) << "sequence " << first + i;
    out.push_back({e.sequence, e.level, e.module, e.time, e.text != nullptr ? e.text : ""});
  }
  return out;
}

void fill(MlogRing& ring, uint32_t from, uint32_t events) {
  for (uint32_t s = from; s < from + events; ++s) {
    ring.append(static_cast<uint8_t>(s % 8), 33 + s % 35, 1000 + s, text_for(s).c_str());
  }
}

TEST(MlogRing, KeepsOnlyWholeNewestEntriesAndCountAgreesWithRead) {
  std::vector<uint8_t> buf(65536, 0);
  MlogRing ring(buf.data(), static_cast<uint32_t>(buf.size()));
  fill(ring, 0, 5000);
  uint32_t first = 0;
  uint32_t n = ring.count(&first);
  EXPECT_EQ(first + n, 5000u);
  EXPECT_GT(first, 0u);
  auto all = read_all(ring);
  ASSERT_EQ(all.size(), n);
  for (const auto& e : all) {
    EXPECT_EQ(e.text, text_for(e.seq));
    EXPECT_EQ(e.time, 1000 + e.seq);
    EXPECT_EQ(e.module, 33 + e.seq % 35);
  }
  LogEntry below;
  below.sequence = first - 1;
  EXPECT_FALSE(ring.read(&below, nullptr, 0));
  LogEntry beyond;
  beyond.sequence = first + n;
  EXPECT_FALSE(ring.read(&beyond, nullptr, 0));
  // Random access after sequential reading still finds the entry.
  LogEntry mid;
  mid.sequence = first + n / 2;
  char text[64];
  ASSERT_TRUE(ring.read(&mid, text, sizeof text));
  EXPECT_EQ(std::string(text), text_for(first + n / 2).substr(0, 63));
}

TEST(MlogRing, RecordThatDoesNotFitWritesWrapMarkerAndStartsAtDataStart) {
  std::vector<uint8_t> buf(1024, 0);
  MlogRing ring(buf.data(), static_cast<uint32_t>(buf.size()));
  const uint32_t data_size = 1024 - 8;
  // Fill until the free space before the end is below 322 bytes.
  std::string small(100, 's');
  uint32_t write_pos = 0;
  uint32_t seq = 0;
  while (data_size - write_pos >= 322) {
    ring.append(2, 34, 0, small.c_str());
    write_pos += 14 + 100;
    ++seq;
  }
  std::string big(300, 'b');
  ring.append(2, 34, 0, big.c_str());
  EXPECT_EQ(le32(buf, 8 + write_pos), ~seq ^ 0xffffu) << "wrap marker where the record did not fit";
  EXPECT_EQ(le32(buf, 8), seq) << "the record starts the data area";
  EXPECT_EQ(le32(buf, 8 + 14 + 300), ~(seq + 1)) << "trailer after it";
  LogEntry e;
  e.sequence = seq;
  char text[400];
  ASSERT_TRUE(ring.read(&e, text, sizeof text));
  EXPECT_EQ(std::string(text), big);
}

TEST(MlogRing, ClearKeepsNumberingAndDropsTheMagic) {
  std::vector<uint8_t> buf(4096, 0);
  MlogRing ring(buf.data(), static_cast<uint32_t>(buf.size()));
  fill(ring, 0, 10);
  ring.clear();
  uint32_t first = 99;
  EXPECT_EQ(ring.count(&first), 0u);
  EXPECT_EQ(first, 0u);
  EXPECT_NE(std::memcmp(buf.data(), "MLOG", 4), 0);
  MlogRing after_restart(buf.data(), static_cast<uint32_t>(buf.size()));
  EXPECT_EQ(after_restart.count(nullptr), 0u);
  ring.append(0, 33, 0, "next");
  EXPECT_EQ(ring.count(&first), 1u);
  EXPECT_EQ(first, 10u);
}

TEST(MlogRing, TooLongTextForASmallRingIsCutToFit) {
  std::vector<uint8_t> buf(256, 0);
  MlogRing ring(buf.data(), static_cast<uint32_t>(buf.size()));
  std::string text(1023, 'x');
  ring.append(0, 33, 0, text.c_str());
  ring.append(0, 33, 0, text.c_str());
  auto all = read_all(ring);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].seq, 1u);
  EXPECT_EQ(all[0].text, std::string(256 - 8 - 8 - 14, 'x'));
}

// A ring rebuilt from its bytes (a restart over the flash copy) answers the
// same entries and goes on with the same numbering, whatever state the
// bytes were left in.
TEST(MlogRing, RestoreFromBytesKeepsEntriesAndNumbering) {
  for (uint32_t events : {0u, 1u, 7u, 40u, 41u, 200u, 1000u, 3333u}) {
    SCOPED_TRACE(events);
    std::vector<uint8_t> buf(4096, 0);
    MlogRing ring(buf.data(), static_cast<uint32_t>(buf.size()));
    fill(ring, 0, events);
    std::vector<uint8_t> copy = buf;
    MlogRing restored(copy.data(), static_cast<uint32_t>(copy.size()));
    EXPECT_EQ(read_all(restored), read_all(ring));
    if (events > 0) {
      EXPECT_EQ(restored.next_sequence(), events);
    }
    ring.append(1, 40, 5, "after");
    restored.append(1, 40, 5, "after");
    EXPECT_EQ(read_all(restored), read_all(ring));
    EXPECT_EQ(copy, buf);
  }
}

TEST(MlogRing, ForeignOrDamagedBytesGiveAnEmptyOrConsistentRing) {
  std::vector<uint8_t> other_size(4096, 0);
  {
    MlogRing ring(other_size.data(), 4096);
    fill(ring, 0, 50);
  }
  MlogRing smaller(other_size.data(), 2048);
  EXPECT_EQ(smaller.count(nullptr), 0u);

  std::vector<uint8_t> erased(4096, 0xff);
  MlogRing blank(erased.data(), 4096);
  EXPECT_EQ(blank.count(nullptr), 0u);

  std::vector<uint8_t> good(4096, 0);
  {
    MlogRing ring(good.data(), 4096);
    fill(ring, 0, 300);
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bad = good;
    int flips = 1 + round % 5;
    for (int i = 0; i < flips; ++i) bad[8 + rng() % 4088] = static_cast<uint8_t>(rng());
    if (round % 7 == 0) std::fill(bad.begin() + 8 + rng() % 4000, bad.end(), 0xff);  // a write cut short
    MlogRing ring(bad.data(), 4096);
    auto all = read_all(ring);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].seq, all[i - 1].seq + 1);
    ring.append(0, 33, 0, "still works");
    uint32_t first = 0;
    uint32_t n = ring.count(&first);
    ASSERT_GE(n, 1u);
    LogEntry last;
    last.sequence = first + n - 1;
    char text[32];
    ASSERT_TRUE(ring.read(&last, text, sizeof text));
    EXPECT_STREQ(text, "still works");
  }
}

}  // namespace
