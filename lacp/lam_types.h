// Records of the link aggregation engine: one port record per switch port,
// one LACP record per port on which LACP runs, one aggregator per port.
//
// Every record is guarded by the module lock "LamPortListLock" (a recursive
// mutex of the lock registry): a scheduler pass holds it for one event, the
// tick, the timers, the receive and link handlers and the configuration
// calls for each of their steps. Events are queued under "LamEventQLock",
// which is innermost.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/proto/pdep_lock.h"
#include "lacp/lacp_pdu.h"

struct wpTimer;
struct LamAggRecord;

inline constexpr uint32_t kLamMaxPorts = 128;
inline constexpr uint32_t kLamAggIdBase = 1024;
using LamBits = uint8_t[16];

struct LamLacpRecord {
  uint16_t B_ActorSysPri = 0;
  uint8_t actor_system[6] = {};
  uint16_t B_PartnerAdminSysPri = 0;
  uint8_t partner_admin_system[6] = {};
  uint16_t B_PartnerOperSysPri = 0;
  uint8_t partner_oper_system[6] = {};
  uint16_t B_ActorPortPri = 0;
  uint16_t B_PartnerAdminPort = 0;
  uint16_t B_PartnerOperPort = 0;
  uint16_t B_PartnerAdminPortPri = 0;
  uint16_t B_PartnerOperPortPri = 0;
  uint8_t B_ActorPortAdminState = 0;
  uint8_t B_ActorPortOperState = 0;
  uint8_t B_PartnerPortAdminState = 0;
  uint8_t B_PartnerPortOperState = 0;
  uint32_t B_PortCanAggregate = 0;
  uint32_t B_RecvStMcState = 0;
  uint32_t B_PeriodicTxStMcState = 0;
  uint32_t B_MuxStMcState = 0;
  uint32_t B_LocalChurnStMcStates = 0;
  uint32_t B_RemoteChurnStMcStates = 0;
  uint32_t B_SelectionState = 0;
  uint32_t B_ReadyN = 0;
  uint32_t B_Ntt = 0;
  uint32_t B_PortMoved = 0;
  int8_t B_CurrentWhileTime = -1;
  // Set when LACP starts on the port and when its link goes down or up:
  // until a partner is heard or the port defaults on its own timer,
  // nothing is known of a partner (what the port knew before, or the
  // defaults loaded when its key changed, is stale).
  bool partner_unknown = false;
  // Left unselected because no hardware trunk was free: selection tries
  // again when one is destroyed (a partner that agrees may stay silent for
  // its 30 s period).
  bool waits_for_trunk = false;
  int8_t B_PeridicTransmitTime = 0;
  uint64_t periodic_since_us = 0;  // when the periodic timer last started
  int8_t B_ActorChurnTime = -1;
  int8_t B_PartnerChurnTime = -1;
  uint32_t B_ActorChurnDetected = 0;
  uint32_t B_PartnerChurnDetected = 0;
  wpTimer* B_WaitWhileTimer = nullptr;
  uint32_t B_NumLACPDUsTxed = 0;   // LACPDUs sent so far, up to 3
  uint32_t B_SecsWhenFirstTx = 0;  // sal_time() of the oldest of the last 3
  uint64_t B_TxTimesUs[3] = {};    // when the last three went (a ring)
  uint32_t B_TxNext = 0;           // the ring's oldest entry, the next to reuse
  wpTimer* B_TxDelayTimer = nullptr;
  uint32_t B_LacpdusRx = 0;
  uint32_t B_MarkerPdusRx = 0;
  uint32_t B_MarkerResponsePdusRx = 0;
  uint32_t B_IllegalRx = 0;
  uint32_t B_LacpdusTx = 0;
  uint32_t B_MarkerResponsePdusTx = 0;
  uint32_t B_LastRxTime = 0;
  char B_MuxReason[256] = {};
  uint32_t B_ActorChurnCount = 0;
  uint32_t B_PartnerChurnCount = 0;
  uint32_t B_ActorSyncTransitionCount = 0;
  uint32_t B_PartnerSyncTransitionCount = 0;
  uint32_t B_ActorChangeCount = 0;
  uint32_t B_PartnerChangeCount = 0;
};

struct LamPortRecord {
  uint32_t port = 0;
  uint32_t speed = 0;
  uint32_t B_PortEnabled = 0;
  uint32_t B_RxTxEnabled = 1;
  uint32_t B_LacpEnabled = 0;
  uint32_t duplex = 0;
  uint16_t B_PortActorAdminKey = 0;
  uint16_t B_PortPartnerAdminKey = 0;
  uint16_t B_PortActorOperKey = 0;
  uint16_t B_PortPartnerOperKey = 0;
  uint16_t port_priority = 0;
  uint32_t timeout = 0;
  uint8_t B_MacAddress[6] = {};
  LamAggRecord* agg = nullptr;
  LamLacpRecord* lacp = nullptr;
  char trunk_name[32] = {};
  uint32_t sel_criterion = 0;
  bool gate_closed = false;  // the chip's distribution gate of the port
  // LACP stops on the port only to start again at once (a restart): it
  // stays closed in between instead of forwarding as a port of its own.
  bool restarting = false;
};

struct LamMcastEntry {
  uint8_t mac[6];
  uint16_t vlan;
};

struct LamAggRecord {
  char name[256] = {};
  uint32_t B_AggId = 0;
  uint32_t B_AggIsIndividual = 0;
  uint16_t B_AggActorAdminKey = 0;
  uint16_t B_AggActorOperKey = 0;
  uint8_t actor_system[6] = {};
  uint16_t B_AggActorSystemPri = 0;
  uint8_t partner_system[6] = {};
  uint16_t B_AggPartnerSysPriority = 0;
  uint16_t B_AggPartnerOperKey = 0;
  uint32_t B_TrunkType = 0;
  int32_t B_DesignatedPort = -1;
  uint32_t B_AggIsFree = 1;
  uint32_t B_AggTxState = 0, B_AggRxState = 0, B_AggState = 0;
  uint32_t B_AggSpeed = 0, B_AggDuplex = 0;
  uint32_t B_Ready = 0;
  uint32_t B_CollectorMaxDelay = 10;
  uint32_t B_AggUpDownNotificationEnable = 0;
  uint32_t att_count = 0;
  LamBits B_AttPortList = {};
  uint32_t ready_count = 0;
  LamBits B_ReadyToAttPortList = {};
  uint32_t sel_count = 0;
  LamBits B_SelPortList = {};
  char B_TrunkName[32] = {};
  int32_t B_TmmLagHandle = -1;
  uint32_t B_TmmNumTrunkPorts = 0;
  uint16_t B_PortToStartKeyChange = 0, B_KeyChangeCount = 0;
  uint8_t agg_mac[6] = {};
  uint32_t last_change = 0;
  uint32_t B_TmmPortSelCriterion = 0;
  wpTimer* B_TmmEnableTimer = nullptr;
  LamBits B_TmmTrunkPortList = {};
  // Ports paused for a rewrite of the chip's trunk: the enable timer releases
  // each of them, also one that left the trunk (or saw it destroyed) meanwhile.
  LamBits B_TmmPausedPorts = {};
  // Member and untagged VLANs (4096 bits each) of the first port attached.
  uint8_t vlan_member[512] = {};
  uint8_t vlan_untagged[512] = {};
  // Multicast memberships to re-join on a new designated port.
  std::vector<LamMcastEntry> mcast;
};

// Per-port LACP status for the configuration side and LLDP.
struct LamPortInfo {
  uint8_t actor_system[6];
  uint16_t actor_sys_pri;
  uint8_t partner_system[6];
  uint16_t partner_sys_pri;
  uint16_t port_priority;
  uint16_t actor_admin_key;
  uint16_t actor_oper_key;
  uint16_t partner_oper_key;
  uint8_t actor_oper_state;
  uint8_t partner_oper_state;
  int32_t agg_id;
  int32_t trunk_id;
  uint32_t sel_criterion;
  uint8_t rcv_state, periodic_state, selection_state, mux_state, actor_churn_state, partner_churn_state;
};

// Event codes.
enum : uint32_t {
  EN_LAM_EV_BEGIN = 0,
  EN_LAM_EV_PORT_ENABLED = 1,
  EN_LAM_EV_PORT_DISABLED = 2,
  EN_LAM_EV_PORT_MOVED = 3,
  EN_LAM_EV_CURRENT_WHILE_EXPIRED = 4,
  EN_LAM_EV_LACPDU_RCVD = 5,
  EN_LAM_EV_PERIODIC_EXPIRED = 6,
  EN_LAM_EV_PARTNER_LONG_TIMEOUT = 7,
  EN_LAM_EV_PARTNER_SHORT_TIMEOUT = 8,
  EN_LAM_EV_ACTOR_CHURN_EXPIRED = 9,
  EN_LAM_EV_PARTNER_CHURN_EXPIRED = 10,
  EN_LAM_EV_WAIT_WHILE_EXPIRED = 11,
  EN_LAM_EV_UNSELECTED = 12,
  EN_LAM_EV_DESELECT = 13,
  EN_LAM_EV_TRUNK_FREED = 14,
  EN_LAM_EV_RXTX_DISABLED = 15,
  EN_LAM_EV_RXTX_ENABLED = 16,
};

// Machine states.
enum : uint32_t { RX_INIT = 0, RX_PORT_DISABLED, RX_LACP_DISABLED, RX_EXPIRED, RX_DEFAULTED, RX_CURRENT };
enum : uint32_t { PER_NONE = 0, PER_FAST, PER_SLOW };
enum : uint32_t { MUX_DETACHED = 0, MUX_WAITING, MUX_ATTACHED, MUX_COLDIST };
enum : uint32_t { SEL_FALSE = 0, SEL_TRUE, SEL_STANDBY };
enum : uint32_t { TRUNK_NONE = 0, TRUNK_INDIVIDUAL, TRUNK_STATIC, TRUNK_LACP };

// Module state.
extern LamPortRecord** VG_LamPortList;
extern uint32_t VG_LamFirstPort;
extern uint32_t VG_LamPortCount;
extern LamAggRecord** VG_LamAggList;
extern uint32_t VG_LamDelayTx;
extern LockId g_lam_port_lock;  // "LamPortListLock"
extern LockId g_lam_agg_lock;   // "LamAggListLock"
extern LockId g_lam_evq_lock;   // "LamEventQLock"
extern uint8_t g_lam_sys_mac[6];
extern uint16_t g_lam_sys_pri;

// Aggregator state changes wait here for their callbacks (lasl_intf).
extern std::atomic<bool> g_lasl_pending;
void FL_LaslDeliverPending();
// How often this thread holds the module lock.
inline thread_local uint32_t g_lam_lock_depth = 0;

// The module lock for a scope; nothing while the module is not up. The
// thread's last give runs the aggregator callbacks that are due, so they
// never run under the lock.
class LamGuard {
 public:
  explicit LamGuard(int line) : line_(line), held_(g_lam_port_lock != 0) {
    if (!held_) return;
    FE_PdepLockTake(g_lam_port_lock, line_, "lacp");
    ++g_lam_lock_depth;
  }
  ~LamGuard() {
    if (!held_) return;
    FE_PdepLockGive(g_lam_port_lock, line_, "lacp");
    if (--g_lam_lock_depth == 0 && g_lasl_pending) FL_LaslDeliverPending();
  }
  LamGuard(const LamGuard&) = delete;
  LamGuard& operator=(const LamGuard&) = delete;

 private:
  int line_;
  bool held_;
};
#define LAM_LOCK() LamGuard lam_guard_(__LINE__)

inline bool lam_bit(const uint8_t* m, uint32_t i) { return (m[i >> 3] >> (i & 7)) & 1; }
inline void lam_set(uint8_t* m, uint32_t i) { m[i >> 3] |= static_cast<uint8_t>(1u << (i & 7)); }
inline void lam_clr(uint8_t* m, uint32_t i) { m[i >> 3] &= static_cast<uint8_t>(~(1u << (i & 7))); }
inline LamPortRecord* lam_port(uint32_t p) {
  return (VG_LamPortList && p < VG_LamPortCount) ? VG_LamPortList[p] : nullptr;
}
inline LamAggRecord* lam_agg_by_id(uint32_t id) {
  uint32_t i = id & 0x3ff;
  return (id && VG_LamAggList && i < VG_LamPortCount) ? VG_LamAggList[i] : nullptr;
}
inline uint32_t lam_agg_index(const LamAggRecord* a) { return a->B_AggId & 0x3ff; }
inline bool lam_runs(const LamPortRecord* r) { return r && r->B_LacpEnabled && r->lacp; }

// ---- scheduler (lacp_main) ----
void FG_LamEventPoster(uint32_t port, uint32_t event, uint32_t arg);
// Posts event 5 with its own copy of the frame (at most 124 bytes).
void lam_post_lacpdu(uint32_t port, const uint8_t* frame, uint32_t len);
void FG_LamRunScheduler();
void FG_LamStopScheduler();
void FG_LamStartTimerIfStopped();
int FG_LamAllocPortLacp(uint32_t port);
void FG_LamLoadPortAdminInfo(LamPortRecord* r);
// Tick of all ports (the tick timer's work), for the timer and for tests.
void lam_tick();

// ---- machines (lacp_sm) ----
struct LamEventData {
  uint32_t len = 0;
  uint8_t pdu[kLacpduLen] = {};
};
void FG_LacpDispatchEvent(uint32_t port, uint32_t event, const LamEventData* data);
void FG_LacpRcvMarker(uint32_t port, const uint8_t* frame, uint32_t len);
// Sends the LACPDU of every port that has one due (the end of a scheduler
// pass).
void lam_transmit_due();
void lam_wait_while_expired(uint32_t port);
void lam_tx_delay_expired(uint32_t port);

// ---- membership (lam_config) ----
void FG_LamAttachPortToAgg(uint32_t port, uint32_t agg_id, uint32_t type, uint8_t* changed);
void FG_LamDetachPortFromAgg(uint32_t port, uint8_t* changed);
void FG_LamResetAgg(LamAggRecord* a);
uint32_t FG_LamAggIsTrunk(const LamAggRecord* a);
void FL_LamInitAgg(LamAggRecord* a);

// ---- selection (sel_logic) ----
uint32_t FG_LamFindAggForPort(uint32_t port, uint32_t mode);

// ---- trunk member manager (tmm) ----
int FG_TmmConstraintCheck(uint32_t port, uint32_t members);
int FG_TmmCreateTrunk(LamAggRecord* a, const uint8_t* ports, uint32_t count, uint32_t criterion);
int FG_TmmDestroyTrunk(LamAggRecord* a);
int FG_TmmRemovePortFromTrunk(uint32_t port, LamAggRecord* a);
int FG_TmmAddPortToTrunk(uint32_t port, LamAggRecord* a);
int FE_TmmUpdateTrunk(uint8_t* ports, LamAggRecord* a);
void FE_TmmPortStatusChange(uint32_t port, LamAggRecord* a, uint32_t up);
// Opens or closes the port's distribution gate in the chip (on a change).
void FG_TmmSetDistributing(LamPortRecord* r, bool on);
// The index of the aggregator owning hardware trunk id; 0 or 276.
int FG_TmmFindAggByTrunkId(int32_t id, uint32_t* index);
int FG_TmmInitAgg(LamAggRecord* a, uint32_t index);
void FG_TmmUninitAgg(LamAggRecord* a);
int FE_LamSetSelectionCriterion(uint32_t criterion, uint32_t apply);
int FE_LamGetSelectionCriterion(uint32_t* out);

// ---- aggregator state (lasl_intf) ----
void FG_LaslUpdateAggState(const uint8_t* aggs);

// ---- port adaptation and keys (apal, key_mgmt) ----
int FG_LamInitPal(uint32_t* count);
void FG_LamUninitPal();
void FL_LamFreePorts();
int FG_LamComputeOperKey(uint32_t port);
uint16_t FG_LamGenerateKey();
int FG_LamPortsCompatible(const LamPortRecord* a, const LamPortRecord* b);
void FG_LamFreeLacpRecord(LamPortRecord* r);
void FL_LamPortStateHandler(uint32_t port, uint32_t up, void* cookie);
struct PalFrameInfo;
void FL_LamRecvHandler(uint32_t port, PalFrameInfo* info, void* cookie);
// Port user text for the event log: "%d" for ports 1..N-2, "G%d" for the last two.
void lam_port_name(uint32_t port, char* out, size_t size);
