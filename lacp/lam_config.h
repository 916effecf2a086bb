// The configuration and status interface of link aggregation, for the
// command line, the web pages, SNMP, LLDP and the item "lacp".
#pragma once

#include <cstdint>

#include "lacp/lam_types.h"

struct ConfigAccessors;

int FE_LamEnablePorts(uint8_t* ports);
int FE_LamDisablePorts(uint8_t* ports);
// Stops LACP on the ports of `off` and starts it on those of `on` (a
// restart for ports in both); 0, or the first step's code. *enabling (when
// given) tells whether the second step ran.
int FE_LamRestartPorts(uint8_t* off, uint8_t* on, bool* enabling = nullptr);
int FE_LamGetEnabledPorts(uint8_t* out);
int FE_LamGetPortInfo(int32_t port, LamPortInfo* out);
int FE_LamSetPortAdminKey(int32_t port, uint16_t key, uint32_t apply);
int FE_LamGetPortAdminKey(int32_t port, uint16_t* out);
int FE_LamSetSystemPriority(uint16_t prio, uint32_t apply);
int FE_LamGetSystemPriority(uint16_t* out);
int FE_LamGetSystemId(uint8_t out[6]);
int FE_LamSetPortPriority(int32_t port, uint16_t prio, uint32_t apply);
int FE_LamGetPortPriority(int32_t port, uint16_t* out);
int FE_LamSetPortTimeout(int32_t port, uint32_t timeout, uint32_t apply);
int FE_LamGetPortTimeout(int32_t port, uint32_t* out);
// The aggregator record a port (0..N-1) or an aggregator id (1024 + i) names.
int FE_LaslGetAggregator(uint32_t id, LamAggRecord** out);
// Statistics of a port's LACP record; 279 when LACP does not run on it.
struct LamPortStats {
  uint32_t lacpdus_rx, marker_rx, marker_resp_rx, illegal_rx, lacpdus_tx, marker_resp_tx;
};
int lam_get_port_stats(int32_t port, LamPortStats* out);
// Clears the LACP counters of every port.
void lam_clear_stats();
// Dumps a port's records on the console (a developer's diagnostic).
void FE_LamShowPortInfo(uint32_t port);

const char* FE_LamRcvStateName(uint32_t s);
const char* FE_LamPeriodicStateName(uint32_t s);
const char* FE_LamSelectedStateName(uint32_t s);
const char* FE_LamMuxStateName(uint32_t s);
const char* FE_LamActorChurnStateName(uint32_t s);
const char* FE_LamPartnerChurnStateName(uint32_t s);

int32_t FE_Lam_Serializer(uint32_t op, const ConfigAccessors* io);
