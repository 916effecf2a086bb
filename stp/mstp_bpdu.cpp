// MSTP BPDUs: classifying and decoding received ones, composing the TCN,
// configuration, RST and MST BPDUs a port sends, and handing them to the
// frame service.
#include <algorithm>
#include <cstring>

#include "core/proto/pdep_platform.h"
#include "core/proto/byte_order.h"
#include "stp/mstp_engine.h"

namespace {

constexpr uint8_t kBpduDst[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};

void get_id(MstpBridgeId* id, const uint8_t* p) {
  id->priority = FE_MstpGetShort(p);
  std::memcpy(id->mac, p + 2, 6);
}
void put_id(uint8_t* p, const MstpBridgeId& id) {
  FE_MstpSetShort(id.priority, p);
  std::memcpy(p + 2, id.mac, 6);
}
// Times go out as whole seconds in the high byte; the fraction byte is 0.
void put_time(uint8_t* p, uint16_t seconds) { FE_MstpSetShort(static_cast<uint16_t>((seconds & 0xFF) << 8), p); }
uint16_t get_time(const uint8_t* p) { return static_cast<uint16_t>(FE_MstpGetShort(p) >> 8); }

bool valid_port(const MstpEvent* event) {
  const MstpEngine* e = mstp_engine();
  return event != nullptr && event->port < e->VG_MstpPortCount && event->port < kMstpMaxPorts;
}

// The BPDU names this bridge and the receiving port as its sender.
bool looped_back(const uint8_t* bridge_id, const uint8_t* port_id, uint16_t port) {
  uint8_t own[8];
  put_id(own, mstp_engine()->trees[0].BridgeIdentifier);
  return std::memcmp(bridge_id, own, 8) == 0 && FE_MstpGetShort(port_id) == mstp_port_tree(port, 0).portId;
}

uint8_t role_bits(uint32_t role) {
  switch (role) {
    case kMstpRoleDesignated: return 3 << 2;
    case kMstpRoleRoot: return 2 << 2;
    case kMstpRoleAlternate:
    case kMstpRoleBackup: return 1 << 2;
    default: return 0;  // Disabled, and Master in MSTI messages
  }
}

uint32_t send(MstpEvent* event, const uint8_t* bpdu, uint32_t len, bool mst) {
  const MstpPlatformOps& ops = mstp_engine()->ops;
  if (ops.send != nullptr) return ops.send(ops.ctx, event->txPort, bpdu, len, mst ? event->txPort + 1u : 0u);
  const uint32_t uport = static_cast<uint32_t>(event->txPort) + 1;
  PF_FrameInfo info{};
  bcm_pkt_t* pkt = FE_PdepAllocFrame(&info, static_cast<int32_t>(uport), len, PF_FRAME_LLC);
  if (pkt == nullptr) return kMstpErrNoFrame;
  pkt->prio_int = 7;
  std::memcpy(info.dst_mac, kBpduDst, 6);
  FE_PdepGetPortMac(0, mst ? uport : 0, info.src_mac);
  std::memcpy(info.payload, bpdu, len);
  info.payload_len = static_cast<uint16_t>(len);
  FE_PdepSendLlcFrame(&info, 0x42, pkt);  // frees the packet, sent or not
  return 0;
}

}  // namespace

int32_t FL_MstpFrameToBpdu(const uint8_t* frame, uint32_t frame_len, const uint8_t** bpdu) {
  if (frame == nullptr || bpdu == nullptr || frame_len < 14) return -1;
  if (std::memcmp(frame, kBpduDst, 6) != 0) return -1;
  uint32_t off = 12;
  if (frame[12] == 0x81 && frame[13] == 0x00) off = 16;
  if (frame_len < off + 2 + 3 + kMstpTcnLen) return -1;
  const uint32_t length_field = (static_cast<uint32_t>(frame[off]) << 8) | frame[off + 1];
  if (length_field < 3 + kMstpTcnLen || length_field > 1500) return -1;
  // Only the spanning tree's LLC header (802.1D-2004 7.12.3) makes a BPDU.
  if (frame[off + 2] != 0x42 || frame[off + 3] != 0x42 || frame[off + 4] != 0x03) return -1;
  const uint8_t* p = frame + off + 5;
  // The BPDU never reaches past the frame, whatever its length field says.
  const uint32_t len = std::min(length_field - 3, frame_len - (off + 5));
  if (p[0] != 0 || p[1] != 0 || p[2] == 1) return -1;
  *bpdu = p;
  return static_cast<int32_t>(len);
}

uint16_t FE_MstpGetShort(const uint8_t* p) { return be16(p); }

void FE_MstpSetShort(uint16_t value, uint8_t* p) { put16(p, value); }

uint32_t FE_MstpValidateBPDU(const uint8_t* bpdu, uint16_t length, MstpEvent* event) {
  if (bpdu == nullptr || !valid_port(event)) return kMstpBpduInvalid;
  MstpPort& P = mstp_port(event->port);
  P.rcvdMst = 0;
  if (length < kMstpTcnLen) return kMstpBpduInvalid;
  const uint8_t version = bpdu[2];
  const uint8_t type = bpdu[3];
  const uint8_t role = length > 4 ? static_cast<uint8_t>((bpdu[4] & kMstpFlagRoleMask) >> 2) : 0;
  if (version >= 3 && role == 3 && length > 101) {
    if (looped_back(bpdu + 93, bpdu + 25, event->port)) return kMstpBpduInvalid;
  }
  if ((version == 2 || type == 0) && role == 3 && length >= 27) {
    if (looped_back(bpdu + 17, bpdu + 25, event->port)) return kMstpBpduInvalid;
  }
  if (FE_MstpGetShort(bpdu) != 0) return kMstpBpduInvalid;
  switch (type) {
    case 0x00: return length >= kMstpConfigLen ? kMstpBpduConfig : kMstpBpduInvalid;
    case 0x80: return kMstpBpduTcn;
    case 0x02: break;
    default: return kMstpBpduInvalid;
  }
  if (role == 0) return length >= kMstpConfigLen ? kMstpBpduConfig : kMstpBpduInvalid;
  if (version == 2) return length >= kMstpRstLen ? kMstpBpduRst : kMstpBpduInvalid;
  // Version 3 and every later one are read as MST or RST BPDUs by their
  // lengths (802.1Q 14.4): a later bridge stays understood.
  if (version < 3) return kMstpBpduInvalid;
  // An RST BPDU carries the Version 1 Length at byte 35: a 35-byte one is
  // too short to be handled as RST.
  if (length < kMstpRstLen) return kMstpBpduInvalid;
  if (length < kMstpMstBaseLen) return kMstpBpduRst;
  const uint16_t v3 = FE_MstpGetShort(bpdu + 36);
  if (bpdu[35] != 0 || v3 < 64 || (v3 - 64) % kMstpMstiMsgLen != 0) return kMstpBpduRst;
  const uint32_t n = (v3 - 64u) / kMstpMstiMsgLen;
  // More messages than a bridge holds, or than the BPDU carries: not a
  // usable MST BPDU, handled as RST.
  if (n > kMstpMaxMsti || length < kMstpMstBaseLen + kMstpMstiMsgLen * n) return kMstpBpduRst;
  if (bpdu[101] == 0) {
    // The information has run out of hops: it ages now. The one-second
    // timer ages only a counter it takes from 1 to 0, so the information
    // machine runs here, or a counter already 0 would hold it for good.
    const uint16_t slot = event->B_InstNum < kMstpSlots ? event->B_InstNum : 0;
    mstp_port_tree(event->port, slot).rcvdInfoWhile = 0;
    FE_MSTP_PortInformationSM(event);
    return kMstpBpduInvalid;
  }
  P.rcvdMst = 1;
  return kMstpBpduMst;
}

void FL_MstpDecodeMstiConfigMsg(MstpMstiMsg* out, const uint8_t* msg) {
  out->flags = msg[0];
  get_id(&out->regionalRootId, msg + 1);
  out->internalRootPathCost = be32(msg + 9);
  out->bridgePriority = static_cast<uint8_t>(msg[13] & 0xF0);
  out->portPriority = static_cast<uint8_t>(msg[14] & 0xF0);
  out->remainingHops = msg[15];
}

uint32_t FE_MstpGetCopyRcvdBpdu(MstpRcvdBpdu* out, const uint8_t* bpdu, uint32_t kind) {
  if (out == nullptr || bpdu == nullptr) return kMstpErrNull;
  *out = MstpRcvdBpdu{};
  out->protocolId = FE_MstpGetShort(bpdu);
  out->version = bpdu[2];
  out->type = bpdu[3];
  if (kind == kMstpBpduTcn) return 0;
  out->flags = bpdu[4];
  get_id(&out->rootId, bpdu + 5);
  out->externalRootPathCost = be32(bpdu + 13);
  get_id(&out->bridgeId, bpdu + 17);
  out->portId = FE_MstpGetShort(bpdu + 25);
  out->messageAge = get_time(bpdu + 27);
  out->maxAge = get_time(bpdu + 29);
  out->helloTime = get_time(bpdu + 31);
  out->forwardDelay = get_time(bpdu + 33);
  if (kind == kMstpBpduConfig) return 0;
  out->version1Length = bpdu[35];
  if (kind != kMstpBpduMst) return 0;
  out->version3Length = FE_MstpGetShort(bpdu + 36);
  out->formatSelector = bpdu[38];
  std::memcpy(out->name, bpdu + 39, kMstpNameLen);
  out->revision = FE_MstpGetShort(bpdu + 71);
  std::memcpy(out->digest, bpdu + 73, 16);
  out->internalRootPathCost = be32(bpdu + 89);
  get_id(&out->cistBridgeId, bpdu + 93);
  out->remainingHops = bpdu[101];
  const uint32_t n = out->version3Length >= 64 ? std::min<uint32_t>((out->version3Length - 64u) / 16, kMstpMaxMsti) : 0;
  out->mstiCount = static_cast<uint8_t>(n);
  for (uint32_t i = 0; i < n; ++i) FL_MstpDecodeMstiConfigMsg(&out->msti[i], bpdu + kMstpMstBaseLen + 16 * i);
  return 0;
}

void FL_MstpBuildBpduHeader(uint8_t type, uint8_t version, uint8_t* bpdu) {
  FE_MstpSetShort(0, bpdu);
  bpdu[2] = version;
  bpdu[3] = type;
}

void FL_MstpBuildBpduBody(uint8_t kind, MstpEvent* event, uint8_t* bpdu) {
  const MstpEngine* e = mstp_engine();
  const MstpPort& P = e->PortMstp[event->port];
  const MstpPortTree& T = e->PortXstParam[event->port][0];
  uint8_t flags = 0;
  if (T.tcWhile != 0) flags |= kMstpFlagTc;
  if (kind == 0) {
    if (P.tcAck != 0) flags |= kMstpFlagTcAck;
  } else {
    if (T.proposing != 0) flags |= kMstpFlagProposal;
    flags |= role_bits(T.role);
    if (T.learning != 0) flags |= kMstpFlagLearning;
    if (T.forwarding != 0) flags |= kMstpFlagForwarding;
    if (T.agree != 0) flags |= kMstpFlagAgreement;
  }
  bpdu[4] = flags;
  // What this port would say as designated port (802.1D-2004 17.21.19,
  // 17.21.20): on a designated port that is its port priority; a root or
  // alternate port must not echo the vector it received, which its partner
  // would read as better than its own and ignore (an agreement lost).
  put_id(bpdu + 5, T.designatedPriority.rootId);
  put32(bpdu + 13, T.designatedPriority.externalRootPathCost);
  put_id(bpdu + 17, kind == 0 ? e->trees[0].BridgeIdentifier : T.designatedPriority.regionalRootId);
  FE_MstpSetShort(T.portId, bpdu + 25);
  put_time(bpdu + 27, T.designatedTimes.messageAge);
  put_time(bpdu + 29, T.designatedTimes.maxAge);
  put_time(bpdu + 31, T.designatedTimes.helloTime);
  put_time(bpdu + 33, T.designatedTimes.forwardDelay);
}

void FL_MstpBuildMstiConfigMsg(MstpPortTree* tree, uint16_t index, uint8_t* msg) {
  const MstpEngine* e = mstp_engine();
  const MstpTree& bridge = e->trees[index + 1u];
  uint8_t flags = 0;
  if (tree->tcWhile != 0) flags |= kMstpFlagTc;
  if (tree->proposing != 0) flags |= kMstpFlagProposal;
  flags |= role_bits(tree->role);
  if (tree->learning != 0) flags |= kMstpFlagLearning;
  if (tree->forwarding != 0) flags |= kMstpFlagForwarding;
  if (tree->agree != 0) flags |= kMstpFlagAgreement;
  if (tree->master != 0) flags |= kMstpFlagMaster;
  msg[0] = flags;
  put_id(msg + 1, tree->designatedPriority.regionalRootId);
  put32(msg + 9, tree->designatedPriority.internalRootPathCost);
  msg[13] = static_cast<uint8_t>((bridge.BridgeIdentifier.priority >> 8) & 0xF0);
  msg[14] = static_cast<uint8_t>((tree->portId >> 8) & 0xF0);
  msg[15] = tree->designatedTimes.remainingHops;
}

uint32_t FL_MstpMstiSendOrder(uint8_t slots[kMstpMaxMsti]) {
  const MstpEngine* e = mstp_engine();
  const uint32_t n = std::min<uint32_t>(e->VG_MstiCount, kMstpMaxMsti);
  for (uint32_t i = 0; i < n; ++i) slots[i] = static_cast<uint8_t>(i + 1);
  std::stable_sort(slots, slots + n, [e](uint8_t a, uint8_t b) {
    return e->VG_MstpInstanceTable[a].mstiId < e->VG_MstpInstanceTable[b].mstiId;
  });
  return n;
}

uint32_t FL_MstpBuildMstBpduBody(uint8_t* bpdu, MstpEvent* event) {
  if (bpdu == nullptr || !valid_port(event)) return kMstpErrNull;
  MstpEngine* e = mstp_engine();
  uint8_t slots[kMstpMaxMsti];
  const uint32_t n = FL_MstpMstiSendOrder(slots);
  const MstpPortTree& T = e->PortXstParam[event->port][0];
  FE_MstpSetShort(static_cast<uint16_t>(64 + kMstpMstiMsgLen * n), bpdu + 36);
  bpdu[38] = e->configId.formatSelector;
  std::memset(bpdu + 39, 0, kMstpNameLen);
  std::memcpy(bpdu + 39, e->configId.name, strnlen(e->configId.name, kMstpNameLen));
  FE_MstpSetShort(e->configId.revision, bpdu + 71);
  std::memcpy(bpdu + 73, e->configId.digest, 16);
  put32(bpdu + 89, T.designatedPriority.internalRootPathCost);
  put_id(bpdu + 93, e->trees[0].BridgeIdentifier);
  bpdu[101] = T.designatedTimes.remainingHops;
  for (uint32_t i = 0; i < n; ++i) {
    FL_MstpBuildMstiConfigMsg(&e->PortXstParam[event->port][slots[i]], static_cast<uint16_t>(slots[i] - 1),
                              bpdu + kMstpMstBaseLen + kMstpMstiMsgLen * i);
  }
  return 0;
}

uint32_t FL_MstpComposeTcn(MstpEvent*, uint8_t* out) {
  std::memset(out, 0, kMstpTcnLen);
  FL_MstpBuildBpduHeader(0x80, 0, out);
  return kMstpTcnLen;
}

uint32_t FL_MstpComposeConfig(MstpEvent* event, uint8_t* out) {
  if (!valid_port(event)) return 0;
  std::memset(out, 0, kMstpConfigLen);
  FL_MstpBuildBpduHeader(0x00, 0, out);
  FL_MstpBuildBpduBody(0, event, out);
  return kMstpConfigLen;
}

uint32_t FL_MstpComposeMstp(MstpEvent* event, uint8_t* out) {
  if (!valid_port(event)) return 0;
  const MstpEngine* e = mstp_engine();
  const uint32_t peer_version = (e->PortXstParam[event->port][0].master >> 8) & 0xFF;
  if (e->settings.ForceProtocolVersion == 2 || peer_version == 2) {
    std::memset(out, 0, kMstpRstLen);
    FL_MstpBuildBpduHeader(0x02, 2, out);
    FL_MstpBuildBpduBody(2, event, out);
    return kMstpRstLen;
  }
  if (e->settings.ForceProtocolVersion < 3) return 0;
  const uint32_t len = kMstpMstBaseLen + kMstpMstiMsgLen * std::min<uint32_t>(e->VG_MstiCount, kMstpMaxMsti);
  std::memset(out, 0, len);
  FL_MstpBuildBpduHeader(0x02, 3, out);
  FL_MstpBuildBpduBody(2, event, out);
  if (FL_MstpBuildMstBpduBody(out, event) != 0) return 0;
  return len;
}

uint32_t FE_MstpTxTcn(MstpEvent* event) {
  if (event == nullptr) return kMstpErrNull;
  uint8_t bpdu[kMstpTcnLen];
  return send(event, bpdu, FL_MstpComposeTcn(event, bpdu), false);
}

uint32_t FE_MstpTxConfig(MstpEvent* event) {
  if (!valid_port(event)) return kMstpErrNull;
  uint8_t bpdu[kMstpConfigLen];
  return send(event, bpdu, FL_MstpComposeConfig(event, bpdu), false);
}

uint32_t FE_MstpTxMstp(MstpEvent* event) {
  if (!valid_port(event)) return kMstpErrNull;
  uint8_t bpdu[kMstpBpduMax];
  const uint32_t len = FL_MstpComposeMstp(event, bpdu);
  if (len == 0) return 0;
  return send(event, bpdu, len, len > kMstpRstLen);
}
