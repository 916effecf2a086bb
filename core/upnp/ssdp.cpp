#include "core/upnp/ssdp.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr std::string_view kServer = "Linux/2.6 UPnP/1.0 switchd/1.0";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Takes the next line (without its end) off text.
std::string_view next_line(std::string_view& text) {
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

int ssdp_parse_search(std::string_view datagram, SsdpSearch* out) {
  if (out == nullptr) return -1;
  std::string_view text = datagram;
  if (next_line(text) != "M-SEARCH * HTTP/1.1") return -1;
  bool discover = false;
  bool have_target = false;
  SsdpSearch s;
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return -1;
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (same_name(name, "MAN")) {
      discover = value == "\"ssdp:discover\"";
    } else if (same_name(name, "ST")) {
      if (have_target || value.empty() || value.size() > kSsdpTargetMax) return -1;
      for (char c : value)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) return -1;
      s.target.assign(value);
      have_target = true;
    } else if (same_name(name, "MX")) {
      uint32_t mx = 0;
      if (value.empty() || value.size() > 3) return -1;
      for (char c : value) {
        if (c < '0' || c > '9') return -1;
        mx = mx * 10 + static_cast<uint32_t>(c - '0');
      }
      s.mx = mx;
    }
  }
  if (!discover || !have_target) return -1;
  *out = std::move(s);
  return 0;
}

std::vector<SsdpEntry> ssdp_entries() {
  const std::string udn(kSsdpUdn);
  return {
      {"upnp:rootdevice", udn + "::upnp:rootdevice"},
      {udn, udn},
      {std::string(kSsdpDeviceType), udn + "::" + std::string(kSsdpDeviceType)},
      {std::string(kSsdpServiceType), udn + "::" + std::string(kSsdpServiceType)},
  };
}

std::vector<SsdpEntry> ssdp_matches(std::string_view target) {
  std::vector<SsdpEntry> all = ssdp_entries();
  if (target == "ssdp:all") return all;
  std::vector<SsdpEntry> out;
  for (auto& e : all)
    if (e.type == target) out.push_back(std::move(e));
  return out;
}

std::string ssdp_alive(const SsdpEntry& e, std::string_view location, uint32_t max_age) {
  char head[96];
  std::snprintf(head, sizeof head, "NOTIFY * HTTP/1.1\r\nHOST: %s:%u\r\nCACHE-CONTROL: max-age=%u\r\n", kSsdpGroup,
                kSsdpPort, max_age);
  std::string m(head);
  m.append("LOCATION: ").append(location).append("\r\nNT: ").append(e.type);
  m.append("\r\nNTS: ssdp:alive\r\nSERVER: ").append(kServer).append("\r\nUSN: ").append(e.usn).append("\r\n\r\n");
  return m;
}

std::string ssdp_byebye(const SsdpEntry& e) {
  char head[64];
  std::snprintf(head, sizeof head, "NOTIFY * HTTP/1.1\r\nHOST: %s:%u\r\n", kSsdpGroup, kSsdpPort);
  std::string m(head);
  m.append("NT: ").append(e.type).append("\r\nNTS: ssdp:byebye\r\nUSN: ").append(e.usn).append("\r\n\r\n");
  return m;
}

std::string ssdp_answer(const SsdpEntry& e, std::string_view location, uint32_t max_age) {
  char head[80];
  std::snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=%u\r\nEXT:\r\n", max_age);
  std::string m(head);
  m.append("LOCATION: ").append(location).append("\r\nSERVER: ").append(kServer);
  m.append("\r\nST: ").append(e.type).append("\r\nUSN: ").append(e.usn).append("\r\n\r\n");
  return m;
}
