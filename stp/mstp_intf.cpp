// The MSTP configuration and status interface: every change is checked,
// then applied to the engine with the engine lock held; reads copy from the
// engine's records under the same lock.
#include "stp/mstp_intf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/proto/pdep_lock.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/pdep_util.h"
#include "core/proto/xbcmx.h"
#include "stp/mstp_engine.h"
#include "stp/mstp_main.h"

namespace {

constexpr const char* kFile = "mstp_intf.c";

MstpEngine& E() { return *mstp_engine(); }

// The engine lock, held while the engine runs; ok() is false (479) when it
// does not.
class Locked {
 public:
  explicit Locked(int line) {
    // Before the boot initialisation there is no lock and no engine.
    if (mstp_lock_id() != 0) guard_.emplace(mstp_lock_id(), line, kFile);
  }
  bool running() const { return guard_.has_value() && E().VG_MstpRunState == 2; }

 private:
  std::optional<PdepLockGuard> guard_;
};

bool slot_valid(int32_t slot) {
  return slot >= 0 && slot <= E().VG_MstiCount && (E().VG_MstpInstanceMask & (1u << slot)) != 0;
}
bool port_valid(int32_t port) { return port >= 0 && static_cast<uint32_t>(port) < E().VG_MstpPortCount; }
bool unchanged(uint32_t v) { return v == kMstpUnchanged; }

bool vid_in(uint16_t slot, uint32_t v) { return (E().VG_MstpVlanMap[slot][v / 8] & (1u << (v % 8))) != 0; }

// The VIDs of a list: numbers and ranges within 1..4095, separated by
// commas, nothing else. False when it does not parse.
bool parse_list(const char* text, uint8_t out[512]) {
  std::memset(out, 0, 512);
  if (text == nullptr || *text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!((*p >= '0' && *p <= '9') || *p == ',' || *p == '-')) return false;
  }
  return FE_PdepParseRangeList(text, out, 1, 4095, 1, [](int32_t a, int32_t b) {
           return a >= 1 && b <= 4095 && a <= b ? 0 : -1;
         }) == 0;
}

void snapshot() {
  MstpEngine& e = E();
  uint8_t block[64] = {};
  for (uint32_t s = 0; s < kMstpSlots; ++s) {
    block[4 * s] = e.VG_MstpInstanceTable[s].stgId;
    block[4 * s + 2] = static_cast<uint8_t>(e.VG_MstpInstanceTable[s].mstiId >> 8);
    block[4 * s + 3] = static_cast<uint8_t>(e.VG_MstpInstanceTable[s].mstiId);
  }
  FE_PdepStoreVlanInstanceMap(&e.VG_MstpVlanMap[0][0], block, e.VG_MstiCount);
}

int32_t check_vids(uint16_t slot, uint16_t first, uint16_t last, bool adding) {
  if (first < 1 || last > 4094 || first > last) return kMstpErrVlan;
  uint8_t exists[512] = {};
  if (adding) FE_PdepGetVlanBitmap(exists);
  for (uint32_t v = first; v <= last; ++v) {
    if (adding) {
      if ((exists[v / 8] & (1u << (v % 8))) == 0) return kMstpErrVlan;
      if (!vid_in(0, v) && !vid_in(slot, v)) return kMstpErrVlan;  // in another MSTI
    } else if (!vid_in(slot, v)) {
      return kMstpErrVlan;
    }
  }
  return 0;
}

int32_t set_vid_to_msti(uint16_t slot, uint16_t msti, uint16_t vid) {
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  MstpEngine& e = E();
  if (msti == 0 || slot < 1 || slot >= kMstpSlots) return kMstpErrInstance;
  if ((e.VG_MstpInstanceMask & (1u << slot)) != 0) {
    return e.VG_MstpInstanceTable[slot].mstiId == msti ? kMstpErrSameInstance : kMstpErrInstance;
  }
  if (slot > e.VG_MstiCount + 1u) return kMstpErrInstance;
  if (const int32_t rc = check_vids(slot, vid, vid, true); rc != 0) return rc;
  if (FE_PdepStgCreate(e.VG_MstpNextStg) < 0) return kMstpErrStg;
  FE_SetVidToMstId(slot, msti, vid, vid);
  snapshot();
  return 0;
}

int32_t add_vlan(uint16_t slot, uint16_t msti, uint16_t vid) {
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  if (msti == 0 || !slot_valid(slot) || E().VG_MstpInstanceTable[slot].mstiId != msti) return kMstpErrInstance;
  if (const int32_t rc = check_vids(slot, vid, vid, true); rc != 0) return rc;
  FL_MstpMoveVlans(slot, vid, vid, true);
  snapshot();
  return 0;
}

int32_t delete_vlan(uint16_t slot, uint16_t vid) {
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  if (!slot_valid(slot) || slot == 0) return kMstpErrInstance;
  if (const int32_t rc = check_vids(slot, vid, vid, false); rc != 0) return rc;
  FL_MstpMoveVlans(slot, vid, vid, false);
  snapshot();
  return 0;
}

// Maps every VID of the bitmap, one at a time.
int32_t map_bitmap(const uint8_t bitmap[512], uint16_t slot, uint16_t msti, bool* failed, bool* applied) {
  int32_t last = 0;
  for (uint32_t v = 1; v <= 4094; ++v) {
    if ((bitmap[v / 8] & (1u << (v % 8))) == 0) continue;
    int32_t rc = *applied ? add_vlan(slot, msti, static_cast<uint16_t>(v))
                          : set_vid_to_msti(slot, msti, static_cast<uint16_t>(v));
    if (rc == kMstpErrSameInstance) rc = add_vlan(slot, msti, static_cast<uint16_t>(v));
    if (rc == kMstpErrNotRunning || rc == kMstpErrInstance || rc == kMstpErrStg) return -rc;
    if (rc == 0) {
      *applied = true;
    } else {
      *failed = true;
    }
    last = rc;
  }
  return last;
}

}  // namespace

int32_t FE_Mstp_ConfigBridgePriority(uint32_t priority, int32_t slot) {
  if (slot < -1 || slot > 15) return kMstpErrInstance;
  if (!unchanged(priority) && (priority > 61440 || priority % 4096 != 0)) return -1;
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  if (!slot_valid(slot)) return kMstpErrInstance;
  if (unchanged(priority)) return kMstpErrBridgePriority;
  FL_SetBridgePriority(static_cast<uint16_t>(slot), slot == 0 ? priority : priority >> 12);
  return 0;
}

int32_t FE_Mstp_ConfigBridgeConfigId(const char* name, uint32_t revision) {
  if (name == nullptr || std::strlen(name) > kMstpNameLen) return kMstpErrName;
  int32_t rc = 0;
  {
    Locked l(__LINE__);
    if (!l.running()) {
      rc = kMstpErrNotRunning;
    } else {
      MstpEngine& e = E();
      std::memset(e.configId.name, 0, sizeof e.configId.name);
      std::memcpy(e.configId.name, name, std::strlen(name));
      if (!unchanged(revision)) e.configId.revision = static_cast<uint16_t>(revision);
      for (uint32_t s = 0; s <= e.VG_MstiCount; ++s) FL_MstpReselectTree(static_cast<uint16_t>(s));
    }
  }
  FE_Mstp_SyncVlanStg(nullptr);
  return rc;
}

int32_t FE_Mstp_ConfigBridgeParam(uint32_t maxAge, uint32_t hello, uint32_t fwdDelay, uint32_t force,
                                  uint32_t maxHops, uint32_t holdCount) {
  if (!unchanged(fwdDelay) && (fwdDelay < 4 || fwdDelay > 30)) return kMstpErrFwdDelay;
  if (!unchanged(hello) && (hello < 1 || hello > 10)) return kMstpErrHello;
  if (!unchanged(maxAge) && (maxAge < 6 || maxAge > 40)) return kMstpErrMaxAge;
  if (!unchanged(force) && force != 0 && force != 2 && force != 3) return kMstpErrForceVersion;
  if (!unchanged(maxHops) && (maxHops < 1 || maxHops > 40)) return kMstpErrHops;
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  MstpEngine& e = E();
  if (!unchanged(holdCount) && (holdCount < 1 || holdCount > 127)) return kMstpErrHoldCount;
  // Max age must leave room for the hello time, whichever of the two changes.
  const uint32_t age = unchanged(maxAge) ? e.settings.MaxAge : maxAge;
  const uint32_t hel = unchanged(hello) ? e.settings.HelloTime : hello;
  if (!unchanged(hello) && age < 2 * (hel + 1)) return kMstpErrMaxAgeHello;
  MstpTree& cist = e.trees[0];
  if (!unchanged(holdCount)) e.settings.TxHoldCount = static_cast<uint8_t>(holdCount);
  if (!unchanged(hello)) e.settings.HelloTime = cist.BridgeTimes.helloTime = static_cast<uint16_t>(hello);
  if (!unchanged(maxAge)) e.settings.MaxAge = cist.BridgeTimes.maxAge = static_cast<uint16_t>(maxAge);
  if (!unchanged(fwdDelay)) e.settings.ForwardDelay = cist.BridgeTimes.forwardDelay = static_cast<uint16_t>(fwdDelay);
  if (!unchanged(maxHops)) {
    e.settings.MaxHops = cist.BridgeTimes.remainingHops = static_cast<uint8_t>(maxHops);
    for (uint32_t s = 1; s < kMstpSlots; ++s) e.trees[s].BridgeTimes.remainingHops = e.settings.MaxHops;
    for (uint32_t p = 0; p < e.VG_MstpPortCount; ++p) {
      e.PortXstParam[p][0].portTimes = cist.BridgeTimes;
      for (uint32_t s = 1; s < kMstpSlots; ++s) e.PortXstParam[p][s].portTimes = e.trees[s].BridgeTimes;
    }
  }
  for (uint32_t s = 0; s <= e.VG_MstiCount; ++s) FL_MstpReselectTree(static_cast<uint16_t>(s));
  if (!unchanged(force)) {
    e.settings.ForceProtocolVersion = static_cast<uint8_t>(force);
    for (uint16_t p = 0; p < e.VG_MstpPortCount; ++p) {
      MstpEvent ev{};
      ev.type = kMstpEvConfig;
      ev.port = p;
      FE_MSTP_PortMigrateSM(&ev);
    }
  }
  return 0;
}

int32_t FE_Mstp_ConfigPortParam(int16_t port, uint32_t hello, uint32_t adminEdge, uint32_t status, uint32_t p2p,
                                uint32_t mcheck) {
  auto bad01 = [](uint32_t v) { return !unchanged(v) && v > 1; };
  if (bad01(adminEdge) || bad01(status) || bad01(mcheck) || (!unchanged(p2p) && p2p > 2) ||
      (!unchanged(hello) && (hello < 1 || hello > 10))) {
    return -1;
  }
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  if (!port_valid(port)) return kMstpErrPort;
  MstpEngine& e = E();
  MstpPort& P = e.PortMstp[port];
  const uint16_t p = static_cast<uint16_t>(port);
  if (!unchanged(p2p)) {
    e.VE_PPState[p] = p2p == 2 ? 2 : 0;
    P.operPointToPointMAC = p2p == 2 ? (FE_PdepIsPortFullDuplex(0, port + 1) != 0 ? 1 : 0) : p2p;
  }
  if (!unchanged(hello)) P.portHelloTime = static_cast<uint16_t>(hello);
  if (!unchanged(adminEdge)) {
    P.AdminEdge = adminEdge;
    P.rcvdBpdu = 0;
    P.edgeState = 0;
    FE_BridgeDetectMachine(p);
  }
  if (!unchanged(status)) FL_MstpPortStateChange(p, status);
  if (!unchanged(mcheck)) {
    P.mcheck = mcheck;
    MstpEvent ev{};
    ev.type = kMstpEvConfig;
    ev.port = p;
    FE_MSTP_PortMigrateSM(&ev);
  }
  return 0;
}

int32_t FE_Mstp_ConfigPortInstParam(int16_t port, uint32_t priority, uint32_t internalCost, uint32_t externalCost,
                                    int32_t slot) {
  if (slot < -1 || slot > 15) return kMstpErrInstance;
  if (!unchanged(internalCost) && (internalCost < 1 || internalCost > 200000000)) return kMstpErrPathCost;
  if (!unchanged(externalCost) && (externalCost < 1 || externalCost > 200000000 || slot != 0)) return kMstpErrPathCost;
  if (slot == -1) return -1;
  if (!unchanged(priority) && (priority > 240 || priority % 16 != 0)) return kMstpErrPortPriority;
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  if (!port_valid(port)) return kMstpErrPort;
  if (!slot_valid(slot)) return kMstpErrInstance;
  const uint32_t keep = 0xFFFFFFFFu;
  const uint32_t prio = unchanged(priority) ? keep : (slot == 0 ? priority : priority >> 4);
  FL_SetPortInstParam(static_cast<uint16_t>(port), static_cast<uint16_t>(slot), prio,
                      unchanged(internalCost) ? keep : internalCost, unchanged(externalCost) ? keep : externalCost);
  return 0;
}

int32_t FE_Mstp_MapVlansToInst(const char* list, uint32_t slot, uint32_t msti) {
  if (slot >= kMstpSlots || msti < 1 || msti > 4094) return kMstpErrInstance;
  if (FE_Mstp_SlotOfMsti(msti) >= 0 && FE_Mstp_SlotOfMsti(msti) != static_cast<int32_t>(slot)) return kMstpErrInstance;
  uint8_t bitmap[512];
  if (!parse_list(list, bitmap)) return kMstpErrVlanText;
  bool failed = false;
  bool applied = false;
  const int32_t rc = map_bitmap(bitmap, static_cast<uint16_t>(slot), static_cast<uint16_t>(msti), &failed, &applied);
  if (rc < 0) return -rc;
  // 4095 parses but is never mapped.
  if ((bitmap[511] & 0x80) != 0) failed = true;
  if (failed || !applied) return kMstpErrVlan;
  FE_Mstp_SyncVlanStg(nullptr);
  return 0;
}

int32_t FE_Mstp_MapVlanBitmapToInst(const uint8_t bitmap[512], int32_t slot, uint32_t msti) {
  if (slot < -1 || slot > 15 || msti >= 4095) return kMstpErrInstance;
  if (bitmap == nullptr || slot < 0) return kMstpErrInstance;
  bool failed = false;
  bool applied = false;
  const int32_t rc = map_bitmap(bitmap, static_cast<uint16_t>(slot), static_cast<uint16_t>(msti), &failed, &applied);
  if (applied) FE_Mstp_SyncVlanStg(nullptr);
  if (rc < 0) return -rc;
  return failed ? kMstpErrVlan : rc;
}

int32_t FE_Mstp_UnmapVlansFromInst(int32_t slot, const char* list) {
  if (slot < -1 || slot > 15) return kMstpErrInstance;
  uint8_t bitmap[512];
  if (!parse_list(list, bitmap)) return kMstpErrVlanText;
  uint32_t held = 0;
  {
    Locked l(__LINE__);
    if (!l.running()) return kMstpErrNotRunning;
    if (slot < 1 || !slot_valid(slot)) return kMstpErrInstance;
    for (uint32_t v = 1; v <= 4094; ++v) held += vid_in(static_cast<uint16_t>(slot), v) ? 1 : 0;
  }
  uint32_t listed = 0;
  for (uint32_t v = 1; v <= 4095; ++v) listed += (bitmap[v / 8] >> (v % 8)) & 1u;
  // An instance keeps at least one VLAN.
  if (held == 0 || listed >= held) return kMstpErrVlan;
  int32_t last = 0;
  bool done = false;
  for (uint32_t v = 1; v <= 4095; ++v) {
    if ((bitmap[v / 8] & (1u << (v % 8))) == 0) continue;
    last = v <= 4094 ? delete_vlan(static_cast<uint16_t>(slot), static_cast<uint16_t>(v)) : kMstpErrVlan;
    if (last == kMstpErrNotRunning || last == kMstpErrInstance) return last;
    done = true;
  }
  if (done) FE_Mstp_SyncVlanStg(nullptr);
  return last;
}

int32_t mstp_instance_destroy(uint32_t slot) {
  {
    Locked l(__LINE__);
    if (!l.running()) return kMstpErrNotRunning;
    MstpEngine& e = E();
    if (slot == 0 || slot != e.VG_MstiCount) return kMstpErrInstance;
    for (uint32_t v = 0; v <= 4094; ++v) {
      if (!vid_in(static_cast<uint16_t>(slot), v)) continue;
      e.VG_MstpVlanMap[slot][v / 8] = static_cast<uint8_t>(e.VG_MstpVlanMap[slot][v / 8] & ~(1u << (v % 8)));
      e.VG_MstpVlanMap[0][v / 8] = static_cast<uint8_t>(e.VG_MstpVlanMap[0][v / 8] | (1u << (v % 8)));
    }
    --e.VG_MstpNextStg;
    --e.VG_MstiCount;
    e.VG_MstpInstanceMask = static_cast<uint16_t>(e.VG_MstpInstanceMask & ~(1u << slot));
    snapshot();
    FE_SetConfigDigest(e.configId.digest);
    FE_PdepStgDestroy(static_cast<int32_t>(e.VG_MstpInstanceTable[slot].stgId));
    e.VG_MstpInstanceTable[slot].mstiId = kMstpSlotFree;
    e.trees[slot].BridgeIdentifier.priority = static_cast<uint16_t>(0x1000 | slot);
  }
  FE_Mstp_SyncVlanStg(nullptr);
  return 0;
}

int32_t FE_Mstp_GetBridgeParam(int16_t slot, MstpBridgeInfo* out) {
  if (out == nullptr) return -1;
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  if (!slot_valid(slot)) return kMstpErrInstance;
  const MstpEngine& e = E();
  const MstpBridgeSettings& st = e.settings;
  out->forceVersion = st.ForceProtocolVersion;
  out->maxHops = st.MaxHops;
  out->holdCount = st.TxHoldCount;
  out->helloTime = st.HelloTime;
  out->maxAge = st.MaxAge;
  out->migrateTime = st.MigrateTime;
  out->forwardDelay = st.ForwardDelay;
  std::memset(out->name, 0, sizeof out->name);
  std::memcpy(out->name, e.configId.name, strnlen(e.configId.name, kMstpNameLen));
  out->revision = e.configId.revision;
  out->formatSelector = e.configId.formatSelector;
  const MstpTree& t = e.trees[slot];
  out->bridgeId = t.BridgeIdentifier;
  if (slot == 0) out->rootId = t.rootPriority.rootId;
  out->regionalRootId = t.rootPriority.regionalRootId;
  out->internalRootPathCost = t.rootPriority.internalRootPathCost;
  out->externalRootPathCost = t.rootPriority.externalRootPathCost;
  out->rootPortId = t.rootPortId;
  return 0;
}

int32_t FE_Mstp_GetPortInstInfo(int16_t port, int32_t slot, MstpPortInfo* out) {
  if (slot < -1 || slot > 15) return kMstpErrInstance;
  if (out == nullptr) return -1;
  if (port >= 0) {
    const int32_t first = xbcmx_trunk_first_port(0, static_cast<uint32_t>(port));
    if (first >= 0) port = static_cast<int16_t>(first);
  }
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  if (!port_valid(port)) return kMstpErrPort;
  if (!slot_valid(slot)) return kMstpErrInstance;
  const MstpEngine& e = E();
  const MstpPort& P = e.PortMstp[port];
  const MstpPortTree& t = e.PortXstParam[port][slot];
  *out = MstpPortInfo{};
  out->port = port;
  out->status = P.portEnabled;
  out->operEdge = P.operEdge;
  out->p2p = e.VE_PPState[port] == 2 ? 2 : P.operPointToPointMAC;
  out->operP2P = P.operPointToPointMAC;
  out->mcheck = P.mcheck;
  out->helloTime = P.portHelloTime;
  out->adminEdge = P.AdminEdge;
  out->slot = static_cast<uint16_t>(slot);
  out->priority = t.portPriorityValue;
  out->internalCost = t.InternalPortPathCost;
  out->externalCost = e.PortXstParam[port][0].ExternalPortPathCost;
  out->portId = t.portId;
  out->state = P.portEnabled == 0 ? 0 : t.portStateValue + 1;
  out->role = t.role;
  out->rootId = slot == 0 ? t.portPriority.rootId : t.portPriority.regionalRootId;
  const MstpPriorityVector& v = t.role == kMstpRoleDesignated ? t.designatedPriority : t.portPriority;
  out->rootPathCost = slot == 0 ? v.externalRootPathCost : v.internalRootPathCost;
  out->designatedBridgeId = t.portPriority.designatedBridgeId;
  out->designatedPortId = t.portPriority.designatedPortId;
  return 0;
}

int32_t FE_Mstp_GetConfigIdInfo(MstpConfigIdInfo* out) {
  if (out == nullptr) return -1;
  Locked l(__LINE__);
  if (!l.running()) return kMstpErrNotRunning;
  const MstpEngine& e = E();
  std::memset(out->name, 0, sizeof out->name);
  std::memcpy(out->name, e.configId.name, strnlen(e.configId.name, kMstpNameLen));
  out->revision = e.configId.revision;
  out->formatSelector = e.configId.formatSelector;
  std::memcpy(out->digest, e.configId.digest, 16);
  out->trees = static_cast<uint8_t>(e.VG_MstiCount + 1);
  for (uint32_t s = 0; s < kMstpSlots; ++s) std::memcpy(out->vlanMap[s], e.VG_MstpVlanMap[s].data(), kMstpVlanMapBytes);
  return 0;
}

int32_t FE_Mstp_GetInstId(int32_t slot, uint32_t* out) {
  if (out == nullptr) return -1;
  Locked l(__LINE__);
  if (slot == 0) {
    *out = 0;
  } else if (slot < 0 || slot > E().VG_MstiCount) {
    *out = 0xFFFFFFFFu;
  } else {
    *out = E().VG_MstpInstanceTable[slot].mstiId;
  }
  return 0;
}

uint32_t FE_Mstp_InstanceCount() {
  Locked l(__LINE__);
  return l.running() ? E().VG_MstiCount : 0;
}

int32_t FE_Mstp_SlotOfMsti(uint32_t msti) {
  Locked l(__LINE__);
  if (!l.running()) return -1;
  for (uint32_t s = 0; s <= E().VG_MstiCount; ++s) {
    if ((s == 0 ? 0u : E().VG_MstpInstanceTable[s].mstiId) == msti) return static_cast<int32_t>(s);
  }
  return -1;
}
