// The "rmon" configuration item's record (layout in rmon_record.h).
#include "managers/rmon/rmon_record.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/board/nvram.h"

namespace {

constexpr size_t kText = 1 + kRmonOwnerMax;
constexpr size_t kHeader = 8;
constexpr size_t kStatsSlot = 1 + kText;
constexpr size_t kHistSlot = 1 + kText + 4 + 4;
constexpr size_t kAlarmSlot = 1 + 1 + 2 + 4 + 1 + 4 * kRmonAlarmVarSubids + 6 * 4 + kText;
constexpr size_t kEventSlot = 1 + 1 + 2 + 4 + 3 * kText;

uint32_t board_ports() {
  int32_t n = board_info().uport_count;
  return n < 0 ? 0 : static_cast<uint32_t>(n > kMaxUports ? kMaxUports : n);
}

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  // A text cell of a row.
  void text(rmon_entry* row, uint32_t column) {
    char buf[kRmonOwnerMax] = {};
    int n = rmon_cell_get(row, column, buf, sizeof buf);
    if (n < 0) n = 0;
    if (n > kRmonOwnerMax) n = kRmonOwnerMax;
    u8(static_cast<uint32_t>(n));
    out_.insert(out_.end(), buf, buf + n);
    zeros(kRmonOwnerMax - static_cast<size_t>(n));
  }

 private:
  std::vector<uint8_t>& out_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  uint32_t u8() { return pos_ < in_.size() ? in_[pos_++] : (ok_ = false, 0u); }
  uint32_t u16() {
    uint32_t a = u8();
    return a | u8() << 8;
  }
  uint32_t u32() {
    uint32_t a = u16();
    return a | u16() << 16;
  }
  // A text: length at most 127, zeros beyond it.
  std::span<const uint8_t> text() {
    uint32_t len = u8();
    if (!ok_ || len > kRmonOwnerMax || pos_ + kRmonOwnerMax > in_.size()) {
      ok_ = false;
      return {};
    }
    std::span<const uint8_t> t = in_.subspan(pos_, len);
    for (size_t i = len; i < kRmonOwnerMax; ++i)
      if (in_[pos_ + i] != 0) ok_ = false;
    pos_ += kRmonOwnerMax;
    return t;
  }
  bool zeros(size_t n) {
    if (pos_ + n > in_.size()) return ok_ = false;
    for (size_t i = 0; i < n; ++i)
      if (in_[pos_ + i] != 0) ok_ = false;
    pos_ += n;
    return ok_;
  }
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  size_t pos() const { return pos_; }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

bool status_ok(uint32_t s) { return s == kRmonValid || s == kRmonUnderCreation; }

struct AlarmRec {
  uint32_t status, index, interval, var_len;
  uint32_t var[kRmonAlarmVarSubids];
  uint32_t sample_type, startup, rising, falling, rising_ev, falling_ev;
  std::span<const uint8_t> owner;
};

struct EventRec {
  uint32_t status, index, type;
  std::span<const uint8_t> descr, community, owner;
};

struct FixedRec {
  uint32_t status, interval, buckets;
  std::span<const uint8_t> owner;
};

struct Parsed {
  std::vector<FixedRec> stats, hist;
  std::vector<AlarmRec> alarms;
  std::vector<EventRec> events;
};

int parse(std::span<const uint8_t> rec, Parsed& p) {
  const uint32_t n = board_ports();
  if (rec.size() != rmon_record_size(n)) return -1;
  Reader r(rec);
  if (r.u32() != kRmonRecordMagic || r.u16() != n || r.u16() != kRmonRecordLayout) return -1;
  for (uint32_t i = 0; i < n; ++i) {
    FixedRec f{};
    f.status = r.u8();
    f.owner = r.text();
    if (!status_ok(f.status)) r.fail();
    p.stats.push_back(f);
  }
  for (uint32_t i = 0; i < 2 * n; ++i) {
    FixedRec f{};
    f.status = r.u8();
    f.owner = r.text();
    f.interval = r.u32();
    f.buckets = r.u32();
    if (!status_ok(f.status) || f.interval < 1 || f.interval > 3600 || f.buckets < 1 || f.buckets > 65535) r.fail();
    p.hist.push_back(f);
  }
  for (uint32_t i = 0; i < kRmonAlarmRowLimit; ++i) {
    uint32_t used = r.u8();
    if (used == 0) {
      r.zeros(kAlarmSlot - 1);
      continue;
    }
    AlarmRec a{};
    a.status = r.u8();
    a.index = r.u16();
    a.interval = r.u32();
    a.var_len = r.u8();
    for (uint32_t& v : a.var) v = r.u32();
    a.sample_type = r.u32();
    a.startup = r.u32();
    a.rising = r.u32();
    a.falling = r.u32();
    a.rising_ev = r.u32();
    a.falling_ev = r.u32();
    a.owner = r.text();
    // Values a row under creation may still hold (0) pass; nothing else
    // the tables cannot hold does.
    if (used != 1 || !status_ok(a.status) || a.index < 1 || a.interval > 0x7fffffffu ||
        a.var_len > kRmonAlarmVarSubids || a.sample_type > 2 || a.startup > 3 || a.rising_ev > 65535 ||
        a.falling_ev > 65535) {
      r.fail();
      break;
    }
    for (uint32_t k = a.var_len; k < kRmonAlarmVarSubids; ++k)
      if (a.var[k] != 0) r.fail();
    for (const AlarmRec& o : p.alarms)
      if (o.index == a.index) r.fail();
    p.alarms.push_back(a);
  }
  for (uint32_t i = 0; i < kRmonEventRowLimit && r.ok(); ++i) {
    uint32_t used = r.u8();
    if (used == 0) {
      r.zeros(kEventSlot - 1);
      continue;
    }
    EventRec e{};
    e.status = r.u8();
    e.index = r.u16();
    e.type = r.u32();
    e.descr = r.text();
    e.community = r.text();
    e.owner = r.text();
    if (used != 1 || !status_ok(e.status) || e.index < 1 || e.type > 4) {
      r.fail();
      break;
    }
    for (const EventRec& o : p.events)
      if (o.index == e.index) r.fail();
    p.events.push_back(e);
  }
  return r.ok() && r.pos() == rec.size() ? 0 : -1;
}

// Phase-3 writes of the restore.
void put_u32(uint32_t g, uint32_t t, uint32_t col, uint32_t index, uint32_t v) {
  oid_val val{kRmonAsnInteger, 4, &v};
  int32_t st = 0;
  rmon_intf_set(g, t, col, index, &val, 3, &st);
}

void put_text(uint32_t g, uint32_t t, uint32_t col, uint32_t index, std::span<const uint8_t> text) {
  uint8_t buf[kRmonOwnerMax + 1] = {};
  std::memcpy(buf, text.data(), text.size());
  oid_val val{kRmonAsnOctetStr, static_cast<uint16_t>(text.size()), buf};
  int32_t st = 0;
  rmon_intf_set(g, t, col, index, &val, 3, &st);
}

void put_oid(uint32_t g, uint32_t t, uint32_t col, uint32_t index, const uint32_t* subids, uint32_t len) {
  uint32_t buf[kRmonAlarmVarSubids] = {};
  std::memcpy(buf, subids, len * 4);
  oid_val val{kRmonAsnOid, static_cast<uint16_t>(len), buf};
  int32_t st = 0;
  rmon_intf_set(g, t, col, index, &val, 3, &st);
}

int32_t set_status(uint32_t g, uint32_t t, uint32_t index, uint32_t v) {
  oid_val val{kRmonAsnInteger, 4, &v};
  int32_t st = 0;
  rmon_intf_status_set(g, t, index, &val, &st);
  return st;
}

}  // namespace

size_t rmon_record_size(uint32_t ports) {
  return kHeader + ports * kStatsSlot + 2 * ports * kHistSlot + kRmonAlarmRowLimit * kAlarmSlot +
         kRmonEventRowLimit * kEventSlot;
}

void rmon_record_build(std::vector<uint8_t>& out) {
  const uint32_t n = board_ports();
  out.clear();
  out.reserve(rmon_record_size(n));
  Writer w(out);
  w.u32(kRmonRecordMagic);
  w.u16(n);
  w.u16(kRmonRecordLayout);
  auto status_of = [](rmon_entry* r) {
    RmonCellLock cl;
    return static_cast<uint32_t>(r->status);
  };
  // The fixed rows, by index 1..N and 1..2N (a missing one as start-up).
  for (tbl_magic m : {kRmonEtherStats, kRmonHistControl}) {
    rmon_table* t = rmon_mibtree[m];
    const uint32_t rows = m == kRmonEtherStats ? n : 2 * n;
    RmonTableLock tl(t);
    for (uint32_t i = 1; i <= rows; ++i) {
      rmon_entry* r = t == nullptr ? nullptr : rmon_idx_row_lookup(1, t->group, t->table, i, 0);
      if (r == nullptr) {
        w.u8(kRmonUnderCreation);
        constexpr std::string_view kOwner = "monitor";
        w.u8(static_cast<uint32_t>(kOwner.size()));
        out.insert(out.end(), kOwner.begin(), kOwner.end());
        w.zeros(kRmonOwnerMax - kOwner.size());
        if (m == kRmonHistControl) {
          w.u32(i > n ? 3600 : 1800);
          w.u32(kRmonHistoryQuota);
        }
        continue;
      }
      uint32_t st = status_of(r);
      w.u8(st == kRmonValid ? kRmonValid : kRmonUnderCreation);
      if (m == kRmonEtherStats) {
        w.text(r, 19);
      } else {
        w.text(r, 5);
        w.u32(rmon_cell_u32(r, 4));
        w.u32(rmon_cell_u32(r, 2));
      }
    }
  }
  {
    rmon_table* t = rmon_mibtree[kRmonAlarm];
    RmonTableLock tl(t);
    uint32_t slots = 0;
    for (rmon_entry* r = t == nullptr ? nullptr : t->first; r != nullptr && slots < kRmonAlarmRowLimit;
         r = r->next) {
      uint32_t st = status_of(r);
      uint32_t index = rmon_cell_u32(r, 0);
      if (!status_ok(st) || index < 1 || index > 65535) continue;
      ++slots;
      w.u8(1);
      w.u8(st);
      w.u16(index);
      w.u32(rmon_cell_u32(r, 1));
      uint32_t var[kRmonAlarmVarSubids] = {};
      int len = rmon_cell_get(r, 2, var, sizeof var);
      if (len < 0 || len > kRmonAlarmVarSubids) len = 0;
      w.u8(static_cast<uint32_t>(len));
      for (int k = 0; k < kRmonAlarmVarSubids; ++k) w.u32(k < len ? var[k] : 0);
      for (uint32_t c = 3; c <= 9; ++c) {
        if (c == 4) continue;  // the sampled value is not a setting
        w.u32(rmon_cell_u32(r, c));
      }
      w.text(r, 10);
    }
    w.zeros((kRmonAlarmRowLimit - slots) * kAlarmSlot);
  }
  {
    rmon_table* t = rmon_mibtree[kRmonEvent];
    RmonTableLock tl(t);
    uint32_t slots = 0;
    for (rmon_entry* r = t == nullptr ? nullptr : t->first; r != nullptr && slots < kRmonEventRowLimit;
         r = r->next) {
      uint32_t st = status_of(r);
      uint32_t index = rmon_cell_u32(r, 0);
      if (!status_ok(st) || index < 1 || index > 65535) continue;
      ++slots;
      w.u8(1);
      w.u8(st);
      w.u16(index);
      w.u32(rmon_cell_u32(r, 2));
      w.text(r, 1);
      w.text(r, 3);
      w.text(r, 5);
    }
    w.zeros((kRmonEventRowLimit - slots) * kEventSlot);
  }
}

int rmon_record_check(std::span<const uint8_t> rec) {
  Parsed p;
  return parse(rec, p);
}

int rmon_record_apply(std::span<const uint8_t> rec) {
  Parsed p;
  const int ok = parse(rec, p);
  rmon_tables_reset();
  if (ok != 0) {
    event_logf(1, kRmonLogModule, "%s\n", "Registro RMON invalido: tabelas nos valores iniciais");
    return -1;
  }
  for (const EventRec& e : p.events) {
    if (set_status(9, 1, e.index, kRmonCreateRequest) != 0) continue;
    put_text(9, 1, 1, e.index, e.descr);
    put_u32(9, 1, 2, e.index, e.type);
    put_text(9, 1, 3, e.index, e.community);
    put_text(9, 1, 5, e.index, e.owner);
  }
  for (const AlarmRec& a : p.alarms) {
    if (set_status(3, 1, a.index, kRmonCreateRequest) != 0) continue;
    put_u32(3, 1, 1, a.index, a.interval);
    put_oid(3, 1, 2, a.index, a.var, a.var_len);
    put_u32(3, 1, 3, a.index, a.sample_type);
    put_u32(3, 1, 5, a.index, a.startup);
    put_u32(3, 1, 6, a.index, a.rising);
    put_u32(3, 1, 7, a.index, a.falling);
    put_u32(3, 1, 8, a.index, a.rising_ev);
    put_u32(3, 1, 9, a.index, a.falling_ev);
    put_text(3, 1, 10, a.index, a.owner);
  }
  for (uint32_t i = 0; i < p.stats.size(); ++i) put_text(1, 1, 19, i + 1, p.stats[i].owner);
  for (uint32_t i = 0; i < p.hist.size(); ++i) {
    put_u32(2, 1, 2, i + 1, p.hist[i].buckets);
    put_u32(2, 1, 4, i + 1, p.hist[i].interval);
    put_text(2, 1, 5, i + 1, p.hist[i].owner);
  }
  // Activation last: events before the alarms that fire them.
  for (const EventRec& e : p.events)
    if (e.status == kRmonValid) set_status(9, 1, e.index, kRmonValid);
  for (const AlarmRec& a : p.alarms)
    if (a.status == kRmonValid) set_status(3, 1, a.index, kRmonValid);
  for (uint32_t i = 0; i < p.stats.size(); ++i)
    if (p.stats[i].status == kRmonValid) set_status(1, 1, i + 1, kRmonValid);
  for (uint32_t i = 0; i < p.hist.size(); ++i)
    if (p.hist[i].status == kRmonValid) set_status(2, 1, i + 1, kRmonValid);
  return 0;
}

int32_t rmon_item_cb(uint32_t op, const ConfigAccessors* io) {
  const int32_t size = static_cast<int32_t>(rmon_record_size(board_ports()));
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kRmonItemVersion);
    case SERIALIZE_OP_LOAD: {
      std::vector<uint8_t> rec(static_cast<size_t>(size));
      if (io->load_bytes(rec.data(), static_cast<uint32_t>(size)) != size) {
        rmon_tables_reset();
        return -1;
      }
      return rmon_record_apply(rec) == 0 ? size : -1;
    }
    case SERIALIZE_OP_SAVE: {
      std::vector<uint8_t> rec;
      rmon_record_build(rec);
      if (rec.size() != static_cast<size_t>(size)) return -1;
      return io->save_bytes(rec.data(), static_cast<uint32_t>(size)) == size ? size : -1;
    }
    case SERIALIZE_OP_LOAD_DEFAULTS:
      rmon_tables_reset();
      return 0;
    default:
      return size;
  }
}

void rmon_record_unwritten(std::vector<std::string>& out) {
  out.clear();
  std::vector<uint8_t> rec;
  rmon_record_build(rec);
  Parsed p;
  if (parse(rec, p) != 0) return;
  const uint32_t n = static_cast<uint32_t>(p.stats.size());
  constexpr std::string_view kStartOwner = "monitor";
  auto start_owner = [&](std::span<const uint8_t> o) {
    return std::string_view(reinterpret_cast<const char*>(o.data()), o.size()) == kStartOwner;
  };
  std::string ports;
  for (uint32_t i = 0; i < n; ++i) {
    if (start_owner(p.stats[i].owner)) continue;
    if (!ports.empty()) ports += ',';
    ports += std::to_string(i + 1);
  }
  char line[128];
  if (!ports.empty()) {
    out.push_back("rmon statistics owner of ports " + ports + " (not the factory \"monitor\")");
  }
  for (uint32_t i = 0; i < p.hist.size(); ++i) {
    const FixedRec& h = p.hist[i];
    const uint32_t interval = i + 1 > n ? 3600 : 1800;
    const bool status = h.status != kRmonUnderCreation;
    const bool owner = !start_owner(h.owner);
    if (!status && !owner && h.interval == interval && h.buckets == static_cast<uint32_t>(kRmonHistoryQuota)) continue;
    std::snprintf(line, sizeof line, "rmon history control index %u (%s, interval %u s, %u buckets%s)", i + 1,
                  status ? "valid" : "under creation", h.interval, h.buckets, owner ? ", its owner" : "");
    out.emplace_back(line);
  }
  for (const AlarmRec& a : p.alarms) {
    if (a.status != kRmonUnderCreation) continue;
    std::snprintf(line, sizeof line, "rmon alarm index %u (under creation)", a.index);
    out.emplace_back(line);
  }
  for (const EventRec& e : p.events) {
    if (e.status != kRmonUnderCreation) continue;
    std::snprintf(line, sizeof line, "rmon event index %u (under creation)", e.index);
    out.emplace_back(line);
  }
}

void rmon_record_nvram_ensure() {
  if (nvram_get("firmware_version") == nullptr || nvram_get("rmon") != nullptr) return;
  config_save_item("rmon");
}
