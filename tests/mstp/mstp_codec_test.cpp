// MD5, HMAC-MD5 and the configuration digest against published vectors;
// classification, decoding and composition of MSTP BPDUs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stp/mstp_engine.h"
#include "stp/mstp_md5.h"
#include "tests/mstp/mstp_lab.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

std::string md5_of(const std::string& text, size_t chunk) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t off = 0; off < text.size(); off += chunk) {
    MD5Update(&ctx, p + off, static_cast<uint32_t>(std::min(chunk, text.size() - off)));
  }
  uint8_t d[16];
  MD5Final(d, &ctx);
  return hex(d, 16);
}

TEST(Md5, Rfc1321SuiteInWholeAndInPieces) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, want] : cases) {
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}}) {
      EXPECT_EQ(md5_of(text, chunk), want) << text << " in pieces of " << chunk;
    }
  }
}

std::vector<uint8_t> bytes(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }
std::vector<uint8_t> str(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Md5, HmacRfc2202Cases) {
  struct Case {
    std::vector<uint8_t> key, data;
    std::string want;
  };
  const std::vector<uint8_t> seq = [] {
    std::vector<uint8_t> v;
    for (uint8_t i = 1; i <= 25; ++i) v.push_back(i);
    return v;
  }();
  const Case cases[] = {
      {bytes(16, 0x0b), str("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {str("Jefe"), str("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
      {bytes(16, 0xaa), bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
      {seq, bytes(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79"},
      {bytes(16, 0x0c), str("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
      // Keys longer than a block are hashed first.
      {bytes(80, 0xaa), str("Test Using Larger Than Block-Size Key - Hash Key First"),
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {bytes(80, 0xaa), str("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (const auto& c : cases) {
    uint8_t d[16];
    MD5Hmac(c.data.data(), static_cast<int32_t>(c.data.size()), c.key.data(), static_cast<int32_t>(c.key.size()), d);
    EXPECT_EQ(hex(d, 16), c.want);
  }
  // A 64-byte key is used as it stands; a 65-byte one is hashed, and hashing
  // it by hand gives the same signature.
  const auto data = str("region");
  const auto key65 = bytes(65, 0x42);
  uint8_t hashed[16], d1[16], d2[16], d3[16];
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, key65.data(), 65);
  MD5Final(hashed, &ctx);
  MD5Hmac(data.data(), 6, key65.data(), 65, d1);
  MD5Hmac(data.data(), 6, hashed, 16, d2);
  EXPECT_EQ(hex(d1, 16), hex(d2, 16));
  MD5Hmac(data.data(), 6, key65.data(), 64, d3);
  EXPECT_NE(hex(d3, 16), hex(d1, 16));
}

// An engine of four ports with every VLAN in the CIST.
struct EngineFixture : ::testing::Test {
  std::unique_ptr<MstpEngine> engine = std::make_unique<MstpEngine>();
  void SetUp() override {
    mstp_engine_use(engine.get());
    MstpEngine& e = *engine;
    e.VG_MstpPortCount = 4;
    e.settings.ForceProtocolVersion = 3;
    for (uint32_t v = 1; v <= 4094; ++v) e.VG_MstpVlanMap[0][v / 8] |= static_cast<uint8_t>(1u << (v % 8));
    for (uint32_t s = 1; s < kMstpSlots; ++s) e.VG_MstpInstanceTable[s].mstiId = kMstpSlotFree;
    std::strcpy(e.configId.name, "Region_One");
    e.trees[0].BridgeIdentifier = {0x8000, {0x02, 0, 0, 0, 0, 0x10}};
    for (uint16_t p = 0; p < 4; ++p) {
      mstp_port_tree(p, 0).portId = static_cast<uint16_t>(0x8000 | (p + 1));
      for (uint16_t s = 1; s < kMstpSlots; ++s) mstp_port_tree(p, s).portId = static_cast<uint16_t>(0x1000 | (p + 1));
    }
  }
  void TearDown() override { mstp_engine_use(nullptr); }
  // Moves a VLAN from the CIST to a new or existing MSTI slot.
  void map(uint16_t slot, uint16_t msti, uint16_t vid) {
    MstpEngine& e = *engine;
    if (slot > e.VG_MstiCount) e.VG_MstiCount = static_cast<uint8_t>(slot);
    e.VG_MstpInstanceTable[slot].mstiId = msti;
    e.trees[slot].BridgeIdentifier = {static_cast<uint16_t>(0x8000 | msti), {0x02, 0, 0, 0, 0, 0x10}};
    e.VG_MstpVlanMap[0][vid / 8] &= static_cast<uint8_t>(~(1u << (vid % 8)));
    e.VG_MstpVlanMap[slot][vid / 8] |= static_cast<uint8_t>(1u << (vid % 8));
  }
};

TEST_F(EngineFixture, DigestOfTheAllCistTableAndOfOneMappedVlan) {
  uint8_t d[16];
  FE_SetConfigDigest(d);
  EXPECT_EQ(hex(d, 16), "ac36177f50283cd4b83821d8ab26de62");
  EXPECT_EQ(engine->VG_MstpConfigTable[2], 0);
  EXPECT_EQ(engine->VG_MstpConfigTable[3], 0);

  map(1, 1, 1);
  uint8_t d1[16];
  FE_SetConfigDigest(d1);
  EXPECT_EQ(engine->VG_MstpConfigTable[2], 0x00);
  EXPECT_EQ(engine->VG_MstpConfigTable[3], 0x01);
  EXPECT_NE(hex(d1, 16), hex(d, 16));
  // VIDs 0 and 4095 never carry an instance, whatever their bits say.
  engine->VG_MstpVlanMap[1][0] |= 1;
  engine->VG_MstpVlanMap[1][511] |= 0x80;
  uint8_t d2[16];
  FE_SetConfigDigest(d2);
  EXPECT_EQ(hex(d2, 16), hex(d1, 16));
}

// A BPDU of len bytes: protocol 0, the version, type and flags given.
std::vector<uint8_t> bpdu(size_t len, uint8_t version, uint8_t type, uint8_t flags) {
  std::vector<uint8_t> b(len, 0);
  if (len > 2) b[2] = version;
  if (len > 3) b[3] = type;
  if (len > 4) b[4] = flags;
  return b;
}

// An MST BPDU with n MSTI messages (designated role, hops 7).
std::vector<uint8_t> mst(uint32_t n) {
  auto b = bpdu(102 + 16 * n, 3, 2, 0x0C);
  b[36] = static_cast<uint8_t>((64 + 16 * n) >> 8);
  b[37] = static_cast<uint8_t>(64 + 16 * n);
  b[101] = 7;
  return b;
}

// A frame to the bridge group address around a BPDU of len bytes: 802.3
// length, the LLC header given, optionally a VLAN tag.
std::vector<uint8_t> frame(const std::vector<uint8_t>& bpdu, uint8_t dsap, uint8_t ssap, uint8_t control,
                           bool tagged = false) {
  std::vector<uint8_t> f;
  f.reserve(22 + bpdu.size());
  f.assign({0x01, 0x80, 0xC2, 0, 0, 0, 0x02, 0, 0, 0, 0, 0x99});
  if (tagged) f.insert(f.end(), {0x81, 0x00, 0x00, 0x0A});
  const size_t length = bpdu.size() + 3;
  f.push_back(static_cast<uint8_t>(length >> 8));
  f.push_back(static_cast<uint8_t>(length));
  f.insert(f.end(), {dsap, ssap, control});
  f.insert(f.end(), bpdu.begin(), bpdu.end());
  return f;
}

TEST(FrameToBpdu, OnlyTheSpanningTreeLlcHeaderCarriesABpdu) {
  const auto rst = bpdu(36, 2, 2, 0x0C);
  struct Case {
    const char* what;
    std::vector<uint8_t> f;
    int32_t want;  // BPDU length, -1 refused
    size_t offset;
  };
  auto padded = frame(bpdu(4, 0, 0x80, 0), 0x42, 0x42, 0x03);
  padded.resize(60, 0);
  auto long_claim = frame(rst, 0x42, 0x42, 0x03);
  long_claim[13] = 200;  // says more than the frame holds
  auto ethertype = frame(rst, 0x42, 0x42, 0x03);
  ethertype[12] = 0x88;
  ethertype[13] = 0xCC;
  auto other_dst = frame(rst, 0x42, 0x42, 0x03);
  other_dst[5] = 0x02;
  auto proto = frame(rst, 0x42, 0x42, 0x03);
  proto[18] = 1;
  auto version1 = frame(bpdu(36, 1, 2, 0x0C), 0x42, 0x42, 0x03);
  auto header_only = frame(rst, 0x42, 0x42, 0x03);
  header_only.resize(17);
  const std::vector<Case> cases = {
      {"RST", frame(rst, 0x42, 0x42, 0x03), 36, 17},
      {"tagged", frame(rst, 0x42, 0x42, 0x03, true), 36, 21},
      {"TCN in a padded frame", padded, 4, 17},
      {"length past the frame", long_claim, 36, 17},
      {"DSAP", frame(rst, 0xAA, 0x42, 0x03), -1, 0},
      {"SSAP", frame(rst, 0x42, 0x43, 0x03), -1, 0},
      {"control", frame(rst, 0x42, 0x42, 0x13), -1, 0},
      {"SNAP", frame(rst, 0xAA, 0xAA, 0x03), -1, 0},
      {"Ethernet II", ethertype, -1, 0},
      {"destination", other_dst, -1, 0},
      {"protocol identifier", proto, -1, 0},
      {"version 1", version1, -1, 0},
      {"header only", header_only, -1, 0},
  };
  for (const auto& c : cases) {
    auto exact = std::make_unique<uint8_t[]>(c.f.size());
    std::memcpy(exact.get(), c.f.data(), c.f.size());
    const uint8_t* b = nullptr;
    EXPECT_EQ(FL_MstpFrameToBpdu(exact.get(), static_cast<uint32_t>(c.f.size()), &b), c.want) << c.what;
    if (c.want >= 0) {
      EXPECT_EQ(b, exact.get() + c.offset) << c.what;
    }
  }
}

TEST_F(EngineFixture, ClassifiesByTypeVersionRoleAndLengths) {
  struct Case {
    const char* what;
    std::vector<uint8_t> b;
    uint32_t want;
  };
  std::vector<Case> cases = {
      {"TCN", bpdu(4, 0, 0x80, 0), kMstpBpduTcn},
      {"too short", bpdu(3, 0, 0x80, 0), kMstpBpduInvalid},
      {"config", bpdu(35, 0, 0, 0), kMstpBpduConfig},
      {"short config", bpdu(34, 0, 0, 0), kMstpBpduInvalid},
      {"RST", bpdu(36, 2, 2, 0x08), kMstpBpduRst},
      {"short RST", bpdu(35, 2, 2, 0x08), kMstpBpduInvalid},
      {"type 2 role 0 is a config", bpdu(35, 3, 2, 0x00), kMstpBpduConfig},
      {"type 2 role 0 any version", bpdu(35, 9, 2, 0x00), kMstpBpduConfig},
      {"v3 of 80 bytes", bpdu(80, 3, 2, 0x08), kMstpBpduRst},
      {"v3 of 34 bytes", bpdu(34, 3, 2, 0x08), kMstpBpduInvalid},
      {"v3 of 35 bytes has no version 1 length", bpdu(35, 3, 2, 0x08), kMstpBpduInvalid},
      {"v3 of 36 bytes", bpdu(36, 3, 2, 0x08), kMstpBpduRst},
      {"version 4 without MST part", bpdu(102, 4, 2, 0x08), kMstpBpduRst},
      {"version 4 of 36 bytes", bpdu(36, 4, 2, 0x08), kMstpBpduRst},
      {"version 255 of 60 bytes", bpdu(60, 255, 2, 0x08), kMstpBpduRst},
      {"type 2 of version 1", bpdu(36, 1, 2, 0x08), kMstpBpduInvalid},
      {"unknown type", bpdu(36, 2, 0x55, 0x08), kMstpBpduInvalid},
      {"MST none", mst(0), kMstpBpduMst},
      {"MST three", mst(3), kMstpBpduMst},
      {"MST fifteen", mst(15), kMstpBpduMst},
  };
  auto v4 = mst(2);
  v4[2] = 4;
  cases.push_back({"version 4 MST", v4, kMstpBpduMst});
  auto v1 = mst(1);
  v1[35] = 1;
  cases.push_back({"version 1 length not 0", v1, kMstpBpduRst});
  for (uint16_t v3 : {63, 65, 64 + 16 * 16}) {
    auto b = mst(16);
    b[36] = static_cast<uint8_t>(v3 >> 8);
    b[37] = static_cast<uint8_t>(v3);
    cases.push_back({"bad version 3 length", b, kMstpBpduRst});
  }
  auto shortm = mst(3);
  shortm.resize(102 + 16 * 2);  // says three messages, carries two
  cases.push_back({"shorter than its messages", shortm, kMstpBpduRst});
  auto protocol = bpdu(36, 2, 2, 0x08);
  protocol[1] = 1;
  cases.push_back({"protocol id", protocol, kMstpBpduInvalid});

  for (auto& c : cases) {
    MstpEvent ev{};
    ev.port = 1;
    // An exactly sized buffer, so a read past the end is caught.
    auto exact = std::make_unique<uint8_t[]>(c.b.size());
    std::memcpy(exact.get(), c.b.data(), c.b.size());
    EXPECT_EQ(FE_MstpValidateBPDU(exact.get(), static_cast<uint16_t>(c.b.size()), &ev), c.want) << c.what;
    EXPECT_EQ(mstp_port(1).rcvdMst, c.want == kMstpBpduMst ? 1u : 0u) << c.what;
  }
}

// A (MAC 1, the root) and B (MAC 2), one region, joined A.0-B.0. A falls
// silent with the link still up, and the last BPDU B hears from it has no
// CIST hops left: B drops it, and A's information ages then, not never.
TEST(MstpZeroHops, ZeroHopsDiscardsAndAgesTheTree) {
  using namespace mstp_lab;
  Lab lab;
  lab.add_bridge(4, 1, [] {});
  lab.add_bridge(4, 2, [] {});
  const int l = lab.connect(0, 0, 1, 0);
  lab.run(40);
  ASSERT_EQ(lab.tree(1, 0, 0).role, kMstpRoleRoot);
  ASSERT_EQ(lab.bridge_tree(1, 0).rootPriority.rootId.mac[5], 1);
  std::vector<uint8_t> last;
  for (const Frame& f : lab.bridges[0]->sent) {
    if (f.port == 0 && f.bpdu.size() >= 102) last = f.bpdu;
  }
  ASSERT_FALSE(last.empty());
  ASSERT_NE(last[101], 0);
  last[101] = 0;
  lab.links[static_cast<size_t>(l)].up = false;
  lab.bridges[1]->sent.clear();
  lab.use(1);
  EXPECT_EQ(FL_MstpRcvBpdu(0, last.data(), static_cast<uint16_t>(last.size())), kMstpErrRcvRejected);
  EXPECT_EQ(lab.tree(1, 0, 0).rcvdInfoWhile, 0);
  // At once: B is its own root, its port designated, and what it sends
  // names itself.
  EXPECT_EQ(lab.bridge_tree(1, 0).rootPriority.rootId.mac[5], 2);
  EXPECT_EQ(lab.bridge_tree(1, 0).rootPriority.regionalRootId.mac[5], 2);
  EXPECT_EQ(lab.tree(1, 0, 0).role, kMstpRoleDesignated);
  ASSERT_FALSE(lab.bridges[1]->sent.empty());
  const auto& said = lab.bridges[1]->sent.back().bpdu;
  ASSERT_GE(said.size(), 102u);
  EXPECT_EQ(said[5 + 7], 2) << "CIST root";
  EXPECT_EQ(said[101], lab.bridges[1]->engine->settings.MaxHops);
  // And it stays so with A silent.
  lab.run(30);
  EXPECT_EQ(lab.bridge_tree(1, 0).rootPriority.rootId.mac[5], 2);
}

TEST_F(EngineFixture, OwnBpduWithDesignatedRoleIsDiscarded) {
  MstpEvent ev{};
  ev.port = 0;
  auto b = mst(0);
  const uint8_t own[8] = {0x80, 0x00, 0x02, 0, 0, 0, 0, 0x10};
  std::memcpy(&b[93], own, 8);
  b[25] = 0x80;
  b[26] = 0x01;
  EXPECT_EQ(FE_MstpValidateBPDU(b.data(), static_cast<uint16_t>(b.size()), &ev), kMstpBpduInvalid);
  b[4] = 0x08;  // Root role
  EXPECT_EQ(FE_MstpValidateBPDU(b.data(), static_cast<uint16_t>(b.size()), &ev), kMstpBpduMst);
  auto r = bpdu(36, 2, 2, 0x0C);
  std::memcpy(&r[17], own, 8);
  r[25] = 0x80;
  r[26] = 0x01;
  EXPECT_EQ(FE_MstpValidateBPDU(r.data(), 36, &ev), kMstpBpduInvalid);
  ev.port = 1;  // another port of ours: a loop, but not our own BPDU
  EXPECT_EQ(FE_MstpValidateBPDU(r.data(), 36, &ev), kMstpBpduRst);
}

TEST_F(EngineFixture, ComposedMstBpduDecodesToWhatWasSent) {
  map(1, 30, 10);
  map(2, 5, 20);
  map(3, 17, 30);
  std::strcpy(engine->configId.name, "lab");
  engine->configId.revision = 7;
  FE_SetConfigDigest(engine->configId.digest);
  MstpPortTree& cist = mstp_port_tree(1, 0);
  cist.role = kMstpRoleDesignated;
  cist.learning = cist.forwarding = 1;
  cist.designatedPriority.rootId = {0x1000, {0, 1, 2, 3, 4, 5}};
  cist.designatedPriority.externalRootPathCost = 20000;
  cist.designatedPriority.regionalRootId = {0x7000, {0, 1, 2, 3, 4, 6}};
  cist.designatedPriority.internalRootPathCost = 4000;
  cist.designatedTimes = {6, 1, 20, 15, 2};
  cist.portPriority = MstpPriorityVector{};  // what the port received is not sent back
  for (uint16_t s = 1; s <= 3; ++s) {
    MstpPortTree& t = mstp_port_tree(1, s);
    t.role = s == 2 ? kMstpRoleAlternate : kMstpRoleRoot;
    t.designatedPriority.regionalRootId = {static_cast<uint16_t>(0x9000 | engine->VG_MstpInstanceTable[s].mstiId),
                                           {0, 9, 9, 9, 9, static_cast<uint8_t>(s)}};
    t.designatedPriority.internalRootPathCost = 100u * s;
    t.designatedTimes.remainingHops = static_cast<uint8_t>(10 + s);
    t.tcWhile = s == 3 ? 2 : 0;
  }
  MstpEvent ev{};
  ev.port = 1;
  uint8_t out[kMstpBpduMax];
  const uint32_t len = FL_MstpComposeMstp(&ev, out);
  ASSERT_EQ(len, 150u);
  EXPECT_EQ(FE_MstpGetShort(out + 36), 112);
  EXPECT_EQ(out[29], 0x14);  // Max Age 20 s
  EXPECT_EQ(out[30], 0x00);
  EXPECT_EQ(out[4], 0x3C);  // Designated, learning, forwarding
  // Our own BPDU, back on the port that sent it.
  ASSERT_EQ(FE_MstpValidateBPDU(out, static_cast<uint16_t>(len), &ev), kMstpBpduInvalid);

  ev.port = 2;
  ASSERT_EQ(FE_MstpValidateBPDU(out, static_cast<uint16_t>(len), &ev), kMstpBpduMst);
  MstpRcvdBpdu r;
  ASSERT_EQ(FE_MstpGetCopyRcvdBpdu(&r, out, kMstpBpduMst), 0u);
  EXPECT_EQ(r.rootId.priority, 0x1000);
  EXPECT_EQ(r.externalRootPathCost, 20000u);
  EXPECT_EQ(r.bridgeId.priority, 0x7000);
  EXPECT_EQ(r.portId, 0x8002);
  EXPECT_EQ(r.maxAge, 20);
  EXPECT_EQ(r.forwardDelay, 15);
  EXPECT_EQ(std::string(r.name, strnlen(r.name, 32)), "lab");
  EXPECT_EQ(r.revision, 7);
  EXPECT_EQ(0, std::memcmp(r.digest, engine->configId.digest, 16));
  EXPECT_EQ(r.internalRootPathCost, 4000u);
  EXPECT_EQ(r.cistBridgeId.priority, 0x8000);
  EXPECT_EQ(r.remainingHops, 6);
  // Messages in ascending MSTI id: 5 (slot 2), 17 (slot 3), 30 (slot 1).
  ASSERT_EQ(r.mstiCount, 3);
  const uint16_t want_msti[] = {5, 17, 30};
  const uint8_t want_hops[] = {12, 13, 11};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.msti[i].regionalRootId.priority & 0x0FFF, want_msti[i]);
    EXPECT_EQ(r.msti[i].remainingHops, want_hops[i]);
    EXPECT_EQ(r.msti[i].bridgePriority, 0x80);
    EXPECT_EQ(r.msti[i].portPriority, 0x10);
  }
  EXPECT_EQ(r.msti[0].flags & kMstpFlagRoleMask, 1 << 2);  // Alternate
  EXPECT_EQ(r.msti[1].flags, (2 << 2) | kMstpFlagTc);
}

TEST_F(EngineFixture, VersionChoiceAndTimeEncoding) {
  MstpEvent ev{};
  ev.port = 0;
  uint8_t out[kMstpBpduMax];
  engine->settings.ForceProtocolVersion = 2;
  EXPECT_EQ(FL_MstpComposeMstp(&ev, out), 36u);
  EXPECT_EQ(out[2], 2);
  engine->settings.ForceProtocolVersion = 3;
  mstp_port_tree(0, 0).master = 2 << 8;  // the peer spoke RST
  EXPECT_EQ(FL_MstpComposeMstp(&ev, out), 36u);
  mstp_port_tree(0, 0).master = 0;
  EXPECT_EQ(FL_MstpComposeMstp(&ev, out), 102u);
  EXPECT_EQ(out[2], 3);
  for (uint8_t force : {0, 1}) {
    engine->settings.ForceProtocolVersion = force;
    EXPECT_EQ(FL_MstpComposeMstp(&ev, out), 0u);
  }
  mstp_port(0).tcAck = 1;
  mstp_port_tree(0, 0).designatedTimes.forwardDelay = 15;
  EXPECT_EQ(FL_MstpComposeConfig(&ev, out), 35u);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], kMstpFlagTcAck);
  EXPECT_EQ(out[33], 15);
  EXPECT_EQ(out[34], 0);
  EXPECT_EQ(FL_MstpComposeTcn(&ev, out), 4u);
  EXPECT_EQ(out[3], 0x80);

  auto b = bpdu(35, 0, 0, 0);
  b[29] = 0x14;
  b[30] = 0x80;  // 20.5 s counts as 20
  MstpRcvdBpdu r;
  ASSERT_EQ(FE_MstpGetCopyRcvdBpdu(&r, b.data(), kMstpBpduConfig), 0u);
  EXPECT_EQ(r.maxAge, 20);
  EXPECT_EQ(FE_MstpGetCopyRcvdBpdu(nullptr, b.data(), 1), kMstpErrNull);
}

}  // namespace
