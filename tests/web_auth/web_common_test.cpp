// The shared page helpers: the error page and its switch-kit texts, the
// address and text helpers, the port-table tags and VLAN membership.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/port_bitmap.h"
#include "tests/support/web_driver.h"
#include "tests/web_engine/page_items.h"
#include "web/pages/web_common.h"

namespace {

int g_code = 0;
int g_null_texts = 0;
int g_mcast = 0;
int refuse(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (g_null_texts == 1) return web_error_page(call, req, nullptr, nullptr, nullptr, nullptr);
  if (g_null_texts == 2) return web_error_page(call, req, "T", "<i>n&o</i>", "\"go\"", "alert('x')");
  return g_mcast != 0 ? web_mcast_error_page(call, req, g_code) : web_vlan_error_page(call, req, g_code);
}

const SspItem kPage[] = {text_item("page", SSP_ITEM_LAST)};
const SspItem kError[] = {text_item("["),
                          var_item(sspvar_errormsg_tag_title),
                          text_item("|"),
                          var_item(sspvar_errormsg_tag_message),
                          text_item("|"),
                          var_item(sspvar_errormsg_tag_linktext),
                          text_item("|"),
                          var_item(sspvar_errormsg_tag_linkaction),
                          text_item("]", SSP_ITEM_LAST)};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"setvlan.cgi", refuse, kPage, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

WebReply refused_with(int code, int null_texts = 0, int mcast = 0) {
  g_code = code;
  g_null_texts = null_texts;
  g_mcast = mcast;
  return web_drive(kRealm, "GET /setvlan.cgi?vid=5 HTTP/1.0\r\n\r\n");
}

TEST(WebErrorPage, ShowsTheTextsWithoutCaching) {
  WebReply r = refused_with(-13);
  EXPECT_EQ(r.body, "[Erro ao Inserir VLAN|Identificador Inv\xe1lido para a VLAN!| Tentar Novamente |history.go(-1)]");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  EXPECT_EQ(refused_with(-25).body, "[Erro ao Inserir VLAN|Erro desconhecido| Tentar Novamente |history.go(-1)]");
  EXPECT_EQ(refused_with(3).body, "[Erro ao Inserir VLAN|Erro desconhecido| Tentar Novamente |history.go(-1)]");
  EXPECT_EQ(refused_with(-7, 0, 1).body,
            "[Multicast Est\xe1tico|Entrada n\xe3o encontrada| Tentar Novamente |history.go(-1)]");
  // Texts that were not given print nothing.
  EXPECT_EQ(refused_with(0, 1).body, "[|||]");
  // Every text is plain text: markup and quotes are escaped.
  EXPECT_EQ(refused_with(0, 2).body, "[T|&lt;i&gt;n&amp;o&lt;/i&gt;|&quot;go&quot;|alert(&#39;x&#39;)]");
}

TEST(WebHelpers, NetmaskIsOneRunFromTheTop) {
  struct Case {
    uint8_t m[4];
    int contiguous;
  } cases[] = {
      {{255, 255, 255, 0}, 1}, {{0, 0, 0, 0}, 1},     {{255, 255, 255, 255}, 1}, {{255, 255, 255, 252}, 1},
      {{128, 0, 0, 0}, 1},     {{255, 0, 255, 0}, 0}, {{0, 0, 0, 255}, 0},       {{255, 255, 254, 1}, 0},
      {{127, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web_netmask_is_contiguous(c.m), c.contiguous)
        << int(c.m[0]) << "." << int(c.m[1]) << "." << int(c.m[2]) << "." << int(c.m[3]);
  }
}

TEST(WebHelpers, AddressTextIsCutToItsBuffer) {
  const uint8_t a[4] = {192, 168, 100, 254};
  char out[16];
  EXPECT_EQ(web_ip_to_text(out, sizeof out, a), 15);
  EXPECT_STREQ(out, "192.168.100.254");
  char small[8];
  EXPECT_EQ(web_ip_to_text(small, sizeof small, a), 7);
  EXPECT_STREQ(small, "192.168");
}

TEST(WebHelpers, StrtokSkipsEmptyTokensAndKeepsEachCursor) {
  char text[] = ",,a,b;;c,";
  EXPECT_STREQ(web_strtok(text, ",;"), "a");
  EXPECT_STREQ(web_strtok(nullptr, ",;"), "b");
  EXPECT_STREQ(web_strtok(nullptr, ",;"), "c");
  EXPECT_EQ(web_strtok(nullptr, ",;"), nullptr);
  EXPECT_EQ(web_strtok(nullptr, ",;"), nullptr);

  // Two splits at once, each with its own cursor.
  char outer[] = "1 2";
  char inner[] = "x-y";
  char* oc = nullptr;
  char* ic = nullptr;
  EXPECT_STREQ(web_strtok_r(outer, " ", &oc), "1");
  EXPECT_STREQ(web_strtok_r(inner, "-", &ic), "x");
  EXPECT_STREQ(web_strtok_r(nullptr, " ", &oc), "2");
  EXPECT_STREQ(web_strtok_r(nullptr, "-", &ic), "y");
  EXPECT_EQ(web_strtok_r(nullptr, " ", &oc), nullptr);
  char empty[] = ",,,";
  EXPECT_EQ(web_strtok_r(empty, ",", &oc), nullptr);
}

class WebPortTags : public ::testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    fresh_vlans_8021q();
  }
  void TearDown() override { clk_manual_enable(false); }

  std::string label(uint16_t i, uint16_t layout, uint16_t format = 0) {
    SspTagParams p{{i, layout, format}};
    SspTagResult r;
    sspvar_port_tag_label(&p, &r, &req_);
    if (r.kind == SSP_TAG_INT) return std::to_string(r.num);
    return r.kind == SSP_TAG_STRING ? std::string(r.str) : std::string();
  }
  uint32_t rows(uint16_t layout) {
    SspTagParams p{{layout, 0, 0}};
    uint32_t i = 0;
    while (ssploop_port_tag_rows(&p, i, &req_) != 0 && i < 100) ++i;
    return i;
  }
  WebRequest req_;
};

TEST_F(WebPortTags, LayoutsGiveTheirRowsAndLabels) {
  struct Rows {
    uint16_t layout;
    uint32_t rows;
  } table[] = {{0, 26}, {20, 13}, {100, 13}, {22, 13}, {4, 12}, {29, 12}, {31, 12},
               {5, 12}, {6, 2},   {32, 1},   {34, 1},  {7, 0},  {21, 0}};
  for (const Rows& t : table) EXPECT_EQ(rows(t.layout), t.rows) << t.layout;

  for (uint16_t i = 0; i < 24; ++i) {
    char want[4];
    std::snprintf(want, sizeof want, "%02u", i + 1u);
    EXPECT_EQ(label(i, 0), want);
  }
  EXPECT_EQ(label(24, 0), "G1");
  EXPECT_EQ(label(25, 0), "G2");
  EXPECT_EQ(label(26, 0), "&nbsp;");  // one past the last port
  EXPECT_EQ(label(27, 0), "");
  EXPECT_EQ(label(0, 6), "G1");
  EXPECT_EQ(label(1, 6), "G2");
  EXPECT_EQ(label(0, 32), "G1");
  EXPECT_EQ(label(0, 34), "G2");
  EXPECT_EQ(label(0, 5), "13");
  EXPECT_EQ(label(0, 22), "14");
  EXPECT_EQ(label(11, 0, 25), "12");
  EXPECT_EQ(label(1, 6, 25), "26");
  EXPECT_EQ(label(0, 9), "00");  // unknown layout: port 0
  EXPECT_EQ(label(0, 9, 25), "0");
}

TEST_F(WebPortTags, VariantAndRowspanFollowThePortCount) {
  SspTagParams v21{{21, 0, 0}}, v23{{23, 0, 0}};
  EXPECT_EQ(ssploop_port_tag_variant(&v21, 0, &req_), 1);
  EXPECT_EQ(ssploop_port_tag_variant(&v21, 1, &req_), 0);
  EXPECT_EQ(ssploop_port_tag_variant(&v23, 0, &req_), 0);
  SspTagParams once{{0, 0, 0}};
  EXPECT_EQ(ssploop_port_tag_once(&once, 0, &req_), 1);
  EXPECT_EQ(ssploop_port_tag_once(&once, 1, &req_), 0);
  SspTagParams span{{2, 0, 0}};
  SspTagResult r;
  sspvar_port_tag_rowspan(&span, &r, &req_);
  EXPECT_EQ(r.kind, SSP_TAG_NONE);  // 26 ports: one row per port
}

TEST_F(WebPortTags, PortInTwoVlans) {
  ASSERT_EQ(wss_vlanmgr_create(20), 0);
  Bmp member{3, 4};
  Bmp untagged;
  ASSERT_EQ(wss_vlanmgr_set(20, &member.b, &untagged.b), 0);
  ASSERT_EQ(wss_vlanmgr_create(30), 0);
  EXPECT_EQ(web_port_in_two_vlans(3), 1);
  EXPECT_EQ(web_port_in_two_vlans(4), 1);
  EXPECT_EQ(web_port_in_two_vlans(5), 0);
  EXPECT_EQ(web_port_in_two_vlans(26), 0);
}

}  // namespace
