// MSTP on the switch: the configuration and status interface the command
// line, the configuration items and the diagnostic command call, and
// switching MSTP on and off. Results: 0, the engine's codes below, or -1.
#pragma once

#include <cstdint>

#include "stp/mstp_types.h"

enum : int32_t {
  kMstpErrMaxAge = 123,
  kMstpErrHello = 124,
  kMstpErrVlanText = 357,
  kMstpErrPort = 452,
  kMstpErrInstance = 453,
  kMstpErrBridgePriority = 454,
  kMstpErrName = 455,
  kMstpErrHoldCount = 457,
  kMstpErrMaxAgeHello = 458,
  kMstpErrFwdDelay = 460,
  kMstpErrHops = 462,
  kMstpErrForceVersion = 464,
  kMstpErrPathCost = 465,
  kMstpErrPortPriority = 466,
  kMstpErrVlan = 467,
  kMstpErrStg = 468,
  kMstpErrMode = 477,
  kMstpErrNotRunning = 479,
  kMstpErrSameInstance = 480,
};

// "Leave unchanged" in every Config operation.
inline constexpr uint32_t kMstpUnchanged = 0xFFFFFFFEu;

struct MstpBridgeInfo {
  uint8_t forceVersion;
  uint8_t maxHops;
  uint8_t holdCount;
  uint16_t helloTime;
  uint16_t maxAge;
  uint8_t migrateTime;
  uint16_t forwardDelay;
  char name[36];
  uint32_t revision;
  uint8_t formatSelector;
  MstpBridgeId bridgeId;
  MstpBridgeId rootId;
  MstpBridgeId regionalRootId;
  uint32_t internalRootPathCost;
  uint32_t externalRootPathCost;
  uint16_t rootPortId;
};

struct MstpPortInfo {
  int16_t port;
  uint32_t status;  // 1 up, 0 down
  uint32_t operEdge;
  uint32_t p2p;  // 0 no, 1 yes, 2 automatic
  uint32_t operP2P;
  uint32_t mcheck;
  uint16_t helloTime;
  uint32_t adminEdge;
  uint16_t slot;
  uint8_t priority;  // CIST 0..240, MSTI 0..15
  uint32_t internalCost;
  uint32_t externalCost;
  uint16_t portId;
  uint32_t state;  // 0 down, 1 discarding, 2 learning, 3 forwarding
  uint32_t role;
  MstpBridgeId rootId;
  uint32_t rootPathCost;
  MstpBridgeId designatedBridgeId;
  uint16_t designatedPortId;
};

struct MstpConfigIdInfo {
  char name[36];
  uint32_t revision;
  uint8_t formatSelector;
  uint8_t digest[16];
  uint8_t trees;
  uint8_t vlanMap[kMstpSlots][kMstpVlanMapBytes];
};

int FE_MstpBootInit();
int FE_Mstp_Enable();
int FE_Mstp_Disable();
int FE_Mstp_IsEnabled();
int FE_Mstp_ResetToDefaults();

int32_t FE_Mstp_ConfigBridgePriority(uint32_t priority, int32_t slot);
int32_t FE_Mstp_ConfigBridgeConfigId(const char* name, uint32_t revision);
int32_t FE_Mstp_ConfigBridgeParam(uint32_t maxAge, uint32_t hello, uint32_t fwdDelay, uint32_t force,
                                  uint32_t maxHops, uint32_t holdCount);
int32_t FE_Mstp_ConfigPortParam(int16_t port, uint32_t hello, uint32_t adminEdge, uint32_t status, uint32_t p2p,
                                uint32_t mcheck);
int32_t FE_Mstp_ConfigPortInstParam(int16_t port, uint32_t priority, uint32_t internalCost, uint32_t externalCost,
                                    int32_t slot);
int32_t FE_Mstp_MapVlansToInst(const char* list, uint32_t slot, uint32_t msti);
int32_t FE_Mstp_MapVlanBitmapToInst(const uint8_t bitmap[512], int32_t slot, uint32_t msti);
int32_t FE_Mstp_UnmapVlansFromInst(int32_t slot, const char* list);
int32_t mstp_instance_destroy(uint32_t slot);
int32_t FE_Mstp_SyncVlanStg(void* unused);

int32_t FE_Mstp_GetBridgeParam(int16_t slot, MstpBridgeInfo* out);
int32_t FE_Mstp_GetPortInstInfo(int16_t port, int32_t slot, MstpPortInfo* out);
int32_t FE_Mstp_GetConfigIdInfo(MstpConfigIdInfo* out);
int32_t FE_Mstp_GetInstId(int32_t slot, uint32_t* out);
// The number of MSTIs in use; 0 when MSTP is not running.
uint32_t FE_Mstp_InstanceCount();
// The slot holding an MSTI id, -1 when none.
int32_t FE_Mstp_SlotOfMsti(uint32_t msti);

struct ConfigAccessors;
// The configuration items "mstp" and "mstp_extend".
int32_t FE_Mstp_Serializer(uint32_t op, const ConfigAccessors* io);
int32_t FE_Mstp_ExtendSerializer(uint32_t op, const ConfigAccessors* io);
uint32_t mstp_item_size(uint32_t ports);
