#include "cli/telnet/telnet_access.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "core/config/ipaccess.h"

namespace {
constexpr size_t kSlotSize = 16;  // a dotted address text and its NUL
}  // namespace

bool telnet_peer_allowed(uint32_t peer_address) {
  uint32_t enabled = 0;
  ipaccess_get_enabled(&enabled);
  if (enabled != 1) return true;
  std::array<uint8_t, kIpAccessListSize> list{};
  ipaccess_get_list(list.data());
  char peer[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = peer_address;
  if (inet_ntop(AF_INET, &a, peer, sizeof peer) == nullptr) return false;
  // The entries are compared as texts, as the web login compares them.
  for (size_t at = 0; at + kSlotSize <= list.size(); at += kSlotSize) {
    const char* slot = reinterpret_cast<const char*>(list.data() + at);
    const size_t len = strnlen(slot, kSlotSize);
    if (len == 0 || len == kSlotSize) continue;
    if (len == std::strlen(peer) && std::memcmp(slot, peer, len) == 0) return true;
  }
  return false;
}
