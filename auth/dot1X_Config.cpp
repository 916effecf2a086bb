// Start-up, the per-port defaults and the configuration item "8021xconf".
#include <cstring>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "core/config/record_item.h"
#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "platform/os/printf.h"

namespace {

constexpr uint32_t kItemVersion = 1;
constexpr uint32_t kRecordHead = 23;

uint32_t bitmap_bytes() { return (static_cast<uint32_t>(board_info().uport_count) + 9) / 8; }
uint32_t record_size() { return kRecordHead + bitmap_bytes(); }


int32_t save(const ConfigAccessors* io) {
  uint8_t rec[kRecordHead + kDot1xBitmapMax] = {};
  uint32_t global = 0;
  dot1X_GetPortParam(0, 3, &global);
  rec[0] = static_cast<uint8_t>(global);
  uint32_t address = 0;
  uint16_t port = 0;
  char secret[kDot1xSecretMax + 1] = "";
  if (dot1X_GetRadiusServer(0, &address, &port, secret) == 1) {
    for (int i = 0; i < 4; ++i) rec[1 + i] = static_cast<uint8_t>(address >> (8 * i));
    rec[5] = static_cast<uint8_t>(port);
    rec[6] = static_cast<uint8_t>(port >> 8);
    std::memcpy(rec + 7, secret, std::strlen(secret));
  }
  std::memset(secret, 0, sizeof secret);
  dot1X_GetEnabledPorts(rec + kRecordHead);
  const int32_t rc = io->save_bytes(rec, record_size());
  std::memset(rec, 0, sizeof rec);
  return rc < 0 ? -1 : static_cast<int32_t>(record_size());
}

int32_t load(const ConfigAccessors* io) {
  uint8_t rec[kRecordHead + kDot1xBitmapMax] = {};
  if (io->load_bytes(rec, record_size()) < 0) return -1;
  if (dot1X_PortCount() == 0) return static_cast<int32_t>(record_size());
  uint32_t global = 0;
  dot1X_GetPortParam(0, 3, &global);
  if (rec[0] != (global & 0xff)) dot1X_SetGlobalState(rec[0]);

  uint32_t current = 0;
  uint16_t current_port = 0;
  char current_secret[kDot1xSecretMax + 1] = "";
  if (dot1X_GetRadiusServer(0, &current, &current_port, current_secret) == 1) dot1X_DeleteRadiusServer(current);
  std::memset(current_secret, 0, sizeof current_secret);
  const uint32_t address = static_cast<uint32_t>(rec[1]) | static_cast<uint32_t>(rec[2]) << 8 |
                           static_cast<uint32_t>(rec[3]) << 16 | static_cast<uint32_t>(rec[4]) << 24;
  const auto port = static_cast<uint16_t>(rec[5] | rec[6] << 8);
  char secret[kDot1xSecretMax + 1] = {};
  std::memcpy(secret, rec + 7, kDot1xSecretMax);
  if (address != 0) dot1X_AddRadiusServer(address, port, secret, 3, 10);
  std::memset(secret, 0, sizeof secret);

  uint8_t loaded[kDot1xBitmapMax] = {};
  std::memcpy(loaded, rec + kRecordHead, bitmap_bytes());
  std::memset(rec, 0, sizeof rec);
  uint8_t enabled[kDot1xBitmapMax] = {};
  dot1X_GetEnabledPorts(enabled);
  const uint32_t bytes = (dot1X_PortCount() + 7) / 8;
  if (std::memcmp(loaded, enabled, bytes) != 0) {
    dot1X_EnablePorts(loaded);
    uint8_t off[kDot1xBitmapMax] = {};
    for (uint32_t i = 0; i < bytes; ++i) off[i] = static_cast<uint8_t>(~loaded[i]);
    dot1X_DisablePorts(off);
  }
  for (uint32_t p = 0; p < dot1X_PortCount(); ++p) {
    if ((loaded[p / 8] >> (p % 8)) & 1u) dot1X_SetPortControl(static_cast<uint8_t>(p), DOT1X_AUTO);
  }
  return static_cast<int32_t>(record_size());
}

}  // namespace

void dot1X_ResetStaticConfig() {
  PdepLockGuard g(g_dot1x_static_lock, __LINE__, DOT1X_FILE_CONFIG);
  g_dot1x_static.global_state = 0;
  std::memset(g_dot1x_static.enabled, 0, sizeof g_dot1x_static.enabled);
  std::memset(g_dot1x_static.modes, 0xaa, sizeof g_dot1x_static.modes);
}

int dot1X_GetDefaults(uint32_t op, uint8_t port, void* out) {
  switch (op) {
    case 0: {
      auto* d = static_cast<Dot1xPortDefaults*>(out);
      d->port = port;
      d->quietPeriod = 60;
      d->txPeriod = 30;
      d->suppTimeout = 30;
      d->serverTimeout = 30;
      d->maxReq = 2;
      d->reAuthMax = 4;
      d->reAuthEnabled = 0;
      d->reAuthPeriod = 3600;
      break;
    }
    case 2:
      dot1X_ResetStaticConfig();
      break;
    case 3:
      *static_cast<uint8_t*>(out) = 0xff;
      break;
    default:
      break;
  }
  return 1;
}

int dot1X_Init() {
  if (dot1X_EventInit(static_cast<uint8_t>(dot1X_Platform().port_count(dot1X_Platform().ctx) + 2)) != 0) {
    con_printf("\r\nFail to Init 802.1X...\r");
    return 0;
  }
  dot1X_RxRegister();
  dot1X_Platform().link_watch(dot1X_Platform().ctx);
  config_load_item("8021xconf");
  return 1;
}

int32_t dot1X_Serializer(uint32_t op, const ConfigAccessors* io) {
  return config_item_ops(op, io, kItemVersion, record_size(), save, load);
}
