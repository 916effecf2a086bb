#include "snmp/agent/snmp_agent_hooks.h"

void snmp_agent_before_init() {}
void snmp_agent_after_init() {}
