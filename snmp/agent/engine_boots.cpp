#include "snmp/agent/engine_boots.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/log/event_log.h"
#include "platform/board/board_file.h"

namespace {

constexpr std::array<const char*, 2> kFiles{"engine-boots", "engine-boots.copy"};
constexpr size_t kMaxText = 16;

// A count as written: decimal digits, 1..the maximum, an optional newline.
std::optional<uint32_t> parse(const std::vector<uint8_t>& text) {
  size_t n = text.size();
  if (n > 0 && text[n - 1] == '\n') --n;
  if (n == 0 || n > 10) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  if (v == 0 || v > kEngineBootsMax) return std::nullopt;
  return static_cast<uint32_t>(v);
}

}  // namespace

uint32_t engine_boots_advance(const std::string& dir) {
  std::optional<uint32_t> last;
  bool any_file = false;
  for (const char* name : kFiles) {
    std::vector<uint8_t> text;
    const int rc = board_file_read(dir + "/" + name, text, kMaxText);
    if (rc == 1) continue;
    any_file = true;
    const std::optional<uint32_t> v = rc == 0 ? parse(text) : std::nullopt;
    if (v && (!last || *v > *last)) last = v;
  }
  if (any_file && !last)
    event_logf(LOG_ERROR, LOGMOD_SNMPD, "snmpd: the engine boot count in %.200s cannot be read; counting from 1",
               dir.c_str());
  const uint32_t boots = !last ? 1 : *last < kEngineBootsMax ? *last + 1 : kEngineBootsMax;

  char text[kMaxText];
  const int len = std::snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(boots));
  // One file after the other: a kill between the two leaves one of them
  // with this count and the other with the last.
  for (const char* name : kFiles) {
    if (board_file_write_atomic(dir + "/" + name, text, static_cast<size_t>(len)) != 0) {
      event_logf(LOG_ERROR, LOGMOD_SNMPD, "snmpd: cannot keep the engine boot count in %.200s: %.100s",
                 dir.c_str(), std::strerror(errno));
      break;
    }
  }
  return boots;
}
