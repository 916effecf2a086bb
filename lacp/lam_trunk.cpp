// Named static and LACP trunks, and the trunk and aggregator read-outs.
//
// A static trunk keys its ports with one generated key, puts them on one
// aggregator and programs the hardware trunk at once; an LACP trunk names
// its ports and lets selection and the mux machine build it. The object
// store keeps each trunk's object by name.
#include "lacp/lam_trunk.h"

#include <array>
#include <cstdio>

#include "lacp/lam_config.h"
#include "lacp/pal.h"
#include "core/log/printable.h"
#include "platform/os/printf.h"

namespace {

// Remembered trunks, indexed by hardware trunk id (0 .. 31).
std::array<LamTrunkInfoEntry, 32> g_info = [] {
  std::array<LamTrunkInfoEntry, 32> t{};
  for (auto& e : t) e.trunk_id = -1;
  return t;
}();

LamTrunkInfoEntry* info_entry(int32_t tid) {
  return (tid >= 0 && static_cast<size_t>(tid) < g_info.size()) ? &g_info[static_cast<size_t>(tid)] : nullptr;
}

void copy_name(char* out, size_t size, const char* name) { std::snprintf(out, size, "%s", name ? name : ""); }

bool is_trunk_type(uint32_t t) { return t == TRUNK_STATIC || t == TRUNK_LACP; }

uint8_t* one_port(uint8_t* map, uint32_t p) {
  std::memset(map, 0, 16);
  lam_set(map, p);
  return map;
}

// Speed and duplex of the port record, fresh from the port.
void refresh_speed(LamPortRecord* r) {
  uint32_t speed = 0, duplex = 0;
  if (FE_PalGetPortSpeedDuplex(r->port, &speed, &duplex) == 0) {
    r->speed = speed;
    r->duplex = duplex;
  }
}

LamAggRecord* agg_at(uint32_t index) {
  return (VG_LamAggList && index < VG_LamPortCount) ? VG_LamAggList[index] : nullptr;
}

// Binds a port that left a trunk as an individual link; it stays unbound
// when no aggregator is found.
void bind_individual(uint32_t p, uint8_t* changed) {
  if (uint32_t id = FG_LamFindAggForPort(p, 1)) FG_LamAttachPortToAgg(p, id, TRUNK_INDIVIDUAL, changed);
}

// Adds or removes a port in the stored object of a trunk, when there is one.
void update_stored_ports(const char* name, uint32_t p, bool add) {
  LamTrunkObject obj{};
  if (FG_LamPdbGetTrunk(&obj, name) != 0) return;
  if (add)
    lam_set(obj.ports, p);
  else
    lam_clr(obj.ports, p);
  FG_LamPdbUpdate(&obj, EN_LAM_PDB_TRUNK);
}

// The end of adding (removing) a member: a port of an LACP trunk starts
// (stops) LACP; on success the stored object follows.
int finish_member_change(uint32_t type, int rc, uint32_t p, const char* name, bool add, const uint8_t* changed) {
  if (type == TRUNK_LACP) {
    uint8_t one[16];
    one_port(one, p);
    rc = add ? FE_LamEnablePorts(one) : FE_LamDisablePorts(one);
  }
  if (rc != 0) return rc;
  update_stored_ports(name, p, add);
  if (type != TRUNK_LACP) {
    FG_LaslUpdateAggState(changed);
    FG_LamRunScheduler();  // a port waiting for a free hardware trunk
  }
  return 0;
}

void delete_stored(const char* name) {
  LamTrunkObject obj{};
  copy_name(obj.name, sizeof obj.name, name);
  FG_LamPdbDelete(&obj, EN_LAM_PDB_TRUNK);
}

int create_static(const LamTrunkObject& obj, const uint8_t* ports, uint32_t count, uint32_t criterion) {
  LAM_LOCK();
  for (uint32_t p = 0; p < kLamMaxPorts; ++p) {
    if (!lam_bit(ports, p)) continue;
    LamPortRecord* r = lam_port(p);
    if (!r) return 252;
    if (r->B_LacpEnabled) return 258;
    if (int rc = FG_TmmConstraintCheck(p, count - 1); rc != 0) return rc;
  }
  const uint16_t key = FG_LamGenerateKey();
  uint32_t id = 0;
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(ports, p)) continue;
    LamPortRecord* r = lam_port(p);
    r->B_PortActorOperKey = r->B_PortPartnerOperKey = key;
    id = FG_LamFindAggForPort(p, 2);
    if (!id) return 260;
  }
  LamAggRecord* a = lam_agg_by_id(id);
  if (!a) return 260;
  if (int rc = FG_TmmCreateTrunk(a, ports, count, criterion); rc != 0) return rc;
  uint8_t changed[16] = {};
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (!lam_bit(ports, p)) continue;
    FG_LamDetachPortFromAgg(p, changed);
    FG_LamAttachPortToAgg(p, id, TRUNK_STATIC, changed);
  }
  a->B_TrunkType = TRUNK_STATIC;
  a->B_AggTxState = a->B_AggRxState = 0;
  FG_LaslUpdateAggState(changed);
  std::memset(a->B_TrunkName, 0, sizeof a->B_TrunkName);
  copy_name(a->B_TrunkName, sizeof a->B_TrunkName, obj.name);
  return 0;
}

int create_lacp(const LamTrunkObject& obj, const uint8_t* ports, uint32_t criterion) {
  uint8_t set[16];
  {
    LAM_LOCK();
    for (uint32_t p = 0; p < kLamMaxPorts; ++p) {
      if (!lam_bit(ports, p)) continue;
      LamPortRecord* r = lam_port(p);
      if (!r) return 252;
      std::memset(r->trunk_name, 0, sizeof r->trunk_name);
      std::snprintf(r->trunk_name, sizeof r->trunk_name, "%.30s", obj.name);
      r->sel_criterion = criterion;
    }
  }
  std::memcpy(set, ports, sizeof set);
  return FE_LamEnablePorts(set);
}

}  // namespace

int FE_LamCheckTrunkPorts(const uint8_t ports[16]) {
  if (!ports) return 257;
  LAM_LOCK();
  LamPortRecord* first = nullptr;
  for (uint32_t p = 0; p < kLamMaxPorts; ++p) {
    if (!lam_bit(ports, p)) continue;
    LamPortRecord* r = lam_port(p);
    if (!r) return 252;
    refresh_speed(r);
    if (!first) first = r;
    if (r->speed != first->speed) return 254;
    if (r->duplex == 0) return 255;
    if (FG_LamAggIsTrunk(r->agg)) return 256;
  }
  return first ? 0 : 257;
}

int FE_LamCreateTrunk(const char* name, const uint8_t ports[16], uint32_t count, uint32_t lacp,
                      uint32_t criterion) {
  if (!name || !ports) return 122;
  LamTrunkObject obj{};
  copy_name(obj.name, sizeof obj.name, name);  // at most 31 characters
  obj.is_static = lacp ? 0 : 1;
  obj.count = static_cast<uint8_t>(count);
  obj.criterion = static_cast<uint8_t>(criterion);
  std::memcpy(obj.ports, ports, sizeof obj.ports);
  bool any = false;
  for (uint8_t b : obj.ports) any = any || b;
  if (!any) return 257;
  LamTrunkObject stored{};
  if (VG_LamDelayTx != 1 && FG_LamPdbGetTrunk(&stored, obj.name) == 0) return 262;
  int rc = lacp ? create_lacp(obj, ports, criterion) : create_static(obj, ports, count, criterion);
  if (rc != 0) return rc;
  if (VG_LamDelayTx != 1) FG_LamPdbUpdate(&obj, EN_LAM_PDB_TRUNK);  // a full store is only traced
  return 0;
}

int FE_LamAddPortToTrunk(int32_t tid, uint32_t p) {
  if (p >= VG_LamPortCount) return 252;
  uint32_t index = 0;
  if (int rc = FG_TmmFindAggByTrunkId(tid, &index); rc != 0) {
    LamTrunkInfoEntry e{};
    {
      LAM_LOCK();
      const LamTrunkInfoEntry* slot = info_entry(tid);
      if (!slot || slot->trunk_id == -1) return rc;
      e = *slot;
    }
    delete_stored(e.name);
    uint8_t one[16];
    return FE_LamCreateTrunk(e.name, one_port(one, p), 1, e.is_static ? 0 : 1, e.criterion);
  }
  char name[kLamTrunkNameLen] = {};
  uint32_t type = 0;
  int rc = 0;
  uint8_t changed[16] = {};
  {
    LAM_LOCK();
    LamAggRecord* a = agg_at(index);
    LamPortRecord* r = lam_port(p);
    if (!a || !r || a->B_TmmLagHandle != tid) return 276;  // gone meanwhile
    if (lam_bit(a->B_AttPortList, p) || lam_bit(a->B_SelPortList, p)) return 275;
    copy_name(name, sizeof name, a->B_TrunkName);
    type = a->B_TrunkType;
    for (uint32_t m = 0; m < VG_LamPortCount; ++m) {
      if (!lam_bit(a->B_AttPortList, m) && !lam_bit(a->B_SelPortList, m)) continue;
      LamPortRecord* first = lam_port(m);
      refresh_speed(first);
      refresh_speed(r);
      if (first->speed != r->speed) return 254;
      if (r->duplex == 0) return 255;
      break;
    }
    if (FG_LamAggIsTrunk(r->agg)) return 256;
    if (type == TRUNK_LACP) {
      std::memset(r->trunk_name, 0, sizeof r->trunk_name);
      copy_name(r->trunk_name, sizeof r->trunk_name, a->B_TrunkName);
      r->sel_criterion = a->B_TmmPortSelCriterion;
    } else {
      rc = FG_TmmConstraintCheck(p, a->att_count);
      if (rc == 0) rc = FG_TmmAddPortToTrunk(p, a);
      if (rc == 0) {
        FG_LamDetachPortFromAgg(p, changed);
        FG_LamAttachPortToAgg(p, a->B_AggId, TRUNK_STATIC, changed);
      }
    }
  }
  return finish_member_change(type, rc, p, name, true, changed);
}

int FE_LamRemovePortFromTrunk(int32_t tid, uint32_t p) {
  if (p >= VG_LamPortCount) return 252;
  uint32_t index = 0;
  if (int rc = FG_TmmFindAggByTrunkId(tid, &index); rc != 0) {
    LAM_LOCK();
    const LamTrunkInfoEntry* slot = info_entry(tid);
    if (!slot) return 276;
    return slot->trunk_id == -1 ? 274 : rc;
  }
  char name[kLamTrunkNameLen] = {};
  uint32_t type = 0;
  int rc = 0;
  uint8_t changed[16] = {};
  {
    LAM_LOCK();
    LamAggRecord* a = agg_at(index);
    if (!a || a->B_TmmLagHandle != tid) return 276;
    if (!lam_bit(a->B_AttPortList, p) && !lam_bit(a->B_SelPortList, p)) return 274;
    copy_name(name, sizeof name, a->B_TrunkName);
    type = a->B_TrunkType;
    if (a->att_count == 1) {
      if (LamTrunkInfoEntry* e = info_entry(tid)) {
        std::memset(e->name, 0, sizeof e->name);
        copy_name(e->name, sizeof e->name, name);
        e->is_static = type == TRUNK_STATIC;
        e->trunk_id = tid;
        e->criterion = a->B_TmmPortSelCriterion;
      }
    }
    if (type != TRUNK_LACP) {
      rc = FG_TmmRemovePortFromTrunk(p, a);
      if (rc == 0) {
        FG_LamDetachPortFromAgg(p, changed);
        if (a->att_count == 0) {
          FG_LamResetAgg(a);
          a->B_TmmLagHandle = -1;
        }
        bind_individual(p, changed);
      }
    }
  }
  return finish_member_change(type, rc, p, name, false, changed);
}

int FG_LamDeleteTrunk(int32_t tid) {
  uint32_t index = 0;
  if (int rc = FG_TmmFindAggByTrunkId(tid, &index); rc != 0) {
    LAM_LOCK();
    LamTrunkInfoEntry* e = info_entry(tid);
    if (!e || e->trunk_id == -1) return rc;
    delete_stored(e->name);
    *e = LamTrunkInfoEntry{};
    e->trunk_id = -1;
    return 0;
  }
  char name[kLamTrunkNameLen] = {};
  uint8_t members[16] = {};
  bool static_trunk = false;
  {
    LAM_LOCK();
    LamAggRecord* a = agg_at(index);
    if (!a || a->B_TmmLagHandle != tid) return 276;
    copy_name(name, sizeof name, a->B_TrunkName);
    static_trunk = a->B_TrunkType != TRUNK_LACP;
    if (!static_trunk) {
      for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
        LamPortRecord* r = lam_port(p);
        bool named = r && name[0] && std::strncmp(r->trunk_name, name, sizeof r->trunk_name) == 0;
        if (lam_bit(a->B_AttPortList, p) || lam_bit(a->B_SelPortList, p) || named) lam_set(members, p);
      }
    } else {
      if (int rc = FG_TmmDestroyTrunk(a); rc != 0) return rc;
      std::memcpy(members, a->B_AttPortList, sizeof members);
      uint8_t changed[16] = {};
      for (uint32_t p = 0; p < VG_LamPortCount; ++p)
        if (lam_bit(members, p)) FG_LamDetachPortFromAgg(p, changed);
      FG_LamResetAgg(a);
      for (uint32_t p = 0; p < VG_LamPortCount; ++p)
        if (lam_bit(members, p)) bind_individual(p, changed);
      delete_stored(name);
      FG_LaslUpdateAggState(changed);
    }
  }
  if (static_trunk) {
    FG_LamRunScheduler();  // a port waiting for a free hardware trunk
    return 0;
  }
  // An LACP trunk: its ports leave LACP, and forget the trunk's name so that
  // enabling LACP on them again does not bring the deleted trunk back.
  if (int rc = FE_LamDisablePorts(members); rc != 0) return rc;
  {
    LAM_LOCK();
    for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
      LamPortRecord* r = lam_port(p);
      if (r && std::strncmp(r->trunk_name, name, sizeof r->trunk_name) == 0)
        std::memset(r->trunk_name, 0, sizeof r->trunk_name);
    }
  }
  delete_stored(name);
  return 0;
}

void FL_LamDeleteStaticTrunks() {
  std::array<int32_t, kLamMaxPorts> ids{};
  size_t n = 0;
  {
    LAM_LOCK();
    for (uint32_t i = 0; i < VG_LamPortCount; ++i)
      if (LamAggRecord* a = agg_at(i); a && a->B_TrunkType == TRUNK_STATIC) ids[n++] = a->B_TmmLagHandle;
  }
  for (size_t i = 0; i < n; ++i) FG_LamDeleteTrunk(ids[i]);
  // The module goes down: no emptied trunk is remembered past it.
  LAM_LOCK();
  for (auto& e : g_info) {
    e = LamTrunkInfoEntry{};
    e.trunk_id = -1;
  }
}

const LamTrunkInfoEntry* lam_trunk_info_entry(int32_t tid) {
  const LamTrunkInfoEntry* e = info_entry(tid);
  return (e && e->trunk_id != -1) ? e : nullptr;
}

// ---- read-outs ----------------------------------------------------------------------------

int FE_LamGetAggId(uint32_t id, uint32_t* out) {
  if (!out) return 293;
  LAM_LOCK();
  LamAggRecord* a = nullptr;
  if (int rc = FE_LaslGetAggregator(id, &a); rc != 0) return rc;
  if (!a) return 307;
  *out = a->B_AggId;
  return 0;
}

int32_t FE_LamGetTrunkOrPort(uint32_t id, uint32_t* kind) {
  LAM_LOCK();
  LamAggRecord* a = nullptr;
  if (FE_LaslGetAggregator(id, &a) != 0 || !a) return -1;
  const bool trunk = FG_LamAggIsTrunk(a) != 0;
  if (kind) *kind = trunk ? 1 : 2;
  return trunk ? static_cast<int32_t>(a->B_AggId) : a->B_DesignatedPort;
}

namespace {

void fill_info(const LamAggRecord* a, LamTrunkInfo* out) {
  out->port_count = a->att_count;
  std::memcpy(out->ports, a->B_AttPortList, sizeof out->ports);
  out->trunk_id = a->B_TmmLagHandle;
  out->agg_id = a->B_AggId;
  out->state = a->B_AggState;
}

}  // namespace

int FE_LamGetAggInfo(uint32_t id, LamTrunkInfo* out) {
  if (!out) return 293;
  LAM_LOCK();
  LamAggRecord* a = nullptr;
  if (int rc = FE_LaslGetAggregator(id, &a); rc != 0) return rc;
  if (!a) return 307;
  fill_info(a, out);
  out->kind = a->B_TrunkType;
  return 0;
}

int FE_LamGetTrunkList(LamTrunkList* out) {
  if (!out) return 293;
  *out = LamTrunkList{};
  out->first_agg_id = kLamAggIdBase;
  LAM_LOCK();
  for (uint32_t i = 0; i < VG_LamPortCount; ++i) {
    const LamAggRecord* a = agg_at(i);
    if (!a || !is_trunk_type(a->B_TrunkType)) continue;
    ++out->count;
    lam_set(out->aggs, i);
  }
  return 0;
}

int FE_LamGetTrunkInfo(int32_t agg_id, LamTrunkInfo* out) {
  if (!out) return 293;
  LAM_LOCK();
  const LamAggRecord* a = nullptr;
  if (agg_id == -1) {
    for (uint32_t i = 0; i < VG_LamPortCount && !a; ++i) {
      const LamAggRecord* c = agg_at(i);
      if (c && c->B_TrunkName[0] && std::strncmp(c->B_TrunkName, out->name, sizeof c->B_TrunkName) == 0) a = c;
    }
    if (!a) return 276;
  } else {
    if (agg_id < static_cast<int32_t>(kLamAggIdBase) ||
        static_cast<uint32_t>(agg_id) >= kLamAggIdBase + VG_LamPortCount)
      return 251;
    a = agg_at(static_cast<uint32_t>(agg_id) - kLamAggIdBase);
  }
  if (!a || !is_trunk_type(a->B_TrunkType)) return 276;
  std::memset(out->name, 0, sizeof out->name);
  copy_name(out->name, sizeof out->name, a->B_TrunkName);
  fill_info(a, out);
  out->kind = a->B_TrunkType == TRUNK_STATIC ? 1 : 0;
  return 0;
}

int FE_LamIsPortInTrunk(uint32_t p) {
  if (p >= VG_LamPortCount) return 252;
  LAM_LOCK();
  LamPortRecord* r = lam_port(p);
  return (r && FG_LamAggIsTrunk(r->agg)) ? 256 : 274;
}

// ---- console printouts -----------------------------------------------------------------------

namespace {

void print_ports(const char* label, const uint8_t* map) {
  con_printf("%-22s:", label);
  for (uint32_t p = 0; p < VG_LamPortCount; ++p)
    if (lam_bit(map, p)) con_printf(" %u", p);
  con_printf("\n");
}

void print_mac(const char* label, const uint8_t* m) {
  con_printf("%-22s: %02X:%02X:%02X:%02X:%02X:%02X\n", label, m[0], m[1], m[2], m[3], m[4], m[5]);
}

const char* trunk_type_name(uint32_t t) {
  switch (t) {
    case TRUNK_INDIVIDUAL:
      return "Individual";
    case TRUNK_STATIC:
      return "Static";
    case TRUNK_LACP:
      return "LACP";
    default:
      return "None";
  }
}

void show_agg(const LamAggRecord* a) {
  con_printf("Aggregator %u (%s)\n", a->B_AggId, PrintableText<256>(a->name).c_str());
  con_printf("%-22s: %u / %u\n", "Actor admin/oper key", a->B_AggActorAdminKey, a->B_AggActorOperKey);
  con_printf("%-22s: %u\n", "Partner oper key", a->B_AggPartnerOperKey);
  con_printf("%-22s: %s (%u)\n", "Trunk type", trunk_type_name(a->B_TrunkType), a->B_TrunkType);
  con_printf("%-22s: %d\n", "Designated port", a->B_DesignatedPort);
  con_printf("%-22s: tx %u rx %u state %u\n", "States", a->B_AggTxState, a->B_AggRxState, a->B_AggState);
  con_printf("%-22s: %u\n", "Speed", a->B_AggSpeed);
  print_ports("Attached ports", a->B_AttPortList);
  print_ports("Selected ports", a->B_SelPortList);
  print_ports("Ready ports", a->B_ReadyToAttPortList);
  print_mac("MAC", a->agg_mac);
  con_printf("%-22s: %s\n", "Trunk name", PrintableText<64>(a->B_TrunkName).c_str());
  con_printf("%-22s: %d\n", "Trunk id", a->B_TmmLagHandle);
  print_ports("Trunk member ports", a->B_TmmTrunkPortList);
}

}  // namespace

void FE_LamShowPort(uint32_t p) {
  LAM_LOCK();
  const LamPortRecord* r = lam_port(p);
  if (!r) {
    con_printf("Port %u: no such port\n", p);
    return;
  }
  con_printf("Port %u\n", r->port);
  con_printf("%-22s: %s\n", "Link", r->B_PortEnabled ? "up" : "down");
  con_printf("%-22s: %u\n", "Speed", r->speed);
  con_printf("%-22s: %s\n", "LACP", r->B_LacpEnabled ? "enabled" : "disabled");
  con_printf("%-22s: %s\n", "Duplex", r->duplex ? "full" : "half");
  con_printf("%-22s: %u / %u\n", "Actor admin/oper key", r->B_PortActorAdminKey, r->B_PortActorOperKey);
  con_printf("%-22s: %u / %u\n", "Partner admin/oper key", r->B_PortPartnerAdminKey, r->B_PortPartnerOperKey);
  print_mac("MAC", r->B_MacAddress);
  if (r->agg)
    con_printf("%-22s: %u\n", "Aggregator", r->agg->B_AggId);
  else
    con_printf("%-22s: none\n", "Aggregator");
}

void FE_LamShowAgg(uint32_t id) {
  LAM_LOCK();
  LamAggRecord* a = nullptr;
  if (FE_LaslGetAggregator(id, &a) != 0 || !a) {
    con_printf("Aggregator %u: none\n", id);
    return;
  }
  show_agg(a);
}

void FE_LamShowTrunks() {
  LAM_LOCK();
  for (uint32_t i = 0; i < VG_LamPortCount; ++i)
    if (const LamAggRecord* a = agg_at(i); a && is_trunk_type(a->B_TrunkType)) show_agg(a);
}

void FE_LamPrintPortInfo(const LamPortInfo* i) {
  if (!i) return;
  print_mac("Actor system", i->actor_system);
  con_printf("%-22s: %u\n", "Actor system priority", i->actor_sys_pri);
  print_mac("Partner system", i->partner_system);
  con_printf("%-22s: %u\n", "Partner sys priority", i->partner_sys_pri);
  con_printf("%-22s: %u\n", "Port priority", i->port_priority);
  con_printf("%-22s: %u / %u\n", "Actor admin/oper key", i->actor_admin_key, i->actor_oper_key);
  con_printf("%-22s: %u\n", "Partner oper key", i->partner_oper_key);
  con_printf("%-22s: 0x%02X / 0x%02X\n", "Actor/partner state", i->actor_oper_state, i->partner_oper_state);
  con_printf("%-22s: %d\n", "Aggregator", i->agg_id);
  con_printf("%-22s: %d\n", "Trunk id", i->trunk_id);
  con_printf("%-22s: %u\n", "Selection criterion", i->sel_criterion);
  con_printf("%-22s: %s\n", "Receive state", FE_LamRcvStateName(i->rcv_state));
  con_printf("%-22s: %s\n", "Periodic state", FE_LamPeriodicStateName(i->periodic_state));
  con_printf("%-22s: %s\n", "Selection state", FE_LamSelectedStateName(i->selection_state));
  con_printf("%-22s: %s\n", "Mux state", FE_LamMuxStateName(i->mux_state));
  con_printf("%-22s: %s\n", "Actor churn state", FE_LamActorChurnStateName(i->actor_churn_state));
  con_printf("%-22s: %s\n", "Partner churn state", FE_LamPartnerChurnStateName(i->partner_churn_state));
}
