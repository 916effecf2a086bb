#include "core/proto/proto_sup.h"

#include <cstring>

#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/wp_timer.h"
#include "platform/kit/sal.h"

ProtoSwitchRecord cvar_switch;

namespace {

bool g_started = false;
int (*g_lag_start)() = nullptr;

void build_switch_record(uint32_t n) {
  cvar_switch.port_count = 0;
  cvar_switch.instances_per_port = 0;
  cvar_switch.ports = nullptr;
  cvar_switch.device_db = FE_PdepLockCreate("DeviceDB");
  cvar_switch.port_count = n;
  auto* ports = static_cast<ProtoPortRecord*>(sal_alloc(n * sizeof(ProtoPortRecord), "Proto"));
  if (ports == nullptr) sal_assert("cvar_switch.ports!=NULL", "proto_sup", 70);
  std::memset(ports, 0, n * sizeof(ProtoPortRecord));
  cvar_switch.instances_per_port = kProtoInstances;
  cvar_switch.stp_mode.store(kStpModeNone);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t* w = ports[i].w;
    w[kPortWordIndex] = i;
    w[5] = 1;
    w[6] = i;
    w[9] = 1;
    w[10] = 10;
    for (uint32_t k = 0; k < kProtoInstances; ++k) {
      uint32_t* e = w + kPortWordInstances + 6 * k;
      e[0] = 0;
      e[1] = i;
      e[2] = k;
      e[3] = 0;
      e[4] = 1;
      e[5] = 10;
    }
    w[395] = 0xffffffffu;
    w[396] = 1;
    w[397] = 1;
    w[398] = 1;
  }
  cvar_switch.ports = ports;
}

}  // namespace

int FE_ProtoSetPortStatus(uint32_t uport, const bcm_port_info_t* info) {
  if (info == nullptr || uport < 1 || uport > cvar_switch.port_count || cvar_switch.ports == nullptr)
    return -18;
  PdepLockGuard g(cvar_switch.device_db, 88, "proto_sup");
  uint32_t* w = cvar_switch.ports[uport - 1].w;
  w[kPortWordEnable] = static_cast<uint32_t>(info->enable);
  w[kPortWordLink] = static_cast<uint32_t>(info->linkstatus);
  w[kPortWordSpeed] = static_cast<uint32_t>(info->speed);
  w[kPortWordDuplex] = static_cast<uint32_t>(info->duplex);
  return 0;
}

uint32_t FE_ProtoGetStpMode() { return cvar_switch.stp_mode.load(); }

void FE_ProtoSetStpMode(uint32_t mode) {
  PdepLockGuard g(cvar_switch.device_db, __LINE__, "proto_sup");
  cvar_switch.stp_mode.store(mode);
}

void proto_sup_lag_start_set(int (*start)()) { g_lag_start = start; }

int FE_ProtoSupInit() {
  // Start-up runs it once; the record and the locks live to power-off.
  if (g_started) return 0;
  g_started = true;
  pdep_snapshot_lock_create();
  build_switch_record(static_cast<uint32_t>(board_info().uport_count));
  if (g_lag_start != nullptr) g_lag_start();
  if (wpTimerInit() != 0) sal_assert("wpTimerInit(0)==0", "proto_sup", 142);
  return 0;
}
