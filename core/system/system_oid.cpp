#include "core/system/system_oid.h"

namespace {
const long kSystemObjectId[] = {1, 3, 6, 1, 4, 1, 2021, 10, 5};
}  // namespace

SnmpObjectId snmp_system_object_id() { return {kSystemObjectId, 9}; }
