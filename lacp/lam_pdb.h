// The LACP object store: RAM tables of configuration objects that the
// configuration side keeps up to date and that the engine consults when it
// rebuilds a port or an aggregator. Nothing here is saved to NVRAM.
#pragma once

#include <cstdint>

enum : uint32_t {
  EN_LAM_PDB_ENABLED_PORTS = 1,
  EN_LAM_PDB_TRUNK = 2,
  EN_LAM_PDB_AGGREGATOR = 4,
  EN_LAM_PDB_PORT_LACP = 5,
  EN_LAM_PDB_PORT_AGG_MAP = 7,
};

inline constexpr uint32_t kLamTrunkNameLen = 32;  // with the NUL
inline constexpr uint32_t kLamPdbTrunkSlots = 32;
inline constexpr uint32_t kLamPdbSlots = 128;

// A named static or LACP trunk (type 2), keyed by its name.
struct LamTrunkObject {
  char name[kLamTrunkNameLen];  // NUL-terminated, at most 31 characters
  uint8_t is_static;            // 1 static trunk, 0 LACP trunk
  uint8_t count;                // ports requested
  uint8_t criterion;            // port selection criterion
  uint8_t zero;
  uint8_t ports[16];  // bit p%8 of byte p/8 = port index p
};
static_assert(sizeof(LamTrunkObject) == 52);

// An aggregator snapshot (type 4), keyed by the aggregator id.
struct LamPdbAggObject {
  uint32_t agg_id;
  char name[256];
  uint8_t actor_system[6];
  uint16_t actor_sys_pri;
  uint16_t actor_oper_key;
  uint8_t up;
  uint32_t notification_enable;
  uint16_t collector_max_delay;
};
static_assert(sizeof(LamPdbAggObject) == 280);

// Stored LACP admin values of a port (type 5), keyed by the port index.
struct LamPdbPortLacp {
  uint32_t port;
  uint16_t actor_sys_pri;
  uint16_t actor_admin_key;
  uint16_t partner_admin_sys_pri;
  uint8_t partner_admin_system[6];
  uint16_t partner_admin_key;
  uint16_t actor_port_pri;
  uint16_t partner_admin_port;
  uint16_t partner_admin_port_pri;
  uint8_t actor_admin_state;
  uint8_t partner_admin_state;
};
static_assert(sizeof(LamPdbPortLacp) == 28);

// The aggregator an LACP trunk port last used (type 7), keyed by the port index.
struct LamPortAggMapEntry {
  uint32_t port;
  uint32_t individual;  // 1 when built for an individual link
  uint32_t agg_index;
  uint16_t actor_key;
  uint16_t partner_key;
  uint16_t actor_sys_pri;
  uint16_t partner_sys_pri;
  uint8_t partner_sys[6];
};
static_assert(sizeof(LamPortAggMapEntry) == 28);

// Empties every table; 0.
int FG_LamPdbInit();
// Stores an object of the type (its size follows the type); 0, or -1 for an
// unknown type or a full table.
int FG_LamPdbUpdate(const void* object, uint32_t type);
// Type 2: frees the slot of the object's name (0 also when none); types 1,
// 4, 5, 7: nothing, 0; any other type -1.
int FG_LamPdbDelete(const void* object, uint32_t type);
// Getters copy the whole object: 0, or -1 when no slot matches.
int FG_LamPdbGetEnabledPorts(uint8_t out[16]);
int FG_LamPdbGetTrunk(LamTrunkObject* out, const char* name);
int FG_LamPdbGetAgg(LamPdbAggObject* out, uint32_t agg_id);
int FG_LamPdbGetPortLacp(LamPdbPortLacp* out, uint32_t port);
int FG_LamPdbGetPortAggMap(LamPortAggMapEntry* out, uint32_t port);
// Nothing to flush or close in RAM.
int FG_LamPdbCommit(uint32_t type);
void FG_LamPdbClose();
