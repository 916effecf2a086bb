#include "snmp/agent/snmpd.h"

void cyg_net_snmp_init() {}
