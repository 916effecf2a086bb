// The Q-bridge MIB modules (RFC 4363): dot1qBase, dot1qStatic, dot1qTp and
// dot1qVlan, answered by the bridge back end over the request bus (1,7).
// Every table handler first asks the system back end for the VLAN mode: the
// tables exist only while the switch runs 802.1Q VLANs.
#pragma once

#include <array>
#include <cstdint>

#include "snmp/mibs/mib_util.h"

namespace swmib {

void init_dot1qBase();
void init_dot1qStatic();
void init_dot1qTp();
void init_dot1qVlan();

// The write method of dot1qVlanStaticTable: takes the column and the VLAN
// id from name; RESERVE1 checks the value and gathers the request's columns
// per VLAN, RESERVE2 checks each row whole, ACTION applies each row once
// (UNDO puts the VLAN and the PVIDs back), COMMIT destroys a VLAN and keeps
// a row left in creation.
int write_dot1qVlanStaticTable(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                               u_char* statP, oid* name, size_t name_len);

// The write method of dot1qPvid (port from name): the port must be a member
// of the VLAN as the whole request leaves it (RESERVE2); a row of that VLAN
// in the same request is applied first (ACTION).
int write_dot1qPvid(int action, u_char* var_val, u_char var_val_type, size_t var_val_len, u_char* statP,
                    oid* name, size_t name_len);

// The write method of dot1qStaticUnicastStatus (fdb 1, address, receive
// port): a new status is made in ACTION, the address's entry kept for UNDO;
// one that takes an address out of the static table waits for COMMIT.
int write_dot1qStaticUnicastStatus(int action, u_char* var_val, u_char var_val_type, size_t var_val_len,
                                   u_char* statP, oid* name, size_t name_len);

// Tests: the VLAN row held in creation (0 when none) at a time of the
// module's clock, and a clock offset added to the real one (microseconds).
uint32_t dot1q_pending_vid();
void dot1q_clock_advance(uint64_t us);

namespace dot1q {

// Bridge module ids of the request blocks.
inline constexpr uint32_t kModDot1dStatic = 5;
inline constexpr uint32_t kModBase = 8;
inline constexpr uint32_t kModStatic = 9;
inline constexpr uint32_t kModTp = 10;
inline constexpr uint32_t kModVlan = 11;

// Port maps of the records hold 128 ports.
inline constexpr uint32_t kMapBytes = 16;
inline constexpr uint32_t kMaxPorts = kMapBytes * 8;

// The table walks' choice among candidate names: on an exact request the
// first candidate equal to the requested name, on a GETNEXT the smallest
// candidate greater than it.
class OidPick {
 public:
  OidPick(const oid* req, size_t req_len, bool exact) : req_(req), req_len_(req_len), exact_(exact) {}
  // true when cand is now the pick.
  bool offer(const oid* cand, size_t cand_len) {
    if (cand_len > MAX_OID_LEN) return false;
    const int cmp = snmp_oid_compare(cand, cand_len, req_, req_len_);
    if (exact_) {
      if (cmp != 0 || found_) return false;
    } else {
      if (cmp <= 0) return false;
      if (found_ && snmp_oid_compare(cand, cand_len, best_.data(), len_) >= 0) return false;
    }
    for (size_t i = 0; i < cand_len; ++i) best_[i] = cand[i];
    len_ = cand_len;
    found_ = true;
    return true;
  }
  bool found() const { return found_; }
  // Copies the pick into the request's name.
  void store(oid* name, size_t* length) const {
    for (size_t i = 0; i < len_; ++i) name[i] = best_[i];
    *length = len_;
  }

 private:
  const oid* req_;
  size_t req_len_;
  bool exact_;
  bool found_ = false;
  std::array<oid, MAX_OID_LEN> best_{};
  size_t len_ = 0;
};

// A candidate name: the variable's name followed by index sub-identifiers.
struct Cand {
  std::array<oid, MAX_OID_LEN> o{};
  size_t len = 0;
  Cand(const oid* base, size_t base_len) {
    for (size_t i = 0; i < base_len && i < o.size(); ++i) o[i] = base[i];
    len = base_len < o.size() ? base_len : o.size();
  }
  Cand& add(oid v) {
    if (len < o.size()) o[len++] = v;
    return *this;
  }
  Cand& add_mac(const uint8_t* mac) {
    for (int i = 0; i < 6; ++i) add(mac[i]);
    return *this;
  }
};

// The index sub-identifiers of an instance name under prefix (the column's
// full name), when there are exactly count of them; false otherwise.
inline bool instance_of(const oid* name, size_t len, const oid* prefix, size_t prefix_len, size_t count,
                        oid* out) {
  if (name == nullptr || len != prefix_len + count) return false;
  if (snmp_oid_compare(name, prefix_len, prefix, prefix_len) != 0) return false;
  for (size_t i = 0; i < count; ++i) out[i] = name[prefix_len + i];
  return true;
}

// An address index of six sub-identifiers, each an octet.
inline bool mac_of(const oid* sub, uint8_t* mac) {
  for (int i = 0; i < 6; ++i) {
    if (sub[i] > 255) return false;
    mac[i] = static_cast<uint8_t>(sub[i]);
  }
  return true;
}

inline bool is_group_mac(const uint8_t* mac) { return (mac[0] & 0x01) != 0; }

// Copies a port list from a SET value into a record's map: the first
// list_len octets of the value, missing octets as ports that are no members,
// and the bits past port_count cleared.
inline void portlist_take(const u_char* val, size_t val_len, uint32_t port_count, uint8_t (&out)[kMapBytes]) {
  for (auto& b : out) b = 0;
  const uint32_t n = port_count > kMaxPorts ? kMaxPorts : port_count;
  const size_t list_len = (n + 7) / 8;
  for (size_t i = 0; i < list_len && i < val_len && val != nullptr; ++i) out[i] = val[i];
  if (n % 8 != 0 && list_len > 0) out[list_len - 1] &= static_cast<uint8_t>(0xff << (8 - n % 8));
}

// True when a port list of len octets (none when null) has a port in it.
inline bool map_any(const uint8_t* list, size_t len) {
  for (size_t i = 0; list != nullptr && i < len; ++i) {
    if (list[i] != 0) return true;
  }
  return false;
}
// True when a port map has a bit set among its 128 bits.
inline bool map_any(const uint8_t (&map)[kMapBytes]) { return map_any(map, kMapBytes); }

}  // namespace dot1q
}  // namespace swmib
