// The LLDP-MED extension MIB (media endpoint discovery), served under
// lldpExtensions.10247 and answered by the LLDP back end over the request
// bus (groups 9 to 16).
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_lldpXMedMIB();

u_char* var_lldpXMedMIB(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                        WriteMethod** write_method);
// lldpXMedPortConfigTable and lldpXMedLocXPoEPSEPortTable.
u_char* var_lldpXMedPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method);
u_char* var_lldpXMedLocMediaPolicyTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                        WriteMethod** write_method);
u_char* var_lldpXMedLocLocationTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                     WriteMethod** write_method);
// The remote capabilities, inventory, extended-power, PSE and PD tables.
u_char* var_lldpXMedRemTables(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method);
u_char* var_lldpXMedRemMediaPolicyTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                        WriteMethod** write_method);
u_char* var_lldpXMedRemLocationTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                     WriteMethod** write_method);

int write_lldpXMedFastStartRepeatCount(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                       oid* name, size_t name_len);
int write_lldpXMedPortConfigTLVsTxEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                         u_char*, oid* name, size_t name_len);
int write_lldpXMedPortConfigNotifEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                        oid* name, size_t name_len);

// The registered records (tests).
struct variable7* lldpXMed_records(size_t* count);
size_t lldp_med_pending_undo();

}  // namespace swmib
