// The UPnP advertisement service: while on, the switch announces itself on
// the management network ("eth1") as a UPnP root device by SSDP, pointing at
// the device description the web server serves, and answers searches for it.
#pragma once

#include <cstdint>

struct ConfigAccessors;
struct NetIfConfig;

struct UpnpConfig {
  uint32_t state = 0;          // 0 off, 1 on (started or being started)
  uint32_t adv_exp_time = 1800;  // advertisement expiry in seconds, >= 1800
  uint32_t ttl = 4;            // TTL of the SSDP multicasts, 1..255
  uint32_t num_pkts = 2;       // copies of each SSDP message, 1..3
};

inline constexpr uint32_t kUpnpItemSize = 18;
inline constexpr const char* kUpnpDescription = "l2devicedesc.xml";

int FE_UPNP_Init();
void FL_UPNP_SetDefaultConfig(UpnpConfig* cfg);
// 0, -17 start failed, -11 stop failed.
int FE_UPNP_SetState(uint32_t on);
void FE_UPNP_GetState(uint32_t* out);
uint32_t FE_UPNP_InProgress();
// 1 started, 0 failed. With wait, returns once the device is registered.
uint32_t FE_UPNP_Start(uint32_t wait);
// 1 done or not running, 0 lock failure.
uint32_t FE_UPNP_Stop(uint32_t unused);
// 0, -4 bad value or null out, -11 lock failure.
int FE_UPNP_GetAdvtExpTime(uint32_t* out);
int FE_UPNP_SetAdvtExpTime(uint32_t seconds);
int FE_UPNP_GetTTL(uint32_t* out);
int FE_UPNP_SetTTL(uint32_t ttl);
int FE_UPNP_GetNumPkts(uint32_t* out);
int FE_UPNP_SetNumPkts(uint32_t copies);
// Callback of the "upnp" configuration item.
int32_t FE_UPNP_Serializer(uint32_t op, const ConfigAccessors* io);
void FE_UPNP_HandleIpUpdate(const NetIfConfig* record, uint32_t down);
void FE_UPNP_SendSsdpBye();
// Called before the address of an interface changes: for "eth1" holding an
// address, the device says bye-bye first.
void FE_UPNP_PrepareIpChange(const char* ifname);

// Current values for the SSDP sender, read without the lock.
uint32_t FL_UPNP_GetSendAvt();
uint32_t FL_UPNP_GetAdvtExpTime();
uint32_t FL_UPNP_GetTTL();
uint32_t FL_UPNP_GetNumPkts();

void upnp_netif_observer(const char* ifname, uint32_t arg);
