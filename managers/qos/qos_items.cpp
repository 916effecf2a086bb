#include "managers/qos/qos_items.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/macguard/secmacmgr.h"
#include "managers/qos/qosmgr.h"
#include "managers/storm/storm.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_mirror.h"
#include "platform/kit/bcm_rate.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/os/printf.h"

namespace {

int32_t n_ports() { return board_info().uport_count; }

// Sequential reads and writes of one record; the first failure sticks.
struct In {
  const ConfigAccessors* io;
  bool ok = true;
  uint32_t u32() {
    uint32_t v = 0;
    if (ok && io->load_u32(&v) != 4) ok = false;
    return v;
  }
  uint16_t u16() {
    uint16_t v = 0;
    if (ok && io->load_u16(&v) != 2) ok = false;
    return v;
  }
  uint8_t u8() {
    uint8_t v = 0;
    if (ok && io->load_bytes(&v, 1) != 1) ok = false;
    return v;
  }
  void bytes(uint8_t* b, uint32_t n) {
    if (ok && io->load_bytes(b, n) != static_cast<int32_t>(n)) ok = false;
  }
};

struct Out {
  const ConfigAccessors* io;
  bool ok = true;
  void u32(uint32_t v) { ok = ok && io->save_u32(v) == 4; }
  void u16(uint16_t v) { ok = ok && io->save_u16(v) == 2; }
  void u8(uint8_t v) { ok = ok && io->save_bytes(&v, 1) == 1; }
  void bytes(const uint8_t* b, uint32_t n) { ok = ok && io->save_bytes(b, n) == static_cast<int32_t>(n); }
};

int32_t version_or_size(uint32_t op, uint32_t version, int32_t size) {
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | version);
  if (op == SERIALIZE_OP_LOAD_DEFAULTS) return 0;
  return size;
}

// ---- qos -------------------------------------------------------------------------------------

constexpr int32_t kQosSize = 2420;
constexpr uint32_t kQosRecordPorts = 127;

struct QosRecord {
  uint32_t sched = 0, queues = 0, delay = 0;
  std::array<uint32_t, 8> map{};
  std::array<uint32_t, 8> weights{};
  uint32_t mode = 0;
  std::array<uint32_t, kQosRecordPorts> ports{};
  std::array<uint32_t, 64> dscp{};
  std::array<uint32_t, 8> tos{};
  uint32_t ip_count = 0;
  std::array<qosmgr_ip_entry, kQosIpEntries> ip{};
};

int32_t qos_save(const ConfigAccessors* io) {
  QosRecord r;
  int mode = 0;
  int delay = 0;
  int w[BCM_COS_COUNT] = {};
  bcmx_cosq_sched_get(&mode, w, &delay);
  int nq = 0;
  bcmx_cosq_config_get(&nq);
  Out o{io};
  o.u32(static_cast<uint32_t>(mode));
  o.u32(static_cast<uint32_t>(nq));
  o.u32(static_cast<uint32_t>(delay));
  for (int p = 0; p < 8; ++p) {
    int q = 0;
    bcmx_cosq_mapping_get(p, &q);
    o.u32(static_cast<uint32_t>(q));
  }
  for (int i = 0; i < 8; ++i) o.u32(i < BCM_COS_COUNT ? static_cast<uint32_t>(w[i]) : 0);
  qosmgr_mode_get(&r.mode);
  o.u32(r.mode);
  o.u32(0);
  for (uint32_t i = 0; i < kQosRecordPorts; ++i) {
    uint32_t v = 0;
    if (i < static_cast<uint32_t>(n_ports())) qosmgr_port_priority_get_by_index(i, &v);
    o.u32(v);
  }
  for (uint32_t d = 0; d < 64; ++d) {
    uint32_t v = 0;
    qosmgr_dscp_base_get_by_index(d, &v);
    o.u32(v);
  }
  for (uint32_t t = 0; t < 8; ++t) {
    uint32_t v = 0;
    qosmgr_tos_base_get_by_index(t, &v);
    o.u32(v);
  }
  const uint32_t count = qosmgr_ip_base_cnt_get();
  o.u32(count);
  for (uint32_t i = 0; i < kQosIpEntries; ++i) {
    qosmgr_ip_entry e{};
    if (i < count) qosmgr_ip_base_get_by_index(i, e.ip, e.mask, &e.priority);
    o.bytes(e.ip, 4);
    o.bytes(e.mask, 4);
    o.u32(e.priority);
  }
  return o.ok ? kQosSize : -1;
}

int32_t qos_load(const ConfigAccessors* io) {
  auto r = std::make_unique<QosRecord>();
  In in{io};
  r->sched = in.u32();
  r->queues = in.u32();
  r->delay = in.u32();
  for (auto& v : r->map) v = in.u32();
  for (auto& v : r->weights) v = in.u32();
  r->mode = in.u32();
  in.u32();
  for (auto& v : r->ports) v = in.u32();
  for (auto& v : r->dscp) v = in.u32();
  for (auto& v : r->tos) v = in.u32();
  r->ip_count = in.u32();
  for (auto& e : r->ip) {
    in.bytes(e.ip, 4);
    in.bytes(e.mask, 4);
    e.priority = in.u32();
  }
  if (!in.ok) return -1;

  if (bcmx_cosq_init() != BCM_E_NONE) con_puts("bcmx_cosq_init failed");
  const uint32_t old = qosmgr_ip_base_cnt_get();
  if (old >= 1 && old <= kQosIpEntries) {
    for (uint32_t i = 0; i < old; ++i) qosmgr_ip_base_delete_by_index(0);
  }
  bcmx_cosq_config_set(static_cast<int>(r->queues));
  for (int p = 0; p < 8; ++p) bcmx_cosq_mapping_set(p, static_cast<int>(r->map[p]));
  int w[BCM_COS_COUNT];
  for (int i = 0; i < BCM_COS_COUNT; ++i) w[i] = static_cast<int>(r->weights[i]);
  bcmx_cosq_sched_set(static_cast<int>(r->sched), w, static_cast<int>(r->delay));
  qosmgr_mode_set(r->mode);
  for (int32_t i = 0; i < n_ports() && i < static_cast<int32_t>(kQosRecordPorts); ++i) {
    qos_port_mod_priority_by_index(static_cast<uint32_t>(i), static_cast<int32_t>(r->ports[i] & 0x7fffffff));
  }
  for (uint32_t d = 0; d < 64; ++d) qosmgr_dscp_base_set_by_index(d, r->dscp[d]);
  for (uint32_t t = 0; t < 8; ++t) qosmgr_tos_base_set_by_index(t, r->tos[t]);
  uint32_t count = r->ip_count;
  if (count > kQosIpEntries) {
    event_logf(LOG_WARNING, LOGMOD_QOS, "%s %u", "Registro qos: entradas IP alem da tabela ignoradas:",
               count - kQosIpEntries);
    count = kQosIpEntries;
  }
  for (uint32_t i = 0; i < count; ++i) qosmgr_ip_base_add(r->ip[i].ip, r->ip[i].mask, r->ip[i].priority);
  return kQosSize;
}

// ---- rate ------------------------------------------------------------------------------------

enum RateKind { kGlobal, kIngress, kEgress, kBcast, kMcast, kDlf };

// Reads one pair; false when the chip does not answer it.
bool rate_read(RateKind k, bcmx_lport_t lp, uint32_t* a, uint32_t* b) {
  int x = 0;
  int y = 0;
  int rv = BCM_E_NONE;
  switch (k) {
    case kGlobal: rv = bcmx_rate_get(&x, &y); break;
    case kIngress: return bcmx_port_rate_ingress_get(lp, a, b) == BCM_E_NONE;
    case kEgress: return bcmx_port_rate_egress_get(lp, a, b) == BCM_E_NONE;
    case kBcast: rv = bcmx_rate_bcast_get(&x, &y, lp); break;
    case kMcast: rv = bcmx_rate_mcast_get(&x, &y, lp); break;
    case kDlf: rv = bcmx_rate_dlfbc_get(&x, &y, lp); break;
  }
  *a = static_cast<uint32_t>(x);
  *b = static_cast<uint32_t>(y);
  return rv == BCM_E_NONE;
}

void rate_write(RateKind k, bcmx_lport_t lp, uint32_t a, uint32_t b) {
  const int x = static_cast<int>(a);
  const int y = static_cast<int>(b);
  switch (k) {
    case kGlobal: bcmx_rate_set(x, y); break;
    case kIngress: bcmx_port_rate_ingress_set(lp, a, b); break;
    case kEgress: bcmx_port_rate_egress_set(lp, a, b); break;
    case kBcast: bcmx_rate_bcast_set(x, y, lp); break;
    case kMcast: bcmx_rate_mcast_set(x, y, lp); break;
    case kDlf: bcmx_rate_dlfbc_set(x, y, lp); break;
  }
}

struct RateSlot {
  RateKind kind;
  bcmx_lport_t lport;
};

// The pairs of the record, in their order, that the running chip answers;
// the scope byte stands after the first `*before_scope` of them.
std::vector<RateSlot> rate_slots(size_t* before_scope) {
  std::vector<RateSlot> slots;
  uint32_t a = 0;
  uint32_t b = 0;
  auto add = [&](RateKind k, bcmx_lport_t lp) {
    if (rate_read(k, lp, &a, &b)) slots.push_back({k, lp});
  };
  add(kGlobal, 0);
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = -1;
    uport_lport(p, &lp);
    for (RateKind k : {kIngress, kEgress, kBcast, kMcast, kDlf}) add(k, lp);
  }
  *before_scope = slots.size();
  const bcmx_lport_t cpu = bcmx_lport_local_cpu_get(0);
  for (RateKind k : {kBcast, kMcast, kDlf}) add(k, cpu);
  return slots;
}

int32_t rate_size() {
  size_t before = 0;
  return static_cast<int32_t>(rate_slots(&before).size() * 8 + 1);
}

int32_t rate_save(const ConfigAccessors* io) {
  size_t before = 0;
  const auto slots = rate_slots(&before);
  Out o{io};
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i == before) {
      uint32_t scope = 0;
      storm_global_get(&scope);
      o.u8(static_cast<uint8_t>(scope));
    }
    uint32_t a = 0;
    uint32_t b = 0;
    rate_read(slots[i].kind, slots[i].lport, &a, &b);
    o.u32(a);
    o.u32(b);
  }
  if (before == slots.size()) {
    uint32_t scope = 0;
    storm_global_get(&scope);
    o.u8(static_cast<uint8_t>(scope));
  }
  return o.ok ? static_cast<int32_t>(slots.size() * 8 + 1) : -1;
}

int32_t rate_load(const ConfigAccessors* io) {
  size_t before = 0;
  const auto slots = rate_slots(&before);
  std::vector<std::array<uint32_t, 2>> values(slots.size());
  uint8_t scope = 0;
  In in{io};
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i == before) scope = in.u8();
    values[i][0] = in.u32();
    values[i][1] = in.u32();
  }
  if (before == slots.size()) scope = in.u8();
  if (!in.ok) return -1;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i == before) storm_global_set(scope);
    rate_write(slots[i].kind, slots[i].lport, values[i][0], values[i][1]);
  }
  if (before == slots.size()) storm_global_set(scope);
  return static_cast<int32_t>(slots.size() * 8 + 1);
}

// ---- mirror ----------------------------------------------------------------------------------

int32_t mirror_size() { return (2 * n_ports() + 7) / 8 + 2; }

int32_t mirror_save(const ConfigAccessors* io) {
  int mode = 0;
  bcmx_mirror_mode_get(&mode);
  std::vector<uint8_t> bits(static_cast<size_t>((2 * n_ports() + 7) / 8), 0);
  int dest = -1;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = 0;
    bcmx_lport_t d = 0;
    uint32_t flags = 0;
    if (!uport_lport(p, &lp) || bcmx_mirror_port_get(lp, &d, &flags) != BCM_E_NONE) continue;
    const int k = (p - 1) % 4;
    if ((flags & BCM_MIRROR_PORT_INGRESS) != 0) bits[(p - 1) / 4] |= static_cast<uint8_t>(1u << (2 * k));
    if ((flags & BCM_MIRROR_PORT_EGRESS) != 0) bits[(p - 1) / 4] |= static_cast<uint8_t>(1u << (2 * k + 1));
    if ((flags & 0x7) != 0) dest = d;
  }
  Out o{io};
  o.u8(static_cast<uint8_t>(mode));
  o.u8(static_cast<uint8_t>(static_cast<int8_t>(dest)));
  o.bytes(bits.data(), static_cast<uint32_t>(bits.size()));
  return o.ok ? mirror_size() : -1;
}

int32_t mirror_load(const ConfigAccessors* io) {
  In in{io};
  const uint8_t mode = in.u8();
  const auto dest = static_cast<int8_t>(in.u8());
  std::vector<uint8_t> bits(static_cast<size_t>((2 * n_ports() + 7) / 8), 0);
  in.bytes(bits.data(), static_cast<uint32_t>(bits.size()));
  if (!in.ok) return -1;
  bcmx_mirror_init();
  bcmx_mirror_mode_set(mode);
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = 0;
    if (!uport_lport(p, &lp)) continue;
    if (dest == -1) {
      bcmx_mirror_port_set(lp, 0, 0);
      continue;
    }
    const int k = (p - 1) % 4;
    const uint8_t b = bits[(p - 1) / 4];
    uint32_t flags = 0;
    if ((b >> (2 * k)) & 1U) flags |= BCM_MIRROR_PORT_INGRESS;
    if ((b >> (2 * k + 1)) & 1U) flags |= BCM_MIRROR_PORT_EGRESS;
    bcmx_mirror_port_set(lp, dest, flags);
  }
  return mirror_size();
}

// ---- macguard --------------------------------------------------------------------------------

constexpr uint8_t kCpuPortByte = 0xfe;

int32_t macguard_size() { return n_ports() + 579; }

int32_t macguard_save(const ConfigAccessors* io) {
  Out o{io};
  const bcmx_lport_t cpu = bcmx_lport_local_cpu_get(0);
  const int32_t count = wss_secmacmgr_l2addr_num_get();
  for (int32_t i = 0; i < kSecmacEntries; ++i) {
    secmac_entry e;
    uint8_t port = 0;
    if (i < count && wss_secmacmgr_l2addr_get_by_index(i, &e) == 1) {
      port = e.addr.lport == cpu ? kCpuPortByte : static_cast<uint8_t>(e.addr.lport);
    } else {
      e = secmac_entry{};
    }
    o.bytes(e.addr.mac, 6);
    o.u16(e.addr.vid);
    o.u8(port);
  }
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = 0;
    uint32_t flags = 0;
    if (uport_lport(p, &lp)) wss_secmacmgr_port_mode_get(lp, &flags);
    o.u8((flags & kSecmacGuarded) != 0 ? '1' : '0');
  }
  o.u8(static_cast<uint8_t>(wss_secmacmgr_l2addr_maxnum_get()));
  o.u8(static_cast<uint8_t>(wss_secmacmgr_enable_get()));
  o.u8(static_cast<uint8_t>(count));
  return o.ok ? macguard_size() : -1;
}

int32_t macguard_load(const ConfigAccessors* io) {
  struct Stored {
    uint8_t mac[6];
    uint16_t vid;
    uint8_t port;
  };
  std::array<Stored, kSecmacEntries> entries{};
  std::vector<uint8_t> ports(static_cast<size_t>(n_ports()));
  In in{io};
  for (auto& e : entries) {
    in.bytes(e.mac, 6);
    e.vid = in.u16();
    e.port = in.u8();
  }
  in.bytes(ports.data(), static_cast<uint32_t>(ports.size()));
  const uint8_t max = in.u8();
  const uint8_t enable = in.u8();
  uint8_t count = in.u8();
  if (!in.ok) return -1;

  for (int32_t n = wss_secmacmgr_l2addr_num_get(); n > 0; --n) {
    secmac_entry e;
    if (wss_secmacmgr_l2addr_get_by_index(0, &e) != 1 || wss_secmacmgr_l2addr_delete(&e) != 1) break;
  }
  wss_secmacmgr_enable_set(enable);
  wss_secmacmgr_l2addr_maxnum_set(max);
  for (int32_t p = 1; p <= n_ports(); ++p) {
    int lp = 0;
    if (!uport_lport(p, &lp)) continue;
    wss_secmacmgr_port_mode_set(lp, ports[static_cast<size_t>(p - 1)] == '1' ? kSecmacGuarded : kSecmacUnguarded);
  }
  if (count > kSecmacEntries) {
    event_logf(LOG_WARNING, LOGMOD_MACGUARD, "%s %d", "Registro macguard: entradas alem da tabela ignoradas:",
               count - kSecmacEntries);
    count = kSecmacEntries;
  }
  const bcmx_lport_t cpu = bcmx_lport_local_cpu_get(0);
  for (uint8_t i = 0; i < count; ++i) {
    secmac_entry e;
    std::copy(entries[i].mac, entries[i].mac + 6, e.addr.mac);
    e.addr.vid = entries[i].vid;
    e.addr.flags = BCM_L2_STATIC;
    if (entries[i].port == kCpuPortByte) {
      e.addr.lport = cpu;
      e.addr.flags = BCM_L2_SETPRI | BCM_L2_STATIC;
      e.addr.cos_dst = 7;
    } else {
      e.addr.lport = entries[i].port;
    }
    if (wss_secmacmgr_l2addr_exists(&e) == 0) wss_secmacmgr_l2addr_add(&e);
  }
  return macguard_size();
}

}  // namespace

int32_t qos_item_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD) return qos_load(io);
  if (op == SERIALIZE_OP_SAVE) return qos_save(io);
  return version_or_size(op, 3, kQosSize);
}

int32_t rate_item_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD) return rate_load(io);
  if (op == SERIALIZE_OP_SAVE) return rate_save(io);
  return version_or_size(op, 2, op == SERIALIZE_OP_VERSION ? 0 : rate_size());
}

int32_t mirror_item_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD) return mirror_load(io);
  if (op == SERIALIZE_OP_SAVE) return mirror_save(io);
  return version_or_size(op, 1, mirror_size());
}

int32_t macguard_item_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD) return macguard_load(io);
  if (op == SERIALIZE_OP_SAVE) return macguard_save(io);
  return version_or_size(op, 3, macguard_size());
}
