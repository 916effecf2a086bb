#include "platform/os/console_charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

std::string to_utf8(const std::string& latin1) {
  std::string out(2 * latin1.size(), '\0');
  const size_t n = console_latin1_to_utf8(reinterpret_cast<const uint8_t*>(latin1.data()), latin1.size(),
                                          reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

std::string to_latin1(Utf8ToLatin1& d, const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    uint8_t got[2];
    const size_t n = d.feed(static_cast<uint8_t>(c), got);
    out.append(reinterpret_cast<const char*>(got), n);
  }
  return out;
}

TEST(ConsoleCharset, Latin1GoesOutAsUtf8) {
  EXPECT_EQ(to_utf8("PERSIST\xCANCIA"), "PERSIST\xC3\x8ANCIA");  // PERSISTÊNCIA
  EXPECT_EQ(to_utf8("ascii \r\n\x1b[A"), "ascii \r\n\x1b[A");
  EXPECT_EQ(to_utf8(std::string("\x80\xA0\xFF\0", 4)), std::string("\xC2\x80\xC2\xA0\xC3\xBF\0", 7));
}

TEST(ConsoleCharset, Utf8ComesInAsLatin1AndTheRestAsQuestionMarks) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ascii", "show system\r", "show system\r"},
      {"accented", "configura\xC3\xA7\xC3\xB5" "es \xC3\x8A", "configura\xE7\xF5" "es \xCA"},
      {"first and last of Latin-1", "\xC2\x80\xC3\xBF", "\x80\xFF"},
      {"beyond Latin-1: euro sign", "a\xE2\x82\xAC" "b", "a?b"},
      {"beyond Latin-1: two-byte", "\xC4\x80", "?"},
      {"four bytes", "\xF0\x9F\x98\x80!", "?!"},
      {"overlong forms", "\xC0\xAF\xE0\x80\xA9", "???"},
      {"cut short by ascii", "\xC3" "a", "?a"},
      {"cut short by another lead", "\xE2\x82\xC3\xA9", "?\xE9"},
      {"stray continuation", "\x80x", "?x"},
      {"no lead byte", "\xF8\xFF", "??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Utf8ToLatin1 d;
    EXPECT_EQ(to_latin1(d, c.in), c.out);
  }
  // A character split between two reads.
  Utf8ToLatin1 d;
  EXPECT_EQ(to_latin1(d, "x\xC3"), "x");
  EXPECT_EQ(to_latin1(d, "\xA7y"), "\xE7y");
}

TEST(ConsoleCharset, TheFirstSetLocaleVariableDecides) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"C.UTF-8", nullptr, nullptr, true},
      {nullptr, nullptr, "pt_BR.utf8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, "pt_BR.ISO-8859-1", "en_US.UTF-8", false},
      {"", "", "en_US.UTF-8", true},
      {"C", nullptr, "en_US.UTF-8", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "en_US.UTF-16", false},
      {nullptr, nullptr, nullptr, false},
  };
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = getenv(names[i]);
    had[i] = v != nullptr;
    if (had[i]) saved[i] = v;
  }
  for (const Case& c : cases) {
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr) {
        unsetenv(names[i]);
      } else {
        setenv(names[i], values[i], 1);
      }
    }
    EXPECT_EQ(console_locale_is_utf8(), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i]) {
      setenv(names[i], saved[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

}  // namespace
