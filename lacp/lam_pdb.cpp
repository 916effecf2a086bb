// The LACP object store. Every table is fixed; a free slot of the keyed
// tables holds -1 in its key word, a free trunk slot is marked unused.
#include "lacp/lam_pdb.h"

#include <array>
#include <cstring>

#include "lacp/lam_types.h"

namespace {

constexpr uint32_t kFree = 0xffffffffu;

struct TrunkSlot {
  bool used = false;
  LamTrunkObject obj{};
};

uint8_t g_enabled[16] = {};
std::array<TrunkSlot, kLamPdbTrunkSlots> g_trunks;
std::array<LamPdbAggObject, kLamPdbSlots> g_aggs;
std::array<LamPdbPortLacp, kLamPdbSlots> g_port_lacp;
std::array<LamPortAggMapEntry, kLamPdbSlots> g_agg_map;

bool same_name(const char* a, const char* b) { return std::strncmp(a, b, kLamTrunkNameLen) == 0; }

// The key word of each keyed object.
uint32_t& key(LamPdbAggObject& o) { return o.agg_id; }
uint32_t& key(LamPdbPortLacp& o) { return o.port; }
uint32_t& key(LamPortAggMapEntry& o) { return o.port; }
uint32_t key(const LamPdbAggObject& o) { return o.agg_id; }
uint32_t key(const LamPdbPortLacp& o) { return o.port; }
uint32_t key(const LamPortAggMapEntry& o) { return o.port; }

// The slot holding the object's key, else the first free one.
template <typename T>
int keyed_update(std::array<T, kLamPdbSlots>& table, const void* object) {
  T obj;
  std::memcpy(&obj, object, sizeof obj);
  T* slot = nullptr;
  for (auto& s : table)
    if (key(obj) != kFree && key(s) == key(obj)) slot = &s;
  for (auto it = table.begin(); !slot && it != table.end(); ++it)
    if (key(*it) == kFree) slot = &*it;
  if (!slot) return -1;
  *slot = obj;
  return 0;
}

template <typename T>
int keyed_get(const std::array<T, kLamPdbSlots>& table, T* out, uint32_t k) {
  if (!out || k == kFree) return -1;
  for (const auto& s : table) {
    if (key(s) == k) {
      *out = s;
      return 0;
    }
  }
  return -1;
}

template <typename T>
void free_all(std::array<T, kLamPdbSlots>& table) {
  for (auto& s : table) {
    s = T{};
    key(s) = kFree;
  }
}

TrunkSlot* trunk_slot(const char* name) {
  for (auto& s : g_trunks)
    if (s.used && same_name(s.obj.name, name)) return &s;
  return nullptr;
}

// Tables start free, as after FG_LamPdbInit.
[[maybe_unused]] const int g_ready = FG_LamPdbInit();

}  // namespace

int FG_LamPdbInit() {
  LAM_LOCK();
  std::memset(g_enabled, 0, sizeof g_enabled);
  for (auto& s : g_trunks) s = TrunkSlot{};
  free_all(g_aggs);
  free_all(g_port_lacp);
  free_all(g_agg_map);
  return 0;
}

int FG_LamPdbUpdate(const void* object, uint32_t type) {
  if (!object) return -1;
  LAM_LOCK();
  switch (type) {
    case EN_LAM_PDB_ENABLED_PORTS:
      std::memcpy(g_enabled, object, sizeof g_enabled);
      return 0;
    case EN_LAM_PDB_TRUNK: {
      LamTrunkObject obj;
      std::memcpy(&obj, object, sizeof obj);
      obj.name[kLamTrunkNameLen - 1] = 0;
      TrunkSlot* s = trunk_slot(obj.name);
      for (auto it = g_trunks.begin(); !s && it != g_trunks.end(); ++it)
        if (!it->used) s = &*it;
      if (!s) return -1;
      s->used = true;
      s->obj = obj;
      return 0;
    }
    case EN_LAM_PDB_AGGREGATOR:
      return keyed_update(g_aggs, object);
    case EN_LAM_PDB_PORT_LACP:
      return keyed_update(g_port_lacp, object);
    case EN_LAM_PDB_PORT_AGG_MAP:
      return keyed_update(g_agg_map, object);
    default:
      return -1;
  }
}

int FG_LamPdbDelete(const void* object, uint32_t type) {
  switch (type) {
    case EN_LAM_PDB_TRUNK: {
      if (!object) return 0;
      LAM_LOCK();
      char name[kLamTrunkNameLen];
      std::memcpy(name, object, sizeof name);
      name[kLamTrunkNameLen - 1] = 0;
      if (TrunkSlot* s = trunk_slot(name)) *s = TrunkSlot{};
      return 0;
    }
    case EN_LAM_PDB_ENABLED_PORTS:
    case EN_LAM_PDB_AGGREGATOR:
    case EN_LAM_PDB_PORT_LACP:
    case EN_LAM_PDB_PORT_AGG_MAP:
      return 0;
    default:
      return -1;
  }
}

int FG_LamPdbGetEnabledPorts(uint8_t out[16]) {
  if (!out) return -1;
  LAM_LOCK();
  std::memcpy(out, g_enabled, sizeof g_enabled);
  return 0;
}

int FG_LamPdbGetTrunk(LamTrunkObject* out, const char* name) {
  if (!out || !name) return -1;
  LAM_LOCK();
  const TrunkSlot* s = trunk_slot(name);
  if (!s) return -1;
  *out = s->obj;
  return 0;
}

int FG_LamPdbGetAgg(LamPdbAggObject* out, uint32_t agg_id) {
  LAM_LOCK();
  return keyed_get(g_aggs, out, agg_id);
}

int FG_LamPdbGetPortLacp(LamPdbPortLacp* out, uint32_t port) {
  LAM_LOCK();
  return keyed_get(g_port_lacp, out, port);
}

int FG_LamPdbGetPortAggMap(LamPortAggMapEntry* out, uint32_t port) {
  LAM_LOCK();
  return keyed_get(g_agg_map, out, port);
}

int FG_LamPdbCommit(uint32_t) { return 0; }

void FG_LamPdbClose() {}
