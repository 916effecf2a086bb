// The GVRP codec on byte examples, malformed PDUs, and the VLAN database's
// index handling.
#include <gtest/gtest.h>

#include <vector>

#include "managers/gvrp/gvrp_pdu.h"

namespace {

// A tagged frame as the kit hands it, around a PDU (header included).
std::vector<uint8_t> frame_of(const std::vector<uint8_t>& pdu) {
  std::vector<uint8_t> f(kGvrpFrameMax);
  const uint32_t n = gvr_build_frame(pdu.data(), static_cast<uint32_t>(pdu.size()), f.data());
  f.resize(n);
  return f;
}

std::vector<GvrpMsg> read_all(const std::vector<uint8_t>& f) {
  GvfReader r;
  gvf_rdmsg_init(&r, f.data(), static_cast<uint32_t>(f.size()));
  std::vector<GvrpMsg> out;
  GvrpMsg m;
  while (gvf_rdmsg(&r, &m) != 0) out.push_back(m);
  return out;
}

TEST(GvrpCodec, ReadsJoinInLeaveAllAndEnd) {
  const auto f = frame_of({0x42, 0x42, 0x03, 0x00, 0x01, 0x01, 0x04, 0x02, 0x00, 0x0a, 0x02, 0x00, 0x00, 0x00});
  EXPECT_EQ(gvf_frame_valid(f.data(), static_cast<uint32_t>(f.size())), 1);
  const auto msgs = read_all(f);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].event, 5u);
  EXPECT_EQ(msgs[0].vid, 10);
  EXPECT_EQ(msgs[1].event, 13u);
}

TEST(GvrpCodec, EveryWireEventMapsBothWays) {
  // wire event, receive event, transmit event
  const uint32_t rows[][3] = {{1, 4, 18}, {2, 5, 19}, {3, 1, 15}, {4, 2, 16}, {5, 3, 17}};
  for (const auto& row : rows) {
    GvfWriter w;
    gvf_wrmsg_init(&w);
    GvrpMsg m{row[2], 300};
    ASSERT_EQ(gvf_wrmsg(&w, &m), 1);
    ASSERT_EQ(gvf_wrmsg_end(&w), 1);
    EXPECT_EQ(w.area[0], 4);
    EXPECT_EQ(w.area[1], row[0]);
    std::vector<uint8_t> pdu(kGvrpPduHeader, kGvrpPduHeader + kGvrpHeaderLen);
    pdu.insert(pdu.end(), w.area.begin(), w.area.begin() + w.length);
    const auto msgs = read_all(frame_of(pdu));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].event, row[1]);
    EXPECT_EQ(msgs[0].vid, 300);
  }
}

TEST(GvrpCodec, WritesJoinEmptyLeaveAllAndPadsTheFrame) {
  GvfWriter w;
  gvf_wrmsg_init(&w);
  GvrpMsg join{18, 300};
  GvrpMsg all{20, 0};
  GvrpMsg bad{5, 1};
  ASSERT_EQ(gvf_wrmsg(&w, &join), 1);
  ASSERT_EQ(gvf_wrmsg(&w, &all), 1);
  EXPECT_EQ(gvf_wrmsg(&w, &bad), 0);
  ASSERT_EQ(gvf_wrmsg_end(&w), 1);
  const std::vector<uint8_t> written(w.area.begin(), w.area.begin() + w.length);
  EXPECT_EQ(written, (std::vector<uint8_t>{0x04, 0x01, 0x01, 0x2c, 0x02, 0x00, 0x00, 0x00}));

  // A 30-byte PDU travels in a 60-byte frame.
  std::vector<uint8_t> pdu(30, 0);
  std::copy(kGvrpPduHeader, kGvrpPduHeader + kGvrpHeaderLen, pdu.begin());
  const auto f = frame_of(pdu);
  ASSERT_EQ(f.size(), 60u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 6), (std::vector<uint8_t>{1, 0x80, 0xc2, 0, 0, 0x21}));
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 12, f.begin() + 18),
            (std::vector<uint8_t>{0x81, 0x00, 0x00, 0x01, 0x00, 0x1e}));
  for (size_t i = 48; i < 60; ++i) EXPECT_EQ(f[i], 0) << i;
  // Too long for a frame: nothing.
  std::vector<uint8_t> big(1500, 0);
  std::vector<uint8_t> out(kGvrpFrameMax);
  EXPECT_EQ(gvr_build_frame(big.data(), static_cast<uint32_t>(big.size()), out.data()), 0u);
}

TEST(GvrpCodec, MalformedPdusAreRejectedWithoutReadingPastTheFrame) {
  const std::vector<uint8_t> good = {0x42, 0x42, 0x03, 0x00, 0x01, 0x01, 0x04, 0x02, 0x00, 0x0a, 0x00, 0x00};
  struct Bad {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Bad cases[] = {
      {"attribute type 2", 5, 0x02},
      {"protocol id 2", 4, 0x02},
      {"LLC not 42 42 03", 0, 0xaa},
      {"attribute length runs past the PDU", 6, 0x09},
      {"JoinIn of length 2", 6, 0x02},
      {"no end mark", 10, 0x02},
  };
  for (const Bad& c : cases) {
    auto pdu = good;
    pdu[c.at] = c.value;
    if (c.at == 10) pdu.resize(12);  // LeaveAll where the end mark was, nothing after
    auto f = frame_of(pdu);
    f.resize(18 + pdu.size());  // the frame ends with the PDU
    EXPECT_EQ(gvf_frame_valid(f.data(), static_cast<uint32_t>(f.size())), 0) << c.what;
    // The reader alone stops at the end of the copied bytes.
    EXPECT_LE(read_all(f).size(), 2u) << c.what;
  }
  // A length field beyond the frame, frames shorter than the LLC header.
  auto f = frame_of(good);
  f[17] = 0x40;
  EXPECT_EQ(gvf_frame_valid(f.data(), static_cast<uint32_t>(f.size())), 0);
  for (uint32_t n : {0u, 17u, 20u, 23u}) {
    std::vector<uint8_t> shortf(f.begin(), f.begin() + n);
    EXPECT_EQ(gvf_frame_valid(shortf.data(), n), 0) << n;
    EXPECT_TRUE(read_all(shortf).empty()) << n;
  }
  // Event byte 6 stops the reading after the messages before it.
  auto six = frame_of({0x42, 0x42, 0x03, 0x00, 0x01, 0x01, 0x04, 0x02, 0x00, 0x0a, 0x04, 0x06, 0x00, 0x0b, 0x04,
                       0x02, 0x00, 0x0c, 0x00, 0x00});
  const auto msgs = read_all(six);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].vid, 10);
}

TEST(GvrpDatabase, IndexesUpToNinetyNineThenFull) {
  GvrpDatabase* db = nullptr;
  ASSERT_EQ(gvd_create_gvd(kGvdEntries, &db), 1);
  for (uint16_t i = 0; i < 100; ++i) {
    uint16_t index = kGvdNextIndex;
    ASSERT_EQ(gvd_create_entry(db, static_cast<uint16_t>(i + 2), &index), 1);
    EXPECT_EQ(index, i);
  }
  uint16_t index = kGvdNextIndex;
  EXPECT_EQ(gvd_create_entry(db, 500, &index), 0);
  uint16_t found = 0;
  EXPECT_EQ(gvd_find_entry(db, 101, &found), 1);
  EXPECT_EQ(found, 99);
  EXPECT_EQ(gvd_delete_entry(db, 99), 1);
  EXPECT_EQ(db->last_used, 98);
  EXPECT_EQ(gvd_valid_key(db, 99), 0);
  EXPECT_EQ(gvd_delete_entry(db, 100), 0);
  uint16_t vid = 0;
  EXPECT_EQ(gvd_get_key(db, 100, &vid), 0);
  // Deleting every entry from the top leaves no index in use.
  for (int i = 98; i >= 0; --i) gvd_delete_entry(db, static_cast<uint16_t>(i));
  EXPECT_EQ(db->last_used, -1);
  gvd_destroy_gvd(db);
}

}  // namespace
