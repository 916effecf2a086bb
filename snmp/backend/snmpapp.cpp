#include "snmp/backend/snmpapp.h"
