// The MAU MIB (RFC 3636): ifMauTable and ifMauAutoNegTable over the user
// ports, answered by the system back end's group 5 over the request bus.
// Both tables are indexed by the port alone.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_ifMau();
u_char* var_ifMauTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method);
u_char* var_ifMauAutoNegTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method);
// ifMauDefaultType.<port>: RESERVE1 takes an OBJECT IDENTIFIER of a MAU
// type (1.3.6.1.2.1.26.4.<type>); ACTION keeps the port's current default
// for UNDO and hands the new one to the back end (commitFailed when it
// refuses it); UNDO puts the kept one back.
int write_ifMauDefaultType(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                           oid* name, size_t name_len);
// ifMauAutoNegAdminStatus.<port> (INTEGER 1 or 2) and
// ifMauAutoNegCapAdvertisedBits.<port> (BITS, one or two octets), with the
// same phases.
int write_ifMauAutoNegTable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                            oid* name, size_t name_len);

// Pending UNDO entries (tests).
size_t mau_pending_undo();

}  // namespace swmib
