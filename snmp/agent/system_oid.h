// The SNMP agent's system object identifier (sysObjectID).
#pragma once

#include <cstdint>

struct SnmpObjectId {
  const long* arcs;
  uint32_t count;
};

SnmpObjectId snmp_system_object_id();
