// The EtherLike MIB (RFC 3635): dot3StatsTable, dot3CollTable,
// dot3ControlTable and dot3PauseTable over the user ports, answered by the
// system back end's group 2.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_dot3();
u_char* var_dot3StatsEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                           WriteMethod** write_method);
// dot3CollFrequencies.<port>.<count>: the back end counts frames with a
// single collision only, so each port has the row count 1.
u_char* var_dot3CollEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                          WriteMethod** write_method);
u_char* var_dot3ControlEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                             WriteMethod** write_method);
u_char* var_dot3PauseEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                           WriteMethod** write_method);
// dot3PauseAdminMode.<port>: RESERVE1 takes an INTEGER 1..4; ACTION keeps
// the port's mode for UNDO, sets the new one and reads it back
// (commitFailed when the port did not take it); UNDO puts the kept mode back.
int write_dot3PauseAdminMode(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                             oid* name, size_t name_len);

// Pending UNDO entries (tests).
size_t etherlike_pending_undo();

}  // namespace swmib
