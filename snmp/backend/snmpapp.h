#pragma once

int snmpapp_system_init();
void snmpapp_bridge_mib_register();
void snmpapp_lldp_mib_register();
void snmpapp_start();
