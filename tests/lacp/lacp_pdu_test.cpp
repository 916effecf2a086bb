// The LACPDU and marker response, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "lacp/lacp_pdu.h"

namespace {

const uint8_t kSrc[6] = {0x02, 0x10, 0x18, 0xaa, 0xbb, 0xcc};

LacpPduSide actor_side() {
  LacpPduSide a;
  a.sys_pri = 0x7792;
  std::memcpy(a.sys, kSrc, 6);
  a.key = 1000;
  a.port_pri = 1001;
  a.port = 1;
  a.state = 0x3d;
  return a;
}

LacpPduSide partner_side() {
  LacpPduSide p;
  p.sys_pri = 0xffff;
  const uint8_t sys[6] = {0x52, 0x54, 0x00, 0x01, 0x02, 0x03};
  std::memcpy(p.sys, sys, 6);
  p.key = 0x0011;
  p.port_pri = 0x00ff;
  p.port = 0x0102;
  p.state = 0x3f;
  return p;
}

std::array<uint8_t, kLacpduLen> built() {
  std::array<uint8_t, kLacpduLen> f;
  f.fill(0xee);
  lacp_build_pdu(f, kSrc, actor_side(), partner_side());
  return f;
}

TEST(LacpPdu, BuiltByteForByte) {
  auto f = built();
  std::array<uint8_t, kLacpduLen> want{};
  const uint8_t head[] = {
      0x01, 0x80, 0xc2, 0x00, 0x00, 0x02,  // destination
      0x02, 0x10, 0x18, 0xaa, 0xbb, 0xcc,  // source
      0x88, 0x09, 0x01, 0x01,              // EtherType, subtype, version
      0x01, 0x14, 0x77, 0x92, 0x02, 0x10, 0x18, 0xaa, 0xbb, 0xcc,  // actor TLV, priority, system
      0x03, 0xe8, 0x03, 0xe9, 0x00, 0x01, 0x3d, 0x00, 0x00, 0x00,  // key, port pri, port, state
      0x02, 0x14, 0xff, 0xff, 0x52, 0x54, 0x00, 0x01, 0x02, 0x03,  // partner TLV
      0x00, 0x11, 0x00, 0xff, 0x01, 0x02, 0x3f, 0x00, 0x00, 0x00,
      0x03, 0x10, 0x00, 0x0a,  // collector TLV, max delay 10
  };
  std::memcpy(want.data(), head, sizeof head);
  EXPECT_EQ(f, want);  // the rest (reserved, terminator 0/0) all zero
}

TEST(LacpPdu, ParseReadsWhatWasBuilt) {
  auto f = built();
  Lacpdu p;
  ASSERT_EQ(lacp_parse_pdu(f, &p), 0);
  EXPECT_EQ(p.version, 1);
  EXPECT_EQ(p.actor.sys_pri, 0x7792);
  EXPECT_EQ(p.actor.key, 1000);
  EXPECT_EQ(p.actor.port_pri, 1001);
  EXPECT_EQ(p.actor.port, 1);
  EXPECT_EQ(p.actor.state, 0x3d);
  EXPECT_EQ(0, std::memcmp(p.actor.sys, kSrc, 6));
  EXPECT_EQ(p.partner.port, 0x0102);
  EXPECT_EQ(p.partner.state, 0x3f);
  EXPECT_EQ(p.collector_max_delay, 10);
}

TEST(LacpPdu, OnlyTheFourLengthBytesAndTheFrameEndAreChecked) {
  struct Case {
    size_t offset;
    uint8_t value;
    int want;
  } cases[] = {
      {17, 19, -1}, {37, 21, -1}, {57, 15, -1}, {73, 1, -1},  // wrong TLV lengths
      {15, 2, 0},   {16, 9, 0},   {36, 0, 0},   {12, 0, 0},   // version, TLV types, EtherType
      {100, 0xff, 0},                                          // reserved
  };
  for (const auto& c : cases) {
    auto f = built();
    f[c.offset] = c.value;
    EXPECT_EQ(lacp_parse_pdu(f, nullptr), c.want) << "offset " << c.offset;
  }
  auto f = built();
  EXPECT_EQ(lacp_parse_pdu(std::span<const uint8_t>(f.data(), kLacpduMinLen), nullptr), 0);
  EXPECT_EQ(lacp_parse_pdu(std::span<const uint8_t>(f.data(), kLacpduMinLen - 1), nullptr), -1);
  EXPECT_EQ(lacp_parse_pdu(std::span<const uint8_t>(), nullptr), -1);
}

// A marker information PDU as a peer sends it, of the given length.
std::vector<uint8_t> marker_pdu(size_t len = 124) {
  std::vector<uint8_t> m(len, 0);
  const uint8_t head[] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x02, 0x52, 0x54, 0x00, 0x00, 0x00, 0x09, 0x88, 0x09,
                          2,    1,    1,    16,   0x00, 0x07, 0x52, 0x54, 0x00, 0x00, 0x00, 0x09, 0xde, 0xad,
                          0xbe, 0xef};
  std::memcpy(m.data(), head, std::min(len, sizeof head));
  return m;
}

TEST(LacpPdu, MarkerResponseIsAWhole124BytePduOfTheRequestersFields) {
  auto m = marker_pdu(140);
  for (size_t i = 30; i < m.size(); ++i) m[i] = 0;
  m[15] = 7;                                       // a later version is answered
  std::array<uint8_t, kMarkerRespLen> out;
  out.fill(0xee);
  ASSERT_EQ(kMarkerRespLen, 124u);
  ASSERT_EQ(lacp_marker_response(m, kSrc, out), 0);
  std::array<uint8_t, kMarkerRespLen> want{};
  std::memcpy(want.data(), m.data(), 30);
  std::memcpy(want.data() + 6, kSrc, 6);
  want[15] = 1;
  want[16] = 2;
  EXPECT_EQ(out, want);

  // The minimum Ethernet frame a peer may cut it to is answered in full.
  auto shorty = marker_pdu(60);
  ASSERT_EQ(lacp_marker_response(shorty, kSrc, out), 0);
  want[15] = 1;
  EXPECT_EQ(out, want);
}

TEST(LacpPdu, MalformedMarkersAreNotAnswered) {
  struct Case {
    const char* what;
    size_t len;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"cut before the terminator", 33, 0, 0x01},
      {"unknown TLV type", 124, 16, 3},
      {"TLV type 0", 124, 16, 0},
      {"information length 15", 124, 17, 15},
      {"information length 0", 124, 17, 0},
      {"terminator type 1", 124, 32, 1},
      {"terminator length 2", 124, 33, 2},
      {"LACP subtype", 124, 14, 1},
  };
  for (const Case& c : cases) {
    auto m = marker_pdu(c.len);
    m[c.offset] = c.value;
    std::array<uint8_t, kMarkerRespLen> out;
    out.fill(0xee);
    EXPECT_EQ(lacp_marker_check(m), -1) << c.what;
    EXPECT_EQ(lacp_marker_response(m, kSrc, out), -1) << c.what;
    EXPECT_EQ(out[0], 0xee) << c.what;
  }
  auto resp = marker_pdu();
  resp[16] = 2;
  EXPECT_EQ(lacp_marker_check(resp), 2);
  EXPECT_EQ(lacp_marker_check(marker_pdu()), 1);
  std::array<uint8_t, kMarkerRespLen> out;
  EXPECT_EQ(lacp_marker_response(resp, kSrc, out), -1);  // a response is not answered
}

TEST(LacpPdu, OnlyAn8021QTagIsStripped) {
  auto f = built();
  std::vector<uint8_t> tagged(f.begin(), f.begin() + 12);
  const uint8_t tag[] = {0x81, 0x00, 0x20, 0x05};
  tagged.insert(tagged.end(), tag, tag + 4);
  tagged.insert(tagged.end(), f.begin() + 12, f.end());
  uint16_t vid = 99;
  auto s = lacp_strip_tag(tagged, &vid);
  EXPECT_EQ(vid, 5);
  ASSERT_EQ(s.size(), kLacpduLen);
  EXPECT_EQ(0, std::memcmp(s.data(), f.data(), kLacpduLen));

  auto u = f;
  auto same = lacp_strip_tag(u, &vid);
  EXPECT_EQ(vid, 0);
  EXPECT_EQ(same.size(), kLacpduLen);
  EXPECT_EQ(0, std::memcmp(same.data(), f.data(), kLacpduLen));
  uint8_t tiny[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x00};
  EXPECT_EQ(lacp_strip_tag(tiny, &vid).size(), 14u);
}

}  // namespace
