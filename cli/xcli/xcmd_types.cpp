#include "cli/xcli/xcmd_types.h"

#include <cstdio>
#include <cstring>

#include "cli/xcli/xcmd_text.h"
#include "platform/kit/sal.h"

namespace {

const xcmd_node_word* word_node(const void* node) { return static_cast<const xcmd_node_word*>(node); }

char* copy_text(const char* text, size_t length, const char* tag) {
  auto* p = static_cast<char*>(sal_alloc(static_cast<unsigned>(length + 1), tag));
  if (p == nullptr) return nullptr;
  std::memcpy(p, text, length);
  p[length] = '\0';
  return p;
}

uint32_t string_from(const char* text, uint32_t length, const void* node, void* out) {
  if (text == nullptr || node == nullptr) return XCMD_E_ARGUMENT;
  if (out == nullptr) return XCMD_OK;
  char* p = copy_text(text, length, "xc_strarg_from_string");
  if (p == nullptr) return XCMD_E_NOMEM;
  *static_cast<char**>(out) = p;
  return XCMD_OK;
}

// The handler's buffer holds max_length + 1 bytes; matching already kept the
// text within that.
uint32_t string_into_buffer(const char* text, uint32_t length, const void* node, void* out) {
  if (text == nullptr || node == nullptr) return XCMD_E_ARGUMENT;
  if (length > word_node(node)->max_length) return XCMD_E_LENGTH;
  if (out == nullptr) return XCMD_OK;
  std::memcpy(out, text, length);
  static_cast<char*>(out)[length] = '\0';
  return XCMD_OK;
}

uint32_t text_to(xcmd_value value, const void* node, char** out, bool blanks_allowed) {
  if (node == nullptr) return XCMD_E_ARGUMENT;
  const auto* s = reinterpret_cast<const char*>(value);
  if (s == nullptr) return XCMD_E_BAD_VALUE;
  size_t len = std::strlen(s);
  const xcmd_node_word* w = word_node(node);
  if (len < w->min_length || len > w->max_length) return XCMD_E_BAD_VALUE;
  for (size_t i = 0; i < len; ++i) {
    if (s[i] == '\r' || s[i] == '\n') return XCMD_E_BAD_VALUE;
    if (!blanks_allowed && xcmd::is_blank(s[i])) return XCMD_E_BAD_VALUE;
  }
  if (out == nullptr) return XCMD_OK;
  *out = copy_text(s, len, "xcmd_to_string");
  return *out != nullptr ? XCMD_OK : XCMD_E_NOMEM;
}

uint32_t string_to(xcmd_value value, const void* node, char** out) { return text_to(value, node, out, false); }
uint32_t line_to(xcmd_value value, const void* node, char** out) { return text_to(value, node, out, true); }

void release_value(xcmd_value value, const void*) { sal_free(reinterpret_cast<void*>(value)); }
void release_text(char* text, const void*) { sal_free(text); }

uint32_t int_from(const char* text, uint32_t length, const void* node, void* out) {
  if (text == nullptr || node == nullptr) return XCMD_E_ARGUMENT;
  return xcmd::int_parse(text, length, static_cast<const xcmd_node_int*>(node), static_cast<uint32_t*>(out));
}

uint32_t int_to(xcmd_value value, const void* node, char** out) {
  if (node == nullptr) return XCMD_E_ARGUMENT;
  const auto* n = static_cast<const xcmd_node_int*>(node);
  auto v = static_cast<uint32_t>(value);
  if (n->is_signed != 0) {
    auto s = static_cast<int32_t>(v);
    if (s < static_cast<int32_t>(n->min) || s > static_cast<int32_t>(n->max)) return XCMD_E_BAD_VALUE;
  } else if (v < n->min || v > n->max) {
    return XCMD_E_BAD_VALUE;
  }
  if (out == nullptr) return XCMD_OK;
  char buf[16];
  // Unsigned values print unsigned, so that every value in range reads back.
  if (n->base == 16)
    std::snprintf(buf, sizeof buf, "0x%x", v);
  else if (n->is_signed != 0)
    std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(v));
  else
    std::snprintf(buf, sizeof buf, "%u", v);
  *out = copy_text(buf, std::strlen(buf), "xcmd_to_string");
  return *out != nullptr ? XCMD_OK : XCMD_E_NOMEM;
}

uint32_t enum_to(xcmd_value value, const void* node, char** out) {
  if (node == nullptr) return XCMD_E_ARGUMENT;
  const auto* n = static_cast<const xcmd_node_enum*>(node);
  for (uint32_t i = 0; i < n->count; ++i) {
    const auto* c = static_cast<const xcmd_enum_choice*>(n->choices[i].node);
    if (c != nullptr && c->value == static_cast<uint32_t>(value)) {
      if (out != nullptr) *out = const_cast<char*>(c->name);
      return XCMD_OK;
    }
  }
  return XCMD_E_BAD_VALUE;
}

}  // namespace

const xcmd_param_type xcmd_type_string = {string_from, string_to, release_value, release_text};
const xcmd_param_type xcmd_type_string_buffer = {string_into_buffer, string_to, nullptr, release_text};
const xcmd_param_type xcmd_type_line = {string_from, line_to, release_value, release_text};
const xcmd_param_type xcmd_type_line_buffer = {string_into_buffer, line_to, nullptr, release_text};
const xcmd_param_type xcmd_type_int = {int_from, int_to, nullptr, release_text};
const xcmd_param_type xcmd_type_enum = {nullptr, enum_to, nullptr, nullptr};
