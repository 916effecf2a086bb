// RMON commands: events and alarms of the configure mode, the per-port
// statistics switch of the interface mode, the "show rmon" listings, and the
// column reads through which all of them reach the probe's rows.
#pragma once

#include <array>
#include <cstdint>

#include "commands/xc_frame.h"

#include "managers/rmon/rmon_probe.h"

// Exec and save handlers.
uint32_t xchandler_configure_rmon(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_configure_rmon(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t xchandler_interface_rmon_counter(uint32_t id, xcmd_ctx* ctx);
uint32_t xcsave_interface_rmon_counter(uint32_t id, uint32_t instance, xcmd_ctx* ctx);

// The row of a column read: its index and, for the two tables with two
// indexes (etherHistory, log), the second one.
struct RmonInstance {
  uint32_t index = 0;
  uint32_t sub = 0;
};

// Reads one column (RFC 2819 column number) of the row named by *instance
// (exact != 0) or of the first row after it (exact == 0; *instance then
// becomes the row found). result supplies the type and a value buffer sized
// for the column; its length says the buffer's size and comes back as the
// value's. 0 read, 1 not read (no such row, no row after it, or a failed
// read).
int xcrmon_column_read(uint32_t group, uint32_t table, uint32_t column, RmonInstance* instance, uint32_t exact,
                       oid_val* result);

// 1 when the port's Ethernet statistics row is valid (collection on), else 0.
int xcrmon_port_counter_enabled(uint32_t uport);

// One alarm column: the owner as NUL-terminated text and the variable's
// sub-identifiers in the buffer, every integer column in the number.
struct RmonColumnValue {
  union {
    std::array<char, 128> text;
    std::array<uint32_t, 13> ids;
  } buffer{};
  uint32_t length = 0;  // text length, or count of sub-identifiers
  uint32_t number = 0;
};

// Position 0: alarmIndex of the first alarm row after `index` (number = its
// index); position p > 0: column p + 1 of alarm `index`, read exactly. 0 read,
// 1 not read.
int xcrmon_alarm_column_get(uint32_t index, RmonColumnValue* out, uint32_t position);
// The same with the exact flag given by the caller.
int xcrmon_alarm_column_read(uint32_t index, RmonColumnValue* out, uint32_t position, uint32_t exact);

// Prints the log rows of one event.
void xcrmon_eventlog_show(uint32_t event_index);

extern const XcmdGroup xc_rmon_global;
extern const XcmdGroup xc_rmon_configure;
extern const XcmdGroup xc_rmon_interface;
// The RMON settings no command carries (owners, history control, rows under
// creation).
uint32_t xcleftout_rmon(xcmd_ctx* ctx);
