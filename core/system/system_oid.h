// The system object identifier (sysObjectID): shown by "show sysinfo" and
// served by the SNMP agent.
#pragma once

#include <cstdint>

struct SnmpObjectId {
  const long* arcs;
  uint32_t count;
};

SnmpObjectId snmp_system_object_id();
