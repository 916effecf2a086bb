// The RMON MIB (RFC 2819): etherStatsTable, historyControlTable,
// etherHistoryTable, alarmTable, eventTable and logTable. The module keeps
// no RMON state: every read goes to the probe on bus channel (0,5), every
// write on (0,6); the probe also matches the instances.
#pragma once

#include "snmp/mibs/mib_util.h"

namespace swmib {

// Registers "mibII/rmonlite" (66 records below 1.3.6.1.2.1.16).
void init_rmonlite();

u_char* var_etherStatsEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                            WriteMethod** write_method);
u_char* var_historyControlEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method);
u_char* var_etherHistoryEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method);
u_char* var_alarmEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method);
u_char* var_eventEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                       WriteMethod** write_method);
u_char* var_logEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                     WriteMethod** write_method);

// A column of an existing row (its instance from name): RESERVE1 checks
// type, length (at most 512 octets) and the probe's own check; COMMIT checks
// again and stores (commitFailed when the probe refuses by then).
int write_rmonColumn(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP, oid* name,
                     size_t name_len);
// A row's EntryStatus. RESERVE1 checks the transition against the row as it
// is (no row: only createRequest, which creates it at once; invalid on a
// fixed table or on a valid alarm or event is refused); COMMIT makes the
// change (commitFailed when it did not happen, so a delete never answers
// success while the row stays). FREE and UNDO remove a row that RESERVE1
// created for a SET that then failed.
int write_rmonStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP, oid* name,
                     size_t name_len);

// The module's records (tests): the records and their count.
const struct variable4* rmon_records(size_t* count);
// Rows created, and UNDO values kept, by a SET still in progress (tests).
size_t rmon_pending_creations();

}  // namespace swmib
