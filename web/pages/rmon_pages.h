// What the RMON pages share: one cell of a probe row read through the
// probe's application interface, the walks over a table's rows, the choice
// of a free index for a new row, and the checks of the forms' fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "web/server/ssp.h"

namespace rmon_pages {

// The RMON tables by (group, table).
struct TableRef {
  uint32_t group;
  uint32_t table;
};
inline constexpr TableRef kEtherStats{1, 1};
inline constexpr TableRef kHistControl{2, 1};
inline constexpr TableRef kEtherHistory{2, 2};
inline constexpr TableRef kAlarm{3, 1};
inline constexpr TableRef kEvent{9, 1};
inline constexpr TableRef kLog{9, 2};

// Status of a row (EntryStatus).
inline constexpr uint32_t kValid = 1;
inline constexpr uint32_t kUnderCreation = 3;

// Loop and tag parameters of the templates.
inline constexpr uint16_t kEditedRow = 0xDDD0;   // the row of the form
inline constexpr uint16_t kValidOnly = 0xDDCD;   // a loop over valid rows only
inline constexpr uint16_t kPortOfForm = 10000;   // the statistics/history row of the form

inline constexpr uint32_t kIntervalMax = 3600;
inline constexpr uint32_t kThresholdMax = 65536;
inline constexpr uint32_t kTextMax = 127;
inline constexpr uint32_t kIndexMax = 65535;

// One cell as read: its value and the instance the probe answered for.
struct Cell {
  int rc = 1;          // 0 read
  int32_t status = 0;  // the probe's status word
  int32_t result = 0;  // the probe's no-row word (2: no such row / no row after)
  uint8_t type = 0;
  uint16_t length = 0;
  alignas(8) uint8_t value[256] = {};
  uint32_t instance[13] = {};
  uint16_t instance_len = 0;

  bool ok() const { return rc == 0 && status == 0; }
  bool no_row() const { return result == 2 || status == 2; }
  uint32_t column() const { return instance_len > 10 ? instance[10] : 0; }
  uint32_t index() const { return instance_len > 11 ? instance[11] : 0; }
  uint32_t data_index() const { return instance_len > 12 ? instance[12] : 0; }
  // The instance belongs to column col of table t.
  bool in_column(TableRef t, uint32_t col) const;
  uint32_t u32() const;
  uint64_t u64() const;  // 8-octet counters, else the 32-bit value
  std::string_view text() const;
  // An OBJECT IDENTIFIER value: sub-identifier i (0 beyond the length).
  uint32_t subid(uint32_t i) const;
};

// Reads column col (1-based) of table t at instance (i[, j]): exact = 1 that
// row, 0 the first row after it. Fills c and returns c->rc.
int cell_read(TableRef t, uint32_t col, uint32_t i, uint32_t j, uint32_t exact, Cell* c);

// The counter number (1..17) an alarm variable names: column - 2 of an
// etherStats counter (columns 3..19); 18 for another variable, 0 for none.
// *port gets the etherStats row (0 for another variable).
uint32_t alarm_counter_of(const Cell& variable, uint32_t* port);
// The counter names by number (0..18).
const char* alarm_counter_name(uint32_t counter);
// "%s.%d", or "%s.G1"/"%s.G2" for the last two of n ports; the name alone
// for 0 and 18. Into out (cut at size).
void alarm_variable_text(char* out, size_t size, uint32_t counter, uint32_t port, uint32_t n);
// "%dD: %dH: %dM: %dS" of time ticks.
void ticks_text(char* out, size_t size, uint32_t ticks);

// A row walk step: the next control row of t after start (exact index
// column read by GETNEXT, then its status). Returns 1 with *found set, 0
// when no row follows. Failed reads are logged with name and skipped.
int next_control_row(TableRef t, uint32_t status_col, uint32_t start, bool valid_only, const char* name,
                     uint32_t log_level, uint32_t* found);
// The next data row of a control index after data index start; 1 with
// *found, 0 at the end.
int next_data_row(TableRef t, uint32_t ctrl, uint32_t start, const char* name, uint32_t* found);

// The index for a new row of t (status column status_col): the lowest free
// one, or a row under creation found where the search stops (*reuse true).
// 0 with *index, or -1 when the table could not be read or is full.
int free_index(TableRef t, uint32_t status_col, uint32_t* index, bool* reuse);

// Form checks: a number in [lo, hi]; a text of at most kTextMax printable
// ASCII characters.
bool form_number(const char* text, uint32_t lo, uint32_t hi, uint32_t* out);
bool form_text(const char* text);

// ---- what the tags and handlers share ----------------------------------------

// The request's u32 block of an owner (a handler or loop); 0 when absent.
void block_set(WebRequest* req, uintptr_t key, uint32_t v);
bool block_get(WebRequest* req, uintptr_t key, uint32_t* v);
uint32_t block_value(WebRequest* req, uintptr_t key);

// Reads a cell for a tag: a failed call is logged with the tag's name; a
// probe status prints "SNMP Error". False when there is no value (integer
// answers then print 0 when zero_on_fail).
bool tag_read(const char* tag, TableRef t, uint32_t col, uint32_t i, uint32_t j, Cell* c, SspTagResult* result,
              bool zero_on_fail);
// An integer ("%d") or counter ("%u") cell.
void tag_number(WebRequest* req, SspTagResult* result, const Cell& c);
// A text cell, HTML-escaped; "&nbsp;" when empty if nbsp.
void tag_text(WebRequest* req, SspTagResult* result, const Cell& c, bool nbsp);
// The refusal page with the usual retry button. Returns 1.
int error_page(SspHandlerCall* call, WebRequest* req, const char* title, const char* message);

}  // namespace rmon_pages
