#include "core/config/ipaccess.h"

#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr uint16_t kVersion = 2;

std::mutex g_lock;
std::array<uint8_t, kIpAccessListSize> g_list{};
std::atomic<uint32_t> g_enabled{0};

}  // namespace

int ipaccess_set_list(const uint8_t* list) {
  std::lock_guard<std::mutex> g(g_lock);
  g_list.fill(0);
  if (list != nullptr) std::memcpy(g_list.data(), list, g_list.size());
  return 1;
}

int ipaccess_get_list(uint8_t* out) {
  if (out == nullptr) return 1;
  std::lock_guard<std::mutex> g(g_lock);
  std::memcpy(out, g_list.data(), g_list.size());
  return 1;
}

namespace {

static_assert(kIpAccessSlots * kIpAccessSlotSize == kIpAccessListSize);

char* entry_at(size_t i) { return reinterpret_cast<char*>(g_list.data()) + i * kIpAccessSlotSize; }

// A stored block may lack the entries' terminators: a change writes them.
void terminate_entries() {
  for (size_t i = 0; i < kIpAccessSlots; ++i) entry_at(i)[kIpAccessSlotSize - 1] = '\0';
}

size_t used_locked() {
  size_t n = 0;
  for (size_t i = 0; i < kIpAccessSlots; ++i)
    if (entry_at(i)[0] != '\0') ++n;
  return n;
}

}  // namespace

int ipaccess_add(const char* address) {
  if (address == nullptr || address[0] == '\0' || strnlen(address, kIpAccessSlotSize) >= kIpAccessSlotSize)
    return kIpAccessInvalid;
  std::lock_guard<std::mutex> g(g_lock);
  terminate_entries();
  const size_t n = used_locked();
  if (n >= kIpAccessSlots) return kIpAccessFull;
  for (size_t i = 0; i < kIpAccessSlots; ++i)
    if (std::strcmp(entry_at(i), address) == 0) return kIpAccessExists;
  std::snprintf(entry_at(n), kIpAccessSlotSize, "%s", address);
  return 0;
}

size_t ipaccess_used() {
  std::lock_guard<std::mutex> g(g_lock);
  return used_locked();
}

bool ipaccess_entry(size_t i, char* out) {
  if (out == nullptr || i >= kIpAccessSlots) return false;
  std::lock_guard<std::mutex> g(g_lock);
  std::memcpy(out, entry_at(i), kIpAccessSlotSize);
  out[kIpAccessSlotSize - 1] = '\0';
  return true;
}

int ipaccess_set_enabled(uint32_t enabled) {
  g_enabled = enabled;
  return 1;
}

int ipaccess_get_enabled(uint32_t* out) {
  if (out != nullptr) *out = g_enabled.load();
  return 1;
}

bool ipaccess_peer_allowed(uint32_t peer_address) {
  uint32_t enabled = 0;
  ipaccess_get_enabled(&enabled);
  if (enabled != 1) return true;
  std::array<uint8_t, kIpAccessListSize> list{};
  ipaccess_get_list(list.data());
  char peer[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = peer_address;
  if (inet_ntop(AF_INET, &a, peer, sizeof peer) == nullptr) return false;
  for (size_t at = 0; at + kIpAccessSlotSize <= list.size(); at += kIpAccessSlotSize) {
    const char* slot = reinterpret_cast<const char*>(list.data() + at);
    const size_t len = strnlen(slot, kIpAccessSlotSize);
    if (len == 0 || len == kIpAccessSlotSize) continue;
    if (len == std::strlen(peer) && std::memcmp(slot, peer, len) == 0) return true;
  }
  return false;
}

int32_t ipaccesslist_item_cb(uint32_t op, const ConfigAccessors* io) {
  constexpr int32_t kSize = static_cast<int32_t>(kIpAccessListSize);
  std::array<uint8_t, kIpAccessListSize> block{};
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kVersion);
    case SERIALIZE_OP_LOAD:
      if (io->load_bytes(block.data(), kSize) != kSize) return -1;
      ipaccess_set_list(block.data());
      return kSize;
    case SERIALIZE_OP_SAVE:
      ipaccess_get_list(block.data());
      return io->save_bytes(block.data(), kSize) == kSize ? kSize : -1;
    default:
      return kSize;
  }
}

int32_t ipaccessifenabled_item_cb(uint32_t op, const ConfigAccessors* io) {
  constexpr int32_t kSize = 4;
  uint32_t v = 0;
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kVersion);
    case SERIALIZE_OP_LOAD:
      if (io->load_u32(&v) != 4) return -1;
      ipaccess_set_enabled(v);
      return kSize;
    case SERIALIZE_OP_SAVE:
      ipaccess_get_enabled(&v);
      return io->save_u32(v) == 4 ? kSize : -1;
    default:
      return kSize;
  }
}
