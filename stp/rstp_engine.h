// The RSTP engine's machines, procedures, call queue and BPDU codec. These
// run with the engine lock held; nothing here takes a lock or talks to the
// switch except through the engine's platform operations.
#pragma once

#include <cstdint>

#include "stp/rstp_types.h"

// The engine the machines work on. The switch uses one for its whole life;
// tests point it at one of several engines between steps.
RstpEngine* rstp_engine();
void rstp_engine_use(RstpEngine* engine);
// Zeroes an engine and binds its platform operations.
void rstp_engine_reset(RstpEngine* engine, const RstpPlatformOps& ops);

inline RstpBridge& rstp_bridge(uint8_t b = 0) { return rstp_engine()->VG_RstpBridge[b]; }
inline RstpPort& rstp_port(uint8_t b, uint16_t p) { return rstp_bridge(b).ports[p]; }

// Engine lock of the current engine.
void rstp_lock();
void rstp_unlock();
struct RstpLockGuard {
  RstpLockGuard() { rstp_lock(); }
  ~RstpLockGuard() { rstp_unlock(); }
  RstpLockGuard(const RstpLockGuard&) = delete;
  RstpLockGuard& operator=(const RstpLockGuard&) = delete;
};

// ---- call queue and dispatch ----
void FL_RstpCallQueueInit(RstpCallQueue* q);
void FL_RstpCallQueuePut(RstpCallQueue* q, uint32_t allPorts, uint8_t b, uint16_t port, uint32_t machine);
bool FL_RstpCallQueueGet(RstpCallQueue* q, RstpCallEntry* out);
void FE_Rstp_RunCallQueue(RstpCallQueue* q, const void* arg);
void FL_RstpDispatch(uint8_t b, uint16_t port, uint32_t machine, const void* arg, RstpCallQueue* q);

// ---- machines ----
void FE_Rstp_PortTimerSM(uint8_t b, uint16_t port);
void FE_Rstp_PortInformationSM(uint8_t b, uint16_t port, const void* bpdu, RstpCallQueue* q);
void FE_Rstp_PortRoleSelectionSM(uint8_t b, RstpCallQueue* q);
void FE_Rstp_PortRoleTransitionSM(uint8_t b, uint16_t port, RstpCallQueue* q);
void FE_Rstp_PortStateTransitionSM(uint8_t b, uint16_t port, RstpCallQueue* q);
void FE_Rstp_TopologyChangeSM(uint8_t b, uint16_t port, RstpCallQueue* q);
void FE_Rstp_PortMigrateSM(uint8_t b, uint16_t port, RstpCallQueue* q);
void FE_Rstp_PortTransmitSM(uint8_t b, uint16_t port, RstpCallQueue* q);
void FE_Rstp_EdgeSM(uint8_t b, uint16_t port);

// ---- procedures ----
int FL_RstpComparePriority(const RstpPriorityVector& a, const RstpPriorityVector& b);
int FL_RstpCompareId(const uint8_t* a, const uint8_t* b, uint32_t len);
uint16_t FL_RstpMessageAgeIncrement(uint16_t maxAge);
void FL_RstpUpdtRolesBridge(uint8_t b);
void FL_RstpSetReRoot(uint8_t b, uint16_t port);
void FL_RstpClearReRoot(uint8_t b, uint16_t port);
void FL_RstpBridgeReset(uint8_t b);
void FL_RstpInitPortVars(uint8_t b, uint16_t port);
void FL_RstpPortListAdd(uint8_t b, uint16_t port);
void FL_RstpPortListRemove(uint8_t b, uint16_t port);
bool FL_RstpIsRoot(uint8_t b);
// Once a second: ends rapid ageing when its time is over and no port's
// tcWhile runs; FL_RstpRapidAgeingEnd ends it at once (engine stop).
void FL_RstpRapidAgeingTick(uint8_t b);
void FL_RstpRapidAgeingEnd(uint8_t b);
uint16_t FL_RstpPortNumOf(const uint8_t id[2]);

// ---- BPDUs ----
inline constexpr uint32_t kRstpConfigLen = 35;
inline constexpr uint32_t kRstpTcnLen = 4;
inline constexpr uint32_t kRstpRstLen = 36;
// Builds the BPDU of each kind for a port into out (36 bytes at least);
// returns its length.
uint32_t FL_RstpBuildConfig(uint8_t b, uint16_t port, uint8_t* out);
uint32_t FL_RstpBuildTcn(uint8_t* out);
uint32_t FL_RstpBuildRstp(uint8_t b, uint16_t port, uint8_t* out);
using RstpSender = uint32_t (*)(uint8_t b, uint16_t port, uint8_t* out);
void FL_RstpTxOnPort(uint8_t b, uint16_t port, RstpSender sender);
uint32_t FL_RstpTxConfigBuilder(uint8_t b, uint16_t port, uint8_t* out);
uint32_t FL_RstpTxTcnBuilder(uint8_t b, uint16_t port, uint8_t* out);
uint32_t FL_RstpTxRstpBuilder(uint8_t b, uint16_t port, uint8_t* out);

// Accepts one BPDU (bpdu, len bytes from the protocol identifier on) on an
// engine port: 0, 405 (discarded) or 407 (not running).
uint32_t FE_Rstp_RcvBpdu(uint8_t b, uint16_t port, const uint8_t* bpdu, uint32_t len);
// Takes the BPDU out of a received Ethernet frame (destination address first):
// skips one 802.1Q tag, checks the 802.3 length and LLC header. Returns the
// BPDU length (bytes from *bpdu on) or -1 when the frame is not a BPDU frame.
int32_t FL_RstpFrameToBpdu(const uint8_t* frame, uint32_t frame_len, const uint8_t** bpdu);

// The engine part of the start: bridge 0 and ports 1..n with their defaults,
// the running flag, and the ports whose link is up brought up. Returns the
// bridge creation's result.
uint32_t FL_RstpStartEngine(uint32_t n);
// Clears the running flag and disables bridge 0.
void FL_RstpStopEngine();
