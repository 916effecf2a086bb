#pragma once

void cyg_net_snmp_init();
