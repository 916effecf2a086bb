// The protocol engines' switch-wide record and the support layer's start.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/proto/pdep_lock.h"
#include "platform/kit/bcm_port.h"

// Port record of the switch-wide record: 399 words, record i for user port
// i + 1. The spanning-tree engines own the meaning of most words; the
// support layer fills their initial values and keeps the status words.
inline constexpr uint32_t kProtoPortWords = 399;
inline constexpr uint32_t kProtoInstances = 64;
enum : uint32_t {
  kPortWordIndex = 0,
  kPortWordEnable = 1,
  kPortWordLink = 2,
  kPortWordSpeed = 3,
  kPortWordDuplex = 4,
  kPortWordInstances = 11,  // 64 entries of 6 words
  kPortWordAuthorized = 396,  // 802.1X: 0 while the port is held unauthorised
  kPortWordParticipate = 397,
};

struct ProtoPortRecord {
  uint32_t w[kProtoPortWords];
};

// Spanning-tree mode word.
enum : uint32_t {
  kStpModeRstp = 0,
  kStpModeMstp = 1,
  kStpModeNone = 2,
};

struct ProtoSwitchRecord {
  uint32_t port_count = 0;
  uint32_t instances_per_port = 0;
  // Written by the engines under device_db, read without a lock.
  std::atomic<uint32_t> stp_mode{kStpModeNone};
  ProtoPortRecord* ports = nullptr;  // port_count records ("Proto")
  LockId device_db = 0;              // the lock "DeviceDB" of the port table
};

extern ProtoSwitchRecord cvar_switch;

// Copies the kit's enable, link status, speed and duplex into the port's
// record under "DeviceDB". 0; -18 for a port outside 1..N or before start.
int FE_ProtoSetPortStatus(uint32_t uport, const bcm_port_info_t* info);
uint32_t FE_ProtoGetStpMode();
// Sets the mode word under "DeviceDB" (the engines' enable and disable).
void FE_ProtoSetStpMode(uint32_t mode);

// Builds the snapshot lock, the switch-wide record, the link-aggregation
// platform layer and the timer service, in that order. 0.
int FE_ProtoSupInit();
// The link-aggregation platform layer's start that FE_ProtoSupInit runs.
// Link aggregation sits above this layer, so the start-up sets it before
// FE_ProtoSupInit; without it the step is skipped.
void proto_sup_lag_start_set(int (*start)());
// Sets every user port forwarding when no spanning tree runs.
void FE_PdepForwardAllPorts();
