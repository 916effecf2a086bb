// Loop detection: every 2 seconds a small probe leaves each linked,
// forwarding port; a probe that comes back on the port that sent it shows a
// loop below that port, which is then disabled until the recovery time has
// passed (0: until detection stops). The "loop_detect" item starts and stops
// it.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"
#include "platform/kit/pkt.h"

inline constexpr uint32_t kLoopProbeLen = 28;

int loopdetect_start();
int loopdetect_stop();
uint32_t loopdetect_running();
void loopdetect_recovery_time_set(uint32_t seconds);
void loopdetect_recovery_time_get(uint32_t* out);
// Sends one probe out of the user port.
void irrigate(uint32_t uport);
// 1 while detection keeps the port disabled.
uint32_t loopdetect_port_looped(uint32_t uport);

// The probe that user port uport sends (28 bytes).
void loopdetect_probe_build(uint32_t uport, uint8_t out[kLoopProbeLen]);
// The receive handler "loop_detect".
int loopdetect_rx(int unit, bcm_pkt_t* pkt, void* cookie);
// One pass of the thread "loop_detect_two_sec" (probes and recoveries).
void loopdetect_pass();

int32_t loop_detect_item_cb(uint32_t op, const ConfigAccessors* io);
