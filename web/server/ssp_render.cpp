// The page renderer: walks the request's page items into the reply pieces,
// calling the loop and variable tags, and the helpers with which tags print.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// Sends what fits of a tag's value and keeps the rest as pending output.
const char* print_value(WebRequest* req, const char* s, uint32_t n, uint32_t room, uint32_t* length) {
  const bool in_text = s >= req->text && s < req->text + kSspTextSize;
  if (n <= room && !in_text) {
    *length = n;
    return s;
  }
  if (in_text) {
    // The value already lies in the area: move it to the start and send it
    // from there as pending output.
    const auto avail = static_cast<uint32_t>(req->text + kSspTextSize - s);
    if (n > avail) n = avail;
    std::memmove(req->text, s, n);
    req->text_offset = 0;
    req->text_length = n;
    return nullptr;
  }
  const uint32_t rest = n - room;
  if (rest > kSspTextSize) {
    end_page(req);
  } else {
    std::memcpy(req->text, s + room, rest);
    req->text_offset = 0;
    req->text_length = rest;
  }
  *length = room;
  return s;
}

// One variable tag: its value as the next output (null when it printed
// nothing or when its value went to the pending output).
const char* var_tag(WebRequest* req, const SspItem& it, uint32_t room, uint32_t* length) {
  SspTagParams params;
  if (!fill_params(req, it, &params)) {
    end_page(req);
    return nullptr;
  }
  next_item(req);
  if (it.target.var == nullptr) return nullptr;
  SspTagResult result;
  it.target.var(&params, &result, req);
  switch (result.kind) {
    case SSP_TAG_INT: {
      // "%d", without the cost of a format.
      const auto [end, ec] = std::to_chars(req->text, req->text + kSspTextSize, static_cast<int>(result.num));
      req->text_offset = 0;
      req->text_length = ec == std::errc() ? static_cast<uint32_t>(end - req->text) : 0;
      return nullptr;
    }
    case SSP_TAG_STRING:
      if (result.str == nullptr || result.str[0] == '\0') return nullptr;
      return print_value(req, result.str, static_cast<uint32_t>(std::strlen(result.str)), room, length);
    case SSP_TAG_BYTES:
      if (result.str == nullptr || result.length == 0) return nullptr;
      return print_value(req, result.str, std::min(result.length, kMaxTagBytes), room, length);
    default:
      return nullptr;
  }
}

}  // namespace

const char* ssp_reply_body(WebRequest* req, uint32_t* length) {
  if (req == nullptr || length == nullptr) return nullptr;
  const uint32_t room = *length;
  *length = 0;
  for (;;) {
    if (req->text_length > 0) {
      if (room == 0) return req->text;
      const uint32_t n = std::min(room, req->text_length - req->text_offset);
      const char* p = req->text + req->text_offset;
      req->text_offset += n;
      if (req->text_offset >= req->text_length) req->text_offset = req->text_length = 0;
      *length = n;
      return p;
    }
    if ((req->engine & SSP_ENGINE_PAGE_END) != 0 || req->items == nullptr) return nullptr;
    if (room == 0) return req->text;
    const SspItem& it = req->items[req->item];
    switch (it.flags & SSP_ITEM_KIND) {
      case SSP_ITEM_TEXT: {
        if (req->text_offset >= it.param0 || it.target.text == nullptr) {
          next_item(req);
          break;
        }
        const uint32_t n = std::min<uint32_t>(room, it.param0 - req->text_offset);
        const char* p = it.target.text + req->text_offset;
        req->text_offset += n;
        if (req->text_offset >= it.param0) next_item(req);
        *length = n;
        return p;
      }
      case SSP_ITEM_LOOP:
        if (it.target.loop != nullptr) {
          loop_head(req, it);
        } else {
          loop_end(req, it);
        }
        break;
      case SSP_ITEM_VAR: {
        const char* p = var_tag(req, it, room, length);
        if (p != nullptr) return p;
        break;
      }
      default:
        next_item(req);
        break;
    }
  }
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
      default: piece = one; break;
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
