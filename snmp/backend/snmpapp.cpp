#include "snmp/backend/snmpapp.h"

void snmpapp_bridge_mib_register() {}
void snmpapp_lldp_mib_register() {}
