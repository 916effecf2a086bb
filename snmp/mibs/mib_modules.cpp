#include "snmp/mibs/mib_modules.h"

#include "snmp/mibs/mib_dot1d.h"
#include "snmp/mibs/mib_dot1q.h"
#include "snmp/mibs/mib_at_egp.h"
#include "snmp/mibs/mib_dot3ad.h"
#include "snmp/mibs/mib_entity_ifx.h"
#include "snmp/mibs/mib_etherlike.h"
#include "snmp/mibs/mib_interfaces.h"
#include "snmp/mibs/mib_ip.h"
#include "snmp/mibs/mib_mau.h"
#include "snmp/mibs/mib_rmon.h"
#include "snmp/mibs/mib_lldp.h"
#include "snmp/mibs/mib_lldp_ext.h"
#include "snmp/mibs/mib_lldp_med.h"
#include "snmp/mibs/mib_radius_dot1x.h"
#include "snmp/mibs/mib_rmon2.h"
#include "snmp/mibs/mib_system.h"

extern "C" {
void init_sysORTable(void);
void init_icmp(void);
void init_tcp(void);
void init_udp(void);
void init_snmpEngine(void);
void init_usmStats(void);
void init_usmUser(void);
void init_vacm_vars(void);
}

namespace swmib {

int init_mib_modules() {
  init_system_group();
  init_sysORTable();
  init_interfaces();
  init_atMIB();
  init_egp();
  init_dot1dBase();
  init_dot1dExtBase();
  init_dot1dGarp();
  init_dot1dGmrp();
  init_dot1dPriority();
  init_dot1dStatic();
  init_dot1dStp();
  init_dot1dTp();
  init_dot1qBase();
  init_dot1qStatic();
  init_dot1qTp();
  init_dot1qVlan();
  init_ip_group();
  init_ip_tables();
  init_icmp();
  init_tcp();
  init_udp();
  init_dot3();
  init_snmp_group();
  init_ifMau();
  init_dot3ad();
  init_entity();
  init_rmon2();
  init_ifMib();
  init_Radius();
  init_Dot1X();
  init_lldpMIB();
  init_lldpXdot1MIB();
  init_lldpXdot3MIB();
  init_lldpXMedMIB();
  init_rmonlite();
  init_snmpEngine();
  init_usmStats();
  init_usmUser();
  init_vacm_vars();
  return 0;
}

}  // namespace swmib
