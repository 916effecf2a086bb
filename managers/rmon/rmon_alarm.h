// The probe's sampling helpers shared by the statistics, history and alarm
// code, and the test hook of the counter source.
//
// The trap sender hook (rmon_trap_sender_set) is declared with the rest of
// the probe's interface in rmon_probe.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "managers/rmon/rmon_probe.h"

// The counter source of the counter thread: the kit's 64-bit counter of a
// logical port by counter type; 0 or a negative code. null restores the kit.
using rmon_counter_read_fn = int (*)(uint32_t lport, int type, uint64_t* value);
void rmon_counter_read_hook_set(rmon_counter_read_fn fn);

namespace rmon_detail {

// The longest single wait handed to the kit's deferred-call timer (its
// delay is a signed 32-bit count of microseconds).
inline constexpr uint64_t kMaxDpcWaitUs = 2000000000ull;

// Schedules fn(row) after us microseconds. A wait beyond the timer's range
// runs as a chain of waits that do not sample (row flag bit 2 set while
// one is pending, bit 3 while the last, sampling one is): the sample still
// comes after the whole interval. 0, or the kit's negative code.
using SampleFn = void (*)(rmon_entry* row);
int schedule_sample(rmon_entry* row, uint64_t us, SampleFn fn);
// Cancels every pending wait of the row and clears flag bits 2 and 3.
void cancel_samples(rmon_entry* row);

// Value records: the 32-bit integer an oid_val carries (false when it is
// not 4 octets long or has no buffer).
bool value_u32(const oid_val* v, uint32_t* out);
// Answers a read of a 32-bit value into the caller's record.
int32_t read_u32(oid_val* v, uint32_t x, int32_t* status);
// Answers a read of a cell as its type says (integers and counters: the
// first 32-bit word, length 4; strings in octets; OIDs in sub-identifiers),
// bounded by the caller's capacity.
int32_t read_cell(rmon_entry* row, uint32_t column, oid_val* v, int32_t* status);
// Every octet of the value is printable ASCII (0x20..0x7E).
bool printable(const oid_val* v);

// The cell an alarm variable names: an existing integer-like cell (INTEGER,
// Counter32, TimeTicks, Counter64) of an RMON row, given as
// 1.3.6.1.2.1.16.g.t.1.c.i (control tables) or .i1.i2 (data tables).
// With raw, also reads its first 32-bit word, and with restarts the number
// of times the cell's counters restarted from 0 (the etherStats row's
// activations; 0 for the other tables). Takes the named table's lock for
// the search and the read; with no_wait_alarm a cell of the alarm table is
// not waited for (the sampling runs on the deferred-call thread, which
// others wait for while holding that lock) and answers kBusy.
enum class VarRead { kFound, kMissing, kBusy };
VarRead alarm_variable_read(const uint32_t* oid, uint16_t len, uint32_t* raw, bool no_wait_alarm = false,
                            uint64_t* restarts = nullptr);

// An etherStats row's count of restarts (op_state slot): each activation
// starts its counters from 0 again.
inline constexpr size_t kStatsRestarts = 0;
// An alarm row's record of that count at its previous sample.
inline constexpr size_t kAlarmVariableRestarts = 0;

}  // namespace rmon_detail
