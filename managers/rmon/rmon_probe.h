// The RMON probe: the six RFC 2819 tables the switch keeps (etherStats,
// historyControl, etherHistory, alarm, event, log), their rows and cells,
// the row engine, the index search, the reclamation of abandoned rows and
// the interface used by the SNMP agent, the command line, the web pages and
// the "rmon" configuration item.
//
// Locks: each table has a recursive mutex (RmonTableLock) guarding its row
// list; every read or write of a cell's value or length is done under the
// cell lock (RmonCellLock, the global scheduler lock), which is always the
// innermost lock. Where two table mutexes are held: control table first,
// then its data table.
//
// Values: an oid_val carries octets for OCTET STRING (length in octets),
// sub-identifiers for OBJECT IDENTIFIER (length in sub-identifiers, four
// octets each) and 4 octets for the integer types. Columns are 0-based at
// the rmon_intf_* functions and in column handlers, 1-based in identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/kit/sal.h"

// ---- values ------------------------------------------------------------------

struct oid_val {
  uint8_t type;    // ASN.1 type, kRmonAsn*
  uint16_t length; // octets (string), sub-identifiers (OID), 4 (integers)
  void* value;
};

struct oid_string {
  uint32_t* subids;
  uint16_t count;
};

inline constexpr uint8_t kRmonAsnInteger = 2;
inline constexpr uint8_t kRmonAsnOctetStr = 4;
inline constexpr uint8_t kRmonAsnOid = 6;
inline constexpr uint8_t kRmonAsnCounter32 = 0x41;
inline constexpr uint8_t kRmonAsnTimeTicks = 0x43;

inline constexpr uint8_t kRmonReadOnly = 1;
inline constexpr uint8_t kRmonReadWrite = 2;

// Status codes: SNMP error-status numbers.
inline constexpr int32_t kRmonNoError = 0;
inline constexpr int32_t kRmonNoSuchName = 2;
inline constexpr int32_t kRmonGenErr = 5;
inline constexpr int32_t kRmonNoAccess = 6;
inline constexpr int32_t kRmonWrongType = 7;
inline constexpr int32_t kRmonWrongLength = 8;
inline constexpr int32_t kRmonWrongValue = 10;
inline constexpr int32_t kRmonNoCreation = 11;
inline constexpr int32_t kRmonResourceUnavailable = 13;
inline constexpr int32_t kRmonNotWritable = 17;

// EntryStatus.
inline constexpr uint8_t kRmonValid = 1;
inline constexpr uint8_t kRmonCreateRequest = 2;
inline constexpr uint8_t kRmonUnderCreation = 3;
inline constexpr uint8_t kRmonInvalid = 4;

// Column handler modes (phases 1..3 of rmon_intf_set map to 1..3).
inline constexpr uint32_t kRmonModeCheck = 1;
inline constexpr uint32_t kRmonModeNothing = 2;
inline constexpr uint32_t kRmonModeCommit = 3;
inline constexpr uint32_t kRmonModeRead = 4;

// Row flags.
inline constexpr uint32_t kRmonFlagBaseline = 1u << 0;  // etherStats: new baseline at next sample
inline constexpr uint32_t kRmonFlagSampling = 1u << 1;  // etherStats: counter thread on the row
inline constexpr uint32_t kRmonFlagLongWait1 = 1u << 2; // alarm/historyControl: long interval, phase 1
inline constexpr uint32_t kRmonFlagLongWait2 = 1u << 3; // alarm/historyControl: long interval, phase 2

inline constexpr uint32_t kRmonLogModule = 49;  // event_logf module id (LOGMOD_RMON)

// Capacities.
inline constexpr uint16_t kRmonOwnerMax = 127;        // owner, description, community cells
inline constexpr uint16_t kRmonLogDescrMax = 255;     // log description cell
inline constexpr uint16_t kRmonDataSourceSubids = 11; // 1.3.6.1.2.1.2.2.1.1.p
inline constexpr uint16_t kRmonAlarmVarSubids = 13;
inline constexpr uint16_t kRmonSearchMaxSubids = 13;
inline constexpr uint32_t kRmonAlarmRowLimit = 30;
inline constexpr uint32_t kRmonEventRowLimit = 60;
inline constexpr int32_t kRmonHistoryQuota = 50;  // buckets requested / granted by default
inline constexpr int32_t kRmonLogQuota = 50;      // log rows per event

inline constexpr uint32_t kRmonCounterPeriodDefault = 100000;      // us
inline constexpr uint32_t kRmonReclaimPeriodDefault = 1800000000;  // us

// ---- rows and tables -----------------------------------------------------------

struct rmon_var {
  uint32_t column;  // 0-based
  uint8_t access;   // kRmonReadOnly / kRmonReadWrite
  uint8_t type;     // ASN.1 type
  uint16_t length;  // current length (octets / sub-identifiers / 4 / 8)
  uint16_t size;    // buffer size in octets, fixed by the template
  uint8_t* value;   // buffer of the cell's own
};

struct rmon_entry {
  rmon_entry* prev;
  rmon_entry* next;
  uint8_t status;       // EntryStatus; data rows keep kRmonCreateRequest
  sal_mutex_t mutex;    // "rmon entry mutex"
  uint32_t age;         // reclamation mark
  uint32_t flags;       // kRmonFlag*
  rmon_var* vars;       // mib_var_count cells
  uint32_t mib_var_count;
  uint32_t prev_sample; // alarm rows: the variable's raw value at the last sample
  // Free for the table operations (statistics/history/alarm sampling state:
  // remaining long wait, last sample time, ...). Zero when the row is built.
  // Accessed under the cell lock.
  uint64_t op_state[2];
};

// Table numbers (tbl_magic): the index into rmon_mibtree.
using tbl_magic = uint32_t;
inline constexpr tbl_magic kRmonEtherStats = 0;
inline constexpr tbl_magic kRmonHistControl = 1;
inline constexpr tbl_magic kRmonEtherHistory = 2;
inline constexpr tbl_magic kRmonAlarm = 3;
inline constexpr tbl_magic kRmonEvent = 4;
inline constexpr tbl_magic kRmonLog = 5;
inline constexpr uint32_t kRmonTableCount = 6;

// Column counts of the six tables (template cells).
inline constexpr uint32_t kRmonEtherStatsCols = 21;
inline constexpr uint32_t kRmonHistControlCols = 7;
inline constexpr uint32_t kRmonEtherHistoryCols = 15;
inline constexpr uint32_t kRmonAlarmCols = 12;
inline constexpr uint32_t kRmonEventCols = 7;
inline constexpr uint32_t kRmonLogCols = 4;

// aux_info element: the next data index of one control index.
struct rmon_aux_info {
  rmon_aux_info* next;
  uint32_t ctrl_index;
  uint32_t next_data_index;
};

using rmon_row_create_fn = int32_t (*)(tbl_magic t, uint32_t index, int32_t* status);
using rmon_row_delete_fn = int32_t (*)(tbl_magic t, rmon_entry* row, int32_t* status);
using rmon_row_activate_fn = int32_t (*)(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status);
// Column handler: column 0-based, mode kRmonMode*. A read writes value and
// length into *value (type as the caller set it; the caller's buffer holds
// value->length octets, or 4 per sub-identifier for OIDs, on entry = its
// capacity); a commit takes the value from it.
using rmon_column_fn = int32_t (*)(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value,
                                   int32_t* status);

struct rmon_table {
  uint32_t group;       // RMON group (1, 2, 3, 9)
  uint8_t table;        // table within the group (1, 2)
  uint8_t control;      // 1 control table, 0 data table
  uint16_t row_limit;   // 0: none
  rmon_entry* first;
  uint32_t row_count;
  sal_mutex_t mutex;     // "rmon table mutex"
  rmon_aux_info* aux_info;
  sal_mutex_t aux_mutex; // "rmon aux_info mutex"
  rmon_row_create_fn create;
  rmon_row_delete_fn del;
  rmon_row_activate_fn activate;
  rmon_column_fn column_handler;
};

// Indexed by tbl_magic; null before rmon_probe_init.
extern rmon_table* rmon_mibtree[kRmonTableCount];

// (group, table) -> tbl_magic by the mapping rule (group 1 -> 0, group 3 ->
// 3, group 2 -> table, group 9 -> table + 3); -1 when the pair names no
// table (also for a table number outside 1..2 in groups 2 and 9).
int32_t rmon_table_magic(uint32_t group, uint32_t table);
// The table record of a pair, or null.
rmon_table* rmon_table_get(uint32_t group, uint32_t table);

// N, the board's user-port count (fixed at rmon_probe_init).
uint32_t rmon_port_count();

// ---- locks -----------------------------------------------------------------------

// The "scheduler lock": guards every cell value and length. Innermost.
class RmonCellLock {
 public:
  RmonCellLock();
  ~RmonCellLock();
  RmonCellLock(const RmonCellLock&) = delete;
  RmonCellLock& operator=(const RmonCellLock&) = delete;
};

// A table's recursive mutex for the guard's life (no-op on a null table).
class RmonTableLock {
 public:
  explicit RmonTableLock(rmon_table* t);
  ~RmonTableLock();
  RmonTableLock(const RmonTableLock&) = delete;
  RmonTableLock& operator=(const RmonTableLock&) = delete;

 private:
  rmon_table* t_;
};

// ---- cell helpers (each takes the cell lock itself) ------------------------------

// The cell of a 0-based column, or null when the row is null or has fewer.
rmon_var* rmon_cell(rmon_entry* row, uint32_t column);
// 32-bit value of an integer/counter cell (first word); 0 for a missing cell.
uint32_t rmon_cell_u32(rmon_entry* row, uint32_t column);
// Writes a 32-bit value, length 4. 0, or -1 for a missing cell.
int rmon_cell_set_u32(rmon_entry* row, uint32_t column, uint32_t v);
// 64-bit value of an 8-octet counter cell; 0 for a missing cell.
uint64_t rmon_cell_u64(rmon_entry* row, uint32_t column);
int rmon_cell_set_u64(rmon_entry* row, uint32_t column, uint64_t v);
// Copies len units (octets, or sub-identifiers for an OID cell) into the
// cell. -1 for a missing cell or when it does not fit the buffer.
int rmon_cell_set(rmon_entry* row, uint32_t column, const void* data, uint16_t len);
// Copies the cell into buf (cap octets). Returns the length in units
// (octets / sub-identifiers / 4 for integers) and copies the first min(cap,
// bytes) octets; -1 for a missing cell.
int rmon_cell_get(rmon_entry* row, uint32_t column, void* buf, size_t cap);

// ---- start-up, reset, periods ---------------------------------------------------

// Builds the tables and their default rows and, with start_threads, starts
// "rmon_counter" and "rmon_resource_reclaim". 0; -1 when the tables cannot
// be built; -2 when a thread could not be created (the tables work, the
// agent's bus entries are then not registered). A second call does nothing
// and returns 0.
int rmon_probe_init(bool start_threads = true);
// Tests only: resets the tables (so that the operations stop their sampling)
// and frees every table and row; threads must not have been started.
void rmon_probe_fini();
// Every table back to its start-up state; the result of the last operation.
int32_t rmon_tables_reset();

void rmon_counter_period_set(uint32_t usec);  // 0 pauses the counter thread
uint32_t rmon_counter_period_get();
void rmon_reclaim_period_set(uint32_t usec);  // 0 pauses the reclamation thread
uint32_t rmon_reclaim_period_get();

// ---- interface layer ----------------------------------------------------------------

int32_t rmon_intf_get(uint32_t group, uint32_t table, uint32_t column, uint32_t* instance,
                      uint16_t* instance_len, oid_val* out, uint32_t exact, int32_t* status);
int32_t rmon_intf_set(uint32_t group, uint32_t table, uint32_t column, uint32_t index, oid_val* value,
                      int32_t phase, int32_t* status);
int32_t rmon_intf_status_set(uint32_t group, uint32_t table, uint32_t index, oid_val* value,
                             int32_t* status);

// Read form used by the web pages and the command line.
struct RmonApplRequest {
  uint32_t op;
  oid_string* column;     // 1.3.6.1.2.1.16.g.t.1.c
  uint32_t* instance;     // in/out, up to 13 sub-identifiers
  uint16_t* instance_len; // in/out
  uint32_t exact;         // 1 GET, 0 GETNEXT
  oid_val** value;        // in: type and capacity; out: type, length, value
  int32_t* status;
  int32_t* result;
};

// Write form (the write form of RmonSnmpRequest has the same layout).
struct RmonApplSetRequest {
  uint32_t action;        // 0 check, 1 second check, 3 commit, 6 EntryStatus change
  uint32_t* instance;     // group at 7, table at 8, column (1-based) at 10, index at 11
  uint32_t instance_len;  // sub-identifiers in instance (checked >= 12)
  oid_val* value;
  int32_t* status;
  int32_t* result;
};

int rmonprobe_applop_get(RmonApplRequest* req);
int rmonprobe_applop_set(RmonApplSetRequest* req);

// Row-status operations for the command line and the pages: 0 nothing,
// 1 valid, 2 createRequest, 3 underCreation, 4 underCreation then invalid,
// 5 underCreation then valid. Returns the shared status word (0 done).
int32_t rmonlite_entry_status_set(uint32_t group, uint32_t table, uint32_t index, uint32_t op);
// 1 when the etherStats row of that user port is valid, else 0.
int rmon_port_stats_valid(uint32_t uport);
// The lowest index of a valid alarm whose rising or falling event is
// event_index, 0 when none names it. The command line and the pages keep
// such an event: the alarm's line could not be read back without it.
uint32_t rmon_alarm_naming_event(uint32_t event_index);
// The same, leaving out the alarms of leaving (alarms that stop or go
// together with the event).
uint32_t rmon_alarm_naming_event_except(uint32_t event_index, std::span<const uint32_t> leaving);

// ---- row engine (rmon_rowp.cpp) ---------------------------------------------------

// 0 ok, 1 unknown table, 8 out of memory.
int32_t _rowp_default_row_setup(rmon_entry** row, tbl_magic t);
rmon_entry* rmon_row_ctrl_create(rmon_table* t, int32_t index);
rmon_entry* rmon_row_data_create(rmon_table* t, uint32_t ctrl_index, int32_t data_index, int32_t quota);
int32_t rmon_row_data_delete(rmon_table* t, rmon_entry* row);          // 0,1,2,4
uint32_t rmon_row_data_delete_by_ctrl(uint32_t group, uint32_t table, uint32_t ctrl_index);
int32_t rmon_row_ctrl_delete(rmon_table* t, rmon_entry* row);          // 0,1,2,4,5
int32_t rmon_row_ctrl_modify(rmon_entry* row);  // underCreation; 0 or 4
int32_t rmon_row_ctrl_enable(rmon_entry* row);  // valid; 0 or 4

// ---- index search (rmon_indexp.cpp) -------------------------------------------------

rmon_entry* rmon_idx_row_lookup(uint32_t exact, uint32_t group, uint32_t table, uint32_t index1,
                                uint32_t index2);
bool rmon_idx_row_exists(rmon_table* t, uint32_t index);
rmon_entry* rmon_idx_oid_var_search(uint32_t exact, oid_string* id, uint32_t* found);
uint32_t rmon_idx_next_data_index(rmon_table* data_table, uint32_t ctrl_index);

// ---- reclamation (rmon_resourcep.cpp) -------------------------------------------

void rmon_resource_reclaim_thread(void* arg);
// One reclamation pass (what the thread does after each sleep).
void rmon_resource_reclaim_pass();

// ---- traps: the agent installs the sender ---------------------------------------

struct RmonTrapRequest {
  const char* community;  // "" = every station
  uint32_t direction;     // 1 risingAlarm, 2 fallingAlarm
  uint32_t alarm_index;
  uint32_t variable[kRmonAlarmVarSubids];
  uint16_t variable_len;
  uint32_t sample_type;
  uint32_t value;
  uint32_t threshold;     // rising or falling threshold, by direction
};
using rmon_trap_sender_fn = void (*)(const RmonTrapRequest* trap);
void rmon_trap_sender_set(rmon_trap_sender_fn fn);
rmon_trap_sender_fn rmon_trap_sender_get();

// ---- statistics, history, alarms, events, log -------------------------------------
//
// The create/delete/activate operations are called with their table's mutex
// held (rmon_intf_status_set, rmon_tables_reset); they may take it again
// (recursive) and then their data table's. A deferred sampling routine must
// therefore not wait for its own table's mutex while an operation cancels it
// (sal_dpc_cancel waits for a running call).

// Table operations.
int32_t rmon_etherstats_row_create(tbl_magic t, uint32_t index, int32_t* status);
int32_t rmon_etherstats_row_delete(tbl_magic t, rmon_entry* row, int32_t* status);
int32_t rmon_etherstats_row_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status);
int32_t rmon_histctrl_row_create(tbl_magic t, uint32_t index, int32_t* status);
int32_t rmon_histctrl_row_delete(tbl_magic t, rmon_entry* row, int32_t* status);
int32_t rmon_histctrl_row_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status);
int32_t rmon_alarm_row_create(tbl_magic t, uint32_t index, int32_t* status);
int32_t rmon_alarm_row_delete(tbl_magic t, rmon_entry* row, int32_t* status);
int32_t rmon_alarm_row_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status);
int32_t rmon_event_row_create(tbl_magic t, uint32_t index, int32_t* status);
int32_t rmon_event_row_delete(tbl_magic t, rmon_entry* row, int32_t* status);
int32_t rmon_event_row_activate(tbl_magic t, rmon_entry* row, uint32_t enable, int32_t* status);

// Column handlers.
int32_t rmon_mib_etherstats(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status);
int32_t rmon_mib_histcontrol(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status);
int32_t rmon_mib_etherhistory(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status);
int32_t rmon_mib_alarm(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status);
int32_t rmon_mib_event(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status);
int32_t rmon_mib_log(rmon_entry* row, uint32_t column, uint32_t mode, oid_val* value, int32_t* status);

// historyControl column checks (mode 1) and commits (mode 3).
int32_t rmon_histctrl_interval_check(rmon_entry* row, oid_val* value, int32_t* status);
int32_t rmon_histctrl_owner_check(rmon_entry* row, oid_val* value, int32_t* status);
int32_t rmon_histctrl_status_check(rmon_entry* row, oid_val* value, int32_t* status);
int32_t rmon_histctrl_interval_commit(rmon_entry* row, oid_val* value, int32_t* status);
int32_t rmon_histctrl_owner_commit(rmon_entry* row, oid_val* value, int32_t* status);

// The counters of a user port in etherStats column order (column 3 + i), as
// the port received them: the first count of them into values. 0, or a
// negative code when the port has none or a read failed.
inline constexpr uint32_t kRmonPortCounters = 17;
int rmon_port_counters_read(uint32_t uport, uint64_t* values, uint32_t count);

// Counter thread and its per-port state.
void rmon_counter_thread(void* arg);
int rmon_port_entries_alloc();  // 0, or negative on allocation failure
int rmon_counter_base_alloc();  // 0, or negative
void rmon_port_entry_register(uint32_t port_index, rmon_entry* row);  // port_index = uport - 1
void rmon_counter_state_free();  // frees port entries and baselines (rmon_probe_fini)

// Sampling (deferred calls of the kit).
// One bucket of a historyControl row: the increments of its port's counters
// since the row's previous sample, or since its activation.
void rmon_history_sample(rmon_entry* histctrl_row);
void rmon_alarm_sample(rmon_entry* alarm_row);
void rmon_mib_event_trigger(uint32_t event_index, rmon_entry* alarm_row, uint32_t direction);
void rmon_alarm_trap_send(const char* community, rmon_entry* alarm_row, uint32_t direction);
