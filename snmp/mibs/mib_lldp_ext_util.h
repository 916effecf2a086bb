// Shared pieces of the LLDP extension modules (802.1, 802.3, LLDP-MED):
// the LLDP back end's request, the BITS forms, the row picker of the
// walks, the remote-entry list and the common SET checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "snmp/mibs/mib_util.h"

namespace swmib::lldpx {

// Ports the modules serve at most (the engine's port masks hold 128).
inline constexpr uint32_t kMaxPorts = 128;

// The user-port count, bounded by kMaxPorts.
uint32_t port_count();

// Sends one (1,7) request in a block cleared first, so no byte of an
// earlier request is ever answered. The block's result (0 answered).
int lldp_request(SnmpLldpRequest& b, uint32_t group, uint32_t code, uint32_t set, uint32_t port,
                 uint32_t time_mark = 0, uint32_t remote = 0, uint32_t sub = 0, uint32_t value = 0);

// The BITS value of an LLDP-MED application type t (bit t set), in the two
// octets its MIB type needs. 0 octets for a type above 15.
size_t app_type_bits(uint32_t type, std::span<uint8_t, 2> out);

// The MIB's LocationSubtype of the engine's location data format:
// coordinate (1), civic (2) and ELIN (3) are coordinateBased(2),
// civicAddress(3) and elin(4); other values stay as they are.
uint32_t location_subtype(uint32_t format);

struct RemoteEntry {
  uint32_t port;    // port index (user port - 1)
  uint32_t remote;  // remote index
};

// Parses a port-list answer (a 16-bit count, then (port, remote) octet
// pairs). Pairs outside the board or the area are dropped.
std::vector<RemoteEntry> parse_port_list(const uint8_t* data, size_t area, uint32_t ports);

// Requests the port list with the table's cached time mark. 0 with the
// entries and the mark the back end answered, or -1.
int remote_entries(SnmpLldpRequest& b, uint32_t time_mark, std::vector<RemoteEntry>* out, uint32_t* next_mark);

// One row of a walk: the instance after the column name, and the request
// fields that the row's columns are read with.
struct Row {
  std::array<oid, 5> idx{};
  size_t n = 0;
  uint32_t time_mark = 0;
  uint32_t port = 0;
  uint32_t remote = 0;
  uint32_t sub = 0;
};

// Picks the row of a request among the rows offered in any order: the
// equal one for GET, the smallest one after the requested name for
// GETNEXT (so walks never go back nor skip a row).
class RowPicker {
 public:
  RowPicker(const oid* column, size_t column_len, const oid* name, size_t name_len, int exact);
  void offer(const Row& r);
  bool found() const { return found_; }
  const Row& row() const { return best_; }
  // Writes the chosen instance into name/length.
  void apply(oid* name, size_t* length) const;

 private:
  size_t full(const Row& r, oid* out) const;
  const oid* column_;
  size_t column_len_;
  const oid* name_;
  size_t name_len_;
  int exact_;
  bool found_ = false;
  Row best_;
};

// Runs the remote-entry walk of a table: the port list with the cached
// mark, then rows(mark, entry, picker) for each entry; the cached mark
// takes the answered one afterwards. false when the port list failed.
template <typename F>
bool remote_walk(SnmpLldpRequest& b, uint32_t* cached_mark, RowPicker& pk, F rows) {
  std::vector<RemoteEntry> list;
  uint32_t next = 0;
  const uint32_t mark = *cached_mark;
  if (remote_entries(b, mark, &list, &next) != 0) return false;
  for (const RemoteEntry& e : list) rows(mark, e, pk);
  *cached_mark = next;
  return true;
}

// The instance of a per-port or scalar write: the port 1..N (or 1 for a
// scalar ending in 0). 0 when the name is no instance of the column.
uint32_t write_port(const oid* name, size_t name_len, const oid* column, size_t column_len, bool scalar);

// RESERVE1 of an OCTET STRING BITS write: type, at most one octet, only
// the defined bits. On success *octet holds the value (0 when empty).
int check_bits(const char* mib, const u_char* val, u_char type, size_t len, uint8_t defined, uint8_t* octet);
// RESERVE1 of an Unsigned32 write.
int check_unsigned(const char* mib, const u_char* val, u_char type, size_t len, long* out);

// How a column answers.
enum class Form : uint8_t {
  Value,     // the value word
  Text,      // the NUL-terminated text of the data area
  Octets,    // as many octets of the data area as the value word says
  Two,       // the first two octets of the data area
  Bits,      // a BITS octet the back end built, in the value word's low byte
  AppType,   // an application type number in the value word, as BITS
  Location,  // location information: octets as Octets, at most 256
  Index,     // the row's own index idx[pos]
};

struct Column {
  int magic;
  uint32_t group;
  uint32_t code;
  Form form;
  uint8_t pos;  // Index: the index answered
};

// The answer storage of one module: valid until its next request.
struct Answer {
  long long_ret = 0;
  std::array<uint8_t, sizeof(SnmpLldpRequest::data) + 4> octets{};
};

const Column* find_column(std::span<const Column> table, int magic);

// Reads a column of a row: its index, or a request with the row's fields
// in the column's form. nullptr when the back end did not answer.
u_char* read_column(Answer& a, SnmpLldpRequest& b, const Column& c, const Row& row, size_t* var_len);

// Offers the rows 1..N of a port table.
void offer_ports(RowPicker& pk);

// What every write method does, phase by phase: RESERVE1 checks type,
// length, value and instance; ACTION keeps the current value for UNDO and
// applies the new one through the back end (commitFailed when it refuses);
// UNDO puts the kept value back; COMMIT and FREE forget it.
enum class WriteKind : uint8_t { Integer, Unsigned, Bits };
struct WriteSpec {
  const char* mib;
  const oid* column;
  size_t column_len;
  bool scalar;
  WriteKind kind;
  long lo, hi;      // Integer, Unsigned
  uint8_t defined;  // Bits: the bits the MIB names
  uint32_t group, code;
};
int write_object(const WriteSpec& s, int action, const u_char* val, u_char type, size_t len, const oid* name,
                 size_t name_len);

}  // namespace swmib::lldpx
