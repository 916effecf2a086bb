#include "snmp/backend/snmpapp.h"

void snmpapp_lldp_mib_register() {}
