// The RADIUS client server tables (radiusAuthServerTable, RFC 2618;
// radiusAccServerTable, RFC 2620) and two columns of the 802.1X
// authenticator's dot1xAuthSessionStatsTable, answered by the system back
// end's groups 10 and 11. The RADIUS tables are indexed by the server row,
// the 802.1X table by the port.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_Radius();
u_char* var_radiusAuthServerTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                  WriteMethod** write_method);
u_char* var_radiusAccServerTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method);

void init_Dot1X();
u_char* var_dot1xAuthSessionStatsTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                       WriteMethod** write_method);

}  // namespace swmib
