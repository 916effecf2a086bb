// Pieces shared by the dot1d bridge MIB modules (base, extension, GARP,
// GMRP, priority, static, spanning tree, transparent bridging): the port
// walks, the bridge request, the integer write checks and the sorted index
// of the address-indexed tables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "snmp/backend/snmpapp_bridge.h"
#include "snmp/mibs/mib_util.h"

namespace swmib::dot1d {

// The user-port count (cached by the bus after the first answer).
uint32_t port_count();

// Port walk of a table indexed by the user port: the port whose instance
// (the variable's name plus the port) is the requested one, or for a
// GETNEXT the first one after it. Writes the instance into name and the
// answer length. 0 when there is none.
uint32_t header_port_table(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len);
// The same over (port 1..N, priority 0..7); *prio gets the priority.
uint32_t header_port_prio_table(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                uint32_t* prio);

// The instance of a write on a table indexed by the user port: name must be
// the column's prefix_len sub-identifiers plus one port 1..N. 0 otherwise.
uint32_t port_of_name(const oid* name, size_t name_len, size_t prefix_len);

// One request on (1,7) in the module's own block; the block as the back end
// left it.
SnmpBridgeRequest& bridge_call(SnmpBridgeRequest& blk, uint32_t op, uint32_t code, uint32_t index, uint32_t value);

// What an integer object accepts on a SET.
struct IntRange {
  long lo;
  long hi;
  long step = 1;            // the value must be a multiple of it
  bool powers_of_2 = false;  // 1, 2, 4 or 8 only
};
bool in_range(const IntRange& r, long v);

// The RESERVE1 checks of an integer write: type (wrongType), length
// (wrongLength), range (wrongValue; "write to <what>: bad value" when
// bad_value_text). 0 and *out on success.
int check_int_write(const char* what, const u_char* var_val, u_char type, size_t len, const IntRange& r,
                    bool bad_value_text, long* out);

// The write phases of an integer object on the bridge back end, shared by
// the modules: RESERVE1 checks (above) and that the instance exists (index
// not 0 for port tables, noCreation otherwise); a read-back-only object
// (fixed) refuses a value other than the one it reads (inconsistentValue),
// since the switch cannot change it. ACTION keeps the current value for UNDO
// and sends the set (scaled by divisor), status 1 answering commitFailed;
// UNDO puts the kept value back (and the back end saves it again).
struct IntWrite {
  const char* what;
  SnmpBridgeRequest* blk;
  uint32_t code;
  uint32_t index;      // port or priority; kNoIndex for a scalar
  bool index_ok;       // the instance names an existing row
  IntRange range;
  bool bad_value_text;
  bool fixed = false;
  uint32_t divisor = 1;  // the value sent is v / divisor; reads answer v
  // The code whose read gives the setting UNDO puts back, when the object's
  // own read answers something else (the cost in use for a configured one).
  uint32_t undo_code = kSameCode;
  static constexpr uint32_t kSameCode = UINT32_MAX;
};
inline constexpr uint32_t kNoIndex = 0;
int int_write(const IntWrite& w, int action, const u_char* var_val, u_char type, size_t len, const oid* name,
              size_t name_len);

// ---- static addresses ------------------------------------------------------

// The one rule by which a static-address write of dot1dStatic or dot1qStatic
// is taken back: the address's entry as the switch holds it before the
// write (false when the back end cannot tell), and putting an address back
// as such an image describes it (false when the back end refused).
bool address_image(const uint8_t* mac, uint16_t vid, SnmpAddressImage* out);
bool address_put_back(const SnmpAddressImage& image);

// ---- address-indexed tables ------------------------------------------------

// A row of an address-indexed table: its instance (the sub-identifiers
// after the column) and the back end's snapshot index.
struct IndexedRow {
  std::vector<oid> instance;
  uint32_t row = 0;
};

// The rows of a table sorted by instance, for the lookups of GET and
// GETNEXT. Duplicated instances keep the first row.
class SortedRows {
 public:
  void assign(std::vector<IndexedRow> rows);
  // The row of exactly this instance, or null.
  const IndexedRow* exact(const oid* inst, size_t len) const;
  // The first row whose instance is greater than the given suffix, or null.
  const IndexedRow* next(const oid* inst, size_t len) const;
  size_t size() const { return rows_.size(); }

 private:
  std::vector<IndexedRow> rows_;
};

// The instance of a MAC address: six sub-identifiers.
void mac_instance(const uint8_t* mac, oid* out);
// The MAC of six sub-identifiers; false when one is above 255.
bool mac_of_instance(const oid* inst, uint8_t* mac);

// Helper of a table walk: the suffix of the request below the variable's
// name (empty when the request is before or outside it, *before tells
// which), for the search in a SortedRows.
struct WalkStart {
  std::vector<oid> suffix;
  bool before = false;  // the request sorts before every instance
  bool after = false;   // the request sorts after every instance
};
WalkStart walk_start(const struct variable* vp, const oid* name, size_t length);

}  // namespace swmib::dot1d

namespace swmib::dot1d {

// Sends the address-table refresh (object 25 of the static module) through
// blk and answers the number of snapshot entries (object 30). Counts the
// refills so that every table index built over the snapshot knows when it
// is stale.
uint32_t snapshot_refresh(SnmpBridgeRequest& blk);
uint64_t snapshot_generation();

// A sorted index over the address-table snapshot, rebuilt when the
// snapshot was refilled, its size changed, after a write, or when it is
// older than kMaxAgeUs (a refill that slipped between the change flag and
// the refresh is then seen within that time).
class AddressIndex {
 public:
  static constexpr uint64_t kMaxAgeUs = 1000 * 1000;
  // fill(i) adds the rows of snapshot entry i.
  template <typename Fill>
  const SortedRows& refresh(SnmpBridgeRequest& blk, Fill fill) {
    const uint32_t count = snapshot_refresh(blk);
    if (stale(count)) {
      std::vector<IndexedRow> rows;
      rows.reserve(count);
      for (uint32_t i = 0; i < count; ++i) fill(i, rows);
      rows_.assign(std::move(rows));
      built(count);
    }
    return rows_;
  }
  void invalidate() { valid_ = false; }

 private:
  bool stale(uint32_t count) const;
  void built(uint32_t count);
  SortedRows rows_;
  bool valid_ = false;
  uint32_t count_ = 0;
  uint64_t generation_ = 0;
  uint64_t built_us_ = 0;
};

// The GET / GETNEXT lookup of an address-indexed table over the index:
// the row of the exact instance (inst_len sub-identifiers), or the first
// after the request. Writes the instance into name on a match.
const IndexedRow* lookup(const SortedRows& rows, struct variable* vp, oid* name, size_t* length, int exact,
                         size_t inst_len);

}  // namespace swmib::dot1d
