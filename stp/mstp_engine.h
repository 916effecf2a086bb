// The MSTP engine's codec and digest: they work on the current engine's
// records with the engine lock held by the caller.
#pragma once

#include <cstdint>

#include "stp/mstp_types.h"

// The engine the codec and machines work on (the switch's own unless a test
// points elsewhere).
MstpEngine* mstp_engine();
void mstp_engine_use(MstpEngine* engine);

inline MstpPort& mstp_port(uint16_t port) { return mstp_engine()->PortMstp[port]; }
inline MstpPortTree& mstp_port_tree(uint16_t port, uint16_t slot) { return mstp_engine()->PortXstParam[port][slot]; }

// ---- configuration digest ----
// The IEEE 802.1Q Configuration Digest Signature Key.
extern const uint8_t kMstpDigestKey[16];
// Rebuilds the MST configuration table from the instance table and VLAN
// bitmaps and writes its HMAC-MD5 signature to digest.
void FE_SetConfigDigest(uint8_t digest[16]);

// ---- BPDU codec ----
// The BPDU inside a received frame (from its destination MAC on, frame_len
// bytes): a frame to the bridge group address, 802.3 length and the LLC
// header 0x42 0x42 0x03, optionally tagged, protocol identifier 0 and a
// version other than 1. Points bpdu at it and returns its length (never
// past the frame), or -1 when the frame carries no BPDU for the engine.
int32_t FL_MstpFrameToBpdu(const uint8_t* frame, uint32_t frame_len, const uint8_t** bpdu);
uint16_t FE_MstpGetShort(const uint8_t* p);
void FE_MstpSetShort(uint16_t value, uint8_t* p);
// Classifies a received BPDU of length bytes for the event's port and tree
// (kMstpBpduConfig .. kMstpBpduInvalid). Never reads past length.
uint32_t FE_MstpValidateBPDU(const uint8_t* bpdu, uint16_t length, MstpEvent* event);
// Decodes a BPDU that validation classified as kind. 0 or kMstpErrNull.
uint32_t FE_MstpGetCopyRcvdBpdu(MstpRcvdBpdu* out, const uint8_t* bpdu, uint32_t kind);
void FL_MstpDecodeMstiConfigMsg(MstpMstiMsg* out, const uint8_t* msg);

void FL_MstpBuildBpduHeader(uint8_t type, uint8_t version, uint8_t* bpdu);
void FL_MstpBuildBpduBody(uint8_t kind, MstpEvent* event, uint8_t* bpdu);
uint32_t FL_MstpBuildMstBpduBody(uint8_t* bpdu, MstpEvent* event);
void FL_MstpBuildMstiConfigMsg(MstpPortTree* tree, uint16_t index, uint8_t* msg);
// The slots of the configured MSTIs in the order their messages go out
// (ascending MSTI id); returns how many.
uint32_t FL_MstpMstiSendOrder(uint8_t slots[kMstpMaxMsti]);

// Composes the BPDU the port sends for the event into out (at least
// kMstpMstBaseLen + 16 x 15 bytes): the TCN, configuration, or RST/MST
// BPDU. Returns its length, 0 when nothing is to be sent.
uint32_t FL_MstpComposeTcn(MstpEvent* event, uint8_t* out);
uint32_t FL_MstpComposeConfig(MstpEvent* event, uint8_t* out);
uint32_t FL_MstpComposeMstp(MstpEvent* event, uint8_t* out);
inline constexpr uint32_t kMstpBpduMax = kMstpMstBaseLen + kMstpMstiMsgLen * kMstpMaxMsti;

// Compose and send one BPDU on the event's transmit port: 0, kMstpErrNoFrame,
// kMstpErrNull.
uint32_t FE_MstpTxTcn(MstpEvent* event);
uint32_t FE_MstpTxConfig(MstpEvent* event);
uint32_t FE_MstpTxMstp(MstpEvent* event);

// ---- event types ----
enum : uint32_t {
  kMstpEvInit = 0,
  kMstpEvRcvBpdu = 1,
  kMstpEvHello = 2,
  kMstpEvRoleTimer = 3,
  kMstpEvPortState = 4,
  kMstpEvPointToPoint = 6,
  kMstpEvTick = 9,
  kMstpEvInfoAged = 12,
  kMstpEvMigrate = 13,
  kMstpEvTopology = 14,
  kMstpEvConfig = 15,
  kMstpEvSenderLapsed = 16,
};

// infoIs and rcvdInfo values.
enum : uint32_t {
  kMstpInfoDisabled = 0,
  kMstpInfoAged = 1,
  kMstpInfoMine = 2,
  kMstpInfoReceived = 3,
};
enum : uint32_t {
  kMstpSuperiorDesignated = 0,
  kMstpRepeatedDesignated = 1,
  kMstpRootInfo = 2,
  kMstpOtherInfo = 3,
};

// ---- priority vectors, received information, roles ----
int32_t FL_MstpCompareBridgeId(const MstpBridgeId& a, const MstpBridgeId& b);
bool FL_MstpBetterPriority(const MstpPriorityVector& a, const MstpPriorityVector& b, bool cist);
bool FL_MstpSamePriority(const MstpPriorityVector& a, const MstpPriorityVector& b, bool cist);
bool FL_MstpSameTimes(const MstpTimes& a, const MstpTimes& b, const MstpEvent* event);
bool FE_MstpBetterOrSameInfo(const MstpEvent* event, uint32_t newInfoIs);
uint32_t FE_MstpUpdtBpduVersion(const MstpEvent* event, uint32_t kind);
bool FE_MstpFromSameRegion(const MstpRcvdBpdu* bpdu, const MstpPort* port);
void FE_MstpSetRcvdMsg(const MstpRcvdBpdu* bpdu, uint32_t kind, const MstpEvent* event);
uint32_t FE_MstpSetTcParameter(const MstpEvent* event, const MstpRcvdBpdu* bpdu, uint32_t kind);
void FE_MstpClearAllRcvMsg(uint16_t port);
void FE_MstpRcvInfo(const MstpEvent* event);
void FE_MstpRcrdProposal(const MstpEvent* event);
void FE_MstpRcrdAgreement(const MstpEvent* event);
void FE_MstpRcrdMastered(const MstpEvent* event);
void FE_MstpUpdtRcvdInfoWhile(const MstpEvent* event);
void FE_MstpUpdtRoles(const MstpEvent* event);
void FE_MstpUpdtRolesDisabledTree(const MstpEvent* event);
void FE_MstpSetSelectedTree(const MstpEvent* event);
void FE_MstpClearReselectTree(const MstpEvent* event);
void FE_MstpSetSyncTree(const MstpEvent* event);
void FE_MstpSetReRootTree(const MstpEvent* event);
bool FE_MstpComputeAllSynced(const MstpEvent* event);
bool FE_MstpComputeReRooted(const MstpEvent* event, uint16_t port);
void FE_MstpSetTcPropTree(const MstpEvent* event, uint16_t port);
uint16_t FL_MstpNewTcWhile(const MstpEvent* event, uint16_t port);
void FL_MstpSetMstiMaster(const MstpEvent* event);
void FE_MstpDisableLearning(const MstpEvent* event, uint16_t port);
void FE_MstpDisableForwarding(const MstpEvent* event, uint16_t port);
void FE_MstpEnableLearning(const MstpEvent* event, uint16_t port);
void FE_MstpEnableForwarding(const MstpEvent* event, uint16_t port);

// ---- state machines ----
uint32_t FE_MSTP_ReceiveSM(MstpEvent* event);
// The identifier the event's port heard its partner under is no longer
// held: the CIST's roles (and the MSTIs' after them) are chosen again.
void FE_MstpSenderLapsed(MstpEvent* event);
void FE_MSTP_PortMigrateSM(MstpEvent* event);
void FE_BridgeDetectMachine(uint16_t port);
void FE_MSTP_PortTransmitSM(MstpEvent* event);
void FE_MSTP_PortInformationSM(MstpEvent* event);
void FE_MSTP_PortRoleSelectionSM(MstpEvent* event);
void FE_MSTP_PortRoleTransitionSM(MstpEvent* event);
void FE_MSTP_PortStateTransitionSM(MstpEvent* event);
void FE_MSTP_TopologyChangeSM(MstpEvent* event);
void FE_MstpTraverseAllPortInstances(MstpEvent* event);

// ---- the engine frame ----
// Records set to their start values for n ports with the given MAC, the
// digest computed, every machine initialised (the engine is then running).
void FL_MstpStartEngine(uint32_t n, const uint8_t mac[6]);
// Runs an event's machines, then every enabled port's transmit machine:
// a transmission that became possible (a proposal, an agreement, new
// information) goes out at once, not at the port's next hello.
void FL_StateMachine(MstpEvent* event);
void FL_MstpTransmitPending();
// One second of every port's timers.
void FL_MstpTimerTick();
// Link of an engine port up (1) or down (0).
void FL_MstpPortStateChange(uint16_t port, uint32_t up);
// Marks a tree for re-selection and runs its role selection.
void FL_MstpReselectTree(uint16_t slot);
// A trunk folds onto its first member: a port that joined one as another
// member goes down without a topology change.
void FL_MstpPortMerged(uint16_t port);
// Sets the chip state of a port in every tree to the state the engine
// holds for it (a trunk's first member: every member).
void FL_MstpReapplyPortState(uint16_t port);
// A trunk's engine port moves to another member (its first member changed
// while the trunk stays up): `to` goes on with the port states, roles,
// timers and received information of `from` in every tree, keeping its own
// identifiers and settings, and `from` goes down without a topology change.
// False, with nothing changed, when `from` is not up.
bool FL_MstpPortTakeOver(uint16_t from, uint16_t to);
// The defaults: bridge parameters, region "Region_One" revision 0, every VLAN
// in the CIST, port priorities and path costs.
void FL_SetDefaults();
// Configuration handlers (parameters already checked by the interface).
// A new MSTI in slot k (k = VG_MstiCount + 1) with VLANs first..last.
void FE_SetVidToMstId(uint16_t slot, uint16_t msti, uint16_t first, uint16_t last);
// VLANs first..last moved into (add) or out of an existing MSTI slot.
void FL_MstpMoveVlans(uint16_t slot, uint16_t first, uint16_t last, bool add);
// Bridge priority: CIST the whole priority, MSTI the priority / 4096.
void FL_SetBridgePriority(uint16_t slot, uint32_t priority);
// Port priority value (CIST 0..240, MSTI 0..15) and internal / external
// path cost of a port in a tree; 0xFFFFFFFF leaves one unchanged.
void FL_SetPortInstParam(uint16_t port, uint16_t slot, uint32_t priority, uint32_t internal_cost, uint32_t external_cost);
// A BPDU (len bytes from the protocol identifier on) received on an engine
// port of a running engine: the receive machine's result, kMstpErrRcvPort,
// or kMstpErrRcvRejected when the engine does not run.
uint32_t FL_MstpRcvBpdu(uint16_t port, const uint8_t* bpdu, uint16_t len);
