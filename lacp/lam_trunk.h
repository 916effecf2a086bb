// Named static and LACP trunks built by the LACP module itself, and the
// trunk and aggregator read-outs. Operator trunks live in the trunk manager;
// these operations have no command of their own.
#pragma once

#include <cstdint>

#include "lacp/lam_pdb.h"
#include "lacp/lam_types.h"

// A trunk whose last member left it, remembered by its hardware trunk id so
// that adding a port re-creates it.
struct LamTrunkInfoEntry {
  char name[kLamTrunkNameLen];
  uint32_t is_static;  // 1 when it was a static trunk
  int32_t trunk_id;    // -1: entry free
  uint32_t criterion;
};

struct LamTrunkInfo {
  char name[kLamTrunkNameLen];
  uint32_t port_count;  // attached ports
  uint8_t ports[16];
  int32_t trunk_id;  // hardware trunk id
  uint32_t agg_id;
  uint32_t kind;  // FE_LamGetTrunkInfo: 1 static, 0 LACP; FE_LamGetAggInfo: the trunk type
  uint32_t state;
};

struct LamTrunkList {
  uint32_t count;         // aggregators that are static or LACP trunks
  uint32_t first_agg_id;  // 1024
  uint8_t aggs[16];       // bit i: aggregator 1024 + i is such a trunk
};

// 0, 252 port out of range, 254 speed unlike the first port's, 255 not full
// duplex, 256 port already in a trunk, 257 empty set.
int FE_LamCheckTrunkPorts(const uint8_t ports[16]);
// A static (lacp 0) or LACP trunk named name over the ports; 0 or a code.
int FE_LamCreateTrunk(const char* name, const uint8_t ports[16], uint32_t count, uint32_t lacp, uint32_t criterion);
int FE_LamAddPortToTrunk(int32_t trunk_id, uint32_t port);
int FE_LamRemovePortFromTrunk(int32_t trunk_id, uint32_t port);
int FG_LamDeleteTrunk(int32_t trunk_id);
// Deletes every static trunk (the module going down).
void FL_LamDeleteStaticTrunks();

// id: a port index or an aggregator id (1024 + i).
int FE_LamGetAggId(uint32_t id, uint32_t* out);
// The aggregator id (kind 1) when the aggregator is a trunk, else its
// designated port (kind 2); -1 when there is none.
int32_t FE_LamGetTrunkOrPort(uint32_t id, uint32_t* kind);
int FE_LamGetAggInfo(uint32_t id, LamTrunkInfo* out);
int FE_LamGetTrunkList(LamTrunkList* out);
// agg_id -1: the trunk is found by the name already in out.
int FE_LamGetTrunkInfo(int32_t agg_id, LamTrunkInfo* out);
// 252 out of range, 256 when the port's aggregator is a trunk, else 274.
int FE_LamIsPortInTrunk(uint32_t port);

// Console printouts (diagnostics).
void FE_LamShowPort(uint32_t port);
void FE_LamShowAgg(uint32_t id);
void FE_LamShowTrunks();
void FE_LamPrintPortInfo(const LamPortInfo* info);

// The remembered trunk of a hardware trunk id, or null (tests).
const LamTrunkInfoEntry* lam_trunk_info_entry(int32_t trunk_id);
