// The RSTP engine's configuration and status interface, as the command line,
// the web pages, the SNMP back end and the "rstpconf" item use it. Ports are
// user ports 1..N; the bridge number is always 0. Results are the engine's
// codes (0 success, stp/rstp_types.h) unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/config_item.h"

inline constexpr uint32_t kRstpUnchanged32 = 0xfffffffeu;  // -2
inline constexpr int16_t kRstpUnchanged16 = -2;
inline constexpr int8_t kRstpUnchanged8 = -2;

struct RstpBridgeParamSet {
  uint32_t priority;
  uint32_t maxAge;       // s
  uint32_t helloTime;    // s
  uint32_t forwardDelay; // s
  int8_t forceVersion;   // 0 or 2
};

struct RstpPortCreateParam {
  uint16_t port;
  int16_t priority;
  uint32_t adminPathCost;  // 0 automatic
  int8_t adminP2P;         // 0 true, 1 false, 2 automatic
  int8_t adminEdge;
  uint8_t adminState;
  uint8_t macEnabled;
};

struct RstpPortParamSet {
  uint32_t adminPathCost;  // 0 automatic
  int16_t priority;
  int8_t adminEdge;
  int8_t rootGuard;
  int8_t macEnabled;
  int8_t adminP2P;  // 0 true, 1 false, 2 automatic
};

struct RstpBridgeInfo {
  uint32_t priority;
  uint32_t maxAge;
  uint32_t helloTime;
  uint32_t forwardDelay;
  uint8_t forceVersion;
  uint8_t bridgeId[8];
  uint8_t rootId[8];
  uint32_t timeSinceTc;
  uint32_t tcCount;
  uint8_t tcInProgress;
  uint32_t rootPathCost;
  uint16_t rootPortId;
  uint32_t rootMaxAge;
  uint32_t rootHelloTime;
  uint32_t rootForwardDelay;
  uint32_t holdTime;
};

struct RstpPortEntry {
  uint32_t adminPathCost;
  uint16_t priority;
  uint8_t adminEdge;
  uint8_t macEnabled;
  uint8_t adminP2P;  // interface coding
  uint32_t operPathCost;
  uint32_t uptime;
  uint8_t state;  // 0 disabled, 2 learning, 3 forwarding, 4 discarding
  uint8_t portId[2];
  uint8_t designatedRoot[8];
  uint32_t designatedCost;
  uint8_t designatedBridge[8];
  uint8_t designatedPort[2];
  uint8_t tcAck;
  uint8_t operEdge;
  uint8_t linkUp;
  uint8_t operP2P;
  uint8_t protocol;  // 2 sending RST BPDUs, else 0
  uint32_t role;
};

// Engine level.
uint32_t FE_Rstp_CreateBridge(uint8_t b, const RstpBridgeParamSet* param);
uint32_t FE_Rstp_SetBridgeParam(uint8_t b, const RstpBridgeParamSet* param);
uint32_t FE_Rstp_GetBridgeInfo(uint8_t b, RstpBridgeInfo* out);
uint32_t FE_Rstp_CreatePort(uint8_t b, uint16_t port, const RstpPortCreateParam* param);
uint32_t FE_Rstp_SetPortParam(uint8_t b, uint16_t port, const RstpPortParamSet* param);
uint32_t FE_Rstp_GetPortEntry(uint8_t b, uint16_t port, RstpPortEntry* out);
uint32_t FE_Rstp_DeletePort(uint8_t b, uint16_t port);
uint32_t FE_Rstp_PortMcheck(uint8_t b, uint16_t port);
uint32_t FE_Rstp_SetPortAdminState(uint8_t b, uint16_t port, uint32_t state);
// Records a link change of an engine port (under the engine lock, only while
// running).
void FE_Rstp_PortLinkChange(uint8_t b, uint16_t port, uint32_t up);
// A trunk's engine port moves to another member (its lowest member changed
// while the trunk stays up): `to` goes on with the role, port state, timers
// and received information of `from`, keeping its own identifier and
// settings, and `from` goes down. The hardware state of `to` (the trunk's
// members) is set again to the state it carries on. False, with nothing
// changed, when `from` is not up.
bool FE_Rstp_PortTakeOver(uint8_t b, uint16_t from, uint16_t to);
// One second of the port timers of every port (the engine's tick).
void FE_Rstp_TickAll();

// Bridge 0.
int FE_Rstp_GetBridgePriority(uint16_t* out);
int FE_Rstp_GetMaxAge(uint16_t* out);
int FE_Rstp_GetHelloTime(uint16_t* out);
int FE_Rstp_GetForwardDelay(uint16_t* out);
int FE_Rstp_GetForceVersion(uint16_t* out);
int FE_Rstp_GetRootMaxAge(uint16_t* out);
int FE_Rstp_GetRootForwardDelay(uint16_t* out);
int FE_Rstp_GetRootIdText(char* out, size_t size);
// The setters return the engine's check code of a refused value (0 when set).
uint32_t FE_Rstp_SetBridgePriority(uint32_t value);
uint32_t FE_Rstp_SetMaxAge(uint32_t value);
uint32_t FE_Rstp_SetHelloTime(uint32_t value);
uint32_t FE_Rstp_SetForwardDelay(uint32_t value);
uint32_t FE_Rstp_SetForceVersion(uint32_t value);
int FE_Rstp_GetMemberPorts(uint8_t* bitmap);
int FE_Rstp_SetMemberPorts(const uint8_t* bitmap, uint32_t add);
int FE_Rstp_SetPortMember(uint8_t port, uint32_t member);
int FE_Rstp_GetPortMember(uint8_t port, uint32_t* out);
uint32_t FE_Rstp_GetNumPorts();
// Field 0 and 5 copy a text (at least 13 bytes) into out; the other fields
// write one u32 (field 11: 1 when root guard is what blocks the port). out_size
// is the size of out in bytes.
uint32_t FE_Rstp_GetPortInfo(uint16_t port, void* out, uint32_t field, size_t out_size);
// The same, for callers that only want a number field (0 when the port is
// not created or RSTP does not run), and whether a port takes part in RSTP.
uint32_t rstp_port_info(uint16_t port, uint32_t field);
bool rstp_port_member(uint32_t port);
int32_t FE_Rstp_SetPortPriority(uint16_t port, uint32_t priority);
uint32_t FE_Rstp_SetPortPathCost(uint16_t port, uint32_t cost);
uint32_t FE_Rstp_SetPortAdminEdge(uint16_t port, uint32_t edge);
uint32_t FE_Rstp_SetPortRootGuard(uint16_t port, uint32_t on);
uint32_t FE_Rstp_SetPortAdminP2P(uint16_t port, uint32_t p2p);
int FE_Rstp_Mcheck(uint32_t port);
uint32_t FE_Rstp_GetAutoPathCost(uint16_t port);
uint32_t FE_Rstp_PathCostFromSpeed(uint32_t speed);

// Creates a port with the port defaults (priority 128, automatic cost and
// point-to-point, not edge, taking part, MAC enabled); 0 or -1.
int FL_RstpAddPort(uint8_t b, uint16_t port);

// The "rstpconf" configuration item: N x 7 + (N + 7) / 8 + 6 bytes.
int32_t FE_Rstp_Serializer(uint32_t op, const ConfigAccessors* io);
uint32_t rstp_item_size(uint32_t ports);

// Start-up and the switch-wide switch (stp/rstp_main.cpp).
int FE_RstpInit();
int FE_Rstp_Enable(uint32_t ports);
int FE_Rstp_Disable();
int FE_Rstp_IsEnabled();
uint32_t FE_Rstp_Start(uint32_t ports);
void FE_Rstp_Stop();
