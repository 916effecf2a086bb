#include "core/net/ip_settings.h"

#include <atomic>

#include "core/net/bootp_autoconf.h"
#include "platform/net/ip_stack.h"

namespace {

constexpr int kInvalidParam = -4;
constexpr int32_t kIpconfSize = 2;
constexpr int32_t kBootpSize = 1;
constexpr uint32_t kIpconfVersion = 1;
constexpr uint32_t kBootpVersion = 1;

std::atomic<uint32_t> g_bootp_flag{0};

}  // namespace

int ipconf_get_value(uint32_t* out) {
  if (out != nullptr) *out = ip_stack_default_ttl();
  return 0;
}

int ipconf_set_value(uint32_t value) {
  if (value >= 256) return kInvalidParam;
  ip_stack_default_ttl_set(value);
  return 0;
}

int ipconf_get_flag(uint32_t* out) {
  if (out != nullptr) *out = ip_stack_forwarding();
  return 0;
}

int ipconf_set_flag(uint32_t value) {
  if (value >= 2) return kInvalidParam;
  ip_stack_forwarding_set(value);
  return 0;
}

uint32_t bootp_flag_get() { return g_bootp_flag.load(); }
void bootp_flag_set(uint32_t value) { g_bootp_flag.store(value); }

int32_t ipconf_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kIpconfVersion);
    case SERIALIZE_OP_LOAD: {
      uint16_t v = 0;
      if (io == nullptr || io->load_u16 == nullptr || io->load_u16(&v) < 0) return -1;
      // Each setter refuses its own out-of-range value and keeps the old one.
      ipconf_set_value(v & 0xffu);
      ipconf_set_flag(static_cast<uint32_t>(v >> 8));
      return kIpconfSize;
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_u16 == nullptr) return -1;
      uint32_t ttl = 0;
      uint32_t flag = 0;
      ipconf_get_value(&ttl);
      ipconf_get_flag(&flag);
      if (io->save_u16(static_cast<uint16_t>((ttl & 0xffu) | (flag & 0xffu) << 8)) < 0) return -1;
      return kIpconfSize;
    }
    default:
      return kIpconfSize;
  }
}

int32_t bootp_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kBootpVersion);
    case SERIALIZE_OP_LOAD: {
      uint8_t on = 0;
      if (io == nullptr || io->load_bytes == nullptr || io->load_bytes(&on, 1) < 0) return -1;
      // Off first, then on: a running auto-configuration restarts with the
      // stored setting.
      if (bootp_flag_get() != 0) {
        bootp_flag_set(0);
        bootp_autoconf_stop();
      }
      if (on != 0) {
        bootp_flag_set(1);
        bootp_autoconf_start();
      }
      return kBootpSize;
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_bytes == nullptr) return -1;
      const uint8_t on = bootp_flag_get() != 0 ? 1 : 0;
      if (io->save_bytes(&on, 1) < 0) return -1;
      return kBootpSize;
    }
    default:
      return kBootpSize;
  }
}
