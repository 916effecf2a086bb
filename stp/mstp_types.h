// The MSTP engine's records: bridge and tree records, the instance table and
// VLAN bitmaps, the MST configuration identifier, per-port and per-port-tree
// records, events, and the decoded form of a received BPDU. Identifiers are
// held in host order (priority word + MAC); the BPDU codec converts them.
// Times are whole seconds, hop counts plain counts.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kMstpSlots = 16;  // slot 0 the CIST, 1..15 MSTIs
inline constexpr uint32_t kMstpMaxMsti = 15;
inline constexpr uint16_t kMstpSlotFree = 0xFFFF;
inline constexpr uint32_t kMstpMaxPorts = 64;
inline constexpr uint32_t kMstpVlanMapBytes = 512;
inline constexpr uint32_t kMstpConfigTableBytes = 8192;
inline constexpr uint32_t kMstpNameLen = 32;

// Port roles (role, selectedRole).
enum : uint32_t {
  kMstpRoleDisabled = 0,
  kMstpRoleRoot = 1,
  kMstpRoleDesignated = 2,
  kMstpRoleAlternate = 3,
  kMstpRoleBackup = 4,
  kMstpRoleMaster = 5,
};

// Classification of a received BPDU, and the codec's results.
enum : uint32_t {
  kMstpBpduConfig = 1,
  kMstpBpduTcn = 2,
  kMstpBpduRst = 3,
  kMstpBpduMst = 4,
  kMstpBpduInvalid = 5,
  kMstpErrNull = 122,
  kMstpErrNoFrame = 408,
  kMstpErrRcvRejected = 451,
  kMstpErrRcvPort = 452,
  kMstpErrNoMemory = 707,
};

// Flag bits of BPDUs and MSTI configuration messages.
enum : uint8_t {
  kMstpFlagTc = 0x01,
  kMstpFlagProposal = 0x02,
  kMstpFlagRoleMask = 0x0C,
  kMstpFlagLearning = 0x10,
  kMstpFlagForwarding = 0x20,
  kMstpFlagAgreement = 0x40,
  kMstpFlagTcAck = 0x80,  // configuration BPDUs
  kMstpFlagMaster = 0x80,  // MSTI messages
};

// BPDU lengths.
inline constexpr uint32_t kMstpTcnLen = 4;
inline constexpr uint32_t kMstpConfigLen = 35;
inline constexpr uint32_t kMstpRstLen = 36;
inline constexpr uint32_t kMstpMstBaseLen = 102;
inline constexpr uint32_t kMstpMstiMsgLen = 16;

struct MstpBridgeId {
  uint16_t priority;
  uint8_t mac[6];
};

struct MstpPriorityVector {
  MstpBridgeId regionalRootId;
  uint32_t internalRootPathCost;
  MstpBridgeId designatedBridgeId;
  uint16_t designatedPortId;
  uint16_t rcvPortId;
  MstpBridgeId rootId;  // CIST only
  uint32_t externalRootPathCost;  // CIST only
};

struct MstpTimes {
  uint8_t remainingHops;
  uint16_t messageAge;
  uint16_t maxAge;
  uint16_t forwardDelay;
  uint16_t helloTime;
};

struct MstpTree {
  MstpBridgeId BridgeIdentifier;
  MstpPriorityVector BridgePriority;
  MstpTimes BridgeTimes;
  MstpPriorityVector rootPriority;
  MstpTimes rootTimes;
  uint32_t prsState;
  uint16_t rootPortId;
};

struct MstpInstanceEntry {
  uint8_t stgId;
  uint16_t mstiId;
};

struct MstpConfigId {
  uint8_t formatSelector;
  char name[kMstpNameLen + 1];
  uint16_t revision;
  uint8_t digest[16];
};

struct MstpBridgeSettings {
  uint8_t ForceProtocolVersion;
  uint8_t MaxHops;
  uint8_t MigrateTime;
  uint8_t TxHoldCount;
  uint16_t HelloTime;
  uint16_t MaxAge;
  uint16_t ForwardDelay;
};

struct MstpPort {
  uint32_t infoInternal, initPm, mcheck, newInfo, newInfoMsti, operEdge, operPointToPointMAC, portEnabled, linkUp;
  uint32_t rcvdAnyMsg, rcvdBpdu, rcvdInternal, rcvdRSTP, rcvdSTP, rcvdTcAck, rcvdTcn, allSelected, sendRSTP, tcAck;
  uint32_t anyUpdtInfo, mstiDesignatedPort, mstiRootPort, cistRootPort, cistDesignatedPort;
  uint16_t portHelloTime, helloWhen, mdelayWhile, txCount, portNumber;
  uint32_t rcvState, migState, txState, started, AdminEdge, rcvdMst, edgeState;
  // The BPDU being received is an RST or MST one. rcvdRSTP cannot tell:
  // the migration machine clears it while mdelayWhile runs, before the
  // information machine reads the message.
  uint32_t rcvdRstpBpdu;
  // The latest BPDU the port heard since it came up was from outside the
  // region (another region, RSTP or 802.1D): its MSTIs follow the CIST.
  // A port that has heard nothing (a host, a bond without spanning tree)
  // is no boundary.
  uint32_t heardOutside;
  // The bridge identifier a partner outside the region sends under (the
  // bridge field of a configuration or RST BPDU, the CIST bridge identifier
  // of another region's MST BPDU), held for a max age from its last BPDU
  // (senderWhile 0: none held).
  MstpBridgeId senderId;
  uint16_t senderWhile;
};

struct MstpPortTree {
  MstpPriorityVector designatedPriority, msgPriority, portPriority;
  MstpTimes designatedTimes, msgTimes, portTimes;
  uint32_t portStateValue;
  uint32_t forward, forwarding, learn, learning;
  uint32_t agree, agreed, proposed, proposing;
  uint32_t reRoot, sync, synced, reselect, selected, updtInfo;
  uint32_t role, selectedRole;
  uint16_t fdWhile, rbWhile, rcvdInfoWhile, rrWhile, tcWhile;
  uint32_t changedMaster, infoIs, rcvdInfo;
  // A partner's designated port that learns or forwards on worse
  // information than this designated port sends: this one discards.
  uint32_t disputed;
  // The partner answered as a root or alternate port while this port was
  // not designated: it follows information this port sent before (still in
  // flight, or held since). Its agreement that repeats that answer
  // (staleRole, staleAnswer) answers the old information, not this port's.
  uint32_t partnerStale;
  MstpPriorityVector staleAnswer;
  uint8_t staleRole;
  // This port's information was updated and has not gone out since: no
  // partner BPDU heard meanwhile answers it.
  uint32_t unsent;
  // The partner agreed to this port's word (answered) since it last
  // changed. The port took the partner's designated word while its own
  // (oldWord) was out unanswered: the partner may answer oldWord after its
  // own word, late. Once the port is designated again (partnerOld), the
  // first answer that could be to oldWord agrees to nothing, and the port's
  // word goes out again for a fresh answer.
  uint32_t answered, hasOldWord, partnerOld;
  MstpPriorityVector oldWord;
  uint32_t rcvdMsg, rcvdMsg2, rcvdTc, tcProp;
  uint16_t portId;
  uint8_t rcvdFlags;
  uint32_t pimState, prtState, pstState, tcmState;
  uint32_t master;  // CIST record: byte 1 holds the version of the port's last BPDU
  uint32_t mastered;
  uint32_t InternalPortPathCost;
  uint8_t portPriorityValue;
  uint16_t mstiId;
  uint32_t ExternalPortPathCost;  // CIST record only
};

struct MstpEvent {
  uint32_t type;
  uint16_t port;
  uint16_t txPort;
  uint16_t B_InstNum;
  uint16_t length;
  void* data;
};

struct MstpMstiMsg {
  uint8_t flags;
  uint8_t bridgePriority;
  uint8_t portPriority;
  uint8_t remainingHops;
  uint32_t internalRootPathCost;
  MstpBridgeId regionalRootId;
};

struct MstpRcvdBpdu {
  uint16_t protocolId;
  uint8_t version;
  uint8_t type;
  uint8_t flags;
  MstpBridgeId rootId;
  uint32_t externalRootPathCost;
  MstpBridgeId bridgeId;  // the CIST regional root in RST and MST BPDUs
  uint16_t portId;
  uint16_t messageAge, maxAge, helloTime, forwardDelay;
  uint8_t version1Length;
  uint16_t version3Length;
  uint8_t formatSelector;
  char name[kMstpNameLen];
  uint16_t revision;
  uint8_t digest[16];
  uint32_t internalRootPathCost;
  MstpBridgeId cistBridgeId;
  uint8_t remainingHops;
  uint8_t mstiCount;  // messages decoded into msti
  std::array<MstpMstiMsg, kMstpMaxMsti> msti;
};

// How the engine reaches the switch. Ports here are engine port numbers.
struct MstpPlatformOps {
  void* ctx;
  // The port that sends for an engine port (a trunk's first active member),
  // or -1 when nothing may be sent.
  int32_t (*tx_port)(void* ctx, uint16_t port);
  // Sends a BPDU on an engine port; the source MAC is the switch MAC plus
  // src_offset. 0, or kMstpErrNoFrame.
  uint32_t (*send)(void* ctx, uint16_t port, const uint8_t* bpdu, uint32_t len, uint32_t src_offset);
  // Sets the kit state (1 blocking, 3 learning, 4 forwarding) of a port in a
  // spanning-tree group.
  void (*set_port_state)(void* ctx, uint16_t port, uint32_t stg, uint32_t state);
  // Deletes what was learned on an engine port in the VLANs of one tree
  // (its slot).
  void (*flush_fdb)(void* ctx, uint16_t port, uint16_t slot);
  // Adds a VLAN to a spanning-tree group (add) or returns it to the default
  // group; the platform skips VLANs the switch does not have.
  void (*stg_vlan)(void* ctx, uint32_t stg, uint16_t vid, bool add);
};

// All the engine's state. One exists for the switch; tests point the codec
// and machines at one of several between steps.
struct MstpEngine {
  uint32_t VG_MstpRunState;
  uint32_t VG_MstpPortCount;
  uint8_t VG_MstiCount;
  uint16_t VG_MstpInstanceMask;
  std::array<MstpTree, kMstpSlots> trees;  // [0] the CIST
  std::array<MstpInstanceEntry, kMstpSlots> VG_MstpInstanceTable;
  std::array<std::array<uint8_t, kMstpVlanMapBytes>, kMstpSlots> VG_MstpVlanMap;
  std::array<uint8_t, kMstpConfigTableBytes> VG_MstpConfigTable;
  MstpConfigId configId;
  MstpBridgeSettings settings;
  uint32_t VG_MstpCistRolesChanged;
  uint32_t VG_MstpDefaultStg;
  uint32_t VG_MstpNextStg;
  std::array<uint32_t, kMstpMaxPorts> VE_PPState;
  MstpPlatformOps ops;
  std::array<MstpPort, kMstpMaxPorts> PortMstp;
  std::array<std::array<MstpPortTree, kMstpSlots>, kMstpMaxPorts> PortXstParam;
};
