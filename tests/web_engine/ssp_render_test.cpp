// Rendering a page: text, loops up to three levels deep, level parameters,
// tag values of every kind and the pending rest of a value that does not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/web_driver.h"
#include "tests/web_engine/page_items.h"

namespace {

WebReply render(const SspItem* items, uint32_t piece = 1400, bool piece_view = false) {
  static SspUrl urls[2];
  static SspRealm realms[2];
  urls[0] = SspUrl{"p.htm", nullptr, items, 0};
  urls[1] = SspUrl{nullptr, nullptr, nullptr, 0};
  realms[0] = SspRealm{"/", urls, nullptr, 0};
  realms[1] = SspRealm{nullptr, nullptr, nullptr, 0};
  WebDriveOptions opt;
  opt.reply_piece = piece;
  opt.piece_view = piece_view;
  return web_drive(realms, "GET /p.htm HTTP/1.0\r\n\r\n", opt);
}

// Loop tags: passes[level] passes at each level.
int g_passes[3];
int loop_level0(const SspTagParams*, uint32_t index, WebRequest*) { return index < uint32_t(g_passes[0]); }
int loop_level1(const SspTagParams*, uint32_t index, WebRequest*) { return index < uint32_t(g_passes[1]); }
int loop_level2(const SspTagParams*, uint32_t index, WebRequest*) { return index < uint32_t(g_passes[2]); }
int loop_forever(const SspTagParams*, uint32_t, WebRequest*) { return 1; }

// Prints its three parameters as "p0.p1.p2 ".
void var_params(const SspTagParams* p, SspTagResult* r, WebRequest* req) {
  ssp_tag_printf(req, r, "%u.%u.%u ", p->p[0], p->p[1], p->p[2]);
}

TEST(SspRender, LoopWithNoPassRendersNoBodyAndGoesOn) {
  g_passes[0] = 0;
  static const SspItem page[] = {text_item("a"), loop_item(loop_level0, 2), text_item("body"), end_item(2),
                                 text_item("b", SSP_ITEM_LAST)};
  const WebReply r = render(page);
  EXPECT_EQ(r.body, "ab");
  EXPECT_EQ(r.content_length, 0);
}

TEST(SspRender, LoopAsLastItemEndsThePage) {
  g_passes[0] = 2;
  static const SspItem page[] = {text_item("<"), loop_item(loop_level0, 2), var_item(var_params, 0, 0, 0, SSP_ITEM_P0_LEVEL),
                                 end_item(2, SSP_ITEM_LAST)};
  EXPECT_EQ(render(page).body, "<0.0.0 1.0.0 ");
}

TEST(SspRender, ThreeNestedLoopsGiveEveryLevelItsIndex) {
  g_passes[0] = 2;
  g_passes[1] = 2;
  g_passes[2] = 2;
  constexpr uint8_t all = SSP_ITEM_P0_LEVEL | SSP_ITEM_P1_LEVEL | SSP_ITEM_P2_LEVEL;
  static const SspItem page[] = {
      loop_item(loop_level0, 8),
      loop_item(loop_level1, 6),
      text_item("["),
      loop_item(loop_level2, 2),
      var_item(var_params, 0, 1, 2, all),
      end_item(2),
      text_item("]"),
      end_item(6),
      end_item(8),
      text_item("end", SSP_ITEM_LAST),
  };
  EXPECT_EQ(render(page).body,
            "[0.0.0 0.0.1 ][0.1.0 0.1.1 ][1.0.0 1.0.1 ][1.1.0 1.1.1 ]end");
}

TEST(SspRender, FourthLoopLevelEndsThePageThere) {
  g_passes[0] = g_passes[1] = g_passes[2] = 1;
  static const SspItem page[] = {
      loop_item(loop_level0, 9), loop_item(loop_level1, 7), loop_item(loop_level2, 5),
      text_item("in3"),          loop_item(loop_level0, 2), text_item("in4"),
      end_item(2),               end_item(5),               end_item(7),
      end_item(9),               text_item("after", SSP_ITEM_LAST),
  };
  EXPECT_EQ(render(page).body, "in3");
}

TEST(SspRender, LevelParameterGetsTheOuterIndex) {
  g_passes[0] = 3;
  g_passes[1] = 1;
  // Parameter 1 flagged as a level: 0 names the outer loop.
  static const SspItem page[] = {loop_item(loop_level0, 4), loop_item(loop_level1, 2),
                                 var_item(var_params, 7, 0, 9, SSP_ITEM_P1_LEVEL), end_item(2), end_item(4),
                                 text_item(".", SSP_ITEM_LAST)};
  EXPECT_EQ(render(page).body, "7.0.9 7.1.9 7.2.9 .");
}

TEST(SspRender, LevelParameterOfALevelNotOpenEndsThePage) {
  g_passes[0] = 1;
  static const SspItem page[] = {text_item("a"), loop_item(loop_level0, 2),
                                 var_item(var_params, 1, 0, 0, SSP_ITEM_P0_LEVEL), end_item(2),
                                 text_item("b", SSP_ITEM_LAST)};
  EXPECT_EQ(render(page).body, "a");
}

TEST(SspRender, LoopThatNeverEndsStopsAtTheIndexLimit) {
  static const SspItem page[] = {text_item("a"), loop_item(loop_forever, 1), end_item(1),
                                 text_item("b", SSP_ITEM_LAST)};
  EXPECT_EQ(render(page).body, "a");
}

std::string g_value;
void var_bytes(const SspTagParams*, SspTagResult* r, WebRequest*) {
  r->kind = SSP_TAG_BYTES;
  r->str = g_value.data();
  r->length = static_cast<uint32_t>(g_value.size());
}
void var_string(const SspTagParams*, SspTagResult* r, WebRequest*) { ssp_tag_string(r, g_value.c_str()); }
void var_int(const SspTagParams* p, SspTagResult* r, WebRequest*) { ssp_tag_int(r, -int32_t(p->p[0])); }
void var_none(const SspTagParams*, SspTagResult*, WebRequest*) {}

TEST(SspRender, TagKinds) {
  g_value = "xyz";
  static const SspItem page[] = {var_item(var_int, 42), text_item("|"), var_item(var_string), text_item("|"),
                                 var_item(var_none), var_item(var_int, 0), text_item("|", SSP_ITEM_LAST)};
  EXPECT_EQ(render(page).body, "-42|xyz|0|");
}

TEST(SspRender, BytesPrintAtMost1024) {
  g_value.assign(3000, 'b');
  g_value[0] = '\0';  // bytes, not a string
  static const SspItem page[] = {text_item("<"), var_item(var_bytes), text_item(">", SSP_ITEM_LAST)};
  const WebReply r = render(page);
  std::string want = "<";
  want += g_value.substr(0, 1024);
  want += '>';
  EXPECT_EQ(r.body, want);
}

TEST(SspRender, LongValueGoesOnInTheNextPieces) {
  g_value.clear();
  for (int i = 0; i < 3000; ++i) g_value += char('a' + i % 26);
  static const SspItem page[] = {text_item("head"), var_item(var_string), text_item("tail", SSP_ITEM_LAST)};
  const WebReply r = render(page);
  EXPECT_EQ(r.body, "head" + g_value + "tail");
  ASSERT_EQ(r.body_pieces.size(), 3u);
  EXPECT_EQ(r.body_pieces[0], 1400u);
  EXPECT_EQ(r.body_pieces[1], 1400u);
  // The same through small pieces.
  EXPECT_EQ(render(page, 7).body, "head" + g_value + "tail");
}

TEST(SspRender, RestLongerThanTheTextAreaEndsThePage) {
  g_value.assign(1396 + 4097, 'v');
  static const SspItem page[] = {text_item("head"), var_item(var_string), text_item("tail", SSP_ITEM_LAST)};
  EXPECT_EQ(render(page).body, "head" + g_value.substr(0, 1396));
  // A rest of exactly the area's size still goes out whole.
  g_value.assign(1396 + 4096, 'w');
  EXPECT_EQ(render(page).body, "head" + g_value + "tail");
}

// A tag may print into the request's own text area; what does not fit the
// room moves to the area's start and goes on in the next fill.
void var_in_text(const SspTagParams*, SspTagResult* r, WebRequest* req) {
  std::memcpy(req->text + 100, g_value.data(), g_value.size() + 1);
  ssp_tag_string(r, req->text + 100);
}

TEST(SspRender, ValueInTheTextAreaGoesOnInTheNextPieces) {
  g_value.clear();
  for (int i = 0; i < 2000; ++i) g_value += char('A' + i % 26);
  static const SspItem page[] = {text_item("head"), var_item(var_in_text), text_item("tail", SSP_ITEM_LAST)};
  for (const uint32_t piece : {1400u, 7u, 4u, 1u}) EXPECT_EQ(render(page, piece).body, "head" + g_value + "tail") << piece;
}

// The piece view gives the bytes of the fill, a piece of at most what was
// asked (and 1400 bytes) at a time, then null.
TEST(SspRender, PiecesAreTheFillsBytes) {
  g_value.assign(2500, 'q');
  static const SspItem page[] = {text_item("head"), var_item(var_string), text_item("tail", SSP_ITEM_LAST)};
  for (const uint32_t ask : {5000u, 1400u, 9u}) {
    const WebReply r = render(page, ask, true);
    EXPECT_EQ(r.body, "head" + g_value + "tail") << ask;
    for (const size_t n : r.body_pieces) EXPECT_LE(n, std::min<size_t>(ask, kSspPieceSize)) << ask;
  }
}

TEST(SspRender, LongTextItemIsSentInPieces) {
  static const std::string big(5000, 't');
  static const SspItem page[] = {SspItem{SSP_ITEM_TEXT | SSP_ITEM_LAST, 0, 5000, 0, 0, {.text = big.c_str()}}};
  const WebReply r = render(page);
  EXPECT_EQ(r.body, big);
  EXPECT_EQ(r.content_length, 5000);
  EXPECT_EQ(r.body_pieces.size(), 4u);
}

TEST(SspTagHelpers, EscapedPrintsOutsideTextSafely) {
  WebRequest req;
  SspTagResult r;
  ssp_tag_escaped(&req, &r, "<a href='x'>&\"ok\xE9");
  EXPECT_EQ(r.kind, SSP_TAG_STRING);
  EXPECT_STREQ(r.str, "&lt;a href=&#39;x&#39;&gt;&amp;&quot;ok\xE9");
  // Cut before an entity that does not fit whole.
  ssp_tag_escaped(&req, &r, std::string(400, '&').c_str());
  std::string amps;
  for (int i = 0; i < 204; ++i) amps += "&amp;";
  EXPECT_EQ(std::string(r.str), amps);
  ssp_tag_escaped(&req, &r, nullptr);
  EXPECT_STREQ(r.str, "");
  // The text may be the tag buffer itself.
  ssp_tag_printf(&req, &r, "a<b");
  ssp_tag_escaped(&req, &r, req.tag_buffer);
  EXPECT_STREQ(r.str, "a&lt;b");
}

TEST(SspTagHelpers, PrintfIsCutAtTheBuffer) {
  WebRequest req;
  SspTagResult r;
  ssp_tag_printf(&req, &r, "%s", std::string(2000, 'p').c_str());
  EXPECT_EQ(std::string(r.str), std::string(kSspTagBufferSize - 1, 'p'));
  ssp_tag_printf(&req, &r, "%s-%d", req.tag_buffer + 1020, 5);
  EXPECT_STREQ(r.str, "ppp-5");
}

}  // namespace
