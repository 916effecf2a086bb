#include "snmp/mibs/mib_modules.h"

#include "snmp/mibs/mib_interfaces.h"
#include "snmp/mibs/mib_lldp_ext.h"
#include "snmp/mibs/mib_lldp_med.h"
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
  init_ip_group();
  init_icmp();
  init_tcp();
  init_udp();
  init_snmp_group();
  init_snmpEngine();
  init_usmStats();
  init_usmUser();
  init_vacm_vars();
  init_lldpXdot1MIB();
  init_lldpXdot3MIB();
  init_lldpXMedMIB();
  return 0;
}

}  // namespace swmib
