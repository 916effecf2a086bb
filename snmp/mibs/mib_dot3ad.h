// The IEEE 802.3ad link-aggregation MIB: dot3adAggActorSystemID,
// dot3adAggPortListPorts (by aggregator 1..A) and
// dot3adAggPortActorAdminState (by user port), answered by the system back
// end's group 6 over the request bus.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_dot3ad();
u_char* var_dot3adAggTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                           WriteMethod** write_method);
u_char* var_dot3adAggPortListTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method);
u_char* var_dot3adAggPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                               WriteMethod** write_method);
// dot3adAggPortActorAdminState.<port>: RESERVE1 takes the MIB's one octet
// (OCTET STRING of length 1) or an INTEGER 0..255; ACTION keeps the port's
// state for UNDO and hands the new one to the back end (commitFailed when
// it refuses it); UNDO puts the kept one back.
int write_dot3adAggPortActorAdminState(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                       u_char* statP, oid* name, size_t name_len);

// Pending UNDO entries (tests).
size_t dot3ad_pending_undo();

}  // namespace swmib
