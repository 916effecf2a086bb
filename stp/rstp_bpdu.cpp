// RSTP BPDUs: taking them out of received frames, the receive checks,
// storing an accepted message, and building the three kinds we send.
#include <cstring>
#include <memory>

#include "core/proto/byte_order.h"
#include "stp/rstp_engine.h"

namespace {

constexpr uint8_t kLlcSap = 0x42;

const RstpPlatformOps& ops() { return rstp_engine()->ops; }

// Fields common to configuration and RST BPDUs (offsets 5 to 34).
void fill_common(uint8_t b, uint16_t port, uint8_t* out) {
  const RstpBridge& br = rstp_bridge(b);
  const RstpPort& P = br.ports[port];
  std::memcpy(out + 5, P.B_portPriority.B_rootId, 8);
  put32(out + 13, P.B_portPriority.B_rootPathCost);
  std::memcpy(out + 17, br.B_bridgeId, 8);
  std::memcpy(out + 25, P.B_portId, 2);
  put16(out + 29, P.B_portTimes.B_maxAge);
  put16(out + 31, P.B_portTimes.B_helloTime);
  put16(out + 33, P.B_portTimes.B_forwardDelay);
}

void store_message(uint8_t b, uint16_t port, const uint8_t* bpdu) {
  RstpPort& P = rstp_port(b, port);
  std::memcpy(P.B_msgPriority.B_rootId, bpdu + 5, 8);
  P.B_msgPriority.B_rootPathCost = be32(bpdu + 13);
  std::memcpy(P.B_msgPriority.B_designatedBridgeId, bpdu + 17, 8);
  std::memcpy(P.B_msgPriority.B_designatedPortId, bpdu + 25, 2);
  std::memcpy(P.B_msgPriority.B_bridgePortId, P.B_portId, 2);
  P.B_msgTimes.B_forwardDelay = be16(bpdu + 33);
  P.B_msgTimes.B_helloTime = be16(bpdu + 31);
  P.B_msgTimes.B_maxAge = be16(bpdu + 29);
  P.B_msgTimes.B_messageAge = be16(bpdu + 27);
}

// A TCN comes from a legacy bridge behind a designated port. It is
// acknowledged on that port at once (the port speaks 802.1D already); the
// topology change machine takes the change on from there (NOTIFIED_TCN) and
// signals it on every other port with the kind of BPDU that port speaks.
void tcn_received(uint8_t b, uint16_t port) {
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  for (uint16_t o = br.B_portListHead; o != 0; o = br.B_portNext[o]) {
    if (br.ports[o].B_operEdge == 0) br.ports[o].B_tcFlagEnable = 1;
  }
  if (P.B_role != kRstpRoleDesignated) return;
  P.B_tcAck = 1;
  if (P.B_txCount < br.B_txHoldCount) FL_RstpTxOnPort(b, port, FL_RstpTxConfigBuilder);
}

// Keeps the identifier the partner sends under (configuration and RST
// BPDUs, whose bridge field is the sender's own; an MST BPDU's is its
// region's root), for a max age from its last BPDU. True when it is new on
// this port.
bool note_sender(uint8_t b, uint16_t port, const uint8_t* bpdu) {
  RstpPort& P = rstp_port(b, port);
  const bool known = P.B_senderWhile != 0 && std::memcmp(P.B_senderId, bpdu + 17, 8) == 0;
  std::memcpy(P.B_senderId, bpdu + 17, 8);
  const uint16_t max_age = rstp_bridge(b).B_bridgeTimes.B_maxAge;
  P.B_senderWhile = max_age > kRstpSecond ? max_age : kRstpSecond;
  return !known;
}

void process_bpdu(uint8_t b, uint16_t port, const uint8_t* bpdu, bool sender_new) {
  auto q = std::make_unique<RstpCallQueue>();
  FL_RstpCallQueueInit(q.get());
  if (rstp_port(b, port).B_edgeState != 1) FE_Rstp_EdgeSM(b, port);
  FE_Rstp_PortMigrateSM(b, port, q.get());
  FE_Rstp_RunCallQueue(q.get(), nullptr);
  FE_Rstp_PortInformationSM(b, port, bpdu, q.get());
  // A partner heard under a new identifier may leave information naming
  // its old one on other ports, or let information naming its new one be a
  // root path again: the roles are chosen again, with its message taken.
  if (sender_new) {
    rstp_bridge(b).B_reselect = 1;
    FL_RstpCallQueuePut(q.get(), 0, b, port, EN_SM_PRS);
  }
  FE_Rstp_RunCallQueue(q.get(), bpdu);
}

}  // namespace

int32_t FL_RstpFrameToBpdu(const uint8_t* frame, uint32_t frame_len, const uint8_t** bpdu) {
  if (frame == nullptr || frame_len < 14) return -1;
  uint32_t off = 12;
  if (frame[12] == 0x81 && frame[13] == 0x00) {
    off = 16;
    if (frame_len < off + 2) return -1;
  }
  const uint32_t length_field = be16(frame + off);
  // Below 7 no BPDU fits; above 1500 the word is an EtherType, not a length.
  if (length_field < 7 || length_field > 1500) return -1;
  const uint32_t llc = off + 2;
  if (frame_len < llc + 3) return -1;
  if (frame[llc] != kLlcSap || frame[llc + 1] != kLlcSap || frame[llc + 2] != 0x03) return -1;
  const uint32_t available = frame_len - llc;
  const uint32_t len = length_field < available ? length_field : available;
  *bpdu = frame + llc + 3;
  return static_cast<int32_t>(len - 3);
}

uint32_t FE_Rstp_RcvBpdu(uint8_t b, uint16_t port, const uint8_t* bpdu, uint32_t len) {
  RstpLockGuard guard;
  RstpEngine* e = rstp_engine();
  if (e->running == 0 || b != 0) return kRstpErrNotRunning;
  if (port == 0 || port >= kRstpPortSlots || bpdu == nullptr) return kRstpErrDiscard;
  RstpBridge& br = rstp_bridge(b);
  RstpPort& P = br.ports[port];
  if (P.B_created == 0 || P.B_role == kRstpRoleDisabled) return 0;
  if (len < 4) return kRstpErrDiscard;

  const uint8_t version = bpdu[2];
  const uint8_t type = bpdu[3];
  if (be16(bpdu) != 0 || version == 1) return kRstpErrDiscard;

  const uint8_t flags = len > 4 ? bpdu[4] : 0;
  bool sender_new = false;
  if (type == kRstpBpduRst && (flags & kRstpFlagRoleMask) != 0) {
    if (len < kRstpRstLen || version < 2 || br.B_forceVersion < 2) return kRstpErrDiscard;
    P.B_rcvdBpduType = kRstpBpduRst;
    P.B_rcvdFlags = flags;
    P.B_rcvdRSTP = 1;
    P.B_rcvdMsg = 1;
    P.B_rcvdSTP = 0;
    P.B_stpPartner = 0;
    store_message(b, port, bpdu);
    if (version == 2) sender_new = note_sender(b, port, bpdu);
  } else if (type == kRstpBpduTcn) {
    if (version != 0) return kRstpErrDiscard;
    P.B_rcvdBpduType = kRstpBpduTcn;
    P.B_rcvdFlags = 0;
    P.B_rcvdMsg = 1;
    P.B_rcvdSTP = 1;
    P.B_stpPartner = 1;
    P.B_rcvdRSTP = 0;
    tcn_received(b, port);
  } else if (type == kRstpBpduConfig || type == kRstpBpduRst) {
    if (len < kRstpConfigLen) return kRstpErrDiscard;
    if (be16(bpdu + 27) > be16(bpdu + 29) || be16(bpdu + 31) == 0) return kRstpErrDiscard;
    if (std::memcmp(bpdu + 17, br.B_bridgeId, 8) == 0 && std::memcmp(bpdu + 25, P.B_portId, 2) == 0) {
      store_message(b, port, bpdu);  // our own BPDU, looped back
    } else {
      P.B_stpPartner = 1;
      P.B_rcvdMsg = 1;
      P.B_rcvdSTP = 1;
      P.B_rcvdRSTP = 0;
      P.B_rcvdBpduType = kRstpBpduConfig;
      P.B_rcvdFlags = flags;
      store_message(b, port, bpdu);
      sender_new = note_sender(b, port, bpdu);
    }
  } else {
    return kRstpErrDiscard;
  }
  process_bpdu(b, port, bpdu, sender_new);
  return 0;
}

// ---- sending ------------------------------------------------------------------

uint32_t FL_RstpBuildTcn(uint8_t* out) {
  out[0] = 0;
  out[1] = 0;
  out[2] = 0;
  out[3] = kRstpBpduTcn;
  return kRstpTcnLen;
}

uint32_t FL_RstpBuildConfig(uint8_t b, uint16_t port, uint8_t* out) {
  const RstpBridge& br = rstp_bridge(b);
  const RstpPort& P = br.ports[port];
  std::memset(out, 0, kRstpConfigLen);
  out[3] = kRstpBpduConfig;
  uint8_t flags = 0;
  if ((P.B_tcWhile != 0 || P.B_tcProp != 0) && P.B_tcFlagEnable != 0) flags |= kRstpFlagTc;
  if (P.B_tcAck != 0 && P.B_role != kRstpRoleRoot) flags |= kRstpFlagTcAck;
  out[4] = flags;
  fill_common(b, port, out);
  // The designated times: the root port's received age plus the increment
  // (802.1D-2004 17.21.19), as in RST BPDUs.
  put16(out + 27, P.B_portTimes.B_messageAge);
  return kRstpConfigLen;
}

uint32_t FL_RstpBuildRstp(uint8_t b, uint16_t port, uint8_t* out) {
  const RstpPort& P = rstp_port(b, port);
  std::memset(out, 0, kRstpRstLen);
  out[2] = 2;
  out[3] = kRstpBpduRst;
  uint8_t flags = 0;
  switch (P.B_role) {
    case kRstpRoleDesignated:
      flags |= 0x0C;
      break;
    case kRstpRoleRoot:
      flags |= 0x08;
      break;
    case kRstpRoleAlternate:
    case kRstpRoleBackup:
      flags |= 0x04;
      break;
    default:
      break;
  }
  if (P.B_tcWhile != 0) flags |= kRstpFlagTc;
  if (P.B_proposing != 0) flags |= kRstpFlagProposal;
  if (P.B_learning != 0) flags |= kRstpFlagLearning;
  if (P.B_forwarding != 0) flags |= kRstpFlagForwarding;
  if (P.B_synced != 0) flags |= kRstpFlagAgreement;
  out[4] = flags;
  fill_common(b, port, out);
  put16(out + 27, P.B_portTimes.B_messageAge);
  out[35] = 0;
  return kRstpRstLen;
}

uint32_t FL_RstpTxConfigBuilder(uint8_t b, uint16_t port, uint8_t* out) { return FL_RstpBuildConfig(b, port, out); }
uint32_t FL_RstpTxTcnBuilder(uint8_t, uint16_t, uint8_t* out) { return FL_RstpBuildTcn(out); }
uint32_t FL_RstpTxRstpBuilder(uint8_t b, uint16_t port, uint8_t* out) { return FL_RstpBuildRstp(b, port, out); }

void FL_RstpTxOnPort(uint8_t b, uint16_t port, RstpSender sender) {
  const RstpPlatformOps& o = ops();
  if (o.send_bpdu == nullptr) return;
  int32_t tx = port;
  if (o.tx_port != nullptr) tx = o.tx_port(o.ctx, port);
  if (tx <= 0) return;
  uint8_t bpdu[kRstpRstLen];
  const uint32_t len = sender(b, port, bpdu);
  o.send_bpdu(o.ctx, static_cast<uint16_t>(tx), bpdu, len);
}
