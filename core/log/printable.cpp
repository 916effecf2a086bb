#include "core/log/printable.h"

bool printable_has_control(std::string_view text) {
  for (char ch : text) {
    if (printable_is_control(static_cast<unsigned char>(ch))) return true;
  }
  return false;
}

size_t printable_copy(char* out, size_t size, std::string_view text, bool multi_line) {
  if (out == nullptr || size == 0) return 0;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  for (size_t i = 0; i < n; ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    out[i] = printable_is_control(ch, multi_line) ? kPrintableStandIn : static_cast<char>(ch);
  }
  out[n] = '\0';
  return n;
}

void printable_clean(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p) {
    if (printable_is_control(static_cast<unsigned char>(*p))) *p = kPrintableStandIn;
  }
}
