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
