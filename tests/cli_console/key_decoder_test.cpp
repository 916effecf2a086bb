// The escape sequences the line editors decode, and where each one ends: the
// bytes after it belong to the line again.
#include "cli/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Decoded {
  EditKey key;
  size_t used;  // bytes taken after ESC; the sequence is incomplete when all were taken
  bool complete;
};

Decoded decode(const std::string& after_esc) {
  EscapeDecoder d;
  for (size_t i = 0; i < after_esc.size(); ++i)
    if (d.feed(static_cast<uint8_t>(after_esc[i]))) return {d.key(), i + 1, true};
  return {d.key(), after_esc.size(), false};
}

TEST(KeyDecoder, SequencesGiveTheirKeysAndEndWhereTheyEnd) {
  struct Case {
    const char* name;
    std::string after_esc;  // ESC already read; trailing bytes are typed text
    EditKey key;
    size_t used;
  };
  const Case cases[] = {
      {"up", "[Ax", EditKey::up, 2},
      {"down", "[B", EditKey::down, 2},
      {"right", "[Cx", EditKey::right, 2},
      {"left", "[D", EditKey::left, 2},
      {"home", "[H", EditKey::home, 2},
      {"end", "[F", EditKey::end, 2},
      {"keypad home", "[1~x", EditKey::home, 3},
      {"keypad home (rxvt)", "[7~", EditKey::home, 3},
      {"keypad end", "[4~", EditKey::end, 3},
      {"keypad end (rxvt)", "[8~", EditKey::end, 3},
      {"delete", "[3~x", EditKey::del, 3},
      {"insert is no editing key", "[2~x", EditKey::none, 3},
      {"page up is no editing key", "[5~", EditKey::none, 3},
      {"function key F5", "[15~x", EditKey::none, 4},
      {"arrow with a modifier", "[1;5C", EditKey::right, 5},
      {"delete with a modifier", "[3;2~", EditKey::del, 5},
      {"unknown final byte", "[Zx", EditKey::none, 2},
      {"a control byte ends it", "[\rx", EditKey::none, 2},
      {"no '[' after ESC: one byte dropped", "xA", EditKey::none, 1},
      {"ESC ESC", "\x1b[A", EditKey::none, 1},
      {"huge parameter", "[99999999999~", EditKey::none, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.after_esc);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.key, c.key);
    EXPECT_EQ(d.used, c.used);
  }
}

// The byte source of escape_key_read: the test's bytes, then nothing.
std::string g_pending;

int read_pending(uint8_t* key, int64_t) {
  if (g_pending.empty()) return 0;
  *key = static_cast<uint8_t>(g_pending.front());
  g_pending.erase(0, 1);
  return 1;
}

TEST(KeyDecoder, ReadTakesOnlyTheSequenceAndDropsOneCutShort) {
  g_pending = "[3~ab";
  EXPECT_EQ(escape_key_read(read_pending, 1000), EditKey::del);
  EXPECT_EQ(g_pending, "ab");
  for (const char* cut : {"", "[", "[1", "[1;"}) {
    SCOPED_TRACE(cut);
    g_pending = cut;
    EXPECT_EQ(escape_key_read(read_pending, 1000), EditKey::none);
    EXPECT_TRUE(g_pending.empty());
  }
}

}  // namespace
