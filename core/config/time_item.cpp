// Record (142 bytes, little-endian, in stream order): u32 zone index, u32
// zone offset in seconds, u8 daylight saving, u32 SNTP interval in minutes,
// u8[128] SNTP server text (NUL-padded), u8 SNTP enable.
#include "core/config/time_item.h"

#include <array>

#include "core/net/sntp.h"
#include "core/system/datetime.h"

namespace {

constexpr uint16_t kVersion = 1;
constexpr int32_t kSize = 4 + 4 + 1 + 4 + static_cast<int32_t>(kSntpServerMax) + 1;

bool load_u8(const ConfigAccessors* io, uint8_t* out) { return io->load_bytes(out, 1) >= 0; }
bool save_u8(const ConfigAccessors* io, uint32_t v) {
  const uint8_t b = v != 0 ? 1 : 0;
  return io->save_bytes(&b, 1) >= 0;
}

int32_t load(const ConfigAccessors* io) {
  uint32_t zone = 0;
  uint32_t offset = 0;
  uint8_t dst = 0;
  uint32_t interval = 0;
  std::array<uint8_t, kSntpServerMax> server{};
  uint8_t enable = 0;
  if (io->load_u32(&zone) != 4 || io->load_u32(&offset) != 4 || !load_u8(io, &dst) || io->load_u32(&interval) != 4 ||
      io->load_bytes(server.data(), kSntpServerMax) < 0 || !load_u8(io, &enable))
    return -1;
  server.back() = 0;
  // Values the setters refuse (a zone out of the table, interval 0, an
  // empty or bad server) leave the running setting as it is.
  time_set_zone(zone);
  time_set_zone_offset(static_cast<int32_t>(offset));
  time_set_dst(dst);
  sntp_set_interval(interval);
  sntp_set_server(reinterpret_cast<const char*>(server.data()));
  sntp_set_enable(enable);
  return kSize;
}

int32_t save(const ConfigAccessors* io) {
  uint32_t zone = kTimeZoneNone;
  int32_t offset = 0;
  uint32_t dst = 0;
  uint32_t interval = 0;
  std::array<char, kSntpServerMax> server{};
  uint32_t enable = 0;
  time_get_zone(&zone);
  time_get_zone_offset(&offset);
  time_get_dst(&dst);
  sntp_get_interval(&interval);
  sntp_get_server(server.data(), static_cast<int32_t>(server.size()));
  sntp_get_enable(&enable);
  if (io->save_u32(zone) != 4 || io->save_u32(static_cast<uint32_t>(offset)) != 4 || !save_u8(io, dst) ||
      io->save_u32(interval) != 4 ||
      io->save_bytes(reinterpret_cast<const uint8_t*>(server.data()), kSntpServerMax) < 0 || !save_u8(io, enable))
    return -1;
  return kSize;
}

}  // namespace

int32_t time_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kVersion);
    case SERIALIZE_OP_LOAD:
      return io != nullptr ? load(io) : -1;
    case SERIALIZE_OP_SAVE:
      return io != nullptr ? save(io) : -1;
    case SERIALIZE_OP_LOAD_DEFAULTS:
      time_set_zone(kTimeFactoryZone);
      time_set_zone_offset(0);
      time_set_dst(0);
      sntp_set_enable(0);
      return 0;
    default:
      return kSize;
  }
}
