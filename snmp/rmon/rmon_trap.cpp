// The probe's alarm traps: the five alarm variables as net-snmp variables,
// handed to the trap stations (v1: enterprise 1.3.6.1.2.1.16, specific 1
// risingAlarm or 2 fallingAlarm; v2c: sysUpTime.0 and snmpTrapOID.0 first).
#include "snmp/rmon/rmon_trap.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <array>
#include <cstdint>

#include "managers/rmon/rmon_probe.h"
#include "snmp/backend/snmp_trap.h"

namespace {

// Adds alarm column `column` of the alarm as an INTEGER.
bool add_integer(netsnmp_variable_list** list, uint32_t column, uint32_t index, uint32_t value) {
  const oid name[] = {1, 3, 6, 1, 2, 1, 16, 3, 1, 1, column, index};
  const long v = static_cast<int32_t>(value);
  return snmp_varlist_add_variable(list, name, OID_LENGTH(name), ASN_INTEGER, &v, sizeof v) != nullptr;
}

void send_alarm_trap(const RmonTrapRequest* trap) {
  if (trap == nullptr || (trap->direction != 1 && trap->direction != 2)) return;
  netsnmp_variable_list* list = nullptr;
  const uint32_t i = trap->alarm_index;
  // The library's sub-identifiers are wider than the probe's.
  std::array<oid, kRmonAlarmVarSubids> variable{};
  const size_t n = trap->variable_len < variable.size() ? trap->variable_len : variable.size();
  for (size_t k = 0; k < n; ++k) variable[k] = trap->variable[k];
  const oid var_name[] = {1, 3, 6, 1, 2, 1, 16, 3, 1, 1, 3, i};
  const bool ok = add_integer(&list, 1, i, i) &&
                  snmp_varlist_add_variable(&list, var_name, OID_LENGTH(var_name), ASN_OBJECT_ID, variable.data(),
                                            n * sizeof(oid)) != nullptr &&
                  add_integer(&list, 4, i, trap->sample_type) && add_integer(&list, 5, i, trap->value) &&
                  add_integer(&list, trap->direction == 1 ? 7 : 8, i, trap->threshold);
  if (ok) {
    snmp_trap_send_rmon(static_cast<int32_t>(trap->direction), trap->community != nullptr ? trap->community : "",
                        list);
  }
  if (list != nullptr) snmp_free_varbind(list);
}

}  // namespace

void rmon_trap_install() { rmon_trap_sender_set(send_alarm_trap); }
