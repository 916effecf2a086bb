// The SSDP request reader and messages, and the UPnP service's settings,
// item record and start-without-address behaviour (no network needed: the
// management interface has no address here).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config/config_item.h"
#include "core/upnp/ssdp.h"
#include "core/upnp/upnp.h"

namespace {

std::string msearch(const std::string& headers) { return "M-SEARCH * HTTP/1.1\r\n" + headers + "\r\n"; }

TEST(Ssdp, SearchRequestsAreReadOrRefused) {
  const std::string man = "MAN: \"ssdp:discover\"\r\n";
  struct Case {
    std::string text;
    int result;
    std::string target;
  } cases[] = {
      {msearch("HOST: 239.255.255.250:1900\r\n" + man + "MX: 2\r\nST: ssdp:all\r\n"), 0, "ssdp:all"},
      {"M-SEARCH * HTTP/1.1\nman:\"ssdp:discover\"\nst:  upnp:rootdevice \n\n", 0, "upnp:rootdevice"},
      {msearch(man + "ST: " + std::string(kSsdpTargetMax, 'x') + "\r\n"), 0, std::string(kSsdpTargetMax, 'x')},
      {msearch(man + "ST: ssdp:all\r\nX-Other: whatever\r\n"), 0, "ssdp:all"},
      {msearch(man + "ST: " + std::string(kSsdpTargetMax + 1, 'x') + "\r\n"), -1, ""},
      {msearch("ST: ssdp:all\r\n"), -1, ""},                                  // no MAN
      {msearch("MAN: ssdp:discover\r\nST: ssdp:all\r\n"), -1, ""},           // MAN unquoted
      {msearch(man), -1, ""},                                                  // no ST
      {msearch(man + "ST:\r\n"), -1, ""},                                      // empty ST
      {msearch(man + "ST: a\r\nST: b\r\n"), -1, ""},                          // two targets
      {msearch(man + "ST: a b\r\n"), -1, ""},                                  // space inside
      {msearch(man + "MX: 1x\r\nST: a\r\n"), -1, ""},                          // bad MX
      {msearch(man + "MX: 99999999999\r\nST: a\r\n"), -1, ""},                 // MX overflow
      {msearch(man + "no colon here\r\nST: a\r\n"), -1, ""},
      {"NOTIFY * HTTP/1.1\r\n" + man + "ST: a\r\n\r\n", -1, ""},
      {"M-SEARCH * HTTP/1.0\r\n" + man + "ST: a\r\n\r\n", -1, ""},
      {"", -1, ""},
      {std::string("M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nST: a\0b\r\n\r\n", 52), -1, ""},
  };
  for (const auto& c : cases) {
    SsdpSearch s;
    s.target = "unchanged";
    EXPECT_EQ(ssdp_parse_search(c.text, &s), c.result) << c.text;
    EXPECT_EQ(s.target, c.result == 0 ? c.target : "unchanged") << c.text;
  }
}

TEST(Ssdp, TargetsPickTheirEntriesAndMessagesCarryThem) {
  EXPECT_EQ(ssdp_matches("ssdp:all").size(), 4u);
  EXPECT_TRUE(ssdp_matches("urn:example:device:other:1").empty());
  for (const auto& e : ssdp_entries()) {
    const auto m = ssdp_matches(e.type);
    ASSERT_EQ(m.size(), 1u) << e.type;
    EXPECT_EQ(m[0].usn, e.usn);
    EXPECT_EQ(e.usn.rfind(std::string(kSsdpUdn), 0), 0u) << e.usn;
  }
  const SsdpEntry root = ssdp_matches("upnp:rootdevice")[0];
  const std::string url = "http://10.0.0.26:80/l2devicedesc.xml";
  const std::string alive = ssdp_alive(root, url, 1800);
  EXPECT_EQ(alive.rfind("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n", 0), 0u);
  EXPECT_NE(alive.find("\r\nLOCATION: " + url + "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"), std::string::npos);
  EXPECT_NE(alive.find("\r\nUSN: " + root.usn + "\r\n\r\n"), std::string::npos);
  const std::string bye = ssdp_byebye(root);
  EXPECT_NE(bye.find("NTS: ssdp:byebye\r\nUSN: " + root.usn + "\r\n\r\n"), std::string::npos);
  EXPECT_EQ(bye.find("LOCATION"), std::string::npos);
  const std::string answer = ssdp_answer(root, url, 1800);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(answer.find("\r\nST: upnp:rootdevice\r\nUSN: " + root.usn + "\r\n\r\n"), std::string::npos);
}

TEST(UpnpSettings, RangesAreKeptAndRefusalsChangeNothing) {
  struct Case {
    int (*set)(uint32_t);
    int (*get)(uint32_t*);
    uint32_t value;
    int result;
  } cases[] = {
      {FE_UPNP_SetAdvtExpTime, FE_UPNP_GetAdvtExpTime, 1800, 0},  {FE_UPNP_SetAdvtExpTime, FE_UPNP_GetAdvtExpTime, 1799, -4},
      {FE_UPNP_SetAdvtExpTime, FE_UPNP_GetAdvtExpTime, 86400, 0}, {FE_UPNP_SetTTL, FE_UPNP_GetTTL, 1, 0},
      {FE_UPNP_SetTTL, FE_UPNP_GetTTL, 0, -4},                    {FE_UPNP_SetTTL, FE_UPNP_GetTTL, 255, 0},
      {FE_UPNP_SetTTL, FE_UPNP_GetTTL, 256, -4},                  {FE_UPNP_SetNumPkts, FE_UPNP_GetNumPkts, 3, 0},
      {FE_UPNP_SetNumPkts, FE_UPNP_GetNumPkts, 0, -4},            {FE_UPNP_SetNumPkts, FE_UPNP_GetNumPkts, 4, -4},
      {FE_UPNP_SetNumPkts, FE_UPNP_GetNumPkts, 1, 0},
  };
  for (const auto& c : cases) {
    uint32_t before = 0;
    ASSERT_EQ(c.get(&before), 0);
    EXPECT_EQ(c.set(c.value), c.result) << c.value;
    uint32_t after = 0;
    ASSERT_EQ(c.get(&after), 0);
    EXPECT_EQ(after, c.result == 0 ? c.value : before) << c.value;
  }
  EXPECT_EQ(FE_UPNP_GetTTL(nullptr), -4);
}

std::vector<uint8_t> g_io;
size_t g_pos = 0;

int32_t load_bytes(uint8_t* b, uint32_t n) {
  if (g_pos + n > g_io.size()) return -1;
  std::memcpy(b, g_io.data() + g_pos, n);
  g_pos += n;
  return static_cast<int32_t>(n);
}

int32_t save_bytes(const uint8_t* b, uint32_t n) {
  g_io.insert(g_io.end(), b, b + n);
  return static_cast<int32_t>(n);
}

const ConfigAccessors kIo{nullptr, nullptr, load_bytes, save_bytes, nullptr, nullptr, nullptr, nullptr};

TEST(UpnpItem, RecordLayoutLoadAndPendingStart) {
  EXPECT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_VERSION, &kIo), static_cast<int32_t>(0x88740001u));
  // On without an address on the management interface: waits for one, and
  // the saved item says on.
  g_io = {1, 0, 0, 0, 0x10, 0x0e, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 0xaa, 0xbb};
  g_pos = 0;
  ASSERT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_LOAD, &kIo), 18);
  uint32_t v = 0;
  FE_UPNP_GetState(&v);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(FE_UPNP_InProgress(), 0u);
  g_io.clear();
  ASSERT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_SAVE, &kIo), 18);
  EXPECT_EQ(g_io, (std::vector<uint8_t>{1, 0, 0, 0, 0x10, 0x0e, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 0, 0}));
  // Off drops the waiting start; stopping what never ran is fine.
  EXPECT_EQ(FE_UPNP_SetState(0), 0);
  FE_UPNP_GetState(&v);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(FE_UPNP_Stop(0), 1u);
  // A record with a value out of range is refused.
  for (size_t at : {4u, 8u, 12u}) {
    g_io = {0, 0, 0, 0, 0x08, 0x07, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    g_io[at] = 0;
    g_io[at + 1] = 0;
    g_pos = 0;
    EXPECT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_LOAD, &kIo), -1) << at;
  }
  g_io = {0, 0, 0};
  g_pos = 0;
  EXPECT_EQ(FE_UPNP_Serializer(SERIALIZE_OP_LOAD, &kIo), -1);
}

}  // namespace
