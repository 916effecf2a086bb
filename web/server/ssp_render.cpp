// The page renderer: walks the request's page items into the reply pieces,
// calling the loop and variable tags, and the helpers with which tags print.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log/printable.h"
#include "web/server/ssp.h"

namespace {

// The most a tag may print in one go as bytes.
constexpr uint32_t kMaxTagBytes = 1024;

void end_page(WebRequest* req) { req->engine |= SSP_ENGINE_PAGE_END; }

// Past the current item: the page ends after its last item.
void next_item(WebRequest* req) {
  req->text_offset = 0;
  if ((req->items[req->item].flags & SSP_ITEM_LAST) != 0) {
    end_page(req);
  } else {
    ++req->item;
  }
}

// The item's parameters with each loop-level parameter replaced by the index
// of that level; false when it names a level that is not open.
bool fill_params(const WebRequest* req, const SspItem& it, SspTagParams* params) {
  constexpr uint8_t kAnyLevel = SSP_ITEM_P0_LEVEL | SSP_ITEM_P1_LEVEL | SSP_ITEM_P2_LEVEL;
  if ((it.flags & kAnyLevel) == 0) {
    params->p[0] = it.param0;
    params->p[1] = it.param1;
    params->p[2] = it.param2;
    return true;
  }
  const uint16_t raw[3] = {it.param0, it.param1, it.param2};
  const uint8_t level_bit[3] = {SSP_ITEM_P0_LEVEL, SSP_ITEM_P1_LEVEL, SSP_ITEM_P2_LEVEL};
  for (int i = 0; i < 3; ++i) {
    params->p[i] = raw[i];
    if ((it.flags & level_bit[i]) == 0) continue;
    if (raw[i] >= req->loop_depth) return false;
    params->p[i] = req->loop_index[raw[i]];
  }
  return true;
}

void loop_head(WebRequest* req, const SspItem& it) {
  if ((req->engine & SSP_ENGINE_LOOP_AGAIN) == 0) {
    if (req->loop_depth >= kSspMaxLoopDepth) return end_page(req);
    req->loop_index[req->loop_depth++] = 0;
  }
  req->engine &= ~SSP_ENGINE_LOOP_AGAIN;
  // A head needs its end item after it.
  if (it.jump == 0 || (it.flags & SSP_ITEM_LAST) != 0) return end_page(req);
  SspTagParams params;
  if (!fill_params(req, it, &params)) return end_page(req);
  const uint32_t index = req->loop_index[req->loop_depth - 1];
  if (it.target.loop(&params, index, req) != 0) {
    ++req->item;
    return;
  }
  --req->loop_depth;
  req->item += it.jump;
  next_item(req);
}

void loop_end(WebRequest* req, const SspItem& it) {
  if (req->loop_depth == 0 || it.jump == 0 || it.jump > req->item) return end_page(req);
  uint16_t& index = req->loop_index[req->loop_depth - 1];
  // The index is 16 bits: a loop that never ends stops the page there.
  if (index == UINT16_MAX) return end_page(req);
  ++index;
  req->item -= it.jump;
  req->engine |= SSP_ENGINE_LOOP_AGAIN;
}

// Copies what fits of n bytes at s into out[*at, room) and keeps the rest
// as pending output (s may lie in the pending area itself).
void put_value(WebRequest* req, const char* s, uint32_t n, char* out, uint32_t* at, uint32_t room) {
  if (s >= req->text && s < req->text + kSspTextSize) {
    const auto avail = static_cast<uint32_t>(req->text + kSspTextSize - s);
    if (n > avail) n = avail;
  }
  const uint32_t k = std::min(n, room - *at);
  std::memcpy(out + *at, s, k);
  *at += k;
  const uint32_t rest = n - k;
  if (rest == 0) return;
  if (rest > kSspTextSize) return end_page(req);
  std::memmove(req->text, s + k, rest);
  req->text_offset = 0;
  req->text_length = rest;
}

// One variable tag: what fits of its value goes to out, the rest to the
// pending output.
void var_tag(WebRequest* req, const SspItem& it, char* out, uint32_t* at, uint32_t room) {
  SspTagParams params;
  if (!fill_params(req, it, &params)) return end_page(req);
  next_item(req);
  if (it.target.var == nullptr) return;
  SspTagResult result;
  it.target.var(&params, &result, req);
  switch (result.kind) {
    case SSP_TAG_INT: {
      // "%d", without the cost of a format.
      char digits[16];
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<int>(result.num));
      if (ec == std::errc()) put_value(req, digits, static_cast<uint32_t>(end - digits), out, at, room);
      return;
    }
    case SSP_TAG_STRING:
      if (result.str == nullptr) return;
      return put_value(req, result.str, static_cast<uint32_t>(std::strlen(result.str)), out, at, room);
    case SSP_TAG_BYTES:
      if (result.str == nullptr) return;
      return put_value(req, result.str, std::min(result.length, kMaxTagBytes), out, at, room);
    default:
      return;
  }
}

}  // namespace

uint32_t ssp_reply_fill(WebRequest* req, char* out, uint32_t room) {
  if (req == nullptr || out == nullptr) return 0;
  uint32_t at = 0;
  // Pending output (a value's rest, a refusal's text) is only ever the first
  // thing of a fill: a value leaves a rest only when it fills the room.
  if (req->text_length > 0) {
    const uint32_t n = std::min(room, req->text_length - req->text_offset);
    std::memcpy(out, req->text + req->text_offset, n);
    at = n;
    req->text_offset += n;
    if (req->text_offset < req->text_length) return at;
    req->text_offset = req->text_length = 0;
  }
  const SspItem* const items = req->items;
  if (items == nullptr) return at;
  while (at < room && (req->engine & SSP_ENGINE_PAGE_END) == 0) {
    const SspItem& it = items[req->item];
    switch (it.flags & SSP_ITEM_KIND) {
      case SSP_ITEM_TEXT: {
        const uint32_t offset = req->text_offset;
        if (offset < it.param0 && it.target.text != nullptr) {
          const uint32_t n = std::min<uint32_t>(room - at, it.param0 - offset);
          std::memcpy(out + at, it.target.text + offset, n);
          at += n;
          if (offset + n < it.param0) {
            req->text_offset = offset + n;
            break;
          }
        }
        next_item(req);
        break;
      }
      case SSP_ITEM_VAR:
        var_tag(req, it, out, &at, room);
        break;
      case SSP_ITEM_LOOP:
        if (it.target.loop != nullptr) {
          loop_head(req, it);
        } else {
          loop_end(req, it);
        }
        break;
      default:
        next_item(req);
        break;
    }
  }
  return at;
}

const char* ssp_reply_body(WebRequest* req, uint32_t* length) {
  if (req == nullptr || length == nullptr) return nullptr;
  const uint32_t room = std::min<uint32_t>(*length, kSspPieceSize);
  *length = 0;
  if (room == 0) return req->piece;
  const uint32_t n = ssp_reply_fill(req, req->piece, room);
  if (n == 0) return nullptr;
  *length = n;
  return req->piece;
}

// ---- tag helpers -------------------------------------------------------------

void ssp_tag_string(SspTagResult* result, const char* text) {
  if (result == nullptr) return;
  result->kind = SSP_TAG_STRING;
  result->str = text;
}

void ssp_tag_int(SspTagResult* result, int32_t value) {
  if (result == nullptr) return;
  result->kind = SSP_TAG_INT;
  result->num = value;
}

void ssp_tag_printf(WebRequest* req, SspTagResult* result, const char* format, ...) {
  if (req == nullptr || result == nullptr || format == nullptr) return;
  // Through a copy: an argument may be the tag buffer itself.
  std::array<char, kSspTagBufferSize> out;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(out.data(), out.size(), format, ap);
  va_end(ap);
  if (n < 0) out[0] = '\0';
  // The text and its NUL, not the whole buffer.
  const size_t used = n < 0 ? 0 : std::min(static_cast<size_t>(n), out.size() - 1);
  std::memcpy(req->tag_buffer, out.data(), used + 1);
  ssp_tag_string(result, req->tag_buffer);
}

void ssp_tag_escaped(WebRequest* req, SspTagResult* result, const char* text) {
  if (req == nullptr || result == nullptr) return;
  std::array<char, kSspTagBufferSize> out;
  size_t at = 0;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    const char* piece;
    char one[2] = {*p, '\0'};
    switch (*p) {
      case '&': piece = "&amp;"; break;
      case '<': piece = "&lt;"; break;
      case '>': piece = "&gt;"; break;
      case '"': piece = "&quot;"; break;
      case '\'': piece = "&#39;"; break;
      default:
        // Nor does a control character reach the browser.
        if (printable_is_control(static_cast<unsigned char>(*p))) one[0] = kPrintableStandIn;
        piece = one;
        break;
    }
    const size_t len = std::strlen(piece);
    if (at + len >= out.size()) break;  // cut before a character that does not fit whole
    std::memcpy(out.data() + at, piece, len);
    at += len;
  }
  out[at] = '\0';
  std::memcpy(req->tag_buffer, out.data(), at + 1);
  ssp_tag_string(result, req->tag_buffer);
}
