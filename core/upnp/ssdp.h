// SSDP messages of the switch's UPnP root device: reading an M-SEARCH
// request and writing the announcements, bye-byes and search answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The identity the device description served by the web server declares.
inline constexpr std::string_view kSsdpUdn = "uuid:Upnp-SW-1234567890001";
inline constexpr std::string_view kSsdpDeviceType = "urn:schemas-upnp-org:device:switchdevice:1";
inline constexpr std::string_view kSsdpServiceType = "urn:schemas-upnp-org:service:switchcontrol:1";
inline constexpr const char* kSsdpGroup = "239.255.255.250";
inline constexpr uint16_t kSsdpPort = 1900;
// Longest search target taken from a request.
inline constexpr size_t kSsdpTargetMax = 256;

struct SsdpSearch {
  std::string target;  // ST
  uint32_t mx = 0;     // MX, 0 when absent
};

// Reads an M-SEARCH request (request line "M-SEARCH * HTTP/1.1", MAN
// "ssdp:discover", an ST of at most kSsdpTargetMax characters). 0 with *out
// filled, -1 for anything else.
int ssdp_parse_search(std::string_view datagram, SsdpSearch* out);

// One advertised entry: its notification type (NT, or ST in an answer) and
// its unique service name.
struct SsdpEntry {
  std::string type;
  std::string usn;
};

// All entries of the device (kSsdpEntries), in the order they are announced.
inline constexpr size_t kSsdpEntries = 4;
std::vector<SsdpEntry> ssdp_entries();
// The entries a search target asks for (none for an unknown one).
std::vector<SsdpEntry> ssdp_matches(std::string_view target);

std::string ssdp_alive(const SsdpEntry& e, std::string_view location, uint32_t max_age);
std::string ssdp_byebye(const SsdpEntry& e);
std::string ssdp_answer(const SsdpEntry& e, std::string_view location, uint32_t max_age);
