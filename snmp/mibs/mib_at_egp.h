// The address translation table and the EGP group of MIB-II (RFC 1213),
// answered by the system back end's groups 3 and 4. The switch routes
// nothing: atTable holds five fixed rows and egpNeighTable none.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_atMIB();
// The row of an atTable request among the fixed instances
// <i>.10.10.10.10, i = 1..5: the exact one, or for a get-next the first one
// after the request; writes the instance back into name. 0 when none.
uint32_t header_atEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len);
u_char* var_atEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method);
// The rows are fixed: a write of a well-formed value (INTEGER; OCTET STRING
// of 6 octets; IpAddress) answers notWritable, a malformed one wrongType or
// wrongLength. Nothing is ever stored.
int write_atIfIndex(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP, oid* name,
                    size_t name_len);
int write_atPhysAddress(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                        oid* name, size_t name_len);
int write_atNetAddress(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                       oid* name, size_t name_len);

void init_egp();
u_char* var_egp(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                WriteMethod** write_method);
u_char* var_egpNeighEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                          WriteMethod** write_method);

}  // namespace swmib
