#include "snmp/mibs/mib_dot1d_common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace swmib::dot1d {
namespace {

int compare(const std::vector<oid>& a, const oid* b, size_t blen) {
  return snmp_oid_compare(a.data(), a.size(), b, blen);
}

}  // namespace

uint32_t port_count() { return snmp_bus_port_count(); }

uint32_t header_port_table(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len) {
  if (vp->namelen + 1 > MAX_OID_LEN) return 0;
  oid cand[MAX_OID_LEN];
  std::memcpy(cand, vp->name, vp->namelen * sizeof(oid));
  const uint32_t n = port_count();
  for (uint32_t p = 1; p <= n; ++p) {
    cand[vp->namelen] = p;
    const int cmp = snmp_oid_compare(name, *length, cand, vp->namelen + 1);
    if ((exact && cmp == 0) || (!exact && cmp < 0)) {
      std::memcpy(name, cand, (vp->namelen + 1) * sizeof(oid));
      *length = vp->namelen + 1;
      *var_len = sizeof(long);
      return p;
    }
    if (exact && cmp < 0) break;
  }
  return 0;
}

uint32_t header_port_prio_table(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                                uint32_t* prio) {
  if (vp->namelen + 2 > MAX_OID_LEN) return 0;
  oid cand[MAX_OID_LEN];
  std::memcpy(cand, vp->name, vp->namelen * sizeof(oid));
  const uint32_t n = port_count();
  for (uint32_t p = 1; p <= n; ++p) {
    for (uint32_t q = 0; q <= 7; ++q) {
      cand[vp->namelen] = p;
      cand[vp->namelen + 1] = q;
      const int cmp = snmp_oid_compare(name, *length, cand, vp->namelen + 2);
      if ((exact && cmp == 0) || (!exact && cmp < 0)) {
        std::memcpy(name, cand, (vp->namelen + 2) * sizeof(oid));
        *length = vp->namelen + 2;
        *var_len = sizeof(long);
        *prio = q;
        return p;
      }
    }
  }
  return 0;
}

uint32_t port_of_name(const oid* name, size_t name_len, size_t prefix_len) {
  if (name == nullptr || name_len != prefix_len + 1) return 0;
  const oid p = name[prefix_len];
  return p >= 1 && p <= port_count() ? static_cast<uint32_t>(p) : 0;
}

SnmpBridgeRequest& bridge_call(SnmpBridgeRequest& blk, uint32_t op, uint32_t code, uint32_t index, uint32_t value) {
  blk.op = op;
  blk.code = code;
  blk.index = index;
  blk.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, &blk);
  return blk;
}

bool in_range(const IntRange& r, long v) {
  if (v < r.lo || v > r.hi) return false;
  if (r.powers_of_2) return v == 1 || v == 2 || v == 4 || v == 8;
  return r.step <= 1 || v % r.step == 0;
}

int check_int_write(const char* what, const u_char* var_val, u_char type, size_t len, const IntRange& r,
                    bool bad_value_text, long* out) {
  long v = 0;
  const int err = check_integer(what, var_val, type, len, &v);
  if (err != SNMP_ERR_NOERROR) return err;
  if (!in_range(r, v)) {
    if (bad_value_text) std::fprintf(stderr, "write to %s: bad value\n", what);
    return SNMP_ERR_WRONGVALUE;
  }
  *out = v;
  return SNMP_ERR_NOERROR;
}

int int_write(const IntWrite& w, int action, const u_char* var_val, u_char type, size_t len, const oid*, size_t) {
  SnmpBridgeRequest& blk = *w.blk;
  return set_write(
      action,
      {.reserve1 =
           [&] {
             long v = 0;
             const int err = check_int_write(w.what, var_val, type, len, w.range, w.bad_value_text, &v);
             if (err != SNMP_ERR_NOERROR) return err;
             if (!w.index_ok) return SNMP_ERR_NOCREATION;
             if (w.fixed) {
               const uint32_t now = bridge_call(blk, SNMP_OP_GET, w.code, w.index, 0).value;
               if (static_cast<long>(now) != v) return SNMP_ERR_INCONSISTENTVALUE;
             }
             return SNMP_ERR_NOERROR;
           },
       // Applied here, with the old value kept, so that a later varbind that
       // fails takes this one back through UNDO (the library runs no UNDO
       // after COMMIT). The back end answers 1 for a value it refused.
       .action = [&] {
         long v = 0;
         std::memcpy(&v, var_val, sizeof v);
         const uint32_t read = w.undo_code == IntWrite::kSameCode ? w.code : w.undo_code;
         const SnmpBridgeRequest& old = bridge_call(blk, SNMP_OP_GET, read, w.index, 0);
         const bool known = old.status == 0;
         const uint32_t was = old.value / w.divisor;
         const uint32_t sent = static_cast<uint32_t>(v) / w.divisor;
         if (bridge_call(blk, SNMP_OP_SET, w.code, w.index, sent).status == 1)
           return set_unchanged(SNMP_ERR_COMMITFAILED);
         if (!known) return set_unchanged();
         return set_changed([&blk, code = w.code, index = w.index, was] {
           return bridge_call(blk, SNMP_OP_SET, code, index, was).status != 1;
         });
       }});
}

bool address_image(const uint8_t* mac, uint16_t vid, SnmpAddressImage* out) {
  SnmpBridgeRequest req{};
  req.module = kBridgeModDot1dStatic;
  std::memcpy(req.args.st.mac, mac, sizeof req.args.st.mac);
  req.args.st.vid = vid;
  bridge_call(req, SNMP_OP_GET, kBridgeAddressImage, 0, 0);
  if (req.status != 0 || req.value != sizeof *out) return false;
  std::memcpy(out, req.data, sizeof *out);
  return true;
}

bool address_put_back(const SnmpAddressImage& image) {
  SnmpBridgeRequest req{};
  req.module = kBridgeModDot1dStatic;
  std::memcpy(req.data, &image, sizeof image);
  return bridge_call(req, SNMP_OP_SET, kBridgeAddressPutBack, 0, sizeof image).status == 0;
}

void SortedRows::assign(std::vector<IndexedRow> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const IndexedRow& a, const IndexedRow& b) {
    return compare(a.instance, b.instance.data(), b.instance.size()) < 0;
  });
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const IndexedRow& a, const IndexedRow& b) {
                           return compare(a.instance, b.instance.data(), b.instance.size()) == 0;
                         }),
             rows.end());
  rows_ = std::move(rows);
}

const IndexedRow* SortedRows::exact(const oid* inst, size_t len) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), 0, [&](const IndexedRow& r, int) {
    return compare(r.instance, inst, len) < 0;
  });
  if (it == rows_.end() || compare(it->instance, inst, len) != 0) return nullptr;
  return &*it;
}

const IndexedRow* SortedRows::next(const oid* inst, size_t len) const {
  auto it = std::upper_bound(rows_.begin(), rows_.end(), 0, [&](int, const IndexedRow& r) {
    return compare(r.instance, inst, len) > 0;
  });
  return it == rows_.end() ? nullptr : &*it;
}

void mac_instance(const uint8_t* mac, oid* out) {
  for (int i = 0; i < 6; ++i) out[i] = mac[i];
}

bool mac_of_instance(const oid* inst, uint8_t* mac) {
  for (int i = 0; i < 6; ++i) {
    if (inst[i] > 255) return false;
    mac[i] = static_cast<uint8_t>(inst[i]);
  }
  return true;
}

WalkStart walk_start(const struct variable* vp, const oid* name, size_t length) {
  WalkStart w;
  const size_t vlen = vp->namelen;
  const size_t common = length < vlen ? length : vlen;
  const int cmp = snmp_oid_compare(name, common, vp->name, common);
  if (cmp < 0 || (cmp == 0 && length <= vlen)) {
    w.before = true;
  } else if (cmp > 0) {
    w.after = true;
  } else {
    w.suffix.assign(name + vlen, name + length);
  }
  return w;
}

}  // namespace swmib::dot1d

#include "platform/clock/clock.h"
#include "snmp/backend/snmpapp_bridge.h"

namespace swmib::dot1d {
namespace {
uint64_t g_generation = 1;
constexpr uint32_t kStaticPrepare = 25;
constexpr uint32_t kStaticCount = 30;
}  // namespace

uint32_t snapshot_refresh(SnmpBridgeRequest& blk) {
  const uint32_t own = blk.module;
  blk.module = kBridgeModDot1dStatic;
  if (snmpapp_bridge_l2_changed()) ++g_generation;
  bridge_call(blk, SNMP_OP_GET, kStaticPrepare, 0, 0);
  const uint32_t count = bridge_call(blk, SNMP_OP_GET, kStaticCount, 0, 0).value;
  blk.module = own;
  return count;
}

uint64_t snapshot_generation() { return g_generation; }

bool AddressIndex::stale(uint32_t count) const {
  return !valid_ || count != count_ || generation_ != g_generation || clk_now_us() - built_us_ >= kMaxAgeUs;
}

void AddressIndex::built(uint32_t count) {
  valid_ = true;
  count_ = count;
  generation_ = g_generation;
  built_us_ = clk_now_us();
}

const IndexedRow* lookup(const SortedRows& rows, struct variable* vp, oid* name, size_t* length, int exact,
                         size_t inst_len) {
  const size_t vlen = vp->namelen;
  if (vlen + inst_len > MAX_OID_LEN) return nullptr;
  const IndexedRow* row = nullptr;
  if (exact) {
    if (*length != vlen + inst_len || snmp_oid_compare(name, vlen, vp->name, vlen) != 0) return nullptr;
    row = rows.exact(name + vlen, inst_len);
  } else {
    const WalkStart w = walk_start(vp, name, *length);
    if (w.after) return nullptr;
    static const oid kNone[1] = {0};
    row = w.before ? rows.next(kNone, 0) : rows.next(w.suffix.data(), w.suffix.size());
  }
  if (row == nullptr || row->instance.size() != inst_len) return nullptr;
  std::memcpy(name, vp->name, vlen * sizeof(oid));
  std::memcpy(name + vlen, row->instance.data(), inst_len * sizeof(oid));
  *length = vlen + inst_len;
  return row;
}

}  // namespace swmib::dot1d
