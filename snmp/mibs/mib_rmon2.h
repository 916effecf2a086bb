// The probe configuration of the RMON2 MIB (RFC 2021): the probeConfig
// scalars and trapDestTable, answered by the system back end's group 8.
// They sit under the RMON subtree beside the RMON module's tables, each
// record at its full name.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_rmon2();
u_char* var_probeConfig(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                        WriteMethod** write_method);
// probeResetControl.0 (INTEGER 1..3), probeDownloadFile.0 (text, at most
// 127 octets), probeDownloadTFTPServer.0 (IpAddress), probeDownloadAction.0
// (INTEGER 1..3): checked in RESERVE1. The reset control acts in COMMIT
// (a reboot cannot be undone); the others are set in ACTION with the old
// value kept for UNDO. A refusal of the back end answers commitFailed.
int write_probeConfig(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                      oid* name, size_t name_len);
// trapDestTable has no rows (the agent's trap stations live in its own
// configuration store): every lookup answers none.
u_char* var_trapDestEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                          WriteMethod** write_method);

// The checks of write_probeConfig in RESERVE1 for the object whose name ends
// in column (5..8) followed by 0: 0 or the SNMP error.
int probe_config_check(oid column, const u_char* var_val, u_char var_val_type, size_t var_val_len);
// Dotted IPv4 text <-> 4 octets in network order; false for a text that is
// not an address (the octets are then 0.0.0.0).
bool probe_server_octets(const char* text, uint8_t out[4]);
void probe_server_text(const uint8_t in[4], char* out, size_t size);

// Pending UNDO entries (tests).
size_t rmon2_pending_undo();

}  // namespace swmib
