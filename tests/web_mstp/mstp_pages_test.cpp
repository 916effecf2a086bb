// The MSTP pages in process: the VLAN map printed in chunks, what the forms
// take and what they refuse (nothing changed, nothing saved), and the
// priorities as the pages show them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/board/nvram.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "tests/web_mstp/mstp_realm.h"

namespace {

std::string saved() {
  std::vector<char> buf(1 << 20);
  if (nvram_getall(buf.data(), static_cast<int>(buf.size())) != 0) return "?";
  std::string out;
  for (const char* p = buf.data(); *p != '\0'; p += std::strlen(p) + 1) out += std::string(p) + "\n";
  return out;
}

class MstpPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempDir dir{"switchd-web-mstp"};
    mstp_realm::switch_up(dir.path().c_str());
  }
  void SetUp() override {
    if (FE_Mstp_IsEnabled() != 0) FE_Mstp_Disable();
    ASSERT_EQ(FE_Mstp_Enable(), 0);
  }
  void TearDown() override {
    if (FE_Mstp_IsEnabled() != 0) FE_Mstp_Disable();
  }
  static std::string post(const char* url, const std::string& body) {
    const WebReply r = web_drive(mstp_realm::kRealm, mstp_realm::post(url, body));
    EXPECT_TRUE(r.replied);
    return r.body;
  }
  static std::string get(const char* url) { return web_drive(mstp_realm::kRealm, mstp_realm::get(url)).body; }
};

TEST_F(MstpPages, VlanMapIsPrintedInChunksOfSeventyCharacters) {
  // Every other VLAN of 100..160 (31 single VIDs), then 10-11 and 20.
  std::string list;
  for (int v = 100; v <= 160; v += 2) list += std::to_string(v) + ",";
  list += "10-11, 20";
  ASSERT_EQ(post("/mstpsetv_h.cgi", "instno=1&instid=7&vlist=" + list).rfind("ERROR", 0), std::string::npos);
  const std::string body = get("/mstisetv_h.cgi?msti=1");
  // Runs of mapped VIDs joined by ", "; a chunk that reaches 70 characters
  // ends with "<BR>"; no separator after the last run.
  std::string text;
  std::string piece = "10-11, 20, ";
  for (int v = 100; v <= 160; v += 2) {
    piece += std::to_string(v) + (v < 160 ? ", " : "");
    if (v < 160 && piece.size() >= 70) {
      text += piece + "<BR>";
      piece.clear();
    }
  }
  text += piece;
  EXPECT_NE(body.find(";1:7:" + text + ";4096;"), std::string::npos) << body;
  EXPECT_NE(body.find("|sel=1|id=7|add=0,1,2,|list=" + text), std::string::npos) << body;
  // The CIST keeps the rest.
  EXPECT_EQ(body.rfind("0:0:1-9, 12-19, 21-99, 101, 103, ", 0), 0u) << body;
  EXPECT_NE(body.find(", 159, 161-4094;"), std::string::npos) << body;
}

TEST_F(MstpPages, RefusedFormsChangeNothing) {
  ASSERT_EQ(post("/mstpsetv_h.cgi", "instno=1&instid=7&vlist=10").rfind("ERROR", 0), std::string::npos);
  const std::string before_nvram = saved();
  const std::string before = get("/mstp_vlan.htm") + get("/mstp_cfgen.htm") + get("/mstp_port.htm");
  const struct {
    const char* url;
    const char* body;
    const char* message;
  } cases[] = {
      {"/mstpsetv_h.cgi", "instno=2&instid=8&vlist=10", "Verifique"},          // already in MSTI 7
      {"/mstpsetv_h.cgi", "instno=2&instid=8&vlist=11,12", "n\xe3o existe"},   // 12 is no VLAN
      {"/mstpsetv_h.cgi", "instno=2&instid=8&vlist=11--20", "n\xe3o existe"},
      {"/mstpsetv_h.cgi", "instno=2&instid=8&vlist=-11", "n\xe3o existe"},
      {"/mstpsetv_h.cgi", "instno=2&instid=7&vlist=11", "fora da intervalo"},  // MSTI 7 is in slot 1
      {"/mstpsetv_h.cgi", "instno=1&instid=8&vlist=11", "fora da intervalo"},
      {"/mstpsetv_h.cgi", "instno=99999999999&instid=8&vlist=11", "fora da intervalo"},
      {"/mstpsetv_h.cgi", "instno=2&instid=8", "Verifique"},
      {"/mstpdelv_h.cgi", "instno=1&instid=7&vlist=10-11", "Verifique"},      // 11 is not in it
      {"/mstpsetbp.cgi", "minst=1&BPRIOR=4096x&SetBP=1", "Prioridade da Bridge"},
      {"/mstpsetbp.cgi", "minst=1&BPRIOR=65536&SetBP=1", "Prioridade da Bridge"},
      {"/mstpsetppc.cgi", "minst=1&port=1&PPRIOR=0016&PCOST=5&SetPPC=1", "Prioridade inv"},
      {"/mstpsetppc.cgi", "minst=1&port=1&PPRIOR=16&PCOST=4294967297&SetPPC=1", "Custo inv"},
      {"/mstpsetppc.cgi", "minst=1&port=257&PPRIOR=16&PCOST=5&SetPPC=1", "porta inv"},
      {"/mstpsetpp.cgi", "port=1&port2=282&AEP=1&AP2P=1&MIG=1", "porta inv"},  // 282 & 255 = 26
      {"/mstpsetpp.cgi", "port2=2&port=1&AEP=1&AP2P=1&MIG=1", "Verifique"},
      {"/mstpset.cgi", "mstpen=1&RNAME=a%01b&RLEVEL=1&mage=20&fdelay=15&mhop=20", "Verifique"},
      {"/mstpset.cgi", "mstpen=1&RNAME=a+b&RLEVEL=1&mage=20&fdelay=15&mhop=20", "Verifique"},
      {"/mstpset.cgi", "mstpen=1&RNAME=&RLEVEL=1&mage=20&fdelay=15&mhop=20", "Verifique"},
      {"/mstpset.cgi", "mstpen=1&RNAME=lab&RLEVEL=1&mage=20&fdelay=15&mhop=20&x=1", ""},
      {"/mstpirmv.cgi", "x=1", "Verifique"},
  };
  for (const auto& c : cases) {
    const std::string body = post(c.url, c.body);
    if (*c.message != '\0') {
      EXPECT_EQ(body.rfind("ERROR ", 0), 0u) << c.url << " " << c.body << ": " << body;
      EXPECT_NE(body.find(c.message), std::string::npos) << c.url << " " << c.body << ": " << body;
    }
    EXPECT_EQ(get("/mstp_vlan.htm") + get("/mstp_cfgen.htm") + get("/mstp_port.htm"), before) << c.url << " " << c.body;
    EXPECT_EQ(saved(), before_nvram) << c.url << " " << c.body;
  }
}

TEST_F(MstpPages, PrioritiesAsThePagesShowThem) {
  ASSERT_EQ(post("/mstpsetv_h.cgi", "instno=1&instid=7&vlist=10").rfind("ERROR", 0), std::string::npos);
  ASSERT_EQ(post("/mstpsetbp.cgi", "minst=1&BPRIOR=20480&SetBP=1").rfind("ERROR", 0), std::string::npos);
  ASSERT_EQ(post("/mstpsetppc.cgi", "minst=1&port=14&PPRIOR=48&PCOST=777&SetPPC=1").rfind("ERROR", 0),
            std::string::npos);
  ASSERT_EQ(post("/mstpsetppc.cgi", "minst=0&port=14&PPRIOR=64&PCOST=99&SetPPC=1").rfind("ERROR", 0),
            std::string::npos);
  // Slot 1's priority carries its MSTI id in the low bits: only the top four show.
  const std::string map = get("/mstp_vlan.htm");
  EXPECT_NE(map.find("1:7:10;20480;"), std::string::npos) << map;
  // Port 14 is the first of the second column (26 ports: 13 rows).
  const std::string one = get("/mstpshowppc_h.cgi?msti=1");
  const std::string first_row = one.substr(0, one.find(';'));
  EXPECT_EQ(first_row.substr(first_row.size() - 7), " 48 777") << one;
  const std::string cist = get("/mstpshowppc_h.cgi?msti=0");
  EXPECT_NE(cist.find(" 64 99;"), std::string::npos) << cist;
  const std::string form = get("/mstpsetppc_h.cgi?msti=1&portid=14");
  EXPECT_NE(form.find("ppc=14:48:777"), std::string::npos) << form;
  // Port 26 is the last offered "to" port after port 25.
  const std::string pps = get("/mstpsetpp_h.cgi?port=25");
  EXPECT_NE(pps.find("pps=25:"), std::string::npos) << pps;
  EXPECT_NE(pps.find(" to=G1G2"), std::string::npos) << pps;
}

TEST_F(MstpPages, SwitchingOffNeedsAPostAndShowsPlaceholders) {
  EXPECT_EQ(get("/mstpset.cgi").find("on=1"), 0u);
  EXPECT_EQ(FE_Mstp_IsEnabled(), 1);
  const std::string body = post("/mstpset.cgi", "");
  EXPECT_EQ(FE_Mstp_IsEnabled(), 0);
  EXPECT_EQ(body.substr(0, body.find(" digest")),
            "on=0 Disabled name=Region_One rev=0 age=20 fd=15 hops=7 n=0 bp=--- sel=0,0,0,0,0");
  EXPECT_NE(saved().find("mstp="), std::string::npos);
  const std::string refused = post("/mstpsetbp.cgi", "minst=0&BPRIOR=4096&SetBP=1");
  EXPECT_NE(refused.find("MSTP n\xe3o est\xe1 ativo!"), std::string::npos) << refused;
  EXPECT_EQ(get("/mstp_vlan.htm"), "0::;---;|sel=0|id=---|add=0,1,|list=");
}

}  // namespace
