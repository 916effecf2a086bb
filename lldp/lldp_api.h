// The LLDP engine's interface to the rest of the system: start-up, the
// configuration item "LLDP", and the local-data, statistics, configuration
// and remote-data functions that the SNMP back end answers the LLDP MIBs
// with. Ports are port indexes (user port - 1). Results: 0, or -2 (memory),
// -4 (invalid argument), -7 (no such data), -8 (exists), -17 (LLDP not
// running), -18 (no switch port).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/config/config_item.h"
#include "lldp/lldp_types.h"

// ---- lifecycle ----------------------------------------------------------------------

// Start-up: 1 done, 0 out of memory.
int FE_LLDP_Init();
int FE_LLDP_UnInit();
// 1 started, 0 failed.
int FE_LLDP_Start();
int FE_LLDP_Stop();
int FE_LLDP_SetLocalInfoChanged();

inline constexpr uint32_t kLldpItemSize = 188;
inline constexpr uint32_t kLldpItemVersion = 1;
int32_t FE_LLDP_Serializer(uint32_t op, const ConfigAccessors* io);
// What of the settings is away from the factory's, a short description each
// (the text configuration has no LLDP lines).
void FE_LLDP_UnwrittenSettings(std::vector<std::string>& out);

// ---- local data and statistics -----------------------------------------------------------

int FE_LLDP_GetRemoteTableStats(LldpRemoteTableStats* out);
int FE_LLDP_GetPortStats(uint16_t port, LldpPortTxStats* tx, LldpPortRxStats* rx);
int FE_LLDP_GetLocalSystemData(LldpLocalSystemData* out);
int FE_LLDP_GetLocalSystemPortData(uint16_t port, LldpLocalPortData* out);
int FE_LLDP_GetLocalManagementAddressCount(uint16_t port, uint16_t* count);
int FE_LLDP_GetLocalManagementAddressType(uint16_t port, uint16_t n, uint8_t* subtype, uint8_t* address);
int FE_LLDP_GetLocalManagementAddress(uint16_t port, uint8_t subtype, const uint8_t* address, LldpLocalManAddr* out);
int FE_LLDP_GetLocal8021PVID(uint16_t port, uint16_t* out);
int FE_LLDP_GetLocal8021PPVIDCount(uint16_t port, uint16_t* out);
int FE_LLDP_GetLocal8021PPVID(uint16_t port, uint16_t n, uint16_t* out);
int FE_LLDP_GetLocal8021PPVIDData(uint16_t port, uint16_t ppvid, uint32_t* supported, uint32_t* enabled);
int FE_LLDP_GetLocal8021VlansCount(uint16_t port, uint16_t* out);
int FE_LLDP_GetLocal8021Vlans(uint16_t port, uint16_t n, uint16_t* vid);
// name holds 32 octets.
int FE_LLDP_GetLocal8021VlanData(uint16_t port, uint16_t vid, char* name);
int FE_LLDP_GetLocal8021NumOfProtocols(uint16_t port, uint16_t* out);
// out holds 256 octets: the length, then the identity.
int FE_LLDP_GetLocal8021ProtocolID(uint16_t port, uint16_t n, uint8_t* out);
int FE_LLDP_GetLocal8023Data(uint16_t port, Lldp8023Data* out);
int FE_LLDP_GetLocalMEDCap(uint16_t* out);
int FE_LLDP_GetLocalMedNetPolicyCount(uint16_t port, uint16_t* out);
int FE_LLDP_GetLocalMEDNetPolicyApplicationType(uint16_t port, uint16_t n, uint8_t* out);
int FE_LLDP_GetLocalMEDPolicy(uint16_t port, uint8_t app_type, LldpMedNetworkPolicy* out);
int FE_LLDP_GetLocalMEDLocationSubType(uint16_t port, uint32_t* out);
// out holds 16 octets.
int FE_LLDP_GetLocalMEDLocation(uint16_t port, uint32_t format, uint8_t* out);
int FE_LLDP_GetLocalMEDInventory(LldpMedInventory* out);
int FE_LLDP_GetLocalMEDPoEDeviceType(uint32_t* out);
int FE_LLDP_GetLocalMEDPoEPSE(uint16_t port, uint16_t* power, uint32_t* priority);
int FE_LLDP_GetLocalMEDPoEPSEPowerSource(uint32_t* out);
int FE_LLDP_GetLocalMEDPoEPD(uint16_t* power, uint32_t* source, uint32_t* priority);

// ---- configuration ------------------------------------------------------------------------

int FE_LLDP_SetTTL(uint16_t interval, uint8_t hold);
// The relations of the three linked timers, each within its own range:
// interval x hold at most 65535, txDelay at most a quarter of the interval.
bool lldp_timers_related(uint32_t interval, uint32_t hold, uint32_t tx_delay);
// msgTxInterval, its hold multiplier and txDelay together, their relations
// checked on the values given (-4 when they do not hold), nothing changed on
// a refusal.
int FE_LLDP_SetTimers(uint16_t interval, uint8_t hold, uint16_t tx_delay);
int FE_LLDP_GetTTL(uint16_t* interval, uint8_t* hold);
int FE_LLDP_SetReInitDelay(uint8_t seconds);
int FE_LLDP_GetReInitDelay(uint8_t* out);
int FE_LLDP_SetTxDelay(uint16_t seconds);
int FE_LLDP_GetTxDelay(uint16_t* out);
int FE_LLDP_SetNotificationInterval(uint16_t seconds);
int FE_LLDP_GetNotificationInterval(uint16_t* out);
int FE_LLDP_SetPortMedFastStartConfig(uint8_t count);
int FE_LLDP_GetPortMedFastStartConfig(uint8_t* out);
int FE_LLDP_SetPortAdminState(uint16_t port, uint32_t status);
int FE_LLDP_GetPortAdminState(uint16_t port, uint32_t* out);
int FE_LLDP_SetPortNotifyEnable(uint16_t port, uint32_t value);
int FE_LLDP_GetPortNotifyEnable(uint16_t port, uint32_t* out);
int FE_LLDP_SetPortMedNotifyEnable(uint16_t port, uint32_t value);
int FE_LLDP_GetPortMedNotifyEnable(uint16_t port, uint32_t* out);
int FE_LLDP_SetPortEnableTxTLVs(uint16_t port, uint8_t mask);
int FE_LLDP_GetPortEnableTxTLVs(uint16_t port, uint8_t* out);
int FE_LLDP_SetPortEnable8021TxTLVs(uint16_t port, uint8_t mask);
int FE_LLDP_GetPortEnable8021TxTLVs(uint16_t port, uint8_t* out);
int FE_LLDP_SetPortEnable8023TxTLVs(uint16_t port, uint8_t mask);
int FE_LLDP_GetPortEnable8023TxTLVs(uint16_t port, uint8_t* out);
int FE_LLDP_SetPortEnableMedTxTLVs(uint16_t port, uint8_t mask);
int FE_LLDP_GetPortEnableMedTxTLVs(uint16_t port, uint8_t* out);
int FE_LLDP_SetPortEnableTxManAddr(uint16_t port, uint32_t value);
int FE_LLDP_GetPortEnableTxManAddr(uint16_t port, uint32_t* out);
int FE_LLDP_GetPortMedDeviceClass(uint32_t* out);

// ---- remote data ------------------------------------------------------------------------
// time_mark 0: any entry; otherwise entries stored before it count as absent.
// Only remote index 0 exists (one neighbour per port).

int FE_LLDP_GetMSAPSystemData(uint32_t time_mark, uint16_t port, int32_t index, LldpRemoteSystemData* out);
int FE_LLDP_GetMSAPManagementAddressCount(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count);
// address holds 31 octets.
int FE_LLDP_GetMSAPManagementAddress(uint32_t time_mark, uint16_t port, int32_t index, uint32_t n, uint8_t* subtype,
                                     uint8_t* address, LldpRemoteManAddr* record);
int FE_LLDP_GetMSAPUnknownTLVCount(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count);
// *length: in, the size of info; out, the TLV's length.
int FE_LLDP_GetMSAPUnknownTLV(uint32_t time_mark, uint16_t port, int32_t index, uint32_t n, uint8_t* type,
                              uint8_t* info, uint16_t* length);
int FE_LLDP_GetMSAP8021PVID(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* pvid);
int FE_LLDP_GetMSAP8021PPVID(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count);
int FE_LLDP_GetMSAP8021PPVIDData(uint32_t time_mark, uint16_t port, int32_t index, uint16_t n, uint16_t* ppvid,
                                 uint32_t* supported, uint32_t* enabled);
int FE_LLDP_GetMSAP8021Vlans(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count);
// name holds 33 octets.
int FE_LLDP_GetMSAP8021VlanData(uint32_t time_mark, uint16_t port, int32_t index, uint16_t n, uint16_t* vid,
                                char* name);
int FE_LLDP_GetMSAP8021NumOfProtocols(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count);
int FE_LLDP_GetMSAP8021Protocols(uint32_t time_mark, uint16_t port, int32_t index, uint16_t n,
                                 LldpProtocolEntry* out);
int FE_LLDP_GetMSAP8023Data(uint32_t time_mark, uint16_t port, int32_t index, Lldp8023Data* out);
int FE_LLDP_GetMSAPMEDData(uint32_t time_mark, uint16_t port, int32_t index, uint32_t* device_class,
                           uint16_t* supported, uint16_t* current);
int FE_LLDP_GetRemoteMEDPolicyCount(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count);
int FE_LLDP_GetRemoteMEDPolicy(uint32_t time_mark, uint16_t port, int32_t index, uint16_t n, uint32_t* app_type,
                               LldpMedNetworkPolicy* out);
int FE_LLDP_GetMSAPMEDInventory(uint32_t time_mark, uint16_t port, int32_t index, LldpMedInventory* out);
// location holds 257 octets: the 255 location octets and two zeros.
int FE_LLDP_GetMSAPMEDLocation(uint32_t time_mark, uint16_t port, int32_t index, uint32_t* format,
                               uint8_t* location);
int FE_LLDP_GetMSAPMEDPoEDeviceType(uint32_t time_mark, uint16_t port, int32_t index, uint32_t* out);
int FE_LLDP_GetRemoteMEDPoEPSE(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* power, uint32_t* source,
                               uint32_t* priority);
int FE_LLDP_GetRemoteMEDPoEPD(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* power, uint32_t* source,
                              uint32_t* priority);
// ports holds 16 octets (bit p for port index p).
int FE_LLDP_GetMSAPPorts(uint32_t time_mark, uint8_t* ports);
int FE_LLDP_GetMSAPEntries(uint32_t time_mark, uint16_t port, uint8_t* ports);

int FE_LLDP_RegisterRemChangeCallback(LldpRemChangeCallback fn);
int FE_LLDP_UnRegisterRemChangeCallback(LldpRemChangeCallback fn);
int FE_LLDP_RegisterTopoChangeCallback(LldpTopoChangeCallback fn);
int FE_LLDP_UnRegisterTopoChangeCallback(LldpTopoChangeCallback fn);
