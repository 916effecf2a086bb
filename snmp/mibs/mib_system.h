// The MIB-II system group (1.3.6.1.2.1.1.1-7) and snmp group
// (1.3.6.1.2.1.11): values from the system back end's group 0 and the
// library's statistics. sysContact, sysName, sysLocation and
// snmpEnableAuthenTraps are writable.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_system_group();
u_char* var_system(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                   WriteMethod** write_method);
// Column 4, 5 or 6 of the name picks sysContact, sysName or sysLocation.
// RESERVE1: OCTET STRING, at most 255 bytes, printable; ACTION keeps the
// current text for UNDO and stores the new one (commitFailed when it did not
// take); UNDO stores the kept text again.
int write_system(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP, oid* name,
                 size_t name_len);

void init_snmp_group();
u_char* var_snmp(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                 WriteMethod** write_method);
int write_snmpEnableAuthenTraps(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                u_char* statP, oid* name, size_t name_len);

// The ip group: the library's own module, with ipForwarding.0 and
// ipDefaultTTL.0 answered and written through the system back end.
void init_ip_group();
u_char* var_ip_settings(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                        WriteMethod** write_method);
int write_ipForwarding(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                       oid* name, size_t name_len);
int write_ipDefaultTTL(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                       oid* name, size_t name_len);

// Pending UNDO entries of these groups (tests).
size_t system_pending_undo();

}  // namespace swmib
