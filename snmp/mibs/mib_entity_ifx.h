// The physical entity of the ENTITY-MIB (RFC 2737; one entity, instance 0)
// and two columns of ifXTable (RFC 2863), answered by the system back end's
// groups 7 and 9.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_entity();
u_char* var_entPhysicalTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                             WriteMethod** write_method);
// entPhysicalSerialNum.0: RESERVE1 takes an OCTET STRING of printable
// characters, at most 32; ACTION keeps the current serial number for UNDO
// and hands the new text to the back end (commitFailed when it refuses).
int write_entPhysicalSerialNum(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                               oid* name, size_t name_len);

void init_ifMib();
u_char* var_ifXTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                     WriteMethod** write_method);
// ifLinkUpDownTrapEnable.<port>: RESERVE1 takes an INTEGER enabled(1) or
// disabled(2); ACTION keeps the port's flag for UNDO and sets the new one.
int write_ifLinkUpDownTrapEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                 u_char* statP, oid* name, size_t name_len);

// Pending UNDO entries (tests).
size_t entity_ifx_pending_undo();

}  // namespace swmib
