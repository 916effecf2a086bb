// Text that came from outside the switch (a name a manager or a peer gave, a
// line of a received file, a value read from the NVRAM) on its way to a
// console, a log or a page: no control character reaches a terminal or a
// browser raw. The texts are Latin-1: C0 (0x00-0x1f), DEL and C1 (0x80-0x9f,
// which terminals take as CSI, OSC, ST, NEL...) are controls; 0xa0-0xff are
// letters and stay.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr char kPrintableStandIn = '?';

// multi_line: a text of several lines (an event, a log entry), whose line
// ends and tabs are its own.
constexpr bool printable_is_control(unsigned char ch, bool multi_line = false) {
  if (multi_line && (ch == '\n' || ch == '\t')) return false;
  return ch < 0x20 || (ch >= 0x7f && ch < 0xa0);
}

// True when text holds a control character: a setting that would carry one
// is refused where it is taken.
bool printable_has_control(std::string_view text);

// Copies text into out (size bytes, cut to fit, NUL-terminated when size is
// not 0) with each control character as '?'; the length written.
size_t printable_copy(char* out, size_t size, std::string_view text, bool multi_line = false);

// The same in place, up to the text's NUL.
void printable_clean(char* text);

// A text made printable, for one print: con_printf("%s", PrintableText(x).c_str()).
template <size_t N = 256>
class PrintableText {
 public:
  explicit PrintableText(std::string_view text, bool multi_line = false) {
    printable_copy(buf_.data(), N, text, multi_line);
  }
  explicit PrintableText(const char* text, bool multi_line = false)
      : PrintableText(std::string_view(text != nullptr ? text : ""), multi_line) {}
  const char* c_str() const { return buf_.data(); }

 private:
  std::array<char, N> buf_{};
};
