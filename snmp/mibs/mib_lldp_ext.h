// The LLDP 802.1 and 802.3 extension MIBs (LLDP-EXT-DOT1-MIB under
// lldpExtensions.32962, LLDP-EXT-DOT3-MIB under lldpExtensions.4623),
// answered by the LLDP back end over the request bus (groups 18 to 23).
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_lldpXdot1MIB();
void init_lldpXdot3MIB();

// The port tables of each module (configuration and local data).
u_char* var_lldpXdot1PortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method);
u_char* var_lldpXdot1LocProtoVlanTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                       WriteMethod** write_method);
u_char* var_lldpXdot1LocVlanNameTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                      WriteMethod** write_method);
u_char* var_lldpXdot1LocProtocolTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                      WriteMethod** write_method);
u_char* var_lldpXdot1RemTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method);
u_char* var_lldpXdot1RemProtoVlanTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                       WriteMethod** write_method);
u_char* var_lldpXdot1RemVlanNameTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                      WriteMethod** write_method);
u_char* var_lldpXdot1RemProtocolTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                      WriteMethod** write_method);
u_char* var_lldpXdot3PortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method);
u_char* var_lldpXdot3RemTables(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method);

// Writes take the port from the varbind's name.
int write_lldpXdot1ConfigTxEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char*,
                                  oid* name, size_t name_len);
int write_lldpXdot3PortConfigTLVsTxEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                          u_char*, oid* name, size_t name_len);

// The registered records (tests).
struct variable7* lldpXdot1_records(size_t* count);
struct variable7* lldpXdot3_records(size_t* count);
// Pending UNDO entries of both modules (tests).
size_t lldp_ext_pending_undo();

}  // namespace swmib
