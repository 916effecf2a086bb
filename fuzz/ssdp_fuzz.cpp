// SSDP search requests from anyone on the management network: the reader
// must never crash, and what it accepts must be safe to echo into answers
// (a bounded target without spaces or line breaks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/upnp/ssdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SsdpSearch s;
  if (ssdp_parse_search(text, &s) != 0) return 0;
  if (s.target.empty() || s.target.size() > kSsdpTargetMax) std::abort();
  for (char c : s.target)
    if (c == '\r' || c == '\n' || c == ' ' || c == '\0') std::abort();
  for (const auto& e : ssdp_matches(s.target)) {
    const std::string answer = ssdp_answer(e, "http://10.0.0.26:80/l2devicedesc.xml", 1800);
    if (answer.find("\r\n\r\n") != answer.size() - 4) std::abort();
  }
  return 0;
}
