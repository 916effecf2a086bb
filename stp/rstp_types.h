// The RSTP engine's records: bridge, ports, priority vectors, times, the call
// queue, and the small table of platform operations through which the engine
// reaches the switch. Times are u16 in 1/256 s; identifiers are bytes in wire
// order and compare as byte strings.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint16_t kRstpMaxPorts = 64;
inline constexpr uint16_t kRstpPortSlots = kRstpMaxPorts + 1;  // record 0 unused
inline constexpr uint16_t kRstpCallQueueSize = 520;

inline constexpr uint16_t kRstpSecond = 256;  // one second in engine time units

// Machine ids of the call queue.
enum : uint32_t {
  EN_SM_PTMR = 0,
  EN_SM_PIM = 1,
  EN_SM_PRS = 2,
  EN_SM_PRT = 3,
  EN_SM_PST = 4,
  EN_SM_TCM = 5,
  EN_SM_PPM = 6,
  EN_SM_PTX = 7,
};

// Port roles (B_role, B_selectedRole).
enum : uint32_t {
  kRstpRoleNone = 0,
  kRstpRoleDisabled = 1,
  kRstpRoleRoot = 2,
  kRstpRoleDesignated = 3,
  kRstpRoleAlternate = 4,
  kRstpRoleBackup = 5,
};

// B_infoIs.
enum : uint32_t {
  kRstpInfoReceived = 0,
  kRstpInfoMine = 1,
  kRstpInfoAged = 2,
  kRstpInfoDisabled = 3,
};

// Port states handed to the switch.
enum : uint32_t {
  kRstpHwDisabled = 0,
  kRstpHwDiscarding = 1,
  kRstpHwLearning = 3,
  kRstpHwForwarding = 4,
};

// Kinds of accepted BPDU (B_rcvdBpduType).
enum : uint32_t {
  kRstpBpduConfig = 0x00,
  kRstpBpduRst = 0x02,
  kRstpBpduTcn = 0x80,
};

// Flag bits of configuration and RST BPDUs.
enum : uint8_t {
  kRstpFlagTc = 0x01,
  kRstpFlagProposal = 0x02,
  kRstpFlagRoleMask = 0x0C,
  kRstpFlagLearning = 0x10,
  kRstpFlagForwarding = 0x20,
  kRstpFlagAgreement = 0x40,
  kRstpFlagTcAck = 0x80,
};

// Result codes of the engine.
enum : uint32_t {
  kRstpErrBridgeNum = 102,
  kRstpErrPortNum = 104,
  kRstpErrAdminState = 108,
  kRstpErrMaxAge = 123,
  kRstpErrHello = 124,
  kRstpErrFwdDelay = 125,
  kRstpErrForceVersion = 130,
  kRstpErrPathCost = 139,
  kRstpErrPortPriority = 140,
  kRstpErrEdge = 141,
  kRstpErrRootGuard = 142,
  kRstpErrMacEnabled = 143,
  kRstpErrP2P = 144,
  kRstpErrSameState = 145,
  kRstpErrBridgePriority = 150,
  kRstpErrNoPort = 152,
  kRstpErrBridgeExists = 153,
  kRstpErrPortExists = 301,
  kRstpErrTimerCreate = 402,
  kRstpErrTimerStart = 403,
  kRstpErrMcheck = 404,
  kRstpErrDiscard = 405,
  kRstpErrNotRunning = 407,
  kRstpErrModeBusy = 478,
  kRstpErrLock = 705,
};

struct RstpPriorityVector {
  uint8_t B_rootId[8];
  uint32_t B_rootPathCost;
  uint8_t B_designatedBridgeId[8];
  uint8_t B_designatedPortId[2];
  uint8_t B_bridgePortId[2];
};

struct RstpTimes {
  uint16_t B_forwardDelay;
  uint16_t B_helloTime;
  uint16_t B_maxAge;
  uint16_t B_messageAge;
};

struct RstpPort {
  uint32_t B_created;
  uint32_t B_begin;
  uint32_t B_createTime;
  uint32_t B_portEnabled;
  uint8_t B_portId[2];
  RstpPriorityVector B_portPriority;
  RstpTimes B_portTimes;
  uint32_t B_infoIs;
  uint32_t B_newInfo;
  uint32_t B_operEdge;
  uint32_t B_adminEdge;
  uint32_t B_adminRootGuard;
  uint32_t B_operRootGuard;
  uint32_t B_adminP2P;  // 1 forced true, 0 forced false, 2 automatic
  uint32_t B_operP2P;
  uint32_t B_macEnabled;
  uint32_t B_macOperational;
  uint32_t B_adminState;
  uint32_t B_operPathCost;
  uint32_t B_adminPathCost;
  uint32_t B_agreed;
  // The partner's designated port learns or forwards on worse information
  // than this designated port sends: this one discards.
  uint32_t B_disputed;
  // An Alternate or Backup port agreed to its designated port's proposal and
  // may repeat that agreement without syncing the bridge again (802.1D-2004
  // 17.19.2).
  uint32_t B_agree;
  RstpPriorityVector B_designatedPriority;
  RstpTimes B_designatedTimes;
  uint32_t B_forward;
  uint32_t B_forwarding;
  uint32_t B_initPm;
  uint32_t B_learn;
  uint32_t B_learning;
  uint32_t B_mcheck;
  RstpPriorityVector B_msgPriority;
  RstpTimes B_msgTimes;
  uint32_t B_proposed;
  uint32_t B_proposing;
  uint32_t B_rcvdMsg;
  uint32_t B_rcvdBpduType;
  uint32_t B_rcvdFlags;  // flags byte of the last accepted BPDU (0 for a TCN)
  uint32_t B_rcvdInfo;
  uint32_t B_rcvdRSTP;
  uint32_t B_rcvdSTP;
  uint32_t B_rcvdTc;
  uint32_t B_rcvdTcAck;
  uint32_t B_rcvdTcn;
  uint32_t B_reRoot;
  uint32_t B_role;
  RstpPriorityVector B_rootPathPriority;
  uint32_t B_selected;
  uint32_t B_selectedRole;
  uint32_t B_sendRSTP;
  uint32_t B_sync;
  uint32_t B_synced;
  uint32_t B_tcDetected;
  uint32_t B_tcAck;
  uint32_t B_tcProp;
  uint8_t B_txCount;
  uint32_t B_updtInfo;
  uint32_t B_edgeState;
  uint32_t B_pimState;
  uint32_t B_prtState;
  uint32_t B_pstState;
  uint32_t B_tcmState;
  uint32_t B_ppmState;
  uint32_t B_ptxState;
  uint32_t B_stpPartner;
  uint32_t B_tcFlagEnable;
  // The bridge identifier the partner last sent its configuration or RST
  // BPDUs under, held for a max age from its last BPDU (B_senderWhile 0:
  // none).
  uint8_t B_senderId[8];
  uint16_t B_senderWhile;
  uint16_t B_fdWhile;
  uint16_t B_helloWhen;
  uint16_t B_mdelayWhile;
  uint16_t B_rbWhile;
  uint16_t B_rcvdInfoWhile;
  uint16_t B_rrWhile;
  uint16_t B_tcWhile;
};

struct RstpBridgeVars {
  uint32_t B_numReRootTrue;
};

struct RstpBridge {
  uint32_t B_enabled;
  uint32_t B_lockId;
  uint32_t B_tcTime;
  uint32_t B_tcCount;
  uint8_t B_forceVersion;
  uint16_t B_bridgeFwdDelay;
  uint16_t B_bridgeHelloTime;
  uint16_t B_migrateTime;
  uint8_t B_txHoldCount;
  uint8_t B_bridgeId[8];
  RstpPriorityVector B_bridgePriority;
  RstpTimes B_bridgeTimes;
  uint16_t B_rootPortId;
  RstpPriorityVector B_rootPriority;
  RstpTimes B_rootTimes;
  RstpBridgeVars B_bridgeVars;
  uint32_t B_prsState;
  uint32_t B_reselect;
  // STP-compatible mode: rapid ageing asked of the switch (1), and how much
  // longer it lasts at least (1/256 s) besides while a tcWhile runs.
  uint32_t B_rapidAgeing;
  uint16_t B_rapidAgeWhile;
  uint16_t B_portListHead;
  std::array<uint16_t, kRstpPortSlots> B_portNext;
  std::array<RstpPort, kRstpPortSlots> ports;
};

struct RstpCallEntry {
  uint32_t B_allPorts;
  uint8_t B_bNum;
  uint16_t B_portNum;
  uint32_t B_machine;
};

struct RstpCallQueue {
  uint16_t head;
  uint16_t tail;
  std::array<RstpCallEntry, kRstpCallQueueSize> slots;
  bool full_reported;  // one error event per run of the machines
};

// How the engine reaches the switch. The switch binds these to the protocol
// platform layer (stp/rstp_main.cpp); tests bind them to in-process links.
// Ports are engine ports (user ports, a trunk folded onto its lowest member).
struct RstpPlatformOps {
  void* ctx;
  void (*lock)(void* ctx);
  void (*unlock)(void* ctx);
  // The port that sends for an engine port (the trunk's lowest active
  // member), or -1 when nothing may be sent.
  int32_t (*tx_port)(void* ctx, uint16_t port);
  // Sends one BPDU (bpdu, len bytes) on a user port; the platform adds the
  // 802.3 header with the switch MAC as source and the LLC header.
  void (*send_bpdu)(void* ctx, uint16_t tx_port, const uint8_t* bpdu, uint32_t len);
  void (*set_port_state)(void* ctx, uint16_t port, uint32_t state);
  void (*flush_fdb)(void* ctx, uint16_t port);
  uint32_t (*full_duplex)(void* ctx, uint16_t port);
  uint32_t (*now_s)(void* ctx);
  void (*switch_mac)(void* ctx, uint8_t mac[6]);
  // 1 when the switch shows the port with link, enable and the applied
  // port-enable word.
  uint32_t (*port_up)(void* ctx, uint16_t port);
  // The engine port whose record stands for this port (a trunk's lowest
  // member), or the port itself.
  uint16_t (*record_port)(void* ctx, uint16_t port);
  uint32_t (*auto_path_cost)(void* ctx, uint16_t port);
  // Re-reads link, path cost and point-to-point of every port after the
  // member ports changed.
  void (*refresh_ports)(void* ctx);
  // 1 when the port is enabled and has link (checked when the engine starts).
  uint32_t (*link_up)(void* ctx, uint16_t port);
  // Address table entries age out after this many seconds until it is
  // called with 0 (the flush of STP-compatible mode).
  void (*rapid_ageing)(void* ctx, uint32_t seconds);
};

// One RSTP engine: the bridge record and the engine-wide words. The switch
// has one; tests make several and switch between them.
struct RstpEngine {
  std::array<RstpBridge, 1> VG_RstpBridge;
  uint32_t running;
  uint32_t numPorts;
  std::array<uint8_t, kRstpPortSlots> member;  // RSTP member flags by user port
  RstpPlatformOps ops;
};
