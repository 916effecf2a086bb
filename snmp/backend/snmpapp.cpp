#include "snmp/backend/snmpapp.h"

int snmpapp_system_init() { return 0; }
void snmpapp_bridge_mib_register() {}
void snmpapp_lldp_mib_register() {}
