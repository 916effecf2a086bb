// The interfaces group (RFC 1213): ifNumber and ifTable, answered by the
// system back end's group 1 over the request bus. ifAdminStatus is the one
// writable object.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

// The most ports ifTable shows.
inline constexpr size_t kIfTablePorts = 128;

void init_interfaces();
u_char* var_interfaces(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method);
u_char* var_ifEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method);
// Takes its port from name (1.3.6.1.2.1.2.2.1.7.<port>): RESERVE1 checks
// type, length, value (1..3) and port; ACTION keeps the port's current
// status for UNDO and applies the new one (commitFailed when the port did
// not take it); UNDO puts the kept status back.
int write_ifAdminStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                        oid* name, size_t name_len);

// Pending UNDO entries (tests).
size_t interfaces_pending_undo();

}  // namespace swmib
