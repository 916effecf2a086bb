#include "snmp/rmon/rmon_bus.h"

#include <cstring>
#include <vector>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "managers/rmon/rmon_probe.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_util.h"

namespace {

// Sub-identifier positions in an RMON column's name 1.3.6.1.2.1.16.g.t.1.c.i.
constexpr size_t kGroupAt = 7;
constexpr size_t kTableAt = 8;
constexpr size_t kColumnAt = 10;
constexpr size_t kIndexAt = 11;
constexpr size_t kMinBuffer = 512;

// Octets a value record's buffer needs: object identifiers count four
// octets per sub-identifier.
size_t value_octets(uint8_t type, uint16_t length) {
  return type == kRmonAsnOid ? static_cast<size_t>(length) * 4 : length;
}

}  // namespace

int rmonprobe_snmpop_get_callback(uint32_t, uint32_t, void* block, void*) {
  auto* req = static_cast<RmonSnmpRequest*>(block);
  if (req == nullptr) {
    event_logf(1, LOGMOD_RMON, "%s: %s\n", "rmonprobe_snmpop_get_callback", "sem parametros");
    return 1;
  }
  if (req->status == nullptr || req->result == nullptr) return 1;
  *req->status = kRmonNoSuchName;
  *req->result = 0;
  if (req->var == nullptr || req->instance == nullptr || req->instance_len == nullptr || req->value == nullptr ||
      *req->value == nullptr || req->var->namelen <= kColumnAt || req->var->name[kColumnAt] == 0)
    return 1;
  const uint32_t group = static_cast<uint32_t>(req->var->name[kGroupAt]);
  const uint32_t table = static_cast<uint32_t>(req->var->name[kTableAt]);
  const uint32_t column = static_cast<uint32_t>(req->var->name[kColumnAt]) - 1;

  oid_val* caller = *req->value;
  // Room for the largest cell whatever capacity the caller claims; only
  // what fits the caller's buffer goes back.
  std::vector<uint8_t> buf(caller->length > kMinBuffer ? caller->length : kMinBuffer, 0);
  oid_val work{caller->type, caller->length, buf.data()};
  *req->result = rmon_intf_get(group, table, column, req->instance, req->instance_len, &work, req->exact, req->status);
  if (*req->result != 0 || *req->status != 0) return 1;
  // Never more than the caller's buffer holds.
  size_t n = value_octets(work.type, work.length);
  if (n > caller->length) {
    *req->status = kRmonGenErr;
    return 1;
  }
  caller->type = work.type;
  caller->length = work.length;
  if (n > 0 && caller->value != nullptr) std::memcpy(caller->value, buf.data(), n);
  return 0;
}

int rmonprobe_snmpop_set_callback(uint32_t, uint32_t, void* block, void*) {
  auto* req = static_cast<RmonSnmpSetRequest*>(block);
  if (req == nullptr) {
    event_logf(1, LOGMOD_RMON, "%s: %s\n", "rmonprobe_snmpop_set_callback", "sem parametros");
    return 1;
  }
  if (req->value == nullptr || req->status == nullptr || req->result == nullptr) return 1;
  *req->result = 0;
  // The instance must name a row: group, table, column and index.
  if (req->instance == nullptr || req->instance_len <= kIndexAt || req->instance[kColumnAt] == 0) {
    *req->status = kRmonNoSuchName;
    return 0;
  }
  const uint32_t group = req->instance[kGroupAt];
  const uint32_t table = req->instance[kTableAt];
  const uint32_t column = req->instance[kColumnAt] - 1;
  const uint32_t index = req->instance[kIndexAt];

  const size_t n = value_octets(req->value->type, req->value->length);
  // At least one 32-bit word: an EntryStatus change reads one whatever the
  // length says.
  std::vector<uint8_t> buf(n > 4 ? n : 4, 0);
  if (n > 0) {
    if (req->value->value == nullptr) return 1;
    std::memcpy(buf.data(), req->value->value, n);
  }
  oid_val work{req->value->type, req->value->length, buf.data()};
  switch (req->action) {
    case 6:
      *req->result = rmon_intf_status_set(group, table, index, &work, req->status);
      break;
    case 0:
    case 1:
      *req->result = rmon_intf_set(group, table, column, index, &work, req->action == 0 ? 1 : 2, req->status);
      break;
    case 3:
      // The store itself does not check: check again, so that a commit never
      // stores what the check would refuse (the row may have changed since).
      *req->result = rmon_intf_set(group, table, column, index, &work, 1, req->status);
      if (*req->result == 0 && *req->status == 0)
        *req->result = rmon_intf_set(group, table, column, index, &work, 3, req->status);
      break;
    default:
      *req->status = kRmonGenErr;
      *req->result = 1;
      break;
  }
  // A row or column changed: the "rmon" item keeps every row in use, those
  // under creation too (a SET's saves are one commit, before its answer).
  if ((req->action == 3 || req->action == 6) && *req->result == 0 && *req->status == 0) config_save_item("rmon");
  return 0;
}

int rmon_snmp_callbacks_register() {
  if (snmp_bus_register(SNMP_BUS_LIB, SNMP_BUS_RMON_GET, rmonprobe_snmpop_get_callback, nullptr) != 0) return -1;
  if (snmp_bus_register(SNMP_BUS_LIB, SNMP_BUS_RMON_SET, rmonprobe_snmpop_set_callback, nullptr) != 0) return -1;
  return 0;
}
