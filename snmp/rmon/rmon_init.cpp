#include "snmp/rmon/rmon_init.h"

void rmon_init() {}
