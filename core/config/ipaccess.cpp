#include "core/config/ipaccess.h"

#include <array>
#include <atomic>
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

int ipaccess_set_enabled(uint32_t enabled) {
  g_enabled = enabled;
  return 1;
}

int ipaccess_get_enabled(uint32_t* out) {
  if (out != nullptr) *out = g_enabled.load();
  return 1;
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
