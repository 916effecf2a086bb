// The LLDP-MIB (1.0.8802.1.1.2): configuration, statistics, local system
// data and the remote systems data, answered by the LLDP back end over the
// request bus (1,7) with SnmpLldpRequest blocks.
#pragma once

#include <cstdint>
#include <span>

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_lldpMIB();

u_char* var_lldpMIB(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                    WriteMethod** write_method);
u_char* var_lldpPortConfigTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method);
u_char* var_lldpConfigManAddrTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method);
u_char* var_lldpStatsTxPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method);
u_char* var_lldpStatsRxPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                 WriteMethod** write_method);
u_char* var_lldpLocPortTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                             WriteMethod** write_method);
u_char* var_lldpLocManAddrTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method);
u_char* var_lldpRemTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                         WriteMethod** write_method);
u_char* var_lldpRemManAddrTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                WriteMethod** write_method);
u_char* var_lldpRemUnknownTLVTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method);
u_char* var_lldpRemOrgDefInfoTable(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                   WriteMethod** write_method);

// Write methods. Each takes its object (and port) from name: RESERVE1
// checks type, length, range and instance; RESERVE2 refuses timers that
// break their relations (inconsistentValue); ACTION keeps the current value
// for UNDO and applies the new one through the back end (commitFailed when
// the back end refuses); UNDO puts the kept value back.
int write_lldpMessageTxInterval(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                                oid* name, size_t name_len);
int write_lldpMessageTxHoldMultiplier(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                      u_char* statP, oid* name, size_t name_len);
int write_lldpReinitDelay(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                          oid* name, size_t name_len);
int write_lldpTxDelay(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP, oid* name,
                      size_t name_len);
int write_lldpNotificationInterval(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                   u_char* statP, oid* name, size_t name_len);
int write_lldpPortConfigAdminStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                    u_char* statP, oid* name, size_t name_len);
int write_lldpPortConfigNotificationEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                           u_char* statP, oid* name, size_t name_len);
int write_lldpPortConfigTLVsTxEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                     u_char* statP, oid* name, size_t name_len);
int write_lldpConfigManAddrPortsTxEnable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                         u_char* statP, oid* name, size_t name_len);

// Pending UNDO entries of all write methods (tests).
size_t lldp_pending_undo();
// Forgets the cached time marks of the remote tables (tests).
void lldp_reset_time_marks();

namespace lldpmib {

// A remote entry as the port-list answer names it.
struct RemoteEntry {
  uint32_t port;    // port index (user port - 1)
  uint32_t remote;  // remote index (entry number - 1)
};

// Reads the port-list answer of the back end (a 16-bit count, then one
// (port index, remote index) octet pair per entry) into out. Counts beyond
// the data area or out are cut. The number of entries.
size_t parse_port_list(std::span<const uint8_t> data, std::span<RemoteEntry> out);

// column ‖ time mark ‖ port index + 1 ‖ remote index + 1 into out. The
// length, 0 when out is too short.
size_t rem_instance(std::span<const oid> column, uint32_t time_mark, const RemoteEntry& e, std::span<oid> out);

// column ‖ [time mark ‖ port + 1 ‖ remote + 1 ‖] subtype ‖ one
// sub-identifier per address octet (with_entry false: the local form).
size_t man_addr_instance(std::span<const oid> column, bool with_entry, uint32_t time_mark, const RemoteEntry& e,
                         uint32_t subtype, std::span<const uint8_t> address, std::span<oid> out);

// The OBJECT IDENTIFIER value of a management address's object-identifier
// octets: dotted decimal text ("1.3.6.1.2.1.2.2.1.1"), or else the BER
// encoding of the sub-identifiers that the TLV carries. zeroDotZero for
// empty or unreadable octets. The number of sub-identifiers (at least 2).
size_t oid_from_octets(std::span<const uint8_t> octets, std::span<oid> out);

}  // namespace lldpmib
}  // namespace swmib
