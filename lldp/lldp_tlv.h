// The LLDPDU codec: TLV header, the walk over a received LLDPDU into a
// remote record, the decoders and encoders of the basic, IEEE 802.1, IEEE
// 802.3 and LLDP-MED TLVs, and the remote record's allocation, release and
// comparison.
#pragma once

#include <cstdint>

#include "lldp/lldp_types.h"

inline constexpr uint8_t kLldpOui8021[3] = {0x00, 0x80, 0xc2};
inline constexpr uint8_t kLldpOui8023[3] = {0x00, 0x12, 0x0f};
inline constexpr uint8_t kLldpOuiMed[3] = {0x00, 0x12, 0xbb};

// ---- decoding ---------------------------------------------------------------------

int FG_LLDP_GetTLV(const uint8_t* position, int32_t left, uint8_t* type, uint16_t* length, const uint8_t** info);
int FG_LLDP_GetChassisIDTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length);
int FG_LLDP_GetPortIDTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length);
int FG_LLDP_GetTtlTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length);
int FG_LLDP_GetPortDescTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom);
int FG_LLDP_GetSystemNameTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom);
int FG_LLDP_GetSystemDescTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom);
int FG_LLDP_GetSystemCapTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom);
int FG_LLDP_GetManAddrTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom);
int FG_LLDP_AddUnknownTLV(LldpRemoteData* record, uint8_t type, uint16_t length, const uint8_t* info);
// info points at the subtype octet; length counts from there.
int FG_LLDP_Get8021TLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom);
int FG_LLDP_Get8023TLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom);
int FG_LLDP_GetMEDTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom);

// The walk over a received LLDPDU into a fresh record: 1 valid, 0 discarded.
// dropped: TLVs lost for lack of memory; unrecognised: TLVs kept as
// unknown; error: 1 on every discard.
int FL_LLDP_ValidateTLV(uint16_t port, const uint8_t* lldpdu, int32_t length, LldpRemoteData* record,
                        uint32_t* dropped, uint32_t* unrecognised, uint32_t* error);

// ---- remote record lifecycle --------------------------------------------------------

LldpRemoteData* FG_LLDP_AllocateRemoteSystemData();
void FG_LLDP_FreeRemoteSystemData(LldpRemoteData* record);
// 1 when both hold the same information.
int FG_LLDP_MSAPCompare(const LldpRemoteData* a, const LldpRemoteData* b);

// ---- encoding (values from the local-data getters) --------------------------------

int32_t FG_LLDP_SetChassisIDTLV(uint16_t port, uint8_t* position, uint32_t left);
int32_t FG_LLDP_SetPortIDTLV(uint16_t port, uint8_t* position, uint32_t left);
int32_t FG_LLDP_SetTtlTLV(uint16_t port, uint8_t* position, uint32_t left, uint32_t shutdown);
int32_t FG_LLDP_SetEndTLV(uint16_t port, uint8_t* position, uint32_t left);
int32_t FG_LLDP_SetBasicTLV(uint16_t port, uint8_t* position, uint32_t left);
int32_t FG_LLDP_Set8021TLV(uint16_t port, uint8_t* position, uint32_t left);
int32_t FG_LLDP_Set8023TLV(uint16_t port, uint8_t* position, uint32_t left);
int32_t FG_LLDP_SetMEDTLV(uint16_t port, uint8_t* position, uint32_t left);
